#pragma once
// What the types of the public interface throw, for the tests of those types.
#include <gtest/gtest.h>

#include <string>

#include "NimbraException.h"

// The what() of the Exception that action throws, or "<nothing thrown>".
template <class Exception, class Action>
std::string ThrownText(Action&& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.what();
  }
  return "<nothing thrown>";
}

// action fails with the public null-pointer error (-1, "Access through NULL pointer").
template <class Action>
void ExpectNullAccess(Action&& action) {
  try {
    action();
    ADD_FAILURE() << "no exception";
  } catch (const CNimbraException& e) {
    EXPECT_EQ(e.GetErrorCode(), -1);
    EXPECT_STREQ(e.what(), "Access through NULL pointer");
  }
}
