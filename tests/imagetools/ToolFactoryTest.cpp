// The factory's three image tools: refused before Init, independent after it, and still
// working after Uninit.
#include <gtest/gtest.h>

#include <vector>

#include "IQNFactory.h"
#include "IQNImageFormatConvert.h"
#include "IQNImageProcess.h"
#include "IQNImageSpecialFunction.h"
#include "NimbraException.h"

namespace {

TEST(ImageToolFactory, RefusedBeforeInitIndependentAfterAndUsableAfterUninit) {
  IQNFactory& factory = IQNFactory::GetInstance();
  for (int i = 0; i < 3; ++i) {
    try {
      if (i == 0) factory.CreateImageFormatConvert();
      if (i == 1) factory.CreateImageSpecialFunction();
      if (i == 2) factory.CreateImageProcess();
      ADD_FAILURE() << i;
    } catch (const CNimbraException& e) {
      EXPECT_EQ(e.GetErrorCode(), -13);
      EXPECT_STREQ(e.what(), "{Not init API}");
    }
  }
  factory.Init();
  QNSmartPtr<IQNImageFormatConvert> convert = factory.CreateImageFormatConvert();
  EXPECT_EQ(convert->GetAlphaValue(), 255);
  EXPECT_EQ(convert->GetValidBits(), QN_BIT_0_7);
  QNSmartPtr<IQNImageProcess> a = factory.CreateImageProcess();
  QNSmartPtr<IQNImageProcess> b = factory.CreateImageProcess();
  EXPECT_NE(a.getPtr(), b.getPtr());
  QNSmartPtr<IQNImageSpecialFunction> special = factory.CreateImageSpecialFunction();
  factory.Uninit();
  convert->SetDstFormat(QN_PIXEL_FORMAT_RGB8);
  EXPECT_EQ(convert->GetBufferSizeForConversion(2, 2), 12);
  uint8_t lut[256];
  uint16_t n = sizeof lut;
  special->CalculaLut(0, 1.0, 10, lut, &n);
  EXPECT_EQ(lut[0], 10);
  n = sizeof lut;
  a->CalculaLut(0, 1.0, 10, lut, &n);
  EXPECT_EQ(lut[1], 11);
}

}  // namespace
