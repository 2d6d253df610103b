/*
 * Counts the calls into a module and lets a close wait until they have left. A CQNCallScope enters
 * the token, which counts the call, checks the state and records the token in a per-thread list;
 * its destructor undoes this. BeginClose raises m_nClosing, so new calls fail, and waits on
 * m_cvCallsDone for m_nCalls to reach 0. The call path works on atomics and takes m_mtxClose only
 * when the count falls to 0 on a closed or closing token.
 */
#include "QNOwnerToken.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "Log.h"
#include "QnException.h"

namespace {

// The tokens the calling thread is inside, innermost last; a call nests at most a few deep.
std::vector<const CQNOwnerToken*>& HeldTokens() {
  // One list per thread, so it needs no lock. A nested call adds its token again, so a token can
  // appear more than once.
  thread_local std::vector<const CQNOwnerToken*> s_vecHeld;
  return s_vecHeld;
}

std::atomic<std::uint64_t> g_nCloseGraceMs{CQNOwnerToken::kDefaultCloseGraceMs};

// Tests against UINT64_MAX - b because a + b itself would wrap: UINT64_MAX - 10 plus 5000 gives
// UINT64_MAX, not 4989.
std::uint64_t AddSaturated(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

}  // namespace

CQNOwnerToken::CQNOwnerToken(EOwner eOwner, std::function<bool()> fnIsOpen, std::string strDeviceID)
    : m_eOwner(eOwner), m_fnIsOpen(std::move(fnIsOpen)), m_strDeviceID(std::move(strDeviceID)) {}

void CQNOwnerToken::__ThrowClosed(const char* szFile, int nLine, const char* szFunction) {
  const char* szDevID = m_strDeviceID.c_str();
  switch (m_eOwner) {
    case EOwner::Device:
      QN_LOG_ERROR(szDevID, "[Device object has been closed!]");
      throw CInvalidHandleError("Device object has been closed", szFile, nLine, szFunction);
    case EOwner::DataStream:
      QN_LOG_ERROR(szDevID, "[DataStream object has been closed!]");
      throw CInvalidHandleError("DataStream object has been closed", szFile, nLine, szFunction);
    case EOwner::Interface:
      QN_LOG_ERROR(szDevID, "Interface object has been closed");
      throw CInvalidHandleError("Interface object has been closed", szFile, nLine, szFunction);
    case EOwner::Unknown:
      break;
  }
  QN_LOG_ERROR(szDevID, "[This should not happen]");
  QN_THROW(CUnexpectedError, "This should not happen", "CQNFeatureControl::CheckIsOpen");
}

void CQNOwnerToken::Check(const char* szFile, int nLine, const char* szFunction) {
  if (m_eOwner == EOwner::Unknown) __ThrowClosed(szFile, nLine, szFunction);
  if (IsClosed()) __ThrowClosed(szFile, nLine, szFunction);
  if (m_fnIsOpen && !m_fnIsOpen()) {
    // Latched: a module closed behind the owner's back and opened again stays closed here.
    m_bClosed.store(true);
    __ThrowClosed(szFile, nLine, szFunction);
  }
}

void CQNOwnerToken::__Enter(const char* szFile, int nLine, const char* szFunction, std::uint64_t nTimeoutMs) {
  // The parent goes first, so a refusing parent throws before this token has counted anything.
  if (m_pParent) m_pParent->__Enter(szFile, nLine, szFunction, nTimeoutMs);
  // Counted before the check: a close that marks the token after the check still sees
  // this call and waits for it.
  m_nCalls.fetch_add(1);
  std::uint64_t nLongest = m_nLongestTimeoutMs.load();
  // Only ever raises the value: a failed exchange reloads nLongest and the test is repeated. With
  // 3000 stored, a call of 1000 changes nothing.
  while (nTimeoutMs > nLongest && !m_nLongestTimeoutMs.compare_exchange_weak(nLongest, nTimeoutMs)) {
  }
  try {
    Check(szFile, nLine, szFunction);
    HeldTokens().push_back(this);
  } catch (...) {
    // Only the count is undone, as this token is not in the held list yet; the parent is, so it
    // needs the full __Leave.
    __LeaveCount();
    if (m_pParent) m_pParent->__Leave();
    throw;
  }
}

void CQNOwnerToken::__LeaveCount() {
  if (m_nCalls.fetch_sub(1) == 1) {
    // A later call may raise it again; a close reads it only while calls are in.
    m_nLongestTimeoutMs.store(0);
  }
  if (m_nCalls.load() == 0 && IsClosed()) {
    // Taking the lock first closes the gap between a closer's test of m_nCalls and its sleep;
    // without it the wake-up could be lost and the close would sit until its deadline.
    std::lock_guard<std::mutex> lock(m_mtxClose);
    m_cvCallsDone.notify_all();
  }
}

void CQNOwnerToken::__Leave() {
  // Calls end in reverse order on their thread, so this token is the innermost entry.
  auto& vecHeld = HeldTokens();
  if (!vecHeld.empty()) vecHeld.pop_back();
  __LeaveCount();
  if (m_pParent) m_pParent->__Leave();
}

void CQNOwnerToken::BeginClose() {
  // This also catches a parent, since entering a child records the parent too: a device can't be
  // closed from inside a call of its stream.
  if (IsHeldByThisThread()) QN_THROW(CInvalidCallError, "Can't close in callback", "CQNOwnerToken::BeginClose");
  m_nClosing.fetch_add(1);
  bool bEnded = false;
  {
    std::unique_lock<std::mutex> lock(m_mtxClose);
    // A longest time-out of 2000 with the default grace of 5000 gives 7000 ms. The cap of 365 days
    // below keeps a saturated sum from overflowing the clock arithmetic.
    const auto nLimitMs = AddSaturated(m_nLongestTimeoutMs.load(), g_nCloseGraceMs.load());
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(std::min<std::uint64_t>(nLimitMs, 365ull * 24 * 3600 * 1000));
    bEnded = m_cvCallsDone.wait_until(lock, deadline, [this] { return m_nCalls.load() == 0; });
    // Set before m_nClosing drops, so IsClosed() has no moment of false in between. When the wait
    // runs out the flag is left alone, and dropping m_nClosing lets calls in again.
    if (bEnded) m_bClosed.store(true);
  }
  m_nClosing.fetch_sub(1);
  if (!bEnded) {
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[Can't close while a call is in progress]");
    QN_THROW(CInvalidCallError, "Can't close while a call is in progress", "CQNOwnerToken::BeginClose");
  }
}

std::uint64_t CQNOwnerToken::SetCloseGraceMs(std::uint64_t nGraceMs) { return g_nCloseGraceMs.exchange(nGraceMs); }

void CQNOwnerToken::MarkClosed() { m_bClosed.store(true); }

bool CQNOwnerToken::IsHeldByThisThread() const {
  const auto& vecHeld = HeldTokens();
  return std::find(vecHeld.begin(), vecHeld.end(), this) != vecHeld.end();
}

bool CQNOwnerToken::IsAnyHeldByThisThread() { return !HeldTokens().empty(); }

CQNCallScope::CQNCallScope(CQNOwnerToken& token, const char* szFile, int nLine, const char* szFunction,
                           std::uint64_t nTimeoutMs)
    : m_token(token) {
  m_token.__Enter(szFile, nLine, szFunction, nTimeoutMs);
}

CQNCallScope::~CQNCallScope() { m_token.__Leave(); }
