// The producer instance and the library functions (GCInitLib, GCCloseLib, GCGetInfo, ...).
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "CallInstrument.h"
#include "CameraModel.h"
#include "FramePattern.h"
#include "GenTLStatus.h"
#include "SimTree.h"

namespace vexasim {

Producer& Producer::instance() {
  static Producer p;
  return p;
}

// The singletons the modules use are built first, so that they outlive the Producer, whose
// destructor closes whatever a consumer left open (and so joins the stream threads).
Producer::Producer() {
  HandleTable::instance();
  CallInstrument::instance();
  framePatternCacheInit();
  locateSelf();
}

Producer::~Producer() {
  if (initialized()) close();
}

// A hidden symbol: its address names this file even when another producer's exported
// functions were loaded globally first.
static void selfAnchor() {}

void Producer::locateSelf() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&selfAnchor), &info) != 0 && info.dli_fname != nullptr) {
    pathName_ = info.dli_fname;
  }
  const size_t slash = pathName_.rfind('/');
  fileName_ = slash == std::string::npos ? pathName_ : pathName_.substr(slash + 1);
  if (fileName_.empty()) fileName_ = "VexaSimCam.cti";
  const char* tmp = std::getenv("TMPDIR");
  const std::string stem = fileName_.substr(0, fileName_.rfind('.'));
  fileFolder_ = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/vexasimcam-" +
                std::to_string(::getpid()) + "-" + stem;
}

static void removeFolder(const std::string& folder) {
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
        ::unlink((folder + "/" + e->d_name).c_str());
      }
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

GC_ERROR Producer::init() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialized_) return fail(GC_ERR_RESOURCE_IN_USE, "GCInitLib already called");
  config_ = loadSystemConfig(fileName_);
  cameras_.clear();
  for (const DeviceConfig& d : config_.devices) {
    cameras_.push_back(std::make_shared<CameraModel>(d, config_.tlType, fileFolder_));
  }
  initialized_ = true;
  return GC_ERR_SUCCESS;
}

GC_ERROR Producer::close() {
  std::shared_ptr<SystemModule> system;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialized_) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called");
    system = system_;
  }
  if (system) closeSystem(system);
  std::lock_guard<std::mutex> lock(mutex_);
  cameras_.clear();
  initialized_ = false;
  removeFolder(fileFolder_);
  return GC_ERR_SUCCESS;
}

SystemConfig Producer::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

InfoValue Producer::info(TL_INFO_CMD cmd) const {
  const SystemConfig c = initialized() ? config() : loadSystemConfig(fileName_);
  switch (cmd) {
    case TL_INFO_ID: return InfoValue::text(c.id);
    case TL_INFO_VENDOR: return InfoValue::text(c.vendor);
    case TL_INFO_MODEL: return InfoValue::text(c.model);
    case TL_INFO_VERSION: return InfoValue::text(c.version);
    case TL_INFO_TLTYPE: return InfoValue::text(c.tlType);
    case TL_INFO_NAME: return InfoValue::text(fileName_);
    case TL_INFO_PATHNAME: return InfoValue::text(pathName_);
    case TL_INFO_DISPLAYNAME: return InfoValue::text(c.displayName);
    case TL_INFO_CHAR_ENCODING: return InfoValue::int32(TL_CHAR_ENCODING_ASCII);
    case TL_INFO_GENTL_VER_MAJOR: return InfoValue::uint32(1);
    case TL_INFO_GENTL_VER_MINOR: return InfoValue::uint32(5);
    default: return InfoValue();
  }
}

GC_ERROR Producer::openSystem(TL_HANDLE* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (system_) return fail(GC_ERR_RESOURCE_IN_USE, "the system module is already open");
  system_ = std::make_shared<SystemModule>(config_);
  HandleTable::instance().add(system_);
  *out = system_->handle();
  return GC_ERR_SUCCESS;
}

GC_ERROR Producer::closeSystem(const std::shared_ptr<SystemModule>& system) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (system_ != system) return fail(GC_ERR_INVALID_HANDLE, "not the open system module");
    system_.reset();
  }
  system->closeAll();
  HandleTable::instance().remove(system->handle());
  return GC_ERR_SUCCESS;
}

std::vector<std::shared_ptr<CameraModel>> Producer::cameras() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cameras_;
}

std::shared_ptr<CameraModel> Producer::cameraBySerial(const char* serial) const {
  if (serial == nullptr) return nullptr;
  for (const auto& c : cameras()) {
    if (c->config().serial == serial) return c;
  }
  return nullptr;
}

}  // namespace vexasim

using namespace vexasim;

GC_API GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(GCGetInfo, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer}, {"piSize", piSize});
  const InfoValue v = Producer::instance().info(iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
  // Not instrumented as a failure source: it must report the error of the call before it.
  const GC_ERROR code = lastErrorCode();
  const std::string text = lastErrorText();
  VEXA_SIM_ENTER(GCGetLastError, {"piErrorCode", piErrorCode}, {"sErrText", sErrText}, {"piSize", piSize});
  if (piErrorCode == nullptr || piSize == nullptr) return GC_ERR_INVALID_PARAMETER;
  *piErrorCode = code;
  const GC_ERROR st = copyTextOut(text, sErrText, piSize);
  fail(code, "%s", text.c_str());  // asking leaves the last error as it was
  return st;
}

GC_API GCInitLib(void) {
  VEXA_SIM_ENTER(GCInitLib);
  return Producer::instance().init();
}

GC_API GCCloseLib(void) {
  VEXA_SIM_ENTER(GCCloseLib);
  return Producer::instance().close();
}
