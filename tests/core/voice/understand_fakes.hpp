/*
 * Tests set the public fields before a turn and read the logs kept by the same objects afterwards.
 * The controller logs an intent when it is asked, but chooses its decision only when the task it
 * returned is run. The model and the recogniser wait on the clock they were given before they
 * answer, so timeouts and pauses can be measured without real waiting; that clock must outlive
 * them. The record list is the one class here that locks, and it hands out copies.
 */
#pragma once
// Scripted stand-ins for understanding one transmission: a controller whose
// answers the test sets, language models and a recogniser that answer from a
// script on the virtual clock, and a session-record mirror that keeps every
// record.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/audio/clock.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/session/record.hpp>
#include <avrel/stt/openai.hpp>

namespace avrel::core::testing {

using namespace std::chrono_literals;

// Only the template, the station and the callsign slot are filled. A template that names another
// slot therefore finds no value for it.
inline atc::ControllerResponse understand_decision(std::string template_id, std::string callsign = "N172SP",
                                                   std::string station = "Test Ground") {
  atc::ControllerResponse d;
  d.template_id = std::move(template_id);
  d.station = std::move(station);
  d.slots["callsign"] = std::move(callsign);
  return d;
}

// A controller whose every answer the test chooses.
class FakeResponder final : public responder::Responder {
 public:
  std::optional<stt::Vocabulary> vocab;
  std::string situation;
  responder::Ambience amb;
  // Unset means that somebody is listening; a text is the reason why nobody answers.
  std::optional<std::string> silence;
  // The decision for an answered intent; none: the controller has no answer.
  std::function<std::optional<atc::ControllerResponse>(const llm::Intent&)> decide = [](const llm::Intent&) {
    return std::optional<atc::ControllerResponse>(understand_decision("radio-check"));
  };
  // The tests put one of three things here: a decision to speak, `AlreadyStated` for a read-back
  // that needs no answer, or `monostate` when the words are no read-back.
  responder::ReadbackCheck readback;
  // When this is empty the controller has no "say your request", and the second failure falls back
  // to a plain say-again.
  std::optional<atc::ControllerResponse> request_reply = understand_decision("say-request");
  std::vector<std::string> likely;

  struct Noted {
    std::string pilot, said, template_id;
    atc::TextMap items;
  };
  // Names the calls to `answer`, `check_readback`, `say_again` and `say_request`, in order. The
  // plain queries and `note_exchange` are not logged here.
  std::vector<std::string> calls;
  std::vector<llm::Intent> answered;
  std::vector<std::vector<std::string>> say_again_words;
  std::vector<Noted> noted;

  responder::AnswerTask answer(llm::Intent intent, std::string) override {
    calls.emplace_back("answer");
    answered.push_back(intent);
    // `decide` is looked up when the task runs, not when it is made. The task keeps its own copy
    // of the intent but only a pointer to this object, which must still exist then.
    return [this, intent] { return decide(intent); };
  }
  std::optional<responder::Vocabulary> vocabulary() override { return vocab; }
  std::string situation_prompt() override { return situation; }
  responder::Ambience ambience() override { return amb; }
  std::optional<std::vector<responder::Exchange>> recent_exchanges() override {
    return std::vector<responder::Exchange>{{"radio check", "N172SP, read you five.", "radio-check"}};
  }
  void note_exchange(std::string_view pilot, std::string_view said, std::string_view template_id,
                     const atc::TextMap& items) override {
    noted.push_back({std::string(pilot), std::string(said), std::string(template_id), items});
  }
  responder::ReadbackCheck check_readback(std::string_view) override {
    calls.emplace_back("check_readback");
    return readback;
  }
  atc::ControllerResponse say_again(std::string_view, std::span<const std::string> words) override {
    calls.emplace_back("say_again");
    say_again_words.emplace_back(words.begin(), words.end());
    atc::ControllerResponse d = understand_decision("say-again");
    // The slot is set only when there are words, so a template can test for it and leave the
    // phrase out. The words "three" and "six" become "three six".
    if (!words.empty()) {
      std::string joined;
      for (const auto& w : words) {
        joined += (joined.empty() ? "" : " ") + w;
      }
      d.slots["words"] = joined;
    }
    return d;
  }
  std::vector<std::string> likely_intents() override { return likely; }
  std::optional<atc::ControllerResponse> say_request() override {
    calls.emplace_back("say_request");
    return request_reply;
  }
  std::optional<std::string> phraseology_region() override { return std::nullopt; }
  std::optional<std::string> silence_reason() override { return silence; }
  std::optional<responder::CallsignForms> callsign_forms(const responder::Ambience&) override { return std::nullopt; }
};

// One scripted answer of a language model.
struct ModelReply {
  // An error wins over an intent, and a reply with neither yields a default intent. `hang` changes
  // only the length of the wait.
  std::optional<llm::Intent> intent;
  std::optional<llm::LanguageModelError> error;
  bool hang = false;
};

class FakeModel final : public llm::LanguageModel {
 public:
  FakeModel(std::string name, audio::Clock& clock) : name_(std::move(name)), clock_(clock) {}
  std::deque<ModelReply> script;  // the last reply repeats
  std::vector<audio::Instant> called_at;
  std::vector<llm::InterpretRequest> requests;

  std::string_view name() const override { return name_; }
  bool is_local() const override { return false; }
  std::string model() const override { return name_ + "-model"; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(
      const llm::InterpretRequest& request) override {
    // The time is taken before the wait, so the list holds the start of each attempt, including
    // those cut off before they end.
    called_at.push_back(clock_.now());
    requests.push_back(request);
    // The reply is copied before the script moves on and before the coroutine suspends. The last
    // entry stays in place: a script of A and B answers A, B, B and so on, while an empty one
    // gives a default intent.
    ModelReply reply = script.empty() ? ModelReply{} : script.front();
    if (script.size() > 1) {
      script.pop_front();
    }
    // An hour is far beyond the attempt timeout, so a hanging reply ends by the caller giving up.
    co_await clock_.sleep_for(reply.hang ? 1h : 20ms);
    if (reply.error) {
      co_return std::unexpected(*reply.error);
    }
    co_return reply.intent.value_or(llm::Intent{});
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest&) override {
    co_return std::unexpected(llm::LanguageModelError::unsupported(name_, "completion"));
  }

 private:
  std::string name_;
  audio::Clock& clock_;
};

class FakeRecogniser final : public stt::Recogniser {
 public:
  explicit FakeRecogniser(audio::Clock& clock) : clock_(clock) {}
  std::optional<std::string> text;             // the transcript
  std::optional<stt::RecognitionError> error;  // instead of one
  int calls = 0;

  std::string name() const override { return "fake"; }
  bool is_local() const override { return true; }
  std::string model() const override { return "fake"; }
  asio::awaitable<void> warm_up() override { co_return; }
  asio::awaitable<std::expected<stt::Transcript, stt::RecognitionError>> transcribe(std::span<const float>,
                                                                                   stt::RecognitionRequest) override {
    // Counted before the wait, so a call that is abandoned or fails counts too.
    ++calls;
    // The recognition test relies on this wait when it expects at least 300 ms in the timings.
    co_await clock_.sleep_for(300ms);
    if (error) {
      co_return std::unexpected(*error);
    }
    stt::Transcript t;
    // Without a text the transcript is empty, which stands for nothing said, not for a failure.
    t.text = text.value_or("");
    co_return t;
  }

 private:
  audio::Clock& clock_;
};

// Keeps every record written to the recorder it mirrors.
class RecordList final : public avrel::session::RecordSink {
 public:
  bool send(const avrel::session::Record& record) override {
    std::lock_guard lock(m_);
    records_.push_back(record);
    return true;
  }
  std::vector<avrel::session::Record> all() const {
    // The copy is made under the lock, so a caller can walk the list while more records arrive.
    std::lock_guard lock(m_);
    return records_;
  }
  template <class K>
  std::vector<K> of() const {
    std::vector<K> out;
    for (const auto& r : all()) {
      // Records of other kinds are passed over, and those of kind `K` keep the order in which they
      // were written.
      if (const K* k = std::get_if<K>(&r)) {
        out.push_back(*k);
      }
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::vector<avrel::session::Record> records_;
};

}  // namespace avrel::core::testing
