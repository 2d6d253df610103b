#include "Parallel.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumexa {
namespace {

constexpr uint64_t kTaskBytes = 256u << 10;  // work worth waking a thread for
constexpr uint64_t kBandBytes = 128u << 10;  // the most one claim takes
// Frames of a stream follow within microseconds: a moment awake saves a wake-up.
constexpr std::chrono::microseconds kWorkerSpin{100};
// The last bands usually end within microseconds of the caller's own.
constexpr std::chrono::microseconds kCallerSpin{200};

std::atomic<uint32_t> g_threads{0};
thread_local bool t_inside = false;  // running a body: nested calls stay in this thread

uint32_t Processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// Waits awake until done() or the time is up; returns done(). Yielding, not spinning, leaves
// the processor to threads still working, ours among them, on a busy machine.
template <class Done>
bool SpinUntil(Done done, std::chrono::microseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::yield();
  }
  return true;
}

void RunBody(BandBody body, void* context, Bands& bands) {
  const bool outer = t_inside;
  t_inside = true;
  body(context, bands);
  t_inside = outer;
}

class Worker;

// One operation, on the caller's stack. Each helper posted to it either never takes it
// (the caller revokes the post) or leaves it once; the caller returns after the last.
struct Job {
  Job(uint32_t count, uint32_t minBand, uint32_t maxBand, uint32_t threads, BandBody b, void* c)
      : bands(count, minBand, maxBand, threads), body(b), context(c) {}
  Bands bands;
  BandBody body;
  void* context;
  Worker* const* helpers = nullptr;  // the posted workers
  uint32_t helperCount = 0;
  std::atomic<uint32_t> active{0};  // posts not revoked whose helper has not left
  std::mutex mutex;
  std::condition_variable left;

  void Leave() {
    std::lock_guard<std::mutex> lock(mutex);
    if (active.fetch_sub(1, std::memory_order_acq_rel) == 1) left.notify_one();
  }
  void Drop(uint32_t posts) { active.fetch_sub(posts, std::memory_order_acq_rel); }
  void Wait() {
    auto none = [this] { return active.load(std::memory_order_acquire) == 0; };
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    const bool quick = SpinUntil(none, kCallerSpin);
    lock.lock();  // also waits for the last helper to be out of Leave
    if (!quick) left.wait(lock, none);
  }
};

// Wakes the posted workers 2i+2 and 2i+3 (i = -1 for the caller): the wake-ups spread as a
// tree instead of queueing up in the caller.
void WakeChildren(const Job& job, int64_t i);

// A thread with a mailbox of its own: waking one never disturbs the others.
class Worker {
 public:
  explicit Worker(uint32_t index) : m_index(index), m_thread([this] { Loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
  }
  void Post(Job* job) { m_posted.store(job, std::memory_order_release); }
  void Wake() {
    { std::lock_guard<std::mutex> lock(m_mutex); }  // a worker about to sleep sees the post
    m_wake.notify_one();
  }
  // True when the worker had not taken the job yet and now never will.
  bool Revoke(Job* job) {
    Job* expected = job;
    return m_posted.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }

 private:
  void Loop() {
    for (;;) {
      if (!SpinUntil([this] { return m_posted.load(std::memory_order_acquire) != nullptr; }, kWorkerSpin)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stop || m_posted.load(std::memory_order_acquire) != nullptr; });
        if (m_stop) return;
      }
      Job* job = m_posted.exchange(nullptr, std::memory_order_acq_rel);
      if (job == nullptr) continue;  // revoked
      WakeChildren(*job, m_index);
      RunBody(job->body, job->context, job->bands);
      job->Leave();
    }
  }

  const uint32_t m_index;
  std::atomic<Job*> m_posted{nullptr};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;  // last: starts once the members above exist
};

void WakeChildren(const Job& job, int64_t i) {
  for (int64_t c = 2 * i + 2; c <= 2 * i + 3 && c < job.helperCount; ++c) job.helpers[c]->Wake();
}

class Pool {
 public:
  // False when the workers are busy with another operation.
  bool Run(Job& job, uint32_t helpers) {
    std::unique_lock<std::mutex> submit(m_submit, std::try_to_lock);
    if (!submit.owns_lock()) return false;
    while (m_workers.size() < helpers) {
      m_owned.push_back(std::make_unique<Worker>(static_cast<uint32_t>(m_workers.size())));
      m_workers.push_back(m_owned.back().get());
    }
    job.active.store(helpers, std::memory_order_relaxed);
    job.helpers = m_workers.data();
    job.helperCount = helpers;
    for (uint32_t i = 0; i < helpers; ++i) m_workers[i]->Post(&job);
    WakeChildren(job, -1);
    RunBody(job.body, job.context, job.bands);
    // Helpers that have not started by now would find nothing left: do not wait for them.
    uint32_t revoked = 0;
    for (uint32_t i = 0; i < helpers; ++i) revoked += m_workers[i]->Revoke(&job) ? 1 : 0;
    job.Drop(revoked);
    job.Wait();
    return true;
  }

 private:
  std::mutex m_submit;
  std::vector<std::unique_ptr<Worker>> m_owned;  // grows to the most helpers ever asked for
  std::vector<Worker*> m_workers;                // the same, as handed to the jobs
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

void SetThreadCount(uint32_t threads) { g_threads.store(threads, std::memory_order_relaxed); }

uint32_t ThreadCount() {
  const uint32_t n = g_threads.load(std::memory_order_relaxed);
  return n == 0 ? Processors() : n;
}

void RunBands(uint32_t count, uint32_t minBand, uint64_t lineBytes, BandBody body, void* context) {
  if (count == 0) return;
  minBand = std::max<uint32_t>(minBand, 1);
  const uint64_t byWork = uint64_t(count) * lineBytes / kTaskBytes;
  const uint64_t byLines = count / minBand;
  const uint32_t threads = static_cast<uint32_t>(std::min<uint64_t>({ThreadCount(), byWork, byLines}));
  if (threads > 1 && !t_inside) {
    const uint64_t maxBand = std::min<uint64_t>(count, kBandBytes / std::max<uint64_t>(lineBytes, 1) + 1);
    Job job(count, minBand, static_cast<uint32_t>(maxBand), threads, body, context);
    if (ThePool().Run(job, threads - 1)) return;
  }
  Bands all(count, count, count, 1);
  RunBody(body, context, all);
}

}  // namespace lumexa
