/*
 * Copies what the producer reported about one frame into an image record, marking missing values
 * with all-ones. The payload is cut to the memory behind the frame, and a base outside its buffer
 * throws before the record changes. SetBuffer comes last because it uses the payload size.
 */
#include "ImageFill.h"

#include <algorithm>
#include <limits>

#include "Buffer.h"
#include "ImageData.h"
#include "Log.h"
#include "QnException.h"

void FillImageRecord(CImageData& image, const GENTL_BUFFER_INFO& info, const CBuffer* pBuffer,
                     const std::string& strDeviceID) {
  constexpr std::uint64_t kUnreported = std::numeric_limits<std::uint64_t>::max();
  // One producer call for the geometry and format read below, where the producer can.
  info.AskLayout({EBufferLayout::Height, EBufferLayout::Width, EBufferLayout::PixelFormat});
  const std::uint64_t nFrameID = info.bFrameIDValid ? info.nFrameID : kUnreported;
  const std::uint64_t nHeight = info.IsHeightValid() ? info.GetHeight() : kUnreported;
  const std::uint64_t nTimeStamp = info.bTimeStampValid ? info.nTimeStamp : kUnreported;
  const std::uint64_t nWidth = info.IsWidthValid() ? info.GetWidth() : kUnreported;
  const std::uint32_t nPixelFormat =
      info.IsPixelFormatValid() ? static_cast<std::uint32_t>(info.GetPixelFormat()) : 0xFFFFFFFFu;
  // Only a frame explicitly reported as complete gets 0; a missing report counts as incomplete.
  const std::int32_t nStatus = (info.bIncompleteValid && !info.bIncomplete) ? 0 : -1;
  if (nStatus == -1) {
    QN_LOG_WARN(strDeviceID.c_str(), "[FrameID: %llu is incomplete frame!]", static_cast<unsigned long long>(nFrameID));
  }
  // The payload is read from the frame's base: never past the end of the buffer it came in.
  std::uint64_t nPayload = info.nPayloadSize;
  void* pBase = info.bBaseValid ? info.pBase : nullptr;
  if (pBuffer != nullptr && pBase != nullptr) {
    const auto* pStart = static_cast<const std::uint8_t*>(pBuffer->GetMemory());
    const auto* p = static_cast<const std::uint8_t*>(pBase);
    if (pStart == nullptr || p < pStart || p >= pStart + pBuffer->GetSize()) {
      QN_THROW(CUnexpectedError, "The frame lies outside its buffer", "FillImageRecord");
    }
    // With a 1,000-byte buffer, a frame at offset 200 and a payload of 900, 800 remains. The check
    // above guarantees at least one byte.
    nPayload = std::min<std::uint64_t>(nPayload, pBuffer->GetSize() - static_cast<std::uint64_t>(p - pStart));
  }
  image.SetStatus(nStatus);
  image.SetFrameID(nFrameID);
  image.SetHeight(nHeight);
  image.SetPayloadSize(nPayload);
  image.SetPixelFormat(nPixelFormat);
  image.SetTimeStamp(nTimeStamp);
  image.SetWidth(nWidth);
  // A null base makes SetBuffer throw, after the other fields have been set.
  image.SetBuffer(pBase);
}
