#pragma once
// CQNOwnerToken: the open state of one public module owner (device, data stream or interface)
// as its feature control and feature objects see it. The control and every feature object it
// made share the token, so a feature object never needs its control or its owner to answer
// "closed": the token outlives both and holds neither.
//
// Every call that reaches the module's node map runs inside a CQNCallScope: it counts itself
// in, and the owner's close marks the token closing and then waits (bounded) for the counted
// calls, so a close on another thread never frees a node map under a running call. A call that starts
// once the token is closing fails at once, also a nested one (no hang). A closed token stays
// closed: an object of an earlier opening never reaches the node maps of a later one.
// Thread safety: every member may be called from any thread; nothing here takes a lock on
// the call path (the close waits on a lock of the token's own).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CQNOwnerToken {
 public:
  enum class EOwner { Device, DataStream, Interface, Unknown };

  // fnIsOpen asks the module; an empty one counts as always open (a control without module).
  CQNOwnerToken(EOwner eOwner, std::function<bool()> fnIsOpen, std::string strDeviceID);
  CQNOwnerToken(const CQNOwnerToken&) = delete;
  CQNOwnerToken& operator=(const CQNOwnerToken&) = delete;

  // Throws CInvalidHandleError with the owner's text (the caller's place) when the owner is
  // closed or closing; for an unknown owner CUnexpectedError "This should not happen".
  void Check(const char* szFile, int nLine, const char* szFunction);
  // Marks the token closing and waits for the calls in progress, at most the longest time-out
  // of those calls plus the close grace. From a thread that is inside a call of this token (a
  // callback fired by it) it would wait for itself: it then throws CInvalidCallError "Can't
  // close in callback" and changes nothing. When the calls do not end in time it throws
  // CInvalidCallError "Can't close while a call is in progress" and the token is open again:
  // the owner stays open and usable, and the stuck call keeps what it holds.
  void BeginClose();
  // How long a close waits beyond the calls' own time-outs; returns the previous value. For
  // tests; the default is kDefaultCloseGraceMs.
  static std::uint64_t SetCloseGraceMs(std::uint64_t nGraceMs);
  static constexpr std::uint64_t kDefaultCloseGraceMs = 5000;
  // Marks the token closed without waiting (the owner object is gone).
  void MarkClosed();
  // Makes every call of this token a call of pParent too (a stream's within its device's):
  // the parent's close then waits for them, and a closing parent refuses them. Set once,
  // before the token is handed out.
  void SetParent(const std::shared_ptr<CQNOwnerToken>& pParent) { m_pParent = pParent; }
  // Closed by a close that ended its wait (never open again).
  bool IsClosedForGood() const { return m_bClosed.load(); }
  // Closed, or a close is waiting for the calls in progress.
  bool IsClosed() const { return m_bClosed.load() || m_nClosing.load() > 0; }
  // Whether the calling thread is inside a counted call of this token (for example a feature
  // callback fired by the caller's own write).
  bool IsHeldByThisThread() const;
  // Whether the calling thread is inside a counted call of any owner (a callback fired by the
  // host's own write holds that owner's node-map lock).
  static bool IsAnyHeldByThisThread();

  EOwner GetOwner() const { return m_eOwner; }
  const std::string& GetDeviceID() const { return m_strDeviceID; }

 private:
  friend class CQNCallScope;
  void __Enter(const char* szFile, int nLine, const char* szFunction, std::uint64_t nTimeoutMs);
  void __Leave();
  void __LeaveCount();
  [[noreturn]] void __ThrowClosed(const char* szFile, int nLine, const char* szFunction);

  const EOwner m_eOwner;
  const std::function<bool()> m_fnIsOpen;
  const std::string m_strDeviceID;
  std::shared_ptr<CQNOwnerToken> m_pParent;
  std::atomic<bool> m_bClosed{false};
  std::atomic<int> m_nCalls{0};
  std::atomic<int> m_nClosing{0};  // closes waiting for the calls
  std::atomic<std::uint64_t> m_nLongestTimeoutMs{0};  // of the calls in progress; 0 when none
  std::mutex m_mtxClose;  // a leaf (src/LOCKS.md)
  std::condition_variable m_cvCallsDone;
};

using CQNOwnerTokenPtr = std::shared_ptr<CQNOwnerToken>;

// The open check of a token over a module it must not keep alive; none without a module.
template <class TModule>
std::function<bool()> AskModuleOpen(const std::shared_ptr<TModule>& pModule) {
  if (!pModule) return {};
  std::weak_ptr<TModule> pWeak = pModule;
  return [pWeak] {
    const std::shared_ptr<TModule> p = pWeak.lock();
    return p && p->IsOpen();
  };
}

// One counted call: checks the token (throws as Check does) and counts the call in until the
// scope ends. Nests on one thread. nTimeoutMs: how long the call may legitimately block (a
// wait with the host's time-out); a close waits that much longer for it.
class CQNCallScope {
 public:
  CQNCallScope(CQNOwnerToken& token, const char* szFile, int nLine, const char* szFunction,
               std::uint64_t nTimeoutMs = 0);
  ~CQNCallScope();
  CQNCallScope(const CQNCallScope&) = delete;
  CQNCallScope& operator=(const CQNCallScope&) = delete;

 private:
  CQNOwnerToken& m_token;
};
