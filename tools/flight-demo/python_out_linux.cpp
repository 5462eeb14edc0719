#include "python_out.hpp"

#include <cstdio>

bool can_run_python() { return true; }

std::optional<std::string> python_out(const std::string& script, const std::vector<std::string>& args) {
  std::string cmd = "python3 -c '" + script + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  FILE* pipe = ::popen((cmd + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}
