// The language model's reading of a transmission the rules did not know:
// attempts under the interpretation policy spread over the main and standby
// models, the rules' rescue when none answers, the two corrections of a
// model's answer, and the memory that turns a second failure within a
// minute into a second attempt.

#include "avrel/core/voice/understand.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/common/json/value.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/enum_texts.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/llm/words_tests.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core {

namespace logging = common::logging;


namespace {

// The comparison against this is strict, so a failure exactly 60 s after the first one starts
// afresh.
constexpr audio::Duration kSayAgainWindow = std::chrono::seconds(60);

// Texts in the debug forms go through the one log renderer, so a
// transcript's quotes and control characters are escaped.
void interpret_debug_quoted(std::string& out, std::string_view s) { out += llm::quoted_log_text(s); }

// Writes the entries in the map's own order with both key and value quoted; an empty map gives {}.
void interpret_debug_map(std::string& out, const atc::TextMap& map) {
  out.push_back('{');
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) {
      out += ", ";
    }
    first = false;
    interpret_debug_quoted(out, k);
    out += ": ";
    interpret_debug_quoted(out, v);
  }
  out.push_back('}');
}

// A missing model gets a readable name here, so the log and activity lines need no null check of
// their own.
std::string interpret_model_name(const std::shared_ptr<llm::LanguageModel>& model) {
  return model ? std::string(model->name()) : std::string("no language model");
}

}  // namespace

// ---- the say-again memory ------------------------------------------------------

std::optional<std::optional<std::string>> SayAgainMemory::second_attempt(std::optional<std::string> guess,
                                                                         audio::Instant now) {
  // The outer optional says whether this is a second failure, the inner one whether there is a
  // guess to go with it. Failures at 0 s, 30 s and 40 s give: armed and empty, second attempt and
  // disarmed, armed again. Once the state is poisoned the lambda does not run, so the result stays
  // empty.
  std::optional<std::optional<std::string>> out;
  state_.with([&](std::optional<Armed>& armed) {
    // A stored time later than now also counts as inside the window.
    if (armed && (armed->at > now || now - armed->at < kSayAgainWindow)) {
      // The newer guess wins; the remembered one is used only when this failure brought none. It
      // is moved out before the reset destroys it.
      out.emplace(guess ? std::move(guess) : std::move(armed->guess));
      armed.reset();
      return;
    }
    // Reached when nothing was armed or the window has passed; an expired guess is overwritten and
    // the minute starts again from now.
    armed = Armed{now, std::move(guess)};
  });
  return out;
}

void SayAgainMemory::forget() {
  state_.with([](std::optional<Armed>& armed) { armed.reset(); });
}

namespace pipeline {

// ---- texts ---------------------------------------------------------------------

std::string intent_summary(const llm::Intent& intent) {
  // Keeps the log text up to its first blank, which leaves the short form for the activity line; a
  // text without a blank is returned whole.
  std::string text = llm::log_text(intent);
  const auto blank = text.find(' ');
  if (blank != std::string::npos) {
    text.resize(blank);
  }
  return text;
}

std::optional<std::string> intent_kind_name(const std::optional<llm::Intent>& intent) {
  if (!intent) {
    return std::nullopt;
  }
  return std::string(llm::intent::kind_name(*intent));
}

// Two labels differ from the fields they print: "expected" is the readback map and "also" is the
// follow-on, shown as None when there is none.
std::string decision_debug_text(const atc::ControllerResponse& decision) {
  std::string out = "Decision { template_id: ";
  interpret_debug_quoted(out, decision.template_id);
  out += ", slots: ";
  interpret_debug_map(out, decision.slots);
  out += ", expected: ";
  interpret_debug_map(out, decision.readback);
  out += ", also: ";
  if (decision.follow_on) {
    out += "Some((";
    interpret_debug_quoted(out, decision.follow_on->template_id);
    out += ", ";
    interpret_debug_map(out, decision.follow_on->slots);
    out += "))";
  } else {
    out += "None";
  }
  out += " }";
  return out;
}

// The plural follows the count: "(after 1 attempt)" but "(after 2 attempts)".
std::string after_attempts(std::string_view error, std::uint32_t attempts) {
  return fmt::format("{} (after {} attempt{})", error, attempts, attempts == 1 ? "" : "s");
}

// ---- one attempt ------------------------------------------------------------------

bool interpretation_retryable(const llm::LanguageModelError& error) noexcept {
  using K = llm::LanguageModelError::Kind;
  // Only failures that may pass by themselves qualify: a status of 503 does, 404 does not.
  // Timeouts never reach this test; timed_interpretation marks them retryable itself.
  return error.kind == K::RateLimited || error.kind == K::Unreachable || (error.kind == K::Status && error.code >= 500);
}

// The model is taken by value, so the coroutine keeps it alive even if its slot is replaced
// meanwhile. The request and the clock are references and must outlive the awaited call.
asio::awaitable<std::expected<llm::Intent, InterpretFailure>> timed_interpretation(
    std::shared_ptr<llm::LanguageModel> model, const llm::InterpretRequest& request, audio::Clock& clock,
    audio::Duration deadline) {
  using namespace asio::experimental::awaitable_operators;
  // Without a model the failure is marked as not retryable.
  if (!model) {
    co_return std::unexpected(InterpretFailure{"no language model is set", false});
  }
  // The two operations race and the loser is cancelled; index 0 is the model's answer, index 1 the
  // deadline.
  auto outcome = co_await (model->interpret(request) || clock.sleep_for(deadline));
  if (outcome.index() == 1) {
    co_return std::unexpected(InterpretFailure{audio::resilience::no_answer_within(deadline), true});
  }
  auto& answer = std::get<0>(outcome);
  if (!answer) {
    co_return std::unexpected(
        InterpretFailure{llm::describe_error(answer.error()), interpretation_retryable(answer.error())});
  }
  co_return std::move(*answer);
}

// ---- the request and the corrections ------------------------------------------------

llm::InterpretRequest interpret_request(TurnPipeline& p, const InterpretInput& input) {
  // The rules' normalised text and the raw transcript both go along. The request is built once per
  // transmission, so the main and the standby model are asked exactly the same thing.
  llm::InterpretRequest r;
  r.transcript = input.normalised;
  r.heard = input.raw;
  r.situation = input.situation;
  if (p.responder) {
    // Without a responder, or when it gives no exchanges, the conversation simply stays empty.
    if (auto exchanges = p.responder->recent_exchanges()) {
      for (auto& e : *exchanges) {
        r.conversation.push_back({std::move(e.pilot), std::move(e.controller)});
      }
    }
    r.expected_next = p.responder->likely_intents();
  }
  // The vocabulary is optional; without it the runways and the expected callsign keep their
  // defaults.
  if (input.vocabulary != nullptr) {
    r.runways.assign(input.vocabulary->runways.begin(), input.vocabulary->runways.end());
    r.expected_callsign = input.vocabulary->callsign;
  }
  r.spanish = p.voice->spanish;
  return r;
}

// The two tests lean in opposite directions: the ATIS correction applies when either text asks for
// the QNH alone, the say-again correction only when neither text asks for a repeat. An intent that
// matches neither case is returned unchanged.
llm::Intent correct_intent(llm::Intent intent, std::string_view normalised, std::string_view raw) {
  if (const auto* atis = intent.get_if<llm::RequestAtis>()) {
    if (llm::rules::asks_qnh_only(normalised) || llm::rules::asks_qnh_only(raw)) {
      logging::info(kPipelineLogTarget,
                    "the model said request_atis about a request for the QNH alone — answering the QNH",
                    {{"channel", "llm"}, {"heard", normalised}});
      // The atis pointer looks into intent, so the callsign has to be copied while intent is still
      // intact.
      llm::RequestWeather weather;
      weather.callsign = atis->callsign;
      weather.what = llm::TextSlot{"qnh", 0.9F};
      return weather;
    }
    return intent;
  }
  if (intent.kind() == llm::IntentKind::say_again && !llm::rules::asks_say_again(normalised) &&
      !llm::rules::asks_say_again(raw)) {
    logging::info(kPipelineLogTarget,
                  "the model said say_again about a transmission that asked for no repeat — reading it as not "
                  "understood",
                  {{"channel", "llm"}, {"heard", normalised}});
    return llm::Unrecognised{std::string(normalised), std::nullopt};
  }
  return intent;
}

// ---- the attempts ---------------------------------------------------------------------

asio::awaitable<llm::Intent> interpret_transmission(TurnPipeline& p, const InterpretInput& input) {
  audio::Clock& clock = p.voice->clock;
  // Both handles are read once, so a model replaced during this transmission is first used for the
  // next one.
  const std::shared_ptr<llm::LanguageModel> main = p.voice->model.read();
  const std::shared_ptr<llm::LanguageModel> standby = p.voice->standby_model.read();
  const std::string main_name = interpret_model_name(main);
  // Each attempt holds a reference to this request; it stays valid because it lives in this
  // coroutine's frame until the retry has been awaited.
  const llm::InterpretRequest request = interpret_request(p, input);
  audio::activity::post_owned("llm", fmt::format("asking {} to classify", main_name));

  const audio::ResiliencePolicy& policy = audio::resilience::INTERPRETATION_POLICY;
  const audio::Instant start = clock.now();
  std::uint32_t attempt = 0;
  auto make_attempt = [&]() {
    const std::uint32_t n = attempt++;
    // With a standby, attempts alternate: 0 goes to the main model, 1 to the standby, 2 to the
    // main again. Without one, the main model takes them all.
    std::shared_ptr<llm::LanguageModel> model = (n % 2 == 1 && standby) ? standby : main;
    // An attempt gets its own limit or what is left of the whole budget, whichever is shorter.
    // With a budget of 10 s and a limit of 6 s, an attempt that starts after 7 s may take 3 s; an
    // overspent budget gives zero, never a negative time.
    audio::Duration left = policy.total_budget - (clock.now() - start);
    left = std::max(left, audio::Duration::zero());
    const audio::Duration deadline = std::min(left, policy.attempt_timeout);
    return timed_interpretation(std::move(model), request, clock, deadline);
  };
  auto answered = co_await audio::resilience::retry("interpretation", policy, audio::resilience::retries(), clock,
                                                    make_attempt);

  llm::Intent intent;
  if (answered) {
    intent = std::move(*answered);
  } else {
    const audio::RetryFailure& failure = answered.error();
    std::vector<std::string> likely = p.responder ? p.responder->likely_intents() : std::vector<std::string>{};
    // These are views into likely, which therefore has to stay alive and unchanged until the rules
    // have run.
    const std::vector<std::string_view> kinds(likely.begin(), likely.end());
    const std::optional<std::string_view> callsign =
        input.vocabulary != nullptr && input.vocabulary->callsign
            ? std::optional<std::string_view>(*input.vocabulary->callsign)
            : std::nullopt;
    std::optional<llm::Intent> rescue =
        llm::rules::classify_from_expected(input.normalised, p.voice->spanish, callsign, kinds);
    // The name is copied out here because rescue is moved from further down.
    const std::optional<std::string> rescued = intent_kind_name(rescue);
    if (rescued) {
      logging::warn(kPipelineLogTarget, "no language model answered — read by the rules instead",
                    {{"channel", "llm"}, {"error", failure.last_error}, {"heard", input.normalised},
                     {"rescued", *rescued}});
    } else {
      logging::warn(kPipelineLogTarget, "no language model answered — read by the rules instead",
                    {{"channel", "llm"}, {"error", failure.last_error}, {"heard", input.normalised}});
    }
    if (p.recorder) {
      avrel::session::record::write_record(
          *p.recorder, avrel::session::Error{clock.unix_ms(), "interpretation", after_attempts(failure.last_error, failure.attempts)});
    }
    // When the rules find nothing either, the transmission becomes Unrecognised with its
    // normalised text, so the caller gets an intent in every case.
    intent = rescue ? std::move(*rescue) : llm::Intent(llm::Unrecognised{input.normalised, std::nullopt});
  }

  // The corrections also run over an intent the rules rescued, not only over a model's answer.
  intent = correct_intent(std::move(intent), input.normalised, input.raw);
  logging::info(kPipelineLogTarget, "interpreted",
                {{"channel", "llm"}, {"model", main_name}, {"intent", llm::log_text(intent)}});
  // The time shown counts from the start of classification given by the input, not from the first
  // model attempt.
  audio::activity::post_owned("llm", fmt::format("intent: {} in {} ms", intent_summary(intent),
                                                 audio::whole_ms64(clock.now() - input.classify_start)));
  co_return intent;
}

}  // namespace pipeline
}  // namespace avrel::core
