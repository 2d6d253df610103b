#pragma once
// The acquisition parameters of one start, computed by the public stream from the remote
// device's features and handed to CDataStream::DoStartDataStreamAcqusition. Plain values.
#include <cstdint>

namespace TLClass {

class IBufferInitInfo {
 public:
  virtual uint64_t GetWidth() const = 0;
  virtual void SetWidth(uint64_t nValue) = 0;
  virtual uint64_t GetHeight() const = 0;
  virtual void SetHeight(uint64_t nValue) = 0;
  virtual uint64_t GetOffsetX() const = 0;
  virtual void SetOffsetX(uint64_t nValue) = 0;
  virtual uint64_t GetOffsetY() const = 0;
  virtual void SetOffsetY(uint64_t nValue) = 0;
  virtual uint64_t GetPayloadSize() const = 0;
  virtual void SetPayloadSize(uint64_t nValue) = 0;
  // A GenICam PFNC code.
  virtual uint64_t GetPixelFormat() const = 0;
  virtual void SetPixelFormat(uint64_t nValue) = 0;
  virtual bool GetChunkModeActive() const = 0;
  virtual void SetChunkModeActive(bool bValue) = 0;
  // The consumer reads every frame's width, height and pixel format (an image record): they
  // are asked with the frame's other values, in one producer call where it can.
  virtual bool GetFrameGeometryWanted() const { return false; }

 protected:
  ~IBufferInitInfo() = default;
};

class CBufferInitInfo final : public IBufferInitInfo {
 public:
  uint64_t GetWidth() const override { return m_nWidth; }
  void SetWidth(uint64_t nValue) override { m_nWidth = nValue; }
  uint64_t GetHeight() const override { return m_nHeight; }
  void SetHeight(uint64_t nValue) override { m_nHeight = nValue; }
  uint64_t GetOffsetX() const override { return m_nOffsetX; }
  void SetOffsetX(uint64_t nValue) override { m_nOffsetX = nValue; }
  uint64_t GetOffsetY() const override { return m_nOffsetY; }
  void SetOffsetY(uint64_t nValue) override { m_nOffsetY = nValue; }
  uint64_t GetPayloadSize() const override { return m_nPayloadSize; }
  void SetPayloadSize(uint64_t nValue) override { m_nPayloadSize = nValue; }
  uint64_t GetPixelFormat() const override { return m_nPixelFormat; }
  void SetPixelFormat(uint64_t nValue) override { m_nPixelFormat = nValue; }
  bool GetChunkModeActive() const override { return m_bChunkModeActive; }
  void SetChunkModeActive(bool bValue) override { m_bChunkModeActive = bValue; }
  bool GetFrameGeometryWanted() const override { return m_bFrameGeometryWanted; }
  void SetFrameGeometryWanted(bool bValue) { m_bFrameGeometryWanted = bValue; }

 private:
  uint64_t m_nPayloadSize = 0;
  uint64_t m_nWidth = 0;
  uint64_t m_nHeight = 0;
  uint64_t m_nOffsetX = 0;
  uint64_t m_nOffsetY = 0;
  uint64_t m_nPixelFormat = 0;
  bool m_bChunkModeActive = false;
  bool m_bFrameGeometryWanted = false;
};

}  // namespace TLClass
