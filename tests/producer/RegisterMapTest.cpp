// The camera model's register map against the description generated from it: every register
// of the map is described at its address with its length, and every described register of the
// camera's port is in the map.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <map>

#include "CameraModel.h"
#include "PixelFormat.h"

namespace {

using vexasim::CameraModel;
using vexasim::DeviceConfig;
using vexasim::Feature;
using vexasim::FeatureKind;

struct Described {
  uint64_t address;
  uint32_t length;
  std::string port;
};

std::map<std::string, Described> registersOf(const pugi::xml_document& doc) {
  std::map<std::string, pugi::xml_node> byName;
  for (pugi::xml_node n : doc.child("RegisterDescription").children()) byName[n.attribute("Name").value()] = n;
  std::map<std::string, Described> out;
  for (const auto& [name, node] : byName) {
    pugi::xml_node reg = node;
    if (node.child("pValue")) reg = byName[node.child_value("pValue")];
    if (!reg.child("Address")) continue;
    out[name] = {std::stoull(reg.child_value("Address"), nullptr, 0),
                 static_cast<uint32_t>(std::stoul(reg.child_value("Length"))), reg.child_value("pPort")};
  }
  return out;
}

class RegisterMap : public ::testing::TestWithParam<const char*> {};

TEST_P(RegisterMap, DescriptionAndMapAgree) {
  DeviceConfig config;
  config.id = "MAPTEST";
  config.serial = "M1";
  CameraModel camera(config, GetParam(), ::testing::TempDir() + "vexasim-maptest");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(camera.description().xml().c_str()));
  const auto described = registersOf(doc);
  size_t served = 0;
  for (const auto& f : camera.features().features()) {
    auto it = described.find(f->name);
    ASSERT_NE(it, described.end()) << f->name;
    EXPECT_EQ(it->second.address, f->address) << f->name;
    EXPECT_EQ(it->second.length, f->length) << f->name;
    EXPECT_EQ(it->second.port, f->port.empty() ? "Device" : f->port) << f->name;
    if (f->port.empty()) ++served;
  }
  size_t onPort = 0;
  for (const auto& [name, d] : described) {
    if (d.port != "Device" || (name.size() > 3 && name.compare(name.size() - 3, 3, "Reg") == 0)) continue;
    ++onPort;
    EXPECT_NE(camera.features().find(name), nullptr) << name;
  }
  EXPECT_EQ(onPort, served);
  // No two registers overlap.
  std::map<uint64_t, const Feature*> byAddress;
  for (const auto& f : camera.features().features()) {
    if (f->port.empty()) byAddress[f->address] = f.get();
  }
  uint64_t end = 0;
  for (const auto& [address, f] : byAddress) {
    EXPECT_GE(address, end) << f->name;
    end = address + f->length;
  }
}

// A feature file stores exactly the settable camera features that the map marks streamable.
TEST_P(RegisterMap, StreamableMarksAgree) {
  DeviceConfig config;
  config.id = "MAPTEST";
  config.serial = "M1";
  CameraModel camera(config, GetParam(), ::testing::TempDir() + "vexasim-maptest");
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(camera.description().xml().c_str()));
  size_t nStreamable = 0;
  for (const auto& f : camera.features().features()) {
    const pugi::xml_node node = doc.child("RegisterDescription").find_child_by_attribute("Name", f->name.c_str());
    ASSERT_TRUE(node) << f->name;
    EXPECT_EQ(std::string(node.child_value("Streamable")) == "Yes", f->isStreamable) << f->name;
    if (!f->isStreamable) continue;
    ++nStreamable;
    EXPECT_EQ(f->access, vexasim::Access::RW) << f->name;
  }
  for (const char* szName : {"Width", "Height", "OffsetX", "OffsetY", "PixelFormat", "ExposureTime", "Gain",
                             "AcquisitionFrameRate", "AcquisitionFrameCount", "DeviceUserID", "ChunkEnable",
                             "EventNotification"}) {
    ASSERT_NE(camera.features().find(szName), nullptr) << szName;
    EXPECT_TRUE(camera.features().find(szName)->isStreamable) << szName;
  }
  EXPECT_FALSE(camera.features().find("TLParamsLocked")->isStreamable);
  EXPECT_EQ(nStreamable, std::string(GetParam()) == "GEV" ? 18u : 17u);
}

INSTANTIATE_TEST_SUITE_P(TransportTypes, RegisterMap, ::testing::Values("GEV", "U3V", "CXP", "Custom"));

TEST(RegisterMapEnums, PixelFormatEntriesAreThePfncCodes) {
  DeviceConfig config;
  config.id = "MAPTEST";
  CameraModel camera(config, "GEV", ::testing::TempDir() + "vexasim-maptest");
  const Feature* f = camera.features().find("PixelFormat");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->entries.size(), vexasim::pixelFormats().size());
  for (const auto& [name, code] : f->entries) {
    EXPECT_EQ(vexasim::bitsPerPixel(static_cast<uint32_t>(code)) % 8, 0u) << name;
    EXPECT_EQ(vexasim::pixelFormatFromName(name), code);
  }
}

}  // namespace
