#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "qnstring_vector.h"
#include "ThrownText.h"

using VexaCPP::qnstring;
using VexaCPP::qnstring_vector;

namespace {

qnstring_vector Letters(const char* szLetters) {
  qnstring_vector list;
  for (const char* p = szLetters; *p != '\0'; ++p) list.push_back(qnstring(1, *p));
  return list;
}

std::string Joined(const qnstring_vector& list) {
  std::string strText;
  for (auto it = list.begin(); it != list.end(); ++it) strText += it->c_str();
  return strText;
}

TEST(QnStringVector, NewListIsEmptyWithNullPositions) {
  qnstring_vector list;
  const qnstring_vector& constList = list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.size(), 0u);
  EXPECT_TRUE(list.begin() == list.end());
  EXPECT_TRUE(constList.begin() == constList.end());
  EXPECT_EQ(list.begin().operator->(), nullptr);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.at(0); }), "invalid vector<T> subscript");
  list.reserve(4);
  EXPECT_TRUE(list.begin() == list.end());  // storage without elements still has no position
  list.pop_back();
  EXPECT_TRUE(list.empty());
}

TEST(QnStringVector, ElementsAreCopiesUpToTheFirstNul) {
  qnstring withNul("a");
  withNul.resize(2);
  withNul.append(1, 'b');  // "a", NUL, "b"
  ASSERT_EQ(withNul.size(), 3u);
  qnstring_vector list;
  list.push_back(withNul);
  EXPECT_EQ(list.at(0).size(), 1u);
  EXPECT_TRUE(list[0] == "a");
  list.insert(std::size_t{0}, withNul);
  list.resize(4, withNul);
  list.assign(2, withNul);
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_TRUE(list.at(i) == "a");
  const qnstring_vector filled(3, withNul);
  EXPECT_EQ(Joined(filled), "aaa");
}

TEST(QnStringVector, InsertIntoAFullListPointsIntoTheNewStorage) {
  const qnstring_vector source = Letters("bcd");
  qnstring_vector list(source);  // a copy holds exactly its elements
  ASSERT_EQ(list.size(), list.capacity());
  const qnstring_vector::iterator it = list.insert(list.begin(), qnstring("a"));
  EXPECT_TRUE(*it == "a");
  EXPECT_TRUE(it == list.begin());
  EXPECT_EQ(Joined(list), "abcd");
  const auto atEnd = list.insert(list.end(), qnstring("e"));
  EXPECT_TRUE(*atEnd == "e");
  list.insert(std::size_t{2}, qnstring("x"));
  EXPECT_EQ(Joined(list), "abxcde");
  qnstring_vector empty;
  EXPECT_TRUE(*empty.insert(empty.end(), qnstring("only")) == "only");
}

TEST(QnStringVector, EraseReturnsThePositionThatFollowed) {
  qnstring_vector list = Letters("abc");
  auto it = list.erase(list.begin() + 1);
  EXPECT_TRUE(*it == "c");
  it = list.erase(list.end() - 1);
  EXPECT_TRUE(it == list.end());
  EXPECT_EQ(Joined(list), "a");
  list.erase(std::size_t{0});
  EXPECT_TRUE(list.empty());
}

TEST(QnStringVector, PlacesOutsideTheListAreRefused) {
  qnstring_vector list = Letters("ab");
  qnstring_vector empty;
  const std::string kBad = "invalid vector<T> subscript";
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.at(2); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.erase(std::size_t{2}); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.erase(list.end()); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { empty.erase(empty.begin()); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.insert(std::size_t{3}, qnstring()); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { list.insert(list.end() + 1, qnstring()); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { empty.front(); }), kBad);
  EXPECT_EQ(ThrownText<std::out_of_range>([&] { empty.back(); }), kBad);
  EXPECT_EQ(Joined(list), "ab");
}

TEST(QnStringVector, GrowthBeyondTheLimitIsTooLong) {
  qnstring_vector list = Letters("a");
  EXPECT_EQ(list.max_size(), 230584300921369395u);
  const std::string kTooLong = "vector<T> too long";
  EXPECT_EQ(ThrownText<std::length_error>([&] { list.reserve(list.max_size() + 1); }), kTooLong);
  EXPECT_EQ(ThrownText<std::length_error>([&] { list.reserve(list.max_size()); }), kTooLong);
  EXPECT_EQ(ThrownText<std::length_error>([&] { list.resize(list.max_size(), qnstring()); }),
            kTooLong);
  EXPECT_EQ(ThrownText<std::length_error>([&] { list.assign(list.max_size() + 1, qnstring()); }),
            kTooLong);
  EXPECT_EQ(Joined(list), "a");
}

TEST(QnStringVector, CopiesAndAssignments) {
  qnstring_vector list = Letters("abc");
  qnstring_vector copy(list);
  copy.at(0) = qnstring("z");
  EXPECT_EQ(Joined(list), "abc");
  EXPECT_EQ(Joined(copy), "zbc");
  copy = list;
  EXPECT_EQ(Joined(copy), "abc");
  copy = copy;
  copy.assign(copy);
  EXPECT_EQ(Joined(copy), "abc");
  copy.resize(1, qnstring());
  EXPECT_EQ(Joined(copy), "a");
  copy.push_back(copy.front());  // an element of the list itself
  copy.push_back(copy.back());
  EXPECT_EQ(Joined(copy), "aaa");
  copy.clear();
  EXPECT_TRUE(copy.empty());
  qnstring_vector* pList = new qnstring_vector(list);
  EXPECT_EQ(pList->size(), 3u);
  delete pList;
}

TEST(QnStringVector, IteratorsAreRandomAccessPositions) {
  qnstring_vector list = Letters("dbca");
  std::sort(list.begin(), list.end());
  EXPECT_EQ(Joined(list), "abcd");
  qnstring_vector::iterator it = list.begin();
  EXPECT_TRUE(it[2] == "c");
  EXPECT_TRUE(*(2 + it) == "c");
  EXPECT_EQ(list.end() - list.begin(), 4);
  it += 3;
  EXPECT_TRUE(*it-- == "d");
  EXPECT_TRUE(*it == "c");
  it -= 2;
  EXPECT_TRUE(*++it == "b");
  EXPECT_TRUE(*--it == "a");
  EXPECT_TRUE(*(it++) == "a");
  const qnstring_vector& constList = list;
  qnstring_vector::const_iterator cit = constList.begin();
  EXPECT_TRUE(cit < constList.end());
  EXPECT_TRUE(cit <= constList.begin());
  EXPECT_TRUE(constList.end() > cit);
  EXPECT_TRUE(constList.end() >= cit);
  EXPECT_TRUE(cit != constList.end());
  EXPECT_TRUE(*(1 + cit) == "b");
  EXPECT_EQ(std::find(constList.begin(), constList.end(), qnstring("c")) - constList.begin(), 2);
}

}  // namespace
