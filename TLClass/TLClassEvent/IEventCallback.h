#pragma once
// Shared base of the callbacks that the GenTL layer's event threads call (device offline, new
// buffer). The layer keeps only heap copies made through the derived interfaces' Clone and
// deletes them itself; callers keep the objects they pass in.
#include "GcObject.h"

class IEventCallback : private CUnCopyable {
 public:
  virtual ~IEventCallback() = default;

 protected:
  IEventCallback() = default;
};
