#pragma once
// Worker threads that start suspended, so the creator can set them up before they run.
// A Thread object is used by its owner's thread; CurrentThreadId() from any thread.
#include <cstdint>
#include <functional>
#include <memory>

namespace vexa::platform {

enum class ThreadPriority { Normal = 0, TimeCritical = 15 };

inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The kernel id of the calling thread.
std::uint32_t CurrentThreadId();

class Thread {
 public:
  // Starts a thread that runs body only once Resume() is called. An exception escaping body
  // is dropped. Null when the system cannot create a thread.
  static std::unique_ptr<Thread> CreateSuspended(std::function<void()> body);
  // Joins; a thread never resumed ends without running its body.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Lets the body run; false when it was resumed already.
  bool Resume();
  // Best effort: without the right to raise it the thread keeps its priority; never fails.
  void SetPriority(ThreadPriority priority);
  // The kernel id of the thread, known from creation on.
  std::uint32_t Id() const;
  // Whether the body has finished (zero-time test).
  bool HasEnded() const;
  // Waits up to timeoutMs (kInfinite: no limit) for the body to finish; true when it has.
  bool Wait(std::uint32_t timeoutMs) const;
  // Waits without limit for the thread to end; a thread never resumed ends without running.
  void Join();

  struct State;

 private:
  Thread() = default;
  std::shared_ptr<State> m_state;
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vexa::platform
