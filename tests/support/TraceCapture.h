#pragma once
// Captures the trace channel's lines for one test: debugger mode, no time stamps, every line
// collected; the channel is dropped again afterwards.
#include <mutex>
#include <string>
#include <vector>

#include "DebugTrace.h"
#include "platform/DebugOutput.h"

class TraceCapture {
 public:
  TraceCapture() {
    CDebugTrace::GetInstance()->EnableTimeStamp(false);
    CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DEBUGGER);
    vexa::platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.push_back(text);
    });
  }
  ~TraceCapture() {
    CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DROP);
    vexa::platform::SetDebugOutputSink({});
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};
