#include "CallInstrument.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "GenTLStatus.h"

namespace vexasim {

const char* entryName(Entry e) {
  static const char* const kNames[] = {
#define VEXA_SIM_NAME(name) #name,
      VEXA_GENTL_ENTRY_POINTS(VEXA_SIM_NAME)
      VEXA_GENTL_OPTIONAL_ENTRY_POINTS(VEXA_SIM_NAME)
#undef VEXA_SIM_NAME
  };
  const int i = static_cast<int>(e);
  return i >= 0 && i < kEntryCount ? kNames[i] : "";
}

int entryFromName(const char* name) {
  if (name == nullptr) return -1;
  for (int i = 0; i < kEntryCount; ++i) {
    if (std::strcmp(entryName(static_cast<Entry>(i)), name) == 0) return i;
  }
  return -1;
}

struct RecordedArg {
  const char* name = "";
  uint64_t number = 0;
  bool isPointer = false;
  bool isText = false;
  std::string text;
};

struct CallInstrument::Slot {
  std::atomic<uint64_t> calls{0};
  std::atomic<bool> armed{false};  // any injection, delay or disable set: take the slow path
  mutable std::mutex mutex;
  std::vector<RecordedArg> last;
  uint64_t injectFrom = 0;  // call number (1-based) of the first injected answer
  uint64_t injectUntil = 0; // last injected call number, 0 = without end
  GC_ERROR injectStatus = GC_ERR_SUCCESS;
  uint32_t delayMs = 0;
  bool disabled = false;
  std::atomic<int64_t> sizeDelta{0};
};

CallInstrument& CallInstrument::instance() {
  static CallInstrument inst;
  return inst;
}

CallInstrument::CallInstrument() : slots_(new Slot[kEntryCount]) {}
CallInstrument::~CallInstrument() = default;

static std::string formatArg(const RecordedArg& a) {
  if (a.isText) return a.text;
  char buf[32];
  if (a.isPointer) {
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(a.number));
  } else {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.number));
  }
  return buf;
}

GC_ERROR CallInstrument::enter(Entry e, std::initializer_list<CallArg> args) {
  Slot& s = slots_[static_cast<int>(e)];
  const uint64_t n = s.calls.fetch_add(1, std::memory_order_relaxed) + 1;
  if (!recording_.load(std::memory_order_relaxed) && !s.armed.load(std::memory_order_relaxed)) return GC_ERR_SUCCESS;
  uint32_t delay = 0;
  GC_ERROR answer = GC_ERR_SUCCESS;
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.last.resize(args.size());
    size_t i = 0;
    for (const CallArg& a : args) {
      RecordedArg& r = s.last[i];
      r.name = a.name;
      r.number = a.number;
      r.isPointer = a.isPointer;
      r.isText = a.isText;
      if (a.isText) r.text = a.text != nullptr ? a.text : "(null)";
      ++i;
    }
    if (s.armed.load(std::memory_order_relaxed)) {
      delay = s.delayMs;
      if (s.disabled) {
        answer = fail(GC_ERR_NOT_IMPLEMENTED, "%s is not implemented", entryName(e));
      } else if (s.injectFrom != 0 && n >= s.injectFrom &&
                 (s.injectUntil == 0 || n <= s.injectUntil)) {
        answer = fail(s.injectStatus, "injected status %d in %s", s.injectStatus, entryName(e));
      }
    }
  }
  if (delay != 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  return answer;
}

static void rearm(std::atomic<bool>& armed, bool on) { armed.store(on, std::memory_order_relaxed); }

void CallInstrument::reset() {
  recording_ = true;
  for (int i = 0; i < kEntryCount; ++i) {
    Slot& s = slots_[i];
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.store(0);
    s.last.clear();
    s.injectFrom = s.injectUntil = 0;
    s.delayMs = 0;
    s.disabled = false;
    s.sizeDelta.store(0);
    rearm(s.armed, false);
  }
}

void CallInstrument::inject(Entry e, uint32_t nth, GC_ERROR status, uint32_t repeat) {
  recording_ = true;
  Slot& s = slots_[static_cast<int>(e)];
  std::lock_guard<std::mutex> lock(s.mutex);
  const uint64_t now = s.calls.load();
  s.injectFrom = nth == 0 ? 0 : now + nth;
  s.injectUntil = (nth == 0 || repeat == 0) ? 0 : s.injectFrom + repeat - 1;
  s.injectStatus = status;
  rearm(s.armed, true);
}

void CallInstrument::setDelay(Entry e, uint32_t ms) {
  recording_ = true;
  Slot& s = slots_[static_cast<int>(e)];
  std::lock_guard<std::mutex> lock(s.mutex);
  s.delayMs = ms;
  rearm(s.armed, true);
}

void CallInstrument::setDisabled(Entry e, bool disabled) {
  recording_ = true;
  Slot& s = slots_[static_cast<int>(e)];
  std::lock_guard<std::mutex> lock(s.mutex);
  s.disabled = disabled;
  rearm(s.armed, true);
}

void CallInstrument::setSizeDelta(Entry e, int64_t delta) { slots_[static_cast<int>(e)].sizeDelta.store(delta); }

// value + delta kept within [0, max], without overflow.
static uint64_t shifted(uint64_t value, int64_t delta, uint64_t max) {
  if (delta < 0) {
    const uint64_t down = static_cast<uint64_t>(-(delta + 1)) + 1;
    return value > down ? value - down : 0;
  }
  const uint64_t up = static_cast<uint64_t>(delta);
  return value > max || up > max - value ? max : value + up;
}

void CallInstrument::adjustSize(Entry e, GC_ERROR status, size_t* size) const {
  const int64_t delta = slots_[static_cast<int>(e)].sizeDelta.load();
  if (status != GC_ERR_SUCCESS || size == nullptr || delta == 0) return;
  *size = static_cast<size_t>(shifted(*size, delta, SIZE_MAX));
}

void CallInstrument::adjustCount(Entry e, GC_ERROR status, uint32_t* count) const {
  const int64_t delta = slots_[static_cast<int>(e)].sizeDelta.load();
  if (status != GC_ERR_SUCCESS || count == nullptr || delta == 0) return;
  *count = static_cast<uint32_t>(shifted(*count, delta, UINT32_MAX));
}

uint64_t CallInstrument::callCount(Entry e) const {
  return slots_[static_cast<int>(e)].calls.load();
}

std::string CallInstrument::lastArgs(Entry e) const {
  const Slot& s = slots_[static_cast<int>(e)];
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string out;
  for (const RecordedArg& a : s.last) {
    if (!out.empty()) out += ';';
    out += a.name;
    out += '=';
    out += formatArg(a);
  }
  return out;
}

}  // namespace vexasim
