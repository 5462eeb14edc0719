/*
 * Keeps the process-wide retry counter and words the timeout and log messages for network stages
 * that are tried more than once. The log functions tell apart four ends of an attempt: success
 * after a retry, an error not worth retrying, a failure with another try to come, and the last
 * failure.
 */
#include <avrel/audio/resilience.hpp>

namespace avrel::audio::resilience {

// Recognition falls back to this counter when its services bring none, so such callers add to one
// total. It is atomic because they may run on different threads.
std::atomic<std::uint32_t>& retries() noexcept {
  static std::atomic<std::uint32_t> counter{0};
  return counter;
}

std::string no_answer_within(Duration limit) { return fmt::format("no answer within {} ms", whole_ms64(limit)); }

namespace detail {

namespace logging = common::logging;

void log_recovered(std::string_view stage, std::uint32_t attempt, std::uint64_t elapsed_ms) noexcept {
  logging::info(LOG_TARGET, "recovered on a retry",
                {{"stage", stage}, {"attempt", attempt}, {"elapsed_ms", elapsed_ms}, {"channel", "net"}});
}

void log_final(std::string_view stage, std::uint32_t attempt, std::string_view error) noexcept {
  logging::warn(LOG_TARGET, "failed in a way another try cannot fix — not retrying",
                {{"stage", stage}, {"attempt", attempt}, {"error", error}, {"channel", "net"}});
}

// Here attempt is the try that just failed, of the number allowed, and retry_in_ms the wait before
// the next.
void log_retrying(std::string_view stage, std::uint32_t attempt, std::uint32_t of, std::string_view error,
                  std::uint64_t retry_in_ms) noexcept {
  logging::warn(LOG_TARGET, "attempt failed — retrying",
                {{"stage", stage},
                 {"attempt", attempt},
                 {"of", of},
                 {"error", error},
                 {"retry_in_ms", retry_in_ms},
                 {"channel", "net"}});
}

void log_exhausted(std::string_view stage, std::uint32_t attempts, std::uint64_t elapsed_ms,
                   std::string_view error) noexcept {
  logging::warn(LOG_TARGET, "every attempt failed",
                {{"stage", stage},
                 {"attempts", attempts},
                 {"elapsed_ms", elapsed_ms},
                 {"error", error},
                 {"channel", "net"}});
}

}  // namespace detail
}  // namespace avrel::audio::resilience
