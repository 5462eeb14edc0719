#include "module.hpp"

#include <windows.h>

#include <climits>

namespace avrel::fake_xplane {

void* open_module(const std::string& path, std::string& error) {
  std::wstring wide;
  if (!path.empty() && path.size() < static_cast<std::size_t>(INT_MAX)) {
    const int size = static_cast<int>(path.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, path.data(), size, nullptr, 0);
    if (n > 0) {
      wide.resize(static_cast<std::size_t>(n));
      MultiByteToWideChar(CP_UTF8, 0, path.data(), size, wide.data(), n);
    }
  }
  HMODULE module = wide.empty() ? nullptr : LoadLibraryW(wide.c_str());
  if (module == nullptr) error = "LoadLibraryW of " + path + " failed (error " + std::to_string(GetLastError()) + ")";
  return reinterpret_cast<void*>(module);
}

void* module_symbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void close_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

}  // namespace avrel::fake_xplane
