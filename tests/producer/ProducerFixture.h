// Loads a simulated producer file and resolves its GenTL functions by name, as a consumer
// does; tests then drive it through the raw C interface only.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "GenTLApi.h"
#include "SimCamControl.h"

namespace simtest {

struct Producer {
  void* lib = nullptr;
#define SIMTEST_FN(name) P##name name = nullptr;
  SIMTEST_FN(GCGetInfo) SIMTEST_FN(GCGetLastError) SIMTEST_FN(GCInitLib) SIMTEST_FN(GCCloseLib)
  SIMTEST_FN(GCReadPort) SIMTEST_FN(GCWritePort) SIMTEST_FN(GCGetPortURL) SIMTEST_FN(GCGetPortInfo)
  SIMTEST_FN(GCRegisterEvent) SIMTEST_FN(GCUnregisterEvent) SIMTEST_FN(EventGetData)
  SIMTEST_FN(EventGetDataInfo) SIMTEST_FN(EventGetInfo) SIMTEST_FN(EventFlush) SIMTEST_FN(EventKill)
  SIMTEST_FN(TLOpen) SIMTEST_FN(TLClose) SIMTEST_FN(TLGetInfo) SIMTEST_FN(TLGetNumInterfaces)
  SIMTEST_FN(TLGetInterfaceID) SIMTEST_FN(TLGetInterfaceInfo) SIMTEST_FN(TLOpenInterface)
  SIMTEST_FN(TLUpdateInterfaceList) SIMTEST_FN(IFClose) SIMTEST_FN(IFGetInfo) SIMTEST_FN(IFGetNumDevices)
  SIMTEST_FN(IFGetDeviceID) SIMTEST_FN(IFUpdateDeviceList) SIMTEST_FN(IFGetDeviceInfo) SIMTEST_FN(IFOpenDevice)
  SIMTEST_FN(DevGetPort) SIMTEST_FN(DevGetNumDataStreams) SIMTEST_FN(DevGetDataStreamID)
  SIMTEST_FN(DevOpenDataStream) SIMTEST_FN(DevGetInfo) SIMTEST_FN(DevClose) SIMTEST_FN(DSAnnounceBuffer)
  SIMTEST_FN(DSAllocAndAnnounceBuffer) SIMTEST_FN(DSFlushQueue) SIMTEST_FN(DSStartAcquisition)
  SIMTEST_FN(DSStopAcquisition) SIMTEST_FN(DSGetInfo) SIMTEST_FN(DSGetBufferID) SIMTEST_FN(DSClose)
  SIMTEST_FN(DSRevokeBuffer) SIMTEST_FN(DSQueueBuffer) SIMTEST_FN(DSGetBufferInfo)
  SIMTEST_FN(GCGetNumPortURLs) SIMTEST_FN(GCGetPortURLInfo) SIMTEST_FN(GCReadPortStacked)
  SIMTEST_FN(GCWritePortStacked) SIMTEST_FN(DSGetBufferChunkData) SIMTEST_FN(IFIpConfiguration)
  SIMTEST_FN(IFForceIp) SIMTEST_FN(IFResetDevice) SIMTEST_FN(RBInitLogSystem)
  SIMTEST_FN(IFIssueActionCommand) SIMTEST_FN(IFIssueScheduledActionCommand)
  SIMTEST_FN(SimCam_Reset) SIMTEST_FN(SimCam_InjectStatus) SIMTEST_FN(SimCam_SetEntryPointEnabled)
  SIMTEST_FN(SimCam_SetDelay) SIMTEST_FN(SimCam_GetCallCount) SIMTEST_FN(SimCam_GetLastArgs)
  SIMTEST_FN(SimCam_SetDeviceOffline) SIMTEST_FN(SimCam_FireRemoteEvent)
  SIMTEST_FN(SimCam_SetIncompleteEvery) SIMTEST_FN(SimCam_GetDescriptionFolder)
#undef SIMTEST_FN

  explicit Producer(const std::string& file, int flags = RTLD_LOCAL) {
    const std::string path = std::string(VEXA_CTI_DIR) + "/" + file;
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | flags);
    if (lib == nullptr) return;
#define SIMTEST_SYM(name) name = reinterpret_cast<P##name>(dlsym(lib, #name));
    SIMTEST_SYM(GCGetInfo) SIMTEST_SYM(GCGetLastError) SIMTEST_SYM(GCInitLib) SIMTEST_SYM(GCCloseLib)
    SIMTEST_SYM(GCReadPort) SIMTEST_SYM(GCWritePort) SIMTEST_SYM(GCGetPortURL) SIMTEST_SYM(GCGetPortInfo)
    SIMTEST_SYM(GCRegisterEvent) SIMTEST_SYM(GCUnregisterEvent) SIMTEST_SYM(EventGetData)
    SIMTEST_SYM(EventGetDataInfo) SIMTEST_SYM(EventGetInfo) SIMTEST_SYM(EventFlush) SIMTEST_SYM(EventKill)
    SIMTEST_SYM(TLOpen) SIMTEST_SYM(TLClose) SIMTEST_SYM(TLGetInfo) SIMTEST_SYM(TLGetNumInterfaces)
    SIMTEST_SYM(TLGetInterfaceID) SIMTEST_SYM(TLGetInterfaceInfo) SIMTEST_SYM(TLOpenInterface)
    SIMTEST_SYM(TLUpdateInterfaceList) SIMTEST_SYM(IFClose) SIMTEST_SYM(IFGetInfo) SIMTEST_SYM(IFGetNumDevices)
    SIMTEST_SYM(IFGetDeviceID) SIMTEST_SYM(IFUpdateDeviceList) SIMTEST_SYM(IFGetDeviceInfo) SIMTEST_SYM(IFOpenDevice)
    SIMTEST_SYM(DevGetPort) SIMTEST_SYM(DevGetNumDataStreams) SIMTEST_SYM(DevGetDataStreamID)
    SIMTEST_SYM(DevOpenDataStream) SIMTEST_SYM(DevGetInfo) SIMTEST_SYM(DevClose) SIMTEST_SYM(DSAnnounceBuffer)
    SIMTEST_SYM(DSAllocAndAnnounceBuffer) SIMTEST_SYM(DSFlushQueue) SIMTEST_SYM(DSStartAcquisition)
    SIMTEST_SYM(DSStopAcquisition) SIMTEST_SYM(DSGetInfo) SIMTEST_SYM(DSGetBufferID) SIMTEST_SYM(DSClose)
    SIMTEST_SYM(DSRevokeBuffer) SIMTEST_SYM(DSQueueBuffer) SIMTEST_SYM(DSGetBufferInfo)
    SIMTEST_SYM(GCGetNumPortURLs) SIMTEST_SYM(GCGetPortURLInfo) SIMTEST_SYM(GCReadPortStacked)
    SIMTEST_SYM(GCWritePortStacked) SIMTEST_SYM(DSGetBufferChunkData) SIMTEST_SYM(IFIpConfiguration)
    SIMTEST_SYM(IFForceIp) SIMTEST_SYM(IFResetDevice) SIMTEST_SYM(RBInitLogSystem)
    SIMTEST_SYM(IFIssueActionCommand) SIMTEST_SYM(IFIssueScheduledActionCommand)
    SIMTEST_SYM(SimCam_Reset) SIMTEST_SYM(SimCam_InjectStatus) SIMTEST_SYM(SimCam_SetEntryPointEnabled)
    SIMTEST_SYM(SimCam_SetDelay) SIMTEST_SYM(SimCam_GetCallCount) SIMTEST_SYM(SimCam_GetLastArgs)
    SIMTEST_SYM(SimCam_SetDeviceOffline) SIMTEST_SYM(SimCam_FireRemoteEvent)
    SIMTEST_SYM(SimCam_SetIncompleteEvery) SIMTEST_SYM(SimCam_GetDescriptionFolder)
#undef SIMTEST_SYM
  }
  ~Producer() {
    if (lib != nullptr) dlclose(lib);
  }
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;
};

// One *GetInfo answer, fetched the way a consumer does it: ask the size, then copy.
struct Info {
  GC_ERROR status = GC_ERR_ERROR;
  INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
  std::vector<uint8_t> bytes;

  std::string text() const { return bytes.empty() ? std::string() : std::string(reinterpret_cast<const char*>(bytes.data())); }
  template <typename T>
  T as() const {
    T v{};
    std::memcpy(&v, bytes.data(), std::min(sizeof v, bytes.size()));
    return v;
  }
};

// call(type*, buffer, size*) performs one information call.
template <typename Call>
Info query(Call call) {
  Info r;
  size_t size = 0;
  r.status = call(&r.type, nullptr, &size);
  if (r.status != GC_ERR_SUCCESS) return r;
  r.bytes.resize(size);
  r.status = call(&r.type, r.bytes.data(), &size);
  r.bytes.resize(size);
  return r;
}

// The same for the text functions without a data type (IDs, URLs, error text).
template <typename Call>
std::string queryText(Call call, GC_ERROR* status = nullptr) {
  size_t size = 0;
  GC_ERROR st = call(nullptr, &size);
  std::string out;
  if (st == GC_ERR_SUCCESS) {
    std::vector<char> buf(size);
    st = call(buf.data(), &size);
    if (st == GC_ERR_SUCCESS) out = buf.data();
  }
  if (status != nullptr) *status = st;
  return out;
}

// A producer initialised, its system open and the interface and device lists updated.
class OpenedProducer : public ::testing::Test {
 protected:
  explicit OpenedProducer(const char* file = "VexaSimCam.cti") : p(file) {}
  void SetUp() override {
    ASSERT_NE(p.lib, nullptr) << dlerror();
    p.SimCam_Reset();
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(p.TLUpdateInterfaceList(tl, &changed, 0), GC_ERR_SUCCESS);
  }
  void TearDown() override {
    if (p.lib != nullptr) p.GCCloseLib();
  }
  IF_HANDLE openInterface(const char* id) {
    IF_HANDLE h = nullptr;
    EXPECT_EQ(p.TLOpenInterface(tl, id, &h), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    EXPECT_EQ(p.IFUpdateDeviceList(h, &changed, 100), GC_ERR_SUCCESS);
    return h;
  }
  DEV_HANDLE openDevice(IF_HANDLE iface, const char* id, DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_CONTROL) {
    DEV_HANDLE h = nullptr;
    EXPECT_EQ(p.IFOpenDevice(iface, id, access, &h), GC_ERR_SUCCESS);
    return h;
  }
  uint32_t readU32(PORT_HANDLE port, uint64_t addr) {
    uint32_t v = 0;
    size_t size = sizeof v;
    EXPECT_EQ(p.GCReadPort(port, addr, &v, &size), GC_ERR_SUCCESS) << std::hex << addr;
    return v;
  }
  GC_ERROR writeU32(PORT_HANDLE port, uint64_t addr, uint32_t v) {
    size_t size = sizeof v;
    return p.GCWritePort(port, addr, &v, &size);
  }
  std::string lastError() {
    GC_ERROR code = 0;
    return queryText([&](char* b, size_t* s) { return p.GCGetLastError(&code, b, s); });
  }

  Producer p;
  TL_HANDLE tl = nullptr;
};

}  // namespace simtest
