#include "module.hpp"

#include <dlfcn.h>

namespace avrel::fake_xplane {

void* open_module(const std::string& path, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "dlopen failed";
  }
  return module;
}

void* module_symbol(void* module, const char* name) { return dlsym(module, name); }
void close_module(void* module) { dlclose(module); }

}  // namespace avrel::fake_xplane
