#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "IQNImageProcess.h"
#include "IQNImageSpecialFunction.h"
#include "NimbraException.h"
#include "QNSmartPtr.h"
#include "ThrownText.h"

namespace {

// Counts how often objects are destroyed, to prove single deletion.
struct Tracked {
  explicit Tracked(std::atomic<int>* pDeleted, int nValue = 0)
      : m_pDeleted(pDeleted), m_nValue(nValue) {}
  virtual ~Tracked() { ++*m_pDeleted; }
  std::atomic<int>* m_pDeleted;
  int m_nValue;
};

struct Derived : Tracked {
  using Tracked::Tracked;
};
struct Other {
  virtual ~Other() = default;
};

// A minimal public object, so that the library's own instance of the pointer is exercised.
class FakeSpecialFunction : public IQNImageSpecialFunction {
 public:
  explicit FakeSpecialFunction(std::atomic<int>* pDeleted) : m_pDeleted(pDeleted) {}
  ~FakeSpecialFunction() override { ++*m_pDeleted; }
  void CalculaLut(std::int32_t, double, std::int32_t, std::uint8_t*, std::uint16_t*) override {}
  void ReadLutFile(const VexaCPP::qnstring&, std::uint8_t*, std::uint16_t* pLength) override {
    *pLength = 7;
  }

 private:
  std::atomic<int>* m_pDeleted;
};

TEST(QNSmartPtr, NullPointerHasACounterAndRefusesAccess) {
  QNSmartPtr<Tracked> ptr;
  EXPECT_TRUE(ptr.IsNull());
  EXPECT_EQ(ptr.getPtr(), nullptr);
  ASSERT_NE(ptr.GetCountBasePtr(), nullptr);
  EXPECT_EQ(*ptr.getUse(), 1);
  EXPECT_TRUE(ptr == static_cast<const Tracked*>(nullptr));
  EXPECT_TRUE(ptr == QNSmartPtr<Tracked>());  // two nulls are equal, counters differ
  ExpectNullAccess([] { QNSmartPtr<Tracked>()->m_nValue = 1; });
  ExpectNullAccess([] { (*QNSmartPtr<Tracked>()).m_nValue = 1; });
  ExpectNullAccess([] {
    const QNSmartPtr<Tracked> constPtr;
    (void)constPtr->m_nValue;
  });
  ExpectNullAccess([] { QNSmartPtr<IQNImageSpecialFunction>()->CalculaLut(0, 1.0, 0, 0, 0); });
}

TEST(QNSmartPtr, LastCopyDeletesObjectOnce) {
  std::atomic<int> nDeleted{0};
  auto* pFirst = new QNSmartPtr<Tracked>(new Tracked(&nDeleted, 5));
  QNSmartPtr<Tracked> copy(*pFirst);
  EXPECT_EQ(*copy.getUse(), 2);
  EXPECT_EQ(copy.GetCountBasePtr(), pFirst->GetCountBasePtr());
  delete pFirst;
  EXPECT_EQ(nDeleted, 0);
  EXPECT_EQ(copy->m_nValue, 5);
  EXPECT_EQ(*copy.getUse(), 1);
  {
    QNSmartPtr<Tracked> last(copy);
    copy = QNSmartPtr<Tracked>();
    EXPECT_EQ(nDeleted, 0);
  }
  EXPECT_EQ(nDeleted, 1);
}

TEST(QNSmartPtr, AssignmentsWithinOneCounterKeepTheCount) {
  std::atomic<int> nDeleted{0};
  QNSmartPtr<Tracked> ptr(new Tracked(&nDeleted));
  QNSmartPtr<Tracked>& self = ptr;
  ptr = self;
  EXPECT_EQ(*ptr.getUse(), 1);
  EXPECT_FALSE(ptr.IsNull());
  QNSmartPtr<Tracked> shared(ptr);
  shared = ptr;
  EXPECT_EQ(*ptr.getUse(), 2);
  EXPECT_EQ(nDeleted, 0);

  QNSmartPtr<Tracked> other(new Tracked(&nDeleted));
  other = ptr;  // releases the other object
  EXPECT_EQ(nDeleted, 1);
  EXPECT_EQ(*ptr.getUse(), 3);
  EXPECT_TRUE(other == ptr);
  EXPECT_TRUE(other == ptr.getPtr());
}

TEST(QNSmartPtr, ConvertingConstructorCastsAndSharesTheCounter) {
  std::atomic<int> nDeleted{0};
  QNSmartPtr<Tracked> base(new Derived(&nDeleted));
  {
    QNSmartPtr<Derived> derived(base);
    ASSERT_FALSE(derived.IsNull());
    EXPECT_EQ(derived.GetCountBasePtr(), base.GetCountBasePtr());
    EXPECT_EQ(*base.getUse(), 2);
    QNSmartPtr<Other> unrelated(base);
    EXPECT_TRUE(unrelated.IsNull());
    EXPECT_NE(unrelated.GetCountBasePtr(), base.GetCountBasePtr());
    EXPECT_EQ(*unrelated.getUse(), 1);
    base = QNSmartPtr<Tracked>();
    EXPECT_EQ(nDeleted, 0);  // the cast copy still holds it
  }
  EXPECT_EQ(nDeleted, 1);
  QNSmartPtr<Derived> fromNull{QNSmartPtr<Tracked>()};
  EXPECT_TRUE(fromNull.IsNull());
}

TEST(QNSmartPtr, LibraryInstanceOwnsPublicObjects) {
  std::atomic<int> nDeleted{0};
  {
    QNSmartPtr<IQNImageSpecialFunction> ptr(new FakeSpecialFunction(&nDeleted));
    QNSmartPtr<IQNImageSpecialFunction> copy(ptr);
    std::uint16_t nLength = 0;
    const QNSmartPtr<IQNImageSpecialFunction>& constRef = copy;  // the object is not const
    constRef->ReadLutFile(VexaCPP::qnstring("lut"), nullptr, &nLength);
    EXPECT_EQ(nLength, 7);
    EXPECT_EQ(*ptr.getUse(), 2);
  }
  EXPECT_EQ(nDeleted, 1);
}

TEST(QNSmartPtr, ConcurrentCopiesCountExactly) {
  std::atomic<int> nDeleted{0};
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  {
    QNSmartPtr<Tracked> origin(new Tracked(&nDeleted));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([origin] {  // a copy made on the starting thread
        QNSmartPtr<Tracked> local;
        for (int i = 0; i < kRounds; ++i) {
          QNSmartPtr<Tracked> copy(origin);
          local = copy;
          if (local->m_nValue != 0) ADD_FAILURE();
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(*origin.getUse(), 1);
    EXPECT_EQ(nDeleted, 0);
  }
  EXPECT_EQ(nDeleted, 1);
}

TEST(QNSmartPtr, LastReleaseOnAnotherThreadDeletes) {
  std::atomic<int> nDeleted{0};
  std::vector<QNSmartPtr<Tracked>> copies;
  QNSmartPtr<Tracked> first(new Tracked(&nDeleted, 3));
  for (int i = 0; i < 4; ++i) copies.push_back(first);
  first = QNSmartPtr<Tracked>();
  std::vector<std::thread> threads;
  for (auto& copy : copies) {
    threads.emplace_back([&copy] {
      EXPECT_EQ(copy->m_nValue, 3);
      copy = QNSmartPtr<Tracked>();
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(nDeleted, 1);
}

}  // namespace
