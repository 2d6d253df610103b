// A Lumexa table for tests: every call is recorded (name and arguments as text) and then
// forwarded to the real library, unless a failure was set for that operation. The last mono
// and colour improvement records are kept as they were passed. Installed for the lifetime
// of the object. Shared by the image-tool and image-record tests.
#pragma once

#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "LumexaTable.h"

namespace lmtest {

#define LMTEST_LIST(X) VEXA_LUMEXA_OPERATIONS(X)

struct LmCall {
  std::string name;
  std::vector<std::string> args;
};

class RecordingLumexa;

inline RecordingLumexa*& Active() {
  static RecordingLumexa* p = nullptr;
  return p;
}

inline std::string Text(const void* p) {
  std::ostringstream s;
  s << p;
  return s.str();
}
inline std::string Text(const char* p) { return p == nullptr ? "(null)" : std::string("\"") + p + "\""; }
inline std::string Text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}
inline std::string Text(float v) { return Text(double(v)); }
inline std::string Text(uint8_t v) { return std::to_string(unsigned(v)); }
inline std::string Text(uint16_t v) { return std::to_string(v); }
inline std::string Text(int32_t v) { return std::to_string(v); }
inline std::string Text(uint32_t v) { return std::to_string(v); }
inline std::string Text(int64_t v) { return std::to_string(v); }
inline std::string Text(const LmDefectCorrectionParam& p) {
  std::ostringstream s;
  s << p.nWidth << "," << p.nHeight << "," << p.nPixelFormat << "," << p.nInputSize << "," << p.nOutputSize << ","
    << p.nMethod << "," << p.nReserved;
  return s.str();
}
template <class T>
std::string Text(T* p) {
  return Text(static_cast<const void*>(p));
}

class RecordingLumexa {
 public:
  RecordingLumexa() : m_real(Lumexa()) {
    Active() = this;
#define LMTEST_FILL(ordinal, name) m_table.name = &Hook<decltype(&::name)>::template Call<&LumexaTable::name, k_##name>;
    LMTEST_LIST(LMTEST_FILL)
#undef LMTEST_FILL
    SetLumexaTable(&m_table);
  }
  ~RecordingLumexa() {
    SetLumexaTable(nullptr);
    Active() = nullptr;
  }
  RecordingLumexa(const RecordingLumexa&) = delete;
  RecordingLumexa& operator=(const RecordingLumexa&) = delete;

  // Every later call of the operation returns nStatus instead of reaching the library;
  // nPassFirst calls still pass first.
  void Fail(const std::string& strName, int32_t nStatus, int nPassFirst = 0) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fail[strName] = {nStatus, nPassFirst};
  }
  // The operation still runs in the library, but reports nStatus (a destruction that "fails"
  // without leaking the handle).
  void FailAfterRunning(const std::string& strName, int32_t nStatus) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failAfter[strName] = nStatus;
  }
  // Every later length query of LmGetLut (a null table) succeeds with this length.
  void ReportLutLength(uint16_t nLength) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bLutLength = true;
    m_nLutLength = nLength;
  }
  void Heal(const std::string& strName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fail.erase(strName);
    if (strName == "LmGetLut") m_bLutLength = false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
  }
  std::vector<LmCall> Calls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const LmCall& c : Calls()) names.push_back(c.name);
    return names;
  }
  size_t Count(const std::string& strName) {
    size_t n = 0;
    for (const LmCall& c : Calls()) n += c.name == strName ? 1 : 0;
    return n;
  }
  LmMonoProcessRecord LastMono() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_mono;
  }
  LmColorProcessRecord LastColor() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_color;
  }
  const LumexaTable& Real() const { return m_real; }

#define LMTEST_NAME(ordinal, name) static constexpr const char k_##name[] = #name;
  LMTEST_LIST(LMTEST_NAME)
#undef LMTEST_NAME

 private:
  template <class F>
  struct Hook;
  template <class... A>
  struct Hook<LmStatus (*)(A...)> {
    template <auto Member, const char* Name>
    static LmStatus Call(A... args) {
      RecordingLumexa* self = Active();
      int32_t status = 0;
      if (self->Note(Name, {Text(args)...}, &status)) return status;
      self->Keep(args...);
      const LmStatus real = (self->m_real.*Member)(args...);
      self->Adjust(Name, args...);
      return self->After(Name, real);
    }
  };

  // true with *pStatus when the call must fail.
  bool Note(const char* szName, std::vector<std::string> args, int32_t* pStatus) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.push_back({szName, std::move(args)});
    auto it = m_fail.find(szName);
    if (it == m_fail.end()) return false;
    if (it->second.second > 0) {
      --it->second.second;
      return false;
    }
    *pStatus = it->second.first;
    return true;
  }
  LmStatus After(const char* szName, LmStatus nReal) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_failAfter.find(szName);
    return it == m_failAfter.end() ? nReal : it->second;
  }
  template <class... A>
  void Adjust(const char*, A...) {}
  void Adjust(const char* szName, int32_t, double, int32_t, uint8_t* pLut, uint16_t* pnLength) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bLutLength && pLut == nullptr && pnLength != nullptr && std::strcmp(szName, "LmGetLut") == 0)
      *pnLength = m_nLutLength;
  }
  template <class... A>
  void Keep(A...) {}
  void Keep(const void*, void*, uint32_t, uint32_t, const LmMonoProcessRecord* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p != nullptr) std::memcpy(&m_mono, p, sizeof m_mono);
  }
  void Keep(const void*, void*, uint32_t, uint32_t, const LmColorProcessRecord* p) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (p != nullptr) std::memcpy(&m_color, p, sizeof m_color);
  }

  LumexaTable m_real;
  LumexaTable m_table;
  std::mutex m_mutex;
  std::vector<LmCall> m_calls;
  std::map<std::string, std::pair<int32_t, int>> m_fail;
  std::map<std::string, int32_t> m_failAfter;
  bool m_bLutLength = false;
  uint16_t m_nLutLength = 0;
  LmMonoProcessRecord m_mono{};
  LmColorProcessRecord m_color{};
};

}  // namespace lmtest
