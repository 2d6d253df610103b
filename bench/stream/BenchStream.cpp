// Frames per second and CPU time per frame of the library's data stream (blocking retrieval
// and the capture callback) against the raw GenTL loop (wait, one buffer query, requeue) on
// the same simulated cameras, interleaved in rounds. At 64x8 the camera's own copy of a frame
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
#include "TL.h"
#include "TLManager.h"

namespace {

constexpr int kBuffers = 8;  // as many as the raw loop announces
constexpr int kRoundsPerBatch = 5;
constexpr int kMaxRounds = 25;
constexpr double kSpreadGoal = 0.05;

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

// The bench configuration plus the tiny camera, in a folder of this process alone.
std::string WriteConfig() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexa-bench-stream-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string strPath = vexabench::writeSimCamBenchConfig(folder.string());
  std::ofstream(strPath, std::ios::app) << "device id=BENCH-TINY serial=B0003 ip=10.1.0.13 width=64 height=8 fps=0\n";
  return strPath;
}

double CpuSeconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// What one run of one side measured and delivered.
struct RunResult {
  int64_t nFrames = 0;
  uint64_t nBytes = 0;
  double dWallPerFrame = 0;  // seconds
  double dCpuPerFrame = 0;   // seconds on the consuming thread
};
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

void RawLoop(benchmark::State& state, const Camera& camera, const std::string& strName) {
  vexabench::RawGenTLLoop loop(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti", vexabench::kBenchInterface,
                               camera.szDevice, kBuffers);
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

// Counts the frames and bytes handed to the capture callback and wakes the benchmark at a
// target; knows the CPU clock of the capture thread.
class CountingCallback : public INewBufferCallback {
 public:
  struct Shared {
    std::mutex lock;
    std::condition_variable reached;
    std::atomic<int64_t> nFrames{0};
    std::atomic<uint64_t> nBytes{0};
    std::atomic<int64_t> nTarget{0};
    std::atomic<bool> bClockKnown{false};
    clockid_t clock{};
  };
  explicit CountingCallback(std::shared_ptr<Shared> pShared) : m_pShared(std::move(pShared)) {}
  INewBufferCallback* Clone() const override { return new CountingCallback(m_pShared); }
  void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool*) override {
    Shared& s = *m_pShared;
    if (!s.bClockKnown.load(std::memory_order_relaxed)) {
      pthread_getcpuclockid(pthread_self(), &s.clock);
      s.bClockKnown = true;
    }
    s.nBytes.fetch_add(pInfo->nFilledSize, std::memory_order_relaxed);  // before the frame: Check reads after the end
    if (s.nFrames.fetch_add(1) + 1 == s.nTarget.load()) {
      std::lock_guard<std::mutex> guard(s.lock);
      s.reached.notify_one();
    }
  }

 private:
  std::shared_ptr<Shared> m_pShared;
};

void StreamCallback(benchmark::State& state, const Camera& camera, const std::string& strName) {
  OpenStream open(camera);
  auto pShared = std::make_shared<CountingCallback::Shared>();
  CountingCallback callback(pShared);
  open.Stream().RegisterNewBufferCallback(&callback);
  const int64_t nBatch = camera.Payload() > 1000000 ? 50 : 500;
  auto waitFor = [&](int64_t nTarget) {
    pShared->nTarget = nTarget;
    std::unique_lock<std::mutex> guard(pShared->lock);
    pShared->reached.wait(guard, [&] { return pShared->nFrames.load() >= nTarget; });
  };
  open.Start();
  waitFor(kBuffers);
  const int64_t nFirst = pShared->nFrames;
  FrameMeter meter(pShared->clock);  // the capture thread's clock, known after the first frame
  int64_t nTarget = nFirst;
  while (state.KeepRunningBatch(nBatch)) waitFor(nTarget += nBatch);
  meter.Measure(state, strName, nTarget - nFirst);
  open.Stop();
  open.Stream().DoCloseDataStream();  // the capture thread has ended: the counts stand still
  // every frame since the start: a count taken while frames arrive would not match its bytes
  FrameMeter::Check(state, strName, camera, pShared->nFrames, pShared->nBytes);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Interquartile range over the median.
double Spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const double dMedian = Median(v);
  if (v.size() < 4 || dMedian <= 0) return 1;
  const double q1 = v[(v.size() - 1) / 4], q3 = v[(3 * (v.size() - 1) + 3) / 4];
  return (q3 - q1) / dMedian;
}

std::string RunName(const char* szPath, const Camera& camera, int nRound) {
  return std::string(szPath) + "/" + camera.szSize + "/round" + std::to_string(nRound);
}

void RegisterRound(int nRound) {
  for (const Camera& camera : kCameras) {
    benchmark::RegisterBenchmark(RunName("raw", camera, nRound).c_str(), RawLoop, camera, RunName("raw", camera, nRound))
        ->UseRealTime()
        ->MinTime(0.2);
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

// One comparison over the rounds run so far.
struct Comparison {
  std::vector<double> vecRatios, vecRawCpu, vecOurCpu;
};

Comparison Compare(const char* szPath, const Camera& camera, int nRounds) {
  Comparison c;
  for (int nRound = 1; nRound <= nRounds; ++nRound) {
    auto raw = g_results.find(RunName("raw", camera, nRound));
    auto ours = g_results.find(RunName(szPath, camera, nRound));
    if (raw == g_results.end() || ours == g_results.end() || ours->second.dWallPerFrame <= 0) continue;
    // both sides of the round delivered whole frames of the same size
    const uint64_t nRawPerFrame = raw->second.nBytes / static_cast<uint64_t>(raw->second.nFrames);
    const uint64_t nOurPerFrame = ours->second.nBytes / static_cast<uint64_t>(ours->second.nFrames);
    if (nRawPerFrame != nOurPerFrame || nRawPerFrame != camera.Payload()) {
      std::fprintf(stderr, "MISMATCH round %d %s: raw %llu bytes per frame, ours %llu\n", nRound, szPath,
                   static_cast<unsigned long long>(nRawPerFrame), static_cast<unsigned long long>(nOurPerFrame));
      g_bMismatch = true;
      continue;
    }
    c.vecRatios.push_back(raw->second.dWallPerFrame / ours->second.dWallPerFrame);
    c.vecRawCpu.push_back(raw->second.dCpuPerFrame);
    c.vecOurCpu.push_back(ours->second.dCpuPerFrame);
  }
  return c;
}

bool AllSpreadsBelowGoal(int nRounds) {
  for (const Camera& camera : kCameras) {
    for (const char* szPath : {kPaths[1], kPaths[2]}) {
      const Comparison c = Compare(szPath, camera, nRounds);
      if (!c.vecRatios.empty() && Spread(c.vecRatios) >= kSpreadGoal) return false;  // empty: filtered out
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
    for (int i = 0; i < kRoundsPerBatch; ++i) RegisterRound(++nRounds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } while (!g_bMismatch && nRounds < kMaxRounds && !AllSpreadsBelowGoal(nRounds));
  for (const Camera& camera : kCameras) {
    for (const char* szPath : {kPaths[1], kPaths[2]}) {
      const Comparison c = Compare(szPath, camera, nRounds);
      if (c.vecRatios.empty()) {
        std::printf("ratio: %s-%s n/a\n", szPath, camera.szSize);
        continue;
      }
      std::printf("ratio: %s-%s %.3f (%zu rounds, spread %.1f%%; consuming thread %.2f us/frame raw, %.2f ours)\n",
                  szPath, camera.szSize, Median(c.vecRatios), c.vecRatios.size(), Spread(c.vecRatios) * 100,
                  Median(c.vecRawCpu) * 1e6, Median(c.vecOurCpu) * 1e6);
    }
  }
  std::filesystem::remove_all(std::filesystem::path(strConfig).parent_path());
  benchmark::Shutdown();
  if (g_bMismatch) {
    std::fprintf(stderr, "MISMATCH: the two sides did not deliver the same frames\n");
    return 1;
  }
  return 0;
}
