// GenICam description text of a feature map (GenApi schema 1.1, standard feature names).
#include <cinttypes>
#include <cstdio>
#include <map>
#include <sstream>

#include "FeatureMap.h"

namespace vexasim {
namespace {

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string hex(uint64_t v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, v);
  return buf;
}

std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

const char* nameSpaceOf(const Feature& f) {
  return f.visibility == "Invisible" || f.name.rfind("Sim", 0) == 0 ? "Custom" : "Standard";
}

void streamableTag(std::ostream& x, const Feature& f) {
  if (f.isStreamable) x << "    <Streamable>Yes</Streamable>\n";
}

const char* accessMode(const Feature& f) {
  return f.access == Access::RW ? "RW" : f.access == Access::WO ? "WO" : "RO";
}

// The elements every value node starts with, in schema order.
void nodeHead(std::ostream& x, const Feature& f) {
  if (!f.toolTip.empty()) x << "    <ToolTip>" << escape(f.toolTip) << "</ToolTip>\n";
  x << "    <Visibility>" << f.visibility << "</Visibility>\n";
  if (!f.lockedBy.empty()) x << "    <pIsLocked>" << f.lockedBy << "</pIsLocked>\n";
  if (f.access != Access::RW) x << "    <ImposedAccessMode>" << accessMode(f) << "</ImposedAccessMode>\n";
  streamableTag(x, f);
}

// pSelected closes a value node.
void selectedTail(std::ostream& x, const Feature& f) {
  for (const std::string& s : f.selected) x << "    <pSelected>" << s << "</pSelected>\n";
}

void registerNode(std::ostream& x, const Feature& f, const std::string& portName,
                  const char* tag, const std::string& name) {
  x << "  <" << tag << " Name=\"" << name << "\">\n";
  x << "    <Visibility>Invisible</Visibility>\n";
  x << "    <Address>" << hex(f.address) << "</Address>\n";
  x << "    <Length>" << f.length << "</Length>\n";
  x << "    <AccessMode>" << accessMode(f) << "</AccessMode>\n";
  x << "    <pPort>" << (f.port.empty() ? portName : f.port) << "</pPort>\n";
  x << "    <Cachable>NoCache</Cachable>\n";
  if (std::string(tag) == "IntReg") {
    x << "    <Sign>" << (f.hasRange && f.min < 0 ? "Signed" : "Unsigned") << "</Sign>\n";
  }
  if (std::string(tag) == "IntReg" || std::string(tag) == "FloatReg") {
    x << "    <Endianess>LittleEndian</Endianess>\n";
  }
  x << "  </" << tag << ">\n";
}

void valueNode(std::ostream& x, const Feature& f, const std::string& portName) {
  const std::string reg = f.name + "Reg";
  switch (f.kind) {
    case FeatureKind::Integer:
      x << "  <Integer Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      nodeHead(x, f);
      x << "    <pValue>" << reg << "</pValue>\n";
      if (f.hasRange) x << "    <Min>" << f.min << "</Min>\n";
      if (!f.maxNode.empty()) x << "    <pMax>" << f.maxNode << "</pMax>\n";
      else if (f.hasRange) x << "    <Max>" << f.max << "</Max>\n";
      if (f.hasRange) x << "    <Inc>" << f.inc << "</Inc>\n";
      selectedTail(x, f);
      x << "  </Integer>\n";
      registerNode(x, f, portName, "IntReg", reg);
      break;
    case FeatureKind::Hidden:
      registerNode(x, f, portName, "IntReg", f.name);
      break;
    case FeatureKind::Float:
      x << "  <Float Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      nodeHead(x, f);
      x << "    <pValue>" << reg << "</pValue>\n";
      x << "    <Min>" << number(f.fmin) << "</Min>\n    <Max>" << number(f.fmax) << "</Max>\n";
      if (!f.unit.empty()) x << "    <Unit>" << f.unit << "</Unit>\n";
      x << "  </Float>\n";
      registerNode(x, f, portName, "FloatReg", reg);
      break;
    case FeatureKind::String:
      x << "  <StringReg Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      if (!f.toolTip.empty()) x << "    <ToolTip>" << escape(f.toolTip) << "</ToolTip>\n";
      x << "    <Visibility>" << f.visibility << "</Visibility>\n";
      streamableTag(x, f);
      x << "    <Address>" << hex(f.address) << "</Address>\n    <Length>" << f.length << "</Length>\n";
      x << "    <AccessMode>" << accessMode(f) << "</AccessMode>\n";
      x << "    <pPort>" << portName << "</pPort>\n    <Cachable>NoCache</Cachable>\n";
      x << "  </StringReg>\n";
      break;
    case FeatureKind::Register:
      x << "  <Register Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      if (!f.toolTip.empty()) x << "    <ToolTip>" << escape(f.toolTip) << "</ToolTip>\n";
      x << "    <Visibility>" << f.visibility << "</Visibility>\n";
      x << "    <Address>" << hex(f.address) << "</Address>\n    <Length>" << f.length << "</Length>\n";
      x << "    <AccessMode>" << accessMode(f) << "</AccessMode>\n";
      x << "    <pPort>" << portName << "</pPort>\n    <Cachable>NoCache</Cachable>\n";
      x << "  </Register>\n";
      break;
    case FeatureKind::Enumeration:
      x << "  <Enumeration Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      nodeHead(x, f);
      for (const auto& e : f.entries) {
        x << "    <EnumEntry Name=\"EnumEntry_" << f.name << "_" << e.first
          << "\" NameSpace=\"Standard\">\n      <Value>" << e.second
          << "</Value>\n      <Symbolic>" << e.first << "</Symbolic>\n    </EnumEntry>\n";
      }
      x << "    <pValue>" << reg << "</pValue>\n";
      selectedTail(x, f);
      x << "  </Enumeration>\n";
      registerNode(x, f, portName, "IntReg", reg);
      break;
    case FeatureKind::Boolean:
      x << "  <Boolean Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      nodeHead(x, f);
      x << "    <pValue>" << reg << "</pValue>\n    <OnValue>1</OnValue>\n    <OffValue>0</OffValue>\n";
      selectedTail(x, f);
      x << "  </Boolean>\n";
      registerNode(x, f, portName, "IntReg", reg);
      break;
    case FeatureKind::Command:
      x << "  <Command Name=\"" << f.name << "\" NameSpace=\"" << nameSpaceOf(f) << "\">\n";
      if (!f.toolTip.empty()) x << "    <ToolTip>" << escape(f.toolTip) << "</ToolTip>\n";
      x << "    <Visibility>" << f.visibility << "</Visibility>\n";
      if (!f.lockedBy.empty()) x << "    <pIsLocked>" << f.lockedBy << "</pIsLocked>\n";
      x << "    <pValue>" << reg << "</pValue>\n    <CommandValue>1</CommandValue>\n  </Command>\n";
      registerNode(x, f, portName, "IntReg", reg);
      break;
  }
}

}  // namespace

std::string FeatureMap::toXml(const std::string& modelName, const std::string& vendorName,
                              const std::string& toolTip) const {
  std::ostringstream body;
  std::map<std::string, std::vector<std::string>> members;
  for (const auto& c : categories_) {
    if (!c.second.empty()) members[c.second].push_back(c.first);
  }
  for (const auto& f : features_) {
    if (!f->category.empty()) members[f->category].push_back(f->name);
  }
  for (const auto& c : categories_) {
    body << "  <Category Name=\"" << c.first << "\" NameSpace=\"Standard\">\n";
    for (const std::string& m : members[c.first]) body << "    <pFeature>" << m << "</pFeature>\n";
    body << "  </Category>\n";
  }
  for (const auto& f : features_) {
    if (!f->lockedBy.empty() && omitted_.count(f->lockedBy) != 0) {
      Feature unlocked = *f;  // a lock left out of the description locks nothing
      unlocked.lockedBy.clear();
      valueNode(body, unlocked, portName_);
    } else {
      valueNode(body, *f, portName_);
    }
  }
  body << "  <Port Name=\"" << portName_ << "\" NameSpace=\"Standard\"/>\n";
  for (const auto& p : foreignPorts_) {
    body << "  <Port Name=\"" << p.first << "\" NameSpace=\"Custom\">\n    " << p.second
         << "\n  </Port>\n";
  }

  // The version GUID follows the content, so a description cache never mixes two versions.
  const std::string text = body.str();
  uint64_t h1 = 1469598103934665603ULL, h2 = 0x9E3779B97F4A7C15ULL;
  for (unsigned char c : text) {
    h1 = (h1 ^ c) * 1099511628211ULL;
    h2 = (h2 ^ c) * 0x100000001B3ULL + 7;
  }
  char guid[40];
  std::snprintf(guid, sizeof guid, "%08X-%04X-%04X-%04X-%012" PRIX64,
                static_cast<unsigned>(h1 >> 32), static_cast<unsigned>((h1 >> 16) & 0xFFFF),
                static_cast<unsigned>(h1 & 0xFFFF), static_cast<unsigned>(h2 >> 48),
                static_cast<uint64_t>(h2 & 0xFFFFFFFFFFFFULL));
  uint64_t h3 = 1469598103934665603ULL;
  for (unsigned char c : portName_ + modelName) h3 = (h3 ^ c) * 1099511628211ULL;
  char product[40];
  std::snprintf(product, sizeof product, "5E1A0C00-7E5A-4C1D-9A11-%012" PRIX64,
                static_cast<uint64_t>(h3 & 0xFFFFFFFFFFFFULL));
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    << "<RegisterDescription ModelName=\"" << escape(modelName) << "\" VendorName=\""
    << escape(vendorName) << "\" ToolTip=\"" << escape(toolTip)
    << "\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\""
    << " SchemaSubMinorVersion=\"0\" MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
    << " ProductGuid=\"" << product << "\""
    << " VersionGuid=\"" << guid << "\""
    << " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
    << " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    << " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
    << " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n"
    << text << "</RegisterDescription>\n";
  return x.str();
}

}  // namespace vexasim
