// Loads a simulated producer file and resolves its GenTL functions by name, as a consumer
// does; tests then drive it through the raw C interface only.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "GenTLApi.h"
#include "SimCamControl.h"

namespace simtest {

// The producer's test-control functions, beside its GenTL entry points.
#define SIMTEST_CONTROL_FUNCTIONS(X)                                                       \
  X(SimCam_Reset) X(SimCam_InjectStatus) X(SimCam_SetEntryPointEnabled) X(SimCam_SetDelay) \
  X(SimCam_GetCallCount) X(SimCam_GetLastArgs) X(SimCam_SetDeviceOffline)                  \
  X(SimCam_FireRemoteEvent) X(SimCam_SetIncompleteEvery) X(SimCam_GetDescriptionFolder)

struct Producer {
  void* lib = nullptr;
#define SIMTEST_FN(name) P##name name = nullptr;
  VEXA_GENTL_ENTRY_POINTS(SIMTEST_FN) VEXA_GENTL_OPTIONAL_ENTRY_POINTS(SIMTEST_FN) SIMTEST_CONTROL_FUNCTIONS(SIMTEST_FN)
#undef SIMTEST_FN

  explicit Producer(const std::string& file, int flags = RTLD_LOCAL) {
    const std::string path = std::string(VEXA_CTI_DIR) + "/" + file;
    lib = dlopen(path.c_str(), RTLD_NOW | RTLD_NODELETE | flags);
    if (lib == nullptr) return;
#define SIMTEST_SYM(name) name = reinterpret_cast<P##name>(dlsym(lib, #name));
    VEXA_GENTL_ENTRY_POINTS(SIMTEST_SYM) VEXA_GENTL_OPTIONAL_ENTRY_POINTS(SIMTEST_SYM)
    SIMTEST_CONTROL_FUNCTIONS(SIMTEST_SYM)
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
  // A camera exposes frames only between AcquisitionStart and AcquisitionStop, whatever the
  // data stream does: an application starts it after DSStartAcquisition. (The commands'
  // registers of the camera's map.)
  static constexpr uint64_t kAcquisitionStart = 0x304, kAcquisitionStop = 0x308;
  void startCamera(PORT_HANDLE remote) { ASSERT_EQ(writeU32(remote, kAcquisitionStart, 1), GC_ERR_SUCCESS); }
  void stopCamera(PORT_HANDLE remote) { ASSERT_EQ(writeU32(remote, kAcquisitionStop, 1), GC_ERR_SUCCESS); }
  std::string lastError() {
    GC_ERROR code = 0;
    return queryText([&](char* b, size_t* s) { return p.GCGetLastError(&code, b, s); });
  }

  Producer p;
  TL_HANDLE tl = nullptr;
};

// A producer file started from a configuration text (its section names the file), its system
// and one interface open and that interface's device list updated. start() asserts: call it
// inside ASSERT_NO_FATAL_FAILURE.
struct ConfiguredProducer {
  explicit ConfiguredProducer(const char* file) : p(file) {}
  void start(const std::string& config, const char* interfaceId) {
    ASSERT_NE(p.lib, nullptr) << dlerror();
    const std::string path = ::testing::TempDir() + "simcam-" + std::to_string(getpid()) + ".cfg";
    std::ofstream(path) << config;
    ASSERT_EQ(setenv("VEXA_SIMCAM_CONFIG", path.c_str(), 1), 0);
    const GC_ERROR status = p.GCInitLib();
    unsetenv("VEXA_SIMCAM_CONFIG");
    ASSERT_EQ(status, GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
    ASSERT_EQ(p.TLOpenInterface(tl, interfaceId, &iface), GC_ERR_SUCCESS);
    bool8_t changed = 0;
    ASSERT_EQ(p.IFUpdateDeviceList(iface, &changed, 0), GC_ERR_SUCCESS);
  }
  Producer p;
  TL_HANDLE tl = nullptr;
  IF_HANDLE iface = nullptr;
};

}  // namespace simtest
