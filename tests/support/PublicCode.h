#pragma once
// The public error code of what a call throws, for tables of (operation, code).
#include <functional>
#include <string>

#include "NimbraException.h"

// The code of the CNimbraException that fn throws (its text into *pText); 0 when it throws
// nothing.
inline int CodeOf(const std::function<void()>& fn, std::string* pText = nullptr) {
  try {
    fn();
  } catch (const CNimbraException& e) {
    if (pText != nullptr) *pText = e.what();
    return e.GetErrorCode();
  }
  return 0;
}
