#pragma once
// The description of one delivered buffer.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "GenTLApi.h"
#include "GenTLInformation.h"

// The values of a fill that a stream asks only when someone reads them.
enum class EBufferLayout : uint8_t {
  Width,                 // BUFFER_INFO_WIDTH
  Height,                // BUFFER_INFO_HEIGHT
  OffsetX,               // BUFFER_INFO_XOFFSET
  OffsetY,               // BUFFER_INFO_YOFFSET
  PaddingX,              // BUFFER_INFO_XPADDING
  PaddingY,              // BUFFER_INFO_YPADDING
  ImageOffset,           // BUFFER_INFO_IMAGEOFFSET
  PayloadType,           // BUFFER_INFO_PAYLOADTYPE
  PixelFormat,           // BUFFER_INFO_PIXELFORMAT, PFNC code in the low 32 bits
  PixelFormatNamespace,  // BUFFER_INFO_PIXELFORMAT_NAMESPACE
  Count
};

// Plain value, owns nothing: pBase points at memory the stream or the host provided,
// pUserPointer is the value given when the buffer was announced. Use a value only where its
// flag is true (nPayloadSize, set by the stream, has none).
//
// The fields change with every fill; geometry and pixel format are read through accessors,
// which ask the producer at the first question and keep the answer in the record. Ask them
// while the buffer is still delivered, that is before it is queued back: afterwards the
// producer describes its next fill. A record belongs to one thread at a time.
struct GENTL_BUFFER_INFO {
  size_t nSize = 0;           // BUFFER_INFO_SIZE
  size_t nFilledSize = 0;     // BUFFER_INFO_SIZE_FILLED
  size_t nPayloadSize = 0;    // the acquisition's payload size, not from the producer
  uint64_t nTimeStamp = 0;    // BUFFER_INFO_TIMESTAMP
  uint64_t nFrameID = 0;      // BUFFER_INFO_FRAMEID
  mutable bool bIncomplete = false;  // BUFFER_INFO_IS_INCOMPLETE; also set for a height cut
  void* pBase = nullptr;      // BUFFER_INFO_BASE
  void* pUserPointer = nullptr;  // BUFFER_INFO_USER_PTR
  bool bSizeValid = false;
  bool bFilledSizeValid = false;
  bool bTimeStampValid = false;
  bool bFrameIDValid = false;
  mutable bool bIncompleteValid = false;
  bool bBaseValid = false;
  bool bUserPointerValid = false;

  size_t GetWidth() const { return static_cast<size_t>(GetLayout(EBufferLayout::Width)); }
  bool IsWidthValid() const { return IsLayoutValid(EBufferLayout::Width); }
  // Cut to the lines that fit in the buffer (see ClampToBuffer).
  size_t GetHeight() const { return static_cast<size_t>(GetLayout(EBufferLayout::Height)); }
  bool IsHeightValid() const { return IsLayoutValid(EBufferLayout::Height); }
  size_t GetOffsetX() const { return static_cast<size_t>(GetLayout(EBufferLayout::OffsetX)); }
  bool IsOffsetXValid() const { return IsLayoutValid(EBufferLayout::OffsetX); }
  size_t GetOffsetY() const { return static_cast<size_t>(GetLayout(EBufferLayout::OffsetY)); }
  bool IsOffsetYValid() const { return IsLayoutValid(EBufferLayout::OffsetY); }
  size_t GetPaddingX() const { return static_cast<size_t>(GetLayout(EBufferLayout::PaddingX)); }
  bool IsPaddingXValid() const { return IsLayoutValid(EBufferLayout::PaddingX); }
  size_t GetPaddingY() const { return static_cast<size_t>(GetLayout(EBufferLayout::PaddingY)); }
  bool IsPaddingYValid() const { return IsLayoutValid(EBufferLayout::PaddingY); }
  size_t GetImageOffset() const { return static_cast<size_t>(GetLayout(EBufferLayout::ImageOffset)); }
  bool IsImageOffsetValid() const { return IsLayoutValid(EBufferLayout::ImageOffset); }
  size_t GetPayloadType() const { return static_cast<size_t>(GetLayout(EBufferLayout::PayloadType)); }
  bool IsPayloadTypeValid() const { return IsLayoutValid(EBufferLayout::PayloadType); }
  uint64_t GetPixelFormat() const { return GetLayout(EBufferLayout::PixelFormat); }
  bool IsPixelFormatValid() const { return IsLayoutValid(EBufferLayout::PixelFormat); }
  uint64_t GetPixelFormatNamespace() const { return GetLayout(EBufferLayout::PixelFormatNamespace); }
  bool IsPixelFormatNamespaceValid() const { return IsLayoutValid(EBufferLayout::PixelFormatNamespace); }

  // The value (0 when the producer did not report it) and whether it was reported.
  uint64_t GetLayout(EBufferLayout e) const;
  bool IsLayoutValid(EBufferLayout e) const;
  // Asks the values of the list not asked yet in one stacked call (DSGetBufferInfoStacked),
  // with a height still to be cut the values its cut reads. Without that call, or when the
  // producer refuses it as a whole, they stay to the accessors, one call each when read. The
  // values and flags read afterwards are the same either way.
  void AskLayout(std::initializer_list<EBufferLayout> layouts) const;
  // The values that change with every fill (filled size, frame ID, time stamp, incomplete flag)
  // together with the layout values listed, as AskLayout asks them, in one stacked call. False
  // without that call or when the producer refuses it as a whole: nothing is asked then.
  bool AskFrameStacked(std::initializer_list<EBufferLayout> layouts);
  // A known value in place of the producer's (chunk mode takes the start record's geometry).
  void SetLayout(EBufferLayout e, uint64_t nValue);
  // Where values not yet asked come from; without a source they read as not reported.
  void SetLayoutSource(CGenTLLib* pLib, DS_HANDLE hStream, BUFFER_HANDLE hBuffer);

  // Bounds the record by the nBufferSize bytes that were announced: a filled or payload size
  // beyond them is cut to them and the frame marked incomplete; a height of more lines than
  // fit behind the image offset (width, pixel format and padding asked for it) reads as the
  // lines that fit, and the frame as incomplete.
  void ClampToBuffer(size_t nBufferSize);

 private:
  static constexpr int kLayoutCount = static_cast<int>(EBufferLayout::Count);
  void __Ask(EBufferLayout e) const;
  // One stacked call: the layout values of nWanted not asked yet, and the per-frame values of
  // pFrame (this record) when given. False when nothing was asked.
  bool __AskStacked(uint16_t nWanted, GENTL_BUFFER_INFO* pFrame) const;
  uint64_t __FittingLines(uint64_t nHeight) const;

  CGenTLLib* m_pLib = nullptr;
  DS_HANDLE m_hStream = nullptr;
  BUFFER_HANDLE m_hBuffer = nullptr;
  size_t m_nBufferSize = 0;  // 0: no bound known
  mutable uint64_t m_nLayout[kLayoutCount] = {};
  mutable uint16_t m_nAsked = 0;  // one bit per EBufferLayout
  mutable uint16_t m_nValid = 0;
};

// DSGetBufferInfo of one buffer. Value object for one query; the producer is not owned.
class CBufferInformationFromHandle : public CQnInformation {
 public:
  CBufferInformationFromHandle(DS_HANDLE hStream, BUFFER_HANDLE hBuffer, CGenTLLib* pLib)
      : m_hStream(hStream), m_hBuffer(hBuffer), m_pLib(pLib) {}
  GC_ERROR GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) override;
  // A fresh record with every value asked, whatever the earlier ones returned; nPayloadSize is
  // left 0 for the caller. Never throws.
  GENTL_BUFFER_INFO GetBufferInformation();
  // A fresh record for one fill of a buffer whose memory, size and private pointer are known
  // from its announcement: asks only what changes with every fill (filled size, frame ID,
  // time stamp, incomplete flag; in one stacked call where the producer has it, with the
  // layout values listed, for a consumer that reads them of every frame), leaves the other
  // geometry and format values to be asked when read, and bounds the record by nSize.
  // nPayloadSize is left 0. Never throws.
  GENTL_BUFFER_INFO GetFrameInformation(void* pBase, size_t nSize, void* pUserPointer,
                                        std::initializer_list<EBufferLayout> layouts = {});

 private:
  DS_HANDLE m_hStream;
  BUFFER_HANDLE m_hBuffer;
  CGenTLLib* m_pLib;
};
