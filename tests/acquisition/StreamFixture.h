/*
 * Gives a stream test a small simulated set of cameras and the handles to one of them. SetUp hands
 * the configuration text to StartTree; a test then calls Open with a serial number, which stores
 * the device and its stream 0 in the members that StartGrab, RemoteInt and LocalInt work on, so
 * Open has to come first. The polling helper and the function-running handler let a test meet what
 * happens on other threads or inside a feature callback.
 */
#pragma once
// Cameras of the simulated producer in a tree of this test's own (small frames, free run; SS and
// SF at 2 and 500 frames a second), the
// factory initialised over it, one device opened and its stream.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "CameraAcquisition.h"
#include "IFeatureCallbackHandler.h"
#include "IIntFeature.h"
#include "IQNDevice.h"
#include "IQNFeatureControl.h"
#include "IQNStream.h"
#include "NimbraException.h"
#include "PublicCode.h"
#include "QNFactory.h"
#include "SimCamControlLib.h"
#include "SimTreeFixture.h"
#include "TList_vector.h"

// A feature-change handler that runs the test's function.
class FeatureHook : public IFeatureCallbackHandler {
 public:
  // fn has to be set before the feature changes: calling an empty std::function throws
  // std::bad_function_call inside the callback.
  void OnFeatureCallback(const VexaCPP::qnstring&, void*) override { fn(); }
  std::function<void()> fn;
};

// Open picks a device line by its serial. The adjacent literals join into one string, so a piece
// that continues a line ends in a space and the last piece of a line in a newline. A 40 x 25 Mono8
// frame is 1000 bytes, no multiple of 512, so rounding up to that alignment shows as 1024; 24
// extra stream bytes also make 1024.
inline const char* StreamTreeConfig() {
  return "[VexaSimCam.cti]\n"
         "system tltype=GEV\n"
         "interface id=NIC0 display=Front mac=00-0C-29-00-00-01 ip=10.0.0.1 mask=255.255.255.0 "
         "gateway=10.0.0.254\n"
         "device id=CAMM interfaces=NIC0 serial=SM width=64 height=32 pixelformat=Mono8 fps=0 "
         "mac=00-1A-2B-00-00-10 ip=10.0.0.10\n"
         "device id=CAMB interfaces=NIC0 serial=SB width=64 height=32 pixelformat=BayerRG8 fps=0 "
         "mac=00-1A-2B-00-00-11 ip=10.0.0.11\n"
         "device id=CAMS interfaces=NIC0 serial=SS width=64 height=32 pixelformat=Mono8 fps=2 "
         "mac=00-1A-2B-00-00-12 ip=10.0.0.12\n"
         "device id=CAMN interfaces=NIC0 serial=SN width=64 height=32 pixelformat=Mono8 fps=0 "
         "local_tlparamslocked=0 mac=00-1A-2B-00-00-13 ip=10.0.0.13\n"
         "device id=CAMW interfaces=NIC0 serial=SW width=64 height=32 pixelformat=Mono8 fps=0 "
         "remote_omit=TLParamsLocked mac=00-1A-2B-00-00-14 ip=10.0.0.14\n"
         "device id=CAMC interfaces=NIC0 serial=SC width=64 height=32 pixelformat=BayerRG8 fps=0 "
         "color_correction=rw color_correction_value=262144 mac=00-1A-2B-00-00-15 ip=10.0.0.15\n"
         "device id=CAMP interfaces=NIC0 serial=SP width=64 height=32 pixelformat=Mono8 fps=0 "
         "remote_omit=PayloadSize mac=00-1A-2B-00-00-16 ip=10.0.0.16\n"
         "device id=CAM2 interfaces=NIC0 serial=S2 width=64 height=32 pixelformat=Mono8 fps=0 streams=2 "
         "mac=00-1A-2B-00-00-17 ip=10.0.0.17\n"
         "device id=CAMO interfaces=NIC0 serial=SO width=40 height=25 pixelformat=Mono8 fps=0 "
         "output_features=1 buffer_alignment=512 mac=00-1A-2B-00-00-18 ip=10.0.0.18\n"
         "device id=CAMD interfaces=NIC0 serial=SD width=40 height=25 pixelformat=Mono8 fps=0 "
         "stream_defines_payload=1 mac=00-1A-2B-00-00-19 ip=10.0.0.19\n"
         // The data stream's figure 24 bytes above the camera's: defining it, not defining it,
         // and below the producer device's OutputPayloadSize.
         "device id=CAMSE interfaces=NIC0 serial=SE width=40 height=25 pixelformat=Mono8 fps=0 "
         "stream_defines_payload=1 stream_payload_extra=24 mac=00-1A-2B-00-00-1A ip=10.0.0.20\n"
         "device id=CAMSF interfaces=NIC0 serial=SF width=40 height=25 pixelformat=Mono8 fps=0 "
         "stream_payload_extra=24 mac=00-1A-2B-00-00-1B ip=10.0.0.21\n"
         "device id=CAMSG interfaces=NIC0 serial=SG width=40 height=25 pixelformat=Mono8 fps=0 "
         "output_features=1 stream_defines_payload=1 stream_payload_extra=24 mac=00-1A-2B-00-00-1C "
         "ip=10.0.0.22\n"
         "device id=CAMF interfaces=NIC0 serial=SL width=64 height=32 pixelformat=Mono8 fps=500 "
         "mac=00-1A-2B-00-00-1D ip=10.0.0.23\n";
}

// Polls cond every millisecond for at most nMs; true when it held.
inline bool WaitFor(const std::function<bool()>& cond, int nMs = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
  // The condition is tested before the deadline, so one that already holds gives true even with
  // nMs 0. A condition that blocks stretches the wait beyond nMs.
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class StreamFixture : public SimTreeFixture {
 protected:
  void SetUp() override { StartTree("stream", StreamTreeConfig()); }
  void TearDown() override {
    // The stream handle goes before the device it came from, and both before StopTree.
    m_stream = QNSmartPtr<IQNStream>();
    m_device = QNSmartPtr<IQNDevice>();
    StopTree();
  }

  // The reference points at the object held by m_stream, and a further Open replaces that handle,
  // so a loop over cameras takes a new reference each round.
  IQNStream& Open(const char* szSerial, QN_ACCESS_MODE nMode = QN_ACCESS_CONTROL) {
    m_device = Factory().OpenDeviceBySN(szSerial, nMode);
    m_stream = m_device->OpenStream(0);
    return *m_stream;
  }
  // StartGrab, then the camera's AcquisitionStart (of the device opened last).
  void StartGrab(IQNStream& s) { StartGrabbing(s, *m_device); }
  // Reads the camera's node map, LocalInt the one of the producer's device. A feature left out of
  // the camera's description throws here.
  int64_t RemoteInt(const char* szName) { return m_device->GetRemoteFeatureControl()->GetIntFeature(szName)->GetValue(); }
  int64_t LocalInt(const char* szName) { return m_device->GetFeatureControl()->GetIntFeature(szName)->GetValue(); }

  QNSmartPtr<IQNDevice> m_device;
  QNSmartPtr<IQNStream> m_stream;
};
