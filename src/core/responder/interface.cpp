// The responder interface: the thirteen operations the turn pipeline and the
// instructor's radio calls use around every transmission.

#include <avrel/atc/common.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/core/responder/interface.hpp>

#include <avrel/atc/proactive.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/session/contact.hpp>

#include <fmt/format.h>

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>

#include "answer_parts.hpp"
#include "responder_text.hpp"

namespace avrel::core::responder {
namespace {

namespace parts = answer_parts;
using atc::AerodromeStation;
using atc::ControllerResponse;

constexpr std::size_t INTERFACE_AERODROMES_IN_RANGE = 14;

// Under the default rounding mode a tie goes to the even number: 12.5 gives 12 and 13.5 gives 14.
// The result is an integer so that {:03} can pad it.
long long interface_rounded(double value) {
  return avrel::common::saturating_cast<long long>(std::nearbyint(value));
}

bool interface_iequals(std::string_view a, std::string_view b) {
  // Equal lengths are settled first, which keeps b[i] in range in the loop below.
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte of a non-ASCII name
    // can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Haversine on the sphere the prompt is defined on (diameter 12742017.6 m).
double interface_distance_nm(double lat1, double lon1, double lat2, double lon2) {
  constexpr double radius_m = 12742017.6 / 2.0;
  constexpr double rad = 3.14159265358979323846 / 180.0;
  const double dlat = (lat2 - lat1) * rad;
  const double dlon = (lon2 - lon1) * rad;
  const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                   std::cos(lat1 * rad) * std::cos(lat2 * rad) * std::sin(dlon / 2) * std::sin(dlon / 2);
  // Rounding can push the root just above 1 for points on opposite sides of the globe, and asin
  // would then give NaN, hence the min. One degree of latitude comes out at about 60.04 nm.
  return 2.0 * radius_m * std::asin(std::min(1.0, std::sqrt(a))) / 1852.0;
}

// Each word covers 45 degrees centred on its own direction. Adding 22.5 moves the sector edges
// onto multiples of 45: a bearing of 100 gives 122.5 / 45 = 2.7, index 2, "east".
std::string_view interface_compass_word(double bearing_deg) {
  static constexpr std::array<std::string_view, 8> words = {"north", "northeast", "east",      "southeast",
                                                            "south", "southwest", "west",      "northwest"};
  double b = std::fmod(bearing_deg, 360.0);
  // fmod keeps the sign of its first argument, so -90 stays -90 until it is turned into 270 here.
  if (b < 0) {
    b += 360.0;
  }
  // The modulo brings the last half sector back to north: 350 gives 372.5 / 45 = 8.3, floor 8,
  // index 0.
  const auto index = avrel::common::saturating_cast<std::size_t>(std::floor((b + 22.5) / 45.0)) % 8;
  return words[index];
}

// The entries of the directory last stored that have a frequency, at most 14.
std::vector<directory::DirectoryEntry> interface_entries_in_range(const AtcResponder& responder) {
  std::vector<directory::DirectoryEntry> out;
  const auto last = responder.directory_cache.last();
  // Nothing stored and a stored null pointer both give an empty list, and the callers then simply
  // leave the aerodromes out.
  if (!last || *last == nullptr) {
    return out;
  }
  for (const auto& e : (*last)->entries) {
    // Skipped before the count is checked, so an entry without a frequency does not use up one of
    // the 14 places.
    if (e.frequencies.empty()) {
      continue;
    }
    out.push_back(e);
    if (out.size() == INTERFACE_AERODROMES_IN_RANGE) {
      break;
    }
  }
  return out;
}

// The period of the day in the controller's one rule's words.
DayPeriod interface_day_period(std::string_view word) {
  if (word == "dawn") {
    return DayPeriod::Dawn;
  }
  if (word == "morning") {
    return DayPeriod::Morning;
  }
  if (word == "afternoon") {
    return DayPeriod::Afternoon;
  }
  if (word == "evening") {
    return DayPeriod::Evening;
  }
  // "night" and any word not listed above end here. day_period_word goes the other way and must
  // keep the same words.
  return DayPeriod::Night;
}

// Adapts the free functions of this namespace to the Responder interface and keeps no state of its
// own beyond the shared responder. The `responder::` in the bodies is needed: the unqualified name
// would find the member itself, which hides the free function.
class AtcResponderInterface final : public Responder {
 public:
  explicit AtcResponderInterface(std::shared_ptr<AtcResponder> r) : r_(std::move(r)) {}
  AnswerTask answer(llm::Intent intent, std::string transcript) override {
    // Nothing is answered yet: the work runs when the returned task is called. The task owns the
    // intent and transcript and shares the responder, so it may outlive both this object and the
    // caller's strings.
    return [r = r_, intent = std::move(intent), transcript = std::move(transcript)]() {
      return answer_call(*r, intent, transcript);
    };
  }
  std::optional<Vocabulary> vocabulary() override { return responder::vocabulary(*r_); }
  std::string situation_prompt() override { return responder::situation_prompt(*r_); }
  Ambience ambience() override { return responder::ambience(*r_); }
  std::optional<std::vector<Exchange>> recent_exchanges() override { return responder::recent_exchanges(*r_); }
  void note_exchange(std::string_view pilot, std::string_view controller, std::string_view template_id,
                     const atc::TextMap& slots) override {
    responder::note_exchange(*r_, pilot, controller, template_id, slots);
  }
  ReadbackCheck check_readback(std::string_view transcript) override {
    // No answer, whether the state could not be read, no aerodrome is loaded or the check gave
    // none, becomes monostate; the caller cannot tell these apart.
    if (auto answer = responder::check_readback(*r_, transcript)) return std::move(*answer);
    return std::monostate{};
  }
  ControllerResponse say_again(std::string_view transcript, std::span<const std::string> elements) override {
    return responder::say_again(*r_, transcript, elements);
  }
  std::vector<std::string> likely_intents() override { return responder::likely_intents(*r_); }
  std::optional<ControllerResponse> say_request() override { return responder::say_request(*r_); }
  std::optional<std::string> phraseology_region() override { return responder::phraseology_region(*r_); }
  std::optional<std::string> silence_reason() override { return responder::silence_reason(*r_); }
  std::optional<CallsignForms> callsign_forms(const Ambience& a) override { return responder::callsign_forms(*r_, a); }

 private:
  std::shared_ptr<AtcResponder> r_;
};

}  // namespace

std::string_view day_period_word(DayPeriod period) noexcept {
  // There is no default case, so a compiler can warn when a new period is not handled. Night
  // leaves the switch for the final return, which also covers a value outside the enumeration.
  switch (period) {
    case DayPeriod::Dawn:
      return "dawn";
    case DayPeriod::Morning:
      return "morning";
    case DayPeriod::Afternoon:
      return "afternoon";
    case DayPeriod::Evening:
      return "evening";
    case DayPeriod::Night:
      break;
  }
  return "night";
}

std::shared_ptr<Responder> make_responder_interface(std::shared_ptr<AtcResponder> responder) {
  return std::make_shared<AtcResponderInterface>(std::move(responder));
}

// The result is appended to a sentence. A stand named 12 gives "at stand 12"; a stand or taxiway
// without a name falls back to the apron, and a location of any other kind gives an empty string,
// which situation_prompt leaves out.
std::string place_phrase(const navdata::position::GroundLocation& location) {
  namespace pos = navdata::position;
  if (const auto* rw = std::get_if<pos::OnRunway>(&location)) {
    return "on runway " + rw->designator;
  }
  if (const auto* st = std::get_if<pos::AtStand>(&location)) {
    return st->name ? "at stand " + *st->name : std::string("on the apron");
  }
  if (const auto* tw = std::get_if<pos::OnTaxiway>(&location)) {
    return tw->name ? "on taxiway " + *tw->name : std::string("on the apron");
  }
  if (std::holds_alternative<pos::NearAerodrome>(location)) {
    return "on the apron";
  }
  return "";
}

// The state lock is held to the end because the controller is read by reference throughout. None
// means a refused lock or no aerodrome.
std::optional<Vocabulary> vocabulary(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  const auto& c = st.aerodrome->controller;
  Vocabulary v;
  if (st.sim && !st.sim->callsign.empty()) {
    v.callsign = st.sim->callsign;
  }
  for (const auto& rw : c.aerodrome.runways) {
    for (const auto& end : rw.ends) {
      v.runways.insert(end.designator);
    }
  }
  for (const auto& edge : c.taxi_graph.edges) {
    // An edge holds an index into the graph's names, not the name, so it is checked against the
    // table's size first. Runway edges are left out so that their names do not count as taxiways.
    if (edge.name && !edge.is_runway && *edge.name < c.taxi_graph.names.size()) {
      v.taxiways.insert(c.taxi_graph.names[*edge.name]);
    }
  }
  for (const auto& f : c.aerodrome.frequencies) {
    v.frequencies_khz.insert(f.khz);
  }
  // Both the ident and the short name go in, since either may be spoken.
  for (const auto& e : interface_entries_in_range(responder)) {
    v.aerodromes_in_range.insert(e.ident);
    v.aerodromes_in_range.insert(e.short_name);
  }
  return v;
}

// Builds one sentence in a fixed order, adding a part only when its data is there. A refused lock
// and a missing aerodrome both give an empty string.
std::string situation_prompt(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return "";
  }
  const ControllerState& st = **guard;
  const auto& c = st.aerodrome->controller;
  // A copy, or a default snapshot before the first sample; the latter has no wind or position, so
  // those parts drop out by themselves.
  const FlightSnapshot s = st.sim.value_or(FlightSnapshot{});
  std::string out = fmt::format("at {} ({}), calling {}, runway in use {}", st.aerodrome->ident, c.aerodrome.name,
                                atc::ground::station_name(c, parts::com1_aerodrome_station(st)), c.runway_in_use);
  if (s.wind) {
    // Direction is padded to three digits: 7.4 degrees reads 007.
    out += fmt::format(", wind {:03} degrees {} knots", interface_rounded(s.wind->direction_deg),
                       interface_rounded(s.wind->speed_kt));
  }
  out += ", aircraft " + s.phase;
  if (!s.aircraft_type.empty()) {
    out += ", type " + s.aircraft_type;
  }
  if (s.position) {
    const double lat = s.position->latitude_deg;
    const double lon = s.position->longitude_deg;
    if (s.on_ground) {
      out += ", on the ground";
      const std::string place = place_phrase(navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon));
      if (!place.empty()) {
        out += ", " + place;
      }
    } else {
      // A height slightly below zero is shown as 0, while the altitude keeps its sign because a
      // field can lie below sea level.
      out += fmt::format(", airborne {} feet above the ground, {} feet AMSL, heading {:03}, groundspeed {} knots",
                         interface_rounded(std::max(s.height_agl_ft, 0.0)), interface_rounded(s.altitude_ft),
                         interface_rounded(s.heading_deg), interface_rounded(s.groundspeed_kt));
      if (const auto ref = navdata::airport_reference_point(c.aerodrome)) {
        const double d = interface_distance_nm(ref->lat, ref->lon, lat, lon);
        // Reference point first, aircraft second: the bearing then runs from the field to the
        // aircraft, as "nm north of the field" requires. Swapping the pairs would name the
        // opposite direction.
        out += fmt::format(", {:.1f} nm {} of the field", d,
                           interface_compass_word(navdata::initial_bearing_deg(ref->lat, ref->lon, lat, lon)));
      }
    }
  }
  if (c.assigned_squawk) {
    // Padding keeps leading zeros, so a code held as 21 reads 0021.
    out += fmt::format(", transponder code assigned {:04}", *c.assigned_squawk);
  }
  std::vector<std::string> listed;
  for (const auto& e : interface_entries_in_range(responder)) {
    std::vector<std::string> names{e.short_name};
    if (e.iata) {
      names.push_back(*e.iata);
    }
    // The city is added only if it differs, ignoring case, from the names already listed. With
    // short name Palma, code PMI and city PALMA, the entry ends in "Palma/PMI".
    if (e.city && std::none_of(names.begin(), names.end(),
                               [&](const std::string& n) { return interface_iequals(n, *e.city); })) {
      names.push_back(*e.city);
    }
    listed.push_back(fmt::format("{} = {}", e.ident, fmt::join(names, "/")));
  }
  if (!listed.empty()) {
    out += fmt::format(
        ". Aerodromes in radio range (use the ICAO code for `airport`, even when the pilot's code or name was "
        "misheard): {}",
        fmt::join(listed, "; "));
  }
  return out;
}

Ambience ambience(AtcResponder& responder) {
  Ambience a;
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return a;
  }
  ControllerState& st = **guard;
  const FlightSnapshot s = st.sim.value_or(FlightSnapshot{});
  // Worked out before the station is looked up, so the period and traffic level are set even when
  // nothing is tuned. Without a position, longitude 0 is used.
  a.day_period = interface_day_period(
      atc::proactive::day_period(s.local_time_s, s.zulu_time_s, s.position ? s.position->longitude_deg : 0.0));
  // 0 to 2 aircraft are quiet, 3 to 7 normal, 8 or more busy.
  a.traffic_level = s.traffic_count < 3 ? TrafficLevel::Quiet : s.traffic_count < 8 ? TrafficLevel::Normal
                                                                                     : TrafficLevel::Busy;
  // With no station there is no memory to consult, so the call counts as a first one and gets a
  // greeting.
  const auto key = tuned_station_key(st);
  if (!key) {
    a.first_contact = true;
    a.greet = true;
    return a;
  }
  const StationMemory& m = station_memory_entry(st, *key);
  a.first_contact = !m.contacted;
  // The full qualification picks the session's StationMemory, a different type from the one `m`
  // refers to; it is made on the spot from the last contact time just to apply its greeting rule.
  a.greet = ::avrel::session::StationMemory{m.last_contact}.greeting_due(s.zulu_time_s);
  a.position_known = m.position_known;
  a.stated_slots = m.slots;
  return a;
}

std::optional<std::vector<Exchange>> recent_exchanges(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  const auto key = tuned_station_key(**guard);
  if (!key) {
    return std::nullopt;
  }
  // Looked up with find, so asking does not create an entry for the station. An entry without
  // exchanges gives an empty list, whereas no entry gives none.
  const auto it = (*guard)->memory.stations.find(*key);
  if (it == (*guard)->memory.stations.end()) {
    return std::nullopt;
  }
  return std::vector<Exchange>(it->second.exchanges.begin(), it->second.exchanges.end());
}

std::optional<ControllerResponse> check_readback(AtcResponder& responder, std::string_view transcript) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  ControllerState& st = **guard;
  // Expiry comes first, so the check works on what is still pending. The answer is noted under the
  // same hold of the lock, so no other thread can change the controller between the steps.
  atc::ground::expire_readback(st.aerodrome->controller, parts::readback_khz_of(st));
  auto answer = atc::ground::check_readback(st.aerodrome->controller, st.sim ? st.sim->callsign : std::string(),
                                            parts::com1_aerodrome_station(st), transcript);
  if (answer) {
    atc::ground::note_readback_answer(st.aerodrome->controller, *answer, parts::readback_khz_of(st));
  }
  return answer;
}

// Always has something to say: the loaded aerodrome's controller words the reply, otherwise the
// fixed one at the end is used.
ControllerResponse say_again(AtcResponder& responder, std::string_view /*transcript*/,
                             std::span<const std::string> elements) {
  std::string callsign;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (guard) {
      const ControllerState& st = **guard;
      callsign = st.sim ? st.sim->callsign : std::string();
      if (st.aerodrome) {
        return atc::ground::say_again(st.aerodrome->controller, callsign, elements, parts::com1_aerodrome_station(st));
      }
    }
  }
  // Reached on a refused lock or without an aerodrome. After a refused lock the callsign is still
  // empty, so the pilot is addressed as "Station calling".
  ControllerResponse r;
  r.template_id = "say-again";
  r.station = "Ground";
  r.slots["callsign"] = callsign.empty() ? std::string("Station calling") : callsign;
  return r;
}

std::vector<std::string> likely_intents(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome || !(*guard)->sim || !(*guard)->sim->position) {
    return {};
  }
  const FlightSnapshot& s = *(*guard)->sim;
  // Faster than 30 kt on the ground gets a shorter list with vacating first and no startup,
  // take-off or clearance; exactly 30 kt still gets the full ground list below.
  if (s.on_ground && s.groundspeed_kt > 30.0) {
    return {"report_vacated", "request_taxi", "request_squawk", "radio_check", "request_weather"};
  }
  if (s.on_ground) {
    return {"request_startup", "request_taxi",   "request_takeoff", "request_clearance",
            "report_vacated",  "request_squawk", "radio_check",     "request_weather"};
  }
  return {"request_landing", "request_join",    "request_touch_and_go", "request_squawk",
          "request_weather", "request_traffic", "radio_check"};
}

// Unlike say_again, this gives none when there is no aerodrome to speak for.
std::optional<ControllerResponse> say_request(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  return atc::ground::reply(st.aerodrome->controller, "say-request", st.sim ? st.sim->callsign : std::string(),
                            parts::com1_aerodrome_station(st));
}

std::optional<std::string> phraseology_region(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard || !(*guard)->aerodrome) {
    return std::nullopt;
  }
  return (*guard)->aerodrome->controller.region;
}

std::optional<std::string> silence_reason(AtcResponder& responder) {
  auto guard = audio::nonreentrant::lock_responder_state(responder.state);
  if (!guard) {
    return std::nullopt;
  }
  const ControllerState& st = **guard;
  // None covers several cases: state not readable, radar working COM1, no aerodrome, or a station
  // that does answer. Text comes back only when tuned_station yields a SilenceReason.
  if (parts::radar_on_com1(st) || !st.aerodrome) {
    return std::nullopt;
  }
  const auto tuned = tuned_station(responder, st);
  if (const auto* reason = std::get_if<atc::SilenceReason>(&tuned)) {
    return atc::station::why_nobody_answers(*reason, st.aerodrome->controller.aerodrome);
  }
  return std::nullopt;
}

std::optional<CallsignForms> callsign_forms(AtcResponder& responder, const Ambience& ambience) {
  // The operator category and the traffic callsigns are fetched before the state lock is taken,
  // the order aerodrome_situation also keeps; the caller must hold none of these locks.
  const atc::common::OperatorCategory category = operator_category(responder);
  std::vector<std::string> others;
  {
    std::scoped_lock lock(responder.traffic_callsigns_lock);
    // Copied so that this lock is released before the next one is taken.
    others = responder.traffic_callsigns;
  }
  std::string callsign;
  atc::common::CallsignContext context;
  {
    auto guard = audio::nonreentrant::lock_responder_state(responder.state);
    if (!guard) {
      return std::nullopt;
    }
    const ControllerState& st = **guard;
    callsign = st.sim ? st.sim->callsign : std::string();
    // A callsign of nothing but blanks has no forms to give.
    if (text::trim(callsign).empty()) {
      return std::nullopt;
    }
    // Stands when no aerodrome is loaded; the exchange count then keeps its default too.
    context.region = "_base";
    if (st.aerodrome) {
      context.region = st.aerodrome->controller.region;
      if (const auto key = tuned_station_key(st)) {
        const auto it = st.memory.stations.find(*key);
        if (it != st.memory.stations.end()) {
          context.exchanges = static_cast<std::uint32_t>(it->second.exchanges.size());
        }
      }
    }
  }
  context.language = parts::language_of(responder);
  // Taken from the caller's Ambience rather than worked out again, so the callsign and the
  // greeting rest on the same reading of the station's memory.
  context.first_contact = ambience.first_contact;
  const auto forms = atc::common::callsign_forms(callsign, category, context, others);
  return CallsignForms{forms.full, forms.spoken};
}

}  // namespace avrel::core::responder
