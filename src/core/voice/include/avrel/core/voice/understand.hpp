#pragma once
// The second half of one radio transmission: from what recognition heard to
// what the controller says back. The transcript is normalised, its meaning
// settled (a meaning already known, a request to clarify words nobody could
// resolve, the keyword rules, or a language model with the rules as rescue),
// the controller decides, a call that was not understood climbs the
// say-again ladder instead of meeting silence, and the decision is rendered,
// synthesised (streamed for the pilot's own calls), noted and recorded.

#include <array>
#include <expected>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include <avrel/atc/response.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/audio/resilience.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/stt/vocabulary.hpp>

namespace avrel::core {

// One interpretation attempt that did not give an intent: the text of the
// model's error (or of the time-out) and whether another try may fix it.
struct InterpretFailure {
  std::string text;
  bool retryable = false;
  friend bool operator==(const InterpretFailure&, const InterpretFailure&) = default;
};

// A streamed synthesis attempt that gave no first audio.
struct StreamAttemptFailure {
  std::string text;
  bool retryable = false;
};

}  // namespace avrel::core

namespace avrel::audio {

template <>
struct RetryRule<core::InterpretFailure> {
  static bool retried(const core::InterpretFailure& e) noexcept { return e.retryable; }
  static std::string text(const core::InterpretFailure& e) { return e.text; }
};

template <>
struct RetryRule<core::StreamAttemptFailure> {
  static bool retried(const core::StreamAttemptFailure& e) noexcept { return e.retryable; }
  static std::string text(const core::StreamAttemptFailure& e) { return e.text; }
};

}  // namespace avrel::audio

namespace avrel::core::pipeline {

// The intent kinds a second attempt may put first among the likely calls.
inline constexpr std::array<std::string_view, 12> kRetryKinds{
    "request_squawk",  "request_startup",   "request_taxi",   "request_takeoff",
    "request_landing", "request_join",      "request_clearance", "radio_check",
    "report_vacated",  "request_touch_and_go", "request_weather", "request_traffic"};

// Below this a callsign heard by the model is doubted unless the controller
// knows the pilot's callsign.
inline constexpr float kCallsignConfidenceFloor = 0.75F;

// The intent's log text (`llm::log_text`) cut at its first blank: the
// variant name ("RequestTaxi").
std::string intent_summary(const llm::Intent& intent);
// The snake_case kind name ("request_taxi"); none without an intent.
std::optional<std::string> intent_kind_name(const std::optional<llm::Intent>& intent);
// `Decision { template_id: "...", slots: {...}, expected: {...}, also: None }`.
std::string decision_debug_text(const atc::ControllerResponse& decision);

// "{error} (after {n} attempt[s])".
std::string after_attempts(std::string_view error, std::uint32_t attempts);

// One interpretation attempt: the model's answer raced against the deadline.
// A time-out reads "no answer within {deadline} ms" and may be retried, as
// may RateLimited, Unreachable and Status 500 or more.
asio::awaitable<std::expected<llm::Intent, InterpretFailure>> timed_interpretation(
    std::shared_ptr<llm::LanguageModel> model, const llm::InterpretRequest& request, audio::Clock& clock,
    audio::Duration deadline);

// Whether a model error is worth another attempt.
bool interpretation_retryable(const llm::LanguageModelError& error) noexcept;

// What the language-model path needs of one transmission.
struct InterpretInput {
  std::string normalised;
  std::string raw;
  std::string situation;
  const stt::Vocabulary* vocabulary = nullptr;
  audio::Instant classify_start{};
};

// The request handed to the model for a pilot's own transmission.
llm::InterpretRequest interpret_request(TurnPipeline& p, const InterpretInput& input);

// The two corrections of a model's (or rescued) intent: an ATIS request that
// asks for the QNH alone becomes a weather request for the QNH, and a
// say-again with no words asking for a repeat becomes not understood.
llm::Intent correct_intent(llm::Intent intent, std::string_view normalised, std::string_view raw);

// The language model's reading under the interpretation policy, attempts
// alternating to the standby model; when no model answers the rules read
// the call from the likely calls (one error record, stage "interpretation").
// Never fails: at worst `unrecognised`.
asio::awaitable<llm::Intent> interpret_transmission(TurnPipeline& p, const InterpretInput& input);

// The rendering hooks over the pipeline, the controller and the session record.
RenderServices render_services(TurnPipeline& p);

// Writes the turn record; perceived_ms is taken from the timings.
void record_turn(TurnPipeline& p, std::string_view station, std::string_view raw_transcript,
                 std::string_view normalised, std::string_view intent_text, std::string_view template_id,
                 std::string_view said, bool fast_path, const TurnTimings& timings);

// Understanding and answering one transmission. `known` is the meaning when
// the caller already has it (the instructor's relayed calls); `streaming`
// is true for the pilot's own transmissions and false for relayed calls,
// which are always synthesised whole.
asio::awaitable<TurnAnswer> understand_and_answer(TurnPipeline& p, std::optional<llm::Intent> known,
                                                  audio::Instant turn_start, std::string raw_transcript,
                                                  TurnTimings timings, bool streaming);

// Recognition of the pilot's samples (16,000 Hz mono) continued into
// understanding with streaming on.
asio::awaitable<TurnAnswer> recognise_and_answer(TurnPipeline& p, std::vector<float> samples,
                                                 audio::Instant turn_start);

}  // namespace avrel::core::pipeline
