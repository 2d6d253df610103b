#include "Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace lumexa {
namespace {

std::atomic<uint32_t> g_threads{0};

uint32_t Processors() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

// One operation's bands. Shared with the workers, which may still hold it (finding no band
// left) after the caller has returned; fn is only called for claimed bands, all done by then.
struct Job {
  const std::function<void(uint32_t, uint32_t)>* fn = nullptr;
  uint32_t count = 0;
  uint32_t band = 1;
  std::atomic<uint32_t> next{0};
  std::atomic<uint32_t> done{0};
  std::mutex mutex;
  std::condition_variable finished;
  bool complete = false;

  void RunBands() {
    for (;;) {
      const uint32_t begin = next.fetch_add(band, std::memory_order_relaxed);
      if (begin >= count) return;
      const uint32_t end = std::min(count, begin + band);
      (*fn)(begin, end);
      if (done.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) == count) {
        std::lock_guard<std::mutex> lock(mutex);
        complete = true;
        finished.notify_all();
      }
    }
  }

  void Wait() {
    // The last bands usually end within microseconds of the caller's own.
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until) {
      if (done.load(std::memory_order_acquire) == count) return;
      std::this_thread::yield();
    }
    std::unique_lock<std::mutex> lock(mutex);
    finished.wait(lock, [this] { return complete; });
  }
};

class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& t : m_workers) t.join();
  }

  // False when the workers are busy with another job.
  bool Run(const std::shared_ptr<Job>& job, uint32_t helpers) {
    std::unique_lock<std::mutex> submit(m_submit, std::try_to_lock);
    if (!submit.owns_lock()) return false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      while (m_workers.size() < helpers) m_workers.emplace_back([this] { Work(); });
      m_job = job;
      m_wanted = helpers;
      m_taken = 0;
      ++m_generation;
      m_published.store(m_generation, std::memory_order_release);
    }
    m_wake.notify_all();
    job->RunBands();
    // Only bands still running are waited for, not helpers that never got to start.
    job->Wait();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_job.reset();
    return true;
  }

 private:
  void Work() {
    uint64_t seen = 0;
    bool worked = false;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      if (worked) {
        lock.unlock();
        SpinWhileUnchanged(seen);
        lock.lock();
      }
      m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
      if (m_stop) return;
      seen = m_generation;
      worked = m_job != nullptr && m_taken < m_wanted;
      if (!worked) continue;  // not needed for this one: sleep until the next
      ++m_taken;
      const std::shared_ptr<Job> job = m_job;
      lock.unlock();
      job->RunBands();
      lock.lock();
    }
  }

  // A stream of frames hands out its next job within microseconds: waiting for it awake
  // for a moment saves the wake-up of a sleeping thread. Yielding, not spinning, leaves the
  // processor to threads still working, ours among them, on a busy machine.
  void SpinWhileUnchanged(uint64_t seen) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    while (m_published.load(std::memory_order_acquire) == seen && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
    }
  }

  std::mutex m_submit;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::thread> m_workers;
  std::shared_ptr<Job> m_job;
  uint64_t m_generation = 0;
  std::atomic<uint64_t> m_published{0};  // m_generation, for the spinning workers
  uint32_t m_wanted = 0;
  uint32_t m_taken = 0;
  bool m_stop = false;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

}  // namespace

uint32_t BandRows(uint32_t width, uint32_t minRows) {
  constexpr uint32_t kMinBandPixels = 48 * 1024;
  const uint32_t rows = (kMinBandPixels + width - 1) / width;
  return rows > minRows ? rows : minRows;
}

void SetThreadCount(uint32_t threads) { g_threads.store(threads, std::memory_order_relaxed); }

uint32_t ThreadCount() {
  const uint32_t n = g_threads.load(std::memory_order_relaxed);
  return n == 0 ? Processors() : n;
}

void ParallelFor(uint32_t count, uint32_t minBand, const std::function<void(uint32_t, uint32_t)>& fn) {
  if (count == 0) return;
  minBand = std::max<uint32_t>(minBand, 1);
  const uint32_t threads = std::min(ThreadCount(), (count + minBand - 1) / minBand);
  if (threads <= 1) {
    fn(0, count);
    return;
  }
  // A few bands per thread even out uneven progress.
  const uint32_t bands = threads * 4;
  auto job = std::make_shared<Job>();
  job->fn = &fn;
  job->count = count;
  job->band = std::max(minBand, (count + bands - 1) / bands);
  if (!ThePool().Run(job, threads - 1)) fn(0, count);
}

}  // namespace lumexa
