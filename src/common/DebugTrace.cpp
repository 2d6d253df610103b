/*
 * Collects trace lines under one lock and sends them where the current mode says: to the debugger
 * output, to a pending list meant for a file, or nowhere. Write stamps a line and picks the route;
 * in file mode __Hold queues it, starts a Flush once enough bytes wait and trims the oldest lines
 * if they stay. The list and its byte count change together, so both are touched only with m_cs
 * held. FormatTraceMessage and GetTimeStampPrefix build the text and use no shared state.
 */
#include "DebugTrace.h"

#include <cstdio>
#include <mutex>

#include "Helper.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"

namespace {

// Counts the characters of the lines without their line ends: ten pending lines of 100 make 1000
// and wait, the eleventh makes 1100 and starts a Flush.
constexpr std::size_t kFlushThreshold = 1024;
// Held lines beyond this are dropped oldest first, since no file may ever take them.
constexpr std::size_t kMaxPendingBytes = 1024 * 1024;

}  // namespace

// Since the object is never destroyed, destructors of other static objects can still trace while
// the process exits.
CDebugTrace* CDebugTrace::GetInstance() {
  // Constructed once under the language's own creation lock, never destroyed.
  static CDebugTrace* const s_pInstance = new CDebugTrace();
  return s_pInstance;
}

// In a mode other than debugger or file the line is built and then discarded.
void CDebugTrace::Write(const std::string& strLine) {
  // Stamped under the lock, so the stamps of the lines rise in the order they are written.
  CScopedLock lock(m_cs);
  // The flag is atomic because EnableTimeStamp changes it without taking the lock; relaxed order
  // is enough, as no other data depends on it.
  std::string strCopy = m_bTimeStamp.load(std::memory_order_relaxed)
                            ? GetTimeStampPrefix() + strLine
                            : strLine;
  if (m_nMode == MODE_DEBUGGER) {
    // The line end is added here for the debugger only; held lines are stored without one and get
    // theirs in Flush.
    strCopy.push_back('\n');
    vexa::platform::OutputDebugText(strCopy);
  } else if (m_nMode == MODE_FILE) {
    __Hold(std::move(strCopy));
  }
}

// Runs with m_cs already held by Write. The size is added before the move, which may leave strLine
// empty.
void CDebugTrace::__Hold(std::string&& strLine) {
  m_nPendingBytes += strLine.size();
  m_lstPending.push_back(std::move(strLine));
  // When Flush can't write, the count stays at or above the threshold, so each further line tries
  // again.
  if (m_nPendingBytes >= kFlushThreshold) Flush();
  // Keeps at least the newest line, even if it alone exceeds the limit.
  while (m_nPendingBytes > kMaxPendingBytes && m_lstPending.size() > 1) {
    // The size must be taken off before pop_front destroys the string it is read from.
    m_nPendingBytes -= m_lstPending.front().size();
    m_lstPending.pop_front();
  }
}

// Doesn't lock by itself: Write and SetMode call it with m_cs held.
void CDebugTrace::Flush() {
  // Without a path the lines and their count stay as they are, which leaves __Hold's limit as the
  // only bound on memory.
  if (m_lstPending.empty() || m_strFilePath.empty()) return;
  std::FILE* pFile = std::fopen(m_strFilePath.c_str(), "a");
  // A file that can't be opened loses nothing here; the lines wait for the next attempt.
  if (pFile == nullptr) return;
  for (const std::string& strLine : m_lstPending) {
    std::fwrite(strLine.data(), 1, strLine.size(), pFile);
    std::fputc('\n', pFile);
  }
  std::fclose(pFile);
  // Reset together with the list, or __Hold would trim by a stale total.
  m_nPendingBytes = 0;
  m_lstPending.clear();
}

void CDebugTrace::SetMode(int nMode) {
  CScopedLock lock(m_cs);
  // Must come before the mode changes. Lines that Flush can't write stay in the list, since the
  // switch itself doesn't clear them.
  if (m_nMode == MODE_FILE) Flush();
  m_nMode = nMode;
}

void CDebugTrace::EnableTimeStamp(bool bEnable) {
  m_bTimeStamp.store(bEnable, std::memory_order_relaxed);
}

std::size_t CDebugTrace::GetPendingCount() {
  CScopedLock lock(m_cs);
  return m_lstPending.size();
}

std::size_t CDebugTrace::GetPendingBytes() {
  CScopedLock lock(m_cs);
  return m_nPendingBytes;
}

std::string FormatTraceMessage(const std::string& strText, const char* szFile,
                               const char* szFunction, int nLine) {
  return FormatString("%s(%d):'%s':%s", szFile != nullptr ? szFile : "", nLine,
                      szFunction != nullptr ? szFunction : "", strText.c_str());
}

// Zero padding keeps the width fixed, so the stamps line up and sort as text; the trailing space
// separates the stamp from the line.
std::string GetTimeStampPrefix() {
  const vexa::platform::LocalTime t = vexa::platform::GetLocalTime();
  return FormatString("%04d-%02d-%02d %02d:%02d:%02d.%03d ", t.year, t.month, t.day, t.hour,
                      t.minute, t.second, t.millisecond);
}
