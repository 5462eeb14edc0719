/*
 * Decides whether a trace category is on by matching it against the comma-separated list in an
 * environment variable.
 */
#include <avrel/core/link/trace.hpp>

#include <cstdlib>
#include <optional>
#include <string>

#include <avrel/ipc/settings.hpp>
#include <avrel/platform/environment.hpp>

namespace avrel::core::trace {

bool enables(std::string_view value, std::string_view category) {
  if (value == "all") return true;
  if (value == "off") return false;
  // With "net, atc" this tests "net", then "atc" without its blank. Names must match whole, and
  // "all" inside a list is an ordinary name.
  while (!value.empty()) {
    const auto comma = value.find(',');
    if (ipc::settings::trim_white_space(value.substr(0, comma)) == category) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool category_enabled(std::string_view category) {
  // Read once: the variable belongs to the process's start.
  static const std::optional<std::string> value = platform::environment::variable("AVREL_TRACE");
  return value && enables(*value, category);
}

}  // namespace avrel::core::trace
