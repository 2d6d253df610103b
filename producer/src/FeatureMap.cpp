/*
 * Builds a table of registers, each with its own handlers, and serves byte reads and writes on it.
 * The adders create a Feature, file it through add() and return a reference on which the builder
 * chains further settings. An access first looks up the one feature that covers its byte range,
 * then works on an image of the whole value, which is what lets it touch only part of a register.
 * Writes are checked against access mode, lock, range and enumeration entries before a setter
 * runs. The maps have no lock of their own.
 */
#include "FeatureMap.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "GenTLStatus.h"

namespace vexasim {

// Setting a range also makes writeValue() treat the value as signed. The step must not be zero,
// because the check divides by it.
Feature& Feature::range(int64_t lo, int64_t hi, int64_t step) {
  hasRange = true;
  min = lo;
  max = hi;
  inc = step;
  return *this;
}
// writeValue() checks every float against these limits, which both start at 0, so a writable float
// needs this call to accept other values.
Feature& Feature::floatRange(double lo, double hi, const char* u) {
  fmin = lo;
  fmax = hi;
  unit = u;
  return *this;
}
Feature& Feature::in(const char* cat) { category = cat; return *this; }
Feature& Feature::tip(const char* text) { toolTip = text; return *this; }
Feature& Feature::expert() { visibility = "Expert"; return *this; }
// The predicate is asked again on each write, so the lock follows the current state. Reads ignore
// it.
Feature& Feature::locked(const char* node, std::function<bool()> pred) {
  lockedBy = node;
  isLocked = std::move(pred);
  return *this;
}
Feature& Feature::selects(std::vector<std::string> names) { selected = std::move(names); return *this; }
Feature& Feature::maxFrom(const std::string& hiddenName) { maxNode = hiddenName; return *this; }
Feature& Feature::streamable() { isStreamable = true; return *this; }
Feature& Feature::writeOnly() { access = Access::WO; return *this; }

void FeatureMap::addCategory(const std::string& name, const std::string& parent) {
  categories_.emplace_back(name, parent);
}

// The reference stays valid because moving the unique_ptr does not move the Feature. An omitted
// feature is kept in dropped_ for the same reason: its builder goes on chaining on it.
Feature& FeatureMap::add(std::unique_ptr<Feature> f) {
  Feature& ref = *f;
  if (omitted_.count(ref.name) != 0) {
    dropped_.push_back(std::move(f));
    return ref;
  }
  // A feature of another port has an offset in that port's data, not an address here, so it is not
  // indexed. Addresses must be distinct, since a second feature at the same one replaces the first
  // in the index.
  if (ref.port.empty()) byAddress_[ref.address] = &ref;
  features_.push_back(std::move(f));
  return ref;
}

static std::unique_ptr<Feature> make(const std::string& name, FeatureKind kind, uint64_t addr,
                                     uint32_t len, bool writable) {
  auto f = std::make_unique<Feature>();
  f->name = name;
  f->kind = kind;
  f->address = addr;
  f->length = len;
  f->access = writable ? Access::RW : Access::RO;
  return f;
}

Feature& FeatureMap::addInt(const std::string& name, uint64_t addr, uint32_t len,
                            std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set) {
  // The setter is tested here, before it is moved below; its presence decides between RW and RO.
  auto f = make(name, FeatureKind::Integer, addr, len, static_cast<bool>(set));
  f->getInt = std::move(get);
  f->setInt = std::move(set);
  return add(std::move(f));
}

Feature& FeatureMap::addHidden(const std::string& name, uint64_t addr, std::function<int64_t()> get) {
  auto f = make(name, FeatureKind::Hidden, addr, 4, false);
  f->getInt = std::move(get);
  f->visibility = "Invisible";
  return add(std::move(f));
}

Feature& FeatureMap::addFloat(const std::string& name, uint64_t addr, std::function<double()> get,
                              std::function<GC_ERROR(double)> set) {
  // The length is 8 because the register holds the bytes of a double.
  auto f = make(name, FeatureKind::Float, addr, 8, static_cast<bool>(set));
  f->getFloat = std::move(get);
  f->setFloat = std::move(set);
  return add(std::move(f));
}

Feature& FeatureMap::addString(const std::string& name, uint64_t addr, uint32_t len,
                               std::function<std::string()> get,
                               std::function<GC_ERROR(const std::string&)> set) {
  auto f = make(name, FeatureKind::String, addr, len, static_cast<bool>(set));
  f->getString = std::move(get);
  f->setString = std::move(set);
  return add(std::move(f));
}

Feature& FeatureMap::addEnum(const std::string& name, uint64_t addr,
                             std::vector<std::pair<std::string, int64_t>> entries,
                             std::function<int64_t()> get, std::function<GC_ERROR(int64_t)> set) {
  // The entries also limit writes: writeValue() refuses a number that is not among them.
  auto f = make(name, FeatureKind::Enumeration, addr, 4, static_cast<bool>(set));
  f->entries = std::move(entries);
  f->getInt = std::move(get);
  f->setInt = std::move(set);
  return add(std::move(f));
}

Feature& FeatureMap::addBool(const std::string& name, uint64_t addr, std::function<int64_t()> get,
                             std::function<GC_ERROR(int64_t)> set) {
  auto f = make(name, FeatureKind::Boolean, addr, 4, static_cast<bool>(set));
  f->getInt = std::move(get);
  f->setInt = std::move(set);
  return add(std::move(f));
}

Feature& FeatureMap::addCommand(const std::string& name, uint64_t addr, std::function<GC_ERROR()> run) {
  auto f = make(name, FeatureKind::Command, addr, 4, true);
  f->getInt = [] { return int64_t{0}; };  // always done
  // Only the value 1 runs the command. Any other value is accepted and does nothing.
  f->setInt = [run = std::move(run)](int64_t v) { return v == 1 ? run() : GC_ERR_SUCCESS; };
  return add(std::move(f));
}

Feature& FeatureMap::addRegister(const std::string& name, uint64_t addr, uint32_t len,
                                 std::function<void(uint8_t*)> get,
                                 std::function<GC_ERROR(const uint8_t*)> set) {
  auto f = make(name, FeatureKind::Register, addr, len, static_cast<bool>(set));
  f->getBytes = std::move(get);
  f->setBytes = std::move(set);
  return add(std::move(f));
}

// Has no getter or setter, and add() keeps it out of the address index, so read() and write()
// never reach it.
Feature& FeatureMap::addForeignInt(const std::string& name, const std::string& port,
                                   uint64_t offset, uint32_t len) {
  auto f = make(name, FeatureKind::Integer, offset, len, false);
  f->port = port;
  return add(std::move(f));
}

void FeatureMap::addForeignPort(const std::string& name, const char* idElement, uint64_t id) {
  char buf[128];
  // The ID is written as upper-case hex without prefix: 161 becomes A1. snprintf cuts off anything
  // beyond 127 characters.
  std::snprintf(buf, sizeof buf, "<%s>%" PRIX64 "</%s>", idElement, id, idElement);
  foreignPorts_.emplace_back(name, buf);
}

// A linear search that returns the first match. Foreign features are found, omitted ones are not.
const Feature* FeatureMap::find(const std::string& name) const {
  for (const auto& f : features_) {
    if (f->name == name) return f.get();
  }
  return nullptr;
}

// Takes the last feature starting at or below addr and requires the range to end within it. With 8
// bytes at 0x100, a 4-byte access at 0x104 ends at 0x108 and fits; 8 bytes from there would end at
// 0x10C and are refused.
const Feature* FeatureMap::at(uint64_t addr, size_t len) const {
  auto it = byAddress_.upper_bound(addr);
  if (it == byAddress_.begin()) return nullptr;
  --it;
  const Feature* f = it->second;
  // The first test catches an address so high that adding the length wraps around to a small
  // number.
  if (addr + len < addr || addr + len > f->address + f->length) return nullptr;
  return f;
}

// Stores the low byte first: 0x1234 in four bytes becomes 34 12 00 00. The length must not exceed
// 8, or the shift would reach the width of the value.
static void putLE(uint8_t* out, uint32_t len, uint64_t v) {
  for (uint32_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

static uint64_t getLE(const uint8_t* in, uint32_t len) {
  uint64_t v = 0;
  for (uint32_t i = 0; i < len; ++i) v |= static_cast<uint64_t>(in[i]) << (8 * i);
  return v;
}

void FeatureMap::readValue(const Feature& f, uint8_t* out) const {
  // Clearing first pads short strings with zeros and makes a register without a getter read as
  // zero. The output must have room for the full feature length.
  std::memset(out, 0, f.length);
  switch (f.kind) {
    case FeatureKind::Float: {
      const double d = f.getFloat ? f.getFloat() : 0.0;
      std::memcpy(out, &d, sizeof d);
      break;
    }
    case FeatureKind::String: {
      const std::string s = f.getString ? f.getString() : std::string();
      // A longer string is cut. One that fills the register exactly has no terminating zero.
      std::memcpy(out, s.data(), std::min<size_t>(s.size(), f.length));
      break;
    }
    case FeatureKind::Register:
      if (f.getBytes) f.getBytes(out);
      break;
    default:
      putLE(out, f.length, f.getInt ? static_cast<uint64_t>(f.getInt()) : 0);
  }
}

// Flipping the sign bit and subtracting it again extends the sign. For two bytes, 0xFFFE becomes
// 0x7FFE, and minus 0x8000 gives -2, while 5 stays 5. Eight bytes are already complete.
static int64_t signExtend(uint64_t v, uint32_t len) {
  if (len >= 8) return static_cast<int64_t>(v);
  const uint64_t sign = uint64_t{1} << (8 * len - 1);
  return static_cast<int64_t>((v ^ sign) - sign);
}

// Expects the full value, not a fragment. Setters are called without a null test, relying on
// write() having refused read-only features.
GC_ERROR FeatureMap::writeValue(const Feature& f, const uint8_t* in) const {
  switch (f.kind) {
    case FeatureKind::Float: {
      double d;
      std::memcpy(&d, in, sizeof d);
      if (d < f.fmin || d > f.fmax) return fail(GC_ERR_INVALID_PARAMETER, "%s out of range", f.name.c_str());
      return f.setFloat(d);
    }
    case FeatureKind::String:
      // The length is bounded by the register, so text that fills it needs no terminator.
      return f.setString(std::string(reinterpret_cast<const char*>(in), strnlen(reinterpret_cast<const char*>(in), f.length)));
    case FeatureKind::Register:
      return f.setBytes(in);
    default: {
      // Four bytes of FF mean -1 for a feature with a range, but 4294967295 for one without.
      const int64_t v = f.hasRange ? signExtend(getLE(in, f.length), f.length)
                                   : static_cast<int64_t>(getLE(in, f.length));
      // Steps count from the minimum. With min 16 and step 8, 40 passes (24 is divisible by 8) and
      // 42 fails (26 leaves 2).
      if (f.hasRange && (v < f.min || v > f.max || (v - f.min) % f.inc != 0)) {
        return fail(GC_ERR_INVALID_PARAMETER, "%s: %" PRId64 " out of range", f.name.c_str(), v);
      }
      if (f.kind == FeatureKind::Enumeration) {
        bool known = false;
        for (const auto& e : f.entries) known = known || e.second == v;
        if (!known) return fail(GC_ERR_INVALID_PARAMETER, "%s: no entry %" PRId64, f.name.c_str(), v);
      }
      return f.setInt(v);
    }
  }
}

GC_ERROR FeatureMap::read(uint64_t addr, void* buf, size_t len) const {
  const Feature* f = at(addr, len);
  if (f == nullptr) return fail(GC_ERR_INVALID_ADDRESS, "no register at 0x%" PRIX64 " (%zu bytes)", addr, len);
  if (f->access == Access::WO) return fail(GC_ERR_ACCESS_DENIED, "%s is write-only", f->name.c_str());
  // Values up to 256 bytes use the stack; only longer registers need an allocation.
  uint8_t tmp[256];
  std::vector<uint8_t> big;
  uint8_t* value = tmp;
  if (f->length > sizeof tmp) {
    big.resize(f->length);
    value = big.data();
  }
  // The getter always produces the whole value, even when only a few bytes were asked for.
  readValue(*f, value);
  std::memcpy(buf, value + (addr - f->address), len);
  return GC_ERR_SUCCESS;
}

// Nothing reaches a setter until address, access mode and lock have been checked, in that order.
GC_ERROR FeatureMap::write(uint64_t addr, const void* buf, size_t len) const {
  const Feature* f = at(addr, len);
  if (f == nullptr) return fail(GC_ERR_INVALID_ADDRESS, "no register at 0x%" PRIX64 " (%zu bytes)", addr, len);
  if (f->access == Access::RO) return fail(GC_ERR_ACCESS_DENIED, "%s is read-only", f->name.c_str());
  if (f->isLocked && f->isLocked()) {
    return fail(GC_ERR_ACCESS_DENIED, "%s is locked by %s", f->name.c_str(), f->lockedBy.c_str());
  }
  std::vector<uint8_t> value(f->length);
  // A write of the full length skips the getter. Writing two bytes at offset 2 of a four-byte
  // register keeps the lower two as they read now.
  if (len != f->length) readValue(*f, value.data());  // a partial write patches the value
  std::memcpy(value.data() + (addr - f->address), buf, len);
  // The patched value is validated as a whole, so when a value is written in pieces, each
  // intermediate result must be valid too.
  return writeValue(*f, value.data());
}

}  // namespace vexasim
