#include "platform/DebugOutput.h"

#include <cstdio>
#include <mutex>

namespace vexa::platform {
namespace {

struct Output {
  std::mutex lock;
  DebugOutputSink sink;
};

Output& TheOutput() {
  static Output output;
  return output;
}

}  // namespace

void OutputDebugText(const std::string& text) {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> guard(out.lock);
  if (out.sink) {
    out.sink(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void SetDebugOutputSink(DebugOutputSink sink) {
  Output& out = TheOutput();
  std::lock_guard<std::mutex> guard(out.lock);
  out.sink = std::move(sink);
}

}  // namespace vexa::platform
