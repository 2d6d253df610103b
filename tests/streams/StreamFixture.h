// An open device of the simulated producer with its first data stream, the producer's test
// control, and a capture callback made of a function.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "BufferInitInfo.h"
#include "DataStream.h"
#include "DebugTrace.h"
#include "Device.h"
#include "INewBufferCallback.h"
#include "Interface.h"
#include "NewBufferEvent.h"
#include "SimCamControl.h"
#include "TL.h"
#include "TLManager.h"
#include "platform/Clock.h"
#include "platform/DebugOutput.h"

// The test control of one producer file, VexaSimCam4.cti unless named (each loaded once,
// shared with the registry's load).
class SimControl {
 public:
  // The map and its controls are not deleted, so a returned reference stays valid until the
  // process ends. The lock is held through the load, so two threads asking for the same new name
  // end up with one control.
  static SimControl& Get(const std::string& strFile = "VexaSimCam4.cti") {
    // The final 0 keeps a value that is already in the environment, so a run can set either
    // variable itself.
    setenv("GENICAM_GENTL64_PATH", VEXA_CTI_DIR, 0);
    setenv("VEXA_SIMCAM_CONFIG", VEXA_SIMCAM_CONFIG_FILE, 0);
    static std::mutex s_lock;
    static auto* s_pControls = new std::map<std::string, SimControl*>;
    std::lock_guard<std::mutex> guard(s_lock);
    // Indexing inserts a null entry for a new name. If the constructor then throws, the entry
    // stays null and the next call tries the load again.
    SimControl*& pControl = (*s_pControls)[strFile];
    if (pControl == nullptr) pControl = new SimControl(std::string(VEXA_CTI_DIR) + "/" + strFile);
    return *pControl;
  }
  void Reset() { m_reset(); }
  // A failed ASSERT returns from this helper and not from the test, so the test body goes on after
  // the recorded failure.
  void Inject(const char* szFunction, uint32_t nth, int32_t nStatus, uint32_t nRepeat = 1) {
    ASSERT_EQ(m_inject(szFunction, nth, nStatus, nRepeat), 0) << szFunction;
  }
  uint64_t Count(const char* szFunction) { return m_count(szFunction); }
  std::string LastArgs(const char* szFunction) {
    char text[1024] = {};
    size_t nSize = sizeof(text);
    // A nonzero status gives an empty string, which a caller can't tell from a call recorded with
    // empty text.
    return m_lastArgs(szFunction, text, &nSize) == 0 ? std::string(text) : std::string();
  }
  void SetIncompleteEvery(const char* szSerial, uint32_t n) { ASSERT_EQ(m_incomplete(szSerial, n), 0); }
  void InjectBufferFault(const char* szSerial, int32_t nFault) { ASSERT_EQ(m_bufferFault(szSerial, nFault), 0); }
  void SetBufferInfoAvailable(int32_t nCommand, bool bAvailable) {
    ASSERT_EQ(m_infoAvailable(nCommand, bAvailable ? 1 : 0), 0) << nCommand;
  }
  // The file's own library handle (the registry's load of it).
  void* Library() const { return m_pLib; }

 private:
  explicit SimControl(const std::string& strPath) {
    // Opening a file that is already loaded yields the same library, so these functions act on the
    // state the registry's producer uses. RTLD_LOCAL keeps the SimCam_ names of several producers
    // apart; each control looks them up through its own handle.
    void* pLib = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pLib == nullptr) throw std::runtime_error("cannot load " + strPath);
    m_pLib = pLib;
    m_reset = reinterpret_cast<PSimCam_Reset>(dlsym(pLib, "SimCam_Reset"));
    m_inject = reinterpret_cast<PSimCam_InjectStatus>(dlsym(pLib, "SimCam_InjectStatus"));
    m_count = reinterpret_cast<PSimCam_GetCallCount>(dlsym(pLib, "SimCam_GetCallCount"));
    m_lastArgs = reinterpret_cast<PSimCam_GetLastArgs>(dlsym(pLib, "SimCam_GetLastArgs"));
    m_incomplete = reinterpret_cast<PSimCam_SetIncompleteEvery>(dlsym(pLib, "SimCam_SetIncompleteEvery"));
    m_bufferFault = reinterpret_cast<PSimCam_InjectBufferFault>(dlsym(pLib, "SimCam_InjectBufferFault"));
    m_infoAvailable = reinterpret_cast<PSimCam_SetBufferInfoAvailable>(dlsym(pLib, "SimCam_SetBufferInfoAvailable"));
  }
  void* m_pLib = nullptr;
  PSimCam_Reset m_reset = nullptr;
  PSimCam_InjectStatus m_inject = nullptr;
  PSimCam_GetCallCount m_count = nullptr;
  PSimCam_GetLastArgs m_lastArgs = nullptr;
  PSimCam_SetIncompleteEvery m_incomplete = nullptr;
  PSimCam_InjectBufferFault m_bufferFault = nullptr;
  PSimCam_SetBufferInfoAvailable m_infoAvailable = nullptr;
};

// Collects the trace channel's lines for one test.
class TraceLines {
 public:
  TraceLines() {
    CDebugTrace::GetInstance()->EnableTimeStamp(false);
    CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DEBUGGER);
    vexa::platform::SetDebugOutputSink([this](const std::string& text) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.push_back(text);
    });
  }
  // The sink holds a raw pointer to this object, so it has to be replaced before the members are
  // destroyed.
  ~TraceLines() {
    CDebugTrace::GetInstance()->SetMode(CDebugTrace::MODE_DROP);
    vexa::platform::SetDebugOutputSink({});
  }
  bool Contains(const std::string& strText) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& line : m_lines) {
      if (line.find(strText) != std::string::npos) return true;
    }
    return false;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

// A capture callback that runs a function; clones share it.
class CFunctionCallback : public INewBufferCallback {
 public:
  using Fn = std::function<void(const GENTL_BUFFER_INFO&, bool)>;
  explicit CFunctionCallback(Fn fn) : m_pFn(std::make_shared<Fn>(std::move(fn))) {}
  // A clone copies the pointer and not the function: state that the function captured by value is
  // common to the clones, and it lives until the last of them is gone.
  INewBufferCallback* Clone() const override { return new CFunctionCallback(m_pFn); }
  void DoOnNewBufferCallback(const GENTL_BUFFER_INFO* pInfo, const bool* pStopped) override { (*m_pFn)(*pInfo, *pStopped); }

 private:
  explicit CFunctionCallback(std::shared_ptr<Fn> pFn) : m_pFn(std::move(pFn)) {}
  std::shared_ptr<Fn> m_pFn;
};

class StreamTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kPayload = 64 * 48;  // Mono8

  void SetUp() override {
    Sim().Reset();
    CTLManager::GetInstance()->DoInit({m_strProducer});
    // The lists are filled from the top down: a system's interfaces have to be known before their
    // devices can be listed, and OpenDevice searches these lists without updating them.
    for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
      bool bChanged = false;
      pTL->DoUpdateInterfaceList(0, &bChanged);
      for (const auto& pInterface : pTL->GetInterfaceList()) pInterface->DoUpdateDeviceList(100, &bChanged);
    }
    OpenDevice("STR-DEV0");
  }
  // GoogleTest calls this even after a fatal failure in SetUp, hence the null check on the device.
  // The references to stream and device are dropped before Uninit, and the final Reset clears the
  // switches a test set on the producer.
  void TearDown() override {
    m_pStream.reset();
    if (m_pDevice) m_pDevice->DoCloseDevice();
    m_pDevice.reset();
    CTLManager::GetInstance()->Uninit();
    Sim().Reset();
  }

  // Swaps the fixture to another listed device. The previous one is closed first, and m_pDevice
  // stays null when no ID matches, which the ASSERT reports. The data stream is taken from the
  // list but not opened here; tests that query it before a start call DoOpenDataStream themselves.
  void OpenDevice(const std::string& strID) {
    if (m_pDevice) m_pDevice->DoCloseDevice();
    m_pStream.reset();
    m_pDevice.reset();
    for (const auto& pTL : CTLManager::GetInstance()->GetTLList()) {
      for (const auto& pInterface : pTL->GetInterfaceList()) {
        for (const auto& pDevice : pInterface->GetDeviceList()) {
          if (pDevice->GetDeviceInfo().strDeviceID == strID) m_pDevice = pDevice;
        }
      }
    }
    ASSERT_NE(m_pDevice, nullptr) << strID;
    m_pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);
    ASSERT_FALSE(m_pDevice->GetDataStreamList().empty());
    m_pStream = m_pDevice->GetDataStreamList().front();
  }

  SimControl& Sim() const { return SimControl::Get(m_strProducer); }
  // Width, height and format stay at 64 x 48 Mono8 whatever payload is passed: the default is 64 *
  // 48 = 3072 bytes, and a test that passes another size changes the payload alone.
  static TLClass::CBufferInitInfo InitInfo(uint64_t nPayload = kPayload) {
    TLClass::CBufferInitInfo info;
    info.SetPayloadSize(nPayload);
    info.SetWidth(64);
    info.SetHeight(48);
    info.SetPixelFormat(0x01080001);  // Mono8
    return info;
  }
  // Starts the data stream, then the camera, as an application does: a camera exposes frames
  // only after its AcquisitionStart.
  void Start(uint64_t nPayload = kPayload) {
    TLClass::CBufferInitInfo info = InitInfo(nPayload);
    // If this throws, the camera is not started; tests of a refused start rely on the exception
    // reaching them.
    m_pStream->DoStartDataStreamAcqusition(&info);
    StartCamera();
  }
  void StartCamera() { m_pDevice->GetRemoteFeatureControl()->DoSendCommand("AcquisitionStart"); }
  void Stop() {
    m_pStream->StopNewBufferEvent();
    m_pStream->DoStopDataStreamAcqusition();
  }
  int64_t StreamTLParamsLocked() { return m_pStream->GetFeatureControl()->DoGetInt("TLParamsLocked"); }

  // The producer file the test runs on (a derived fixture may name another before SetUp).
  std::string m_strProducer = "VexaSimCam4.cti";
  std::shared_ptr<CDevice> m_pDevice;
  std::shared_ptr<CDataStream> m_pStream;
};
