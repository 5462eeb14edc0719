#include <avrel/audio/nonreentrant.hpp>

#include <avrel/common/log.hpp>
#include <fmt/format.h>

namespace avrel::audio::nonreentrant {
namespace {
constexpr std::string_view LOG_TARGET = "AvrelCore::nonreentrant";

std::string location_text(const std::source_location& at) {
  return fmt::format("{}:{}:{}", at.file_name(), at.line(), at.column());
}
}  // namespace

std::uint64_t current_thread_id() noexcept {
  static std::atomic<std::uint64_t> next{1};
  thread_local const std::uint64_t id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

namespace detail {

void log_reentry(const std::source_location& at) noexcept {
  try {
    common::logging::error(LOG_TARGET,
                           "a thread asked for a lock it is already holding — the helper must take the data as a "
                           "parameter instead of reaching back through &self",
                           {{"at", location_text(at)}, {"channel", "system"}});
  } catch (...) {
  }
}

void log_poisoned(const std::source_location& at) noexcept {
  try {
    common::logging::error(LOG_TARGET, "a lock was poisoned by an earlier panic",
                           {{"at", location_text(at)}, {"channel", "system"}});
  } catch (...) {
  }
}

}  // namespace detail
}  // namespace avrel::audio::nonreentrant
