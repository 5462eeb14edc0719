#pragma once
// Test support: one environment variable set, or with no value unset, for a
// scope; when the scope ends the variable is put back as it was before: its
// old value, or no variable at all when there was none.
//
// Windows keeps no variable with an empty value: there an empty value unsets
// it (_putenv_s), which every reader here treats alike.

#include <stdlib.h>  // setenv, unsetenv; _putenv_s

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace avrel::test {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    put(value);
  }
  ~ScopedEnv() { put(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void put(const std::optional<std::string>& value) const {
#ifdef _WIN32
    (void)::_putenv_s(name_.c_str(), value ? value->c_str() : "");
#else
    if (value) {
      ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
#endif
  }

  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace avrel::test
