#pragma once
// The process's debugger output: standard error unless a sink is installed. Thread-safe.
#include <functional>
#include <string>

namespace vexa::platform {

// Writes the text as it is (the caller adds any line end).
void OutputDebugText(const std::string& text);

using DebugOutputSink = std::function<void(const std::string&)>;
// Test hook: sends every text to the sink instead; an empty sink restores standard error.
void SetDebugOutputSink(DebugOutputSink sink);

}  // namespace vexa::platform
