// The pilot's words on the intercom read as a radio matter: handing the
// radio back, answering the instructor's question about a call, or asking
// for a call, an acknowledgement or a read-back; and the question about the
// transponder code, answered from the transponder and the code assigned.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/efb_features.hpp>
#include <avrel/core/instructor/state.hpp>

#include <array>
#include <cmath>

#include <avrel/common/log.hpp>
#include <avrel/copilot/instructor_words.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/llm/enum_texts.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/llm/words_tests.hpp>
#include <avrel/stt/normalise.hpp>

#include "intercom_detail.hpp"
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/radio_call.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/responder/situation.hpp>
#include <avrel/core/voice/expected_calls.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace radio_intent = responder::radio_intent;
namespace radio_call = responder::radio_call;
using K = DelegatedKind;

namespace {

// The tuned station as the instructor says it: the situation's label names
// the aerodrome's code for the model ("San Fernando (SADF) ground"), which
// spoken would spell the code letter by letter; without a tuned station, the
// aerodrome's name.
std::string spoken_station(const std::optional<copilot::instructor::Situation>& situation) {
  // The station as its controller names itself ("San Francisco Tower"), not
  // the scenery file's aerodrome name ("San Francisco Intl").
  if (situation && situation->com1_label && !situation->com1_label->empty()) return *situation->com1_label;
  if (situation && situation->tuned_station) {
    std::string name = *situation->tuned_station;
    // Worked example: in "San Fernando (SADF) ground" the " (" is at 12 and the ")" at 18, so 7
    // characters go and "San Fernando ground" is left. A bracket that is never closed leaves the
    // name whole.
    if (const auto open = name.find(" ("); open != std::string::npos) {
      if (const auto close = name.find(')', open); close != std::string::npos) name.erase(open, close + 1 - open);
    }
    return name;
  }
  if (situation && situation->aerodrome) return situation->aerodrome->name;
  // Nothing known gives an empty string, which answer_squawk_question tests for to put a general
  // word in its place.
  return std::string();
}

// Three values, not a flag: 1 on the ground, 0 in the air, 2 when there is no situation to tell.
// Callers must test for 1 and 0 separately, since 2 would pass as true.
std::uint8_t on_ground_of(InstructorState& state) {
  const auto s = situation_copy(state);
  return s ? s->on_ground : 2;
}

// Copies the details the rules found in the words. The kind comes from the caller and not from
// r.topic, because in an answer to an offer the call is settled by the offer while the words only
// add a runway, a level or the like. The station is not part of the request and travels beside it.
DelegatedRequest request_of(const radio_intent::RadioIntent& r, DelegatedKind kind) {
  DelegatedRequest d;
  d.runway = r.runway;
  d.destination = r.destination;
  d.radial_navaid = r.radial_navaid;
  d.altitude_ft = r.altitude_ft;
  d.approach_kind = r.approach_kind;
  d.cancel_target = r.cancel_target;
  d.radial = r.radial;
  d.local_flight = r.local_flight;
  d.in_sight = r.in_sight;
  d.with_startup = r.startup_words;
  d.again = r.again_words;
  d.kind = kind;
  return d;
}

// Asks the pilot about a call and keeps the question for 60 s; said instead
// once the one clarification of this request has been spent.
void ask_which_call(InstructorState& state, OfferChoice choice, std::uint8_t station, std::string_view key,
                    const std::vector<std::pair<std::string, std::string>>& slots, common::Instant t0) {
  // Leaves before anything is stored, so no new offer is left waiting for an answer.
  if (clarification_spent(state, t0)) return;
  // Built here for the log and the record, and as a test that the phrase exists: without it the
  // function ends before an offer is stored, so the pilot is never held to a question that was not
  // asked.
  auto text = transit_line_text(state, key, slots);
  if (!text) {
    logging::warn(LOG_TARGET, "no such phrase in the language files", {{"channel", "atc"}, {"key", key}});
    return;
  }
  // A ground call offered on the tower's frequency: tune ground is said
  // first, and the offer names ground.
  std::optional<std::string> ground;
  // Only the first kind decides whether ground has to be tuned, and an empty list is skipped
  // because front() needs an element. The offers for a level, a runway, an approach or a place do
  // not come through here.
  if (const auto* which = std::get_if<offer::WhichCall>(&choice); which && !which->kinds.empty()) {
    ground = tune_ground_before_offer(state, which->kinds.front(), t0);
  }
  // The caller's slots are const, so the station is replaced in a copy. The text is then built
  // again from that copy, and the same copy is spoken, which keeps log, record and speech in
  // agreement.
  std::vector<std::pair<std::string, std::string>> offered = slots;
  if (ground) {
    for (auto& [name, value] : offered) {
      if (name == "station") value = *ground;
    }
    text = transit_line_text(state, key, offered);
    if (!text) return;
  }
  (void)state.delegated.offer.with([&](std::optional<PendingOffer>& offer) {
    // Replaces whatever offer was waiting. The lifetime runs from the clock now, not from t0, so
    // time already spent on reading the words does not shorten it. The choice is moved away here
    // and must not be read afterwards.
    offer = PendingOffer{std::move(choice), station, state.clock.now() + OFFER_LIFETIME};
  });
  logging::info(LOG_TARGET, "the instructor asks which call", {{"channel", "atc"}, {"text", *text}});
  if (state.recorder) {
    avrel::session::record::write_record(
        *state.recorder, avrel::session::Instructor{state.clock.unix_ms(), "radio-question", std::string(), *text});
  }
  say_delegated(state, key, offered, t0);
}

// The question used when the words do not settle on a call: it offers up to two calls that suit
// the stage of the flight, and falls back to an open question when there are none to name.
void ask_which_call_for_stage(InstructorState& state, std::uint8_t station, common::Instant t0) {
  if (clarification_spent(state, t0)) return;
  const auto situation = situation_copy(state);
  const RelayedCallSituation stage = call_stage(state);
  // The stage's first two expected calls; those without words are left out.
  std::vector<DelegatedKind> expected;
  for (const auto call : pipeline::expected_next_intents(stage)) {
    if (expected.size() == 2) break;
    // The cast goes by number, so the expected calls and DelegatedKind have to number their calls
    // alike; renumbering one of them alone would offer the wrong call.
    expected.push_back(static_cast<DelegatedKind>(static_cast<std::uint8_t>(call)));
  }
  const auto asked = which_call_for(state, expected);
  // Taken from the phrased result and not from the expected list, because a call without words
  // drops out. With the second list, "the first one" would point at a call the pilot did not hear;
  // answer_offer uses the position in this list as its index.
  std::vector<DelegatedKind> kinds;
  for (const auto k : asked.kinds) kinds.push_back(static_cast<DelegatedKind>(k));
  const std::string name = spoken_station(situation);
  // No call can be named, so the question is open and no offer is stored; the pilot's next words
  // are read as a new request.
  if (!asked.first) {
    say_delegated(state, "delegated-what", {}, t0);
    return;
  }
  if (!asked.second) {
    ask_which_call(state, offer::WhichCall{kinds}, station, "delegated-which-one",
                   {{"station", name}, {"first", *asked.first}}, t0);
    return;
  }
  ask_which_call(state, offer::WhichCall{kinds}, station, "delegated-which",
                 {{"station", name}, {"first", *asked.first}, {"second", *asked.second}}, t0);
}

// Declared ahead because call_kind needs both, while their definitions come after it.
void suggest_place(InstructorState& state, const std::string& place, std::uint8_t kind, std::uint8_t station,
                   common::Instant t0);
void ask_missing(InstructorState& state, std::uint8_t code, const DelegatedRequest& request, std::uint8_t station,
                 common::Instant t0);

std::string field_name(InstructorState& state) {
  const auto s = situation_copy(state);
  return s && s->aerodrome ? s->aerodrome->name : std::string();
}

// The call completed from the aerodrome's data, or the question that asks
// for what is missing.
// What the rules made of the pilot's words, before it is carried out.
void log_by_rule(const radio_call::RequestReading& relay, std::string_view heard) {
  logging::info(LOG_TARGET, "radio call on the pilot's behalf, by rule",
                {{"channel", "atc"}, {"relay", radio_call::log_text(relay)}, {"heard", heard}});
}

// Completes a request by rule and makes the call. The request is taken by value since the cases
// fill it in. A case that breaks has a request fit to send; a case that returns has already asked
// or told the pilot something, so no call may follow it.
void call_kind(InstructorState& state, DelegatedRequest request, std::uint8_t station, std::string_view heard,
               common::Instant t0) {
  // Captures the request by reference, so the question is asked with the request as it stands at
  // that moment. The approach question relies on this to keep the kind already said.
  const auto missing = [&](std::uint8_t code) {
    log_by_rule(radio_call::MissingDetail{code}, heard);
    ask_missing(state, code, request, station, t0);
  };
  // Empty without a responder. Most cases then let the request through as spoken, but a runway
  // crossing is asked about, because its runway cannot be matched.
  const auto s = state.responder ? responder::aerodrome_situation(*state.responder) : std::nullopt;
  switch (request.kind) {
    case K::Startup:
    case K::Taxi:
    case K::Clearance:
      // A destination is optional for these three calls; only one that was said is looked up. The
      // known name replaces the pilot's wording, and an unknown place leads to a suggestion
      // instead of a call.
      if (request.destination && state.responder) {
        const auto named = responder::aerodrome_named(*state.responder, *request.destination);
        if (!named) {
          suggest_place(state, *request.destination, static_cast<std::uint8_t>(request.kind), station, t0);
          return;
        }
        request.destination = named->second;
      }
      break;
    case K::ReadyForDeparture:
    case K::TouchAndGo:
    case K::RunwayCrossing:
      if (request.runway && s) {
        const auto found = radio_call::runway_in_text(*request.runway, s->runways);
        if (!found) {
          // The kind itself serves as the code: ask_missing reads a code in the range of kinds as
          // "the runway for this call", so the answer comes back with the same kind. A departure
          // or touch-and-go with no runway said does not get here and goes out without one.
          missing(static_cast<std::uint8_t>(request.kind));
          return;
        }
        request.runway = *found;
      } else if (request.kind == K::RunwayCrossing) {
        // One runway has two designators: the crossing can only be of it.
        if (!s || s->runways.size() != 2) {
          missing(radio_call::MISSING_CROSSING_RUNWAY);
          return;
        }
        // With the list {"13", "31"} there is a single strip, and "13" stands for it. Four
        // designators mean two strips and none at all means no choice, so both are asked about
        // above.
        request.runway = s->runways.front();
      }
      break;
    case K::LevelChange:
      // Both ends are allowed: 500 and 60000 ft pass, 499 is asked about again. answer_offer holds
      // the pilot's reply to the same limits, so the two have to change together.
      if (!request.altitude_ft || *request.altitude_ft < 500 || *request.altitude_ft > 60000) {
        missing(radio_call::MISSING_LEVEL);
        return;
      }
      break;
    case K::Approach:
      if (s) {
        const auto kind = request.approach_kind ? std::optional<std::string_view>(*request.approach_kind) : std::nullopt;
        const auto runway = request.runway ? std::optional<std::string_view>(*request.runway) : std::nullopt;
        auto chosen = radio_call::choose_approach_runway(kind, runway, request.in_sight, *s);
        auto* made = std::get_if<radio_call::Request>(&chosen);
        // Two ways of having no choice: another alternative in the variant, or a request whose
        // pointer is null. Both must be ruled out before the move below.
        if (made == nullptr || !made->request) {
          missing(radio_call::MISSING_APPROACH);
          return;
        }
        // Kept aside because the next line replaces the whole request with the chosen one, and the
        // choice was made from kind, runway, sight and aerodrome alone, without knowing of the
        // local flight.
        const bool local = request.local_flight;
        request = std::move(*made->request);
        request.local_flight = request.local_flight || local;
      }
      break;
    case K::RequestCancel:
      // A cancellation that names nothing would go out as a bare "request
      // cancel": the controller cannot know what is withdrawn.
      if (!request.cancel_target) {
        log_by_rule(radio_call::Unsupported{}, heard);
        say_delegated(state, "delegated-unsupported", {}, t0);
        return;
      }
      break;
    case K::Entry:
      if (!request.radial) {
        // An entry with no radial is made as an inbound call instead. It starts from an empty
        // request, so nothing but the kind goes into it.
        DelegatedRequest inbound;
        inbound.kind = K::Inbound;
        request = std::move(inbound);
      }
      break;
    default:
      break;
  }
  // The copy in the unique_ptr exists for the log alone, since log_by_rule takes a reading; the
  // call itself is made from the local request.
  log_by_rule(radio_call::Request{std::make_unique<DelegatedRequest>(request)}, heard);
  make_call(state, request, station, t0);
}

// What a call lacks, asked of the pilot: a level, a runway, an approach, or which call.
void ask_missing(InstructorState& state, std::uint8_t code, const DelegatedRequest& request, std::uint8_t station,
                 common::Instant t0) {
  if (code == radio_call::MISSING_LEVEL) {
    const auto s = situation_copy(state);
    const double altitude = s ? s->altitude_ft : 0.0;
    // Rounded to the nearest hundred feet for speech: 4460 / 100 is 44.6, rounds to 45 and is said
    // as 4500. Without a situation the altitude is 0. The saturating cast matters because a plain
    // cast of a double too large for the integer is undefined.
    const auto hundreds = common::saturating_cast<std::int64_t>(std::round(altitude / 100.0));
    ask_which_call(state, offer::LevelAsked{}, station, "delegated-ask-level",
                   {{"altitude", std::to_string(hundreds * 100)}}, t0);
    return;
  }
  const auto s = state.responder ? responder::aerodrome_situation(*state.responder) : std::nullopt;
  if (code == radio_call::MISSING_APPROACH) {
    // Keeps what is already known, so that a reply with only a runway can be completed by
    // answer_approach.
    const offer::Approach pending{request.approach_kind, request.in_sight};
    const std::string names =
        s ? radio_call::approaches_text(*s, state.spanish ? phraseology::Language::Spanish : phraseology::Language::English)
          : std::string();
    // Both branches leave the same offer behind; only the wording differs. When nothing is
    // published, a plain "yes" to the second wording is later taken as a visual approach.
    if (!names.empty()) {
      ask_which_call(state, pending, station, "delegated-ask-approach",
                     {{"field", field_name(state)}, {"approaches", names}}, t0);
    } else {
      ask_which_call(state, pending, station, "delegated-approach-none", {{"field", field_name(state)}}, t0);
    }
    return;
  }
  if (code < radio_intent::DELEGATED_KIND_COUNT || code == 29) {
    if (s && !s->runways.empty()) {
      std::string runways;
      for (const auto& r : s->runways) runways += (runways.empty() ? "" : ", ") + r;
      // A code that is itself a kind names the call the runway is for; any other code let in here
      // leaves the kind to the request. The reply is then checked against the same runway list
      // that is read out, for example "13, 31".
      const auto kind = code < radio_intent::DELEGATED_KIND_COUNT ? static_cast<DelegatedKind>(code) : request.kind;
      ask_which_call(state, offer::RunwayAsked{kind}, station, "delegated-ask-runway",
                     {{"field", field_name(state)}, {"runways", runways}}, t0);
      return;
    }
  }
  // Reached by the remaining codes, and also by a runway question at a field whose runways are not
  // known, where there would be nothing to read out.
  ask_which_call_for_stage(state, station, t0);
}

// A place nobody knows: the nearest aerodrome whose name is closest to the
// words is offered for the call, or the place is said to be unknown.
void suggest_place(InstructorState& state, const std::string& place, std::uint8_t kind, std::uint8_t station,
                   common::Instant t0) {
  std::optional<std::pair<double, double>> position;
  // Stays false without a valid position, which does no harm: no suggestion can be made then, and
  // the flag is used only after one was found.
  bool on_ground = false;
  (void)state.view.with([&](const ViewPart& view) {
    if (view.sample && view.sample->position_valid) {
      position = std::pair{view.sample->latitude_deg, view.sample->longitude_deg};
      on_ground = view.sample->on_ground;
    }
  });
  std::optional<std::string> suggestion;
  if (position && state.responder) {
    constexpr double kWithinNm = 150.0;
    constexpr std::size_t kAtMost = 40;
    const auto nearby = state.responder->airport_index.nearest(position->first, position->second, kWithinNm, kAtMost);
    std::vector<std::string> names;
    // One name per entry and in the same order, because the index that comes back is used on
    // nearby. Filtering or sorting one of the two lists alone would offer the wrong aerodrome.
    for (const auto& n : nearby) names.push_back(n.entry->name);
    if (const auto picked = radio_intent::closest_place_name(place, names)) {
      // The spoken name is looked up by the entry's ident. If that fails there is no suggestion,
      // and the place is said to be unknown.
      if (const auto named = responder::aerodrome_name(*state.responder, nearby[*picked].entry->ident)) {
        suggestion = named->second;
      }
    }
  }
  if (!suggestion) {
    say_delegated(state, "delegated-unknown-place", {}, t0);
    return;
  }
  // The kind may also be a topic number that is not yet a call. 28 becomes ready for departure on
  // the ground and inbound in the air; 29 becomes taxi on the ground and a clearance in the air.
  // Other numbers beyond the kinds keep the clearance.
  DelegatedKind call = K::Clearance;
  if (kind < radio_intent::DELEGATED_KIND_COUNT) {
    call = static_cast<DelegatedKind>(kind);
  } else if (kind == 28) {
    call = on_ground ? K::ReadyForDeparture : K::Inbound;
  } else if (kind == 29) {
    call = on_ground ? K::Taxi : K::Clearance;
  }
  ask_which_call(state, offer::Place{*suggestion, call}, station, "delegated-place-suggest",
                 {{"place", place}, {"suggestion", *suggestion}}, t0);
}

// Used when the pilot wants a call made but does not say which, and when the model could not read
// an explicit request. No guess, or a number outside the kinds, turns into the question for the
// stage.
void call_when_one_fits(InstructorState& state, std::uint8_t station, std::string_view heard, common::Instant t0) {
  const auto guess = guess_next_call(state);
  if (!guess || *guess >= radio_intent::DELEGATED_KIND_COUNT) {
    ask_which_call_for_stage(state, station, t0);
    return;
  }
  DelegatedRequest request;
  request.kind = static_cast<DelegatedKind>(*guess);
  logging::info(LOG_TARGET, "one call fits — made without asking",
                {{"channel", "atc"}, {"call", radio_call::log_name(request.kind)}});
  // Goes through call_kind and not straight to make_call, because the guess is a bare kind: a
  // crossing still needs its runway and a level change still needs its level, which is asked for
  // there.
  call_kind(state, request, station, heard, t0);
}

// "unclear" means that nothing was said and no call was made, so handle_radio_request may go on
// and read the same words as a new request. A branch that has spoken must return "handled", or the
// pilot would get two answers.
enum class Answered { handled, unclear };

// A "no" to an offer with nothing to choose.
bool declined(std::string_view words, std::uint8_t on_ground) {
  return std::holds_alternative<radio_intent::choice::Declined>(radio_intent::choice_reply(words, {}, on_ground));
}

// The approach the pilot answered with: the kind said now, else the one
// asked about when a runway came with it; a yes where nothing is published
// is a visual.
Answered answer_approach(InstructorState& state, const offer::Approach& pending, std::uint8_t station,
                         const radio_intent::RadioIntent& fresh, std::string_view words, std::uint8_t on_ground,
                         common::Instant t0) {
  // Tested before anything else, so that a refusal is not searched for a runway or an approach.
  if (declined(words, on_ground)) {
    say_delegated(state, "delegated-cancelled", {}, t0);
    return Answered::handled;
  }
  const auto s = state.responder ? responder::aerodrome_situation(*state.responder) : std::nullopt;
  if (!s) return Answered::unclear;
  // The second source catches a reply that is little more than the runway, where the reading as a
  // full request found none.
  const std::optional<std::string> runway = fresh.runway ? fresh.runway : radio_intent::runway_in(words);
  const std::array<DelegatedKind, 1> one{K::Approach};
  const auto reply = radio_intent::choice_reply(words, one, on_ground);
  const auto* chosen = std::get_if<radio_intent::choice::Chosen>(&reply);
  // With a single kind on offer, index 0 is the "yes".
  const bool yes = chosen != nullptr && chosen->index == 0;
  std::optional<std::string> kind = fresh.approach_kind;
  // The earlier kind is taken up only with a runway: asked about an ILS, the reply "runway 13"
  // becomes the ILS for 13. Without a runway the reply has added nothing, and the earlier kind
  // alone would lead to the same question again.
  if (!kind && runway) kind = pending.kind;
  if (!kind) {
    // A "yes" chooses nothing when several approaches, or even one, were read out, so it counts as
    // a visual only with an empty list.
    if (!yes || !s->approaches.empty()) return Answered::unclear;
    kind = "visual";
  }
  const bool in_sight = pending.in_sight || fresh.in_sight;
  auto made = radio_call::choose_approach_runway(*kind, runway ? std::optional<std::string_view>(*runway) : std::nullopt,
                                                 in_sight, *s);
  if (auto* request = std::get_if<radio_call::Request>(&made); request && request->request) {
    make_call(state, *request->request, station, t0);
  } else {
    // Carries the kind and the sight of the runway into the next question, so the pilot does not
    // have to repeat them.
    DelegatedRequest asked;
    asked.kind = K::Approach;
    asked.approach_kind = kind;
    asked.in_sight = in_sight;
    ask_missing(state, radio_call::MISSING_APPROACH, asked, station, t0);
  }
  return Answered::handled;
}

// Matches the pilot's words to the question that was asked. Each kind of offer has its own test,
// and words that fit none of them are checked for a refusal at the end. The call goes to the
// station kept with the offer, not to one read from the reply.
Answered answer_offer(InstructorState& state, const PendingOffer& pending, std::string_view words, common::Instant t0) {
  // Read as a full request as well, since a reply can add details: "the taxi, to San Fernando"
  // picks a call and names a destination.
  const auto fresh = radio_intent::recognise(words);
  const std::uint8_t on_ground = on_ground_of(state);
  if (const auto* which = std::get_if<offer::WhichCall>(&pending.choice)) {
    const auto reply = radio_intent::choice_reply(words, which->kinds, on_ground);
    std::optional<DelegatedKind> kind;
    if (const auto* chosen = std::get_if<radio_intent::choice::Chosen>(&reply)) {
      // An index outside the list leaves the kind empty and ends as unclear, instead of reading
      // past the end.
      if (chosen->index < which->kinds.size()) kind = which->kinds[chosen->index];
    } else if (const auto* named = std::get_if<radio_intent::choice::Named>(&reply)) {
      // The pilot may name a call that was not among those offered; it is taken all the same.
      kind = named->kind;
    } else if (std::holds_alternative<radio_intent::choice::Declined>(reply)) {
      say_delegated(state, "delegated-cancelled", {}, t0);
      return Answered::handled;
    }
    if (!kind) return Answered::unclear;
    // Through call_kind, because details that came with the reply have not been checked yet. The
    // level, runway and place branches below check their one detail themselves and call make_call
    // directly.
    call_kind(state, request_of(fresh, *kind), pending.station, words, t0);
    return Answered::handled;
  }
  if (std::holds_alternative<offer::LevelAsked>(pending.choice)) {
    const auto level = radio_intent::altitude_in(words);
    // A level outside the limits is not asked about again here; it falls through to the refusal
    // test and then counts as unclear.
    if (level && *level >= 500 && *level <= 60000) {
      DelegatedRequest request;
      request.kind = K::LevelChange;
      request.altitude_ft = *level;
      make_call(state, request, pending.station, t0);
      return Answered::handled;
    }
  } else if (const auto* runway = std::get_if<offer::RunwayAsked>(&pending.choice)) {
    const auto s = state.responder ? responder::aerodrome_situation(*state.responder) : std::nullopt;
    const auto said = radio_intent::runway_in(words);
    // The runway has to exist at this field: with 13 and 31 on the list, a reply that matches
    // neither gives nothing, and no call is made.
    const auto found = s && said ? radio_call::runway_in_text(*said, s->runways) : std::nullopt;
    if (found) {
      DelegatedRequest request;
      request.kind = runway->kind;
      request.runway = *found;
      make_call(state, request, pending.station, t0);
      return Answered::handled;
    }
  } else if (const auto* place = std::get_if<offer::Place>(&pending.choice)) {
    const std::array<DelegatedKind, 1> asked{place->kind};
    const auto reply = radio_intent::choice_reply(words, asked, on_ground);
    if (const auto* chosen = std::get_if<radio_intent::choice::Chosen>(&reply); chosen && chosen->index == 0) {
      DelegatedRequest request;
      request.kind = place->kind;
      request.destination = place->suggestion;
      make_call(state, request, pending.station, t0);
      return Answered::handled;
    }
  } else if (const auto* approach = std::get_if<offer::Approach>(&pending.choice)) {
    return answer_approach(state, *approach, pending.station, fresh, words, on_ground, t0);
  }
  // Placed after the offers' own tests, so a reply with a usable level or runway wins. The
  // which-call and approach offers have returned by now, with their own handling of a refusal.
  if (declined(words, on_ground)) {
    say_delegated(state, "delegated-cancelled", {}, t0);
    return Answered::handled;
  }
  return Answered::unclear;
}

// The model the pilot's own calls are read with (the run's stand-in first).
std::shared_ptr<llm::LanguageModel> interpretation_model(InstructorState& state) {
  if (state.model) return state.model;
  // Null is an expected result: relay_through_model then treats the request as one that could not
  // be read.
  if (!state.pipeline || !state.pipeline->voice) return nullptr;
  return state.pipeline->voice->model.read();
}

// A relayed request's reading carried out: the call, the read-back, or what
// the instructor says or asks instead.
void execute_reading(InstructorState& state, radio_call::RequestReading& reading, const radio_intent::RadioIntent& r,
                     common::Instant t0) {
  namespace rc = radio_call;
  if (auto* call = std::get_if<rc::Request>(&reading)) {
    if (call->request) {
      // The rules may have heard "local flight" where the model's reading lacks it, so either of
      // them is enough.
      call->request->local_flight = call->request->local_flight || r.local_flight;
      make_call(state, *call->request, r.station, t0);
    }
  } else if (std::holds_alternative<rc::Readback>(reading)) {
    if (exchange_open(state)) {
      answer_controller(state, t0);
    } else {
      say_delegated(state, "delegated-nothing-to-answer", {}, t0);
    }
  } else if (const auto* missing = std::get_if<rc::MissingDetail>(&reading)) {
    // The approach kind and sight come along from the rules' reading, which is what the approach
    // question stores. The kind comes from the code when the code is one.
    DelegatedRequest request = request_of(r, missing->code < radio_intent::DELEGATED_KIND_COUNT
                                                 ? static_cast<DelegatedKind>(missing->code)
                                                 : K::Approach);
    ask_missing(state, missing->code, request, r.station, t0);
  } else if (std::holds_alternative<rc::Emergency>(reading)) {
    say_delegated(state, "delegated-emergency", {}, t0);
  } else if (const auto* place = std::get_if<rc::UnresolvedPlace>(&reading)) {
    // The topic is passed on as it is, so numbers beyond the kinds, such as 28 and 29, reach
    // suggest_place, which settles them by whether the aircraft is on the ground.
    suggest_place(state, place->text, static_cast<std::uint8_t>(r.topic), r.station, t0);
  } else if (std::holds_alternative<rc::Unrecognised>(reading)) {
    ask_which_call_for_stage(state, r.station, t0);
  } else {
    say_delegated(state, "delegated-unsupported", {}, t0);
  }
}

// The words read by the language model as a call to make for the pilot;
// true when they were dealt with. `explicit_request`: the pilot asked for a
// transmission; `addressed`: to a station.
bool relay_through_model(InstructorState& state, std::string_view words, const radio_intent::RadioIntent& r,
                         bool explicit_request, bool addressed, common::Instant t0) {
  const auto started = state.clock.now();
  stt::Vocabulary vocabulary = state.pipeline ? state.pipeline->default_vocabulary : stt::Vocabulary{};
  llm::InterpretRequest request;
  if (state.responder) {
    // The responder's vocabulary replaces the default one as a whole. This has to come before the
    // transcript is normalised and the runways and callsign are copied from it below.
    if (auto own = responder::vocabulary(*state.responder)) vocabulary = std::move(*own);
    if (auto exchanges = responder::recent_exchanges(*state.responder); exchanges && !exchanges->empty()) {
      // Only the last exchange is given to the model as conversation.
      request.conversation.push_back({exchanges->back().pilot, exchanges->back().controller});
    }
    request.situation = responder::situation_prompt(*state.responder);
    request.expected_next = responder::likely_intents(*state.responder);
  }
  const std::string context =
      copilot::instructor::situation_text(situation_copy(state).value_or(copilot::instructor::Situation{}));
  // The responder's text comes first and the instructor's own after "; ". Without a responder the
  // first part is empty, and the separator is left out.
  request.situation = request.situation.empty() ? context : request.situation + "; " + context;
  const auto language = state.spanish ? tts::Language::Spanish : tts::Language::English;
  // The model gets the words twice: the transcript normalised with the station's vocabulary, and
  // "heard" exactly as they came in.
  request.transcript = stt::normalise::normalise_transcript(words, language, vocabulary).text;
  request.heard = std::string(words);
  request.runways.assign(vocabulary.runways.begin(), vocabulary.runways.end());
  request.expected_callsign = vocabulary.callsign;
  request.spanish = state.spanish;
  request.relayed = true;

  const auto model = interpretation_model(state);
  std::optional<std::expected<llm::Intent, llm::LanguageModelError>> read;
  if (model) read = detail::wait_on(state, model->interpret(request));
  const auto elapsed_ms = common::saturating_cast<std::uint64_t>(
      std::chrono::duration<double, std::milli>(state.clock.now() - started).count());
  // The outer optional is empty when there is no model or its task did not finish; the inner
  // result holds the model's own error. The outer one must be tested first, and the text below
  // looks at the model first because both of the other cases leave the outer one empty.
  if (!read || !*read) {
    const std::string error = !model          ? std::string("no language model is available in this run.")
                              : !read         ? std::string("the model's task did not finish.")
                                              : llm::describe_error(read->error());
    logging::warn(LOG_TARGET, "a relayed request could not be read", {{"channel", "atc"}, {"error", error}});
    // Words that were not clearly a request are given back to the caller unread. An explicit
    // request has to get a response, so the rules' guess at the next call is used instead.
    if (!explicit_request) return false;
    call_when_one_fits(state, r.station, words, t0);
    return true;
  }
  llm::Intent intent = std::move(**read);
  logging::info("AvrelCore::pipeline", "relayed request interpreted",
                {{"channel", "atc"},
                 {"model", model->model()},
                 {"intent", llm::log_text(intent)},
                 {"elapsed_ms", elapsed_ms}});
  // A "say again" from the model stands only if the pilot's words ask for one, in either form.
  // Otherwise it becomes unrecognised with no guess, which also keeps it out of the guess branch
  // further down.
  if (intent.kind() == llm::IntentKind::say_again && !llm::rules::asks_say_again(request.transcript) &&
      !llm::rules::asks_say_again(words)) {
    intent = llm::Unrecognised{std::string(words), std::nullopt};
  }
  const auto situation = state.responder ? responder::aerodrome_situation(*state.responder) : std::nullopt;
  if (!situation) {
    if (!explicit_request) return false;
    tune_advice(state, std::nullopt, t0);
    return true;
  }
  // The template of the controller's last message, copied out while the exchange is held, so it
  // can be used for the classification after the exchange is released.
  std::optional<std::string> last_message;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (exchange && exchange->heard) last_message = exchange->heard->template_id;
  });
  // The responder may be dereferenced here: the situation is filled only when there is one, and
  // the function has returned otherwise.
  auto reading = radio_call::classify_pilot_request(
      intent, *situation, last_message ? std::optional<std::string_view>(*last_message) : std::nullopt, *state.responder);
  logging::info(LOG_TARGET, "relayed request",
                {{"channel", "atc"},
                 {"heard", words},
                 {"intent", llm::log_text(intent)},
                 {"relay", radio_call::log_text(reading)},
                 {"explicit", explicit_request},
                 {"addressed", addressed}});
  if (const auto* unknown = intent.get_if<llm::Unrecognised>(); explicit_request && unknown && unknown->guess) {
    // The model's guess is a kind name; only a known one is read, so the
    // object built from it holds nothing but that name.
    if (llm::intent::kind_from_name(*unknown->guess)) {
      if (auto guessed = llm::intent::parse_model_answer("{\"kind\": \"" + *unknown->guess + "\"}", words)) {
        // A guess is never sent by itself. If it amounts to a call that has words, it is offered
        // and the pilot has to confirm it; at any step that fails, the original reading is carried
        // out as usual.
        auto second = radio_call::classify_fallback_request(*guessed, *situation);
        if (const auto* call = std::get_if<radio_call::Request>(&second); call && call->request) {
          const DelegatedKind kind = call->request->kind;
          if (auto described = phrase_text(state, call_phrase_key(kind))) {
            const auto kept = situation_copy(state);
            const std::string station = spoken_station(kept);
            ask_which_call(state, offer::WhichCall{{kind}}, r.station, "delegated-which-one",
                           {{"station", station}, {"first", *described}}, t0);
            return true;
          }
        }
      }
    }
  }
  const bool call_or_answer =
      std::holds_alternative<radio_call::Request>(reading) || std::holds_alternative<radio_call::Readback>(reading);
  // A call or a read-back needs a station to go to, while a question or a refusal from the
  // instructor needs an explicit request. Words that merely name a facility and make no call
  // therefore get no reply here. The callers pass an explicit request as addressed too, so it is
  // dealt with in either case.
  if ((call_or_answer && addressed) || (!call_or_answer && explicit_request)) {
    execute_reading(state, reading, r, t0);
    return true;
  }
  return false;
}

bool hands_radio_back(std::string_view words) { return copilot::instructor::takes_radio_back(words); }

}  // namespace

bool asks_our_squawk(std::string_view words) { return copilot::instructor::asks_our_squawk(words); }

// True means the words were dealt with; false leaves them to the caller as something other than a
// radio matter. The order matters: handing the radio back, then an answer to a waiting question,
// then a reply to the controller, and only then a new request.
bool handle_radio_request(InstructorState& state, std::string_view words, common::Instant t0) {
  const auto now = state.clock.now();
  const bool open = exchange_open(state);
  bool reply_window = false;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange) return;
    // Any words from the pilot start the count of turns again, even if they turn out not to
    // concern the radio.
    exchange->turns = 0;
    reply_window = open && exchange->answer_deadline && now < *exchange->answer_deadline;
  });
  // Before the waiting offer, so that taking the radio back is not read as an answer to it.
  if (open && hands_radio_back(words)) {
    end_exchange(state);
    say_delegated(state, "delegated-handed-back", {}, t0);
    return true;
  }
  const bool on = instructor_radio_on(state);
  if (on) {
    if (auto pending = take_pending_offer(state, now)) {
      if (answer_offer(state, *pending, words, t0) == Answered::handled) return true;
      // The question was asked and not answered. The flag is set before the words are read as a
      // new request, so that the reading below runs as a clarification already under way.
      state.delegated.clarifying.store(true);
    }
  }
  const auto r = radio_intent::recognise(words);
  const auto topic = static_cast<std::uint8_t>(r.topic);
  const std::uint8_t on_ground = on_ground_of(state);
  // 0-27 a call; 28 not a radio matter; 30 the one call that fits; 31 the
  // model's reading; 32 answer the controller; 33 acknowledge; 34 emergency.
  std::uint8_t decision = 28;
  // With transmit at 1 the rules leave the decision to the model; at 2 they decide themselves as
  // far as they can. A question, or any other value, stays at 28.
  if (!r.is_question && r.transmit == 1) {
    decision = 31;
  } else if (!r.is_question && r.transmit == 2) {
    if (topic < 28) {
      decision = topic;
    } else if (topic == 28) {
      // Topic 28 depends on where the aircraft is: kind 3 on the ground, kind 4 in the air, and
      // the model when that is not known. Topic 29 works the same way with kinds 2 and 10.
      decision = on_ground == 1 ? 3 : on_ground == 0 ? 4 : 31;
    } else if (topic == 29) {
      decision = on_ground == 1 ? 2 : on_ground == 0 ? 10 : 31;
    } else {
      // Topic and decision numbers are not the same above 29: topic 31 is decision 32, answer the
      // controller, while decision 31 is the model's reading. For the remaining topics, a named
      // facility is enough to make the one call that fits.
      decision = topic == 30 ? 33 : topic == 31 ? 32 : topic == 32 ? 34 : r.facility_named ? 30 : 31;
    }
  }
  const auto situation = situation_copy(state);
  logging::info(LOG_TARGET, "radio request read",
                {{"channel", "atc"},
                 {"heard", words},
                 {"decision", static_cast<std::uint64_t>(decision)},
                 {"handover", static_cast<std::uint64_t>(r.transmit)},
                 {"stage", static_cast<std::uint64_t>(situation ? situation->stage : 0)}});
  // While the controller waits for an answer, whatever the pilot says goes to the model as an
  // explicit, addressed request. This must stand before the test for 28, or a plain read-back,
  // which asks for no transmission, would be dropped as no radio matter.
  if (reply_window) {
    if (!on) return false;
    return relay_through_model(state, words, r, true, true, t0);
  }
  if (decision == 28) return false;
  if (decision == 31) {
    if (!on) return false;
    const bool explicit_request = r.transmit == 2;
    // Without an explicit request, naming a facility counts as addressing it, unless the words end
    // in a question mark and so are a question about it.
    const bool addressed = explicit_request || (r.facility_named && !words.ends_with('?'));
    return relay_through_model(state, words, r, explicit_request, addressed, t0);
  }
  // A request the rules understood gets a spoken answer that the radio is not with the instructor;
  // the less certain ones above return false without a word.
  if (!on) {
    say_delegated(state, "delegated-off", {}, t0);
    return true;
  }
  if (decision < 28) {
    call_kind(state, request_of(r, static_cast<DelegatedKind>(decision)), r.station, words, t0);
  } else if (decision == 30) {
    call_when_one_fits(state, r.station, words, t0);
  } else if (decision == 32) {
    if (exchange_open(state)) {
      answer_controller(state, t0);
    } else {
      say_delegated(state, "delegated-nothing-to-answer", {}, t0);
    }
  } else if (decision == 33) {
    if (exchange_open(state)) {
      make_call(state, acknowledgement_call(state), r.station, t0);
    } else {
      say_delegated(state, "delegated-nothing-to-answer", {}, t0);
    }
  } else {
    // Only decision 34 is left at this point; a new decision number needs its own branch above, or
    // it would be answered as an emergency.
    say_delegated(state, "delegated-emergency", {}, t0);
  }
  return true;
}

void answer_squawk_question(InstructorState& state, common::Instant t0) {
  std::int32_t set_code = 0;
  bool read = state.view.with([&](const ViewPart& view) { set_code = view.context.squawk; });
  // The range is that of a 16-bit code, so the cast in "spoken" loses nothing. 0 counts as not
  // read, which also covers a view that could not be read, as set_code starts at 0.
  const bool set = read && set_code >= 1 && set_code <= 65535;
  std::optional<std::uint16_t> assigned;
  if (state.responder) {
    // The code is copied out under the lock, and the lock is released before anything is spoken.
    if (auto guard = state.responder->state.lock(); guard && (*guard)->aerodrome) {
      assigned = (*guard)->aerodrome->controller.assigned_squawk;
    }
  }
  const auto language = state.spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  const auto spoken = [&](std::int32_t code) {
    return phraseology::number::squawk(static_cast<std::uint16_t>(code), language);
  };
  std::string key;
  std::vector<std::pair<std::string, std::string>> slots;
  // Tested first, so that the two branches after it can rely on set_code being a code that was
  // read.
  if (assigned && !set) {
    key = "squawk-ours-unread";
    slots = {{"assigned", spoken(*assigned)}};
  } else if (assigned && set_code == *assigned) {
    key = "squawk-ours-set";
    slots = {{"assigned", spoken(*assigned)}};
  } else if (assigned) {
    key = "squawk-ours-differs";
    slots = {{"assigned", spoken(*assigned)}, {"code", spoken(set_code)}};
  } else if (set) {
    key = "squawk-ours-none";
    slots = {{"code", spoken(set_code)}};
  } else {
    key = "squawk-ours-none-unread";
  }
  logging::info(LOG_TARGET, "which code we have",
                {{"channel", "atc"},
                 {"assigned", assigned ? std::to_string(*assigned) : std::string("none")},
                 {"set", set ? std::to_string(set_code) : std::string("none")},
                 {"key", logging::FieldValue::choice(key)}});
  // With no code assigned, the answer becomes part of an offer to ask the controller for one: the
  // whole sentence goes into the "said" slot. A "yes" comes back through answer_offer and
  // call_kind, which has no extra demands for this kind.
  if (!assigned && instructor_radio_on(state)) {
    const std::string said = transit_line_text(state, key, slots).value_or(std::string());
    const auto situation = situation_copy(state);
    // Used only with a tuned station, since spoken_station would otherwise fall back to the
    // aerodrome's name, which is no station to call.
    std::string station = situation && situation->tuned_station ? spoken_station(situation) : std::string();
    if (station.empty()) station = phrase_text(state, "squawk-offer-station").value_or(std::string());
    ask_which_call(state, offer::WhichCall{{K::Squawk}}, 2, "squawk-offer", {{"said", said}, {"station", station}}, t0);
    return;
  }
  say_delegated(state, key, slots, t0);
}

void ask_which_call(InstructorState& state, std::uint8_t station, common::Instant t0) {
  ask_which_call_for_stage(state, station, t0);
}

}  // namespace avrel::core::instructor
