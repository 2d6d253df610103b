#pragma once
// Complete information lists of a system module (its interfaces) and of an interface (its
// devices), and the one-call queries the module classes use. The lists do not refresh the
// producer's own lists: call TLUpdateInterfaceList / IFUpdateDeviceList first.
// Any thread; the producer is not owned. Element i belongs to the producer's index i; a list
// holds at most GENTL_MAX_MODULE_COUNT elements and ends before the first index that the
// producer answers with GC_ERR_INVALID_INDEX.
#include <vector>

#include "GenTLApi.h"
#include "GenTLInfoRecords.h"

class CGenTLLib;

class CAllInterfaceInformationFromTLHandle {
 public:
  CAllInterfaceInformationFromTLHandle(TL_HANDLE hTL, CGenTLLib* pLib) : m_hTL(hTL), m_pLib(pLib) {}
  // One record per interface. Throws the mapped exception when TLGetNumInterfaces fails
  // (a missing entry point: CUnexpectedError "The TL library is not complete").
  std::vector<GENTL_INTERFACE_INFO> GetAllInterfaceInformation();

 private:
  TL_HANDLE m_hTL;
  CGenTLLib* m_pLib;
};

class CAllDeviceInformationFromIFHandle {
 public:
  CAllDeviceInformationFromIFHandle(IF_HANDLE hInterface, CGenTLLib* pLib) : m_hInterface(hInterface), m_pLib(pLib) {}
  // One record per device. Throws the mapped exception when IFGetNumDevices fails.
  std::vector<GENTL_DEVICE_INFO> GetAllDeviceInfomation();

 private:
  IF_HANDLE m_hInterface;
  CGenTLLib* m_pLib;
};

// The producer's own record (GCGetInfo); never throws for the producer's sake.
GENTL_TL_INFO QueryTLInformation(CGenTLLib* pLib);
std::vector<GENTL_INTERFACE_INFO> QueryAllInterfaceInformation(CGenTLLib* pLib, TL_HANDLE hTL);
std::vector<GENTL_DEVICE_INFO> QueryAllDeviceInformation(CGenTLLib* pLib, IF_HANDLE hInterface);
GENTL_DATASTREAM_INFO QueryDataStreamInformation(CGenTLLib* pLib, DS_HANDLE hStream);
