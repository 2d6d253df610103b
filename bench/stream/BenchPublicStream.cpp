// The public stream (GetImage, DQBuf/QBuf, capture callback) against the raw GenTL loop on the
// same simulated cameras, interleaved round by round in the stream group's run. Prints, when
// the program ends, "ratio: stream-<path>-<w>x<h> <raw time per frame / public time per frame>"
// (median over the rounds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "TList_vector.h"

namespace {

constexpr int kRounds = 5;
constexpr int kBuffers = 8;

struct Camera {
  const char* szDevice;
  const char* szSerial;
  const char* szSize;
};
constexpr Camera kCameras[] = {{"BENCH-VGA", "B0001", "640x480"}, {"BENCH-5MP", "B0002", "2448x2048"}};

// Seconds per frame of every run, by name ("raw/640x480/round1", ...).
// Never destroyed: the ratios are printed at exit.
std::map<std::string, double>& Times() {
  static auto* times = new std::map<std::string, double>;
  return *times;
}

void Environment() {
  static const bool done = [] {
    // The raw loop's two cameras, with MAC addresses of their own: the factory lists a GigE
    // Vision MAC once.
    const std::string strConfig = std::filesystem::temp_directory_path().string() + "/vexasimcam-publicbench.cfg";
    std::ofstream(strConfig, std::ios::trunc)
        << "[VexaSimCam.cti]\n"
        << "system tltype=GEV\n"
        << "interface id=" << vexabench::kBenchInterface << " ip=10.1.0.1 mask=255.255.0.0\n"
        << "device id=BENCH-VGA serial=B0001 ip=10.1.0.11 mac=00-1A-2B-00-01-11 width=640 height=480 fps=0\n"
        << "device id=BENCH-5MP serial=B0002 ip=10.1.0.12 mac=00-1A-2B-00-01-12 width=2448 height=2048 fps=0\n";
    setenv("VEXA_SIMCAM_CONFIG", strConfig.c_str(), 1);
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 1);
    return true;
  }();
  (void)done;
}

// Runs frames through fnGrab while the state runs and keeps the time per frame.
template <class F>
void Measure(benchmark::State& state, const std::string& strName, F&& fnGrab) {
  int64_t nFrames = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    fnGrab();
    ++nFrames;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  if (nFrames > 0) Times()[strName] = seconds / static_cast<double>(nFrames);
  state.counters["fps"] = static_cast<double>(nFrames) / seconds;
}

void Raw(benchmark::State& state, Camera camera, std::string strName) {
  Environment();
  vexabench::RawGenTLLoop loop(std::string(VEXA_CTI_DIR) + "/VexaSimCam.cti", vexabench::kBenchInterface,
                               camera.szDevice, kBuffers);
  loop.start();
  for (int i = 0; i < kBuffers; ++i) loop.grabOne();
  Measure(state, strName, [&] { benchmark::DoNotOptimize(loop.grabOne()); });
  loop.stop();
}

// The factory initialised, the camera and its stream open; all closed again at the end.
class PublicStream {
 public:
  explicit PublicStream(const Camera& camera) {
    Environment();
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

void GetImage(benchmark::State& state, Camera camera, std::string strName) {
  PublicStream open(camera);
  open.Stream().StartGrab();
  for (int i = 0; i < kBuffers; ++i) open.Stream().GetImage(5000);
  Measure(state, strName, [&] {
    QNSmartPtr<IImageData> image = open.Stream().GetImage(5000);
    benchmark::DoNotOptimize(image->GetBuffer());
  });
  open.Stream().StopGrab();
}

void DQBuf(benchmark::State& state, Camera camera, std::string strName) {
  PublicStream open(camera);
  open.Stream().StartGrab();
  for (int i = 0; i < kBuffers; ++i) {
    QNSmartPtr<IImageData> image = open.Stream().DQBuf(5000);
    open.Stream().QBuf(image);
  }
  Measure(state, strName, [&] {
    QNSmartPtr<IImageData> image = open.Stream().DQBuf(5000);
    benchmark::DoNotOptimize(image->GetBuffer());
    open.Stream().QBuf(image);
  });
  open.Stream().StopGrab();
}

class Counter : public ICaptureCallbackHandler {
 public:
  std::mutex lock;
  std::condition_variable reached;
  std::atomic<int64_t> nFrames{0};
  std::atomic<int64_t> nTarget{0};
  void OnCaptureCallback(QNSmartPtr<IImageData>& objImageData, void*) override {
    benchmark::DoNotOptimize(objImageData->GetBuffer());
    if (nFrames.fetch_add(1) + 1 == nTarget.load()) {
      std::lock_guard<std::mutex> guard(lock);
      reached.notify_one();
    }
  }
  void WaitFor(int64_t n) {
    nTarget = n;
    std::unique_lock<std::mutex> guard(lock);
    reached.wait(guard, [&] { return nFrames.load() >= n; });
  }
};

void Capture(benchmark::State& state, Camera camera, std::string strName) {
  PublicStream open(camera);
  Counter counter;
  open.Stream().RegisterCaptureCallback(&counter, nullptr);
  open.Stream().StartGrab();
  counter.WaitFor(kBuffers);
  const int64_t nBatch = std::string(camera.szSize) == "640x480" ? 500 : 50;
  const int64_t nFirst = counter.nFrames;
  int64_t nTarget = nFirst;
  const auto begin = std::chrono::steady_clock::now();
  while (state.KeepRunningBatch(nBatch)) counter.WaitFor(nTarget += nBatch);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const int64_t nFrames = counter.nFrames - nFirst;
  open.Stream().StopGrab();
  if (nFrames > 0) Times()[strName] = seconds / static_cast<double>(nFrames);
}

void PrintRatios() {
  for (const Camera& camera : kCameras) {
    for (const char* szPath : {"getimage", "dqbuf", "capture"}) {
      std::vector<double> ratios;
      for (int nRound = 1; nRound <= kRounds; ++nRound) {
        const std::string strRound = std::string("/") + camera.szSize + "/round" + std::to_string(nRound);
        auto raw = Times().find("public-raw" + strRound);
        auto ours = Times().find(std::string("public-") + szPath + strRound);
        if (raw != Times().end() && ours != Times().end() && ours->second > 0) ratios.push_back(raw->second / ours->second);
      }
      if (ratios.empty()) continue;  // filtered out of this run
      std::sort(ratios.begin(), ratios.end());
      std::printf("ratio: stream-%s-%s %.3f\n", szPath, camera.szSize, ratios[ratios.size() / 2]);
    }
  }
  std::fflush(stdout);
}

// Registered before the group's own benchmarks; the ratios follow their lines at exit.
const bool g_registered = [] {
  for (int nRound = 1; nRound <= kRounds; ++nRound) {
    for (const Camera& camera : kCameras) {
      const std::string strSuffix = std::string("/") + camera.szSize + "/round" + std::to_string(nRound);
      const std::pair<const char*, void (*)(benchmark::State&, Camera, std::string)> runs[] = {
          {"public-raw", Raw}, {"public-getimage", GetImage}, {"public-dqbuf", DQBuf}, {"public-capture", Capture}};
      for (const auto& [szName, fn] : runs) {
        const std::string strName = szName + strSuffix;
        benchmark::RegisterBenchmark(strName.c_str(), fn, camera, strName)->UseRealTime()->MinTime(0.2);
      }
    }
  }
  std::atexit(PrintRatios);
  return true;
}();

}  // namespace
