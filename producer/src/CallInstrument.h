// Test instrumentation around every exported entry point: call counts, the arguments of the
// last call, injected statuses, delays and disabled entry points. Thread-safe. Arguments are
// recorded only once a test has used the control (reset, inject, delay, disable): until then
// an entry costs one counter increment.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "EntryPoints.h"
#include "GenTLApi.h"

namespace vexasim {

// One argument of a call as it is recorded (texts are copied, pointers kept as numbers).
struct CallArg {
  CallArg(const char* n, const char* text) : name(n), isText(true), text(text) {}
  template <typename T>
  CallArg(const char* n, T* p) : name(n), number(reinterpret_cast<uintptr_t>(p)), isPointer(true) {}
  template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
  CallArg(const char* n, T v) : name(n), number(static_cast<uint64_t>(v)) {}
  const char* name;
  uint64_t number = 0;
  bool isPointer = false;
  bool isText = false;
  const char* text = nullptr;
};

class CallInstrument {
 public:
  static CallInstrument& instance();

  // Counts the call, records its arguments, sleeps an armed delay and returns the status to
  // answer instead of running the call (an injected status or GC_ERR_NOT_IMPLEMENTED for a
  // disabled entry point), or GC_ERR_SUCCESS to go on.
  GC_ERROR enter(Entry e, std::initializer_list<CallArg> args);

  void reset();
  // The nth call from now (1 = the next) and the following repeat - 1 calls answer status;
  // repeat 0 means every call from the nth on.
  void inject(Entry e, uint32_t nth, GC_ERROR status, uint32_t repeat);
  void setDelay(Entry e, uint32_t ms);
  void setDisabled(Entry e, bool disabled);
  uint64_t callCount(Entry e) const;
  // A successful call of the entry point reports its output size or count changed by delta
  // (kept within 0 and the type's maximum): a producer that claims more, or less, than it has.
  // Applied where the entry point calls adjustSize / adjustCount.
  void setSizeDelta(Entry e, int64_t delta);
  void adjustSize(Entry e, GC_ERROR status, size_t* size) const;
  void adjustCount(Entry e, GC_ERROR status, uint32_t* count) const;
  // "name=value;name=value" of the last call; empty before the first.
  std::string lastArgs(Entry e) const;

 private:
  CallInstrument();
  ~CallInstrument();
  struct Slot;
  std::unique_ptr<Slot[]> slots_;
  std::atomic<bool> recording_{false};
};

}  // namespace vexasim

// First statement of every exported entry point.
#define VEXA_SIM_ENTER(fn, ...)                                                             \
  do {                                                                                      \
    const GC_ERROR vexaSimEnterStatus =                                                     \
        ::vexasim::CallInstrument::instance().enter(::vexasim::Entry::fn, {__VA_ARGS__});   \
    if (vexaSimEnterStatus != GC_ERR_SUCCESS) return vexaSimEnterStatus;                    \
  } while (0)
