#pragma once
// The library's read access to the whole text of a qnstring, NUL characters included (the
// public members stop at the first NUL in every copy).
#include <string>

#include "qnstring.h"

namespace VexaCPP {

class qnstringAccess {
 public:
  static const std::string& Get(const qnstring& str) { return str.GetInternalString(); }
};

}  // namespace VexaCPP
