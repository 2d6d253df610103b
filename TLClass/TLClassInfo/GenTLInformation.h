#pragma once
// Readers of the GenTL information functions, one per module kind. Small value objects built
// on the caller's stack for one query; they hold the producer (not owned, must outlive them)
// and the handle and ID the query needs. No shared state: any thread, one object per thread.
// A command the producer refuses, or a missing entry point, leaves its value empty or 0 and
// its flag false; the record fillers never fail because of the producer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "GenTLApi.h"
#include "GenTLInfoRecords.h"

class CGenTLLib;

class CQnInformation {
 public:
  virtual ~CQnInformation() = default;
  // One information call; the producer's status (GENTL_ENTRY_MISSING without the entry point).
  virtual GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) = 0;

 protected:
  // Where the answer to one command goes.
  template <typename T>
  struct Item {
    int32_t nCommand;
    T* pValue;
    bool* pValid;
  };
  // Asks each command in order, as SIZET (8 bytes), INT32 (4 bytes) or STRING (size first).
  // A refused command stores 0 or the empty text and clears its flag; the next is asked anyway.
  void _GetSizetInfo(std::initializer_list<Item<size_t>> items);
  void _GetInt32Info(std::initializer_list<Item<int32_t>> items);
  void _GetStringInfo(std::initializer_list<Item<std::string>> items);
};

// The producer itself (GCGetInfo).
class CTLInfomationFromEmpty : public CQnInformation {
 public:
  explicit CTLInfomationFromEmpty(CGenTLLib* pLib) : m_pLib(pLib) {}
  GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) override;
  // Vendor, model, version, TL type, name, path name, display name, asked in that order.
  GENTL_TL_INFO GetTLInformation();

 private:
  CGenTLLib* m_pLib;
};

// One interface of a system module (TLGetInterfaceInfo).
class CInterfaceInformationFromID : public CQnInformation {
 public:
  CInterfaceInformationFromID(TL_HANDLE hTL, std::string strInterfaceID, CGenTLLib* pLib)
      : m_hTL(hTL), m_strInterfaceID(std::move(strInterfaceID)), m_pLib(pLib) {}
  GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) override;
  // ID, display name, TL type.
  GENTL_INTERFACE_INFO GetInterfaceInformation();

 private:
  TL_HANDLE m_hTL;
  std::string m_strInterfaceID;
  CGenTLLib* m_pLib;
};

// One device of an interface (IFGetDeviceInfo).
class CDeviceInformationFromID : public CQnInformation {
 public:
  CDeviceInformationFromID(IF_HANDLE hInterface, std::string strDeviceID, CGenTLLib* pLib)
      : m_hInterface(hInterface), m_strDeviceID(std::move(strDeviceID)), m_pLib(pLib) {}
  GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) override;
  // ID, vendor, model, TL type, display name, then the access status.
  GENTL_DEVICE_INFO GetDeviceInformation();

 private:
  IF_HANDLE m_hInterface;
  std::string m_strDeviceID;
  CGenTLLib* m_pLib;
};

// One data stream (DSGetInfo).
class CDataStreamInformationFromHandle : public CQnInformation {
 public:
  CDataStreamInformationFromHandle(DS_HANDLE hStream, CGenTLLib* pLib) : m_hStream(hStream), m_pLib(pLib) {}
  GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) override;
  // ID, then payload size, defines-payload-size, chunks max, announce min, alignment and the
  // announce maximum (command 1001), all as SIZET.
  GENTL_DATASTREAM_INFO GetDataStreamInformation();

 private:
  DS_HANDLE m_hStream;
  CGenTLLib* m_pLib;
};
