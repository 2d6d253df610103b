#include <gtest/gtest.h>

#include <type_traits>

#include "IBoolFeature.h"
#include "IQNFactory.h"

namespace {

class FakeBool : public IBoolFeature {
 public:
  explicit FakeBool(bool bValue) : m_bValue(bValue) {}
  bool GetValue() override { return m_bValue; }
  void SetValue(bool bValue) override { m_bValue = bValue; }

 private:
  bool m_bValue;
};

TEST(InterfaceShell, AssigningInterfacesChangesNeither) {
  FakeBool on(true);
  FakeBool off(false);
  IBoolFeature& target = on;
  const IBoolFeature& source = off;
  IBoolFeature& result = (target = source);
  EXPECT_EQ(&result, &target);
  EXPECT_TRUE(on.GetValue());
  EXPECT_FALSE(off.GetValue());
}

TEST(InterfaceShell, DeletingThroughTheInterfaceRunsTheObjectsDestructor) {
  static int nDestroyed = 0;
  struct Counted : FakeBool {
    Counted() : FakeBool(true) {}
    ~Counted() override { ++nDestroyed; }
  };
  IBoolFeature* pFeature = new Counted();
  delete pFeature;
  EXPECT_EQ(nDestroyed, 1);
}

TEST(InterfaceShell, TheFactoryCanNeitherBeMadeNorDeletedByTheHost) {
  EXPECT_FALSE(std::is_default_constructible<IQNFactory>::value);
  EXPECT_FALSE(std::is_destructible<IQNFactory>::value);
  EXPECT_FALSE(std::is_copy_constructible<IQNFactory>::value);
  EXPECT_TRUE(std::has_virtual_destructor<IQNFactory>::value);
}

}  // namespace
