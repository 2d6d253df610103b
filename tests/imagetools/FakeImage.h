// A host-side image record for the tools' image-object forms: fixed frame information over
// pixels it owns.
#pragma once

#include <cstdint>
#include <vector>

#include "IImageData.h"

class FakeImage : public IImageData {
 public:
  FakeImage(QN_PIXEL_FORMAT_ENTRY nFormat, uint64_t nWidth, uint64_t nHeight, std::vector<uint8_t> pixels)
      : m_nFormat(nFormat), m_nWidth(nWidth), m_nHeight(nHeight), m_pixels(std::move(pixels)),
        m_nPayload(m_pixels.size()) {}
  void SetPayload(uint64_t n) { m_nPayload = n; }

  int32_t GetStatus() override { return 0; }
  uint64_t GetPayloadSize() override { return m_nPayload; }
  uint64_t GetWidth() override { return m_nWidth; }
  uint64_t GetHeight() override { return m_nHeight; }
  QN_PIXEL_FORMAT_ENTRY GetPixelFormat() override { return m_nFormat; }
  uint64_t GetFrameID() override { return 1; }
  uint64_t GetTimeStamp() override { return 2; }
  void* GetBuffer() override { return m_pixels.data(); }
  void* ConvertToRaw8(QN_VALID_BIT_LIST) override { return nullptr; }
  void* ConvertToRGB24(QN_VALID_BIT_LIST, int32_t, bool) override { return nullptr; }
  void* ImageProcess(QNSmartPtr<IImageProcessConfig>&) override { return nullptr; }
  void* GetUserPointer() override { return nullptr; }

 private:
  QN_PIXEL_FORMAT_ENTRY m_nFormat;
  uint64_t m_nWidth, m_nHeight;
  std::vector<uint8_t> m_pixels;
  uint64_t m_nPayload;
};
