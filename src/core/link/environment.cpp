#include <avrel/core/link/environment.hpp>

#include <cstdlib>

#include <avrel/common/paths.hpp>
#include <avrel/common/text.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/platform/environment.hpp>

namespace avrel::core::main {

namespace fs = std::filesystem;

Environment Environment::process() {
  Environment env;
  env.lookup = [](std::string_view name) { return platform::environment::variable(name); };
  // Where the program is decides where its shipped data is found (Windows has no /proc).
  if (auto self = platform::desktop::own_program(); self && !self->empty()) env.program_path = std::move(*self);
  env.default_sessions_dir = common::paths::sessions_dir();
  return env;
}

std::optional<std::string> Environment::text(std::string_view name) const {
  if (!lookup) return std::nullopt;
  auto v = lookup(name);
  if (!v || !common::text::is_valid_utf8(*v)) return std::nullopt;
  return v;
}

}  // namespace avrel::core::main
