/*
 * Hands out the table of image-library entry points and turns the library's status codes into
 * exceptions. A call to Lumexa() first looks for a replacement table; without one it reaches a
 * function-local static that opens the shared object, asks it for its ordinal array and fills each
 * table member from it. Any step that fails throws CUnexpectedError, so a half-filled table is not
 * handed out. The replacement pointer is the state shared between the setter and the readers.
 */
#include "LumexaTable.h"

#include <dlfcn.h>

#include <atomic>
#include <string>

#include "QnException.h"
#include "platform/DynamicLibrary.h"

namespace {

constexpr const char* kLibraryFile = "libLumexa.so";
constexpr const char* kFunction = "LumexaTable::Load";

std::atomic<const LumexaTable*> g_replacement{nullptr};

// The folder of the object that holds this code, with a trailing slash, or "".
std::string OwnFolder() {
  // dladdr finds the loaded object that contains this function's address. For "/opt/x/libA.so" the
  // last slash is at index 6, so the first 7 characters, "/opt/x/", are returned.
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

vexa::platform::DynamicLibrary OpenLibrary() {
  vexa::platform::DynamicLibrary library;
  const std::string folder = OwnFolder();
  if (!folder.empty() && library.Open(folder + kLibraryFile)) return library;
#if defined(VEXA_LUMEXA_DIR)
  // Programs of the build tree that link the library statically (sanitizers hide their
  // run path from the loader).
  if (library.Open(std::string(VEXA_LUMEXA_DIR "/") + kLibraryFile)) return library;
#endif
  // Last resort: a bare file name makes the loader use its own search path. The error text is read
  // after this attempt.
  if (!library.Open(kLibraryFile)) {
    QN_THROW(CUnexpectedError, "Can not load " + std::string(kLibraryFile) + ": " + library.LastError(),
             kFunction);
  }
  return library;
}

struct LoadedLibrary {
  vexa::platform::DynamicLibrary library;
  LumexaTable table;

  // The library member is declared before the table and opened in the initialiser list, so the
  // body can already look up symbols.
  LoadedLibrary() : library(OpenLibrary()) {
    using OrdinalTableFn = const LmProc* (*)(uint32_t*);
    auto getTable = reinterpret_cast<OrdinalTableFn>(library.Symbol("LmGetOrdinalTable"));
    if (getTable == nullptr) QN_THROW(CUnexpectedError, "Lumexa has no ordinal table", kFunction);
    // Starts at 0, so if the call leaves it untouched every ordinal is refused.
    uint32_t count = 0;
    const LmProc* entries = getTable(&count);
    // The ordinal is used directly as an array index: with a count of 30, ordinals 0 to 29 are
    // accepted and 30 throws, as does a null entry.
    auto entry = [&](uint32_t ordinal) {
      if (entries == nullptr || ordinal >= count || entries[ordinal] == nullptr) {
        QN_THROW(CUnexpectedError, "Lumexa has no ordinal " + std::to_string(ordinal), kFunction);
      }
      return entries[ordinal];
    };
#define VEXA_LUMEXA_FILL(ordinal, name) table.name = reinterpret_cast<decltype(table.name)>(entry(ordinal));
    VEXA_LUMEXA_OPERATIONS(VEXA_LUMEXA_FILL)
#undef VEXA_LUMEXA_FILL
  }
};

const LumexaTable& LoadedTable() {
  // Never unloaded: threads of the process may call into it until the very end.
  static LoadedLibrary* loaded = new LoadedLibrary();
  return loaded->table;
}

}  // namespace

const LumexaTable& Lumexa() {
  // The acquire load pairs with the release store in SetLumexaTable, so a thread that sees the
  // pointer also sees the table contents written before it was set.
  const LumexaTable* replacement = g_replacement.load(std::memory_order_acquire);
  return replacement != nullptr ? *replacement : LoadedTable();
}

void SetLumexaTable(const LumexaTable* pTable) { g_replacement.store(pTable, std::memory_order_release); }

// LM_OK has no case here, so it gives the default text too.
const char* LmStatusName(int32_t nStatus) {
  switch (nStatus) {
    case LM_PARAMETER_INVALID: return "LM_PARAMETER_INVALID";
    case LM_PARAMETER_OUT_OF_BOUND: return "LM_PARAMETER_OUT_OF_BOUND";
    case LM_NOT_ENOUGH_SYSTEM_MEMORY: return "LM_NOT_ENOUGH_SYSTEM_MEMORY";
    case LM_NOT_FIND_DEVICE: return "LM_NOT_FIND_DEVICE";
    case LM_STATUS_NOT_SUPPORTED: return "LM_STATUS_NOT_SUPPORTED";
    case LM_CPU_NOT_SUPPORT_ACCELERATE: return "LM_CPU_NOT_SUPPORT_ACCELERATE";
    case LM_PARAMETER_NOT_INITIALIZED: return "LM_PARAMETER_NOT_INITIALIZED";
    case LM_FILE_OPEN_FAIL: return "LM_FILE_OPEN_FAIL";
    case LM_FILE_READ_FAIL: return "LM_FILE_READ_FAIL";
    default: return "tagLM_STATUS Undefined";
  }
}

void LmStatusToException(int32_t nStatus, const char* szFunction, const char* szFile, int nLine) {
  if (nStatus == LM_OK) return;
  // Null file or function pointers become "", because a std::string must not be built from null.
  throw CUnexpectedError(LmStatusName(nStatus), szFile != nullptr ? szFile : "", nLine,
                         szFunction != nullptr ? szFunction : "", -1);
}
