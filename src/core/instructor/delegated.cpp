// One radio call made for the pilot, from its checks to what the pilot owes
// after the controller's answer: the call worded as the pilot would, said in
// the pilot voice on COM1, answered by the controller as a pilot's call, and
// followed by a read-back, a repeat after "say again", a wilco or a position
// report, or the question handed to the pilot. Everything after the checks
// runs under the radio lock; what runs inside a sequence is handed its guard
// instead of taking the lock again.

#include <avrel/core/instructor/delegated.hpp>
#include <avrel/core/instructor/state.hpp>

#include <array>
#include <cmath>

#include <avrel/atc/station.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/type_notes.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/radio_call.hpp>
#include <avrel/core/responder/situation.hpp>
#include <avrel/core/voice/expected_calls.hpp>
#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/stt/normalise.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace radio_call = responder::radio_call;
using responder::AerodromeSituation;
using Slots = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr std::array<std::string_view, 28> kPilotTemplates = {
    "pilot-radio-check",          "pilot-startup-request",  "pilot-taxi-request",
    "pilot-ready-departure",      "pilot-inbound-request",  "pilot-downwind-call",
    "pilot-final-call",           "pilot-traffic-request",  "pilot-qnh-request",
    "pilot-wind-request",         "pilot-clearance-request", "pilot-touch-and-go-request",
    "pilot-level-request",        "pilot-vacated-report",   "pilot-crossing-request",
    "pilot-zone-transit-request", "pilot-position-report",  "pilot-flight-plan-close",
    "pilot-approach-request",     "pilot-pushback-request", "pilot-deicing-request",
    "pilot-squawk-request",       "pilot-frequency-change-request", "pilot-entry-request",
    "pilot-cancel-request",       "pilot-say-again",        "pilot-wilco",
    "pilot-roger"};

std::uint8_t index_of(DelegatedKind kind) { return static_cast<std::uint8_t>(kind); }

bool kind_in(DelegatedKind kind, std::initializer_list<DelegatedKind> group) {
  for (const auto k : group) {
    if (k == kind) return true;
  }
  return false;
}

using K = DelegatedKind;
const std::initializer_list<K> kNeedsStation = {K::Startup, K::Taxi,       K::ReadyForDeparture, K::Inbound, K::Downwind,
                                                K::Final,   K::TouchAndGo, K::LevelChange,       K::ZoneTransit,
                                                K::PositionReport, K::Approach, K::Pushback, K::Deicing};
const std::initializer_list<K> kTowerCalls = {K::ReadyForDeparture, K::Inbound,     K::Downwind,
                                              K::Final,             K::TouchAndGo,  K::LevelChange,
                                              K::ZoneTransit,       K::PositionReport, K::Approach};
const std::initializer_list<K> kGroundCalls = {K::Startup, K::Taxi, K::Pushback, K::Deicing};
const std::initializer_list<K> kAirborneOnly = {K::Inbound,     K::Downwind,       K::Final,   K::TouchAndGo,
                                                K::LevelChange, K::ZoneTransit,    K::PositionReport, K::Approach};
const std::initializer_list<K> kGroundOnly = {K::Startup, K::Taxi,     K::ReadyForDeparture, K::Vacated,
                                              K::RunwayCrossing, K::Pushback, K::Deicing};

std::string phrase_or_empty(InstructorState& state, std::string_view key) {
  return phrase_text(state, key).value_or(std::string());
}

bool position_known(const AerodromeSituation& s) {
  return !s.on_ground && s.direction_from_field && s.distance_to_field_nm >= 1.0 &&
         std::isfinite(s.distance_to_field_nm) && s.altitude_ft > 0.0;
}

// The aerodrome as a pilot names its station ("Ezeiza", "Seattle Tacoma", not
// the full name), and the ground station's word of its region.
std::vector<std::pair<std::string, std::string>> tune_slots(InstructorState& state,
                                                            const copilot::instructor::SituationAerodrome& aerodrome,
                                                            std::uint32_t khz, bool tower) {
  std::string field = aerodrome.name;
  if (state.responder) {
    if (const auto record = responder::aerodrome_by_ident(*state.responder, aerodrome.ident)) {
      field = atc::station::spoken_place_name(*record, tower ? navdata::FrequencyKind::tower : navdata::FrequencyKind::ground);
    }
  }
  const auto language = state.spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  return {{"field", std::move(field)},
          {"frequency", format::seconds_and_millis(khz)},
          {"ground", phraseology::station_name("ground", phraseology::region_for_airport(aerodrome.ident), language)}};
}

// "tune the tower" or "tune ground", with the aerodrome's frequency when known.
void say_tune(InstructorState& state, bool tower, common::Instant t0) {
  const auto situation = situation_copy(state);
  const auto* aerodrome = situation && situation->aerodrome ? &*situation->aerodrome : nullptr;
  const auto khz = aerodrome == nullptr ? std::nullopt : tower ? aerodrome->tower_khz : aerodrome->ground_khz;
  if (khz && !aerodrome->name.empty()) {
    say_delegated(state, tower ? "delegated-tune-tower-at" : "delegated-tune-ground-at",
                  tune_slots(state, *aerodrome, *khz, tower), t0);
    return;
  }
  say_delegated(state, tower ? "delegated-tune-tower" : "delegated-tune-ground", {}, t0);
}

void store_offer(InstructorState& state, OfferChoice choice, std::uint8_t station) {
  (void)state.delegated.offer.with([&](std::optional<PendingOffer>& offer) {
    offer = PendingOffer{std::move(choice), station, state.clock.now() + OFFER_LIFETIME};
  });
}

void relay_controller_question(InstructorState& state, const std::string& question, std::string_view key,
                               common::Instant t0, bool open_window) {
  if (open_window) {
    const auto now = state.clock.now();
    (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
      if (exchange) exchange->answer_deadline = now + ANSWER_WINDOW;
    });
  }
  std::string said = question;
  while (!said.empty() && said.back() == '.') said.pop_back();
  say_delegated(state, key, {{"question", said}}, t0);
}

bool template_expects_readback(InstructorState& state, const RenderServices& services, std::string_view template_id) {
  if (services.catalog == nullptr) return false;
  const std::string region = pipeline::render_region(services);
  return services.catalog->expects_readback(template_id, state.spanish ? "es" : "en", region);
}

void follow_controller_message(InstructorState& state, RadioGuard& guard, std::uint64_t id,
                               const ControllerMessage& message, common::Instant t0);

void record_call(InstructorState& state, std::uint64_t id, std::optional<DelegatedRequest> request) {
  const auto now = state.clock.now();
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange || exchange->id != id) return;
    exchange->last_activity = now;
    exchange->answer_deadline.reset();
    if (request) exchange->last_call = std::move(*request);
  });
}

// One call in the exchange: worded, transmitted, answered, followed.
void delegated_call(InstructorState& state, RadioGuard& guard, std::uint64_t id, const DelegatedRequest& request,
                    common::Instant t0) {
  if (!exchange_is_ours(state, id)) return;
  if (!count_exchange_turn(state, id, t0)) return;
  if (!state.responder) return;
  const auto situation = responder::aerodrome_situation(*state.responder);
  if (!situation) return;
  const auto notes = copilot::facts::builtin_type_notes(situation->aircraft_type);
  const auto language = state.spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  const atc::TextMap slots = radio_call::render_delegated_call(request, *situation, notes.name, language);
  const std::string template_id(kPilotTemplates[index_of(request.kind)]);
  const RenderServices services = delegated_render_services(state);
  auto text = pipeline::render_phrase(services, template_id, slots, state.spanish);
  if (!text) {
    logging::warn(LOG_TARGET, "radio call not rendered",
                  {{"channel", "atc"}, {"error", text.error()}, {"template_id", template_id}});
    say_delegated(state, "delegated-failed", {}, t0);
    return;
  }
  if (!transmit_for_pilot(state, *text, template_id)) {
    say_delegated(state, "delegated-failed", {}, t0);
    return;
  }
  const std::optional<std::string_view> callsign =
      situation->callsign.empty() ? std::nullopt : std::optional<std::string_view>(situation->callsign);
  // Classified as the controller hears it: its words normalised as a
  // recognised transmission is ("three thousand five hundred" is 3500).
  const auto vocabulary = responder::vocabulary(*state.responder).value_or(responder::Vocabulary{});
  const std::string heard =
      stt::normalise::normalise_transcript(*text, state.spanish ? tts::Language::Spanish : tts::Language::English,
                                           vocabulary)
          .text;
  const std::optional<std::string_view> heard_callsign =
      vocabulary.callsign ? std::optional<std::string_view>(*vocabulary.callsign) : callsign;
  auto intent = llm::rules::classify_fast_path(heard, state.spanish, heard_callsign);
  if (!intent) intent = radio_call::intent_from_radio_intent(request, situation->callsign);
  record_call(state, id, request.kind == K::SayAgain ? std::nullopt : std::optional<DelegatedRequest>(request));
  const auto answer = await_controller_answer(state, *text, std::move(intent));
  if (!answer) return;
  follow_controller_message(state, guard, id, *answer, t0);
}

void repeat_readback(InstructorState& state, RadioGuard& guard, std::uint64_t id, const ReadbackCall& call,
                     common::Instant t0) {
  if (!exchange_is_ours(state, id) || !count_exchange_turn(state, id, t0)) return;
  if (!transmit_for_pilot(state, call.text, call.template_id)) {
    say_delegated(state, "delegated-your-readback", {}, t0);
    return;
  }
  const auto answer = await_controller_answer(state, call.text, std::nullopt);
  if (answer) follow_controller_message(state, guard, id, *answer, t0);
}

void read_back_for_pilot(InstructorState& state, RadioGuard& guard, std::uint64_t id, const std::string& pilot_template,
                         const ControllerMessage& message, common::Instant t0) {
  if (!exchange_is_ours(state, id)) return;
  const RenderServices services = delegated_render_services(state);
  std::optional<std::string> text;
  if (pipeline::phrase_slots_covered(services, message.template_id, pilot_template, message.slots)) {
    auto rendered = pipeline::render_phrase(services, pilot_template, message.slots, state.spanish);
    if (rendered) text = std::move(*rendered);
  }
  if (!text) {
    say_delegated(state, "delegated-your-readback", {}, t0);
    return;
  }
  if (!count_exchange_turn(state, id, t0)) return;
  if (!transmit_for_pilot(state, *text, pilot_template)) {
    say_delegated(state, "delegated-your-readback", {}, t0);
    return;
  }
  const auto now = state.clock.now();
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange || exchange->id != id) return;
    exchange->last_activity = now;
    exchange->last_call = ReadbackCall{pilot_template, *text};
  });
  const auto answer = await_controller_answer(state, *text, std::nullopt);
  if (answer) follow_controller_message(state, guard, id, *answer, t0);
}

// What to repeat after "say again": once per exchange.
LastCall repeat_after_say_again(InstructorState& state, std::uint64_t id) {
  LastCall repeat;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange || exchange->id != id) return;
    if (exchange->say_again_repeats < 255) ++exchange->say_again_repeats;
    if (exchange->say_again_repeats >= 2) return;
    repeat = exchange->last_call;
  });
  return repeat;
}

DelegatedRequest plain_call(DelegatedKind kind) {
  DelegatedRequest request;
  request.kind = kind;
  return request;
}

void follow_controller_message(InstructorState& state, RadioGuard& guard, std::uint64_t id,
                               const ControllerMessage& message, common::Instant t0) {
  if (!exchange_is_ours(state, id)) return;
  const bool say_again = message.template_id == "say-again" || message.template_id == "say-request";
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange || exchange->id != id) return;
    exchange->heard = message;
    if (!say_again) exchange->say_again_repeats = 0;
  });
  if (!state.responder) return;
  const auto situation = responder::aerodrome_situation(*state.responder);
  if (!situation) return;
  const RenderServices services = delegated_render_services(state);
  const auto reply =
      radio_call::pilot_reply_for_message(message.template_id, template_expects_readback(state, services, message.template_id));
  using R = radio_call::PilotReplyKind;
  switch (reply.kind) {
    case R::RepeatRequest: {
      const LastCall repeat = repeat_after_say_again(state, id);
      if (const auto* readback = std::get_if<ReadbackCall>(&repeat)) {
        repeat_readback(state, guard, id, *readback, t0);
      } else if (const auto* request = std::get_if<DelegatedRequest>(&repeat)) {
        delegated_call(state, guard, id, *request, t0);
      } else {
        say_delegated(state, "delegated-not-understood", {}, t0);
      }
      return;
    }
    case R::ReadbackWith:
      read_back_for_pilot(state, guard, id, reply.template_id, message, t0);
      return;
    case R::ReportPosition:
      if (position_known(*situation)) {
        delegated_call(state, guard, id, plain_call(K::PositionReport), t0);
      } else {
        relay_controller_question(state, message.said, "delegated-yours", t0, false);
      }
      return;
    case R::ReportLater:
      delegated_call(state, guard, id, plain_call(K::Wilco), t0);
      return;
    case R::ReportLevel:
      relay_controller_question(state, message.said, "delegated-question", t0, true);
      return;
    case R::PilotAnswers:
      relay_controller_question(state, message.said, "delegated-yours", t0, false);
      return;
    case R::GenericReadback:
      say_delegated(state, "delegated-your-readback", {}, t0);
      return;
    case R::NothingOwed:
      return;
  }
}

// The station the call is for, against the station answering on COM1; true
// when a tune-to phrase was said.
bool wrong_station(InstructorState& state, DelegatedKind kind, std::uint8_t addressee, const AerodromeSituation& s,
                   common::Instant t0) {
  if (index_of(kind) > 24) return false;
  constexpr std::uint8_t kGround = 0;
  constexpr std::uint8_t kTower = 1;
  constexpr std::uint8_t kDelivery = 2;
  if (index_of(kind) >= 1 && index_of(kind) <= 20 && kind_in(kind, kNeedsStation)) {
    if (s.com1_station == kGround && kind_in(kind, kTowerCalls)) {
      say_tune(state, true, t0);
      return true;
    }
    if (s.com1_station == kTower && kind_in(kind, kGroundCalls) && s.has_ground_frequency) {
      say_tune(state, false, t0);
      return true;
    }
    return false;
  }
  if (s.com1_station == kDelivery) return false;
  // The pilot's addressee: 0 tower, 1 ground, 2 not said.
  if (s.com1_station == kTower && addressee == 1 && s.has_ground_frequency) {
    say_tune(state, false, t0);
    return true;
  }
  if (s.com1_station == kGround && addressee == 0) {
    say_tune(state, true, t0);
    return true;
  }
  return false;
}

// A call that does not fit the phase of flight: the stage's expected call is
// offered instead, or the phase is said to be wrong. True when it did not fit.
bool wrong_phase(InstructorState& state, DelegatedKind kind, std::uint8_t addressee, const AerodromeSituation& s,
                 common::Instant t0) {
  if (index_of(kind) > 20) return false;
  const bool airborne = !s.on_ground;
  if (!((kind_in(kind, kAirborneOnly) && !airborne) || (kind_in(kind, kGroundOnly) && airborne))) return false;
  const RelayedCallSituation stage = call_stage(state);
  for (const auto call : pipeline::expected_next_intents(stage)) {
    const auto offered = static_cast<DelegatedKind>(static_cast<std::uint8_t>(call));
    const bool fits = kind_in(offered, kAirborneOnly) ? airborne : kind_in(offered, kGroundOnly) ? !airborne : true;
    if (!fits) continue;
    if (clarification_spent(state, t0)) return true;
    const std::string stage_phrase = phrase_or_empty(state, flight_stage_name(stage.stage));
    const std::string first = phrase_or_empty(state, call_phrase_key(offered));
    (void)tune_ground_before_offer(state, offered, t0);
    store_offer(state, offer::WhichCall{{offered}}, addressee);
    say_delegated(state, "delegated-wrong-phase-offer", {{"stage", stage_phrase}, {"first", first}}, t0);
    return true;
  }
  say_delegated(state, "delegated-wrong-phase", {}, t0);
  return true;
}

// The pilot's EFB knowledge marks the aerodrome the controller works as not controlled.
// The responder's own reading, so the controller's silence and this refusal agree.
bool efb_marks_uncontrolled(InstructorState& state) {
  return state.responder && responder::efb_remark_known(*state.responder);
}

}  // namespace

// Which station and frequency to tune, for the call's kind (none: no particular call).
void tune_advice(InstructorState& state, std::optional<DelegatedKind> kind, common::Instant t0) {
  const auto situation = situation_copy(state);
  const auto* aerodrome = situation && situation->aerodrome ? &*situation->aerodrome : nullptr;
  if (aerodrome != nullptr && kind && kind_in(*kind, kGroundCalls) && aerodrome->ground_khz) {
    say_delegated(state, "delegated-tune-ground-at", tune_slots(state, *aerodrome, *aerodrome->ground_khz, false), t0);
    return;
  }
  if (aerodrome != nullptr && aerodrome->tower_khz) {
    say_delegated(state, "delegated-tune-tower-at", tune_slots(state, *aerodrome, *aerodrome->tower_khz, true), t0);
    return;
  }
  if (!situation || !situation->nearest_tower) {
    say_delegated(state, "delegated-no-station", {}, t0);
    return;
  }
  say_delegated(state, "delegated-nearest-tower",
                {{"field", aerodrome != nullptr ? aerodrome->name : std::string()},
                 {"name", situation->nearest_tower->name},
                 {"frequency", format::seconds_and_millis(situation->nearest_tower->tower_khz)}},
                t0);
}

std::optional<std::string> tune_ground_before_offer(InstructorState& state, DelegatedKind kind, common::Instant t0) {
  constexpr std::uint8_t kTower = 1;
  if (!kind_in(kind, kGroundCalls) || !state.responder) return std::nullopt;
  const auto radio = responder::aerodrome_situation(*state.responder);
  if (!radio || radio->com1_station != kTower || !radio->has_ground_frequency) return std::nullopt;
  const auto situation = situation_copy(state);
  const auto* aerodrome = situation && situation->aerodrome ? &*situation->aerodrome : nullptr;
  if (aerodrome == nullptr || !aerodrome->ground_khz || aerodrome->name.empty()) return std::nullopt;
  const auto slots = tune_slots(state, *aerodrome, *aerodrome->ground_khz, false);
  say_delegated(state, "delegated-tune-ground-at", slots, t0);
  return slots[0].second + " " + slots[2].second;
}

std::optional<copilot::instructor::Situation> situation_copy(InstructorState& state) {
  std::optional<copilot::instructor::Situation> copy;
  (void)state.situation.with([&](const auto& kept) { copy = kept; });
  return copy;
}

RelayedCallSituation call_stage(InstructorState& state) {
  RelayedCallSituation stage;
  if (const auto situation = situation_copy(state)) {
    stage.stage = static_cast<FlightStage>(std::min<std::uint8_t>(situation->stage, 8));
    stage.aerodrome_known = situation->aerodrome.has_value();
    stage.distance_to_aerodrome = situation->aerodrome ? situation->aerodrome->distance_nm : 0.0;
  }
  return stage;
}

std::string call_phrase_key(DelegatedKind kind) {
  if (kind == K::Wilco || kind == K::Roger) return "call-roger";
  return std::string(relayed_call_name(static_cast<RelayedCall>(index_of(kind))));
}

bool instructor_radio_on(const InstructorState& state) {
  return state.settings && settings::get_value(*state.settings, SettingKey::instructor_radio) == "on";
}

void make_call(InstructorState& state, const DelegatedRequest& request, std::uint8_t addressee, common::Instant t0) {
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (exchange) exchange->answer_deadline.reset();
  });
  if (!instructor_radio_on(state)) {
    say_delegated(state, "delegated-off", {}, t0);
    return;
  }
  if (efb_marks_uncontrolled(state)) {
    const auto kept = situation_copy(state);
    say_delegated(state, "delegated-efb-uncontrolled",
                  {{"field", kept && kept->aerodrome ? kept->aerodrome->name : std::string()}}, t0);
    return;
  }
  const auto situation = state.responder ? responder::aerodrome_situation(*state.responder) : std::nullopt;
  if (!situation || situation->com1_station == 255) {
    tune_advice(state, request.kind, t0);
    return;
  }
  if (wrong_station(state, request.kind, addressee, *situation, t0)) return;
  if (wrong_phase(state, request.kind, addressee, *situation, t0)) return;
  if (request.kind == K::PositionReport && !position_known(*situation)) {
    ask_which_call(state, addressee, t0);
    return;
  }
  if (situation->callsign.find_first_not_of(" \t") == std::string::npos) {
    say_delegated(state, "delegated-no-callsign", {}, t0);
    return;
  }
  RadioGuard guard(state.delegated.radio);
  const auto id = open_or_refresh_exchange(state, request.kind);
  if (!id) return;
  delegated_call(state, guard, *id, request, t0);
}

void answer_controller(InstructorState& state, common::Instant t0) {
  std::optional<ControllerMessage> message;
  std::uint64_t id = 0;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange || !exchange->heard) return;
    message = exchange->heard;
    id = exchange->id;
  });
  if (!message) {
    say_delegated(state, "delegated-nothing-to-answer", {}, t0);
    return;
  }
  const RenderServices services = delegated_render_services(state);
  const auto reply = radio_call::pilot_reply_for_message(
      message->template_id, template_expects_readback(state, services, message->template_id));
  if (reply.kind != radio_call::PilotReplyKind::ReadbackWith) {
    say_delegated(state, "delegated-your-readback", {}, t0);
    return;
  }
  RadioGuard guard(state.delegated.radio);
  read_back_for_pilot(state, guard, id, reply.template_id, *message, t0);
}

void hear_controller_in_exchange(InstructorState& state, const ControllerMessage& message) {
  if (!exchange_open(state)) return;
  RadioGuard guard(state.delegated.radio);
  std::optional<std::uint64_t> id;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (exchange) id = exchange->id;
  });
  if (!id || !exchange_is_ours(state, *id)) return;
  logging::info(LOG_TARGET, "the tower spoke to us inside the instructor's exchange",
                {{"channel", "atc"}, {"template", message.template_id}});
  follow_controller_message(state, guard, *id, message, state.clock.now());
}

// The acknowledgement owed to the controller's last message: wilco when a
// report is asked for, else roger.
DelegatedRequest acknowledgement_call(InstructorState& state) {
  std::optional<std::string> heard;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (exchange && exchange->heard) heard = exchange->heard->template_id;
  });
  const bool report =
      heard && radio_call::pilot_reply_for_message(*heard, false).kind == radio_call::PilotReplyKind::ReportLater;
  return plain_call(report ? K::Wilco : K::Roger);
}

}  // namespace avrel::core::instructor
