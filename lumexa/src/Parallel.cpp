#include "Parallel.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace lumexa {
namespace {

// Frames of a stream follow within microseconds, and the other shares usually end within
// microseconds of the caller's own: a moment awake saves a wake-up. Pausing, not yielding
// (a system call each time round); past the moment a thread sleeps on a futex.
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr std::chrono::microseconds kCallerSpin{50};

std::atomic<uint32_t> g_threads{0};
thread_local bool t_inside = false;  // running a body: nested calls stay in this thread

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "a futex word");

// Sleeps while word == expected (returns at once otherwise, or spuriously).
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void FutexWake(std::atomic<uint32_t>& word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Waits awake, pausing, until done() or the time is up; returns done().
template <class Done>
bool SpinUntil(Done done, std::chrono::microseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    for (int i = 0; i < 32; ++i) Pause();
  }
  return true;
}

// The processors this process may run on (taskset, cgroup cpusets), read once: more workers
// than that only take turns on them.
uint32_t Processors() {
  static const uint32_t n = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
      const int count = CPU_COUNT(&set);
      if (count > 0) return uint32_t(count);
    }
    const unsigned all = std::thread::hardware_concurrency();
    return all == 0 ? 1u : all;
  }();
  return n;
}

void RunBody(BandBody body, void* context, Shares& shares, uint32_t own) {
  const bool outer = t_inside;
  t_inside = true;
  Bands bands(shares, own);
  body(context, bands);
  StreamFence();  // a body's streamed stores are seen by whoever sees it done
  t_inside = outer;
}

class Worker;

// One operation, on the caller's stack. Each helper posted to it either never takes it
// (the caller revokes the post) or leaves it once; the caller returns after the last.
// Helpers never touch the job after leaving it.
struct Job {
  Job(uint32_t count, uint32_t threads, uint32_t parts, BandBody b, void* c)
      : shares(count, threads, parts), body(b), context(c) {}
  Shares shares;
  BandBody body;
  void* context;
  Worker* const* helpers = nullptr;  // the posted workers
  uint32_t helperCount = 0;
  std::atomic<uint32_t> active{0};  // posts not revoked whose helper has not left
  std::atomic<uint32_t>* left = nullptr;  // the pool's word, bumped when the last helper leaves
};

// Wakes the posted workers 2i+2 and 2i+3 (i = -1 for the caller): the wake-ups spread as a
// tree instead of queueing up in the caller.
void WakeChildren(const Job& job, int64_t i);

// A thread with a mailbox of its own: waking one never disturbs the others.
class Worker {
 public:
  explicit Worker(uint32_t index) : m_index(index), m_thread([this] { Loop(); }) {}
  ~Worker() {
    m_stop.store(true, std::memory_order_seq_cst);
    Wake();
    m_thread.join();
  }
  void Post(Job* job) { m_posted.store(job, std::memory_order_seq_cst); }
  // Rings the bell if the worker sleeps (or is about to): one that is awake sees the post.
  void Wake() {
    if (!m_sleeping.load(std::memory_order_seq_cst)) return;
    m_bell.fetch_add(1, std::memory_order_release);
    FutexWake(m_bell, 1);
  }
  // True when the worker had not taken the job yet and now never will.
  bool Revoke(Job* job) {
    Job* expected = job;
    return m_posted.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }

 private:
  bool Pending() const {
    return m_posted.load(std::memory_order_seq_cst) != nullptr || m_stop.load(std::memory_order_seq_cst);
  }
  void Loop() {
    for (;;) {
      if (!SpinUntil([this] { return Pending(); }, kWorkerSpin)) {
        // Announce the sleep, then look once more: a poster either sees the flag and rings,
        // or posted before the look.
        const uint32_t seen = m_bell.load(std::memory_order_acquire);
        m_sleeping.store(true, std::memory_order_seq_cst);
        if (!Pending()) FutexWait(m_bell, seen);
        m_sleeping.store(false, std::memory_order_relaxed);
        continue;
      }
      if (m_stop.load(std::memory_order_acquire)) return;
      Job* job = m_posted.exchange(nullptr, std::memory_order_acq_rel);
      if (job == nullptr) continue;  // revoked
      WakeChildren(*job, m_index);
      std::atomic<uint32_t>* left = job->left;
      RunBody(job->body, job->context, job->shares, m_index + 1);
      if (job->active.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        left->fetch_add(1, std::memory_order_release);
        FutexWake(*left, 1);
      }
    }
  }

  const uint32_t m_index;
  std::atomic<Job*> m_posted{nullptr};
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_sleeping{false};
  std::atomic<uint32_t> m_bell{0};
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
    job.left = &m_left;
    for (uint32_t i = 0; i < helpers; ++i) m_workers[i]->Post(&job);
    WakeChildren(job, -1);
    RunBody(job.body, job.context, job.shares, 0);
    // Helpers that have not started by now would find every share taken: do not wait for them.
    uint32_t revoked = 0;
    for (uint32_t i = 0; i < helpers; ++i) revoked += m_workers[i]->Revoke(&job) ? 1 : 0;
    if (revoked > 0) job.active.fetch_sub(revoked, std::memory_order_acq_rel);
    Wait(job);
    return true;
  }

 private:
  void Wait(Job& job) {
    auto done = [&job] { return job.active.load(std::memory_order_acquire) == 0; };
    if (SpinUntil(done, kCallerSpin)) return;
    while (!done()) {
      const uint32_t seen = m_left.load(std::memory_order_acquire);
      if (done()) break;
      FutexWait(m_left, seen);
    }
  }

  std::mutex m_submit;
  std::atomic<uint32_t> m_left{0};  // outlives every job: the last helper's signal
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

uint32_t ThreadsFor(uint32_t count, uint32_t minBand, uint64_t linePs) {
  minBand = std::max<uint32_t>(minBand, 1);
  // Saturating: a line's cost times the lines may exceed 64 bits only in a caller's error.
  const uint64_t work = linePs > UINT64_MAX / std::max<uint32_t>(count, 1) ? UINT64_MAX : uint64_t(count) * linePs;
  const uint64_t byWork = work / kTaskPs;
  const uint64_t byLines = count / minBand;
  return static_cast<uint32_t>(std::max<uint64_t>(1, std::min<uint64_t>({ThreadCount(), byWork, byLines, Shares::kMost})));
}

void RunBands(uint32_t count, uint32_t minBand, uint64_t linePs, BandBody body, void* context) {
  if (count == 0) return;
  minBand = std::max<uint32_t>(minBand, 1);
  const uint32_t threads = t_inside ? 1 : ThreadsFor(count, minBand, linePs);
  if (threads > 1) {
    // Parts of at least minBand lines.
    const uint32_t parts = static_cast<uint32_t>(std::min<uint64_t>(Shares::kParts, count / minBand / threads));
    Job job(count, threads, parts, body, context);
    if (ThePool().Run(job, threads - 1)) return;
  }
  Shares all(count, 1, 1);
  RunBody(body, context, all, 0);
}

}  // namespace lumexa
