// Event objects and the GenTL event functions (GCRegisterEvent, EventGetData, ...).
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "CallInstrument.h"
#include "EventObject.h"
#include "TestFaults.h"
#include "GenTLStatus.h"
#include "SimTree.h"

namespace vexasim {

// The function-local static is built on the first call, and C++ makes that construction
// thread-safe. The whole process shares this one object, so its fields need its mutex.
EventFaults& EventFaults::instance() {
  static EventFaults faults;
  return faults;
}

// Takes the mutex because shutdown() and EventGetInfo use these fields from other threads.
void EventFaults::reset() {
  std::lock_guard<std::mutex> lock(mutex);
  infoOverrides.clear();
  unregisteredWhileWaiting = 0;
}

// Queues one entry for getData(). After shutdown() the data is dropped and not counted. fired_
// counts accepted entries, so neither delivery nor flush() lowers it.
void EventObject::push(std::vector<uint8_t> data) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shutdown_) return;
    queue_.push_back(std::move(data));
    ++fired_;
  }
  // Notifying after the inner scope has released mutex_ lets a woken thread take it at once. Every
  // waiter rechecks its condition, and those that find nothing for them sleep again.
  cv_.notify_all();
}

// The caller passes mutex_ already locked. The condition variable releases it while sleeping and
// holds it again on every return, including failures. A shutdown beats a kill, and a kill beats
// data that is already queued.
GC_ERROR EventObject::wait(std::unique_lock<std::mutex>& lock, uint64_t timeoutMs,
                           const std::function<bool()>& ready) {
  // Evaluated under the lock before the first sleep, so a push or kill that came earlier is seen
  // without any notification.
  auto done = [&] { return shutdown_ || kills_ > 0 || ready(); };
  struct Waiting {  // counted while the caller is inside, for the unregistration check
    // The counter is guarded by mutex_. The destructor runs on every return path while the caller
    // still holds the lock, so shutdown() reads an exact number.
    explicit Waiting(unsigned& n) : n_(n) { ++n_; }
    ~Waiting() { --n_; }
    unsigned& n_;
  } waiting(waiters_);
  if (timeoutMs == GENTL_INFINITE) {
    cv_.wait(lock, done);
  } else {
    // The cap of 2^40 ms, about 35 years, keeps the deadline from overflowing: counted in
    // nanoseconds it is about 1.1e18, below the signed 64-bit limit of about 9.2e18.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 1ULL << 40));
    // The deadline is fixed once, so wakeups that bring nothing do not extend the wait. A timeout
    // of 0 only tests the condition.
    if (!cv_.wait_until(lock, deadline, done)) return fail(GC_ERR_TIMEOUT, "no event within %" PRIu64 " ms", timeoutMs);
  }
  // The flag stays set and is not consumed, so all current waiters and all later calls are
  // aborted.
  if (shutdown_) return fail(GC_ERR_ABORT, "event unregistered");
  if (kills_ > 0) {
    // Each kill is used up by one wait. With two kills and three waiting threads, two return and
    // the third goes on sleeping.
    --kills_;
    return fail(GC_ERR_ABORT, "wait killed");
  }
  return GC_ERR_SUCCESS;
}

// Holds the lock from the wait through the copy, so no other reader can take the front entry in
// between. The entry is removed only after a successful copy, so a failed call leaves it queued
// for a retry.
GC_ERROR EventObject::getData(void* buffer, size_t* size, uint64_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  const GC_ERROR st = wait(lock, timeoutMs, [this] { return !queue_.empty(); });
  if (st != GC_ERR_SUCCESS) return st;
  std::vector<uint8_t>& front = queue_.front();
  // An empty entry needs neither buffer nor size, so both may be null for it.
  if (!front.empty()) {
    if (buffer == nullptr || size == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "no buffer for the event data");
    // With a 24-byte entry and a 16-byte buffer, the call stores 24 in the size and fails. A
    // second call with 24 bytes then gets the same entry.
    if (*size < front.size()) {
      *size = front.size();
      return fail(GC_ERR_BUFFER_TOO_SMALL, "event data needs %zu bytes", front.size());
    }
    std::memcpy(buffer, front.data(), front.size());
  }
  if (size != nullptr) *size = front.size();
  queue_.pop_front();
  return GC_ERR_SUCCESS;
}

// Remote-device event data: the 64-bit event ID, then the payload of the event's port.
GC_ERROR EventObject::getDataInfo(const void* data, size_t size, EVENT_DATA_INFO_CMD cmd,
                                  INFO_DATATYPE* piType, void* pOut, size_t* piOutSize) const {
  if (type_ != EVENT_REMOTE_DEVICE) return fail(GC_ERR_NOT_AVAILABLE, "no data information for this event");
  // The minimum of eight bytes also keeps the payload length computed below from wrapping around.
  if (data == nullptr || size < sizeof(uint64_t)) return fail(GC_ERR_INVALID_PARAMETER, "invalid event data");
  uint64_t id;
  // Copied rather than cast because the caller's buffer may not be aligned for a 64-bit read.
  std::memcpy(&id, data, sizeof id);
  const auto* payload = static_cast<const uint8_t*>(data) + sizeof id;
  char text[24];
  switch (cmd) {
    case EVENT_DATA_ID:
      // Upper-case hex without prefix or padding: 36865 becomes "9001". The longest result is 16
      // digits plus the terminator, which fits the 24 bytes.
      std::snprintf(text, sizeof text, "%" PRIX64, id);
      return InfoValue::text(text).copyOut(piType, pOut, piOutSize);
    case EVENT_DATA_NUMID:
      return InfoValue::uint64(id).copyOut(piType, pOut, piOutSize);
    case EVENT_DATA_VALUE:
      // Data of exactly eight bytes yields an empty value, and 12 bytes yield a four-byte one.
      return InfoValue::buffer(std::vector<uint8_t>(payload, payload + (size - sizeof id)))
          .copyOut(piType, pOut, piOutSize);
    default:
      return fail(GC_ERR_INVALID_PARAMETER, "unknown event data command %d", cmd);
  }
}

InfoValue EventObject::info(EVENT_INFO_CMD cmd) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (cmd) {
    case EVENT_EVENT_TYPE: return InfoValue::int32(type_);
    case EVENT_NUM_IN_QUEUE: return InfoValue::sizet(queue_.size());
    case EVENT_NUM_FIRED: return InfoValue::uint64(fired_);
    case EVENT_SIZE_MAX: return InfoValue::sizet(dataSizeMax_);
    case EVENT_INFO_DATA_SIZE_MAX: return InfoValue::sizet(infoSizeMax_);
    // The default InfoValue marks an unknown command. EventGetInfo detects it through available().
    default: return InfoValue();
  }
}

// Leaves fired_ and pending kills alone. No notification is needed, since an emptier queue cannot
// end a wait.
void EventObject::flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
}

void EventObject::kill() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A counter rather than a flag, so several kills in a row are not merged into one.
    ++kills_;
  }
  cv_.notify_all();
}

// Does not wait for the waiters to leave; it only makes them return. They keep using the object
// afterwards, so they must hold their own shared pointer, as findEvent() provides.
void EventObject::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    shutdown_ = true;
    if (waiters_ > 0) {
      // A producer that frees the event here would pull it from under the waiting thread.
      std::lock_guard<std::mutex> faults(EventFaults::instance().mutex);
      // Adds one per unregistration, however many threads wait. The faults mutex is taken inside
      // mutex_ here, so no code may lock them the other way round; EventGetInfo takes it after
      // info() has released mutex_.
      ++EventFaults::instance().unregisteredWhileWaiting;
    }
  }
  cv_.notify_all();
}

// The lock spans the check and the insertion, so two threads cannot both register the same type.
GC_ERROR Module::registerEvent(EVENT_TYPE type, EVENT_HANDLE* out) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  if (events_.count(type) != 0) return fail(GC_ERR_RESOURCE_IN_USE, "event type %d already registered", type);
  std::shared_ptr<EventObject> e = makeEvent(type);
  if (!e) return fail(GC_ERR_NOT_IMPLEMENTED, "event type %d not supported by this module", type);
  events_[type] = e;
  HandleTable::instance().add(e);
  *out = e->handle();
  return GC_ERR_SUCCESS;
}

// Erasing under the lock means only one of several concurrent callers gets the event; the others
// find nothing registered. The local pointer keeps the object alive through the steps after the
// lock.
GC_ERROR Module::unregisterEvent(EVENT_TYPE type) {
  std::shared_ptr<EventObject> e;
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    auto it = events_.find(type);
    if (it == events_.end()) return fail(GC_ERR_NOT_AVAILABLE, "event type %d not registered", type);
    e = it->second;
    events_.erase(it);
  }
  // Runs without eventMutex_, so other events of the module stay usable. A call that still finds
  // the handle before its removal gets an aborted wait.
  e->shutdown();
  HandleTable::instance().remove(e->handle());
  return GC_ERR_SUCCESS;
}

// Returns an owning pointer, so the caller may use the event even if it is unregistered meanwhile;
// push() then drops the data. Null means the type is not registered.
std::shared_ptr<EventObject> Module::event(EVENT_TYPE type) {
  std::lock_guard<std::mutex> lock(eventMutex_);
  auto it = events_.find(type);
  return it == events_.end() ? nullptr : it->second;
}

void Module::unregisterAllEvents() {
  std::map<EVENT_TYPE, std::shared_ptr<EventObject>> all;
  {
    std::lock_guard<std::mutex> lock(eventMutex_);
    // Swapping empties the map in one step and lets the events be shut down without holding
    // eventMutex_.
    all.swap(events_);
  }
  for (auto& [type, e] : all) {
    e->shutdown();
    HandleTable::instance().remove(e->handle());
  }
}

// The pointer handed back holds the event for the whole API call, which matters when another
// thread unregisters it during a wait.
static GC_ERROR findEvent(EVENT_HANDLE h, std::shared_ptr<EventObject>& e) {
  if (!Producer::instance().initialized()) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called");
  e = HandleTable::instance().find<EventObject>(h);
  return e ? GC_ERR_SUCCESS : fail(GC_ERR_INVALID_HANDLE, "invalid event handle");
}

}  // namespace vexasim

using namespace vexasim;

GC_API GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
  VEXA_SIM_ENTER(GCRegisterEvent, {"hEventSrc", hEventSrc}, {"iEventID", iEventID}, {"phEvent", phEvent});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = lookup(hEventSrc, m, "event source")) return st;
  if (phEvent == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "phEvent is NULL");
  return m->registerEvent(iEventID, phEvent);
}

GC_API GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID) {
  VEXA_SIM_ENTER(GCUnregisterEvent, {"hEventSrc", hEventSrc}, {"iEventID", iEventID});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = lookup(hEventSrc, m, "event source")) return st;
  return m->unregisterEvent(iEventID);
}

GC_API EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout) {
  VEXA_SIM_ENTER(EventGetData, {"hEvent", hEvent}, {"pBuffer", pBuffer}, {"piSize", piSize}, {"iTimeout", iTimeout});
  std::shared_ptr<EventObject> e;
  if (GC_ERROR st = findEvent(hEvent, e)) return st;
  const GC_ERROR st = e->getData(pBuffer, piSize, iTimeout);
  // Runs after getData() has released the event's lock. It receives the status too, since the size
  // pointer may be null or the call may have failed.
  CallInstrument::instance().adjustSize(Entry::EventGetData, st, piSize);
  return st;
}

GC_API EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                        EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                        size_t* piOutSize) {
  VEXA_SIM_ENTER(EventGetDataInfo, {"hEvent", hEvent}, {"pInBuffer", pInBuffer}, {"iInSize", iInSize},
                 {"iInfoCmd", iInfoCmd}, {"pOutBuffer", pOutBuffer});
  std::shared_ptr<EventObject> e;
  if (GC_ERROR st = findEvent(hEvent, e)) return st;
  const GC_ERROR st = e->getDataInfo(pInBuffer, iInSize, iInfoCmd, piType, pOutBuffer, piOutSize);
  CallInstrument::instance().adjustSize(Entry::EventGetDataInfo, st, piOutSize);
  return st;
}

GC_API EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                    void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(EventGetInfo, {"hEvent", hEvent}, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer});
  std::shared_ptr<EventObject> e;
  if (GC_ERROR st = findEvent(hEvent, e)) return st;
  InfoValue v = e->info(iInfoCmd);
  {
    EventFaults& faults = EventFaults::instance();
    std::lock_guard<std::mutex> lock(faults.mutex);
    auto it = faults.infoOverrides.find(iInfoCmd);
    // The override is applied before the availability check and changes the reported type as well:
    // an overridden EVENT_EVENT_TYPE is answered as SIZET instead of INT32.
    if (it != faults.infoOverrides.end()) v = InfoValue::sizet(it->second);
  }
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown event info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API EventFlush(EVENT_HANDLE hEvent) {
  VEXA_SIM_ENTER(EventFlush, {"hEvent", hEvent});
  std::shared_ptr<EventObject> e;
  if (GC_ERROR st = findEvent(hEvent, e)) return st;
  e->flush();
  return GC_ERR_SUCCESS;
}

GC_API EventKill(EVENT_HANDLE hEvent) {
  VEXA_SIM_ENTER(EventKill, {"hEvent", hEvent});
  std::shared_ptr<EventObject> e;
  if (GC_ERROR st = findEvent(hEvent, e)) return st;
  // Tested after the handle lookup, so a bad handle still fails. With a valid one the caller sees
  // success while the wait goes on.
  if (eventKillIgnored()) return GC_ERR_SUCCESS;
  e->kill();
  return GC_ERR_SUCCESS;
}
