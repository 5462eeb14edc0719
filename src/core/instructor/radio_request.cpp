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

constexpr std::array<std::string_view, 12> kHandBack = {
    "yo sigo",        "sigo yo",         "i have the radio", "my radio",       "i ll take the radio", "i take the radio",
    "i ll take it from here", "tengo la radio", "mi radio",   "dejame la radio", "yo hablo",          "i ll talk"};

constexpr std::array<std::string_view, 16> kOurSquawk = {
    "our squawk",      "our code",         "what squawk",     "which squawk",   "what code",
    "which code",      "transponder code", "squawk do we",    "que codigo",     "cual es el codigo",
    "nuestro codigo",  "que squawk",       "codigo tenemos",  "codigo del transponder", "codigo de transponder",
    "cual codigo"};

std::uint8_t on_ground_of(InstructorState& state) {
  const auto s = situation_copy(state);
  return s ? s->on_ground : 2;
}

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
  if (clarification_spent(state, t0)) return;
  auto text = transit_line_text(state, key, slots);
  if (!text) {
    logging::warn(LOG_TARGET, "no such phrase in the language files", {{"channel", "atc"}, {"key", key}});
    return;
  }
  (void)state.delegated.offer.with([&](std::optional<PendingOffer>& offer) {
    offer = PendingOffer{std::move(choice), station, state.clock.now() + OFFER_LIFETIME};
  });
  logging::info(LOG_TARGET, "the instructor asks which call", {{"channel", "atc"}, {"text", *text}});
  if (state.recorder) {
    avrel::session::record::write_record(
        *state.recorder, avrel::session::Instructor{state.clock.unix_ms(), "radio-question", std::string(), *text});
  }
  say_delegated(state, key, slots, t0);
}

void ask_which_call_for_stage(InstructorState& state, std::uint8_t station, common::Instant t0) {
  if (clarification_spent(state, t0)) return;
  const auto situation = situation_copy(state);
  const RelayedCallSituation stage = call_stage(state);
  // The stage's first two expected calls; those without words are left out.
  std::vector<DelegatedKind> expected;
  for (const auto call : pipeline::expected_next_intents(stage)) {
    if (expected.size() == 2) break;
    expected.push_back(static_cast<DelegatedKind>(static_cast<std::uint8_t>(call)));
  }
  const auto asked = which_call_for(state, expected);
  std::vector<DelegatedKind> kinds;
  for (const auto k : asked.kinds) kinds.push_back(static_cast<DelegatedKind>(k));
  std::string name;
  if (situation && situation->tuned_station) {
    name = *situation->tuned_station;
  } else if (situation && situation->aerodrome) {
    name = situation->aerodrome->name;
  }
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

// The call completed from the aerodrome's data, or the question that asks
// for what is missing; true when the call was made or a question asked.
void call_kind(InstructorState& state, DelegatedRequest request, std::uint8_t station, common::Instant t0) {
  if (request.kind == K::LevelChange) {
    if (!request.altitude_ft || *request.altitude_ft < 500 || *request.altitude_ft > 60000) {
      const auto s = situation_copy(state);
      const double altitude = s ? s->altitude_ft : 0.0;
      const auto hundreds = common::saturating_cast<std::int64_t>(std::round(altitude / 100.0));
      ask_which_call(state, offer::LevelAsked{}, station, "delegated-ask-level",
                     {{"altitude", std::to_string(hundreds * 100)}}, t0);
      return;
    }
  }
  if ((request.kind == K::ReadyForDeparture || request.kind == K::TouchAndGo || request.kind == K::RunwayCrossing) &&
      request.runway && state.responder) {
    if (const auto s = responder::aerodrome_situation(*state.responder)) {
      const auto found = radio_call::runway_in_text(*request.runway, s->runways);
      if (!found) {
        std::string runways;
        for (const auto& r : s->runways) runways += (runways.empty() ? "" : ", ") + r;
        const auto situation = situation_copy(state);
        const std::string field = situation && situation->aerodrome ? situation->aerodrome->name : std::string();
        ask_which_call(state, offer::RunwayAsked{request.kind}, station, "delegated-ask-runway",
                       {{"field", field}, {"runways", runways}}, t0);
        return;
      }
      request.runway = *found;
    }
  }
  logging::info(LOG_TARGET, "radio call on the pilot's behalf, by rule",
                {{"channel", "atc"}, {"relay", radio_intent::delegated_kind_name(request.kind)}});
  make_call(state, request, station, t0);
}

void call_when_one_fits(InstructorState& state, std::uint8_t station, common::Instant t0) {
  const auto guess = guess_next_call(state);
  if (!guess || *guess >= radio_intent::DELEGATED_KIND_COUNT) {
    ask_which_call_for_stage(state, station, t0);
    return;
  }
  DelegatedRequest request;
  request.kind = static_cast<DelegatedKind>(*guess);
  logging::info(LOG_TARGET, "one call fits — made without asking",
                {{"channel", "atc"}, {"call", radio_intent::delegated_kind_name(request.kind)}});
  call_kind(state, request, station, t0);
}

enum class Answered { handled, unclear };

// A "no" to an offer with nothing to choose.
bool declined(std::string_view words, std::uint8_t on_ground) {
  return std::holds_alternative<radio_intent::choice::Declined>(radio_intent::choice_reply(words, {}, on_ground));
}

Answered answer_offer(InstructorState& state, const PendingOffer& pending, std::string_view words, common::Instant t0) {
  const auto fresh = radio_intent::recognise(words);
  const std::uint8_t on_ground = on_ground_of(state);
  if (const auto* which = std::get_if<offer::WhichCall>(&pending.choice)) {
    const auto reply = radio_intent::choice_reply(words, which->kinds, on_ground);
    std::optional<DelegatedKind> kind;
    if (const auto* chosen = std::get_if<radio_intent::choice::Chosen>(&reply)) {
      if (chosen->index < which->kinds.size()) kind = which->kinds[chosen->index];
    } else if (const auto* named = std::get_if<radio_intent::choice::Named>(&reply)) {
      kind = named->kind;
    } else if (std::holds_alternative<radio_intent::choice::Declined>(reply)) {
      say_delegated(state, "delegated-cancelled", {}, t0);
      return Answered::handled;
    }
    if (!kind) return Answered::unclear;
    call_kind(state, request_of(fresh, *kind), pending.station, t0);
    return Answered::handled;
  }
  if (std::holds_alternative<offer::LevelAsked>(pending.choice)) {
    const auto level = radio_intent::altitude_in(words);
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
    const auto found = s && said ? radio_call::runway_in_text(*said, s->runways) : std::nullopt;
    if (found) {
      DelegatedRequest request;
      request.kind = runway->kind;
      request.runway = *found;
      make_call(state, request, pending.station, t0);
      return Answered::handled;
    }
  }
  if (declined(words, on_ground)) {
    say_delegated(state, "delegated-cancelled", {}, t0);
    return Answered::handled;
  }
  return Answered::unclear;
}

bool hands_radio_back(std::string_view words) {
  return radio_intent::contains_any(radio_intent::normalise_words(words), kHandBack);
}

}  // namespace

bool asks_our_squawk(std::string_view words) {
  return radio_intent::contains_any(radio_intent::normalise_words(words), kOurSquawk);
}

bool handle_radio_request(InstructorState& state, std::string_view words, common::Instant t0) {
  const auto now = state.clock.now();
  const bool open = exchange_open(state);
  bool reply_window = false;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange) return;
    exchange->turns = 0;
    reply_window = open && exchange->answer_deadline && now < *exchange->answer_deadline;
  });
  if (open && hands_radio_back(words)) {
    end_exchange(state);
    say_delegated(state, "delegated-handed-back", {}, t0);
    return true;
  }
  const bool on = instructor_radio_on(state);
  if (on) {
    if (auto pending = take_pending_offer(state, now)) {
      if (answer_offer(state, *pending, words, t0) == Answered::handled) return true;
      state.delegated.clarifying.store(true);
    }
  }
  const auto r = radio_intent::recognise(words);
  const auto topic = static_cast<std::uint8_t>(r.topic);
  const std::uint8_t on_ground = on_ground_of(state);
  // 0-27 a call; 28 not a radio matter; 30 the one call that fits; 31 the
  // model's reading; 32 answer the controller; 33 acknowledge; 34 emergency.
  std::uint8_t decision = 28;
  if (!r.is_question && r.transmit == 1) {
    decision = 31;
  } else if (!r.is_question && r.transmit == 2) {
    if (topic < 28) {
      decision = topic;
    } else if (topic == 28) {
      decision = on_ground == 1 ? 3 : on_ground == 0 ? 4 : 31;
    } else if (topic == 29) {
      decision = on_ground == 1 ? 2 : on_ground == 0 ? 10 : 31;
    } else {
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
  if (reply_window) {
    if (!on) return false;
    // Without the model's reading, words that name a call are called and
    // anything else falls to the one call that fits.
    if (decision < 28) {
      call_kind(state, request_of(r, static_cast<DelegatedKind>(decision)), r.station, t0);
    } else {
      call_when_one_fits(state, r.station, t0);
    }
    return true;
  }
  if (decision == 28) return false;
  if (decision == 31) {
    // The model's reading of a request the rules cannot pin down is not
    // wired here: an explicit request falls back to the call that fits.
    if (!on || r.transmit != 2) return false;
    call_when_one_fits(state, r.station, t0);
    return true;
  }
  if (!on) {
    say_delegated(state, "delegated-off", {}, t0);
    return true;
  }
  if (decision < 28) {
    call_kind(state, request_of(r, static_cast<DelegatedKind>(decision)), r.station, t0);
  } else if (decision == 30) {
    call_when_one_fits(state, r.station, t0);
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
    say_delegated(state, "delegated-emergency", {}, t0);
  }
  return true;
}

void answer_squawk_question(InstructorState& state, common::Instant t0) {
  std::int32_t set_code = 0;
  bool read = state.view.with([&](const ViewPart& view) { set_code = view.context.squawk; });
  const bool set = read && set_code >= 1 && set_code <= 65535;
  std::optional<std::uint16_t> assigned;
  if (state.responder) {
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
                 {"key", key}});
  if (!assigned && instructor_radio_on(state)) {
    const std::string said = transit_line_text(state, key, slots).value_or(std::string());
    const auto situation = situation_copy(state);
    std::string station;
    if (situation && situation->tuned_station) station = *situation->tuned_station;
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
