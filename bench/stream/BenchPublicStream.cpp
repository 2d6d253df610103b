// The public stream (GetImage, DQBuf/QBuf, capture callback) against the raw GenTL loop on the
// same simulated cameras, run after the layer's lines of the stream group (BenchStream.cpp).
// Each comparison does the same work on both sides: GetImage hands out a copy the caller
// keeps after the requeue, so its raw side ("raw-copy") copies every frame into memory of its
// own before requeueing; DQBuf and the capture callback hand out the buffer itself, and their
// raw side ("raw") copies nothing. Both sides are open at once and take turns in slices
// (StreamBenchStats.h); every slice checks that it delivered whole frames only. Prints
// "ratio: stream-<path>-<w>x<h> <raw time per frame / public time per frame>", the median over
// the rounds, with the consuming thread's CPU time per frame of both sides and the spread.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ICaptureCallbackHandler.h"
#include "ICommandFeature.h"
#include "IQNDevice.h"
#include "IQNFactory.h"
#include "IQNFeatureControl.h"
#include "IQNStream.h"
#include "NimbraException.h"
#include "RawGenTLLoop.h"
#include "StreamBenchStats.h"
#include "TList_vector.h"

namespace {

using vexabench::Comparison;
using vexabench::Contest;
using vexabench::Side;
constexpr int kBuffers = vexabench::kStreamBuffers;

struct Camera {
  const char* szDevice;
  const char* szSerial;
  const char* szSize;
  uint64_t nPayload;  // Mono8
};
constexpr Camera kCameras[] = {{"BENCH-VGA", "B0001", "640x480", 640ull * 480},
                               {"BENCH-5MP", "B0002", "2448x2048", 2448ull * 2048}};

bool g_bMismatch = false;
std::vector<std::unique_ptr<Contest>> g_contests;
const char* g_szRawCti = "";  // set while the benchmarks register (static start-up)

// The factory initialised, the camera and its stream open; all closed again at the end.
class PublicStream {
 public:
  explicit PublicStream(const Camera& camera) {
    IQNFactory::GetInstance().Init();
    VexaCPP::TList_vector list;
    IQNFactory::GetInstance().UpdateAllDeviceList(500, list);
    m_device = IQNFactory::GetInstance().OpenDeviceBySN(VexaCPP::qnstring(camera.szSerial), QN_ACCESS_CONTROL);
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
  // The camera sends from its AcquisitionStart on (StartGrab prepares the host side only).
  void StartCamera() { m_device->GetRemoteFeatureControl()->GetCommandFeature("AcquisitionStart")->Execute(); }

 private:
  QNSmartPtr<IQNDevice> m_device;
  QNSmartPtr<IQNStream> m_stream;
};

class Counter : public ICaptureCallbackHandler, public vexabench::FrameCounter {
 public:
  void OnCaptureCallback(QNSmartPtr<IImageData>& objImageData, void*) override {
    benchmark::DoNotOptimize(objImageData->GetBuffer());
    Count(objImageData->GetPayloadSize());
  }
};

void PublicContest(benchmark::State& state, const Camera& camera) {
  using vexabench::ThreadPlaces;
  std::unique_ptr<vexabench::RawGenTLLoop> pRaw;
  std::unique_ptr<PublicStream> pOpen;
  ThreadPlaces::StartOnProducerCpu([&] {
    pRaw = std::make_unique<vexabench::RawGenTLLoop>(std::string(VEXA_CTI_DIR) + "/" + g_szRawCti,
                                                     vexabench::kBenchInterface, camera.szDevice, kBuffers);
    pRaw->start();
    pOpen = std::make_unique<PublicStream>(camera);
    pOpen->Stream().StartGrab();
  });
  pOpen->StartCamera();
  vexabench::RawGenTLLoop& raw = *pRaw;
  // the caller's own image memory, reused for every frame (as GetImage recycles its own)
  const vexabench::AlignedBlock image = vexabench::newAlignedBlock(raw.payloadSize());
  {
    IQNStream& stream = pOpen->Stream();
    Counter counter;
    std::vector<Side> vecSides = {
        {"raw", [&](int64_t n) { return vexabench::BlockingSlice(n, [&] { return raw.grabOne(); }); }},
        {"raw-copy", [&](int64_t n) {
           return vexabench::BlockingSlice(n, [&] {
             const size_t nBytes = raw.grabOne(5000, image.get());
             benchmark::DoNotOptimize(image.get());
             return nBytes;
           });
         }},
        {"getimage", [&](int64_t n) {
           return vexabench::BlockingSlice(n, [&] {
             QNSmartPtr<IImageData> pImage = stream.GetImage(5000);
             benchmark::DoNotOptimize(pImage->GetBuffer());
             return pImage->GetPayloadSize();
           });
         }},
        {"dqbuf", [&](int64_t n) {
           return vexabench::BlockingSlice(n, [&] {
             QNSmartPtr<IImageData> pImage = stream.DQBuf(5000);
             benchmark::DoNotOptimize(pImage->GetBuffer());
             const uint64_t nBytes = pImage->GetPayloadSize();
             stream.QBuf(pImage);
             return nBytes;
           });
         }},
        {"capture", [&](int64_t n) {
           return vexabench::CallbackSlice(
               counter, n, camera.nPayload,
               [&] {
                 stream.StopGrab();
                 stream.RegisterCaptureCallback(&counter, nullptr);
                 ThreadPlaces::StartOnProducerCpu([&] { stream.StartGrab(); });
               },
               [&] {
                 stream.StopGrab();
                 stream.UnregisterCaptureCallback();
                 ThreadPlaces::StartOnProducerCpu([&] { stream.StartGrab(); });
               });
         }},
    };
    std::vector<Comparison> vecComparisons;
    for (const auto& [szOurs, szRaw] : {std::pair{"getimage", "raw-copy"}, {"dqbuf", "raw"}, {"capture", "raw"}}) {
      vecComparisons.push_back({std::string("stream-") + szOurs + "-" + camera.szSize, szRaw, szOurs});
    }
    auto pContest = std::make_unique<Contest>(std::move(vecSides), std::move(vecComparisons), camera.nPayload);
    for (auto _ : state) pContest->Run(&g_bMismatch);
    for (const Side& side : pContest->Sides()) {
      state.counters[side.strName + "_fps"] = pContest->Empty() ? 0 : 1 / vexabench::Median(pContest->WallPerFrame(side.strName));
    }
    g_contests.push_back(std::move(pContest));
    stream.StopGrab();
  }
  pOpen.reset();
  raw.stop();
}

}  // namespace

namespace vexabench {

void RegisterPublicStreamBenchmarks(const char* szRawCti) {
  g_szRawCti = szRawCti;
  for (const Camera& camera : kCameras) {
    benchmark::RegisterBenchmark((std::string("stream-public/") + camera.szSize).c_str(), PublicContest, camera)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

void PrintPublicStreamRatios() {
  for (const auto& pContest : g_contests) pContest->PrintRatios();
}

bool PublicStreamMismatch() { return g_bMismatch; }

}  // namespace vexabench
