#include "FakeProducer.h"

#include <cassert>
#include <mutex>

namespace fake {
namespace {

Producer* g_current = nullptr;
std::mutex g_lock;  // tests may call from several threads at once

GC_ERROR ServeText(const Text& text, void* pBuffer, size_t* pSize) {
  if (pSize == nullptr) return GC_ERR_INVALID_PARAMETER;
  if (pBuffer == nullptr) {
    *pSize = text.reportedSize.value_or(text.bytes.size() + 1);
    return text.sizeStatus;
  }
  if (text.copyStatus != GC_ERR_SUCCESS) return text.copyStatus;
  size_t n = std::min(*pSize, text.bytes.size());
  std::memcpy(pBuffer, text.bytes.data(), n);
  if (n < *pSize) static_cast<char*>(pBuffer)[n++] = '\0';
  *pSize = n;
  return GC_ERR_SUCCESS;
}

GC_ERROR Info(const char* szFunction, int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  std::lock_guard<std::mutex> guard(g_lock);
  Producer& p = *g_current;
  p.calls.push_back({szFunction, nCommand});
  if (auto it = p.texts.find(nCommand); it != p.texts.end()) {
    if (pType) *pType = INFO_DATATYPE_STRING;
    return ServeText(it->second, pBuffer, pSize);
  }
  if (auto it = p.numbers.find(nCommand); it != p.numbers.end()) {
    if (it->second.status != GC_ERR_SUCCESS) return it->second.status;
    if (pBuffer == nullptr || pSize == nullptr || *pSize < it->second.width) return GC_ERR_BUFFER_TOO_SMALL;
    std::memcpy(pBuffer, &it->second.value, it->second.width);  // little-endian host
    *pSize = it->second.width;
    return GC_ERR_SUCCESS;
  }
  return GC_ERR_NOT_IMPLEMENTED;
}

GC_ERROR Id(uint32_t nIndex, char* pBuffer, size_t* pSize) {
  std::lock_guard<std::mutex> guard(g_lock);
  Producer& p = *g_current;
  ++p.idCalls;
  if (nIndex >= p.ids.size()) return GC_ERR_INVALID_INDEX;
  return ServeText(p.ids[nIndex], pBuffer, pSize);
}

GC_ERROR Count(uint32_t* pCount) {
  Producer& p = *g_current;
  if (p.countStatus != GC_ERR_SUCCESS) return p.countStatus;
  *pCount = p.count.value_or(static_cast<uint32_t>(p.ids.size()));
  return GC_ERR_SUCCESS;
}

GC_ERROR Access(uint64_t nAddress, size_t nSize, bool bWrite, void* pBuffer) {
  std::lock_guard<std::mutex> guard(g_lock);
  Producer& p = *g_current;
  (bWrite ? p.writes : p.reads).emplace_back(nAddress, nSize);
  if (p.readStatus != GC_ERR_SUCCESS) return p.readStatus;
  if (bWrite && p.writeStatus != GC_ERR_SUCCESS) return p.writeStatus;
  if (nAddress < p.memoryBase || nAddress - p.memoryBase > p.memory.size() ||
      nSize > p.memory.size() - (nAddress - p.memoryBase))
    return GC_ERR_INVALID_ADDRESS;
  char* pMemory = &p.memory[nAddress - p.memoryBase];
  if (bWrite) std::memcpy(pMemory, pBuffer, nSize);
  else std::memcpy(pBuffer, pMemory, nSize);
  return GC_ERR_SUCCESS;
}

GC_ERROR FakeGCGetLastError(GC_ERROR* pCode, char* pText, size_t* pSize) {
  std::lock_guard<std::mutex> guard(g_lock);
  ++g_current->lastErrorCalls;
  if (pCode) *pCode = GC_ERR_ERROR;
  return ServeText(g_current->lastError, pText, pSize);
}
GC_ERROR FakeGCGetInfo(TL_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) { return Info("GCGetInfo", c, t, b, s); }
GC_ERROR FakeTLGetInterfaceInfo(TL_HANDLE, const char*, INTERFACE_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) {
  return Info("TLGetInterfaceInfo", c, t, b, s);
}
GC_ERROR FakeIFGetDeviceInfo(IF_HANDLE, const char*, DEVICE_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) {
  return Info("IFGetDeviceInfo", c, t, b, s);
}
GC_ERROR FakeDSGetInfo(DS_HANDLE, STREAM_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) {
  return Info("DSGetInfo", c, t, b, s);
}
GC_ERROR FakeDSGetBufferInfo(DS_HANDLE, BUFFER_HANDLE, BUFFER_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) {
  return Info("DSGetBufferInfo", c, t, b, s);
}
GC_ERROR FakeTLGetNumInterfaces(TL_HANDLE, uint32_t* n) { return Count(n); }
GC_ERROR FakeIFGetNumDevices(IF_HANDLE, uint32_t* n) { return Count(n); }
GC_ERROR FakeTLGetInterfaceID(TL_HANDLE, uint32_t i, char* b, size_t* s) { return Id(i, b, s); }
GC_ERROR FakeIFGetDeviceID(IF_HANDLE, uint32_t i, char* b, size_t* s) { return Id(i, b, s); }
GC_ERROR FakeDevGetDataStreamID(DEV_HANDLE, uint32_t i, char* b, size_t* s) { return Id(i, b, s); }
GC_ERROR FakeGCGetNumPortURLs(PORT_HANDLE, uint32_t* n) {
  Producer& p = *g_current;
  if (p.urlCountStatus != GC_ERR_SUCCESS) return p.urlCountStatus;
  *n = p.urlCount.value_or(static_cast<uint32_t>(p.urls.size()));
  return GC_ERR_SUCCESS;
}
GC_ERROR FakeGCGetPortURLInfo(PORT_HANDLE, uint32_t i, URL_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) {
  Producer& p = *g_current;
  if (c != URL_INFO_URL || i >= p.urls.size()) return GC_ERR_INVALID_PARAMETER;
  if (t) *t = INFO_DATATYPE_STRING;
  return ServeText(p.urls[i], b, s);
}
GC_ERROR FakeGCGetPortInfo(PORT_HANDLE, PORT_INFO_CMD c, INFO_DATATYPE* t, void* b, size_t* s) {
  if (c != PORT_INFO_PORTNAME) return GC_ERR_NOT_IMPLEMENTED;
  if (t) *t = INFO_DATATYPE_STRING;
  return ServeText(g_current->portName, b, s);
}
GC_ERROR FakeGCReadPort(PORT_HANDLE, uint64_t a, void* b, size_t* s) {
  *s -= std::min(*s, g_current->shortReadBy);
  return Access(a, *s, false, b);
}
GC_ERROR FakeGCWritePort(PORT_HANDLE, uint64_t a, const void* b, size_t* s) {
  *s -= std::min(*s, g_current->shortWriteBy);
  return Access(a, *s, true, const_cast<void*>(b));
}

void* Lookup(const char* name) {
  static const std::map<std::string, void*> table = {
      {"GCGetLastError", reinterpret_cast<void*>(&FakeGCGetLastError)},
      {"GCGetInfo", reinterpret_cast<void*>(&FakeGCGetInfo)},
      {"TLGetInterfaceInfo", reinterpret_cast<void*>(&FakeTLGetInterfaceInfo)},
      {"IFGetDeviceInfo", reinterpret_cast<void*>(&FakeIFGetDeviceInfo)},
      {"DSGetInfo", reinterpret_cast<void*>(&FakeDSGetInfo)},
      {"DSGetBufferInfo", reinterpret_cast<void*>(&FakeDSGetBufferInfo)},
      {"TLGetNumInterfaces", reinterpret_cast<void*>(&FakeTLGetNumInterfaces)},
      {"IFGetNumDevices", reinterpret_cast<void*>(&FakeIFGetNumDevices)},
      {"TLGetInterfaceID", reinterpret_cast<void*>(&FakeTLGetInterfaceID)},
      {"IFGetDeviceID", reinterpret_cast<void*>(&FakeIFGetDeviceID)},
      {"DevGetDataStreamID", reinterpret_cast<void*>(&FakeDevGetDataStreamID)},
      {"GCGetNumPortURLs", reinterpret_cast<void*>(&FakeGCGetNumPortURLs)},
      {"GCGetPortURLInfo", reinterpret_cast<void*>(&FakeGCGetPortURLInfo)},
      {"GCGetPortInfo", reinterpret_cast<void*>(&FakeGCGetPortInfo)},
      {"GCReadPort", reinterpret_cast<void*>(&FakeGCReadPort)},
      {"GCWritePort", reinterpret_cast<void*>(&FakeGCWritePort)},
  };
  auto it = table.find(name);
  return it == table.end() ? nullptr : it->second;
}

}  // namespace

Producer::Producer() {
  assert(g_current == nullptr);
  g_current = this;
}

Producer::~Producer() { g_current = nullptr; }

std::unique_ptr<CGenTLLib> Producer::MakeLib() {
  return std::make_unique<CGenTLLib>(
      [this](const char* name) { return missing.count(name) ? nullptr : Lookup(name); });
}

std::vector<int32_t> Producer::Asked(const std::string& function) const {
  std::vector<int32_t> result;
  for (const Call& call : calls)
    if (call.function == function) result.push_back(call.command);
  return result;
}

}  // namespace fake
