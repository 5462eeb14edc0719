#pragma once
// Benchmark support: the core instructor on the shipped English callouts,
// beside a responder, with no voice (nothing is said) and no settings file.

#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>

#include <asio/io_context.hpp>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

namespace avrel::bench {

inline std::filesystem::path instructor_assets(const char* default_assets) {
  const char* env = std::getenv("AVREL_ASSETS");
  return std::filesystem::path(env != nullptr ? env : default_assets) / "instructor";
}

// Empty when the shipped callouts do not load (the reason is printed).
inline std::shared_ptr<core::instructor::InstructorState> silent_instructor(
    const std::shared_ptr<core::responder::AtcResponder>& r, asio::io_context& io, const char* default_assets) {
  namespace coach = copilot::coach;
  auto tables = coach::load_callouts(instructor_assets(default_assets), coach::Language::English);
  if (!tables) {
    fmt::print(stderr, "the shipped callouts do not load: {}\n", tables.error().describe());
    return nullptr;
  }
  core::instructor::InstructorDeps deps;
  deps.coach = coach::CoachState(std::move(*tables), coach::InstructorMode::on);
  deps.responder = r;
  deps.settings = std::make_shared<core::settings::SettingsStore>("/nonexistent/settings.conf",
                                                                  std::map<core::SettingKey, std::string>{});
  deps.executor = io.get_executor();
  deps.memory_file = "/nonexistent/instructor-memory.txt";
  return core::instructor::new_state(std::move(deps));
}

}  // namespace avrel::bench
