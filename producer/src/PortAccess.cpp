// The GenTL port functions, served by every module: register reads and writes, port
// information and the description-file URLs.
#include "CallInstrument.h"
#include "GenTLStatus.h"
#include "SimTree.h"
#include "TestFaults.h"

namespace vexasim {

static GC_ERROR findPort(PORT_HANDLE h, std::shared_ptr<Module>& m) { return lookup(h, m, "port"); }

static GC_ERROR readPort(const Module& m, uint64_t address, void* buffer, size_t size) {
  if (GC_ERROR st = m.checkPortAccess(false)) return st;
  if (GC_ERROR st = TestFaults::instance().registerStatus(m.features().portName(), address, size)) return st;
  GC_ERROR st = GC_ERR_SUCCESS;
  if (m.description().read(address, buffer, size, st)) return st;
  return m.features().read(address, buffer, size);
}

static GC_ERROR writePort(const Module& m, uint64_t address, const void* buffer, size_t size) {
  if (GC_ERROR st = m.checkPortAccess(true)) return st;
  if (GC_ERROR st = TestFaults::instance().registerStatus(m.features().portName(), address, size)) return st;
  uint8_t probe = 0;
  GC_ERROR st = GC_ERR_SUCCESS;
  if (m.description().read(address, &probe, 1, st)) return fail(GC_ERR_ACCESS_DENIED, "the description file is read-only");
  return m.features().write(address, buffer, size);
}

static InfoValue portInfo(const Module& m, PORT_INFO_CMD cmd) {
  switch (cmd) {
    case PORT_INFO_ID: return InfoValue::text(m.portId());
    case PORT_INFO_VENDOR: return InfoValue::text("Vexa");
    case PORT_INFO_MODEL: return InfoValue::text(m.portModel());
    case PORT_INFO_TLTYPE: return InfoValue::text(m.tlType());
    case PORT_INFO_MODULE: return InfoValue::text(m.portModule());
    case PORT_INFO_LITTLE_ENDIAN: return InfoValue::boolean(true);
    case PORT_INFO_BIG_ENDIAN: return InfoValue::boolean(false);
    case PORT_INFO_ACCESS_READ: return InfoValue::boolean(true);
    case PORT_INFO_ACCESS_WRITE: return InfoValue::boolean(m.checkPortAccess(true) == GC_ERR_SUCCESS);
    case PORT_INFO_ACCESS_NA: return InfoValue::boolean(false);
    case PORT_INFO_ACCESS_NI: return InfoValue::boolean(false);
    case PORT_INFO_VERSION: return InfoValue::text("1.0.0");
    case PORT_INFO_PORTNAME: return InfoValue::text(m.features().portName());
    default: return InfoValue();
  }
}

}  // namespace vexasim

using namespace vexasim;

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(GCReadPort, {"hPort", hPort}, {"iAddress", iAddress}, {"pBuffer", pBuffer},
                 {"iSize", piSize != nullptr ? *piSize : 0});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  if (pBuffer == nullptr || piSize == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "NULL argument");
  return readPort(*m, iAddress, pBuffer, *piSize);
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(GCWritePort, {"hPort", hPort}, {"iAddress", iAddress}, {"pBuffer", pBuffer},
                 {"iSize", piSize != nullptr ? *piSize : 0});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  if (pBuffer == nullptr || piSize == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "NULL argument");
  return writePort(*m, iAddress, pBuffer, *piSize);
}

GC_API GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize) {
  VEXA_SIM_ENTER(GCGetPortURL, {"hPort", hPort}, {"sURL", sURL});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  return copyTextOut(m->description().url(0), sURL, piSize);
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                     void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(GCGetPortInfo, {"hPort", hPort}, {"iInfoCmd", iInfoCmd}, {"pBuffer", pBuffer});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  const InfoValue v = portInfo(*m, iInfoCmd);
  if (!v.available()) return fail(GC_ERR_INVALID_PARAMETER, "unknown port info command %d", iInfoCmd);
  return v.copyOut(piType, pBuffer, piSize);
}

GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs) {
  VEXA_SIM_ENTER(GCGetNumPortURLs, {"hPort", hPort}, {"piNumURLs", piNumURLs});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  if (piNumURLs == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "piNumURLs is NULL");
  *piNumURLs = m->description().urlCount();
  return GC_ERR_SUCCESS;
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                        INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
  VEXA_SIM_ENTER(GCGetPortURLInfo, {"hPort", hPort}, {"iURLIndex", iURLIndex}, {"iInfoCmd", iInfoCmd},
                 {"pBuffer", pBuffer});
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  const Description& d = m->description();
  if (iURLIndex >= d.urlCount()) return fail(GC_ERR_INVALID_INDEX, "URL index %u of %u", iURLIndex, d.urlCount());
  const InfoValue v = d.urlInfo(iURLIndex, iInfoCmd);
  if (!v.available()) {
    return iInfoCmd >= URL_INFO_URL && iInfoCmd <= URL_INFO_FILENAME
               ? fail(GC_ERR_NOT_AVAILABLE, "URL info %d not available", iInfoCmd)
               : fail(GC_ERR_INVALID_PARAMETER, "unknown URL info command %d", iInfoCmd);
  }
  return v.copyOut(piType, pBuffer, piSize);
}

template <typename Fn>
static GC_ERROR stacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries, Fn fn) {
  std::shared_ptr<Module> m;
  if (GC_ERROR st = findPort(hPort, m)) return st;
  if (pEntries == nullptr || piNumEntries == nullptr) return fail(GC_ERR_INVALID_PARAMETER, "NULL argument");
  const size_t n = *piNumEntries;
  for (size_t i = 0; i < n; ++i) {
    const PORT_REGISTER_STACK_ENTRY& e = pEntries[i];
    const GC_ERROR st = e.pBuffer == nullptr ? fail(GC_ERR_INVALID_PARAMETER, "entry %zu has no buffer", i)
                                             : fn(*m, e);
    if (st != GC_ERR_SUCCESS) {
      *piNumEntries = i;  // the entries done before the failing one
      return st;
    }
  }
  return GC_ERR_SUCCESS;
}

GC_API GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  VEXA_SIM_ENTER(GCReadPortStacked, {"hPort", hPort}, {"pEntries", pEntries},
                 {"iNumEntries", piNumEntries != nullptr ? *piNumEntries : 0});
  return stacked(hPort, pEntries, piNumEntries, [](const Module& m, const PORT_REGISTER_STACK_ENTRY& e) {
    return readPort(m, e.Address, e.pBuffer, e.Size);
  });
}

GC_API GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
  VEXA_SIM_ENTER(GCWritePortStacked, {"hPort", hPort}, {"pEntries", pEntries},
                 {"iNumEntries", piNumEntries != nullptr ? *piNumEntries : 0});
  return stacked(hPort, pEntries, piNumEntries, [](const Module& m, const PORT_REGISTER_STACK_ENTRY& e) {
    return writePort(m, e.Address, e.pBuffer, e.Size);
  });
}
