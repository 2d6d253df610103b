// Eight cameras streaming at once through GetImage, one consuming thread each, against one
// camera alone, at the same paced frame rate, interleaved round by round. Prints, when the
// program ends, "ratio: stream-8cams <value>": the consuming thread's CPU time per frame with
// one camera over that with eight (median over the rounds; 1 when the cameras do not slow
// each other down).
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "BenchReport.h"
#include "ICommandFeature.h"
#include "IImageData.h"
#include "IQNDevice.h"
#include "IQNFactory.h"
#include "IQNFeatureControl.h"
#include "IQNStream.h"
#include "ScaleCommon.h"
#include "TList_vector.h"

namespace {

// Static start-up registers one run for each pair of round and camera count. Each run writes the
// simulated configuration, opens its cameras through the factory, discards the first frames and
// then lets one thread per camera pull a fixed number of frames. The CPU time per frame goes into
// the map behind Times() under the run's name, and PrintRatios reads it back at exit, so both must
// build the same names.
constexpr int kCameras = 8;
constexpr int kRounds = 3;
constexpr int kBuffers = 8;
constexpr int kFramesPerCamera = 400;
constexpr int kFps = 200;
constexpr std::uint64_t kWidth = 640;
constexpr std::uint64_t kHeight = 480;

std::string SerialOf(int nCamera) { return "SM" + std::to_string(nCamera); }

// Writes all eight cameras even for the one-camera run, so both sides see the same configuration.
// It has to run before the factory's Init, because the producer reads these variables when it
// loads.
void Environment() {
  {
    const std::string strConfig = std::filesystem::temp_directory_path().string() + "/vexasimcam-scale-cams.cfg";
    std::ofstream cfg(strConfig, std::ios::trunc);
    cfg << "[VexaSimCam.cti]\nsystem tltype=GEV\ninterface id=CAMS-IF0 ip=10.2.0.1 mask=255.255.0.0\n";
    for (int i = 0; i < kCameras; ++i) {
      char szMac[32];
      std::snprintf(szMac, sizeof szMac, "00-1A-2B-C0-00-%02X", i);
      cfg << "device id=CAMS-DEV" << i << " serial=" << SerialOf(i) << " mac=" << szMac << " ip=10.2.0." << (11 + i)
          << " width=" << kWidth << " height=" << kHeight << " pixelformat=Mono8 fps=" << kFps << "\n";
    }
    if (!cfg) vexabench::Fail("cannot write " + strConfig);
    setenv("VEXA_SIMCAM_CONFIG", strConfig.c_str(), 1);
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 1);
  }
}

// Counts only the calling thread's CPU time, so both readings must be taken on the consuming
// thread itself; time spent blocked waiting for a frame is not included.
double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds per frame on the consuming threads, by run name ("1cam/round1", ...).
std::map<std::string, double>& Times() {
  // Built only after atexit has registered PrintRatios, so a plain static map would be destroyed
  // before PrintRatios runs. The heap object is never deleted and stays readable.
  static auto* times = new std::map<std::string, double>;  // read at exit
  return *times;
}

// Every frame complete and of the configured size, or the run stops.
void CheckFrame(IImageData& image, const std::string& strSerial) {
  // Mono8 takes one byte per pixel, so a whole frame is 640 * 480 = 307200 bytes.
  if (image.GetStatus() != 0 || image.GetWidth() != kWidth || image.GetHeight() != kHeight ||
      image.GetPayloadSize() != kWidth * kHeight || image.GetBuffer() == nullptr) {
    vexabench::Fail("camera " + strSerial + " delivered a frame with status " + std::to_string(image.GetStatus()) +
                    ", " + std::to_string(image.GetWidth()) + "x" + std::to_string(image.GetHeight()) + ", " +
                    std::to_string(image.GetPayloadSize()) + " bytes");
  }
}

void Streams(benchmark::State& state, int nCameras, std::string strName) {
  Environment();
  IQNFactory& factory = IQNFactory::GetInstance();
  factory.Init();
  std::vector<QNSmartPtr<IQNDevice>> vecDevices;
  std::vector<QNSmartPtr<IQNStream>> vecStreams;
  {
    VexaCPP::TList_vector list;
    factory.UpdateAllDeviceList(500, list);
  }
  for (int i = 0; i < nCameras; ++i) {
    vecDevices.push_back(factory.OpenDeviceBySN(VexaCPP::qnstring(SerialOf(i).c_str()), QN_ACCESS_CONTROL));
    vecStreams.push_back(vecDevices.back()->OpenStream(0));
    vecStreams.back()->SetAcqusitionBufferNumber(kBuffers);
  }
  // The host side of every stream is started before any camera sends.
  for (auto& stream : vecStreams) stream->StartGrab();
  for (auto& device : vecDevices) {  // the cameras send from their AcquisitionStart on
    device->GetRemoteFeatureControl()->GetCommandFeature("AcquisitionStart")->Execute();
  }
  for (auto& stream : vecStreams) {
    for (int i = 0; i < kBuffers; ++i) stream->GetImage(1000);  // frames of the start are not measured
  }

  double dCpu = 0;
  std::int64_t nFrames = 0;
  for (auto _ : state) {
    // Each thread writes only its own slot and the sum is taken after the joins, so no lock is
    // needed.
    std::vector<double> vecCpu(nCameras, 0.0);
    std::vector<std::thread> vecThreads;
    for (int i = 0; i < nCameras; ++i) {
      // The index is captured by value because the loop changes it while the threads run;
      // everything else outlives the joins below.
      vecThreads.emplace_back([&, i] {
        IQNStream& stream = *vecStreams[i];
        const std::string strSerial = SerialOf(i);
        const double dBegin = ThreadCpuSeconds();
        for (int n = 0; n < kFramesPerCamera; ++n) {
          QNSmartPtr<IImageData> image = stream.GetImage(1000);
          CheckFrame(*image, strSerial);
        }
        vecCpu[i] = ThreadCpuSeconds() - dBegin;
      });
    }
    for (auto& thread : vecThreads) thread.join();
    for (double d : vecCpu) dCpu += d;
    // With eight cameras this adds 8 * 400 = 3200 frames, which makes the result a cost per frame
    // and not per camera.
    nFrames += static_cast<std::int64_t>(nCameras) * kFramesPerCamera;
  }
  // Torn down from the inside out: streams, then devices, then the smart pointers to them, and the
  // factory last.
  for (auto& stream : vecStreams) stream->StopGrab();
  for (auto& stream : vecStreams) stream->Close();
  for (auto& device : vecDevices) device->Close();
  vecStreams.clear();
  vecDevices.clear();
  factory.Uninit();
  if (nFrames == 0) return;
  Times()[strName] = dCpu / static_cast<double>(nFrames);
  state.counters["cpu_us/frame"] = dCpu * 1e6 / static_cast<double>(nFrames);
  state.counters["frames"] = static_cast<double>(nFrames);
}

void PrintRatios() {
  std::vector<double> vecRatios;
  for (int nRound = 1; nRound <= kRounds; ++nRound) {
    const std::string strRound = "/round" + std::to_string(nRound);
    auto one = Times().find("1cam" + strRound);
    auto many = Times().find(std::to_string(kCameras) + "cams" + strRound);
    // Pairs runs of the same round; 20 us alone against 25 us with eight gives 0.8. A round
    // missing either side is skipped.
    if (one != Times().end() && many != Times().end() && many->second > 0) vecRatios.push_back(one->second / many->second);
  }
  if (vecRatios.empty()) return;  // filtered out of this run
  std::sort(vecRatios.begin(), vecRatios.end());
  // With three rounds, index 1 is the middle value; with two, it is the larger.
  vexabench::PrintLine("ratio", "stream-" + std::to_string(kCameras) + "cams", vecRatios[vecRatios.size() / 2], 3);
  std::fflush(stdout);
}

const bool g_registered = [] {
  for (int nRound = 1; nRound <= kRounds; ++nRound) {
    // Registering both camera counts inside each round gives the order 1cam, 8cams, 1cam and so
    // on, so slow drift of the machine affects both sides alike.
    for (int nCameras : {1, kCameras}) {
      const std::string strName =
          (nCameras == 1 ? std::string("1cam") : std::to_string(nCameras) + "cams") + "/round" + std::to_string(nRound);
      benchmark::RegisterBenchmark(("stream-" + strName).c_str(), Streams, nCameras, strName)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond)
          ->Iterations(1);
    }
  }
  std::atexit(PrintRatios);
  return true;
}();

}  // namespace
