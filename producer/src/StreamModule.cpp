// Data streams: buffers, queues, the frame generator and the GenTL DS* functions.
#include "StreamModule.h"
#include "TestFaults.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "CallInstrument.h"
#include "FramePattern.h"
#include "GenTLStatus.h"
#include "PixelFormat.h"
#include "SimCamControl.h"

namespace vexasim {
namespace {

// Nanoseconds on the steady clock since the first call, so values never run backwards but mean
// nothing as wall time. The static epoch is set once, even when several threads call first.
uint64_t nowNs() {
  static const auto epoch = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now() - epoch).count());
}

// The new-buffer event reads the stream's output queue.
class NewBufferEvent : public EventObject {
 public:
  explicit NewBufferEvent(std::weak_ptr<StreamModule> s)
      : EventObject(EVENT_NEW_BUFFER, sizeof(EVENT_NEW_BUFFER_DATA), 0), stream_(std::move(s)) {}
  // The stream is locked only for the duration of the call, which keeps it alive while the caller
  // waits. Once the stream is gone the wait answers GC_ERR_ABORT instead of touching freed memory.
  GC_ERROR getData(void* buffer, size_t* size, uint64_t timeoutMs) override {
    auto s = stream_.lock();
    return s ? s->waitOutput(buffer, size, timeoutMs) : fail(GC_ERR_ABORT, "stream closed");
  }
  InfoValue info(EVENT_INFO_CMD cmd) override {
    auto s = stream_.lock();
    // The queue length is read live from the stream; a vanished stream counts as an empty queue.
    // Other commands go to the base class.
    if (cmd == EVENT_NUM_IN_QUEUE) return InfoValue::sizet(s ? s->outputCount() : 0);
    return EventObject::info(cmd);
  }
  void flush() override {
    if (auto s = stream_.lock()) s->discardOutput();
  }
  void kill() override {
    if (auto s = stream_.lock()) s->killWait();
  }
  // Unlike kill, which ends a single wait, this ends the current waits and later ones too, until
  // makeEvent opens the queue again.
  void shutdown() override {
    if (auto s = stream_.lock()) s->endWaits(true);
  }

 private:
  // Weak, so that a registered event does not keep its stream alive.
  std::weak_ptr<StreamModule> stream_;
};

}  // namespace

// The parameter is moved from in the first initializer, so the connection is read through camera_,
// which therefore has to be declared before connection_. cameraExposes later compares against the
// connection taken here.
StreamModule::StreamModule(std::shared_ptr<CameraModel> camera, std::string id,
                           const std::string& folder)
    : camera_(std::move(camera)), connection_(camera_->connection()), id_(std::move(id)) {
  // Must come before the description, whose XML is generated from the features built here.
  buildFeatures();
  description_ = std::make_unique<Description>(
      "VexaSimCam_" + camera_->config().id + "_" + id_,
      features_.toXml("VexaSimCamStream", "Vexa", "Vexa simulated data stream"),
      camera_->config().streamUrl, folder);
}

// A std::thread destroyed while still joinable terminates the process, so the generator is joined
// even if nobody called stop or close.
StreamModule::~StreamModule() { stopThread(); }

void StreamModule::buildFeatures() {
  FeatureMap& m = features_;
  m.addCategory("Root", "");
  m.addCategory("StreamInformation", "Root");
  m.addCategory("BufferHandlingControl", "Root");
  // Wraps a getter so that it runs under mutex_, because the queues and counters it reads change
  // in the generator thread. Getters registered without it read configuration, constants, or
  // values loaded on their own.
  auto count = [this](auto fn) {
    return [this, fn] {
      std::lock_guard<std::mutex> lock(mutex_);
      return static_cast<int64_t>(fn());
    };
  };
  m.addString("StreamID", 0x00, 64, [this] { return id_; }).in("StreamInformation");
  m.addString("StreamType", 0x40, 64, [this] { return camera_->tlType(); }).in("StreamInformation");
  m.addInt("StreamAnnouncedBufferCount", 0x80, 4, count([this] { return buffers_.size(); }))
      .in("BufferHandlingControl");
  m.addInt("StreamAnnounceBufferMinimum", 0x84, 4, [this] { return int64_t{camera_->config().announceMin}; })
      .in("BufferHandlingControl");
  m.addInt("StreamInputBufferCount", 0x88, 4, count([this] { return input_.size(); }))
      .in("BufferHandlingControl");
  m.addInt("StreamOutputBufferCount", 0x8C, 4, count([this] { return output_.size(); }))
      .in("BufferHandlingControl");
  m.addInt("StreamStartedFrameCount", 0x90, 8, count([this] { return started_; })).in("StreamInformation");
  m.addInt("StreamDeliveredFrameCount", 0x98, 8, count([this] { return delivered_; })).in("StreamInformation");
  m.addInt("StreamLostFrameCount", 0xA0, 8, count([this] { return lost_; })).in("StreamInformation");
  m.addBool("StreamIsGrabbing", 0xA8, count([this] { return acquiring_; })).in("StreamInformation");
  m.addInt("StreamBufferAlignment", 0xAC, 4, [this] { return int64_t{camera_->config().bufferAlignment}; })
      .in("BufferHandlingControl");
  m.addInt("StreamChunkCountMaximum", 0xB0, 4, [] { return int64_t{2}; }).in("StreamInformation");
  m.addInt("TLParamsLocked", 0xB8, 4, [this] { return tlParamsLocked_.load(); },
           [this](int64_t v) { tlParamsLocked_ = v; return GC_ERR_SUCCESS; })
      .range(0, 1).in("BufferHandlingControl").expert();
  // One entry is enough: expose and waitOutput both take from the front of their queues, so the
  // oldest buffer goes first and the setter has nothing to store.
  m.addEnum("StreamBufferHandlingMode", 0xBC, {{"OldestFirst", 0}}, [] { return int64_t{0}; },
            [](int64_t) { return GC_ERR_SUCCESS; })
      .in("BufferHandlingControl");
  m.addInt("SimStreamSetting", 0xC0, 4, [this] { return simSetting_.load(); },
           [this](int64_t v) { simSetting_ = v; return GC_ERR_SUCCESS; })
      .range(0, 1000000).in("BufferHandlingControl").streamable();
}

// Only the new-buffer event exists here; other types give nullptr. shared_from_this requires the
// stream to be owned by a shared_ptr already.
std::shared_ptr<EventObject> StreamModule::makeEvent(EVENT_TYPE type) {
  if (type != EVENT_NEW_BUFFER) return nullptr;
  // Clears an earlier shutdown and any unused kills, otherwise the first wait on the new event
  // would abort at once.
  endWaits(false);
  return std::make_shared<NewBufferEvent>(std::static_pointer_cast<StreamModule>(shared_from_this()));
}

// A handle is the address of its SimBuffer, but it is looked up and not dereferenced, so a foreign
// pointer just yields nullptr. The caller must hold mutex_ or handlesMutex_ (shared is enough):
// announce, revoke and close change the map while holding both.
SimBuffer* StreamModule::find(BUFFER_HANDLE h) {
  auto it = byHandle_.find(h);
  return it == byHandle_.end() ? nullptr : it->second;
}

// Registers caller memory, or with allocate set, memory owned by the SimBuffer. Validation and
// allocation happen before the locks are taken, so a large allocation does not stall the
// generator. The new buffer is in no queue until queue or flush puts it there.
GC_ERROR StreamModule::announce(void* base, size_t size, void* priv, bool allocate, BUFFER_HANDLE* out) {
  if (out == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "phBuffer is NULL");
  if (size == 0) return fail(GC_ERR_INVALID_PARAMETER, "buffer size 0");
  if (!allocate && base == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "pBuffer is NULL");
  auto b = std::make_unique<SimBuffer>();
  if (allocate) {
    const size_t alignment = std::max<size_t>(camera_->config().bufferAlignment, 1);
    // The allocation below asks for size + alignment - 1 bytes; without this check the sum could
    // wrap round to a tiny block.
    if (size > SIZE_MAX - (alignment - 1)) return fail(GC_ERR_OUT_OF_MEMORY, "cannot allocate %zu bytes", size);
    b->owned.reset(new (std::nothrow) uint8_t[size + alignment - 1]);
    if (!b->owned) return fail(GC_ERR_OUT_OF_MEMORY, "cannot allocate %zu bytes", size);
    const uintptr_t raw = reinterpret_cast<uintptr_t>(b->owned.get());
    // Moves up to the next aligned address. With alignment 64 and raw 4100 the remainder is 4, so
    // base moves 60 bytes to 4160. An aligned address gives 64 % 64 = 0 and stays put. The shift
    // is at most alignment - 1, which is what was added to the allocation.
    base = b->owned.get() + (alignment - raw % alignment) % alignment;
  }
  b->base = static_cast<uint8_t*>(base);
  b->size = size;
  b->priv = priv;
  // Lock order is handlesMutex_ before mutex_, as in revoke and close. The exclusive lock keeps
  // info queries out while the map changes.
  std::lock_guard<std::shared_mutex> handles(handlesMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  if (buffers_.size() >= kMaxAnnouncedBuffers) {
    return fail(GC_ERR_RESOURCE_EXHAUSTED, "at most %zu buffers", kMaxAnnouncedBuffers);
  }
  *out = b.get();
  // Must precede the move below, after which b is empty.
  byHandle_[b.get()] = b.get();
  buffers_.push_back(std::move(b));
  return GC_ERR_SUCCESS;
}

// Taking handlesMutex_ exclusively waits for running info and chunk queries on any buffer, so none
// of them can be left with a destroyed SimBuffer.
GC_ERROR StreamModule::revoke(BUFFER_HANDLE h, void** base, void** priv) {
  std::lock_guard<std::shared_mutex> handles(handlesMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  SimBuffer* b = find(h);
  if (b == nullptr) return fail(GC_ERR_INVALID_HANDLE, "unknown buffer handle");
  // The queues and the generator hold raw pointers to buffers in these states, and the generator
  // writes to a Filling one without holding mutex_. Destroying it now would leave them dangling;
  // the caller has to discard or collect it first.
  if (b->state == SimBuffer::State::Input || b->state == SimBuffer::State::Filling ||
      b->state == SimBuffer::State::Output) {
    return fail(GC_ERR_RESOURCE_IN_USE, "buffer is still queued");
  }
  // Memory allocated here is freed with the buffer, so the caller gets NULL for it. Memory the
  // caller supplied is handed back.
  if (base != nullptr) *base = b->owned ? nullptr : b->base;
  if (priv != nullptr) *priv = b->priv;
  byHandle_.erase(h);
  for (auto it = buffers_.begin(); it != buffers_.end(); ++it) {
    if (it->get() == b) {
      // Destroys the SimBuffer, so b is invalid from here on. Later buffers move down by one
      // index, which bufferId callers will notice.
      buffers_.erase(it);
      break;
    }
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR StreamModule::queue(BUFFER_HANDLE h) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    SimBuffer* b = find(h);
    if (b == nullptr) return fail(GC_ERR_INVALID_HANDLE, "unknown buffer handle");
    // Together with the state change below this keeps a buffer in at most one queue, and only
    // once. A buffer being filled is refused as well.
    if (b->state != SimBuffer::State::Announced && b->state != SimBuffer::State::Delivered) {
      return fail(GC_ERR_RESOURCE_IN_USE, "buffer already queued");
    }
    b->state = SimBuffer::State::Input;
    input_.push_back(b);
  }
  // One wake-up is enough: start refuses a second run while acquiring, so only the generator
  // thread waits on inputCv_.
  inputCv_.notify_one();
  return GC_ERR_SUCCESS;
}

// Moves buffers between queues in one step under mutex_. A buffer in state Filling is in neither
// queue, so every operation passes it by and it reaches the output queue when its fill ends.
GC_ERROR StreamModule::flush(ACQ_QUEUE_TYPE op) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto toState = [](std::deque<SimBuffer*>& q, SimBuffer::State s) {
    for (SimBuffer* b : q) b->state = s;
  };
  switch (op) {
    case ACQ_QUEUE_INPUT_TO_OUTPUT:
      for (SimBuffer* b : input_) {
        // Fixes the lock order: mutex_ first, then a buffer's results. Code holding results must
        // release it before taking mutex_.
        std::lock_guard<std::mutex> results(b->results);
        // These buffers reach the consumer without a new image, and BUFFER_INFO_NEW_DATA has to
        // say so even if an old frame is still in memory.
        b->newData = false;
      }
      toState(input_, SimBuffer::State::Output);
      output_.insert(output_.end(), input_.begin(), input_.end());
      input_.clear();
      break;
    case ACQ_QUEUE_OUTPUT_DISCARD:
      toState(output_, SimBuffer::State::Announced);
      output_.clear();
      break;
    case ACQ_QUEUE_ALL_TO_INPUT:
      toState(output_, SimBuffer::State::Input);
      // Waiting input keeps its place ahead of the returned output. With A in input, B in output
      // and C unqueued, the input queue ends up as A, B, C.
      input_.insert(input_.end(), output_.begin(), output_.end());
      output_.clear();
      [[fallthrough]];
    case ACQ_QUEUE_UNQUEUED_TO_INPUT:
      // Appends in announce order. After falling through from the case above, former output
      // buffers already have state Input and are not added twice.
      for (auto& b : buffers_) {
        if (b->state == SimBuffer::State::Announced || b->state == SimBuffer::State::Delivered) {
          b->state = SimBuffer::State::Input;
          input_.push_back(b.get());
        }
      }
      break;
    case ACQ_QUEUE_ALL_DISCARD:
      toState(input_, SimBuffer::State::Announced);
      toState(output_, SimBuffer::State::Announced);
      input_.clear();
      output_.clear();
      break;
    default:
      return fail(GC_ERR_INVALID_PARAMETER, "unknown queue operation %d", op);
  }
  // Either queue may have grown, so both sides are woken; their predicates send them back to sleep
  // if nothing changed for them.
  inputCv_.notify_all();
  outputCv_.notify_all();
  return GC_ERR_SUCCESS;
}

GC_ERROR StreamModule::start(ACQ_START_FLAGS flags, uint64_t count) {
  if (flags != ACQ_START_FLAGS_DEFAULT) return fail(GC_ERR_INVALID_PARAMETER, "unknown start flags %d", flags);
  // Serializes start, stop and close, which all work on thread_. It is taken before mutex_ and may
  // be held during a join because the generator never takes it.
  std::lock_guard<std::mutex> serial(threadMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // acquiring_ stays true when the generator ends by itself after its requested count, so stop
    // is needed before the next start. This also guarantees that thread_ has been joined when it
    // is assigned below.
    if (acquiring_) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition already started");
    if (buffers_.empty()) return fail(GC_ERR_RESOURCE_IN_USE, "no buffer announced");
    if (buffers_.size() < camera_->config().announceMin) {
      return fail(GC_ERR_RESOURCE_IN_USE, "fewer than %u buffers announced", camera_->config().announceMin);
    }
    acquiring_ = true;
    stopRequested_ = false;
    // Frame IDs begin again at 1 with each start, while the started, delivered and lost counters
    // run on.
    exposedFrames_ = 0;
  }
  thread_ = std::thread([this, count] { run(count); });
  return GC_ERR_SUCCESS;
}

// Asks the generator to end and waits for it. The caller must not hold mutex_, which the generator
// needs to get out. A fill in progress is completed and its buffer still goes to the output queue.
// With no thread running this does nothing more than set the flag.
void StreamModule::stopThread() {
  {
    // Setting the flag under the lock ensures the generator cannot check its predicate, miss the
    // change and then sleep through the notification.
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
  }
  inputCv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Both flags act alike: the generator is joined and buffers remain in whatever queue they are in.
GC_ERROR StreamModule::stop(ACQ_STOP_FLAGS flags) {
  if (flags != ACQ_STOP_FLAGS_DEFAULT && flags != ACQ_STOP_FLAGS_KILL) {
    return fail(GC_ERR_INVALID_PARAMETER, "unknown stop flags %d", flags);
  }
  std::lock_guard<std::mutex> serial(threadMutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!acquiring_) return fail(GC_ERR_RESOURCE_IN_USE, "acquisition not started");
  }
  stopThread();
  std::lock_guard<std::mutex> lock(mutex_);
  // Cleared only after the join, so info reports grabbing until the last frame is finished.
  acquiring_ = false;
  return GC_ERR_SUCCESS;
}

// Tells whether the camera would expose a frame now. The caller holds mutex_, which guards the
// generation and its frame count.
bool StreamModule::cameraExposes() {
  if (!camera_->connected(connection_)) return false;  // an offline camera sends nothing
  const CameraModel::Acquisition a = camera_->acquisition();
  if (!a.started) return false;
  // A new generation gets the full frame limit again. With a limit of 3, frames pass at counts 0,
  // 1 and 2 and are refused at 3 until the generation changes; a limit of 0 means no limit.
  if (a.generation != generation_) {
    generation_ = a.generation;
    exposedInGeneration_ = 0;
  }
  return a.frameLimit == 0 || exposedInGeneration_ < a.frameLimit;
}

// Waits for the next frame time and claims a buffer for it. A positive fps exposes on schedule and
// loses the frame if no buffer waits; otherwise it waits for a buffer, so no frame is lost. A
// frameId of 0 in the result means nothing was exposed, either because of a stop or because the
// camera is idle.
StreamModule::Exposure StreamModule::expose(const FrameSetup& setup, Clock::time_point& next, bool& stop) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (setup.fps > 0) {
    // Counts from the previous deadline rather than from now, so the time spent filling does not
    // add up to drift. At 50 fps each step is 20,000,000 ns.
    next += std::chrono::nanoseconds(static_cast<int64_t>(1e9 / setup.fps));
    // A lag of up to a second is caught up with frames in quick succession, since their deadlines
    // have passed already. A longer one is dropped, which bounds the burst.
    if (next < Clock::now() - std::chrono::seconds(1)) next = Clock::now();  // after a long stall
    // Running into the deadline is the normal case; only a stop ends the wait early. Queueing a
    // buffer wakes the thread but the predicate sends it back to sleep. mutex_ is released while
    // waiting.
    inputCv_.wait_until(lock, next, [this] { return stopRequested_; });
    if ((stop = stopRequested_)) return {};
    if (!cameraExposes()) return {};
  } else {
    // Depends on being notified: queue and flush do so for new input, cameraChanged for the
    // camera's state, and stopThread for a stop.
    inputCv_.wait(lock, [this] { return stopRequested_ || (!input_.empty() && cameraExposes()); });
    if ((stop = stopRequested_)) return {};
  }
  // The camera numbers every frame it exposes, whether or not a buffer waits for it.
  ++exposedInGeneration_;
  // Incremented first, so the first ID is 1 and 0 stays free to mean no exposure. A lost frame
  // uses up its number: if 2 is lost, the consumer sees 1 and then 3.
  const uint64_t frameId = ++exposedFrames_;
  if (input_.empty()) {
    ++lost_;
    return {nullptr, frameId};
  }
  SimBuffer* b = input_.front();
  input_.pop_front();
  // From here the buffer belongs to the generator alone: it is in no queue and revoke refuses it,
  // so fill can write to its memory without mutex_.
  b->state = SimBuffer::State::Filling;
  ++started_;
  return {b, frameId};
}

// To be called after the camera's state has changed, and without holding mutex_. It lets a
// generator waiting for the camera test cameraExposes again.
void StreamModule::cameraChanged() {
  { std::lock_guard<std::mutex> lock(mutex_); }  // a frame time deciding under the old state ends first
  inputCv_.notify_all();
}

// Body of the generator thread. Only filled buffers count towards the requested number; lost
// frames do not. GENTL_INFINITE runs until a stop.
void StreamModule::run(uint64_t count) {
  auto next = Clock::now();
  uint64_t filled = 0;
  bool stop = false;
  while (!stop && (count == GENTL_INFINITE || filled < count)) {
    const Exposure e = expose(camera_->frameSetup(), next, stop);
    // Either a stop, which the loop condition picks up, or a frame time at which the camera was
    // idle. The latter has already waited for its deadline, so the loop does not spin.
    if (e.frameId == 0) continue;
    const FrameSetup setup = camera_->frameSetup();  // as the camera stands at the exposure
    if (e.buffer == nullptr) {  // exposed but lost: the camera still ends its exposure
      camera_->frameDone(e.frameId, nowNs());
      continue;
    }
    ++filled;
    // Done without mutex_, so queueing, waiting and statistics go on while the image is copied.
    const uint64_t timestamp = fill(*e.buffer, setup, e.frameId);
    {
      // State, queue and counter change together, and only after the fill, so a consumer cannot
      // receive a half-written buffer.
      std::lock_guard<std::mutex> lock(mutex_);
      e.buffer->state = SimBuffer::State::Output;
      output_.push_back(e.buffer);
      ++delivered_;
    }
    outputCv_.notify_one();
    // Reported after the buffer is in the output queue and without holding mutex_; it carries the
    // same timestamp as the buffer.
    camera_->frameDone(e.frameId, timestamp);
  }
}

// Writes the image and any chunks, then publishes the results that the info calls read. Returns
// the timestamp stored with the frame.
uint64_t StreamModule::fill(SimBuffer& b, const FrameSetup& setup, uint64_t frameId) {
  const auto image = framePattern(setup.pixelFormat, setup.width, setup.height, setup.offsetX, setup.offsetY);
  ChunkLayout layout = chunkLayout(setup);
  // With incompleteEvery 10, frames 10, 20 and so on are cut short. The test for 0 also prevents a
  // division by zero.
  const bool incomplete = setup.incompleteEvery != 0 && frameId % setup.incompleteEvery == 0;
  // Never writes past the buffer. An image of 1000 bytes puts 800 into an 800-byte buffer, and an
  // incomplete frame stops at 500.
  size_t n = std::min(image->size(), b.size);
  if (incomplete) n = std::min(n, image->size() / 2);
  std::memcpy(b.base, image->data(), n);
  const uint64_t timestamp = nowNs();
  size_t filled = n;
  // Chunks are written only when the whole payload fits. Otherwise the chunk list is emptied, so
  // chunkData reports no data instead of describing bytes that were not written.
  const bool complete = !incomplete && b.size >= layout.payload;
  if (complete) {
    writeChunks(b.base, setup, layout, timestamp, frameId, camera_->tlType() == "U3V");
    filled = layout.payload;
  } else {
    layout.chunks.clear();
  }
  // Held only while the results are replaced, not during the copy, so a query under this lock sees
  // one frame's values as a set.
  std::lock_guard<std::mutex> results(b.results);
  b.setup = setup;
  b.timestamp = timestamp;
  b.filled = filled;
  b.frameId = frameId;
  // Compares with the full payload and must be read before layout is moved from below. A frame cut
  // short on purpose in a big enough buffer is incomplete but not larger.
  b.larger = b.size < layout.payload;
  b.incomplete = !complete;
  b.newData = true;
  // An oversized report lasts only until the buffer's next fill.
  b.oversized = false;
  b.layout = std::move(layout);
  return timestamp;
}

// Hands the oldest output buffer to the caller, or fails on timeout, kill or shutdown. Size errors
// are answered first, with the needed size in *size, so they do not use up a buffer.
GC_ERROR StreamModule::waitOutput(void* buffer, size_t* size, uint64_t timeoutMs) {
  if (size == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "piSize is NULL");
  if (buffer == nullptr || *size < sizeof(EVENT_NEW_BUFFER_DATA)) {
    *size = sizeof(EVENT_NEW_BUFFER_DATA);
    return fail(buffer == nullptr ? GC_ERR_INVALID_PARAMETER : GC_ERR_BUFFER_TOO_SMALL,
                "EVENT_NEW_BUFFER_DATA needs %zu bytes", sizeof(EVENT_NEW_BUFFER_DATA));
  }
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return waitsEnded_ || waitKills_ > 0 || !output_.empty(); };
  // A finite timeout is capped at 2^40 ms, about 1.1e18 ns, which still fits the clock's signed
  // 64-bit nanoseconds when added to the current time. A timeout of 0 only tests the queue.
  if (timeoutMs == GENTL_INFINITE) {
    outputCv_.wait(lock, ready);
  } else if (!outputCv_.wait_for(lock, std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, 1ULL << 40)), ready)) {
    return fail(GC_ERR_TIMEOUT, "no buffer within %llu ms", static_cast<unsigned long long>(timeoutMs));
  }
  // Checked before the queue, so a shutdown or kill wins even when a buffer is ready; that buffer
  // stays queued.
  if (waitsEnded_) return fail(GC_ERR_ABORT, "new-buffer event unregistered");
  if (waitKills_ > 0) {
    // Each kill ends exactly one wait. If nobody is waiting it is kept for the next call, so two
    // kills abort two waits.
    --waitKills_;
    return fail(GC_ERR_ABORT, "wait killed");
  }
  SimBuffer* b = output_.front();
  EVENT_NEW_BUFFER_DATA data{b, b->priv};
  // The two pointer faults leave the switch without popping, so the real buffer keeps state Output
  // and is offered again by the next wait.
  switch (camera_->takeBufferFault()) {
    case SIMCAM_FAULT_FOREIGN_BUFFER: {  // the real buffer stays first in the queue
      // The address of a static object is one that byHandle_ cannot contain, so using it as a
      // handle is reported as unknown.
      static int foreignBuffer, foreignPrivate;
      data = {&foreignBuffer, &foreignPrivate};
      break;
    }
    case SIMCAM_FAULT_SWAPPED_POINTER: {
      // Used when no other buffer has a user pointer. Otherwise the loop takes that of the last
      // such buffer in announce order.
      static int foreignPrivate;
      data.pUserPointer = &foreignPrivate;
      for (const auto& other : buffers_) {
        if (other.get() != b && other->priv != nullptr) data.pUserPointer = other->priv;
      }
      break;
    }
    case SIMCAM_FAULT_OVERSIZED_INFO:
      // Delivered normally, but answer will report 4096 bytes more than the buffer's size and four
      // times the height.
      b->oversized = true;
      [[fallthrough]];
    default:
      output_.pop_front();
      // This state lets the consumer queue the buffer again or revoke it.
      b->state = SimBuffer::State::Delivered;
  }
  std::memcpy(buffer, &data, sizeof data);
  *size = sizeof data;
  return GC_ERR_SUCCESS;
}

// All waiters wake, but only as many as there are kills return GC_ERR_ABORT; the others go back to
// waiting.
void StreamModule::killWait() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++waitKills_;
  }
  outputCv_.notify_all();
}

// With true, waits abort until a later call with false. Pending kills are dropped both ways, so
// none carries over to the next event.
void StreamModule::endWaits(bool ended) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waitsEnded_ = ended;
    waitKills_ = 0;
  }
  outputCv_.notify_all();
}

size_t StreamModule::outputCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return output_.size();
}

void StreamModule::discardOutput() { flush(ACQ_QUEUE_OUTPUT_DISCARD); }

// Indexes follow announce order from 0 and are valid only until a revoke shifts them.
GC_ERROR StreamModule::bufferId(uint32_t index, BUFFER_HANDLE* out) {
  if (out == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "phBuffer is NULL");
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= buffers_.size()) return fail(GC_ERR_INVALID_INDEX, "buffer index %u of %zu", index, buffers_.size());
  *out = buffers_[index].get();
  return GC_ERR_SUCCESS;
}

// One lock covers the whole answer. An unknown command gives an empty InfoValue, which DSGetInfo
// turns into an error.
InfoValue StreamModule::info(STREAM_INFO_CMD cmd) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (cmd) {
    case STREAM_INFO_ID: return InfoValue::text(id_);
    case STREAM_INFO_NUM_DELIVERED: return InfoValue::uint64(delivered_);
    case STREAM_INFO_NUM_UNDERRUN: return InfoValue::uint64(lost_);
    case STREAM_INFO_NUM_ANNOUNCED: return InfoValue::sizet(buffers_.size());
    case STREAM_INFO_NUM_QUEUED: return InfoValue::sizet(input_.size());
    case STREAM_INFO_NUM_AWAIT_DELIVERY: return InfoValue::sizet(output_.size());
    case STREAM_INFO_NUM_STARTED: return InfoValue::uint64(started_);
    case STREAM_INFO_PAYLOAD_SIZE:
      return InfoValue::sizet(camera_->payloadSize() + camera_->config().streamPayloadExtra);
    case STREAM_INFO_IS_GRABBING: return InfoValue::boolean(acquiring_);
    case STREAM_INFO_DEFINES_PAYLOADSIZE: return InfoValue::boolean(camera_->config().streamDefinesPayload);
    case STREAM_INFO_TLTYPE: return InfoValue::text(camera_->tlType());
    case STREAM_INFO_NUM_CHUNKS_MAX: return InfoValue::sizet(2);
    case STREAM_INFO_BUF_ANNOUNCE_MIN: return InfoValue::sizet(camera_->config().announceMin);
    case STREAM_INFO_BUF_ALIGNMENT: return InfoValue::sizet(camera_->config().bufferAlignment);
    case STREAM_INFO_VEXA_BUF_ANNOUNCE_MAX: return InfoValue::sizet(kMaxAnnouncedBuffers);
    case STREAM_INFO_VEXA_OPTIMAL_PACKET_SIZE: return InfoValue::uint32(camera_->config().packetSize);
    default: return InfoValue();
  }
}

// The shared lock keeps the buffer from being revoked during the query and lets queries run side
// by side.
GC_ERROR StreamModule::bufferInfo(BUFFER_HANDLE h, BUFFER_INFO_CMD cmd, InfoValue& out) {
  std::shared_lock<std::shared_mutex> handles(handlesMutex_);
  const SimBuffer* b = find(h);
  if (b == nullptr) return fail(GC_ERR_INVALID_HANDLE, "unknown buffer handle");
  // Not locked yet: answer takes it only for commands that need it. Declared after the handles
  // lock so that it is released first, while the buffer surely still exists.
  std::unique_lock<std::mutex> results(b->results, std::defer_lock);
  return answer(b, cmd, out, results);
}

// Returns success once the handle is valid, even if single entries fail; each entry carries its
// own outcome in iResult.
GC_ERROR StreamModule::bufferInfoStacked(BUFFER_HANDLE h, DS_BUFFER_INFO_STACKED* entries, size_t count) {
  std::shared_lock<std::shared_mutex> handles(handlesMutex_);
  const SimBuffer* b = find(h);
  if (b == nullptr) return fail(GC_ERR_INVALID_HANDLE, "unknown buffer handle");
  // The fill's results are locked once for the whole stack, at the first entry that needs them.
  std::unique_lock<std::mutex> results(b->results, std::defer_lock);
  // Asked once per stack, so that the usual case skips the test for each entry.
  const bool bAllAvailable = !TestFaults::instance().anyInfoSwitchedOff();
  for (size_t i = 0; i < count; ++i) {
    DS_BUFFER_INFO_STACKED& e = entries[i];
    InfoValue v;
    GC_ERROR st = bAllAvailable ? GC_ERR_SUCCESS : switchedOff(e.iInfoCmd);
    if (st == GC_ERR_SUCCESS) st = answer(b, e.iInfoCmd, v, results);
    e.iResult = st != GC_ERR_SUCCESS ? st : v.copyOut(&e.iType, e.pBuffer, &e.iSize);
  }
  return GC_ERR_SUCCESS;
}

GC_ERROR StreamModule::switchedOff(BUFFER_INFO_CMD cmd) {
  if (TestFaults::instance().bufferInfoAvailable(cmd)) return GC_ERR_SUCCESS;
  return fail(GC_ERR_NOT_AVAILABLE, "buffer info %d switched off by the test", cmd);
}

// Answers one command for a buffer that the caller protects through handlesMutex_. The results
// lock may be left held on return, so the rest of a stack can reuse it.
GC_ERROR StreamModule::answer(const SimBuffer* b, BUFFER_INFO_CMD cmd, InfoValue& out,
                              std::unique_lock<std::mutex>& results) {
  using State = SimBuffer::State;
  if (cmd == BUFFER_INFO_IS_QUEUED || cmd == BUFFER_INFO_IS_ACQUIRING) {
    // Taking mutex_ while holding results could deadlock with a flush that holds mutex_ and wants
    // results. A later entry in the stack locks results again if needed.
    if (results.owns_lock()) results.unlock();  // the stream's lock comes first (flush)
    std::lock_guard<std::mutex> lock(mutex_);
    // A buffer being filled is acquiring but not queued; one already handed to the consumer is
    // neither.
    out = InfoValue::boolean(cmd == BUFFER_INFO_IS_ACQUIRING ? b->state == State::Filling
                                                            : b->state == State::Input || b->state == State::Output);
    return GC_ERR_SUCCESS;
  }
  switch (cmd) {  // what every frame is asked: no lock
    case BUFFER_INFO_SIZE_FILLED: out = InfoValue::sizet(b->oversized ? b->size + 4096 : b->filled.load()); return GC_ERR_SUCCESS;
    case BUFFER_INFO_FRAMEID: out = InfoValue::uint64(b->frameId); return GC_ERR_SUCCESS;
    case BUFFER_INFO_TIMESTAMP: out = InfoValue::uint64(b->timestamp); return GC_ERR_SUCCESS;
    case BUFFER_INFO_IS_INCOMPLETE: out = InfoValue::boolean(b->incomplete); return GC_ERR_SUCCESS;
    default: break;
  }
  if (!results.owns_lock()) results.lock();
  const FrameSetup& s = b->setup;
  // Bytes in one image row: 640 pixels at 12 bits make 960.
  const size_t lineBytes = static_cast<size_t>(s.width) * bitsPerPixel(s.pixelFormat) / 8;
  switch (cmd) {
    case BUFFER_INFO_BASE: out = InfoValue::pointer(b->base); break;
    case BUFFER_INFO_SIZE: out = InfoValue::sizet(b->size); break;
    case BUFFER_INFO_USER_PTR: out = InfoValue::pointer(b->priv); break;
    case BUFFER_INFO_NEW_DATA: out = InfoValue::boolean(b->newData); break;
    case BUFFER_INFO_TLTYPE: out = InfoValue::text(camera_->tlType()); break;
    case BUFFER_INFO_WIDTH: out = InfoValue::sizet(s.width); break;
    case BUFFER_INFO_HEIGHT: out = InfoValue::sizet(b->oversized ? s.height * 4 : s.height); break;
    case BUFFER_INFO_XOFFSET: out = InfoValue::sizet(s.offsetX); break;
    case BUFFER_INFO_YOFFSET: out = InfoValue::sizet(s.offsetY); break;
    case BUFFER_INFO_XPADDING: out = InfoValue::sizet(0); break;
    case BUFFER_INFO_YPADDING: out = InfoValue::sizet(0); break;
    case BUFFER_INFO_IMAGEPRESENT: out = InfoValue::boolean(b->newData); break;
    case BUFFER_INFO_IMAGEOFFSET: out = InfoValue::sizet(0); break;
    case BUFFER_INFO_PAYLOADTYPE:
      out = InfoValue::sizet(s.chunks ? PAYLOAD_TYPE_CHUNK_DATA : PAYLOAD_TYPE_IMAGE);
      break;
    case BUFFER_INFO_PIXELFORMAT: out = InfoValue::uint64(s.pixelFormat); break;
    case BUFFER_INFO_PIXELFORMAT_NAMESPACE: out = InfoValue::uint64(PIXELFORMAT_NAMESPACE_PFNC_32BIT); break;
    case BUFFER_INFO_DELIVERED_IMAGEHEIGHT:
      // Counts complete rows only: 230400 bytes at 960 per row are 240 rows. The cap is needed
      // because filled may include chunks behind the image, and the zero test avoids dividing by
      // an empty row.
      out = InfoValue::sizet(lineBytes == 0 ? 0 : std::min<size_t>(s.height, b->filled / lineBytes));
      break;
    case BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE:
      // What lies behind the image. An incomplete buffer may hold less than the image, and the
      // unsigned subtraction would then wrap to a huge number.
      out = InfoValue::sizet(s.chunks && !b->incomplete ? b->filled - s.imageSize : 0);
      break;
    case BUFFER_INFO_CHUNKLAYOUTID:
      // One bit for each enabled chunk, so the ID changes with the set: timestamp 1, frame ID 2,
      // both 3.
      out = InfoValue::uint64((s.chunkTimestamp ? 1 : 0) | (s.chunkFrameId ? 2 : 0));
      break;
    case BUFFER_INFO_PIXEL_ENDIANNESS: out = InfoValue::int32(PIXELENDIANNESS_LITTLE); break;
    case BUFFER_INFO_DATA_SIZE: out = InfoValue::sizet(b->filled); break;
    // Same value as BUFFER_INFO_TIMESTAMP, which already counts nanoseconds.
    case BUFFER_INFO_TIMESTAMP_NS: out = InfoValue::uint64(b->timestamp); break;
    case BUFFER_INFO_DATA_LARGER_THAN_BUFFER: out = InfoValue::boolean(b->larger); break;
    case BUFFER_INFO_CONTAINS_CHUNKDATA: out = InfoValue::boolean(!b->layout.chunks.empty()); break;
    case BUFFER_INFO_FILENAME: return fail(GC_ERR_NOT_AVAILABLE, "buffers carry no file");
    default: return fail(GC_ERR_INVALID_PARAMETER, "unknown buffer info command %d", cmd);
  }
  return GC_ERR_SUCCESS;
}

// Call with chunks NULL to learn the count, then again with an array of that length. A short array
// gets nothing but the needed count. An empty list is an error and leaves *count as it was.
GC_ERROR StreamModule::chunkData(BUFFER_HANDLE h, SINGLE_CHUNK_DATA* chunks, size_t* count) {
  if (count == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "piNumChunks is NULL");
  std::shared_lock<std::shared_mutex> handles(handlesMutex_);
  const SimBuffer* b = find(h);
  if (b == nullptr) return fail(GC_ERR_INVALID_HANDLE, "unknown buffer handle");
  // Keeps a refill from replacing the list during the copy.
  std::lock_guard<std::mutex> results(b->results);
  const std::vector<SINGLE_CHUNK_DATA>& list = b->layout.chunks;
  if (list.empty()) return fail(GC_ERR_NO_DATA, "buffer holds no chunk data");
  if (chunks == nullptr) {
    *count = list.size();
    return GC_ERR_SUCCESS;
  }
  if (*count < list.size()) {
    *count = list.size();
    return fail(GC_ERR_BUFFER_TOO_SMALL, "%zu chunks", list.size());
  }
  std::memcpy(chunks, list.data(), list.size() * sizeof(SINGLE_CHUNK_DATA));
  *count = list.size();
  return GC_ERR_SUCCESS;
}

// The order matters: the generator is joined first, then the events go, and only then are buffers
// destroyed, when no thread fills or waits for them.
void StreamModule::close() {
  {
    std::lock_guard<std::mutex> serial(threadMutex_);
    stopThread();
  }
  // Done without mutex_, because the new-buffer event's hooks take it themselves.
  unregisterAllEvents();
  std::lock_guard<std::shared_mutex> handles(handlesMutex_);
  std::lock_guard<std::mutex> lock(mutex_);
  acquiring_ = false;
  // The queues and the map hold plain pointers into buffers_, so they are emptied before their
  // targets are destroyed.
  input_.clear();
  output_.clear();
  byHandle_.clear();
  buffers_.clear();
  tlParamsLocked_ = 0;
}

}  // namespace vexasim

using namespace vexasim;

// The shared_ptr filled in here keeps the stream alive for the rest of the DS call, even if
// another thread closes it meanwhile.
static GC_ERROR findStream(DS_HANDLE h, std::shared_ptr<StreamModule>& s) {
  return lookup(h, s, "data stream");
}

// The memory stays the caller's and must remain valid until the buffer is revoked or the stream
// closed, since the generator writes straight into it.
GC_API DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                        BUFFER_HANDLE* phBuffer) {
  VEXA_SIM_ENTER(DSAnnounceBuffer, {"hDataStream", hDataStream}, {"pBuffer", pBuffer},
                 {"iSize", iSize}, {"pPrivate", pPrivate});
  std::shared_ptr<StreamModule> s;
  // GC_ERR_SUCCESS is 0, so the branch is taken on errors only.
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->announce(pBuffer, iSize, pPrivate, false, phBuffer);
}

GC_API DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                                BUFFER_HANDLE* phBuffer) {
  VEXA_SIM_ENTER(DSAllocAndAnnounceBuffer, {"hDataStream", hDataStream}, {"iSize", iSize},
                 {"pPrivate", pPrivate});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->announce(nullptr, iSize, pPrivate, true, phBuffer);
}

GC_API DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation) {
  VEXA_SIM_ENTER(DSFlushQueue, {"hDataStream", hDataStream}, {"iOperation", iOperation});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->flush(iOperation);
}

GC_API DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire) {
  VEXA_SIM_ENTER(DSStartAcquisition, {"hDataStream", hDataStream}, {"iStartFlags", iStartFlags},
                 {"iNumToAcquire", iNumToAcquire});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->start(iStartFlags, iNumToAcquire);
}

GC_API DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags) {
  VEXA_SIM_ENTER(DSStopAcquisition, {"hDataStream", hDataStream}, {"iStopFlags", iStopFlags});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->stop(iStopFlags);
}

GC_API DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                 void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(DSGetInfo, {"hDataStream", hDataStream}, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  const InfoValue v = s->info(iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown stream info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer) {
  VEXA_SIM_ENTER(DSGetBufferID, {"hDataStream", hDataStream}, {"iIndex", iIndex});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->bufferId(iIndex, phBuffer);
}

// The handle is removed last, and the local shared_ptr keeps the object usable until this function
// returns.
GC_API DSClose(DS_HANDLE hDataStream) {
  VEXA_SIM_ENTER(DSClose, {"hDataStream", hDataStream});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  s->close();
  s->opened = false;
  HandleTable::instance().remove(s->handle());
  return GC_ERR_SUCCESS;
}

GC_API DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate) {
  VEXA_SIM_ENTER(DSRevokeBuffer, {"hDataStream", hDataStream}, {"hBuffer", hBuffer});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->revoke(hBuffer, pBuffer, pPrivate);
}

GC_API DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer) {
  VEXA_SIM_ENTER(DSQueueBuffer, {"hDataStream", hDataStream}, {"hBuffer", hBuffer});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->queue(hBuffer);
}

GC_API DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(DSGetBufferInfo, {"hDataStream", hDataStream}, {"hBuffer", hBuffer}, {"iInfoCmd", iInfoCmd});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  // Tested before the handle is looked up, so a switched-off command gives GC_ERR_NOT_AVAILABLE
  // even for an unknown buffer.
  if (GC_ERROR st = StreamModule::switchedOff(iInfoCmd)) return st;
  InfoValue v;
  if (GC_ERROR st = s->bufferInfo(hBuffer, iInfoCmd, v)) return st;
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API DSGetBufferInfoStacked(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                              DS_BUFFER_INFO_STACKED* pInfoStacked, size_t iNumInfos) {
  VEXA_SIM_ENTER(DSGetBufferInfoStacked, {"hDataStream", hDataStream}, {"hBuffer", hBuffer},
                 {"iNumInfos", iNumInfos});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  // A NULL array is accepted with a count of 0, since no entry is then read.
  if (pInfoStacked == nullptr && iNumInfos != 0) return fail(GC_ERR_INVALID_PARAMETER, "pInfoStacked is NULL");
  return s->bufferInfoStacked(hBuffer, pInfoStacked, iNumInfos);
}

GC_API DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                            SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks) {
  VEXA_SIM_ENTER(DSGetBufferChunkData, {"hDataStream", hDataStream}, {"hBuffer", hBuffer});
  std::shared_ptr<StreamModule> s;
  if (GC_ERROR st = findStream(hDataStream, s)) return st;
  return s->chunkData(hBuffer, pChunkData, piNumChunks);
}
