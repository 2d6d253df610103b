#pragma once
// An in-process producer for the GenTL consumer tests: every entry point answers from the
// state of the one current FakeProducer, so a test can script texts, statuses, IDs, URLs and
// register memory, take entry points away and see what was asked.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "GenTLApi.h"
#include "GenTLLib.h"

namespace fake {

// A text served in the GenTL two-call form.
struct Text {
  std::string bytes;                 // may hold NULs; served without a terminating NUL of its own
  GC_ERROR sizeStatus = GC_ERR_SUCCESS;
  GC_ERROR copyStatus = GC_ERR_SUCCESS;
  std::optional<size_t> reportedSize;  // the size query's answer; default bytes + 1
  Text() = default;
  Text(const char* s) : bytes(s) {}
  Text(std::string s) : bytes(std::move(s)) {}
};

struct Number {
  GC_ERROR status = GC_ERR_SUCCESS;
  uint64_t value = 0;
  size_t width = 8;  // bytes the producer writes
};

struct Call {
  std::string function;
  int32_t command;
};

struct Producer {
  std::set<std::string> missing;  // entry points not exported

  Text lastError{"producer error text"};
  int lastErrorCalls = 0;

  std::map<int32_t, Text> texts;      // information commands answered as text
  std::map<int32_t, Number> numbers;  // information commands answered as numbers
  std::vector<Call> calls;            // information calls, in order

  GC_ERROR countStatus = GC_ERR_SUCCESS;
  std::vector<Text> ids;  // module IDs by index; the count is their number
  std::optional<uint32_t> count;  // the count reported instead
  int idCalls = 0;        // calls of the three ID functions

  GC_ERROR urlCountStatus = GC_ERR_SUCCESS;
  std::optional<uint32_t> urlCount;  // default urls.size()
  std::vector<Text> urls;
  Text portName{"Device"};
  uint64_t memoryBase = 0;
  std::string memory;  // register space from memoryBase on
  GC_ERROR readStatus = GC_ERR_SUCCESS;
  GC_ERROR writeStatus = GC_ERR_SUCCESS;
  size_t shortReadBy = 0;   // reads deliver (and report) that many bytes less than asked
  size_t shortWriteBy = 0;  // writes store (and report) that many bytes less than asked
  std::vector<std::pair<uint64_t, size_t>> reads;
  std::vector<std::pair<uint64_t, size_t>> writes;

  Producer();
  ~Producer();
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // A CGenTLLib over this producer, without the entry points named in missing.
  std::unique_ptr<CGenTLLib> MakeLib();
  // The commands asked through one function, in order.
  std::vector<int32_t> Asked(const std::string& function) const;
};

}  // namespace fake
