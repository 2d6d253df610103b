#include "GenTLLib.h"

#include "DebugTrace.h"
#include "Helper.h"
#include "Log.h"
#include "QnException.h"

namespace {
thread_local const char* t_szMissingEntry = nullptr;
}  // namespace

void NoteMissingGenTLEntry(const char* szName) noexcept { t_szMissingEntry = szName; }

const char* TakeMissingGenTLEntry() noexcept {
  const char* szName = t_szMissingEntry;
  t_szMissingEntry = nullptr;
  return szName;
}

CGenTLLib::CGenTLLib(const std::string& strPath) {
  if (!m_library.Open(strPath)) {
    std::string strMessage = FormatString("Failed to load file %s\n", strPath.c_str());
    QN_LOG_ERROR("", "[%s]", strMessage.c_str());
    QN_THROW_CODE(-1, strMessage, "CGenTLLib::CGenTLLib");
  }
  __ResolveAll([this](const char* name) { return m_library.Symbol(name); });
}

CGenTLLib::CGenTLLib(const SymbolResolver& resolve) { __ResolveAll(resolve); }

CGenTLLib::~CGenTLLib() {
  if (m_library.IsOpen() && !m_library.Close()) {
    try {
      CDebugTrace::GetInstance()->Write("FreeLibrary failed");
    } catch (...) {
    }
  }
}

void CGenTLLib::__ResolveAll(const SymbolResolver& resolve) {
#define VEXA_GENTL_RESOLVE_ENTRY(name) \
  name = CGenTLEntry<P##name>(reinterpret_cast<P##name>(__GetProcAddress(resolve, #name)), #name);
  VEXA_GENTL_ENTRY_POINTS(VEXA_GENTL_RESOLVE_ENTRY)
#undef VEXA_GENTL_RESOLVE_ENTRY
#define VEXA_GENTL_RESOLVE_OPTIONAL(name) \
  name = CGenTLEntry<P##name>(reinterpret_cast<P##name>(resolve ? resolve(#name) : nullptr), #name);
  VEXA_GENTL_OPTIONAL_ENTRY_POINTS(VEXA_GENTL_RESOLVE_OPTIONAL)
#undef VEXA_GENTL_RESOLVE_OPTIONAL
}

void* CGenTLLib::__GetProcAddress(const SymbolResolver& resolve, const char* name) {
  void* pAddress = resolve ? resolve(name) : nullptr;
  if (pAddress == nullptr)
    CDebugTrace::GetInstance()->Write(FormatString("Failed to get ProcAddress %s\n", name));
  return pAddress;
}
