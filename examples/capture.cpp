// Capture-callback acquisition: the library calls a handler on the stream's own thread for every
// frame. The handler counts frames, incomplete frames (status -1) and lost frames (gaps in the
// frame IDs), and the main thread waits until enough frames have arrived.
//
//   capture [SERIAL [FRAMES]]     default: the first camera found, 50 frames
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "VexaCPP.h"

namespace {

class FrameCounter : public ICaptureCallbackHandler {
 public:
  explicit FrameCounter(std::uint64_t nWanted) : m_nWanted(nWanted) {}

  // Runs on the stream's capture thread. The image record is valid only during the call.
  void OnCaptureCallback(QNSmartPtr<IImageData>& objImage, void* /*pUserParam*/) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    const std::uint64_t nID = objImage->GetFrameID();
    if (m_nFrames > 0 && nID > m_nLastID + 1) m_nLost += nID - m_nLastID - 1;
    m_nLastID = nID;
    ++m_nFrames;
    if (objImage->GetStatus() != 0) ++m_nIncomplete;
    if (m_nFrames >= m_nWanted) m_cvDone.notify_all();
  }

  // Waits at most nSeconds for the wanted number of frames; false on time-out.
  bool Wait(int nSeconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvDone.wait_for(lock, std::chrono::seconds(nSeconds), [this] { return m_nFrames >= m_nWanted; });
  }

  void Print() {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::printf("frames %llu, incomplete %llu, lost %llu\n", static_cast<unsigned long long>(m_nFrames),
                static_cast<unsigned long long>(m_nIncomplete), static_cast<unsigned long long>(m_nLost));
  }

 private:
  const std::uint64_t m_nWanted;
  std::mutex m_mutex;
  std::condition_variable m_cvDone;
  std::uint64_t m_nFrames = 0;
  std::uint64_t m_nIncomplete = 0;
  std::uint64_t m_nLost = 0;
  std::uint64_t m_nLastID = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t nWanted = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50;
  // Outside the try: on an error the handler must live until Uninit has stopped the stream.
  FrameCounter counter(nWanted);
  IQNFactory& factory = IQNFactory::GetInstance();
  try {
    factory.Init();
    // Opening by serial number needs a device list first.
    VexaCPP::TList_vector devices;
    factory.UpdateAllDeviceList(1000, devices);
    if (devices.empty()) {
      std::fprintf(stderr, "no camera found\n");
      factory.Uninit();
      return 1;
    }
    const VexaCPP::qnstring strSN = argc > 1 ? VexaCPP::qnstring(argv[1]) : devices[0].GetSN();
    QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(strSN, QN_ACCESS_CONTROL);
    QNSmartPtr<IQNStream> stream = device->OpenStream(0);
    QNSmartPtr<IQNFeatureControl> camera = device->GetRemoteFeatureControl();

    // Registered before StartGrab; the handler must outlive the registration.
    stream->RegisterCaptureCallback(&counter, nullptr);
    stream->StartGrab();
    // StartGrab prepares the host side only: the camera starts sending on this command.
    camera->GetCommandFeature("AcquisitionStart")->Execute();
    const bool bEnough = counter.Wait(30);
    camera->GetCommandFeature("AcquisitionStop")->Execute();
    stream->StopGrab();
    stream->UnregisterCaptureCallback();

    std::printf("camera %s\n", strSN.c_str());
    counter.Print();
    stream->Close();
    device->Close();
    factory.Uninit();
    if (!bEnough) {
      std::fprintf(stderr, "fewer than %llu frames in 30 s\n", static_cast<unsigned long long>(nWanted));
      return 1;
    }
  } catch (const CNimbraException& e) {
    std::fprintf(stderr, "error %d: %s\n", e.GetErrorCode(), e.what());
    try {
      factory.Uninit();  // also closes what the failure left open
    } catch (const CNimbraException&) {
    }
    return 1;
  }
  return 0;
}
