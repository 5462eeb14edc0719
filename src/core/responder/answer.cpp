// The answer ladder: who answers a classified pilot call, in which order the
// checks run, and what the responder remembers afterwards.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/claim.hpp>
#include <avrel/atc/common.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/atc/traffic_info.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/spoken.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/instructor.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/radar.hpp>
#include <avrel/llm/enum_texts.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "aircraft_view.hpp"
#include "answer_parts.hpp"
#include "responder_text.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
using atc::AerodromeStation;
using atc::ControllerResponse;
using llm::IntentKind;
namespace parts = answer_parts;

// Used for step 6 alone; the other steps log under LOG_TARGET.
constexpr std::string_view RADAR_LOG_TARGET = "AvrelCore::responder::radar";

// Letters and digits of a callsign as code points, a to z upper-cased.
std::vector<UChar32> ladder_callsign_symbols(std::string_view text) {
  std::vector<UChar32> out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  // U8_NEXT works with 32-bit indexes, so a longer text is cut to what they can reach.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), INT32_MAX));
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    U8_NEXT(s, i, length, c);
    // U8_NEXT gives a negative value for a malformed sequence but still moves i forward, so bad
    // bytes are skipped and the loop always ends.
    if (c < 0 || !u_isalnum(c)) {
      continue;
    }
    // Only a to z are folded. An accented letter keeps its case and matches nothing but the same
    // code point.
    if (c >= 'a' && c <= 'z') {
      c = c - 'a' + 'A';
    }
    out.push_back(c);
  }
  return out;
}

// These words go into log lines only. A value outside the enum reads as "ground".
std::string_view ladder_station_word(AerodromeStation s) noexcept {
  switch (s) {
    case AerodromeStation::Tower:
      return "tower";
    case AerodromeStation::Delivery:
      return "delivery";
    case AerodromeStation::Ground:
      break;
  }
  return "ground";
}

// Goes by the position of each alternative in the variant, so reordering GroundLocation would
// mislabel the log without a compile error. Step 11 tests for Away by type and does not depend on
// this.
std::string_view ladder_surface_word(const navdata::position::GroundLocation& where) noexcept {
  switch (where.index()) {
    case 0:
      return "runway";
    case 1:
      return "stand";
    case 2:
      return "taxiway";
    case 3:
      return "near";
    default:
      return "away";
  }
}

// Text for the log, never spoken to the pilot.
std::string ladder_claim_text(const atc::PilotClaim& claim) {
  namespace k = atc::claim_kind;
  return std::visit(
      [](const auto& c) -> std::string {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, k::HoldingPoint>) {
          return "holding point " + c.runway;
        } else if constexpr (std::is_same_v<T, k::OnRunway>) {
          return "runway " + c.runway;
        } else if constexpr (std::is_same_v<T, k::OnTaxiway>) {
          return "taxiway " + c.name;
        } else if constexpr (std::is_same_v<T, k::AtStand>) {
          return c.name.empty() ? std::string("apron") : "stand " + c.name;
        } else if constexpr (std::is_same_v<T, k::CircuitLeg>) {
          return fmt::format("circuit leg {}", static_cast<int>(c.leg));
        } else if constexpr (std::is_same_v<T, k::Overhead>) {
          return "overhead " + c.place.value_or("");
        } else if constexpr (std::is_same_v<T, k::RelativeTo>) {
          return "relative to " + c.place;
        } else if constexpr (std::is_same_v<T, k::Intention>) {
          return "intention " + c.place.value_or("");
        } else if constexpr (std::is_same_v<T, k::Reduced>) {
          return "reduced";
        } else {
          // Takes every alternative not named above, so a newly added claim kind compiles without
          // change and is logged as "figures".
          return "figures";
        }
      },
      claim);
}

std::string ladder_claims_text(const std::vector<atc::PilotClaim>& claims) {
  std::string out;
  for (const auto& c : claims) {
    if (!out.empty()) {
      out += "; ";
    }
    out += ladder_claim_text(c);
  }
  return out;
}

// Sorted by kind (the variant's order), then without duplicates.
std::vector<atc::PilotClaim> ladder_sorted_claims(std::vector<atc::PilotClaim> claims) {
  // The stable sort keeps claims of one kind in the order they were spoken. That matters because
  // steps 12 and 13 answer the first claim that fails.
  std::stable_sort(claims.begin(), claims.end(),
                   [](const atc::PilotClaim& a, const atc::PilotClaim& b) { return a.index() < b.index(); });
  std::vector<atc::PilotClaim> out;
  for (auto& c : claims) {
    // Searches everything kept so far, not just the neighbour: the sort compares kinds only, so
    // "runway 16, runway 34, runway 16" still has its two equal claims apart.
    if (std::find(out.begin(), out.end(), c) == out.end()) {
      out.push_back(std::move(c));
    }
  }
  return out;
}

// The leg a position report names, by the instructor's word reader.
std::optional<atc::CircuitLeg> ladder_circuit_leg_word(std::string_view text) {
  const auto leg = copilot::spoken::circuit_leg_word(text);
  if (!leg) {
    return std::nullopt;
  }
  // Only these three legs can come out, and they are the three that ladder_wind_check has limits
  // for.
  switch (*leg) {
    case copilot::spoken::ReportedLeg::Downwind:
      return atc::CircuitLeg::Downwind;
    case copilot::spoken::ReportedLeg::Base:
      return atc::CircuitLeg::Base;
    case copilot::spoken::ReportedLeg::Final:
      return atc::CircuitLeg::Final;
  }
  return std::nullopt;
}

// The name is also part of the phrase key built in ladder_wind_check, so changing a word here
// changes which phrase the instructor is asked for.
std::string_view ladder_leg_name(atc::CircuitLeg leg) noexcept {
  switch (leg) {
    case atc::CircuitLeg::Upwind:
      return "upwind";
    case atc::CircuitLeg::Crosswind:
      return "crosswind";
    case atc::CircuitLeg::Downwind:
      return "downwind";
    case atc::CircuitLeg::Base:
      return "base";
    case atc::CircuitLeg::Final:
      return "final";
    case atc::CircuitLeg::NotInCircuit:
      break;
  }
  return "none";
}

// Step 1: never ends the ladder.
void ladder_wind_check(AtcResponder& responder, const llm::Intent& intent) {
  const auto* report = intent.get_if<llm::ReportPosition>();
  if (report == nullptr || !report->position) {
    return;
  }
  const auto leg = ladder_circuit_leg_word(report->position->value);
  if (!leg) {
    return;
  }
  // Filled in the block below, so that the state lock is released before the instructor is called.
  std::optional<SnapshotWind> wind;
  double heading = 0.0;
  bool on_ground = true;
  std::string runway;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard || !(*guard)->sim) {
      return;
    }
    if ((*guard)->aerodrome) {
      runway = (*guard)->aerodrome->controller.runway_in_use;
    }
    const FlightSnapshot& s = *(*guard)->sim;
    wind = s.wind;
    heading = s.heading_deg;
    on_ground = s.on_ground;
  }
  // Written as a negated comparison so that a NaN wind speed is rejected too; with "speed < 5.0"
  // it would pass. Light winds are left out because their direction says little about the circuit.
  if (on_ground || !wind || !std::isfinite(wind->direction_deg) || !(wind->speed_kt >= 5.0) ||
      !std::isfinite(heading)) {
    return;
  }
  // The angle between where the wind comes from and where the nose points: 0 is a headwind, 180 a
  // tailwind. With wind from 270, a reported downwind flown on heading 270 gives 0 and is wrong,
  // while heading 090 gives 180 and passes. Base should have the wind across, so 90 passes and 20
  // or 160 does not. Final flown on heading 090 gives 180, a tailwind, and is wrong.
  const double d = atc::common::angle_difference(wind->direction_deg, heading);
  const bool wrong = (*leg == atc::CircuitLeg::Downwind && d <= 70.0) ||
                     (*leg == atc::CircuitLeg::Base && (d <= 25.0 || d >= 155.0)) ||
                     (*leg == atc::CircuitLeg::Final && d >= 110.0);
  if (!wrong) {
    return;
  }
  logging::info(LOG_TARGET, "circuit leg flown with the wrong wind",
                {{"channel", "atc"},
                 {"leg", ladder_leg_name(*leg)},
                 {"heading_true", heading},
                 {"wind_from_true", wind->direction_deg},
                 {"wind_kt", wind->speed_kt}});
  // With no instructor the finding stays in the log, and the ladder goes on in either case.
  if (auto instructor = responder.instructor()) {
    const std::string key = std::string("circuit-wind-") + std::string(ladder_leg_name(*leg));
    instructor->speak_phrase(key, {{"runway", runway}});
  }
}

// Answers from the latest snapshot under a single hold. An empty result means only that the state
// could not be locked; otherwise the pilot gets one of the two templates.
std::optional<ControllerResponse> ladder_traffic(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  // Without a simulator snapshot a default one is used, so the call is still answered instead of
  // being met with silence.
  const FlightSnapshot snapshot = st.sim.value_or(FlightSnapshot{});
  ControllerResponse r;
  r.station = station_name_on_com1(st);
  r.slots["callsign"] = phraseology::operators::spoken_callsign(snapshot.callsign, parts::language_of(responder));
  if (snapshot.position) {
    const auto nearest = atc::traffic_info::relevant_traffic(snapshot.position->latitude_deg,
                                                             snapshot.position->longitude_deg, snapshot.altitude_ft,
                                                             snapshot.heading_deg, snapshot.traffic, 2);
    if (!nearest.empty()) {
      for (auto& [k, v] : atc::traffic_info::traffic_slots(nearest.front(), parts::language_of(responder))) {
        // A traffic slot replaces one already set under the same name.
        r.slots.insert_or_assign(k, v);
      }
      r.template_id = "traffic-information";
      return r;
    }
  }
  r.template_id = "traffic-none";
  return r;
}

// Repeats the last words kept for the tuned station. It gives nothing when no station is tuned,
// when that station has not spoken yet, or when its words have no callsign part to split off.
std::optional<ControllerResponse> ladder_say_again(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  const auto key = tuned_station_key(st);
  if (!key) {
    return std::nullopt;
  }
  const auto it = st.memory.stations.find(*key);
  if (it == st.memory.stations.end() || !it->second.last_words) {
    return std::nullopt;
  }
  const std::string& words = *it->second.last_words;
  // The first ", " parts the callsign from the message. "N123AB, taxi to 16C, hold short" gives
  // "N123AB" and "taxi to 16C, hold short"; later commas stay in the message.
  const auto cut = words.find(", ");
  if (cut == std::string::npos) {
    return std::nullopt;
  }
  const auto& c = st.aerodrome->controller;
  ControllerResponse r;
  r.template_id = "already-advised";
  r.station = atc::ground::station_name(c, AerodromeStation::Ground);
  r.slots["callsign"] = words.substr(0, cut);
  r.slots["previous"] = words.substr(cut + 2);
  return r;
}

// Destination words before a place: "to", "for", "destination", "a", "para", "hacia", "destino".
bool ladder_follows_destination_word(const std::string& joined, std::size_t at) {
  // These are compared with words from ladder_joined_words, so an entry has to be spelled the way
  // claim_words writes it.
  static constexpr std::array<std::string_view, 7> words = {"to", "for", "destination", "a", "para", "hacia",
                                                            "destino"};
  // At position 1 the name is the first word, behind the leading blank. No word precedes it, and
  // end - 1 below would wrap around.
  if (at < 2) {
    return false;
  }
  const std::size_t end = at - 1;  // the blank before the name
  // In " taxi to oakfield " the name starts at 9, so end is 8 and the blank before the previous
  // word is at 5. The word taken is the two characters from 6, "to".
  const std::size_t start = joined.rfind(' ', end - 1);
  const std::string_view prev =
      std::string_view(joined).substr(start == std::string::npos ? 0 : start + 1,
                                      end - (start == std::string::npos ? 0 : start + 1));
  return std::find(words.begin(), words.end(), prev) != words.end();
}

// Joins the words with single blanks. Callers can then put a blank at both ends and find whole
// words with a plain substring search, as long as both sides have gone through here.
std::string ladder_joined_words(std::string_view text) {
  std::string out;
  for (const auto& w : atc::claim::claim_words(text)) {
    if (!out.empty()) {
      out += ' ';
    }
    out += w;
  }
  return out;
}

// Only a clearance request has its destination slot read. For other intents the caller relies on
// the words of the transcript.
std::optional<std::string> ladder_destination_slot(const llm::Intent& intent) {
  if (const auto* c = intent.get_if<llm::RequestClearance>(); c != nullptr && c->destination) {
    return c->destination->value;
  }
  return std::nullopt;
}

// Mend of step 11: an aerodrome named as where the flight goes is no position report.
bool ladder_named_as_destination(const llm::Intent& intent, std::string_view transcript, const std::string& named) {
  const std::string name = ladder_joined_words(named);
  // An empty name would be found in any text and turn every call into a destination.
  if (name.empty()) {
    return false;
  }
  if (const auto dest = ladder_destination_slot(intent)) {
    const std::string d = ladder_joined_words(*dest);
    // Either side may be the shorter form: the slot "oakfield" matches the name "oakfield
    // municipal", and the other way round. An empty slot is left out because it would be contained
    // in every name.
    if (!d.empty() && (d.find(name) != std::string::npos || name.find(d) != std::string::npos)) {
      return true;
    }
  }
  // The blanks at both ends let the first and last words match like those in the middle.
  const std::string joined = " " + ladder_joined_words(transcript) + " ";
  std::size_t at = joined.find(" " + name + " ");
  while (at != std::string::npos) {
    // The match begins at the blank, so at + 1 is where the name itself starts.
    if (ladder_follows_destination_word(joined, at + 1)) {
      return true;
    }
    // Moves on by one character, not by the whole match, because two neighbouring names share a
    // blank. All mentions are tried: in "over oakfield for oakfield" it is the second that makes
    // it a destination.
    at = joined.find(" " + name + " ", at + 1);
  }
  return false;
}

// What steps 7 to 17 decide, carried to the second hold.
struct LadderCall {
  // The callsign to reply with, already chosen between the simulator's and the spoken one.
  std::string callsign;
  AerodromeStation station = AerodromeStation::Ground;
  // Empty for a read-back, whatever was said in it.
  std::vector<atc::PilotClaim> claims;
  // The call's own intent, or the held request when step 16 resumes it.
  llm::Intent answering;
  // A copy, so the unlocked resolution works on one moment even if newer samples arrive.
  FlightSnapshot snapshot;
  std::string ident;
  // None when there is no plan or when its destination ident is blank.
  std::optional<std::string> plan_destination;
  double lat = 0.0;
  double lon = 0.0;
};

// Steps 7 to 16 under one hold. Either the answer (final), or what step 17 needs.
struct LadderFirstHold {
  // Empty with final set means the call ends in silence.
  std::optional<ControllerResponse> answer;
  bool final = false;
  bool mark_known = false;  // a position mismatch was answered
  // Set when the pilot was asked for a position; answer_call then keeps the intent.
  bool store_pending = false;
  // Present exactly when final is false.
  std::optional<LadderCall> call;
};

// Runs the checks in order, and the first one that settles the call returns, so an earlier check
// hides the later ones. What has to be remembered about the position and the held request is
// reported through flags, and answer_call acts on them once this lock is released.
LadderFirstHold ladder_first_hold(AtcResponder& responder, const llm::Intent& intent, std::string_view transcript) {
  LadderFirstHold out;
  // Set in advance, so every early return ends the ladder, including those for a failed lock, no
  // aerodrome or no aircraft position. Only the last lines of the function clear it.
  out.final = true;
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return out;
  }
  ControllerState& st = **guard;
  if (!st.aerodrome || !st.sim || !st.sim->position) {
    return out;
  }
  auto& c = st.aerodrome->controller;
  const FlightSnapshot& sim = *st.sim;
  const double lat = sim.position->latitude_deg;
  const double lon = sim.position->longitude_deg;
  const auto said = llm::intent::callsign_slot(intent);
  const std::string callsign =
      callsign_for_reply(sim.callsign, said ? std::optional<std::string_view>(said->value) : std::nullopt);
  const auto tuned = parts::tuned_aerodrome_station(c, sim.com1_khz);
  const auto addressed = atc::ground::addressed_station(transcript);
  // The tuned frequency decides who answers. The station named in the call counts only when the
  // frequency identifies none, and Ground stands in when neither is known.
  const AerodromeStation answering = tuned.value_or(addressed.value_or(AerodromeStation::Ground));

  // Nobody works a frequency that no station of the aerodrome uses: the call
  // goes unanswered and `silence_reason` says why.
  const auto tuned_to = tuned_station(responder, st);
  if (const auto* reason = std::get_if<atc::SilenceReason>(&tuned_to)) {
    logging::info(LOG_TARGET, "nobody answers on the tuned frequency",
                  {{"channel", "atc"},
                   {"com1_khz", sim.com1_khz},
                   {"reason", atc::station::why_nobody_answers(*reason, c.aerodrome)}});
    return out;
  }

  // 8. A station the pilot called but is not tuned to.
  if (addressed && *addressed != answering) {
    // Reached only when a tuned station was found: without one, answering is the addressed station
    // itself and the two cannot differ.
    const auto* theirs = parts::first_frequency_of(c, parts::frequency_kind_of(*addressed));
    const auto* own = parts::first_frequency_of(c, parts::frequency_kind_of(answering));
    // If both stations share a frequency the pilot is already in the right place, and if the
    // called one has no frequency there is nowhere to send them. In both cases the ladder goes on.
    if (theirs != nullptr && (own == nullptr || own->khz != theirs->khz)) {
      logging::info(LOG_TARGET, "the pilot called a station they are not tuned to",
                    {{"channel", "atc"},
                     {"called", ladder_station_word(*addressed)},
                     {"tuned_to", ladder_station_word(answering)},
                     {"theirs_khz", theirs->khz}});
      out.answer = atc::ground::wrong_frequency(c, callsign, answering, *addressed, theirs->khz);
      return out;
    }
  }

  // 9. Tower matters asked of Ground or Delivery.
  const IntentKind kind = intent.kind();
  // Tests tuned rather than answering, so Ground chosen as a mere fallback does not send the pilot
  // to the tower.
  if (tuned && (*tuned == AerodromeStation::Ground || *tuned == AerodromeStation::Delivery) &&
      (kind == IntentKind::request_takeoff || kind == IntentKind::request_landing ||
       kind == IntentKind::request_join || kind == IntentKind::request_touch_and_go)) {
    const auto* tower = parts::first_frequency_of(c, navdata::FrequencyKind::tower);
    const auto* ground = parts::first_frequency_of(c, navdata::FrequencyKind::ground);
    // When Ground and tower work the same frequency, a change to it would be pointless and the
    // request is handled here.
    if (tower != nullptr && (ground == nullptr || ground->khz != tower->khz)) {
      logging::info(LOG_TARGET, "a tower request made to Ground", {{"channel", "atc"}, {"tower_khz", tower->khz}});
      out.answer = atc::ground::contact_instruction(c, callsign, *tuned, AerodromeStation::Tower, tower->khz);
      return out;
    }
  }

  // 10. The claims. A read-back repeats the clearance ("hold short runway
  // 16C"): its words say nothing about where the aircraft is.
  const bool reading_back = kind == IntentKind::readback;
  const std::vector<std::string> taxiways = atc::ground::taxiway_names(c);
  // The aerodrome's own taxiway names are passed along to help read the claims. Everything below,
  // up to the claims kept for step 20, sees this sorted list.
  std::vector<atc::PilotClaim> claims =
      reading_back ? std::vector<atc::PilotClaim>{} : ladder_sorted_claims(atc::claim::read_claims(transcript, taxiways));
  // Where the aircraft really is on the field. Steps 11 and 14 measure the pilot's words against
  // it.
  const auto surface = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  logging::info(LOG_TARGET, "read",
                {{"channel", "atc"},
                 {"heard", transcript},
                 {"claims", ladder_claims_text(claims)},
                 {"station", ladder_station_word(answering)},
                 {"surface", ladder_surface_word(surface)}});

  if (!reading_back) {
    // 11. Another aerodrome named while on the ground here.
    if (sim.on_ground && !std::holds_alternative<navdata::position::Away>(surface)) {
      const auto named = aerodrome_named_in_words(responder, transcript, lat, lon, st.aerodrome->ident);
      // "Taxi, going to Oakfield" names another field without claiming to be there, so it carries
      // on down the ladder.
      if (named && !ladder_named_as_destination(intent, transcript, *named)) {
        if (auto actual = atc::claim::other_aerodrome_named(*named, st.aerodrome->ident, true)) {
          logging::info(LOG_TARGET, "the pilot named another aerodrome while sitting on this one",
                        {{"channel", "atc"}, {"named", *named}, {"actual", st.aerodrome->ident}});
          // Said as the aerodrome is named on the radio, not by its ident.
          *actual = atc::actual::Aerodrome{atc::station::spoken_aerodrome_name(c.aerodrome)};
          // The mismatch is built by hand as an Overhead claim, since the name came from the
          // aerodrome index and not from the claims read in step 10.
          const atc::ClaimMismatch mismatch{atc::claim_kind::Overhead{*named}, *actual};
          // mark_known stays false here, unlike in steps 12 to 14, so this answer does not make
          // the position count as known.
          out.answer = atc::ground::position_report(c, callsign, mismatch, answering);
          return out;
        }
      }
    }
    // 12. The circuit leg, airborne.
    if (!sim.on_ground) {
      // Without geometry for the runway in use the leg cannot be worked out, and the check is
      // skipped without an answer.
      if (const auto geometry = atc::common::runway_geometry(c.aerodrome, c.runway_in_use)) {
        const auto leg = atc::common::circuit_leg(*geometry, lat, lon, sim.heading_deg, sim.height_agl_ft,
                                                  sim.on_ground, sim.vertical_speed_fpm, false);
        for (const auto& claim : claims) {
          const auto* said_leg = std::get_if<atc::claim_kind::CircuitLeg>(&claim);
          if (said_leg == nullptr || said_leg->leg == atc::CircuitLeg::NotInCircuit ||
              leg == atc::CircuitLeg::NotInCircuit || said_leg->leg == leg) {
            continue;
          }
          // Uses the numeric values of the enum, so their order matters. With the legs numbered in
          // the order they are flown, "final" on base is 1 apart and passes as a turn in progress,
          // while "final" on downwind is 2 apart and is answered.
          const int apart = std::abs(static_cast<int>(said_leg->leg) - static_cast<int>(leg));
          if (apart < 2) {
            continue;
          }
          logging::info(LOG_TARGET, "the reported circuit leg is not the one the aircraft is on",
                        {{"channel", "atc"}, {"claimed", ladder_leg_name(said_leg->leg)}, {"actual", ladder_leg_name(leg)}});
          out.answer = atc::ground::position_report(c, callsign, atc::ClaimMismatch{claim, atc::actual::CircuitLeg{leg}},
                                                    answering);
          // The reply tells the pilot where the aircraft is, so the position no longer needs to be
          // asked for.
          out.mark_known = true;
          return out;
        }
      }
      // 13. Distance and direction.
      if (const auto ref = navdata::airport_reference_point(c.aerodrome)) {
        // Claims are sorted by kind, so the one answered is the first failing kind in the
        // variant's order, not necessarily the first one spoken.
        for (const auto& claim : claims) {
          if (auto m = atc::claim::check_distance_direction(claim, lat, lon, ref->lat, ref->lon)) {
            logging::info(LOG_TARGET, "the arrival report is not where the aircraft is",
                          {{"channel", "atc"},
                           {"claimed", ladder_claim_text(m->claim)},
                           {"actual", atc::claim::describe_actual(m->actual, atc::Language::English)}});
            out.answer = atc::ground::position_report(c, callsign, *m, answering);
            out.mark_known = true;
            return out;
          }
        }
      }
    }
    // 14. Position claims.
    if (auto m = atc::claim::check_position_claims(claims, surface, c.aerodrome, lat, lon)) {
      logging::info(LOG_TARGET, "the reported position is not where the aircraft is",
                    {{"channel", "atc"},
                     {"claimed", ladder_claim_text(m->claim)},
                     {"actual", atc::claim::describe_actual(m->actual, atc::Language::English)}});
      out.answer = atc::ground::position_report(c, callsign, *m, answering);
      out.mark_known = true;
      return out;
    }
  }

  // 15. Ask where the aircraft is before a movement request.
  const auto key = tuned_station_key(st);
  // No tuned station and a station without memory both give the end iterator, and both count as
  // position unknown.
  const auto memory = key ? st.memory.stations.find(*key) : st.memory.stations.end();
  const bool known = memory != st.memory.stations.end() && memory->second.position_known;
  // The held request is tested so that the question is put once. A first "request taxi" without a
  // position is asked about and held; a second one, still without a position, goes on to be
  // decided.
  if (claims.empty() && !known &&
      (kind == IntentKind::request_taxi || kind == IntentKind::request_takeoff || kind == IntentKind::request_join) &&
      !st.pending_request) {
    out.answer = atc::ground::ask_position(c, callsign, answering);
    out.store_pending = true;
    return out;
  }

  // 16. The position asked for has come: answer the held request.
  LadderCall call;
  call.answering = intent;
  // Only a bare contact, report or acknowledgement resumes the held request. A new request that
  // brings its own position is answered for itself. The held one is not cleared here: step 20 does
  // that once an answer exists, so a call that ends without one leaves it waiting.
  if (!claims.empty() && st.pending_request &&
      (kind == IntentKind::initial_contact || kind == IntentKind::report_position ||
       kind == IntentKind::acknowledge)) {
    logging::info(LOG_TARGET, "the position was asked for and given — answering the original request",
                  {{"channel", "atc"}, {"resuming", llm::log_text(*st.pending_request)}});
    call.answering = *st.pending_request;
  }

  // 17. Copies for the resolution, made under this hold.
  call.callsign = callsign;
  call.station = answering;
  // Moved from here on, so nothing below may read the local claims.
  call.claims = std::move(claims);
  call.snapshot = sim;
  call.ident = st.aerodrome->ident;
  // A plan with a blank destination counts as having none.
  if (c.flight_plan && c.flight_plan->destination && !text::trim(c.flight_plan->destination->ident).empty()) {
    call.plan_destination = c.flight_plan->destination->ident;
  }
  call.lat = lat;
  call.lon = lon;
  // The only way to steps 17 to 20.
  out.final = false;
  out.call = std::move(call);
  return out;
}

// Keeps the validity flag from getting lost: an invalid time becomes none instead of passing on
// whatever number it holds.
std::optional<std::uint16_t> hhmm_or_none(const HhmmTime& t) {
  return t.valid ? std::optional<std::uint16_t>(t.value) : std::nullopt;
}

// The three times go through hhmm_or_none, so an unreadable one arrives as missing. The other
// fields are handed over as they are.
atc::ground::FlightPlanCall flight_plan_call(const resolution::FlightPlan& plan) {
  atc::ground::FlightPlanCall out;
  out.action = plan.action;
  out.rules = plan.rules;
  out.destination = plan.destination;
  out.alternate = plan.alternate;
  out.departure_time = hhmm_or_none(plan.departure_time);
  out.elapsed = hhmm_or_none(plan.elapsed);
  out.endurance = hhmm_or_none(plan.endurance);
  out.persons = plan.persons;
  out.unresolved = plan.unresolved;
  return out;
}

// Turns a resolved place into its answer. The caller must hold the state lock, since c is the live
// controller. The resolution holds one alternative at a time, so the order of the tests does not
// matter; an empty result sends the call on to decide.
std::optional<ControllerResponse> ladder_by_resolution(AtcResponder& responder, atc::AerodromeController& c,
                                                       const LadderCall& call, const PlaceResolution& resolution) {
  namespace res = resolution;
  (void)responder;
  if (const auto* plan = std::get_if<res::FlightPlan>(&resolution)) {
    return atc::ground::flight_plan_request(c, flight_plan_call(*plan), call.callsign, call.station);
  }
  if (const auto* f = std::get_if<res::OverFix>(&resolution)) {
    // A known fix is acknowledged even when no next fix follows; that part is then left empty.
    if (f->fix_recognised) {
      return atc::ground::position_report_acknowledged(
          c, call.callsign, call.station,
          f->next_fix ? std::optional<std::string_view>(*f->next_fix) : std::nullopt);
    }
    // Only the fix is asked for again, not the whole report.
    const std::vector<std::string> elements{f->fix};
    return atc::ground::say_again(c, call.callsign, elements, call.station);
  }
  if (const auto* activity = std::get_if<res::Activity>(&resolution)) {
    // Stays empty when the activity could not be tied to a volume, and the information is then
    // given without an area.
    std::optional<atc::ground::ActivityArea> area;
    if (activity->volume) {
      area = atc::ground::ActivityArea{activity->volume->name, activity->volume->lower, activity->volume->upper};
    }
    return atc::ground::activity_information(c, call.callsign, call.station, activity->activity, area);
  }
  if (const auto* leaving = std::get_if<res::ZoneLeaving>(&resolution)) {
    std::optional<atc::ground::NextUnit> next;
    if (leaving->unit) {
      next = atc::ground::NextUnit{leaving->unit->station_name, leaving->unit->frequency};
    }
    return atc::ground::zone_leaving_acknowledged(c, call.callsign, call.station, next);
  }
  if (const auto* w = std::get_if<res::Weather>(&resolution)) {
    return atc::ground::weather_report(c, call.callsign, call.station, w->station_name, w->report);
  }
  if (const auto* lost = std::get_if<res::LostAircraft>(&resolution)) {
    std::optional<atc::ground::Haven> haven;
    // Stays empty when no other place was found, which the log shows as "this field".
    if (lost->haven) {
      haven = atc::ground::Haven{lost->haven->short_name, lost->haven->lat, lost->haven->lon};
    }
    logging::info(LOG_TARGET, "lost aircraft: the procedure (ADR-0061)",
                  {{"channel", "atc"},
                   {"haven", lost->haven ? lost->haven->short_name : std::string("this field")},
                   {"emergency", lost->emergency},
                   {"reoriented", lost->reoriented}});
    return atc::ground::lost_aircraft_assist(c, call.callsign, call.station, call.lat, call.lon, haven,
                                             lost->emergency, lost->reoriented);
  }
  // Comes after the resolved places, so it sees only calls that matched none of them. An
  // acknowledgement that resumed a held request has taken on that request's kind in step 16 and
  // does not stop here.
  if (call.answering.kind() == IntentKind::acknowledge) {
    return atc::ground::accept_offered_approach(c, call.callsign, call.station);
  }
  return std::nullopt;
}

}  // namespace

// Chooses between the simulator's callsign and the one heard. The simulator's wins if at least
// half the symbols of the longer one are shared, which forgives a misheard letter; otherwise the
// pilot is taken to use another callsign and is answered with that. With "N123AB", hearing "N12"
// shares 3 of 6 and keeps the simulator's, while "N1" shares 2 of 6 and is used as spoken.
std::string callsign_for_reply(std::string_view sim_callsign, std::optional<std::string_view> said) {
  if (!said || text::trim(*said).empty()) {
    return std::string(sim_callsign);
  }
  if (text::trim(sim_callsign).empty()) {
    return std::string(text::trim(*said));
  }
  const auto sim = ladder_callsign_symbols(sim_callsign);
  auto heard = ladder_callsign_symbols(*said);
  // One side has no letter or digit at all, so there is nothing to compare and the simulator's
  // text is kept.
  if (sim.empty() || heard.empty()) {
    return std::string(sim_callsign);
  }
  // Measuring against the longer one keeps a single matching letter from counting as a full match.
  const std::size_t longer = std::max(sim.size(), heard.size());
  std::size_t matches = 0;
  for (const UChar32 c : sim) {
    const auto it = std::find(heard.begin(), heard.end(), c);
    if (it != heard.end()) {
      // Each heard symbol is used up by its match, so one "A" heard cannot pair with two in the
      // simulator's callsign. The order of the symbols plays no part.
      heard.erase(it);
      ++matches;
    }
  }
  // Doubling the matches avoids a rounded half: 2 of 5 gives 4 < 5 and fails, while 5 / 2 would
  // round down to 2 and let it pass.
  if (2 * matches < longer) {
    return std::string(text::trim(*said));
  }
  return std::string(sim_callsign);
}

// Takes no lock: the caller holds the state, as ladder_traffic does. A radar unit working COM1
// comes before the aerodrome, matching the order of steps 6 and 7 in answer_call, and "Ground" is
// the name when there is neither.
std::string station_name_on_com1(const ControllerState& state) {
  if (parts::radar_on_com1(state)) {
    return state.radar->unit;
  }
  if (state.aerodrome) {
    const atc::AerodromeController& c = state.aerodrome->controller;
    return state.com1_station_name.name(c.aerodrome, parts::com1_aerodrome_station(state), c.language, c.region);
  }
  return "Ground";
}

// Tests radar and aerodrome in the same order as station_name_on_com1, so the name and the
// identity speak of the same station. With neither there is no identity, where the name still
// falls back to a word.
std::optional<atc::StationIdentity> station_identity_on_com1(const ControllerState& state) {
  if (parts::radar_on_com1(state)) {
    return atc::StationIdentity{state.radar->owner, std::nullopt, state.radar->khz};
  }
  if (state.aerodrome) {
    return atc::ground::station_identity(state.aerodrome->controller.aerodrome, parts::com1_aerodrome_station(state));
  }
  return std::nullopt;
}

// Takes the state lock itself, so code already holding it has to call station_name_on_com1
// instead. If the lock cannot be had, the answer is the same "Ground" as for an empty state.
std::string station_on_com1(const AtcResponder& responder) {
  auto& r = const_cast<AtcResponder&>(responder);  // the lock is the only thing changed
  auto guard = audio::nonreentrant::lock_responder_state(r.state);
  if (!guard) {
    return "Ground";
  }
  return station_name_on_com1(**guard);
}

std::string runway_words(const AtcResponder& responder, std::string_view designator) {
  return phraseology::number::runway_designator(designator, parts::language_of(responder));
}

// Looks for the names of nearby aerodromes in the transcript and returns the first match in the
// order the index lists them. The result is the name as the index spells it, not the pilot's words
// and not the ident. Aerodromes outside the nearby list are not recognised.
std::optional<std::string> aerodrome_named_in_words(const AtcResponder& responder, std::string_view transcript,
                                                    double lat, double lon, std::string_view current_ident) {
  const std::string words = " " + ladder_joined_words(transcript) + " ";
  const std::string current = ladder_joined_words(current_ident);
  for (const auto& close_by : responder.airport_index.nearest(lat, lon, 60.0, 40)) {
    if (close_by.entry == nullptr) {
      continue;
    }
    // The aerodrome the aircraft is on is never "another" one.
    if (text::trim_upper(close_by.entry->ident) == text::trim_upper(current_ident)) {
      continue;
    }
    const std::string name = ladder_joined_words(close_by.entry->name);
    // A name under five bytes could be an ordinary word of the call, so it is never matched. A
    // name that reads the same as the current ident is passed over too.
    if (name.size() < 5 || name == current) {
      continue;
    }
    // Whole words only: "oakfield" is not found in "oakfields".
    if (words.find(" " + name + " ") != std::string::npos) {
      return close_by.entry->name;
    }
  }
  return std::nullopt;
}

// Works out which procedure a given answer has just assigned, or nothing if it assigned none. It
// takes the state lock itself, so it must be called with the lock free.
std::optional<AssignedProcedure> procedure_from_response(AtcResponder& responder, const ControllerResponse& response,
                                                         double lat, double lon) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  const auto& c = (*guard)->aerodrome->controller;
  // An answer may carry a second one behind it; the procedure is then looked for in that one
  // alone.
  const std::string& id = response.follow_on ? response.follow_on->template_id : response.template_id;
  // The response only tells which kind of procedure was given. The fix is asked of the controller
  // anew, so lat and lon should be the ones the answer was decided with, as in answer_call.
  std::optional<atc::RadialFix> fix;
  if (id == "arrival-radial" || id == "dme-arc-clearance" || id == "course-reversal-clearance") {
    fix = atc::ground::arrival_radial(c, lat, lon);
  } else if (id == "departure-radial" || (id == "takeoff-clearance" && response.readback.contains("radial"))) {
    // A takeoff clearance assigns a radial only if one is among its read-back items; a plain
    // takeoff clearance leaves the fix empty.
    fix = atc::ground::departure_radial(c);
  }
  if (!fix) {
    return std::nullopt;
  }
  AssignedProcedure p;
  switch (fix->kind) {
    case atc::RadialFixKind::DepartureRadial:
      p.kind = "departure-radial";
      break;
    case atc::RadialFixKind::DmeArc:
      p.kind = "dme-arc";
      break;
    case atc::RadialFixKind::CourseReversal:
      p.kind = "course-reversal";
      break;
    // Every other kind of fix is recorded as an arrival radial.
    default:
      p.kind = "arrival-radial";
      break;
  }
  p.navaid = fix->source.ident;
  p.arc_nm = fix->arc_dme_nm;
  p.report_dme_nm = fix->dme_nm;
  p.navaid_value = static_cast<std::int32_t>(fix->source.frequency_khz);
  // North is written as 360, never 0, and larger values are cut to 360: 0 gives 360, 45 stays 45,
  // 400 gives 360.
  p.radial_deg = static_cast<std::int16_t>(fix->radial_deg == 0 ? 360 : std::min<std::uint16_t>(fix->radial_deg, 360));
  return p;
}

// Runs the whole ladder for one call; an empty result means that nobody answers. The state lock is
// taken in several short holds and is free while the transit run, the instructor and the place
// resolution work. The state can change between two holds, so each of them tests the lock, and the
// aerodrome where it needs one, again.
std::optional<ControllerResponse> answer_call(AtcResponder& responder, const llm::Intent& intent,
                                              std::string_view transcript) {
  // 1. Wrong wind on a circuit leg (coaching only).
  ladder_wind_check(responder, intent);

  // 2. A transit run may take the call.
  if (auto transit = responder.transit.get()) {
    // Only an actual answer ends the ladder here; otherwise the call goes on to the controllers.
    if (auto r = transit->hear_radio_call(intent, transcript)) {
      return r;
    }
  }

  const IntentKind kind = intent.kind();
  // 3. Frequency and navaid questions.
  if (const auto* f = intent.get_if<llm::RequestFrequency>()) {
    const std::optional<std::string> airport = f->airport ? std::optional<std::string>(f->airport->value) : std::nullopt;
    const std::optional<std::string> service = f->service ? std::optional<std::string>(f->service->value) : std::nullopt;
    // Steps 3 to 6 return on the spot, without reaching the notes of step 20.
    return answer_frequency_question(responder, airport, service);
  }
  // 4. Traffic.
  if (kind == IntentKind::request_traffic) {
    return ladder_traffic(responder);
  }
  // 5. Say again.
  if (kind == IntentKind::say_again) {
    // With nothing to repeat the call ends here, and the request is not passed to decide.
    return ladder_say_again(responder);
  }
  // 6. The radar unit working COM1 answers everything on its frequency.
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard) {
      ControllerState& st = **guard;
      // Without an aircraft position the radar cannot answer, and the call goes on to the
      // aerodrome's steps.
      if (parts::radar_on_com1(st) && st.sim && st.sim->position) {
        auto r = radar::radar_unit_answer(st, intent, transcript);
        if (r) {
          logging::info(RADAR_LOG_TARGET, "radar answers",
                        {{"channel", "atc"}, {"unit", st.radar->unit}, {"template", r->template_id}});
        }
        // Returned even when empty: on a radar frequency the aerodrome's stations must not answer
        // in its place.
        return r;
      }
    }
  }

  // 7 to 16.
  LadderFirstHold first = ladder_first_hold(responder, intent, transcript);
  if (first.final) {
    if (first.mark_known) {
      // Called with the state lock free, as in step 20.
      mark_position_known(responder);
    }
    // An answer settled early ("contact the tower on ...") is read back as any other.
    if (first.answer && !first.answer->readback.empty()) {
      // The first hold has ended by now and the aerodrome may have gone since, so it is tested
      // once more.
      auto guard = audio::nonreentrant::lock_responder_state(responder.state);
      if (guard && (*guard)->aerodrome) {
        atc::ground::note_assigned_squawk((*guard)->aerodrome->controller, first.answer->readback);
        atc::ground::note_readback_answer((*guard)->aerodrome->controller, *first.answer,
                                          parts::readback_khz_of(**guard));
      }
    }
    if (first.store_pending) {
      // Holds the call's own intent until a later call brings the position; step 16 then picks it
      // up.
      auto guard = audio::nonreentrant::lock_responder_state(responder.state);
      if (guard) {
        (*guard)->pending_request = intent;
      }
    }
    return first.answer;
  }
  // Always present here, because final is cleared only after the checks have filled it.
  LadderCall& call = *first.call;

  // 17. Places named in the request, resolved without the lock.
  const PlaceResolution resolution = resolve_places(responder, call.answering, call.lat, call.lon, call.snapshot,
                                                    call.ident, call.plan_destination);

  // 18 and 19.
  std::optional<ControllerResponse> answer;
  {
    // A new hold after the unlocked resolution. If the aerodrome has gone in the meantime the call
    // ends without an answer.
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard || !(*guard)->aerodrome) {
      return std::nullopt;
    }
    auto& c = (*guard)->aerodrome->controller;
    if ((*guard)->sim) {
      // The view comes from the newest snapshot, while the position given to decide is still that
      // of the first hold, the one the places were resolved with.
      atc::ground::set_aircraft_view(c, aircraft_view_of(*(*guard)->sim));
    }
    // Done before the decision, so that decide does not work with a read-back that has run out.
    atc::ground::expire_readback(c, parts::readback_khz_of(**guard));
    answer = ladder_by_resolution(responder, c, call, resolution);
    if (!answer) {
      // For a resumed request the intent is the held one, but the transcript is that of the call
      // just heard.
      answer = atc::ground::decide(c, call.answering, call.lat, call.lon, call.callsign,
                                   static_cast<std::uint8_t>(call.station), transcript);
    }
  }
  // Nothing was said, so nothing is remembered, and a held request goes on waiting.
  if (!answer) {
    return std::nullopt;
  }

  // 20. What the answer leaves behind.
  if (!call.claims.empty()) {
    // A mismatch would have ended the ladder earlier, so claims that reach this point were not
    // contradicted and the position counts as known. The held request is dropped whether or not
    // this call resumed it.
    mark_position_known(responder);
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard) {
      (*guard)->pending_request.reset();
    }
  }
  if (!answer->slots.empty()) {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard && (*guard)->aerodrome) {
      atc::ground::note_assigned_squawk((*guard)->aerodrome->controller, answer->readback);
    }
  }
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard && (*guard)->aerodrome) {
      atc::ground::note_readback_answer((*guard)->aerodrome->controller, *answer, parts::readback_khz_of(**guard));
      // The procedure's slots, its read-back items (the written values:
      // "23", "3000") laid over the spoken words; a later answer of the same
      // id replaces them.
      atc::TextMap kept = answer->slots;
      for (const auto& [item, value] : answer->readback) kept.insert_or_assign(item, value);
      (*guard)->aerodrome->controller.open_procedures[answer->template_id] = std::move(kept);
    }
  }
  // Uses the position the answer was decided with. The call stands outside any hold because the
  // function takes the lock itself.
  if (auto procedure = procedure_from_response(responder, *answer, call.lat, call.lon)) {
    // Logged before the record is moved into the state below.
    logging::info(LOG_TARGET, "procedure issued",
                  {{"channel", "atc"},
                   {"kind", procedure->kind},
                   {"navaid", procedure->navaid},
                   {"radial", procedure->radial_deg}});
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard) {
      (*guard)->assigned_procedure = std::move(*procedure);
    }
  }
  return answer;
}

}  // namespace avrel::core::responder
