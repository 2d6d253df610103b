// A producer stays loaded while any module of it lives: a device the host still holds after the
// registry's shutdown answers as a closed producer instead of calling into an unloaded file.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "QnException.h"
#include "TreeFixture.h"

namespace {

// A producer file that no control object of this program keeps loaded.
constexpr const char* kFile = "VexaSimCamNoLastError.cti";

bool IsLoaded(const std::string& strPath) {
  void* hLib = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (hLib != nullptr) dlclose(hLib);
  return hLib != nullptr;
}

TEST_F(TreeTest, AHeldDeviceKeepsItsProducerLoadedAcrossUninit) {
  const std::string strPath = std::string(VEXA_CTI_DIR) + "/" + kFile;
  ASSERT_FALSE(IsLoaded(strPath));
  InitAndDiscover({kFile});
  std::shared_ptr<CDevice> pDevice = DeviceByID("CUS-IF0", "CUS-DEV0");
  ASSERT_NE(pDevice, nullptr);
  pDevice->DoOpenDevice(DEVICE_ACCESS_CONTROL);

  Registry().Uninit();
  EXPECT_FALSE(pDevice->IsOpen());
  EXPECT_TRUE(IsLoaded(strPath));
  // The producer was closed with the registry; its answer is an error, not a crash.
  EXPECT_THROW(pDevice->DoResetDevice(0), CQnException);
  EXPECT_FALSE(pDevice->IsOpen());

  pDevice.reset();  // the last module of the producer
  EXPECT_FALSE(IsLoaded(strPath));
}

}  // namespace
