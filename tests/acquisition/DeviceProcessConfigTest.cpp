// A device's parameter set on its own Bayer frames: the camera's colour-correction value
// reaches the improvement, and the image record and the processor give one result.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImageProcessConfig.h"
#include "QNImageProcess.h"
#include "StreamFixture.h"

namespace {

using DeviceProcessConfig = StreamFixture;

// d_2 = 16 (R' = R + 0.5 B) in the library's encoding, as the camera of the fixture reports it.
constexpr int64_t kCameraCorrection = int64_t(0x10) << 14;

TEST_F(DeviceProcessConfig, TheCamerasCorrectionReachesTheRecordAndTheProcessorAlike) {
  IQNStream& s = Open("SC");
  QNSmartPtr<IImageProcessConfig> cfg = m_device->CreateImageProcessConfig();
  CImageProcessConfig* pOwn = AsOwnConfig(cfg);
  ASSERT_NE(pOwn, nullptr);
  EXPECT_EQ(pOwn->GetColorCorrectionParam(), kCameraCorrection);
  StartGrab(s);
  QNSmartPtr<IImageData> frame = s.GetImage(2000);
  s.StopGrab();
  ASSERT_EQ(frame->GetPixelFormat(), QN_PIXEL_FORMAT_BAYER_RG8);
  const size_t n = 3 * frame->GetWidth() * frame->GetHeight();

  auto* pRecord = static_cast<uint8_t*>(frame->ImageProcess(cfg));
  const std::vector<uint8_t> fromRecord(pRecord, pRecord + n);
  CQNImageProcess proc;
  std::vector<uint8_t> fromProcessor(n);
  proc.ImageImprovment(frame, fromProcessor.data(), cfg);
  EXPECT_EQ(fromRecord, fromProcessor) << "one code on two owners' buffers";

  QNSmartPtr<IImageProcessConfig> neutral(new CImageProcessConfig(0));
  auto* pNeutral = static_cast<uint8_t*>(frame->ImageProcess(neutral));
  EXPECT_NE(std::memcmp(pNeutral, fromRecord.data(), n), 0) << "the correction changed the colours";
}

}  // namespace
