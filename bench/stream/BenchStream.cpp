// Frames per second and CPU time per frame of the library's data stream (blocking retrieval
// and the capture callback) against the raw GenTL loop (wait, one buffer query, requeue) on
// the same simulated cameras, interleaved in one run. Ends with one ratio line per image
// size: the raw loop's time per frame over ours.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "BufferInitInfo.h"
#include "DataStream.h"
#include "Device.h"
#include "INewBufferCallback.h"
#include "Interface.h"
#include "RawGenTLLoop.h"
#include "TL.h"
#include "TLManager.h"

namespace {

constexpr int kBuffers = 8;  // as many as the raw loop announces
constexpr int kRounds = 7;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Camera {
  const char* szDevice;
  const char* szSize;
  uint64_t nWidth, nHeight;
};
constexpr Camera kCameras[] = {{"BENCH-VGA", "640x480", 640, 480}, {"BENCH-5MP", "2448x2048", 2448, 2048}};

// Counts frames and CPU time over the measured loop.
class FrameCounters {
 public:
  FrameCounters() : m_begin(std::chrono::steady_clock::now()), m_cpuBegin(ProcessCpuSeconds()) {}
  void Finish(benchmark::State& state, int64_t nFrames) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_begin).count();
    state.counters["fps"] = static_cast<double>(nFrames) / seconds;
    state.counters["cpu_us/frame"] = (ProcessCpuSeconds() - m_cpuBegin) * 1e6 / static_cast<double>(nFrames);
  }

 private:
  std::chrono::steady_clock::time_point m_begin;
  double m_cpuBegin;
};

void RawLoop(benchmark::State& state, const Camera& camera) {
  vexabench::RawGenTLLoop loop(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti", vexabench::kBenchInterface,
                               camera.szDevice, kBuffers);
  loop.start();
  for (int i = 0; i < kBuffers; ++i) loop.grabOne();  // frames of the start are not measured
  FrameCounters counters;
  int64_t nFrames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(loop.grabOne());
    ++nFrames;
  }
  counters.Finish(state, nFrames);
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
    m_init.SetPayloadSize(camera.nWidth * camera.nHeight);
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

void StreamGetBuffer(benchmark::State& state, const Camera& camera) {
  OpenStream open(camera);
  open.Start();
  for (int i = 0; i < kBuffers; ++i) GrabOne(open.Stream());
  FrameCounters counters;
  int64_t nFrames = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GrabOne(open.Stream()));
    ++nFrames;
  }
  counters.Finish(state, nFrames);
  open.Stop();
}

// Counts the frames handed to the capture callback and wakes the benchmark at a target.
class CountingCallback : public INewBufferCallback {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable reached;
    std::atomic<int64_t> nFrames{0};
    std::atomic<int64_t> nTarget{0};
  };
  explicit CountingCallback(std::shared_ptr<Shared> pShared) : m_pShared(std::move(pShared)) {}
  INewBufferCallback* Clone() const override { return new CountingCallback(m_pShared); }
  void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool*) override {
    benchmark::DoNotOptimize(pInfo->nFilledSize);
    if (m_pShared->nFrames.fetch_add(1) + 1 == m_pShared->nTarget.load()) {
      std::lock_guard<std::mutex> guard(m_pShared->lock);
      m_pShared->reached.notify_one();
    }
  }

 private:
  std::shared_ptr<Shared> m_pShared;
};

void StreamCallback(benchmark::State& state, const Camera& camera) {
  OpenStream open(camera);
  auto pShared = std::make_shared<CountingCallback::Shared>();
  CountingCallback callback(pShared);
  open.Stream().RegisterNewBufferCallback(&callback);
  const int64_t nBatch = camera.nWidth > 1000 ? 50 : 500;
  auto waitFor = [&](int64_t nTarget) {
    pShared->nTarget = nTarget;
    std::unique_lock<std::mutex> guard(pShared->lock);
    pShared->reached.wait(guard, [&] { return pShared->nFrames.load() >= nTarget; });
  };
  open.Start();
  waitFor(kBuffers);
  const int64_t nFirst = pShared->nFrames;
  FrameCounters counters;
  int64_t nTarget = nFirst;
  while (state.KeepRunningBatch(nBatch)) waitFor(nTarget += nBatch);
  counters.Finish(state, pShared->nFrames - nFirst);
  open.Stop();
}

// Keeps the time per frame of every run by name, besides printing it. A ratio is the median
// over the rounds of the peer's time over ours within the same round, so that the load of a
// busy machine, which drifts between rounds, cancels out within each pair.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.iterations == 0) continue;
      std::string strName = r.run_name.function_name;
      m_seconds[strName] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio(const std::string& strLabel, const std::string& strPeer, const std::string& strOurs) const {
    std::vector<double> vecRatios;
    for (int nRound = 1; nRound <= kRounds; ++nRound) {
      const std::string strRound = "/round" + std::to_string(nRound);
      auto peer = m_seconds.find(strPeer + strRound), ours = m_seconds.find(strOurs + strRound);
      if (peer != m_seconds.end() && ours != m_seconds.end() && ours->second > 0) {
        vecRatios.push_back(peer->second / ours->second);
      }
    }
    if (vecRatios.empty()) {
      std::printf("ratio: %s n/a\n", strLabel.c_str());
      return;
    }
    std::sort(vecRatios.begin(), vecRatios.end());
    std::printf("ratio: %s %.3f\n", strLabel.c_str(), vecRatios[vecRatios.size() / 2]);
  }

 private:
  std::map<std::string, double> m_seconds;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string strConfig = vexabench::writeSimCamBenchConfig(std::filesystem::temp_directory_path().string());
  setenv("VEXA_SIMCAM_CONFIG", strConfig.c_str(), 1);
  setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 1);
  for (int nRound = 1; nRound <= kRounds; ++nRound) {
    const std::string strRound = "/round" + std::to_string(nRound);
    for (const Camera& camera : kCameras) {
      const std::string strSize = camera.szSize;
      benchmark::RegisterBenchmark(("raw/" + strSize + strRound).c_str(), RawLoop, camera)->UseRealTime()->MinTime(0.2);
      benchmark::RegisterBenchmark(("stream/" + strSize + strRound).c_str(), StreamGetBuffer, camera)
          ->UseRealTime()
          ->MinTime(0.2);
      benchmark::RegisterBenchmark(("stream-callback/" + strSize + strRound).c_str(), StreamCallback, camera)
          ->UseRealTime()
          ->MinTime(0.2);
    }
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const Camera& camera : kCameras) {
    const std::string strSize = camera.szSize;
    reporter.PrintRatio("stream-" + strSize, "raw/" + strSize, "stream/" + strSize);
    reporter.PrintRatio("stream-callback-" + strSize, "raw/" + strSize, "stream-callback/" + strSize);
  }
  benchmark::Shutdown();
  return 0;
}
