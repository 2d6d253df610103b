#pragma once
// CQNStream: the public stream over one open GenTL data stream of a device. Made only by
// CQNDevice::OpenStream, which keeps it in its stream map until the stream's Close (or the
// device's). It has its own feature control (kind 3).
// This first form opens the stream's features and closes it; acquisition comes later.
// Thread safety: calls may come from several threads.
#include <GenApi/GenApi.h>

#include <cstdint>
#include <memory>
#include <string>

#include "FeatureControl.h"
#include "IQNStream.h"
#include "QNOwnerToken.h"
#include "QNSmartPtr.h"

class CDataStream;
class CQNDevice;

class CQNStream : public IQNStream {
 public:
  CQNStream(const std::shared_ptr<CDataStream>& objDataStream, std::uint32_t nAccessMode,
            GenApi::CNodeMapRef* pRemoteNodeMap, GenApi::CNodeMapRef* pLocalNodeMap, CQNDevice* pDevice,
            std::uint32_t nStreamIndex);
  ~CQNStream() override;

  void StartGrab() override;
  void StopGrab() override;
  void RegisterCaptureCallback(ICaptureCallbackHandler* pHandler, void* pUserParam) override;
  void UnregisterCaptureCallback() override;
  QNSmartPtr<IImageData> GetImage(std::uint32_t nTimeout) override;
  QNSmartPtr<IQNFeatureControl> GetFeatureControl() override;
  void FlushQueue() override;
  // Closes the data stream and leaves the device's stream map (a device already gone or
  // closing is not touched). A second Close does nothing.
  void Close() override;
  void SetAcqusitionBufferNumber(std::uint64_t nBufferNum) override;
  std::uint32_t GetOptimalPacketSize() override;
  std::uint64_t GetPayloadSize() override;
  QNSmartPtr<IImageData> DQBuf(std::uint32_t nTimeout) override;
  void QBuf(QNSmartPtr<IImageData>& objImageData) override;
  void RegisterBuffer(void* pBuffer, std::uint64_t nSize, void* pUserPointer) override;
  void UnRegisterBuffer(void* pBuffer) override;

 private:
  void __CheckStreamValid(const char* szFile, int nLine, const char* szFunction);

  CQNDevice* m_pDevice;
  CQNOwnerTokenPtr m_pDeviceToken;  // tells whether m_pDevice may still be reached
  std::uint32_t m_nStreamIndex;
  QNSmartPtr<IQNFeatureControl> m_objFeatureControl;
  CQNOwnerTokenPtr m_pToken;  // the stream control's open state
  std::unique_ptr<CFeatureControl> m_pRemoteFeatureControl;
  std::unique_ptr<CFeatureControl> m_pLocalFeatureControl;
  std::shared_ptr<CDataStream> m_objCDataStreamPointer;
  std::uint32_t m_nAccessMode;
  std::string m_strDeviceID;
};
