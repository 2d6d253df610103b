#pragma once
// CImageData: one acquired image as the host sees it, with its cached conversions (8-bit raw,
// 24-bit RGB) and its cached improvement. Kind 2 (GetImage) owns a copy of the pixels; kinds 3
// (capture callback) and 4 (DQBuf pool) show the producer's memory.
//
// Sizes: the payload is the stream's, already cut to the buffer the frame arrived in; every
// read of the pixels is bounded by it. Conversions and improvements refuse unreported or
// oversized geometry (COutOfRangeError) before allocating or calling the library.
// Caches: a result is marked stale before anything overwrites it and its keys are set only
// after success, so a failure never leaves a result that looks current.
// Lock: one re-entrant record lock around buffers, caches and keys; an improvement takes the
// parameter set's lock after it. The simple setters and getters take none: the stream fills a
// record while the host does not use it.
#include <atomic>
#include <cstdint>
#include <memory>

#include "FrameMemoryPool.h"
#include "HelperSync.h"
#include "IImageData.h"
#include "Lumexa.h"

class CBuffer;
class CImageProcessConfig;

class CImageData : public IImageData {
 public:
  enum : std::uint64_t { TYPE_GETIMAGE = 2, TYPE_CALLBACK = 3, TYPE_POOL = 4 };

  // Creates the record's converter handle (a library failure leaves the constructor). A
  // kind-2 record takes its pixel memory from pPool when given, and gives it back there.
  explicit CImageData(std::uint64_t nType, std::shared_ptr<CFrameMemoryPool> pPool = nullptr);
  ~CImageData() override;
  CImageData(const CImageData&) = delete;
  CImageData& operator=(const CImageData&) = delete;

  std::int32_t GetStatus() override { return m_nStatus; }
  std::uint64_t GetPayloadSize() override { return m_nPayloadSize; }
  std::uint64_t GetWidth() override { return m_nWidth; }
  std::uint64_t GetHeight() override { return m_nHeight; }
  QN_PIXEL_FORMAT_ENTRY GetPixelFormat() override { return static_cast<QN_PIXEL_FORMAT_ENTRY>(m_nPixelFormat); }
  std::uint64_t GetFrameID() override { return m_nFrameID; }
  std::uint64_t GetTimeStamp() override { return m_nTimeStamp; }
  // Lock-free: a stop may detach the record on another thread meanwhile.
  void* GetBuffer() override { return m_pImgBuffer.load(std::memory_order_acquire); }
  // Held by a tool while it reads the pixels: a stop or close detaches them only afterwards.
  CCriticalSection& PixelLock() { return m_csLock; }
  void* ConvertToRaw8(QN_VALID_BIT_LIST nValidBits) override;
  void* ConvertToRGB24(QN_VALID_BIT_LIST nValidBits, std::int32_t nInterpolationType, bool bFlip) override;
  void* ImageProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig) override;
  void* GetUserPointer() override { return m_pUserPointer; }

  // The stream's setters, in its filling order (SetBuffer after SetPayloadSize).
  void SetStatus(std::int32_t nStatus) { m_nStatus = nStatus; }
  void SetFrameID(std::uint64_t nFrameID) { m_nFrameID = nFrameID; }
  void SetHeight(std::uint64_t nHeight) { m_nHeight = nHeight; }
  // CUnexpectedError "PayloadSize should not be zero" for 0; the old value stays.
  void SetPayloadSize(std::uint64_t nPayloadSize);
  void SetPixelFormat(std::uint32_t nPixelFormat) { m_nPixelFormat = nPixelFormat; }
  void SetTimeStamp(std::uint64_t nTimeStamp) { m_nTimeStamp = nTimeStamp; }
  void SetWidth(std::uint64_t nWidth) { m_nWidth = nWidth; }
  // Kind 2 copies the payload; kinds 3 and 4 keep the address and mark every cache stale.
  void SetBuffer(void* pBuffer);
  void SetTLBuffer(CBuffer* pTLBuffer) { m_pTLBuffer = pTLBuffer; }
  // The producer buffer went back or away: the record forgets it and its pixels (kinds 3 and
  // 4), so that GetBuffer is null and every conversion is refused ("m_pImgBuffer is NULL").
  void DetachFrame();
  CBuffer* GetTLBuffer() const { return m_pTLBuffer; }
  void SetUserPointer(void* pUserPointer) { m_pUserPointer = pUserPointer; }
  std::uint64_t GetType() const { return m_nType; }

  // The library layout code of the record's pixel format (0 when not Bayer).
  std::uint32_t __GetBayerLayout() const;

 private:
  struct CGrowBuffer {
    std::unique_ptr<std::uint8_t[]> p;
    std::uint64_t nCapacity = 0;
    void Reset() {
      p.reset();
      nCapacity = 0;
    }
  };

  void __ReleaseConvertBuffers();
  // Makes buf hold at least nSize bytes; a replaced buffer's cache is marked stale.
  std::uint8_t* __Grow(CGrowBuffer& buf, std::uint64_t nSize, bool* pDirty);
  // Width x height x nBytesPerPixel after the geometry checks; zero refused as "Buffer length
  // should not be zero".
  std::uint64_t __CheckedBytes(std::uint64_t nBytesPerPixel, const char* szFunction) const;
  // Refuses a frame whose payload holds fewer than nBytes.
  void __CheckPayloadHolds(std::uint64_t nBytes, const char* szFunction) const;
  void __CheckValidBit(std::int32_t nValidBits) const;
  // Refuses a record without pixels (never filled, or its buffer went back or away).
  void __CheckPixels(const char* szFunction) const;
  void __ConvertToRaw8(std::int32_t nValidBits);
  void __ConvertToRGB24(std::int32_t nValidBits, std::int32_t nInterpolationType, bool bFlip);

  bool __IsMonoFormat() const;
  bool __IsSameProcessConfig(QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  bool __IsSameLutParam(QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  bool __IsSameUserMatrix(QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  bool __IsSameCCParam(QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  void __UpdateLutLength(CImageProcessConfig& cfg);
  void __CalcCCParamProcess(CImageProcessConfig& cfg);
  void __GetMonoImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, LmMonoProcessRecord& rec);
  void __GetColorImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, LmColorProcessRecord& rec);
  void __MonoImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, bool bRaw8Source);
  void __ColorImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig, bool bRaw8Source);
  void __RGBImgProcess(QNSmartPtr<IImageProcessConfig>& objProcessConfig);
  void __RecordValues(QNSmartPtr<IImageProcessConfig>& objProcessConfig, bool bBayer);

  std::int32_t m_nStatus = -1;
  const std::uint64_t m_nType;
  std::uint64_t m_nPayloadSize = 0;
  std::uint64_t m_nLastPayloadSize = 0;
  std::uint64_t m_nWidth = 0;
  std::uint64_t m_nHeight = 0;
  std::uint64_t m_nFrameID = 0;
  std::uint64_t m_nTimeStamp = 0;
  std::uint32_t m_nPixelFormat = 0;
  std::atomic<std::uint8_t*> m_pImgBuffer{nullptr};  // written under m_csLock, read by GetBuffer without it
  std::shared_ptr<CFrameMemoryPool> m_pPool;  // before what it recycles: it outlives them
  FrameBlock m_pOwnImgBuffer;  // kind 2: the copy m_pImgBuffer shows
  std::uint64_t m_nOwnImgSize = 0;  // the frame size m_pOwnImgBuffer holds
  CGrowBuffer m_pRaw8Buffer;
  CGrowBuffer m_pRGB24Buffer;
  CGrowBuffer m_pMonoFlipBuffer;
  CGrowBuffer m_pMonoProcessBuffer;
  CGrowBuffer m_pColorProcessBuffer;
  std::int32_t m_nRaw8ValidBits = -1;
  std::int32_t m_nRGB24ValidBits = -1;
  std::int32_t m_nRGB24InterpolationType = -1;
  bool m_bRGB24Flip = false;
  std::unique_ptr<CImageProcessConfig> m_ptrProcessConfig;  // the values of the last improvement
  std::unique_ptr<std::int16_t[]> m_pCCParamBuffer;
  std::int64_t m_nColorCorrectionParam = 0;
  std::uint16_t m_nLutLength = 0;
  CCriticalSection m_csLock;
  bool m_bRaw8Dirty = false;
  bool m_bRGB24Dirty = false;
  bool m_bProcessDirty = false;
  bool m_bRunNewFrame = false;  // the run in progress is the first of its frame
  // The record's own converter handle, from construction to destruction. A stream's copied
  // record takes it from the stream's pool, with the pool's kept pixel memory, and gives both
  // back there (what dropped records had serves the next ones); any other record creates and
  // destroys its own.
  class CRecordConverter {
   public:
    CRecordConverter(CFrameMemoryPool* pPool, FrameBlock* pBlock, std::uint64_t* pBlockSize);
    ~CRecordConverter();  // destroys a handle still held
    CRecordConverter(const CRecordConverter&) = delete;
    CRecordConverter& operator=(const CRecordConverter&) = delete;
    // The handle for a library call that may change its settings.
    LM_HANDLE Use() {
      m_bUsed = true;
      return m_hConverter;
    }
    // Gives the handle up (to go back to the pool), with whether its settings may have changed.
    LM_HANDLE Release(bool* pUsed) {
      *pUsed = m_bUsed;
      LM_HANDLE h = m_hConverter;
      m_hConverter = nullptr;
      return h;
    }

   private:
    LM_HANDLE m_hConverter = nullptr;
    bool m_bUsed = false;  // its settings may differ from a new handle's
  };
  CRecordConverter m_hConverter;
  CBuffer* m_pTLBuffer = nullptr;
  void* m_pUserPointer = nullptr;
};
