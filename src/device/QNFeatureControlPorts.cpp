// Raw register access through the module's port, single and stacked.
//
// Unlike the node-map operations these go straight to the producer, so they run the same
// guards: after the owner's close the handle is gone, after Uninit the producer itself.
#include <algorithm>
#include <limits>
#include <new>

#include "DataStream.h"
#include "Device.h"
#include "GenTLErrrorCodeVerifier.h"
#include "GenTLLib.h"
#include "Log.h"
#include "QNFeatureControl.h"

// A device takes precedence over a data stream. Only KIND_DEVICE_REMOTE goes to the remote port;
// any other kind on a device uses the module's own handle as its port. With neither pointer set,
// access is returned as constructed, and the callers test pLib for that.
CQNFeatureControl::SPortAccess CQNFeatureControl::_GetPortAccess() {
  SPortAccess access;
  if (m_objDevicePointer) {
    access.pLib = m_objDevicePointer->GetProducer();
    access.hPort = m_nKind == KIND_DEVICE_REMOTE ? m_objDevicePointer->GetRemotePortHandle()
                                                 : static_cast<PORT_HANDLE>(m_objDevicePointer->GetHandle());
  } else if (m_objDataStreamPointer) {
    access.pLib = m_objDataStreamPointer->GetProducer();
    access.hPort = m_objDataStreamPointer->GetHandle();
  }
  return access;
}

// Builds the producer's form of the host's list in a new array that the caller must release with
// _FreePortRegStack. Only the entries are copied: pBuffer still points at the host's memory, so a
// stacked read lands there directly and needs no copying back. pEntries must hold at least
// nNumEntries entries.
std::uint32_t CQNFeatureControl::_QNRegStack2PortRegStack(const QN_REGISTER_STACK_ENTRY* pEntries,
                                                          PORT_REGISTER_STACK_ENTRY** ppPortEntries,
                                                          std::uint64_t nNumEntries) {
  // A count whose byte size does not fit is refused like memory that cannot be had. The
  // entries' buffer addresses are the host's word: an unmapped one cannot be caught here.
  if (nNumEntries > std::numeric_limits<std::size_t>::max() / sizeof(PORT_REGISTER_STACK_ENTRY))
    throw std::bad_alloc();
  // A count of 0 still allocates one entry, so the pointer handed on refers to a real element; the
  // loop then fills nothing.
  auto* pConverted = new PORT_REGISTER_STACK_ENTRY[nNumEntries == 0 ? 1 : nNumEntries];
  for (std::uint64_t i = 0; i < nNumEntries; ++i) {
    pConverted[i].Address = pEntries[i].nAddress;
    pConverted[i].pBuffer = pEntries[i].pBuffer;
    pConverted[i].Size = pEntries[i].nSize;
  }
  *ppPortEntries = pConverted;
  return static_cast<std::uint32_t>(nNumEntries);
}

// Accepts a null argument or an already released array, and clears the caller's pointer so that a
// second call does nothing.
void CQNFeatureControl::_FreePortRegStack(PORT_REGISTER_STACK_ENTRY** ppPortEntries) {
  if (ppPortEntries == nullptr || *ppPortEntries == nullptr) return;
  delete[] *ppPortEntries;
  *ppPortEntries = nullptr;
}

// Shared body of ReadPort and WritePort. A failure status is logged with the address and then
// turned into an exception, so the success line is reached only after a completed transfer. A
// failed device read at 0x200 logs "[ReadPort address:0x200 fail!]"; an interface control drops
// the exclamation mark and logs no success.
void CQNFeatureControl::__PortCall(bool bWrite, std::uint64_t nAddress, void* pBuffer, std::uint64_t* pnSize,
                                   const char* szFunction) {
  const SPortAccess access = _GetPortAccess();
  if (access.pLib == nullptr) m_pToken->Check(QN_SOURCE_FILE, __LINE__, szFunction);
  auto* pnBytes = reinterpret_cast<std::size_t*>(pnSize);
  const GC_ERROR nStatus = bWrite ? access.pLib->GCWritePort(access.hPort, nAddress, pBuffer, pnBytes)
                                  : access.pLib->GCReadPort(access.hPort, nAddress, pBuffer, pnBytes);
  const char* szWord = bWrite ? "WritePort" : "ReadPort";
  if (nStatus != GC_ERR_SUCCESS)
    QN_LOG_ERROR(m_strDeviceID.c_str(), "[%s address:0x%llX fail%s]", szWord, static_cast<unsigned long long>(nAddress),
                 m_nKind == KIND_INTERFACE ? "" : "!");
  GENTL_THROW_IF_FAILED(nStatus, access.pLib, szFunction);
  if (m_nKind != KIND_INTERFACE) QN_LOG_INFO(m_strDeviceID.c_str(), "[%s success!]", szWord);
}

void CQNFeatureControl::__StackedPortCall(bool bWrite, QN_REGISTER_STACK_ENTRY* pEntries,
                                          std::uint64_t* pnNumEntries, const char* szFunction) {
  // Tested before the port is looked up, because the count is dereferenced below and the
  // conversion reads the entries.
  if (pEntries == nullptr || pnNumEntries == nullptr) {
    if (m_nKind != KIND_INTERFACE) QN_LOG_ERROR(m_strDeviceID.c_str(), "[Invalid Param]");
    QN_THROW(CInvalidParameterError, "Invalid Param", szFunction);
  }
  const SPortAccess access = _GetPortAccess();
  if (access.pLib == nullptr) m_pToken->Check(QN_SOURCE_FILE, __LINE__, szFunction);
  // Kept from before the call because the producer gets the address of the same counter and may
  // overwrite it; the failure lines need the host's array size.
  const std::uint64_t nHostEntries = *pnNumEntries;
  PORT_REGISTER_STACK_ENTRY* pPortEntries = nullptr;
  _QNRegStack2PortRegStack(pEntries, &pPortEntries, nHostEntries);
  auto* pnCount = reinterpret_cast<std::size_t*>(pnNumEntries);
  const GC_ERROR nStatus = bWrite ? access.pLib->GCWritePortStacked(access.hPort, pPortEntries, pnCount)
                                  : access.pLib->GCReadPortStacked(access.hPort, pPortEntries, pnCount);
  // Released before the status can throw, so a failed call does not leak the array. The code below
  // uses only the host's pEntries.
  _FreePortRegStack(&pPortEntries);
  const char* szWord = bWrite ? "WritePortStacked" : "ReadPortStacked";
  if (nStatus != GC_ERR_SUCCESS && m_nKind == KIND_INTERFACE) {
    // The producer's count is its word; the lines stop at the host's own array.
    const std::uint64_t nLines = std::min<std::uint64_t>(*pnNumEntries, nHostEntries);
    // With 4 host entries and a producer count of 2, entries 0 and 1 are logged; a count of 9 is
    // cut to 4.
    for (std::uint64_t i = 0; i < nLines; ++i)
      QN_LOG_ERROR("", "[%s address:0x%llx fail]", szWord, static_cast<unsigned long long>(pEntries[i].nAddress));
  }
  GENTL_THROW_IF_FAILED(nStatus, access.pLib, szFunction);
  if (m_nKind != KIND_INTERFACE) QN_LOG_INFO(m_strDeviceID.c_str(), "[%s success!]", szWord);
}

void CQNFeatureControl::ReadPort(std::uint64_t nAddress, void* pBuffer, std::uint64_t* pnSize) {
  QN_CONTROL_CALL("CQNFeatureControl::ReadPort",
                  [&] { __PortCall(false, nAddress, pBuffer, pnSize, "CQNFeatureControl::ReadPort"); });
}

// The const is cast away only to share __PortCall with the read; with bWrite true the buffer goes
// to GCWritePort, which does not modify it.
void CQNFeatureControl::WritePort(std::uint64_t nAddress, const void* pBuffer, std::uint64_t* pnSize) {
  QN_CONTROL_CALL("CQNFeatureControl::WritePort", [&] {
    __PortCall(true, nAddress, const_cast<void*>(pBuffer), pnSize, "CQNFeatureControl::WritePort");
  });
}

void CQNFeatureControl::ReadPortStacked(QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries) {
  QN_CONTROL_CALL("CQNFeatureControl::ReadPortStacked",
                  [&] { __StackedPortCall(false, pEntries, pnNumEntries, "CQNFeatureControl::ReadPortStacked"); });
}

void CQNFeatureControl::WritePortStacked(QN_REGISTER_STACK_ENTRY* pEntries, std::uint64_t* pnNumEntries) {
  QN_CONTROL_CALL("CQNFeatureControl::WritePortStacked",
                  [&] { __StackedPortCall(true, pEntries, pnNumEntries, "CQNFeatureControl::WritePortStacked"); });
}
