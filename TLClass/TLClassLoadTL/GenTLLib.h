#pragma once
// One loaded GenTL producer and its table of entry points.
//
// Ownership: the producer registry holds each CGenTLLib in a shared pointer, and every module
// object (CGcObject) holds a counted reference to the CGenTLLib it was made with, so the file
// stays loaded while any module of it lives, also after the registry let it go.
// Thread-safety: the table is filled once in the constructor and only read afterwards, from any
// thread, without a lock. Whether a producer function may run on several threads at once is the
// producer's matter.
#include <functional>
#include <memory>
#include <string>

#include "GenTLApi.h"
#include "platform/DynamicLibrary.h"

// Status of a call through an entry point that the producer does not export.
constexpr GC_ERROR GENTL_ENTRY_MISSING = -1;

// The calling thread remembers the name of the last missing entry point it called, so that the
// status -1 can be reported with its cause. Take returns it (null when none) and forgets it.
void NoteMissingGenTLEntry(const char* szName) noexcept;
const char* TakeMissingGenTLEntry() noexcept;

// A typed producer function. Calling a missing one returns GENTL_ENTRY_MISSING without a call.
template <typename Fn>
class CGenTLEntry;

template <typename... Args>
class CGenTLEntry<GC_ERROR (*)(Args...)> {
 public:
  using Pointer = GC_ERROR (*)(Args...);
  CGenTLEntry() = default;
  CGenTLEntry(Pointer p, const char* szName) : m_p(p), m_szName(szName) {}
  GC_ERROR operator()(Args... args) const {
    if (m_p != nullptr) return m_p(args...);
    NoteMissingGenTLEntry(m_szName);
    return GENTL_ENTRY_MISSING;
  }
  explicit operator bool() const { return m_p != nullptr; }
  Pointer Get() const { return m_p; }

 private:
  Pointer m_p = nullptr;
  const char* m_szName = "";
};

class CGenTLLib : public std::enable_shared_from_this<CGenTLLib> {
 public:
  // Returns the address exported under the name, or null.
  using SymbolResolver = std::function<void*(const char* name)>;

  // Loads the producer file (symbols bound now, kept local) and resolves the table; a missing
  // name leaves its entry empty and writes one trace line (an optional one: no line).
  // Throws CUnexpectedError (-1) "Failed to load file <path>\n" when the file does not load.
  explicit CGenTLLib(const std::string& strPath);
  // Builds the table from the resolver without loading a file (in-process producers).
  explicit CGenTLLib(const SymbolResolver& resolve);
  // Unloads the file; a refusal is traced. Never throws.
  virtual ~CGenTLLib();
  CGenTLLib(const CGenTLLib&) = delete;
  CGenTLLib& operator=(const CGenTLLib&) = delete;

#define VEXA_GENTL_DECLARE_ENTRY(name) CGenTLEntry<P##name> name;
  VEXA_GENTL_ENTRY_POINTS(VEXA_GENTL_DECLARE_ENTRY)
  // Newer functions the layer uses when present; their absence is no fault and writes no line.
  VEXA_GENTL_OPTIONAL_ENTRY_POINTS(VEXA_GENTL_DECLARE_ENTRY)
#undef VEXA_GENTL_DECLARE_ENTRY

 private:
  void* __GetProcAddress(const SymbolResolver& resolve, const char* name);
  void __ResolveAll(const SymbolResolver& resolve);

  vexa::platform::DynamicLibrary m_library;
};
