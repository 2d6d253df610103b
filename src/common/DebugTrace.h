#pragma once
// The internal trace channel: swallowed failures as single lines. Until the library's
// initialisation picks a mode the lines are held back and never shown; then each line goes
// to the debugger output (mode 1) or is dropped (mode 0). Thread-safe.
#include <atomic>
#include <cstddef>
#include <list>
#include <string>

#include "HelperSync.h"
#include "SourceFile.h"

class CDebugTrace {
 public:
  enum { MODE_DROP = 0, MODE_DEBUGGER = 1, MODE_FILE = 2 };

  // The process-wide instance, created on first use; never null, never destroyed.
  static CDebugTrace* GetInstance();

  // Traces one line (given without line end).
  void Write(const std::string& strLine);
  // Writes the held lines to the trace file; the caller holds the lock.
  void Flush();
  // Flushes first when leaving mode 2, then switches.
  void SetMode(int nMode);
  void EnableTimeStamp(bool bEnable);

  // Test access to the held lines.
  std::size_t GetPendingCount();
  std::size_t GetPendingBytes();

 private:
  CDebugTrace() = default;
  void __Hold(std::string&& strLine);

  std::string m_strFilePath;  // no trace file is configured: held lines stay in memory
  std::atomic<bool> m_bTimeStamp{true};
  int m_nMode = MODE_FILE;
  std::list<std::string> m_lstPending;
  std::size_t m_nPendingBytes = 0;
  CCriticalSection m_cs;
};

// "file(line):'function':text", at most 1023 characters.
std::string FormatTraceMessage(const std::string& strText, const char* szFile,
                               const char* szFunction, int nLine);
// Local time as "YYYY-MM-DD hh:mm:ss.mmm " (24 characters).
std::string GetTimeStampPrefix();

// Traces a swallowed failure from this source place.
#define QN_TRACE(strText, szFunction)                  \
  CDebugTrace::GetInstance()->Write(FormatTraceMessage( \
      (strText), QN_SOURCE_FILE, (szFunction), __LINE__))

