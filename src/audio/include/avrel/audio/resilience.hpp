#pragma once
// One retry discipline for every call to an outside service on the road of a
// transmission: bounded attempts, each under its own time limit, all within a
// total budget, a doubling pause between attempts, and a fixed rule telling a
// failure another try may fix from one it cannot.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <avrel/audio/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/stt/openai.hpp>
#include <avrel/tts/voice.hpp>

namespace avrel::audio {

struct ResiliencePolicy {
  Duration attempt_timeout;
  Duration total_budget;
  Duration first_backoff;
  Duration max_backoff;
  std::uint32_t attempts;  // 0 counts as 1
};

namespace resilience {

using namespace std::chrono_literals;

inline constexpr ResiliencePolicy RECOGNITION_POLICY{6s, 20s, 250ms, 1500ms, 5};
inline constexpr ResiliencePolicy INTERPRETATION_POLICY{5s, 15s, 250ms, 1500ms, 5};
inline constexpr ResiliencePolicy SYNTHESIS_POLICY{5s, 20s, 250ms, 1500ms, 5};
inline constexpr ResiliencePolicy STANDBY_POLICY{2500ms, 5s, 200ms, 200ms, 2};

inline constexpr std::string_view LOG_TARGET = "AvrelCore::resilience";

// Attempts after the first, summed over every loop of every stage.
std::atomic<std::uint32_t>& retries() noexcept;

}  // namespace resilience

struct RetryFailure {
  std::uint32_t attempts = 0;
  std::string last_error;
  bool final = false;  // true: stopped on an error another try cannot fix
  friend bool operator==(const RetryFailure&, const RetryFailure&) = default;
};

// Which errors of a service another try may fix, and their texts. A service
// whose error type has no specialisation here cannot be retried through
// resilience::retry until one is added beside its type.
template <class E>
struct RetryRule;

template <>
struct RetryRule<stt::RecognitionError> {
  static bool retried(const stt::RecognitionError& e) noexcept {
    using K = stt::RecognitionError::Kind;
    return e.kind == K::RateLimited || e.kind == K::Unreachable || (e.kind == K::Status && e.code >= 500);
  }
  static std::string text(const stt::RecognitionError& e) { return stt::describe_error(e); }
};

template <>
struct RetryRule<tts::SynthesisError> {
  static bool retried(const tts::SynthesisError& e) noexcept {
    using K = tts::SynthesisError::Kind;
    return e.kind == K::RateLimited || e.kind == K::Unreachable || e.kind == K::UnreadableAudio ||
           (e.kind == K::Status && e.code >= 500);
  }
  static std::string text(const tts::SynthesisError& e) { return tts::describe_error(e); }
};

namespace resilience {
namespace detail {

template <class A>
struct awaitable_value;
template <class V>
struct awaitable_value<asio::awaitable<V>> {
  using type = V;
};

template <class X>
struct expected_parts;
template <class T, class E>
struct expected_parts<std::expected<T, E>> {
  using value = T;
  using error = E;
};

void log_recovered(std::string_view stage, std::uint32_t attempt, std::uint64_t elapsed_ms) noexcept;
void log_final(std::string_view stage, std::uint32_t attempt, std::string_view error) noexcept;
void log_retrying(std::string_view stage, std::uint32_t attempt, std::uint32_t of, std::string_view error,
                  std::uint64_t retry_in_ms) noexcept;
void log_exhausted(std::string_view stage, std::uint32_t attempts, std::uint64_t elapsed_ms,
                   std::string_view error) noexcept;

}  // namespace detail

// The text of an attempt that ran out of time.
std::string no_answer_within(Duration limit);

// Runs attempts made by `make_attempt` (a fresh awaitable<expected<T, E>> per
// call) until one succeeds, one fails in a way RetryRule<E> does not retry,
// or the attempts or the budget run out. An attempt still running at its
// limit is cancelled before the next one starts; attempts never overlap.
template <class Factory>
auto retry(std::string_view stage, const ResiliencePolicy& policy, std::atomic<std::uint32_t>& counter,
           Clock& clock, Factory make_attempt)
    -> asio::awaitable<std::expected<
        typename detail::expected_parts<typename detail::awaitable_value<std::invoke_result_t<Factory&>>::type>::value,
        RetryFailure>> {
  using namespace asio::experimental::awaitable_operators;
  using Result = typename detail::awaitable_value<std::invoke_result_t<Factory&>>::type;
  using E = typename detail::expected_parts<Result>::error;

  const Instant start = clock.now();
  Duration backoff = policy.first_backoff;
  std::string last_error = "never tried";
  std::uint32_t made = 0;
  const std::uint32_t attempts = policy.attempts == 0 ? 1 : policy.attempts;
  const auto remaining = [&] {
    const Duration left = policy.total_budget - (clock.now() - start);
    return left < Duration::zero() ? Duration::zero() : left;
  };

  while (made < attempts) {
    const Duration left = remaining();
    if (left == Duration::zero()) {
      break;
    }
    const Duration limit = left < policy.attempt_timeout ? left : policy.attempt_timeout;
    const std::uint32_t index = made;
    ++made;
    if (index > 0) {
      counter.fetch_add(1, std::memory_order_relaxed);
    }
    std::variant<Result, std::monostate> outcome = co_await (make_attempt() || clock.sleep_for(limit));
    if (outcome.index() == 0) {
      Result& result = std::get<0>(outcome);
      if (result.has_value()) {
        if (index > 0) {
          detail::log_recovered(stage, index + 1, whole_ms64(clock.now() - start));
        }
        co_return std::move(*result);
      }
      last_error = RetryRule<E>::text(result.error());
      if (!RetryRule<E>::retried(result.error())) {
        detail::log_final(stage, index + 1, last_error);
        co_return std::unexpected(RetryFailure{made, std::move(last_error), true});
      }
    } else {
      last_error = no_answer_within(limit);
    }
    const Duration after = remaining();
    if (made >= attempts || after == Duration::zero()) {
      break;
    }
    const Duration pause = after < backoff ? after : backoff;
    detail::log_retrying(stage, made, attempts, last_error, whole_ms64(pause));
    co_await clock.sleep_for(pause);
    backoff = 2 * backoff < policy.max_backoff ? 2 * backoff : policy.max_backoff;
  }
  detail::log_exhausted(stage, made, whole_ms64(clock.now() - start), last_error);
  co_return std::unexpected(RetryFailure{made, std::move(last_error), false});
}

}  // namespace resilience
}  // namespace avrel::audio
