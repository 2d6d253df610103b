// Frames per second and CPU time per frame of the library's data stream (blocking retrieval
// and the capture callback) against the raw GenTL loop (wait, one buffer query, requeue; and
// "raw-described", asking the same four questions of every frame as the library, in one stacked
// call as it does) on the same simulated cameras; then the public stream's lines
// (BenchPublicStream.cpp). At 64x8 the
// camera's own copy of a frame is negligible, so the per-frame work of the library sets the pace.
//
// Both sides are open at once: the library on VexaSimCam.cti, the raw loop on a second copy of
// the producer (VexaSimCam2.cti) with the same cameras, and they take turns in slices of about
// 30 ms (StreamBenchStats.h), so that a change of the machine's state reaches both alike. The
// process is kept on two processors, so that the producer and the consuming thread always run
// on processors of their own (with more, they sometimes share one, and a frame then comes
// from that processor's cache, twice as fast). Every slice checks that its side delivered whole
// frames only (bytes = frames x payload); a mismatch fails the program. Ends with one ratio line per
// image size and path: the raw loop's time per frame over ours, the median over the rounds,
// with the CPU time per frame of the consuming thread of both sides and the spread of the
// ratios (interquartile range over the median).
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

#include "BenchReport.h"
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

using vexabench::Comparison;
using vexabench::Contest;
using vexabench::Side;
using vexabench::Slice;
constexpr int kBuffers = vexabench::kStreamBuffers;
constexpr const char* kRawCti = "VexaSimCam2.cti";  // the raw loop's own producer

struct Camera {
  const char* szDevice;
  const char* szSize;
  uint64_t nWidth, nHeight;
  uint64_t Payload() const { return nWidth * nHeight; }  // Mono8
};
constexpr Camera kCameras[] = {{"BENCH-TINY", "64x8", 64, 8},
                               {"BENCH-VGA", "640x480", 640, 480},
                               {"BENCH-5MP", "2448x2048", 2448, 2048}};

// The bench cameras, in both producers, with MAC addresses of their own (the factory of the
// public lines lists a GigE Vision MAC once), in a folder of this process alone.
std::string WriteConfig() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vexa-bench-stream-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string strPath = (folder / "vexasimcam-stream.cfg").string();
  std::ofstream cfg(strPath, std::ios::trunc);
  for (const char* szCti : {"VexaSimCam.cti", kRawCti}) {
    cfg << "[" << szCti << "]\n"
        << "system tltype=GEV\n"
        << "interface id=" << vexabench::kBenchInterface << " ip=10.1.0.1 mask=255.255.0.0\n"
        << "device id=BENCH-VGA serial=B0001 ip=10.1.0.11 mac=00-1A-2B-00-01-11 width=640 height=480 fps=0\n"
        << "device id=BENCH-5MP serial=B0002 ip=10.1.0.12 mac=00-1A-2B-00-01-12 width=2448 height=2048 fps=0\n"
        << "device id=BENCH-TINY serial=B0003 ip=10.1.0.13 mac=00-1A-2B-00-01-13 width=64 height=8 fps=0\n";
  }
  return strPath;
}

bool g_bMismatch = false;
std::vector<std::unique_ptr<Contest>> g_contests;  // printed at the end

// The library's registry, with the bench camera's device and its first stream open.
class OpenStream {
 public:
  explicit OpenStream(const Camera& camera) {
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
    Stop();
    m_pStream->DoCloseDataStream();
    m_pStream.reset();
    m_pDevice->DoCloseDevice();
  }
  void Start() {
    vexabench::ThreadPlaces::StartOnProducerCpu([&] { m_pStream->DoStartDataStreamAcqusition(&m_init); });
    m_bStarted = true;
    m_pDevice->GetRemoteFeatureControl()->DoSendCommand("AcquisitionStart");  // the camera sends from here on
  }
  void Stop() {
    if (!m_bStarted) return;
    m_bStarted = false;
    m_pStream->StopNewBufferEvent();
    m_pStream->DoStopDataStreamAcqusition();
  }
  CDataStream& Stream() { return *m_pStream; }

 private:
  std::shared_ptr<CDevice> m_pDevice;
  std::shared_ptr<CDataStream> m_pStream;
  TLClass::CBufferInitInfo m_init;
  bool m_bStarted = false;
};

size_t GrabOne(CDataStream& stream) {
  GENTL_BUFFER_INFO info;
  CBuffer* pBuffer = stream.GetBuffer(&info, 5000, true);
  pBuffer->QueueBuffer();
  return info.nFilledSize;
}

// Counts what reaches the capture callback; its clones share one counter.
class CountingCallback : public INewBufferCallback {
 public:
  explicit CountingCallback(std::shared_ptr<vexabench::FrameCounter> pShared) : m_pShared(std::move(pShared)) {}
  INewBufferCallback* Clone() const override { return new CountingCallback(m_pShared); }
  void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool*) override {
    m_pShared->Count(pInfo->nFilledSize);
  }

 private:
  std::shared_ptr<vexabench::FrameCounter> m_pShared;
};

// One camera: the raw loops (one question, four questions), the layer's blocking retrieval on
// one stream and its capture callback on a second opening of the same camera after it.
void LayerContest(benchmark::State& state, const Camera& camera) {
  const std::string strRawPath = std::string(VEXA_CTI_DIR) + "/" + kRawCti;
  std::unique_ptr<vexabench::RawGenTLLoop> pRaw;
  std::unique_ptr<OpenStream> pBlocking;
  vexabench::ThreadPlaces::StartOnProducerCpu([&] {
    pRaw = std::make_unique<vexabench::RawGenTLLoop>(strRawPath, vexabench::kBenchInterface, camera.szDevice, kBuffers);
    pRaw->start();
    CTLManager::GetInstance()->DoInit({"VexaSimCam.cti"});
    pBlocking = std::make_unique<OpenStream>(camera);
  });
  vexabench::RawGenTLLoop& raw = *pRaw;
  {
    pBlocking->Start();
    auto pCounter = std::make_shared<vexabench::FrameCounter>();
    CountingCallback callback(pCounter);
    std::vector<Side> vecSides = {
        {"raw", [&](int64_t n) {
           raw.describeFrames(false);
           return vexabench::BlockingSlice(n, [&] { return raw.grabOne(); });
         }},
        {"raw-described", [&](int64_t n) {
           raw.describeFrames(true);
           return vexabench::BlockingSlice(n, [&] { return raw.grabOne(); });
         }},
        {"stream", [&](int64_t n) { return vexabench::BlockingSlice(n, [&] { return GrabOne(pBlocking->Stream()); }); }},
        {"stream-callback", [&](int64_t n) {
           // the blocking side lends its stream: registered for the slice, gone after it
           return vexabench::CallbackSlice(
               *pCounter, n, camera.Payload(),
               [&] {
                 pBlocking->Stop();
                 pBlocking->Stream().RegisterNewBufferCallback(&callback);
                 pBlocking->Start();
               },
               [&] {
                 pBlocking->Stop();
                 pBlocking->Stream().UnregisterNewBufferCallback();
                 pBlocking->Start();
               });
         }},
    };
    std::vector<Comparison> vecComparisons;
    for (const char* szOurs : {"stream", "stream-callback"}) {
      const std::string strLine = std::string(szOurs) + "-" + camera.szSize;
      vecComparisons.push_back({strLine, "raw", szOurs});
      vecComparisons.push_back({strLine + "-same-questions", "raw-described", szOurs});
    }
    auto pContest = std::make_unique<Contest>(std::move(vecSides), std::move(vecComparisons), camera.Payload());
    for (auto _ : state) pContest->Run(&g_bMismatch);
    for (const Side& side : pContest->Sides()) {
      state.counters[side.strName + "_fps"] = pContest->Empty() ? 0 : 1 / vexabench::Median(pContest->WallPerFrame(side.strName));
    }
    g_contests.push_back(std::move(pContest));
  }
  pBlocking.reset();
  CTLManager::GetInstance()->Uninit();
  raw.stop();
}

const bool g_registered = [] {
  for (const Camera& camera : kCameras) {
    benchmark::RegisterBenchmark((std::string("stream-layer/") + camera.szSize).c_str(), LayerContest, camera)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  vexabench::RegisterPublicStreamBenchmarks(kRawCti);
  return true;
}();

}  // namespace

int main(int argc, char** argv) {
  const std::string strConfig = WriteConfig();
  setenv("VEXA_SIMCAM_CONFIG", strConfig.c_str(), 1);
  setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 1);
  benchmark::Initialize(&argc, argv);
  vexabench::ThreadPlaces::Choose();
  std::printf("threads: %s\n", vexabench::ThreadPlaces::Describe().c_str());
  benchmark::ConsoleReporter reporter(vexabench::TerminalOptions());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const auto& pContest : g_contests) pContest->PrintRatios();
  vexabench::PrintPublicStreamRatios();
  std::filesystem::remove_all(std::filesystem::path(strConfig).parent_path());
  benchmark::Shutdown();
  if (g_bMismatch || vexabench::PublicStreamMismatch()) {
    std::fprintf(stderr, "MISMATCH: the two sides did not deliver the same frames\n");
    return 1;
  }
  return 0;
}
