// One transmission from what was heard to what the controller says back.

#include "avrel/core/voice/understand.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <avrel/audio/activity.hpp>
#include <avrel/audio/recognise.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/enum_texts.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/session/record.hpp>
#include <avrel/stt/normalise.hpp>

#include "understand_speak.hpp"

namespace avrel::core::pipeline {

namespace logging = common::logging;

namespace {

// Builds one line such as `["A1", "B2"]` for the log; an empty list gives `[]`. Quotes inside an
// item are not escaped, so the text is for reading and not for parsing.
std::string understand_list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += '"';
    out += items[i];
    out += '"';
  }
  out.push_back(']');
  return out;
}

// The same for a map, as `{"key": "value"}`, in the map's own iteration order.
std::string understand_map_text(const atc::TextMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) {
      out += ", ";
    }
    first = false;
    out += fmt::format("\"{}\": \"{}\"", k, v);
  }
  out.push_back('}');
  return out;
}

// The two enums are flattened to bytes here and turned back by `understand_responder_ambience`. A
// field added to one direction must be added to the other, or it is lost on the way to
// `callsign_forms`.
Ambience understand_ambience(const responder::Ambience& a) {
  Ambience out;
  out.station_memory = a.stated_slots;
  out.part_of_day = static_cast<std::uint8_t>(a.day_period);
  out.traffic_bucket = static_cast<std::uint8_t>(a.traffic_level);
  out.first_contact = a.first_contact;
  out.greet = a.greet;
  out.position_known = a.position_known;
  return out;
}

responder::Ambience understand_responder_ambience(const Ambience& a) {
  responder::Ambience out;
  out.stated_slots = a.station_memory;
  // The byte is capped before the cast, so a part of day of 9 becomes 4 and a traffic bucket of 9
  // becomes 2. Values at or under the caps pass unchanged.
  out.day_period = static_cast<responder::DayPeriod>(std::min<std::uint8_t>(a.part_of_day, 4));
  out.traffic_level = static_cast<responder::TrafficLevel>(std::min<std::uint8_t>(a.traffic_bucket, 2));
  out.first_contact = a.first_contact;
  out.greet = a.greet;
  out.position_known = a.position_known;
  return out;
}

// Without a recorder the record is dropped quietly, so callers need not test for one.
void understand_write(TurnPipeline& p, avrel::session::Record record) {
  if (p.recorder) {
    avrel::session::record::write_record(*p.recorder, record);
  }
}

std::uint32_t understand_ms(audio::Duration d) { return audio::whole_ms32(d); }

// What settling the meaning gives: a decision to render, or silence (its
// record already written).
struct Settled {
  // Empty means that the turn stays off the air, and the caller then writes no record of its own.
  std::optional<atc::ControllerResponse> decision;
};

std::optional<atc::ControllerResponse> understand_ask(TurnPipeline& p, const llm::Intent& intent,
                                                      const std::string& normalised) {
  // Nothing comes back in two cases: the responder offers no task for this intent, or the task
  // runs and gives no decision. Callers treat both alike. The task is run here, in the caller's
  // own thread.
  responder::AnswerTask task = p.responder->answer(intent, normalised);
  if (!task) {
    return std::nullopt;
  }
  return task();
}

// Tells whether the intent can be answered as it stands. False does not mean silence: the words
// are then tried as a read-back and, failing that, go to the say-again ladder.
bool understand_is_answered(const llm::Intent& intent, const stt::Vocabulary& vocabulary) {
  switch (intent.kind()) {
    // These calls are answered whatever the callsign's confidence, so a badly heard callsign
    // cannot delay them.
    case llm::IntentKind::urgency:
    case llm::IntentKind::report_lost:
    case llm::IntentKind::emergency:
      return true;
    case llm::IntentKind::unrecognised:
      return false;
    // Only a declared fuel emergency takes the same short way. Any other fuel call leaves the
    // switch and meets the callsign test below.
    case llm::IntentKind::fuel: {
      const auto* fuel = intent.get_if<llm::Fuel>();
      if (fuel != nullptr && fuel->emergency && fuel->emergency->value) {
        return true;
      }
      break;
    }
    default:
      break;
  }
  // Refuses only when a callsign was heard, its confidence is under the floor, and the vocabulary
  // has none to fall back on. A call with no callsign slot at all passes.
  const std::optional<llm::TextSlot> callsign = llm::intent::callsign_slot(intent);
  return !(callsign && callsign->confidence < kCallsignConfidenceFloor && !vocabulary.callsign);
}

// The say-again ladder for a call that was not understood.
atc::ControllerResponse understand_ladder(TurnPipeline& p, const llm::Intent& intent, const std::string& normalised,
                                          const stt::Vocabulary& vocabulary) {
  // Only an unrecognised intent carries a guess. One that came here for its doubtful callsign goes
  // on with none.
  std::optional<std::string> guess;
  if (const auto* u = intent.get_if<llm::Unrecognised>()) {
    guess = u->guess;
  }
  // The result has two layers. An empty outer one means that this is the first failure, answered
  // with a plain say again; a filled one means a second attempt, and what it holds may still be no
  // guess.
  auto second = p.say_again.second_attempt(std::move(guess), p.voice->clock.now());
  if (!second) {
    audio::activity::post("atc", "not understood — say again");
    return p.responder->say_again(normalised, {});
  }
  std::vector<std::string> priors = p.responder->likely_intents();
  if (const auto& g = *second) {
    // The guess goes to the front of the expected kinds, but only if it is one of the kinds
    // allowed for a retry and is not listed already.
    const bool retry_kind = std::find(kRetryKinds.begin(), kRetryKinds.end(), *g) != kRetryKinds.end();
    if (retry_kind && std::find(priors.begin(), priors.end(), *g) == priors.end()) {
      priors.insert(priors.begin(), *g);
    }
  }
  // These are views into `priors`, so that vector must not change from here until the
  // classification is done.
  const std::vector<std::string_view> kinds(priors.begin(), priors.end());
  const std::optional<std::string_view> callsign =
      vocabulary.callsign ? std::optional<std::string_view>(*vocabulary.callsign) : std::nullopt;
  const std::optional<llm::Intent> rescue =
      llm::rules::classify_from_expected(normalised, p.voice->spanish, callsign, kinds);
  const std::optional<std::string> retried = intent_kind_name(rescue);
  logging::info(kPipelineLogTarget, "second attempt after a say again",
                {{"channel", "atc"},
                 {"heard", normalised},
                 {"priors", logging::FieldValue::debug(understand_list_text(priors))},
                 {"retried", logging::FieldValue::debug(retried ? *retried : std::string("None"))}});
  if (rescue) {
    // A rescued intent that the controller cannot answer is not a way out: control falls through
    // to the say request.
    if (auto decision = understand_ask(p, *rescue, normalised)) {
      audio::activity::post("atc", "understood on the second attempt");
      return std::move(*decision);
    }
  }
  audio::activity::post("atc", "not understood twice — say request");
  // The last resort always gives an answer: when the responder has no say-request to offer, the
  // plain say again is used.
  if (auto request = p.responder->say_request()) {
    return std::move(*request);
  }
  return p.responder->say_again(normalised, {});
}

// Answering an intent that was classified here (not a known one).
Settled understand_answer_intent(TurnPipeline& p, const llm::Intent& intent, const std::string& normalised,
                                 const stt::Vocabulary& vocabulary) {
  if (understand_is_answered(intent, vocabulary)) {
    // Called before the controller is asked, so the ladder also starts over when the call was
    // understood but has no answer.
    p.say_again.forget();
    if (auto decision = understand_ask(p, intent, normalised)) {
      return {std::move(decision)};
    }
    const std::string text = llm::log_text(intent);
    logging::info(kPipelineLogTarget, "understood, but this controller has no answer for it",
                  {{"channel", "atc"}, {"intent", text}});
    // The record must be written here, as only this place knows why there is silence. An empty
    // `Settled` tells the caller nothing more.
    understand_write(p, avrel::session::Silence{p.voice->clock.unix_ms(), "understood and unanswerable: " + text});
    return {};
  }
  // The intent was not good enough, but the words may still be a read-back. Three ways lead on: an
  // answer to give, something already stated that needs none, or neither, which goes to the
  // ladder.
  auto readback = p.responder->check_readback(normalised);
  if (auto* answer = std::get_if<atc::ControllerResponse>(&readback)) {
    logging::info(kPipelineLogTarget, "not classified, but understood from the words",
                  {{"channel", "atc"}, {"heard", normalised}, {"template", answer->template_id}});
    audio::activity::post("atc", "understood from the words");
    return {std::move(*answer)};
  }
  if (std::holds_alternative<responder::AlreadyStated>(readback)) {
    logging::info(kPipelineLogTarget, "not classified, understood, and needing no answer",
                  {{"channel", "atc"}, {"heard", normalised}});
    understand_write(p, avrel::session::Silence{p.voice->clock.unix_ms(), "read back what was already stated"});
    return {};
  }
  return {understand_ladder(p, intent, normalised, vocabulary)};
}

}  // namespace

// ---- the rendering hooks and the record -------------------------------------------

RenderServices render_services(TurnPipeline& p) {
  RenderServices s;
  // The catalogue, draws and unheard slot are passed as plain pointers into the pipeline, so the
  // returned services must not outlive `p`.
  s.catalog = p.catalog.get();
  s.spanish = p.voice->spanish;
  s.default_region = p.default_region;
  s.draws = &p.draws;
  s.unheard = &p.unheard;
  // Each hook below captures the responder by shared pointer and keeps it alive by itself. Without
  // a responder the hooks are not set.
  if (const std::shared_ptr<responder::Responder> r = p.responder) {
    s.phraseology_region = [r] { return r->phraseology_region(); };
    s.ambience = [r] { return understand_ambience(r->ambience()); };
    // The renderer hands back the flattened ambience, so it is converted to the responder's own
    // type before the callsign forms are asked for.
    s.callsign_forms = [r](const Ambience& a) -> std::optional<atc::common::CallsignForms> {
      auto forms = r->callsign_forms(understand_responder_ambience(a));
      if (!forms) {
        return std::nullopt;
      }
      return atc::common::CallsignForms{std::move(forms->full), std::move(forms->preferred)};
    };
    s.recent_exchanges = [r] {
      std::vector<Exchange> out;
      if (auto exchanges = r->recent_exchanges()) {
        for (auto& e : *exchanges) {
          out.push_back({std::move(e.pilot), std::move(e.controller)});
        }
      }
      return out;
    };
  }
  std::shared_ptr<avrel::session::Recorder> recorder = p.recorder;
  audio::Clock* clock = &p.voice->clock;
  // The recorder is captured as a shared pointer but the clock as a raw one, so this hook too is
  // bound to the lifetime of the pipeline's voice.
  s.write_error = [recorder, clock](std::string_view stage, std::string_view message) {
    if (recorder) {
      avrel::session::record::write_record(*recorder,
                                    avrel::session::Error{clock->unix_ms(), std::string(stage), std::string(message)});
    }
  };
  return s;
}

void record_turn(TurnPipeline& p, std::string_view station, std::string_view raw_transcript,
                 std::string_view normalised, std::string_view intent_text, std::string_view template_id,
                 std::string_view said, bool fast_path, const TurnTimings& timings) {
  // The text arguments are views, so each is copied into the record. The time stored is the one
  // worked out by `perceived_ms` and not `total_ms`.
  understand_write(p, avrel::session::Turn{p.voice->clock.unix_ms(), std::string(station), std::string(raw_transcript),
                                    std::string(normalised), std::string(intent_text), std::string(template_id),
                                    std::string(said), fast_path, perceived_ms(timings)});
}

// ---- one transmission --------------------------------------------------------------

asio::awaitable<TurnAnswer> understand_and_answer(TurnPipeline& p, std::optional<llm::Intent> known,
                                                  audio::Instant turn_start, std::string raw_transcript,
                                                  TurnTimings timings, bool streaming) {
  // The pipeline is held by reference across the suspensions below, so whoever starts this
  // coroutine must keep it alive until the answer is returned.
  audio::Clock& clock = p.voice->clock;
  const std::shared_ptr<responder::Responder> responder = p.responder;
  // Counts from the start of the turn and not from entry here, so time already spent on
  // recognition is included. It is a function because each exit needs its own reading.
  const auto total_since_start = [&] { return understand_ms(clock.now() - turn_start); };
  if (!responder) {
    // Without a controller nobody can answer; the turn stays off the air.
    co_return turn::Silent{timings.recognition_ms};
  }

  // 1-4: what was heard, in the words the controller knows.
  stt::Vocabulary vocabulary = responder->vocabulary().value_or(p.default_vocabulary);
  const audio::Instant normalise_start = clock.now();
  const stt::NormalisedTranscript heard =
      stt::normalise::normalise_transcript(raw_transcript, p.voice->language(), vocabulary);
  timings.normalise_ms = understand_ms(clock.now() - normalise_start);
  // A reference into `heard`, which stays in the coroutine's frame to the end, so it remains valid
  // after each `co_await`.
  const std::string& normalised = heard.text;
  logging::info(kPipelineLogTarget, "recognised",
                {{"channel", "pilot"},
                 {"heard", raw_transcript},
                 {"normalised", normalised},
                 {"unresolved", logging::FieldValue::debug(understand_list_text(heard.unresolved))},
                 {"runways", vocabulary.runways.size()},
                 {"taxiways", vocabulary.taxiways.size()}});
  audio::activity::post_owned("pilot", fmt::format("heard: {}", normalised));

  // 5-6: what the controller knows.
  const Ambience ambience = understand_ambience(responder->ambience());
  const std::string situation = responder->situation_prompt();
  if (!situation.empty()) {
    logging::info(kPipelineLogTarget, "what the controller knows", {{"channel", "sim"}, {"situation", situation}});
  }
  logging::info(kPipelineLogTarget, "transmission",
                {{"channel", "pilot"},
                 {"raw", raw_transcript},
                 {"normalised", normalised},
                 {"unresolved", logging::FieldValue::debug(understand_list_text(heard.unresolved))},
                 {"needs_clarification", !heard.unresolved.empty()},
                 {"first_contact", ambience.first_contact},
                 {"greet", ambience.greet},
                 {"position_known", ambience.position_known},
                 {"already_stated", logging::FieldValue::debug(understand_map_text(ambience.station_memory))}});

  // 7: nobody works this frequency.
  if (const std::optional<std::string> reason = responder->silence_reason()) {
    // This exit comes before any classification, so no time is spent on the meaning of a call that
    // nobody would answer.
    logging::info(kPipelineLogTarget, "nobody is listening on this frequency", {{"channel", "atc"}, {"reason", *reason}});
    audio::activity::post_owned("atc", fmt::format("no answer: {}", *reason));
    timings.total_ms = total_since_start();
    understand_write(p, avrel::session::Silence{clock.unix_ms(), "nobody listening: " + *reason});
    co_return turn::Silent{timings.recognition_ms};
  }

  // 8-9: the meaning, then the controller's decision.
  bool fast_path = false;
  std::optional<atc::ControllerResponse> decision;
  if (known) {
    // `fast_path` is true on every route that does not wait for `interpret_transmission`: a known
    // meaning, unresolved words and a match by rule.
    fast_path = true;
    const std::string text = llm::log_text(*known);
    logging::info(kPipelineLogTarget, "spoken by the copilot, meaning known", {{"channel", "llm"}, {"intent", text}});
    decision = understand_ask(p, *known, normalised);
    // A known intent does not pass through `understand_answer_intent`, so the record of the
    // silence has to be written here.
    if (!decision) {
      timings.total_ms = total_since_start();
      understand_write(p, avrel::session::Silence{clock.unix_ms(), "understood and unanswerable: " + text});
      co_return turn::Silent{timings.recognition_ms};
    }
  } else if (!heard.unresolved.empty()) {
    fast_path = true;
    // One unresolved item is enough to skip classification. The items are handed over so that the
    // say-again can be about them, and the say-again ladder is not involved.
    decision = responder->say_again(normalised, heard.unresolved);
  } else {
    const audio::Instant classify_start = clock.now();
    // Borrows the callsign from `vocabulary`, which must stay unchanged while the rules use the
    // view.
    const std::optional<std::string_view> callsign =
        vocabulary.callsign ? std::optional<std::string_view>(*vocabulary.callsign) : std::nullopt;
    std::optional<llm::Intent> intent = llm::rules::classify_fast_path(normalised, p.voice->spanish, callsign);
    if (intent) {
      fast_path = true;
      logging::info(kPipelineLogTarget, "classified by rule",
                    {{"channel", "llm"}, {"intent", llm::log_text(*intent)}});
      audio::activity::post_owned("llm", fmt::format("understood by rule: {}", intent_summary(*intent)));
    } else {
      // Carries the address of `vocabulary`. That is sound across the `co_await` because both live
      // in this coroutine's frame.
      const InterpretInput input{normalised, raw_transcript, situation, &vocabulary, classify_start};
      intent = co_await interpret_transmission(p, input);
    }
    // Read before the controller is asked, so it covers the rules and any interpretation but not
    // the decision itself.
    timings.classify_ms = understand_ms(clock.now() - classify_start);
    Settled settled = understand_answer_intent(p, *intent, normalised, vocabulary);
    if (!settled.decision) {
      timings.total_ms = total_since_start();
      co_return turn::Silent{timings.recognition_ms};
    }
    decision = std::move(settled.decision);
  }

  // 10: the words.
  const std::string decision_text = decision_debug_text(*decision);
  audio::activity::post_owned("atc", fmt::format("{} decided: {}", decision->station, decision->template_id));
  const audio::Instant render_start = clock.now();
  const RenderServices services = render_services(p);
  auto rendered = render_turn_text(services, *decision, ambience);
  timings.render_ms = understand_ms(clock.now() - render_start);
  if (!rendered) {
    timings.total_ms = total_since_start();
    co_return turn::Failed{"render", std::move(rendered.error()), timings.total_ms};
  }
  std::string said = std::move(*rendered);

  // 11-12: the voice.
  auto spoken = co_await speak_answer(*p.voice, said, decision->station, streaming);
  if (!spoken) {
    timings.total_ms = total_since_start();
    // The error text is copied into the record first, because the next statement moves it away.
    understand_write(p, avrel::session::Error{clock.unix_ms(), "synthesis", spoken.error()});
    co_return turn::Failed{"synthesis", std::move(spoken.error()), timings.total_ms};
  }

  // 13: noted, recorded, handed to the turn.
  SpokenLine& line = spoken->line;
  if (line.cached) {
    logging::debug(kPipelineLogTarget, "phrase served from cache", {{"channel", "audio"}, {"text", said}});
  }
  timings.synthesis_ms = line.synthesis_ms;
  timings.first_byte_ms = line.first_byte_ms;
  timings.first_audio_ms = line.first_audio_ms;
  timings.radio_ms = line.radio_ms;
  // Noted only once the voice has been made, so that an answer which failed to render or
  // synthesise is not remembered as an exchange. It must also come before `said` is moved into the
  // answer.
  responder->note_exchange(normalised, said, decision->template_id, decision->readback);
  // Read after the synthesis and before the record and the answer, which both take their figures
  // from `timings`.
  timings.total_ms = total_since_start();
  record_turn(p, decision->station, raw_transcript, normalised, decision_text, decision->template_id, said,
              fast_path, timings);

  turn::Answer answer;
  answer.said = std::move(said);
  answer.samples = std::move(line.samples);
  // `more` is set only when further audio pieces are to follow the first samples. `turn_deliver`
  // takes them from the slot and queues them with the transmission.
  if (spoken->pieces) {
    answer.more = std::make_shared<StreamSlot>(std::move(spoken->pieces));
  }
  answer.template_id = decision->template_id;
  answer.slots = decision->slots;
  // The full decision travels with the answer because `turn_deliver` derives the follow-up's
  // expectation from its template and read-back items.
  answer.decision = *decision;
  answer.timings = timings;
  answer.fast_path = fast_path;
  co_return answer;
}

asio::awaitable<TurnAnswer> recognise_and_answer(TurnPipeline& p, std::vector<float> samples,
                                                 audio::Instant turn_start) {
  if (!p.recogniser) {
    // Nothing can hear the pilot; the turn asks to say again as for any failure.
    const std::string message = "no speech recogniser is set";
    understand_write(p, avrel::session::Error{p.voice->clock.unix_ms(), "recognition", message});
    co_return turn::Failed{"recognition", message, understand_ms(p.voice->clock.now() - turn_start)};
  }
  audio::RecognitionServices services;
  // A plain pointer: the pipeline owns the recogniser and must stay alive until recognition ends.
  services.recogniser = p.recogniser.get();
  if (const std::shared_ptr<responder::Responder> r = p.responder) {
    services.responder_vocabulary = [r] { return r->vocabulary(); };
  }
  services.default_vocabulary = p.default_vocabulary;
  services.language = p.voice->language();
  std::shared_ptr<avrel::session::Recorder> recorder = p.recorder;
  // Lets recognition write to the session through its own simple record type. The kind "silence"
  // becomes a silence record; any other kind is written as an error with its stage and message.
  services.write_record = [recorder](const audio::RecognitionRecord& r) {
    if (!recorder) {
      return;
    }
    if (r.kind == "silence") {
      avrel::session::record::write_record(*recorder, avrel::session::Silence{r.at_ms, r.reason});
    } else {
      avrel::session::record::write_record(*recorder, avrel::session::Error{r.at_ms, r.stage, r.message});
    }
  };
  services.clock = &p.voice->clock;

  // `samples` belongs to this coroutine's frame, so the audio stays in place until the recognition
  // has finished.
  audio::RecognitionOutcome outcome = co_await audio::pipeline::recognise(services, samples);
  // Silence and failure end the turn here, before the controller is involved. Only a heard
  // transcript goes on.
  if (auto* silent = std::get_if<audio::RecognisedSilent>(&outcome)) {
    co_return turn::Silent{silent->recognition_ms};
  }
  if (auto* failed = std::get_if<audio::RecognitionFailed>(&outcome)) {
    co_return turn::Failed{std::move(failed->stage), std::move(failed->message), failed->total_ms};
  }
  audio::Heard& heard = std::get<audio::Heard>(outcome);
  TurnTimings timings;
  timings.recognition_ms = heard.recognition_ms;
  // No meaning is known yet, so it is worked out from the transcript. Passing on the original
  // `turn_start` keeps recognition inside the total time, and the last argument asks for streamed
  // speech.
  co_return co_await understand_and_answer(p, std::nullopt, turn_start, std::move(heard.transcript), timings, true);
}

}  // namespace avrel::core::pipeline
