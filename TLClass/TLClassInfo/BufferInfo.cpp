#include "BufferInfo.h"

#include <iterator>

#include "GenTLLib.h"

namespace {

constexpr uint16_t kHeightChecked = 0x8000;  // beside the layout bits of m_nAsked
constexpr uint16_t kLayoutBits = (1u << static_cast<unsigned>(EBufferLayout::Count)) - 1;
static_assert((kLayoutBits & kHeightChecked) == 0);

struct LayoutCommand {
  int32_t nCommand;
  INFO_DATATYPE nType;
};
// In EBufferLayout order.
constexpr LayoutCommand kLayoutCommands[] = {
    {BUFFER_INFO_WIDTH, INFO_DATATYPE_SIZET},       {BUFFER_INFO_HEIGHT, INFO_DATATYPE_SIZET},
    {BUFFER_INFO_XOFFSET, INFO_DATATYPE_SIZET},     {BUFFER_INFO_YOFFSET, INFO_DATATYPE_SIZET},
    {BUFFER_INFO_XPADDING, INFO_DATATYPE_SIZET},    {BUFFER_INFO_YPADDING, INFO_DATATYPE_SIZET},
    {BUFFER_INFO_IMAGEOFFSET, INFO_DATATYPE_SIZET}, {BUFFER_INFO_PAYLOADTYPE, INFO_DATATYPE_SIZET},
    {BUFFER_INFO_PIXELFORMAT, INFO_DATATYPE_UINT64}, {BUFFER_INFO_PIXELFORMAT_NAMESPACE, INFO_DATATYPE_UINT64},
};
static_assert(sizeof(kLayoutCommands) / sizeof(kLayoutCommands[0]) == static_cast<size_t>(EBufferLayout::Count));

constexpr uint16_t Bit(EBufferLayout e) { return static_cast<uint16_t>(1u << static_cast<unsigned>(e)); }

// What cutting the height to the buffer reads besides the height (__FittingLines).
constexpr uint16_t kHeightCutReads = Bit(EBufferLayout::Width) | Bit(EBufferLayout::PixelFormat) |
                                     Bit(EBufferLayout::PaddingX) | Bit(EBufferLayout::ImageOffset);

// The stacked call is used only beside the single one: without DSGetBufferInfo nothing is asked.
bool CanStack(const CGenTLLib* pLib) { return pLib->DSGetBufferInfo && pLib->DSGetBufferInfoStacked; }

// An entry asking one command into a field of its own type; the producer sets iResult.
template <typename T>
DS_BUFFER_INFO_STACKED Entry(int32_t nCommand, T& field) {
  return DS_BUFFER_INFO_STACKED{nCommand, INFO_DATATYPE_UNKNOWN, &field, sizeof(T), GC_ERR_ERROR};
}

// Whether the entry was answered; a refused one leaves no value in its field, as Ask.
template <typename T>
bool Answered(const DS_BUFFER_INFO_STACKED& entry, T& field) {
  if (entry.iResult == GC_ERR_SUCCESS) return true;
  field = T{};
  return false;
}

// One command of one buffer into a field of its own type; true when the producer answered.
template <typename T>
bool Ask(CGenTLLib* pLib, DS_HANDLE hStream, BUFFER_HANDLE hBuffer, int32_t nCommand, INFO_DATATYPE nType, T& field) {
  size_t nSize = sizeof(T);
  INFO_DATATYPE type = nType;
  if (pLib->DSGetBufferInfo(hStream, hBuffer, nCommand, &type, &field, &nSize) == GC_ERR_SUCCESS) return true;
  field = T{};  // whatever a refused call left there is not a value
  return false;
}

// BOOL8 goes through a byte: any non-zero answer reads as true.
void SetIncomplete(GENTL_BUFFER_INFO& info, bool bValid, uint8_t nIncomplete) {
  info.bIncompleteValid = bValid;
  info.bIncomplete = bValid && nIncomplete != 0;
}

void AskIncomplete(CGenTLLib* pLib, DS_HANDLE hStream, BUFFER_HANDLE hBuffer, GENTL_BUFFER_INFO& info) {
  uint8_t nIncomplete = 0;
  const bool bValid = Ask(pLib, hStream, hBuffer, BUFFER_INFO_IS_INCOMPLETE, INFO_DATATYPE_BOOL8, nIncomplete);
  SetIncomplete(info, bValid, nIncomplete);
}

}  // namespace

// ---- the record ----

void GENTL_BUFFER_INFO::__Ask(EBufferLayout e) const {
  const uint16_t nBit = Bit(e);
  if ((m_nAsked & nBit) != 0) return;
  m_nAsked |= nBit;
  if (m_pLib == nullptr || !m_pLib->DSGetBufferInfo) return;
  const LayoutCommand& c = kLayoutCommands[static_cast<int>(e)];
  uint64_t& nValue = m_nLayout[static_cast<int>(e)];
  bool bValid;
  if (c.nType == INFO_DATATYPE_SIZET) {
    size_t n = 0;
    bValid = Ask(m_pLib, m_hStream, m_hBuffer, c.nCommand, c.nType, n);
    nValue = n;
  } else {
    bValid = Ask(m_pLib, m_hStream, m_hBuffer, c.nCommand, c.nType, nValue);
  }
  if (bValid) m_nValid |= nBit;
}

void GENTL_BUFFER_INFO::AskLayout(std::initializer_list<EBufferLayout> layouts) const {
  uint16_t nWanted = 0;
  for (EBufferLayout e : layouts) nWanted |= Bit(e);
  __AskStacked(nWanted, nullptr);
}

bool GENTL_BUFFER_INFO::AskFrameStacked(std::initializer_list<EBufferLayout> layouts) {
  uint16_t nWanted = 0;
  for (EBufferLayout e : layouts) nWanted |= Bit(e);
  return __AskStacked(nWanted, this);
}

bool GENTL_BUFFER_INFO::__AskStacked(uint16_t nWanted, GENTL_BUFFER_INFO* pFrame) const {
  if ((nWanted & Bit(EBufferLayout::Height)) != 0 && m_nBufferSize != 0 && (m_nAsked & kHeightChecked) == 0) {
    nWanted |= kHeightCutReads;
  }
  nWanted &= static_cast<uint16_t>(~m_nAsked & kLayoutBits);
  if ((nWanted == 0 && pFrame == nullptr) || m_pLib == nullptr || !CanStack(m_pLib)) return false;
  constexpr size_t kFrameCount = 4;
  uint8_t nIncomplete = 0;
  // Each value into a field of its command's type, as __Ask reads it.
  size_t nSizet[kLayoutCount] = {};
  uint64_t nUint64[kLayoutCount] = {};
  DS_BUFFER_INFO_STACKED entries[kFrameCount + kLayoutCount];
  EBufferLayout asked[kLayoutCount];
  size_t nCount = 0;
  if (pFrame != nullptr) {
    entries[nCount++] = Entry(BUFFER_INFO_SIZE_FILLED, pFrame->nFilledSize);
    entries[nCount++] = Entry(BUFFER_INFO_FRAMEID, pFrame->nFrameID);
    entries[nCount++] = Entry(BUFFER_INFO_TIMESTAMP, pFrame->nTimeStamp);
    entries[nCount++] = Entry(BUFFER_INFO_IS_INCOMPLETE, nIncomplete);
  }
  const size_t nFirstLayout = nCount;
  for (int i = 0; i < kLayoutCount; ++i) {
    const auto e = static_cast<EBufferLayout>(i);
    if ((nWanted & Bit(e)) == 0) continue;
    const LayoutCommand& c = kLayoutCommands[i];
    entries[nCount] = c.nType == INFO_DATATYPE_SIZET ? Entry(c.nCommand, nSizet[i]) : Entry(c.nCommand, nUint64[i]);
    asked[nCount++ - nFirstLayout] = e;
  }
  if (m_pLib->DSGetBufferInfoStacked(m_hStream, m_hBuffer, entries, nCount) != GC_ERR_SUCCESS) return false;
  if (pFrame != nullptr) {
    pFrame->bFilledSizeValid = Answered(entries[0], pFrame->nFilledSize);
    pFrame->bFrameIDValid = Answered(entries[1], pFrame->nFrameID);
    pFrame->bTimeStampValid = Answered(entries[2], pFrame->nTimeStamp);
    SetIncomplete(*pFrame, Answered(entries[3], nIncomplete), nIncomplete);
  }
  for (size_t n = nFirstLayout; n < nCount; ++n) {
    const EBufferLayout e = asked[n - nFirstLayout];
    const int i = static_cast<int>(e);
    const bool bValid = kLayoutCommands[i].nType == INFO_DATATYPE_SIZET ? Answered(entries[n], nSizet[i])
                                                                        : Answered(entries[n], nUint64[i]);
    m_nLayout[i] = kLayoutCommands[i].nType == INFO_DATATYPE_SIZET ? nSizet[i] : nUint64[i];
    m_nAsked |= Bit(e);
    if (bValid) m_nValid |= Bit(e);
  }
  return true;
}

uint64_t GENTL_BUFFER_INFO::__FittingLines(uint64_t nHeight) const {
  if (m_nBufferSize == 0 || !IsLayoutValid(EBufferLayout::Width) || !IsLayoutValid(EBufferLayout::PixelFormat)) {
    return nHeight;  // nothing to measure a line by
  }
  const uint64_t nBitsPerPixel = (GetLayout(EBufferLayout::PixelFormat) >> 16) & 0xFF;  // PFNC size field
  if (nBitsPerPixel == 0) return nHeight;
  const unsigned __int128 nLine = (static_cast<unsigned __int128>(GetLayout(EBufferLayout::Width)) * nBitsPerPixel + 7) / 8 +
                                  GetLayout(EBufferLayout::PaddingX);
  const uint64_t nOffset = GetLayout(EBufferLayout::ImageOffset);
  if (nLine == 0) return nHeight;
  const uint64_t nRoom = nOffset < m_nBufferSize ? m_nBufferSize - nOffset : 0;
  const unsigned __int128 nFit = nRoom / nLine;
  return nFit < nHeight ? static_cast<uint64_t>(nFit) : nHeight;
}

uint64_t GENTL_BUFFER_INFO::GetLayout(EBufferLayout e) const {
  __Ask(e);
  if (e == EBufferLayout::Height && (m_nAsked & kHeightChecked) == 0) {
    m_nAsked |= kHeightChecked;  // before measuring: the measure reads other values only
    uint64_t& nHeight = m_nLayout[static_cast<int>(e)];
    const uint64_t nFit = (m_nValid & Bit(e)) != 0 ? __FittingLines(nHeight) : nHeight;
    if (nFit < nHeight) {
      nHeight = nFit;
      bIncomplete = bIncompleteValid = true;
    }
  }
  return m_nLayout[static_cast<int>(e)];
}

bool GENTL_BUFFER_INFO::IsLayoutValid(EBufferLayout e) const {
  __Ask(e);
  return (m_nValid & Bit(e)) != 0;
}

void GENTL_BUFFER_INFO::SetLayout(EBufferLayout e, uint64_t nValue) {
  m_nLayout[static_cast<int>(e)] = nValue;
  m_nAsked |= Bit(e);
  m_nValid |= Bit(e);
  if (e == EBufferLayout::Height) m_nAsked &= static_cast<uint16_t>(~kHeightChecked);
}

void GENTL_BUFFER_INFO::SetLayoutSource(CGenTLLib* pLib, DS_HANDLE hStream, BUFFER_HANDLE hBuffer) {
  m_pLib = pLib;
  m_hStream = hStream;
  m_hBuffer = hBuffer;
}

void GENTL_BUFFER_INFO::ClampToBuffer(size_t nBufferSize) {
  m_nBufferSize = nBufferSize;
  m_nAsked &= static_cast<uint16_t>(~kHeightChecked);
  bool bCut = false;
  if (bFilledSizeValid && nFilledSize > nBufferSize) {
    nFilledSize = nBufferSize;
    bCut = true;
  }
  if (nPayloadSize > nBufferSize) {
    nPayloadSize = nBufferSize;
    bCut = true;
  }
  if (bCut) bIncomplete = bIncompleteValid = true;
}

// ---- the fillers ----

GC_ERROR CBufferInformationFromHandle::GetInfo(int32_t nCommand, INFO_DATATYPE* pType, void* pBuffer, size_t* pSize) {
  return m_pLib->DSGetBufferInfo(m_hStream, m_hBuffer, nCommand, pType, pBuffer, pSize);
}

GENTL_BUFFER_INFO CBufferInformationFromHandle::GetBufferInformation() {
  GENTL_BUFFER_INFO info;
  if (!m_pLib->DSGetBufferInfo) return info;
  constexpr INFO_DATATYPE SIZET = INFO_DATATYPE_SIZET, UINT64 = INFO_DATATYPE_UINT64, PTR = INFO_DATATYPE_PTR;
  info.bBaseValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_BASE, PTR, info.pBase);
  info.bSizeValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_SIZE, SIZET, info.nSize);
  info.bFilledSizeValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_SIZE_FILLED, SIZET, info.nFilledSize);
  // every command in its place in the order, answered or not
  info.SetLayoutSource(m_pLib, m_hStream, m_hBuffer);
  for (int i = 0; i <= static_cast<int>(EBufferLayout::PayloadType); ++i) info.IsLayoutValid(static_cast<EBufferLayout>(i));
  info.bTimeStampValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_TIMESTAMP, UINT64, info.nTimeStamp);
  info.bFrameIDValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_FRAMEID, UINT64, info.nFrameID);
  info.IsLayoutValid(EBufferLayout::PixelFormat);
  info.IsLayoutValid(EBufferLayout::PixelFormatNamespace);
  info.SetLayoutSource(nullptr, nullptr, nullptr);  // a complete answer; the record stands alone
  info.bUserPointerValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_USER_PTR, PTR, info.pUserPointer);
  AskIncomplete(m_pLib, m_hStream, m_hBuffer, info);
  return info;
}

GENTL_BUFFER_INFO CBufferInformationFromHandle::GetFrameInformation(void* pBase, size_t nSize, void* pUserPointer,
                                                                   std::initializer_list<EBufferLayout> layouts) {
  GENTL_BUFFER_INFO info;
  info.pBase = pBase;
  info.nSize = nSize;
  info.pUserPointer = pUserPointer;
  info.bBaseValid = info.bSizeValid = info.bUserPointerValid = true;
  if (m_pLib->DSGetBufferInfo) {
    info.SetLayoutSource(m_pLib, m_hStream, m_hBuffer);
    info.ClampToBuffer(nSize);  // the bound first: a height listed brings what its cut reads
    if (!info.AskFrameStacked(layouts)) {
      info.bFilledSizeValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_SIZE_FILLED, INFO_DATATYPE_SIZET, info.nFilledSize);
      info.bFrameIDValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_FRAMEID, INFO_DATATYPE_UINT64, info.nFrameID);
      info.bTimeStampValid = Ask(m_pLib, m_hStream, m_hBuffer, BUFFER_INFO_TIMESTAMP, INFO_DATATYPE_UINT64, info.nTimeStamp);
      AskIncomplete(m_pLib, m_hStream, m_hBuffer, info);
    }
  }
  info.ClampToBuffer(nSize);
  return info;
}
