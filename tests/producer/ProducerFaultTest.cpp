// Fault injection through the control interface, and the answers of every entry point kind
// to bad handles, sizes and pointers.
#include <dlfcn.h>

#include <atomic>
#include <set>

#include "DescriptionReader.h"

namespace simtest {
namespace {

class Faults : public OpenedProducer {};

TEST_F(Faults, InjectedStatusHitsTheNthCall) {
  uint32_t n = 0;
  ASSERT_EQ(p.SimCam_InjectStatus("TLGetNumInterfaces", 2, GC_ERR_RESOURCE_IN_USE, 1), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(lastError(), "injected status -1004 in TLGetNumInterfaces");
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(p.SimCam_GetCallCount("TLGetNumInterfaces"), 3u);
  ASSERT_EQ(p.SimCam_InjectStatus("TLGetNumInterfaces", 1, GC_ERR_CUSTOM_ID, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_CUSTOM_ID);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_CUSTOM_ID);
  ASSERT_EQ(p.SimCam_InjectStatus("TLGetNumInterfaces", 0, 0, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(p.SimCam_InjectStatus("NoSuchFunction", 1, -1, 1), GC_ERR_INVALID_PARAMETER);
}

TEST_F(Faults, DisabledEntryPointIsNotImplemented) {
  ASSERT_EQ(p.SimCam_SetEntryPointEnabled("GCGetNumPortURLs", 0), GC_ERR_SUCCESS);
  uint32_t n = 0;
  EXPECT_EQ(p.GCGetNumPortURLs(tl, &n), GC_ERR_NOT_IMPLEMENTED);
  ASSERT_EQ(p.SimCam_SetEntryPointEnabled("GCGetNumPortURLs", 1), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCGetNumPortURLs(tl, &n), GC_ERR_SUCCESS);
}

TEST_F(Faults, CallsAreCountedWithTheirArguments) {
  ASSERT_EQ(p.SimCam_SetDelay("TLGetNumInterfaces", 1), GC_ERR_SUCCESS);
  uint32_t n = 0;
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_SUCCESS);
  IF_HANDLE iface = nullptr;
  ASSERT_EQ(p.TLOpenInterface(tl, "GEV-IF1", &iface), GC_ERR_SUCCESS);
  std::string args = queryText([&](char* b, size_t* s) { return p.SimCam_GetLastArgs("TLOpenInterface", b, s); });
  EXPECT_NE(args.find("sIfaceID=GEV-IF1"), std::string::npos) << args;
  EXPECT_EQ(p.SimCam_GetCallCount("TLOpenInterface"), 1u);
  ASSERT_EQ(p.SimCam_Reset(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.SimCam_GetCallCount("TLOpenInterface"), 0u);
  size_t small = 2;
  char buf[2];
  ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 0), GC_ERR_SUCCESS);
  EXPECT_EQ(p.SimCam_GetLastArgs("TLUpdateInterfaceList", buf, &small), GC_ERR_BUFFER_TOO_SMALL);
}

// Each entry point kind refuses a null handle, a handle of another kind and a stale handle,
// and answers null pointers and short buffers with the standard statuses.
TEST_F(Faults, BadHandlesAreRefused) {
  IF_HANDLE iface = openInterface("GEV-IF0");
  DEV_HANDLE dev = openDevice(iface, "GEV-DEV0");
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  int stackObject = 0;
  void* const foreign = &stackObject;
  uint32_t n = 0;
  size_t size = 8;
  char text[8];
  INFO_DATATYPE type = 0;
  uint64_t value = 0;
  bool8_t changed = 0;
  BUFFER_HANDLE buffer = nullptr;
  EVENT_HANDLE event = nullptr;
  DEV_HANDLE d = nullptr;
  for (void* h : {static_cast<void*>(nullptr), foreign}) {
    EXPECT_EQ(p.TLGetNumInterfaces(h, &n), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.TLUpdateInterfaceList(h, &changed, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.IFGetNumDevices(h, &n), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.IFOpenDevice(h, "GEV-DEV0", DEVICE_ACCESS_CONTROL, &d), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.DevGetNumDataStreams(h, &n), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.DSGetInfo(h, STREAM_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.DSQueueBuffer(ds, h), GC_ERR_INVALID_HANDLE);  // buffer handles too
    EXPECT_EQ(p.DSGetBufferInfo(ds, h, BUFFER_INFO_BASE, &type, &value, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.GCReadPort(h, 0, &value, &size), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.GCRegisterEvent(h, EVENT_NEW_BUFFER, &event), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.EventGetData(h, &value, &size, 0), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.EventKill(h), GC_ERR_INVALID_HANDLE);
    EXPECT_EQ(p.IFForceIp(h, "GEV-DEV0", "1.2.3.4", "255.0.0.0", "0.0.0.0"), GC_ERR_INVALID_HANDLE);
  }
  // Handles of one kind are no handles of another.
  EXPECT_EQ(p.TLGetNumInterfaces(iface, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.IFGetNumDevices(dev, &n), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.DSGetInfo(dev, STREAM_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
  EXPECT_EQ(p.EventKill(ds), GC_ERR_INVALID_HANDLE);
  // Closed handles are stale.
  ASSERT_EQ(p.DSClose(ds), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_ID, &type, text, &size), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(p.DevClose(dev), GC_ERR_SUCCESS);
  EXPECT_EQ(p.DevGetNumDataStreams(dev, &n), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(p.IFClose(iface), GC_ERR_SUCCESS);
  EXPECT_EQ(p.IFGetNumDevices(iface, &n), GC_ERR_INVALID_HANDLE);
  ASSERT_EQ(p.TLClose(tl), GC_ERR_SUCCESS);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_INVALID_HANDLE);
  (void)buffer;
}

TEST_F(Faults, BadPointersSizesAndIdsAreRefused) {
  IF_HANDLE iface = openInterface("GEV-IF0");
  DEV_HANDLE dev = openDevice(iface, "GEV-DEV0");
  DS_HANDLE ds = nullptr;
  ASSERT_EQ(p.DevOpenDataStream(dev, "Stream0", &ds), GC_ERR_SUCCESS);
  INFO_DATATYPE type = 0;
  char tiny[2];
  size_t size = sizeof tiny;
  // Library, system, interface, device, stream, port, event kinds.
  EXPECT_EQ(p.GCGetInfo(TL_INFO_ID, &type, tiny, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(p.GCGetInfo(TL_INFO_ID, &type, tiny, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.GCGetInfo(12345, &type, tiny, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.TLGetNumInterfaces(tl, nullptr), GC_ERR_INVALID_PARAMETER);
  size = sizeof tiny;
  EXPECT_EQ(p.TLGetInterfaceID(tl, 0, tiny, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(p.TLGetInterfaceID(tl, 9, tiny, &size), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(p.TLOpenInterface(tl, "NOPE", nullptr), GC_ERR_INVALID_PARAMETER);
  IF_HANDLE other = nullptr;
  EXPECT_EQ(p.TLOpenInterface(tl, "NOPE", &other), GC_ERR_INVALID_ID);
  EXPECT_EQ(p.TLOpenInterface(tl, "GEV-IF0", &other), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.IFGetDeviceInfo(iface, nullptr, DEVICE_INFO_ID, &type, tiny, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.IFGetDeviceInfo(iface, "NOPE", DEVICE_INFO_ID, &type, tiny, &size), GC_ERR_INVALID_ID);
  DEV_HANDLE d = nullptr;
  EXPECT_EQ(p.IFOpenDevice(iface, "GEV-DEV1", 99, &d), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.IFOpenDevice(iface, "GEV-DEV1", DEVICE_ACCESS_CONTROL, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.DevGetPort(dev, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.DevOpenDataStream(dev, "Stream9", &ds), GC_ERR_INVALID_ID);
  BUFFER_HANDLE b = nullptr;
  EXPECT_EQ(p.DSAnnounceBuffer(ds, nullptr, 100, nullptr, &b), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.DSAnnounceBuffer(ds, tiny, 0, nullptr, &b), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.DSAllocAndAnnounceBuffer(ds, 100, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.DSStartAcquisition(ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), GC_ERR_RESOURCE_IN_USE);  // no buffers
  EXPECT_EQ(p.DSStartAcquisition(ds, 7, GENTL_INFINITE), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.DSGetInfo(ds, STREAM_INFO_ID, &type, tiny, &size), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(p.DSGetBufferChunkData(ds, nullptr, nullptr, nullptr), GC_ERR_INVALID_PARAMETER);
  uint32_t v = 0;
  size_t four = 4;
  EXPECT_EQ(p.GCReadPort(tl, 0, nullptr, &four), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.GCReadPort(tl, 0, &v, nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.GCGetPortURLInfo(tl, 5, URL_INFO_URL, &type, tiny, &size), GC_ERR_INVALID_INDEX);
  EXPECT_EQ(p.GCGetPortInfo(tl, 999, &type, tiny, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.GCReadPortStacked(tl, nullptr, &size), GC_ERR_INVALID_PARAMETER);
  EVENT_HANDLE e = nullptr;
  EXPECT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, nullptr), GC_ERR_INVALID_PARAMETER);
  ASSERT_EQ(p.GCRegisterEvent(ds, EVENT_NEW_BUFFER, &e), GC_ERR_SUCCESS);
  EVENT_NEW_BUFFER_DATA data{};
  size_t small = 4;
  EXPECT_EQ(p.EventGetData(e, &data, &small, 0), GC_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, sizeof data);
  EXPECT_EQ(p.EventGetData(e, &data, nullptr, 0), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.EventGetInfo(e, 999, &type, tiny, &size), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.EventGetDataInfo(e, &data, sizeof data, EVENT_DATA_VALUE, &type, tiny, &size), GC_ERR_NOT_AVAILABLE);
  EXPECT_NE(lastError().find("no data information"), std::string::npos);
}

TEST(FaultsBeforeInit, EverythingButInfoWaitsForGCInitLib) {
  Producer p("VexaSimCam3.cti");
  ASSERT_NE(p.lib, nullptr);
  TL_HANDLE tl = nullptr;
  EXPECT_EQ(p.TLOpen(&tl), GC_ERR_NOT_INITIALIZED);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_NOT_INITIALIZED);
  const Info type = query([&](INFO_DATATYPE* t, void* b, size_t* s) { return p.GCGetInfo(TL_INFO_TLTYPE, t, b, s); });
  EXPECT_EQ(type.text(), "CXP");
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  EXPECT_EQ(p.GCInitLib(), GC_ERR_RESOURCE_IN_USE);
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  TL_HANDLE second = nullptr;
  EXPECT_EQ(p.TLOpen(&second), GC_ERR_RESOURCE_IN_USE);
  EXPECT_EQ(p.TLOpen(nullptr), GC_ERR_INVALID_PARAMETER);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
  uint32_t n = 0;
  EXPECT_EQ(p.TLGetNumInterfaces(tl, &n), GC_ERR_NOT_INITIALIZED);
}

// The variant files lack exactly their entry points and still load and initialise.
TEST(Variants, LackExactlyTheirEntryPoints) {
  const char* const all[] = {
      "GCGetInfo", "GCGetLastError", "GCInitLib", "GCCloseLib", "GCReadPort", "GCWritePort", "GCGetPortURL",
      "GCGetPortInfo", "GCRegisterEvent", "GCUnregisterEvent", "EventGetData", "EventGetDataInfo", "EventGetInfo",
      "EventFlush", "EventKill", "TLOpen", "TLClose", "TLGetInfo", "TLGetNumInterfaces", "TLGetInterfaceID",
      "TLGetInterfaceInfo", "TLOpenInterface", "TLUpdateInterfaceList", "IFClose", "IFGetInfo", "IFGetNumDevices",
      "IFGetDeviceID", "IFUpdateDeviceList", "IFGetDeviceInfo", "IFOpenDevice", "DevGetPort",
      "DevGetNumDataStreams", "DevGetDataStreamID", "DevOpenDataStream", "DevGetInfo", "DevClose",
      "DSAnnounceBuffer", "DSAllocAndAnnounceBuffer", "DSFlushQueue", "DSStartAcquisition", "DSStopAcquisition",
      "DSGetInfo", "DSGetBufferID", "DSClose", "DSRevokeBuffer", "DSQueueBuffer", "DSGetBufferInfo",
      "GCGetNumPortURLs", "GCGetPortURLInfo", "GCReadPortStacked", "GCWritePortStacked", "DSGetBufferChunkData",
      "IFIpConfiguration", "IFForceIp", "IFResetDevice", "RBInitLogSystem", "IFIssueActionCommand",
      "IFIssueScheduledActionCommand", "DSGetBufferInfoStacked"};
  ASSERT_EQ(sizeof all / sizeof all[0], 59u);
  const std::pair<const char*, std::set<std::string>> variants[] = {
      {"VexaSimCam.cti", {}},
      {"VexaSimCamNoExt.cti", {"IFIpConfiguration", "IFForceIp", "IFResetDevice", "IFIssueActionCommand",
                               "IFIssueScheduledActionCommand", "RBInitLogSystem"}},
      {"VexaSimCamNoLastError.cti",
       {"GCGetLastError", "GCReadPortStacked", "GCWritePortStacked", "DSGetBufferInfoStacked"}},
      {"VexaSimCamNoStreams.cti", {"DevGetNumDataStreams"}},
      {"VexaSimCamNoInfo.cti", {"GCGetInfo", "TLGetInterfaceInfo", "IFGetDeviceInfo", "DSGetInfo", "DSGetBufferInfo",
                                "DSGetBufferInfoStacked", "TLGetInterfaceID", "IFGetDeviceID", "DevGetDataStreamID"}}};
  for (const auto& [file, missing] : variants) {
    Producer p(file);
    ASSERT_NE(p.lib, nullptr) << file;
    for (const char* name : all) {
      EXPECT_EQ(dlsym(p.lib, name) == nullptr, missing.count(name) == 1) << file << ": " << name;
    }
    ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS) << file;
    TL_HANDLE tl = nullptr;
    EXPECT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS) << file;
    EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS) << file;
  }
}

}  // namespace
}  // namespace simtest
