#include "RawGenTLLoop.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "GenTLApi.h"

namespace vexabench {

AlignedBlock newAlignedBlock(size_t size) {
  AlignedBlock p(static_cast<uint8_t*>(::operator new[](size, std::align_val_t{64})));
  std::memset(p.get(), 0, size);
  return p;
}

std::string writeSimCamBenchConfig(const std::string& folder) {
  const std::string path = folder + "/vexasimcam-bench.cfg";
  std::ofstream cfg(path, std::ios::trunc);
  cfg << "[VexaSimCam.cti]\n"
      << "system tltype=GEV\n"
      << "interface id=" << kBenchInterface << " ip=10.1.0.1 mask=255.255.0.0\n"
      << "device id=BENCH-VGA serial=B0001 ip=10.1.0.11 width=640 height=480 fps=0\n"
      << "device id=BENCH-5MP serial=B0002 ip=10.1.0.12 width=2448 height=2048 fps=0\n";
  if (!cfg) throw std::runtime_error("cannot write " + path);
  return path;
}

struct RawGenTLLoop::Impl {
  void* lib = nullptr;
#define VEXA_BENCH_FN(name) P##name name = nullptr;
  VEXA_BENCH_FN(GCInitLib) VEXA_BENCH_FN(GCCloseLib) VEXA_BENCH_FN(TLOpen) VEXA_BENCH_FN(TLClose)
  VEXA_BENCH_FN(TLUpdateInterfaceList) VEXA_BENCH_FN(TLOpenInterface) VEXA_BENCH_FN(IFUpdateDeviceList)
  VEXA_BENCH_FN(IFOpenDevice) VEXA_BENCH_FN(IFClose) VEXA_BENCH_FN(DevClose) VEXA_BENCH_FN(DevGetDataStreamID)
  VEXA_BENCH_FN(DevOpenDataStream) VEXA_BENCH_FN(DSGetInfo) VEXA_BENCH_FN(DSAnnounceBuffer)
  VEXA_BENCH_FN(DSQueueBuffer) VEXA_BENCH_FN(DSRevokeBuffer) VEXA_BENCH_FN(DSFlushQueue)
  VEXA_BENCH_FN(DSStartAcquisition) VEXA_BENCH_FN(DSStopAcquisition) VEXA_BENCH_FN(DSClose)
  VEXA_BENCH_FN(GCRegisterEvent) VEXA_BENCH_FN(GCUnregisterEvent) VEXA_BENCH_FN(EventGetData)
  VEXA_BENCH_FN(DSGetBufferInfo) VEXA_BENCH_FN(DevGetPort) VEXA_BENCH_FN(GCWritePort)
#undef VEXA_BENCH_FN
  PDSGetBufferInfoStacked DSGetBufferInfoStacked = nullptr;  // GenTL 1.6, where the producer has it
  TL_HANDLE tl = nullptr;
  IF_HANDLE iface = nullptr;
  DEV_HANDLE dev = nullptr;
  DS_HANDLE ds = nullptr;
  PORT_HANDLE remote = nullptr;
  EVENT_HANDLE event = nullptr;
  bool started = false;
  // On cache lines, as a careful consumer allocates: a copy between addresses a few bytes apart
  // within a page runs many times slower on some processors.
  std::vector<AlignedBlock> memory;
  std::vector<BUFFER_HANDLE> buffers;

  void execute(uint64_t address, const char* what);  // a command register of the camera
  template <typename F>
  void load(F& fn, const char* name) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    if (fn == nullptr) throw std::runtime_error(std::string("producer lacks ") + name);
  }
};

static void check(GC_ERROR st, const char* what) {
  if (st != GC_ERR_SUCCESS) throw std::runtime_error(std::string(what) + " failed: " + std::to_string(st));
}

RawGenTLLoop::RawGenTLLoop(const std::string& ctiPath, const std::string& interfaceId,
                           const std::string& deviceId, int buffers)
    : impl_(new Impl) {
  Impl& m = *impl_;
  m.lib = dlopen(ctiPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m.lib == nullptr) {
    delete impl_;
    throw std::runtime_error("cannot load " + ctiPath);
  }
#define VEXA_BENCH_LOAD(name) m.load(m.name, #name);
  VEXA_BENCH_LOAD(GCInitLib) VEXA_BENCH_LOAD(GCCloseLib) VEXA_BENCH_LOAD(TLOpen) VEXA_BENCH_LOAD(TLClose)
  VEXA_BENCH_LOAD(TLUpdateInterfaceList) VEXA_BENCH_LOAD(TLOpenInterface) VEXA_BENCH_LOAD(IFUpdateDeviceList)
  VEXA_BENCH_LOAD(IFOpenDevice) VEXA_BENCH_LOAD(IFClose) VEXA_BENCH_LOAD(DevClose) VEXA_BENCH_LOAD(DevGetDataStreamID)
  VEXA_BENCH_LOAD(DevOpenDataStream) VEXA_BENCH_LOAD(DSGetInfo) VEXA_BENCH_LOAD(DSAnnounceBuffer)
  VEXA_BENCH_LOAD(DSQueueBuffer) VEXA_BENCH_LOAD(DSRevokeBuffer) VEXA_BENCH_LOAD(DSFlushQueue)
  VEXA_BENCH_LOAD(DSStartAcquisition) VEXA_BENCH_LOAD(DSStopAcquisition) VEXA_BENCH_LOAD(DSClose)
  VEXA_BENCH_LOAD(GCRegisterEvent) VEXA_BENCH_LOAD(GCUnregisterEvent) VEXA_BENCH_LOAD(EventGetData)
  VEXA_BENCH_LOAD(DSGetBufferInfo) VEXA_BENCH_LOAD(DevGetPort) VEXA_BENCH_LOAD(GCWritePort)
#undef VEXA_BENCH_LOAD
  m.DSGetBufferInfoStacked = reinterpret_cast<PDSGetBufferInfoStacked>(dlsym(m.lib, "DSGetBufferInfoStacked"));
  bool8_t changed = 0;
  check(m.GCInitLib(), "GCInitLib");
  check(m.TLOpen(&m.tl), "TLOpen");
  check(m.TLUpdateInterfaceList(m.tl, &changed, 0), "TLUpdateInterfaceList");
  check(m.TLOpenInterface(m.tl, interfaceId.c_str(), &m.iface), "TLOpenInterface");
  check(m.IFUpdateDeviceList(m.iface, &changed, 100), "IFUpdateDeviceList");
  check(m.IFOpenDevice(m.iface, deviceId.c_str(), DEVICE_ACCESS_CONTROL, &m.dev), "IFOpenDevice");
  char id[64];
  size_t size = sizeof id;
  check(m.DevGetDataStreamID(m.dev, 0, id, &size), "DevGetDataStreamID");
  check(m.DevOpenDataStream(m.dev, id, &m.ds), "DevOpenDataStream");
  check(m.DevGetPort(m.dev, &m.remote), "DevGetPort");
  INFO_DATATYPE type = INFO_DATATYPE_SIZET;
  size = sizeof payload_;
  check(m.DSGetInfo(m.ds, STREAM_INFO_PAYLOAD_SIZE, &type, &payload_, &size), "DSGetInfo");
  for (int i = 0; i < buffers; ++i) {
    m.memory.push_back(newAlignedBlock(payload_));
    BUFFER_HANDLE b = nullptr;
    // the private pointer is the memory: grabOne can copy a frame without asking for its base
    check(m.DSAnnounceBuffer(m.ds, m.memory.back().get(), payload_, m.memory.back().get(), &b), "DSAnnounceBuffer");
    check(m.DSQueueBuffer(m.ds, b), "DSQueueBuffer");
    m.buffers.push_back(b);
  }
  check(m.GCRegisterEvent(m.ds, EVENT_NEW_BUFFER, &m.event), "GCRegisterEvent");
}

// The camera's AcquisitionStart and AcquisitionStop registers (the simulated camera's map).
constexpr uint64_t kAcquisitionStart = 0x304, kAcquisitionStop = 0x308;

void RawGenTLLoop::Impl::execute(uint64_t address, const char* what) {
  const uint32_t one = 1;
  size_t size = sizeof one;
  check(GCWritePort(remote, address, &one, &size), what);
}

void RawGenTLLoop::start() {
  check(impl_->DSStartAcquisition(impl_->ds, ACQ_START_FLAGS_DEFAULT, GENTL_INFINITE), "DSStartAcquisition");
  impl_->started = true;
  impl_->execute(kAcquisitionStart, "AcquisitionStart");  // the camera sends from here on
}

void RawGenTLLoop::stop() {
  if (!impl_->started) return;
  impl_->started = false;
  impl_->execute(kAcquisitionStop, "AcquisitionStop");
  check(impl_->DSStopAcquisition(impl_->ds, ACQ_STOP_FLAGS_DEFAULT), "DSStopAcquisition");
}

size_t RawGenTLLoop::grabOne(uint64_t timeoutMs, void* copyTo) {
  Impl& m = *impl_;
  EVENT_NEW_BUFFER_DATA d{};
  size_t size = sizeof d;
  check(m.EventGetData(m.event, &d, &size, timeoutMs), "EventGetData");
  size_t filled = 0;
  if (describe_ && m.DSGetBufferInfoStacked != nullptr) {
    // the four questions in one call, as a consumer of a GenTL 1.6 producer asks them
    uint64_t frameId = 0, timestamp = 0;
    bool8_t incomplete = 0;
    DS_BUFFER_INFO_STACKED entries[] = {
        {BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_UNKNOWN, &filled, sizeof filled, GC_ERR_ERROR},
        {BUFFER_INFO_FRAMEID, INFO_DATATYPE_UNKNOWN, &frameId, sizeof frameId, GC_ERR_ERROR},
        {BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UNKNOWN, &timestamp, sizeof timestamp, GC_ERR_ERROR},
        {BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_UNKNOWN, &incomplete, sizeof incomplete, GC_ERR_ERROR}};
    check(m.DSGetBufferInfoStacked(m.ds, d.BufferHandle, entries, 4), "DSGetBufferInfoStacked");
    for (const auto& e : entries) check(e.iResult, "DSGetBufferInfoStacked entry");
  } else {
    INFO_DATATYPE type = INFO_DATATYPE_SIZET;
    size = sizeof filled;
    check(m.DSGetBufferInfo(m.ds, d.BufferHandle, BUFFER_INFO_SIZE_FILLED, &type, &filled, &size), "DSGetBufferInfo");
    if (describe_) {
      uint64_t value = 0;
      bool8_t incomplete = 0;
      type = INFO_DATATYPE_UINT64;
      size = sizeof value;
      check(m.DSGetBufferInfo(m.ds, d.BufferHandle, BUFFER_INFO_FRAMEID, &type, &value, &size), "DSGetBufferInfo");
      size = sizeof value;
      check(m.DSGetBufferInfo(m.ds, d.BufferHandle, BUFFER_INFO_TIMESTAMP, &type, &value, &size), "DSGetBufferInfo");
      type = INFO_DATATYPE_BOOL8;
      size = sizeof incomplete;
      check(m.DSGetBufferInfo(m.ds, d.BufferHandle, BUFFER_INFO_IS_INCOMPLETE, &type, &incomplete, &size), "DSGetBufferInfo");
    }
  }
  if (copyTo != nullptr) std::memcpy(copyTo, d.pUserPointer, std::min(filled, payload_));
  check(m.DSQueueBuffer(m.ds, d.BufferHandle), "DSQueueBuffer");
  return filled;
}

RawGenTLLoop::~RawGenTLLoop() {
  Impl& m = *impl_;
  if (m.started) m.DSStopAcquisition(m.ds, ACQ_STOP_FLAGS_DEFAULT);
  if (m.event != nullptr) m.GCUnregisterEvent(m.ds, EVENT_NEW_BUFFER);
  if (m.ds != nullptr) {
    m.DSFlushQueue(m.ds, ACQ_QUEUE_ALL_DISCARD);
    for (BUFFER_HANDLE b : m.buffers) m.DSRevokeBuffer(m.ds, b, nullptr, nullptr);
    m.DSClose(m.ds);
  }
  if (m.dev != nullptr) m.DevClose(m.dev);
  if (m.iface != nullptr) m.IFClose(m.iface);
  if (m.tl != nullptr) m.TLClose(m.tl);
  m.GCCloseLib();
  dlclose(m.lib);
  delete impl_;
}

}  // namespace vexabench
