#pragma once
// A shared object loaded at run time. Not copyable; movable. Not thread-safe per object.
#include <string>

namespace vexa::platform {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();  // unloads, ignoring errors
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the file (symbols resolved now, kept local). Unloads a previous one first.
  // false on failure; LastError() then tells why.
  bool Open(const std::string& path);
  // The address of an exported symbol, or null (LastError() tells why).
  void* Symbol(const char* name);
  // Unloads; false (LastError() set) when the loader refuses. A closed holder gives true.
  bool Close();
  bool IsOpen() const { return m_handle != nullptr; }
  const std::string& LastError() const { return m_error; }

 private:
  void* m_handle = nullptr;
  std::string m_error;
};

}  // namespace vexa::platform
