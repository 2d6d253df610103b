// The system module and the GenTL TL* functions.
#include <cstring>

#include "CallInstrument.h"
#include "CameraModel.h"
#include "GenTLStatus.h"
#include "SimTree.h"

namespace vexasim {

// Builds from config_, the member copy, because the features keep referring to it after the
// caller's config may be gone. The order matters: buildFeatures takes the interface count once, so
// interfaces_ must be filled before it, and toXml renders features_, so the description comes
// last.
SystemModule::SystemModule(const SystemConfig& config) : config_(config) {
  const std::string folder = Producer::instance().fileFolder();
  for (const InterfaceConfig& i : config_.interfaces) {
    // An interface without a type of its own takes the system's: with a system of type GEV, an
    // empty tlType becomes GEV, while any other text is kept.
    interfaces_.push_back(std::make_shared<InterfaceModule>(i, i.tlType.empty() ? config_.tlType : i.tlType, folder));
  }
  buildFeatures();
  description_ = std::make_unique<Description>(
      "VexaSimCam_System", features_.toXml("VexaSimCamSystem", config_.vendor, "Vexa simulated system"),
      config_.url, folder);
}

void SystemModule::buildFeatures() {
  FeatureMap& m = features_;
  m.addCategory("Root", "");
  m.addCategory("SystemInformation", "Root");
  m.addCategory("InterfaceEnumeration", "Root");
  // The getters below capture c by reference, which binds them to config_ itself and not to this
  // local name, so they stay valid after the function returns, for as long as the module lives.
  const SystemConfig& c = config_;
  Producer& p = Producer::instance();
  m.addString("TLID", 0x000, 64, [&c] { return c.id; }).in("SystemInformation");
  m.addString("TLVendorName", 0x040, 64, [&c] { return c.vendor; }).in("SystemInformation");
  m.addString("TLModelName", 0x080, 64, [&c] { return c.model; }).in("SystemInformation");
  m.addString("TLVersion", 0x0C0, 64, [&c] { return c.version; }).in("SystemInformation");
  m.addString("TLType", 0x100, 64, [&c] { return c.tlType; }).in("SystemInformation");
  m.addString("TLPath", 0x140, 256, [&p] { return p.pathName(); }).in("SystemInformation");
  m.addInt("GenTLVersionMajor", 0x240, 4, [] { return int64_t{1}; }).in("SystemInformation");
  m.addInt("GenTLVersionMinor", 0x244, 4, [] { return int64_t{5}; }).in("SystemInformation");
  // Only raises the flag; interfaces_ is left as the constructor filled it.
  m.addCommand("InterfaceUpdateList", 0x300, [this] { listChanged_ = true; return GC_ERR_SUCCESS; })
      .in("InterfaceEnumeration");
  const int64_t count = static_cast<int64_t>(interfaces_.size());
  // The count is captured by value, so the maximum is fixed here: three interfaces give 2.
  m.addHidden("SimInterfaceSelectorMax", 0x308, [count] { return count - 1; });
  // selected() below uses the stored value directly as an index into interfaces_, so it has to lie
  // in 0 to count - 1, which is the range declared here. The reference is kept because the
  // selected features are attached further down, and only if there are interfaces.
  Feature& selector =
      m.addInt("InterfaceSelector", 0x304, 4, [this] { return selector_.load(); },
               [this](int64_t v) { selector_ = v; return GC_ERR_SUCCESS; })
          .range(0, count > 0 ? count - 1 : 0).maxFrom("SimInterfaceSelectorMax")
          .in("InterfaceEnumeration");
  // Reads the selector on each call, so one set of nodes answers for whichever interface is
  // selected at that moment. The deduced return type drops any reference, so the getters work on a
  // config returned by value.
  auto selected = [this] { return interfaces_[static_cast<size_t>(selector_.load())]->config(); };
  // Without interfaces there is nothing to select: no references to absent nodes.
  if (count == 0) return;
  selector.selects({"InterfaceID", "InterfaceDisplayName"});
  m.addString("InterfaceID", 0x340, 64, [selected] { return selected().id; }).in("InterfaceEnumeration");
  m.addString("InterfaceDisplayName", 0x380, 64, [selected] { return selected().displayName; })
      .in("InterfaceEnumeration");
  // The system's own type decides, not that of an interface: a system of another type gets no Gev
  // nodes even if one of its interfaces is set to GEV. Because of the return above, the Gev
  // version nodes also need at least one interface.
  if (c.tlType != "GEV") return;
  m.addInt("GevInterfaceMACAddress", 0x400, 8, [selected] { return static_cast<int64_t>(selected().mac); })
      .in("InterfaceEnumeration");
  m.addInt("GevInterfaceDefaultIPAddress", 0x408, 4, [selected] { return int64_t{selected().ip}; })
      .in("InterfaceEnumeration");
  m.addInt("GevInterfaceDefaultSubnetMask", 0x40C, 4, [selected] { return int64_t{selected().mask}; })
      .in("InterfaceEnumeration");
  m.addInt("GevInterfaceDefaultGateway", 0x410, 4, [selected] { return int64_t{selected().gateway}; })
      .in("InterfaceEnumeration");
  m.addInt("GevVersionMajor", 0x420, 4, [] { return int64_t{2}; }).in("SystemInformation");
  m.addInt("GevVersionMinor", 0x424, 4, [] { return int64_t{0}; }).in("SystemInformation");
}

// Linear search for an exact match; if two interfaces shared an id, the first in configuration
// order would win. Null and unknown ids both give a null pointer, which the TL functions turn into
// GC_ERR_INVALID_ID. The null test comes first because the comparison reads id as a C string.
std::shared_ptr<InterfaceModule> SystemModule::interfaceById(const char* id) const {
  if (id == nullptr) return nullptr;
  for (const auto& i : interfaces_) {
    if (i->config().id == id) return i;
  }
  return nullptr;
}

void SystemModule::closeAll() {
  for (const auto& i : interfaces_) {
    // exchange tests and clears in one step, so of two concurrent calls only one closes a given
    // interface and removes its handle.
    if (i->opened.exchange(false)) {
      i->closeAll();
      HandleTable::instance().remove(i->handle());
    }
  }
  unregisterAllEvents();
}

InfoValue interfaceInfoOf(const InterfaceModule& i, INTERFACE_INFO_CMD cmd) {
  switch (cmd) {
    case INTERFACE_INFO_ID: return InfoValue::text(i.config().id);
    case INTERFACE_INFO_DISPLAYNAME: return InfoValue::text(i.config().displayName);
    // Asks the module and not its config, whose tlType may be empty when the interface takes the
    // system's.
    case INTERFACE_INFO_TLTYPE: return InfoValue::text(i.tlType());
    // An empty value marks the command as unknown; TLGetInterfaceInfo tests available() and
    // answers GC_ERR_INVALID_PARAMETER.
    default: return InfoValue();
  }
}

}  // namespace vexasim

using namespace vexasim;

GC_API TLOpen(TL_HANDLE* phTL) {
  VEXA_SIM_ENTER(TLOpen, {"phTL", phTL});
  // Checked before the argument, so a NULL phTL before GCInitLib still answers
  // GC_ERR_NOT_INITIALIZED.
  if (!Producer::instance().initialized()) return fail(GC_ERR_NOT_INITIALIZED, "GCInitLib not called");
  if (phTL == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "phTL is NULL");
  return Producer::instance().openSystem(phTL);
}

GC_API TLClose(TL_HANDLE hTL) {
  VEXA_SIM_ENTER(TLClose, {"hTL", hTL});
  // This reference keeps the module alive until closeSystem has returned, even if every other
  // owner lets go of it meanwhile.
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  return Producer::instance().closeSystem(s);
}

GC_API TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize) {
  VEXA_SIM_ENTER(TLGetInfo, {"hTL", hTL}, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer});
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  // The values come from the producer; the handle only has to be a valid system handle.
  const InfoValue v = Producer::instance().info(iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces) {
  VEXA_SIM_ENTER(TLGetNumInterfaces, {"hTL", hTL}, {"piNumIfaces", piNumIfaces});
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  if (piNumIfaces == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "piNumIfaces is NULL");
  *piNumIfaces = static_cast<uint32_t>(s->interfaces().size());
  // Has to follow the store above, as it is handed the caller's pointer to the finished count.
  CallInstrument::instance().adjustCount(Entry::TLGetNumInterfaces, GC_ERR_SUCCESS, piNumIfaces);
  return GC_ERR_SUCCESS;
}

GC_API TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize) {
  VEXA_SIM_ENTER(TLGetInterfaceID, {"hTL", hTL}, {"iIndex", iIndex}, {"sID", sID});
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  // The bounds check and the access use this one local list. With two interfaces, index 1 is the
  // last valid one and 2 answers GC_ERR_INVALID_INDEX.
  const auto list = s->interfaces();
  if (iIndex >= list.size()) return fail(GC_ERR_INVALID_INDEX, "interface index %u of %zu", iIndex, list.size());
  return copyTextOut(list[iIndex]->config().id, sID, piSize);
}

GC_API TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                          INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(TLGetInterfaceInfo, {"hTL", hTL}, {"sIfaceID", sIfaceID}, {"iInfoCmd", iInfoCmd});
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  if (sIfaceID == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "sIfaceID is NULL");
  const auto i = s->interfaceById(sIfaceID);
  if (!i) return fail(GC_ERR_INVALID_ID, "unknown interface %s", sIfaceID);
  const InfoValue v = interfaceInfoOf(*i, iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown interface info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface) {
  VEXA_SIM_ENTER(TLOpenInterface, {"hTL", hTL}, {"sIfaceID", sIfaceID}, {"phIface", phIface});
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  // Both pointers are checked before the interface is marked open, so a call rejected here leaves
  // it free to be opened.
  if (sIfaceID == nullptr || phIface == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "NULL argument");
  const auto i = s->interfaceById(sIfaceID);
  if (!i) return fail(GC_ERR_INVALID_ID, "unknown interface %s", sIfaceID);
  // Claims the interface atomically: of two concurrent opens one goes on and the other gets
  // GC_ERR_RESOURCE_IN_USE.
  if (i->opened.exchange(true)) return fail(GC_ERR_RESOURCE_IN_USE, "interface %s already open", sIfaceID);
  HandleTable::instance().add(i);
  *phIface = i->handle();
  return GC_ERR_SUCCESS;
}

GC_API TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout) {
  VEXA_SIM_ENTER(TLUpdateInterfaceList, {"hTL", hTL}, {"pbChanged", pbChanged}, {"iTimeout", iTimeout});
  std::shared_ptr<SystemModule> s;
  if (GC_ERROR st = lookup(hTL, s, "system")) return st;
  // Taken before pbChanged is looked at, so a NULL pbChanged skips only the report. Nothing is
  // waited for.
  const bool changed = s->takeListChanged();
  if (pbChanged != nullptr) *pbChanged = changed ? 1 : 0;
  return GC_ERR_SUCCESS;
}
