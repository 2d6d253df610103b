// A first program with VexaCPP: list the cameras, open the first one, show it, close it; then
// grab a few frames from the colour camera and write one as a PNG file.
//
// Built against the installed library like any host program (see CMakeLists.txt here), run by
// scripts/demo on the simulated camera producer.
#include <png.h>

#include <cstdio>
#include <string>

#include "VexaCPP.h"

namespace {

const char* ClassName(QN_DEVICE_CLASS_LIST nClass) {
  switch (nClass) {
    case QN_DEVICE_CLASS_GEV: return "GigE Vision";
    case QN_DEVICE_CLASS_U3V: return "USB3 Vision";
    case QN_DEVICE_CLASS_CXP: return "CoaXPress";
    case QN_DEVICE_CLASS_CUSTOM: return "custom";
    default: return "unknown";
  }
}

void PrintDevice(const CQNDeviceInfo& info) {
  std::printf("  %-11s %-20s serial %-8s user %-8s MAC %s IP %s (card %s, %s)\n",
              ClassName(info.GetDeviceClass()), info.GetDisplayName().c_str(),
              info.GetSN().c_str(), info.GetUserID().c_str(), info.GetMAC().c_str(),
              info.GetIP().c_str(), info.GetNICIP().c_str(), info.GetNICDescription().c_str());
}

// Writes 3 x width x height bytes of RGB8 as an 8-bit RGB PNG file; false on failure.
bool WritePng(const std::string& strPath, const void* pRgb, std::uint32_t nWidth, std::uint32_t nHeight) {
  FILE* f = std::fopen(strPath.c_str(), "wb");
  if (f == nullptr) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  bool bOk = false;
  if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, f);
    png_set_IHDR(png, info, nWidth, nHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const auto* pRow = static_cast<const png_byte*>(pRgb);
    for (std::uint32_t y = 0; y < nHeight; ++y) png_write_row(png, pRow + std::size_t(y) * nWidth * 3);
    png_write_end(png, nullptr);
    bOk = true;
  }
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0 && bOk;
}

// Opens the colour camera, grabs a few frames and writes the last one as a PNG file.
void GrabColourFrames(IQNFactory& factory, const char* szSerial, const std::string& strPng) {
  QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(VexaCPP::qnstring(szSerial), QN_ACCESS_CONTROL);
  QNSmartPtr<IQNStream> stream = device->OpenStream(0);
  stream->StartGrab();
  // Real cameras start sending only on this command; the stream itself never sends it.
  device->GetRemoteFeatureControl()->GetCommandFeature("AcquisitionStart")->Execute();
  QNSmartPtr<IImageData> image;
  for (int i = 0; i < 5; ++i) {
    // Generous: a loaded or instrumented machine can be slow to deliver the first frame.
    image = stream->GetImage(10000);
    std::printf("frame %llu: %llux%llu, status %d\n", static_cast<unsigned long long>(image->GetFrameID()),
                static_cast<unsigned long long>(image->GetWidth()), static_cast<unsigned long long>(image->GetHeight()),
                image->GetStatus());
  }
  device->GetRemoteFeatureControl()->GetCommandFeature("AcquisitionStop")->Execute();
  stream->StopGrab();
  // The record keeps its own copy of the frame: it can be converted after the stop.
  const void* pRgb = image->ConvertToRGB24(QN_BIT_0_7, 0, false);
  if (WritePng(strPng, pRgb, static_cast<std::uint32_t>(image->GetWidth()), static_cast<std::uint32_t>(image->GetHeight()))) {
    std::printf("wrote %s\n", strPng.c_str());
  } else {
    std::fprintf(stderr, "could not write %s\n", strPng.c_str());
  }
  stream->Close();
  device->Close();
}

}  // namespace

int main(int argc, char** argv) {
  // The image goes next to the working folder unless a path is given.
  const std::string strPng = argc > 1 ? argv[1] : "vexa-demo.png";
  IQNFactory& factory = IQNFactory::GetInstance();
  try {
    factory.Init();

    VexaCPP::TList_vector devices;
    factory.UpdateAllDeviceList(1000, devices);
    std::printf("%zu device(s) found\n", static_cast<std::size_t>(devices.size()));
    for (std::size_t i = 0; i < devices.size(); ++i) PrintDevice(devices[i]);

    if (!devices.empty()) {
      const VexaCPP::qnstring strSN = devices[0].GetSN();
      QNSmartPtr<IQNDevice> device = factory.OpenDeviceBySN(strSN, QN_ACCESS_CONTROL);
      std::printf("opened %s in control mode:\n", strSN.c_str());
      PrintDevice(device->GetDeviceInfo());
      device->Close();
      std::printf("closed %s\n", strSN.c_str());
    }

    GrabColourFrames(factory, "VX0002", strPng);

    factory.Uninit();
  } catch (const CNimbraException& e) {
    std::fprintf(stderr, "error %d: %s\n", e.GetErrorCode(), e.what());
    // Uninit also closes what the failure left open (devices, streams and their threads).
    try {
      factory.Uninit();
    } catch (const CNimbraException&) {
    }
    return 1;
  }
  return 0;
}
