// The public stream (GetImage, DQBuf/QBuf, capture callback) against the raw GenTL loop on the
// same simulated cameras, in the rounds of the stream group's run (BenchStream.cpp's main).
// Each comparison does the same work on both sides: GetImage hands out a copy the caller
// keeps after the requeue, so its raw side ("raw-copy") copies every frame into memory of its
// own before requeueing; DQBuf and the capture callback hand out the buffer itself, and their
// raw side ("raw") copies nothing. Every run checks that it delivered whole frames only
// (bytes = frames x payload). Prints "ratio: stream-<path>-<w>x<h> <raw time per frame /
// public time per frame>", the median over the rounds, with the consuming thread's CPU time
// per frame of both sides and the spread of the ratios.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ICaptureCallbackHandler.h"
#include "IQNDevice.h"
#include "IQNFactory.h"
#include "IQNStream.h"
#include "NimbraException.h"
#include "RawGenTLLoop.h"
#include "StreamBenchStats.h"
#include "TList_vector.h"

namespace {

constexpr int kBuffers = 8;

struct Camera {
  const char* szDevice;
  const char* szSerial;
  const char* szSize;
  uint64_t nPayload;  // Mono8
};
constexpr Camera kCameras[] = {{"BENCH-VGA", "B0001", "640x480", 640ull * 480},
                               {"BENCH-5MP", "B0002", "2448x2048", 2448ull * 2048}};

// The public path and the raw side it is compared with.
struct Pair {
  const char* szPath;
  const char* szRaw;
};
constexpr Pair kPairs[] = {{"getimage", "raw-copy"}, {"dqbuf", "raw"}, {"capture", "raw"}};

using Result = vexabench::StreamRunResult;
std::map<std::string, Result> g_results;  // by run name
bool g_bMismatch = false;

std::string RunName(const char* szPath, const Camera& camera, int nRound) {
  return std::string("public-") + szPath + "/" + camera.szSize + "/round" + std::to_string(nRound);
}

// Keeps one run's times and checks its frames.
void Record(benchmark::State& state, const std::string& strName, const Camera& camera, double dWall, double dCpu,
            int64_t nFrames, uint64_t nBytes) {
  if (nFrames <= 0) return;
  Result& r = g_results[strName];
  r = Result{nFrames, nBytes, dWall / static_cast<double>(nFrames), dCpu / static_cast<double>(nFrames)};
  state.counters["fps"] = static_cast<double>(nFrames) / dWall;
  state.counters["thread_cpu_us/frame"] = r.dCpuPerFrame * 1e6;
  if (nBytes == static_cast<uint64_t>(nFrames) * camera.nPayload) return;
  std::fprintf(stderr, "MISMATCH %s: %lld frames gave %llu bytes\n", strName.c_str(), static_cast<long long>(nFrames),
               static_cast<unsigned long long>(nBytes));
  g_bMismatch = true;
  state.SkipWithError("frames of another size than the payload");
}

// Runs fnGrab (returning the frame's bytes) while the state runs, on this thread.
template <class F>
void Measure(benchmark::State& state, const std::string& strName, const Camera& camera, F&& fnGrab) {
  int64_t nFrames = 0;
  uint64_t nBytes = 0;
  const double dCpuBegin = vexabench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    nBytes += fnGrab();
    ++nFrames;
  }
  const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  Record(state, strName, camera, dWall, vexabench::CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - dCpuBegin, nFrames, nBytes);
}

void Raw(benchmark::State& state, const Camera& camera, const std::string& strName, bool bCopy) {
  vexabench::RawGenTLLoop loop(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti", vexabench::kBenchInterface,
                               camera.szDevice, kBuffers);
  // the caller's own image memory, reused for every frame (as GetImage recycles its own)
  std::vector<uint8_t> image(bCopy ? loop.payloadSize() : 0, 1);
  void* pCopy = bCopy ? image.data() : nullptr;
  loop.start();
  for (int i = 0; i < kBuffers; ++i) loop.grabOne(5000, pCopy);
  Measure(state, strName, camera, [&] {
    const size_t n = loop.grabOne(5000, pCopy);
    benchmark::DoNotOptimize(image.data());
    return n;
  });
  loop.stop();
}

// The factory initialised, the camera and its stream open; all closed again at the end.
class PublicStream {
 public:
  explicit PublicStream(const Camera& camera) {
    IQNFactory::GetInstance().Init();
    // A camera just let go by the raw loop may take an update or two to list again.
    for (int nTry = 0; m_device.IsNull(); ++nTry) {
      VexaCPP::TList_vector list;
      IQNFactory::GetInstance().UpdateAllDeviceList(500, list);
      try {
        m_device = IQNFactory::GetInstance().OpenDeviceBySN(VexaCPP::qnstring(camera.szSerial), QN_ACCESS_CONTROL);
      } catch (const CNimbraException&) {
        if (nTry == 10) throw;
      }
    }
    m_stream = m_device->OpenStream(0);
    m_stream->SetAcqusitionBufferNumber(kBuffers);
  }
  ~PublicStream() {
    m_stream->Close();
    m_device->Close();
    m_stream = QNSmartPtr<IQNStream>();
    m_device = QNSmartPtr<IQNDevice>();
    IQNFactory::GetInstance().Uninit();
  }
  IQNStream& Stream() { return *m_stream; }

 private:
  QNSmartPtr<IQNDevice> m_device;
  QNSmartPtr<IQNStream> m_stream;
};

void GetImage(benchmark::State& state, const Camera& camera, const std::string& strName) {
  PublicStream open(camera);
  open.Stream().StartGrab();
  for (int i = 0; i < kBuffers; ++i) open.Stream().GetImage(5000);
  Measure(state, strName, camera, [&] {
    QNSmartPtr<IImageData> image = open.Stream().GetImage(5000);
    benchmark::DoNotOptimize(image->GetBuffer());
    return image->GetPayloadSize();
  });
  open.Stream().StopGrab();
}

void DQBuf(benchmark::State& state, const Camera& camera, const std::string& strName) {
  PublicStream open(camera);
  open.Stream().StartGrab();
  for (int i = 0; i < kBuffers; ++i) {
    QNSmartPtr<IImageData> image = open.Stream().DQBuf(5000);
    open.Stream().QBuf(image);
  }
  Measure(state, strName, camera, [&] {
    QNSmartPtr<IImageData> image = open.Stream().DQBuf(5000);
    benchmark::DoNotOptimize(image->GetBuffer());
    const uint64_t n = image->GetPayloadSize();
    open.Stream().QBuf(image);
    return n;
  });
  open.Stream().StopGrab();
}

class Counter : public ICaptureCallbackHandler, public vexabench::FrameCounter {
 public:
  void OnCaptureCallback(QNSmartPtr<IImageData>& objImageData, void*) override {
    benchmark::DoNotOptimize(objImageData->GetBuffer());
    Count(objImageData->GetPayloadSize());
  }
};

void Capture(benchmark::State& state, const Camera& camera, const std::string& strName) {
  PublicStream open(camera);
  Counter counter;
  open.Stream().RegisterCaptureCallback(&counter, nullptr);
  open.Stream().StartGrab();
  counter.WaitFor(kBuffers);
  const int64_t nBatch = camera.nPayload > 1000000 ? 50 : 500;
  const int64_t nFirst = counter.nFrames;
  int64_t nTarget = nFirst;
  const double dCpuBegin = vexabench::CpuSeconds(counter.clock);
  const auto begin = std::chrono::steady_clock::now();
  while (state.KeepRunningBatch(nBatch)) counter.WaitFor(nTarget += nBatch);
  const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const double dCpu = vexabench::CpuSeconds(counter.clock) - dCpuBegin;
  open.Stream().StopGrab();  // the capture thread has ended: the counts stand still
  const int64_t nMeasured = nTarget - nFirst;
  Record(state, strName, camera, dWall, dCpu, nMeasured, nMeasured * camera.nPayload);
  // every frame since the start was whole
  if (counter.nBytes != static_cast<uint64_t>(counter.nFrames) * camera.nPayload) {
    std::fprintf(stderr, "MISMATCH %s: the callback's frames were not whole\n", strName.c_str());
    g_bMismatch = true;
  }
  open.Stream().UnregisterCaptureCallback();
}

using Comparison = vexabench::StreamComparison;

// Both sides of every round delivered whole frames of the same size.
Comparison Compare(const Pair& pair, const Camera& camera, int nRounds) {
  return vexabench::CompareRounds(
      g_results, nRounds, camera.nPayload, [&](int nRound) { return RunName(pair.szRaw, camera, nRound); },
      [&](int nRound) { return RunName(pair.szPath, camera, nRound); }, &g_bMismatch);
}

}  // namespace

namespace vexabench {

void RegisterPublicStreamRound(int nRound) {
  for (const Camera& camera : kCameras) {
    auto add = [&](const char* szPath, auto fn) {
      const std::string strName = RunName(szPath, camera, nRound);
      benchmark::RegisterBenchmark(strName.c_str(), fn, camera, strName)->UseRealTime()->MinTime(0.2);
    };
    add("raw", [](benchmark::State& s, const Camera& c, const std::string& n) { Raw(s, c, n, false); });
    add("raw-copy", [](benchmark::State& s, const Camera& c, const std::string& n) { Raw(s, c, n, true); });
    add("getimage", GetImage);
    add("dqbuf", DQBuf);
    add("capture", Capture);
  }
}

bool PublicStreamSpreadsBelowGoal(int nRounds) {
  if (g_bMismatch) return true;  // no more rounds: the run fails
  for (const Camera& camera : kCameras) {
    for (const Pair& pair : kPairs) {
      const Comparison c = Compare(pair, camera, nRounds);
      if (!c.vecRatios.empty() && Spread(c.vecRatios) >= kStreamSpreadGoal) return false;  // empty: filtered out
    }
  }
  return true;
}

bool PrintPublicStreamRatios(int nRounds) {
  for (const Camera& camera : kCameras) {
    for (const Pair& pair : kPairs) {
      const Comparison c = Compare(pair, camera, nRounds);
      if (c.vecRatios.empty()) continue;  // filtered out of this run
      std::printf("ratio: stream-%s-%s %.3f (against %s; %zu rounds, spread %.1f%%; consuming thread %.1f us/frame raw, %.1f ours)\n",
                  pair.szPath, camera.szSize, Median(c.vecRatios), pair.szRaw, c.vecRatios.size(),
                  Spread(c.vecRatios) * 100, Median(c.vecRawCpu) * 1e6, Median(c.vecOurCpu) * 1e6);
    }
  }
  std::fflush(stdout);
  return !g_bMismatch;
}

}  // namespace vexabench
