#include "platform/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace vexa::platform {

struct Thread::State {
  std::mutex lock;
  std::condition_variable changed;
  bool started = false;  // the id is known
  bool resumed = false;
  bool cancelled = false;
  bool ended = false;
  std::uint32_t id = 0;
};

struct Thread::Impl {
  std::thread thread;
};

std::uint32_t CurrentThreadId() { return static_cast<std::uint32_t>(::gettid()); }

namespace {

void RunThread(const std::shared_ptr<Thread::State>& state, const std::function<void()>& body) {
  bool run = false;
  {
    std::unique_lock<std::mutex> guard(state->lock);
    state->id = CurrentThreadId();
    state->started = true;
    state->changed.notify_all();
    state->changed.wait(guard, [&] { return state->resumed || state->cancelled; });
    run = state->resumed;
  }
  if (run) {
    try {
      body();
    } catch (...) {
    }
  }
  std::lock_guard<std::mutex> guard(state->lock);
  state->ended = true;
  state->changed.notify_all();
}

}  // namespace

std::unique_ptr<Thread> Thread::CreateSuspended(std::function<void()> body) {
  std::unique_ptr<Thread> t(new Thread());
  t->m_state = std::make_shared<State>();
  t->m_impl = std::make_unique<Impl>();
  try {
    t->m_impl->thread = std::thread(RunThread, t->m_state, std::move(body));
  } catch (const std::system_error&) {
    return nullptr;
  }
  std::unique_lock<std::mutex> guard(t->m_state->lock);
  t->m_state->changed.wait(guard, [&] { return t->m_state->started; });
  return t;
}

Thread::~Thread() { Join(); }

bool Thread::Resume() {
  std::lock_guard<std::mutex> guard(m_state->lock);
  if (m_state->resumed || m_state->cancelled) return false;
  m_state->resumed = true;
  m_state->changed.notify_all();
  return true;
}

void Thread::SetPriority(ThreadPriority priority) {
  // "Time critical" is the top of the normal range, not real-time scheduling: nice -20.
  // Refused without the right to raise it; the thread then keeps its priority.
  if (HasEnded()) return;
  const int nice = priority == ThreadPriority::TimeCritical ? -20 : 0;
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(Id()), nice);
}

std::uint32_t Thread::Id() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->id;
}

bool Thread::HasEnded() const {
  std::lock_guard<std::mutex> guard(m_state->lock);
  return m_state->ended;
}

bool Thread::Wait(std::uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> guard(m_state->lock);
  auto ended = [&] { return m_state->ended; };
  if (timeoutMs == kInfinite) {
    m_state->changed.wait(guard, ended);
    return true;
  }
  return m_state->changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ended);
}

void Thread::Join() {
  {
    std::lock_guard<std::mutex> guard(m_state->lock);
    if (!m_state->resumed) m_state->cancelled = true;
    m_state->changed.notify_all();
  }
  if (m_impl->thread.joinable()) m_impl->thread.join();
}

}  // namespace vexa::platform
