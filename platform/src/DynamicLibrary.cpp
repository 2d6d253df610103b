#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace vexa::platform {
namespace {

std::string TakeDlError(const char* fallback) {
  const char* text = dlerror();
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace

DynamicLibrary::~DynamicLibrary() { Close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)), m_error(std::move(other.m_error)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Close();
    m_handle = std::exchange(other.m_handle, nullptr);
    m_error = std::move(other.m_error);
  }
  return *this;
}

bool DynamicLibrary::Open(const std::string& path) {
  Close();
  m_error.clear();
  dlerror();
  m_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_handle == nullptr) m_error = TakeDlError("cannot load library");
  return m_handle != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) {
  if (m_handle == nullptr || name == nullptr) {
    m_error = "no library loaded or no symbol name";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(m_handle, name);
  if (address == nullptr) m_error = TakeDlError("symbol not found");
  return address;
}

bool DynamicLibrary::Close() {
  if (m_handle == nullptr) return true;
  dlerror();
  const int rc = dlclose(m_handle);
  m_handle = nullptr;
  if (rc != 0) m_error = TakeDlError("cannot unload library");
  return rc == 0;
}

}  // namespace vexa::platform
