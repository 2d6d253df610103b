// Frames per second and CPU time per frame of the library's data stream (blocking retrieval
// and the capture callback) against the raw GenTL loop (wait, one buffer query, requeue; and
// "raw-described", asking the same four questions of every frame as the library) on the same
// simulated cameras, interleaved in rounds with the public stream's lines (BenchPublicStream.cpp). At 64x8 the camera's own copy of a frame
// is negligible, so the per-frame work of the library sets the pace there.
//
// Every run checks that its side delivered whole frames only (bytes = frames x payload), and
// every round that both sides did; a mismatch fails the program. Ends with one ratio line per
// image size and path: the raw loop's time per frame over ours, the median over the rounds,
// with the CPU time per frame of the consuming thread of both sides and the spread of the
// ratios (interquartile range over the median). Rounds are added until every spread is below
// 5% or kMaxRounds is reached.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "BufferInitInfo.h"
#include "DataStream.h"
#include "Device.h"
#include "INewBufferCallback.h"
#include "Interface.h"
#include "RawGenTLLoop.h"
#include "StreamBenchStats.h"
#include "TL.h"
#include "TLManager.h"

namespace {

constexpr int kBuffers = 8;  // as many as the raw loop announces
using vexabench::CpuSeconds;
using vexabench::Median;
using vexabench::Spread;
constexpr int kRoundsPerBatch = vexabench::kStreamRoundsPerBatch;
constexpr int kMaxRounds = vexabench::kStreamMaxRounds;
constexpr double kSpreadGoal = vexabench::kStreamSpreadGoal;

struct Camera {
  const char* szDevice;
  const char* szSize;
  uint64_t nWidth, nHeight;
  uint64_t Payload() const { return nWidth * nHeight; }  // Mono8
};
constexpr Camera kCameras[] = {{"BENCH-TINY", "64x8", 64, 8},
                               {"BENCH-VGA", "640x480", 640, 480},
                               {"BENCH-5MP", "2448x2048", 2448, 2048}};
constexpr const char* kPaths[] = {"raw", "stream", "stream-callback"};
// The raw loop asking the same four questions of every frame as the layer does (filled size,
// frame ID, time stamp, completeness): the same work, printed beside the one-question loop.
constexpr const char* kRawDescribed = "raw-described";

// The bench cameras plus the tiny one, with MAC addresses of their own (the factory of the
// public lines lists a GigE Vision MAC once), in a folder of this process alone.
std::string WriteConfig() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexa-bench-stream-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string strPath = (folder / "vexasimcam-stream.cfg").string();
  std::ofstream(strPath, std::ios::trunc)
      << "[VexaSimCam.cti]\n"
      << "system tltype=GEV\n"
      << "interface id=" << vexabench::kBenchInterface << " ip=10.1.0.1 mask=255.255.0.0\n"
      << "device id=BENCH-VGA serial=B0001 ip=10.1.0.11 mac=00-1A-2B-00-01-11 width=640 height=480 fps=0\n"
      << "device id=BENCH-5MP serial=B0002 ip=10.1.0.12 mac=00-1A-2B-00-01-12 width=2448 height=2048 fps=0\n"
      << "device id=BENCH-TINY serial=B0003 ip=10.1.0.13 mac=00-1A-2B-00-01-13 width=64 height=8 fps=0\n";
  return strPath;
}

using RunResult = vexabench::StreamRunResult;
std::map<std::string, RunResult> g_results;  // by run name, the last run of each
bool g_bMismatch = false;

// Wall and consuming-thread CPU time over the measured frames, and the delivery check.
class FrameMeter {
 public:
  explicit FrameMeter(clockid_t consumer) : m_consumer(consumer) {
    m_begin = std::chrono::steady_clock::now();
    m_dCpuBegin = CpuSeconds(m_consumer);
  }
  // The time of nFrames measured frames, taken now.
  void Measure(benchmark::State& state, const std::string& strName, int64_t nFrames) {
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    const double dCpu = CpuSeconds(m_consumer) - m_dCpuBegin;
    if (nFrames <= 0) return;
    RunResult& r = g_results[strName];
    r.dWallPerFrame = dSeconds / static_cast<double>(nFrames);
    r.dCpuPerFrame = dCpu / static_cast<double>(nFrames);
    state.counters["fps"] = static_cast<double>(nFrames) / dSeconds;
    state.counters["thread_cpu_us/frame"] = r.dCpuPerFrame * 1e6;
  }
  // Every frame delivered in the run, measured or not, was a whole payload.
  static void Check(benchmark::State& state, const std::string& strName, const Camera& camera, int64_t nFrames,
                    uint64_t nBytes) {
    RunResult& r = g_results[strName];
    r.nFrames = nFrames;
    r.nBytes = nBytes;
    if (nFrames > 0 && nBytes == static_cast<uint64_t>(nFrames) * camera.Payload()) return;
    std::fprintf(stderr, "MISMATCH %s: %lld frames gave %llu bytes, not %llu per frame\n", strName.c_str(),
                 static_cast<long long>(nFrames), static_cast<unsigned long long>(nBytes),
                 static_cast<unsigned long long>(camera.Payload()));
    g_bMismatch = true;
    state.SkipWithError("frames of another size than the payload");
  }

 private:
  clockid_t m_consumer;
  std::chrono::steady_clock::time_point m_begin;
  double m_dCpuBegin;
};

void RawLoop(benchmark::State& state, const Camera& camera, const std::string& strName, bool bDescribe) {
  vexabench::RawGenTLLoop loop(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti", vexabench::kBenchInterface,
                               camera.szDevice, kBuffers);
  loop.describeFrames(bDescribe);
  loop.start();
  for (int i = 0; i < kBuffers; ++i) loop.grabOne();  // frames of the start are not measured
  FrameMeter meter(CLOCK_THREAD_CPUTIME_ID);
  int64_t nFrames = 0;
  uint64_t nBytes = 0;
  for (auto _ : state) {
    nBytes += loop.grabOne();
    ++nFrames;
  }
  meter.Measure(state, strName, nFrames);
  FrameMeter::Check(state, strName, camera, nFrames, nBytes);
  loop.stop();
}

// The library's registry with the bench camera's device and its first stream open.
class OpenStream {
 public:
  explicit OpenStream(const Camera& camera) {
    CTLManager::GetInstance()->DoInit({"VexaSimCam.cti"});
    for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
      bool bChanged = false;
      pTL->DoUpdateInterfaceList(0, &bChanged);
      for (const auto& pInterface : pTL->GetInterfaceList()) {
        pInterface->DoUpdateDeviceList(100, &bChanged);
        for (const auto& pDevice : pInterface->GetDeviceList()) {
          if (pDevice->GetDeviceInfo().strDeviceID == camera.szDevice) m_pDevice = pDevice;
        }
      }
    }
    if (!m_pDevice) throw std::runtime_error(std::string("no device ") + camera.szDevice);
    m_pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    m_pStream = m_pDevice->GetDataStreamList().at(0);
    m_pStream->DoOpenDataStream();
    m_pStream->SetAcqusitionBufferNumber(kBuffers);
    m_init.SetPayloadSize(camera.Payload());
    m_init.SetWidth(camera.nWidth);
    m_init.SetHeight(camera.nHeight);
    m_init.SetPixelFormat(0x01080001);  // Mono8
  }
  ~OpenStream() {
    m_pStream.reset();
    m_pDevice->DoCloseDevice();
    m_pDevice.reset();
    CTLManager::GetInstance()->Uninit();
  }
  void Start() { m_pStream->DoStartDataStreamAcqusition(&m_init); }
  void Stop() {
    m_pStream->StopNewBufferEvent();
    m_pStream->DoStopDataStreamAcqusition();
  }
  CDataStream& Stream() { return *m_pStream; }

 private:
  std::shared_ptr<CDevice> m_pDevice;
  std::shared_ptr<CDataStream> m_pStream;
  TLClass::CBufferInitInfo m_init;
};

size_t GrabOne(CDataStream& stream) {
  GENTL_BUFFER_INFO info;
  CBuffer* pBuffer = stream.GetBuffer(&info, 5000, true);
  pBuffer->QueueBuffer();
  return info.nFilledSize;
}

void StreamGetBuffer(benchmark::State& state, const Camera& camera, const std::string& strName) {
  OpenStream open(camera);
  open.Start();
  for (int i = 0; i < kBuffers; ++i) GrabOne(open.Stream());
  FrameMeter meter(CLOCK_THREAD_CPUTIME_ID);
  int64_t nFrames = 0;
  uint64_t nBytes = 0;
  for (auto _ : state) {
    nBytes += GrabOne(open.Stream());
    ++nFrames;
  }
  meter.Measure(state, strName, nFrames);
  FrameMeter::Check(state, strName, camera, nFrames, nBytes);
  open.Stop();
}

// Counts what reaches the capture callback; its clones share one counter.
class CountingCallback : public INewBufferCallback {
 public:
  explicit CountingCallback(std::shared_ptr<vexabench::FrameCounter> pShared) : m_pShared(std::move(pShared)) {}
  INewBufferCallback* Clone() const override { return new CountingCallback(m_pShared); }
  void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool*) override {
    m_pShared->Count(pInfo->nFilledSize);  // bytes before the frame: Check reads after the end
  }

 private:
  std::shared_ptr<vexabench::FrameCounter> m_pShared;
};

void StreamCallback(benchmark::State& state, const Camera& camera, const std::string& strName) {
  OpenStream open(camera);
  auto pShared = std::make_shared<vexabench::FrameCounter>();
  CountingCallback callback(pShared);
  open.Stream().RegisterNewBufferCallback(&callback);
  const int64_t nBatch = camera.Payload() > 1000000 ? 50 : 500;
  open.Start();
  pShared->WaitFor(kBuffers);
  const int64_t nFirst = pShared->nFrames;
  FrameMeter meter(pShared->clock);  // the capture thread's clock, known after the first frame
  int64_t nTarget = nFirst;
  while (state.KeepRunningBatch(nBatch)) pShared->WaitFor(nTarget += nBatch);
  meter.Measure(state, strName, nTarget - nFirst);
  open.Stop();
  open.Stream().DoCloseDataStream();  // the capture thread has ended: the counts stand still
  // every frame since the start: a count taken while frames arrive would not match its bytes
  FrameMeter::Check(state, strName, camera, pShared->nFrames, pShared->nBytes);
}

std::string RunName(const char* szPath, const Camera& camera, int nRound) {
  return std::string(szPath) + "/" + camera.szSize + "/round" + std::to_string(nRound);
}

void RegisterRound(int nRound) {
  for (const Camera& camera : kCameras) {
    for (const bool bDescribe : {false, true}) {
      const char* szRaw = bDescribe ? kRawDescribed : kPaths[0];
      benchmark::RegisterBenchmark(
          RunName(szRaw, camera, nRound).c_str(),
          [bDescribe](benchmark::State& state, const Camera& c, const std::string& n) { RawLoop(state, c, n, bDescribe); },
          camera, RunName(szRaw, camera, nRound))
          ->UseRealTime()
          ->MinTime(0.2);
    }
    benchmark::RegisterBenchmark(RunName("stream", camera, nRound).c_str(), StreamGetBuffer, camera,
                                 RunName("stream", camera, nRound))
        ->UseRealTime()
        ->MinTime(0.2);
    benchmark::RegisterBenchmark(RunName("stream-callback", camera, nRound).c_str(), StreamCallback, camera,
                                 RunName("stream-callback", camera, nRound))
        ->UseRealTime()
        ->MinTime(0.2);
  }
}

using Comparison = vexabench::StreamComparison;

// Both sides of every round delivered whole frames of the same size.
Comparison Compare(const char* szPath, const Camera& camera, int nRounds, const char* szRaw = kPaths[0]) {
  return vexabench::CompareRounds(
      g_results, nRounds, camera.Payload(), [&](int nRound) { return RunName(szRaw, camera, nRound); },
      [&](int nRound) { return RunName(szPath, camera, nRound); }, &g_bMismatch);
}

bool AllSpreadsBelowGoal(int nRounds) {
  for (const Camera& camera : kCameras) {
    for (const char* szPath : {kPaths[1], kPaths[2]}) {
      for (const char* szRaw : {kPaths[0], kRawDescribed}) {
        const Comparison c = Compare(szPath, camera, nRounds, szRaw);
        if (!c.vecRatios.empty() && Spread(c.vecRatios) >= kSpreadGoal) return false;  // empty: filtered out
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string strConfig = WriteConfig();
  setenv("VEXA_SIMCAM_CONFIG", strConfig.c_str(), 1);
  setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 1);
  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;  // one for every batch: the default one lives for one run
  int nRounds = 0;
  do {
    benchmark::ClearRegisteredBenchmarks();
    for (int i = 0; i < kRoundsPerBatch; ++i) {
      RegisterRound(++nRounds);
      vexabench::RegisterPublicStreamRound(nRounds);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } while (!g_bMismatch && nRounds < kMaxRounds &&
           !(AllSpreadsBelowGoal(nRounds) && vexabench::PublicStreamSpreadsBelowGoal(nRounds)));
  for (const Camera& camera : kCameras) {
    for (const char* szPath : {kPaths[1], kPaths[2]}) {
      for (const char* szRaw : {kPaths[0], kRawDescribed}) {
        const std::string strLine = std::string(szPath) + "-" + camera.szSize + (szRaw == kRawDescribed ? "-same-questions" : "");
        const Comparison c = Compare(szPath, camera, nRounds, szRaw);
        if (c.vecRatios.empty()) {
          std::printf("ratio: %s n/a\n", strLine.c_str());
          continue;
        }
        std::printf("ratio: %s %.3f (against %s; %zu rounds, spread %.1f%%; consuming thread %.2f us/frame raw, %.2f ours)\n",
                    strLine.c_str(), Median(c.vecRatios), szRaw, c.vecRatios.size(), Spread(c.vecRatios) * 100,
                    Median(c.vecRawCpu) * 1e6, Median(c.vecOurCpu) * 1e6);
      }
    }
  }
  if (!vexabench::PrintPublicStreamRatios(nRounds)) g_bMismatch = true;
  std::filesystem::remove_all(std::filesystem::path(strConfig).parent_path());
  benchmark::Shutdown();
  if (g_bMismatch) {
    std::fprintf(stderr, "MISMATCH: the two sides did not deliver the same frames\n");
    return 1;
  }
  return 0;
}
