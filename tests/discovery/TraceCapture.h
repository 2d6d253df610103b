#pragma once
// Collects the trace channel's lines while it lives.
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "DebugTrace.h"
#include "UpdaterThread.h"
#include "platform/DebugOutput.h"

class TraceCapture {
 public:
  TraceCapture() {
    CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DEBUGGER);
    vexa::platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_lines.push_back(text);
    });
  }
  ~TraceCapture() {
    CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DROP);
    vexa::platform::SetDebugOutputSink({});
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  size_t Count(const std::string& part) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    }));
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

// Refuses every worker thread while it lives.
class RefuseWorkerThreads {
 public:
  RefuseWorkerThreads() : m_previous(SetWorkerThreadStarter(&Refuse)) {}
  ~RefuseWorkerThreads() { SetWorkerThreadStarter(m_previous); }
  RefuseWorkerThreads(const RefuseWorkerThreads&) = delete;
  RefuseWorkerThreads& operator=(const RefuseWorkerThreads&) = delete;

 private:
  static bool Refuse(CThreadHandle&, std::function<void()>) { return false; }
  WorkerThreadStarter m_previous;
};
