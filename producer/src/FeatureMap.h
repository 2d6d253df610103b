// The register space behind one module port and the GenICam description generated from the
// same table, so that the two cannot disagree. Every feature is one register (little endian)
// with a read and an optional write handler; the description names it with its standard
// feature name and points a value node at the register.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "GenTLApi.h"

namespace vexasim {

enum class FeatureKind { Integer, Float, String, Enumeration, Boolean, Command, Register, Hidden };
enum class Access { RO, RW, WO };

struct Feature {
  std::string name;
  FeatureKind kind = FeatureKind::Integer;
  uint64_t address = 0;
  uint32_t length = 4;
  Access access = Access::RO;
  std::string category;
  std::string toolTip;
  std::string visibility = "Beginner";
  std::string port;  // empty: the module's own port; otherwise a chunk or event port (XML only)
  bool hasRange = false;
  int64_t min = 0, max = 0, inc = 1;
  std::string maxNode;  // name of a Hidden feature giving the maximum
  double fmin = 0, fmax = 0;
  std::string unit;
  std::vector<std::pair<std::string, int64_t>> entries;
  std::vector<std::string> selected;
  std::string lockedBy;  // pIsLocked
  bool isStreamable = false;  // saved in and loaded from feature files
  std::function<bool()> isLocked;

  std::function<int64_t()> getInt;
  std::function<GC_ERROR(int64_t)> setInt;
  std::function<double()> getFloat;
  std::function<GC_ERROR(double)> setFloat;
  std::function<std::string()> getString;
  std::function<GC_ERROR(const std::string&)> setString;
  std::function<void(uint8_t*)> getBytes;
  std::function<GC_ERROR(const uint8_t*)> setBytes;

  // Chaining helpers for the builders.
  Feature& range(int64_t lo, int64_t hi, int64_t step = 1);
  Feature& floatRange(double lo, double hi, const char* u);
  Feature& in(const char* cat);
  Feature& tip(const char* text);
  Feature& expert();
  Feature& locked(const char* node, std::function<bool()> pred);
  Feature& selects(std::vector<std::string> names);
  Feature& maxFrom(const std::string& hiddenName);
  Feature& streamable();
  Feature& writeOnly();  // reads are refused (a key, for example)
};

class FeatureMap {
 public:
  explicit FeatureMap(std::string portName) : portName_(std::move(portName)) {}
  // Features of these names added later are built but left out of the map and description.
  void omit(const std::vector<std::string>& names) { omitted_.insert(names.begin(), names.end()); }
  // The names that are not omitted, for references such as a selector's pSelected list.
  std::vector<std::string> kept(std::vector<std::string> names) const {
    names.erase(std::remove_if(names.begin(), names.end(),
                               [this](const std::string& n) { return omitted_.count(n) != 0; }),
                names.end());
    return names;
  }
  FeatureMap(const FeatureMap&) = delete;
  FeatureMap& operator=(const FeatureMap&) = delete;

  const std::string& portName() const { return portName_; }

  void addCategory(const std::string& name, const std::string& parent);
  Feature& addInt(const std::string& name, uint64_t addr, uint32_t len,
                  std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set = nullptr);
  Feature& addHidden(const std::string& name, uint64_t addr, std::function<int64_t()> get);
  Feature& addFloat(const std::string& name, uint64_t addr, std::function<double()> get,
                    std::function<GC_ERROR(double)> set = nullptr);
  Feature& addString(const std::string& name, uint64_t addr, uint32_t len,
                     std::function<std::string()> get,
                     std::function<GC_ERROR(const std::string&)> set = nullptr);
  Feature& addEnum(const std::string& name, uint64_t addr,
                   std::vector<std::pair<std::string, int64_t>> entries,
                   std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set = nullptr);
  Feature& addBool(const std::string& name, uint64_t addr, std::function<int64_t()> get,
                   std::function<GC_ERROR(int64_t)> set = nullptr);
  Feature& addCommand(const std::string& name, uint64_t addr, std::function<GC_ERROR()> run);
  Feature& addRegister(const std::string& name, uint64_t addr, uint32_t len,
                       std::function<void(uint8_t*)> get,
                       std::function<GC_ERROR(const uint8_t*)> set = nullptr);
  // A node of another port (chunk or event data), described but not served by this port.
  Feature& addForeignInt(const std::string& name, const std::string& port, uint64_t offset,
                         uint32_t len);
  void addForeignPort(const std::string& name, const char* idElement, uint64_t id);

  // Register access through the module's port. A range must lie inside one feature.
  GC_ERROR read(uint64_t addr, void* buf, size_t len) const;
  GC_ERROR write(uint64_t addr, const void* buf, size_t len) const;

  const std::vector<std::unique_ptr<Feature>>& features() const { return features_; }
  const Feature* find(const std::string& name) const;

  // The GenICam description (GenApi schema 1.1) of every feature and category.
  std::string toXml(const std::string& modelName, const std::string& vendorName,
                    const std::string& toolTip) const;

 private:
  Feature& add(std::unique_ptr<Feature> f);
  const Feature* at(uint64_t addr, size_t len) const;
  void readValue(const Feature& f, uint8_t* out) const;
  GC_ERROR writeValue(const Feature& f, const uint8_t* in) const;

  std::string portName_;
  std::vector<std::pair<std::string, std::string>> categories_;  // name, parent
  std::vector<std::unique_ptr<Feature>> features_;
  std::map<uint64_t, const Feature*> byAddress_;
  std::set<std::string> omitted_;
  std::vector<std::unique_ptr<Feature>> dropped_;  // omitted ones, kept for their callers' chaining
  std::vector<std::pair<std::string, std::string>> foreignPorts_;  // name, element xml
};

}  // namespace vexasim
