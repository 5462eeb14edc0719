// The controller value and its basics: replies, station names, setters and
// the small shared tests the handlers use.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {

// Builds the aerodrome controller value and supplies what works on it: replies, station names,
// setters and small tests on plan, position, altitude and wind. Station names and speaker
// identities both pass through resolve_station, so they agree on which station answers when an
// aerodrome lacks a ground or delivery frequency. The setters change the controller in place, and
// later calls read its language, region, view and plan from there.
AerodromeController new_controller(navdata::AptAirport aerodrome, Language language, std::string runway_in_use) {
  AerodromeController c;
  // The graph is built before the aerodrome is moved on the next line; afterwards the parameter no
  // longer holds dependable data.
  c.taxi_graph = navdata::taxi::build_graph(aerodrome);
  c.aerodrome = std::move(aerodrome);
  c.language = language;
  c.runway_in_use = std::move(runway_in_use);
  return c;
}

// Fills only the callsign slot; reply_with_names also fills the station slot.
ControllerResponse reply(const AerodromeController& c, std::string_view template_id, std::string_view callsign,
                         AerodromeStation station) {
  ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = station_name(c, station);
  r.speaker = station_identity(c.aerodrome, station);
  r.slots["callsign"] = phraseology::operators::spoken_callsign(callsign, c.language);
  return r;
}

ControllerResponse reply_with(const AerodromeController& c, std::string_view template_id, std::string_view callsign,
                              AerodromeStation station, TextMap slots, TextMap readback) {
  return reply_with_names(c, template_id, phraseology::operators::spoken_callsign(callsign, c.language), station,
                          station_name(c, station), std::move(slots), std::move(readback));
}

// Takes the callsign and station as finished words, so a caller can supply a name it already
// holds. The speaker is still worked out from the station argument, not from those words.
ControllerResponse reply_with_names(const AerodromeController& c, std::string_view template_id,
                                    std::string callsign_words, AerodromeStation station, std::string spoken_station,
                                    TextMap slots, TextMap readback) {
  ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = std::move(spoken_station);
  r.speaker = station_identity(c.aerodrome, station);
  // Any callsign or station the caller put in the slots is overwritten, which keeps the slots in
  // step with the reply's own fields. The station is read from r.station because spoken_station
  // has been moved from.
  slots.insert_or_assign("callsign", std::move(callsign_words));
  slots.insert_or_assign("station", r.station);
  r.slots = std::move(slots);
  r.readback = std::move(readback);
  return r;
}

ControllerResponse say_request(const AerodromeController& c, std::string_view callsign, AerodromeStation station) {
  return reply(c, "say-request", callsign, station);
}

namespace {

bool has_kind(const navdata::AptAirport& a, navdata::FrequencyKind k) {
  return std::any_of(a.frequencies.begin(), a.frequencies.end(),
                     [k](const navdata::AptFrequency& f) { return f.kind == k; });
}

}  // namespace

// Falls back from delivery to ground to tower. With a ground frequency but no delivery, Delivery
// gives Ground; with neither, it gives Tower. Tower is returned without looking for a tower
// frequency, so there is always an answer.
AerodromeStation resolve_station(const navdata::AptAirport& a, AerodromeStation station) noexcept {
  if (station == AerodromeStation::Delivery) {
    if (has_kind(a, navdata::FrequencyKind::delivery)) {
      return AerodromeStation::Delivery;
    }
    station = AerodromeStation::Ground;
  }
  if (station == AerodromeStation::Ground) {
    return has_kind(a, navdata::FrequencyKind::ground) ? AerodromeStation::Ground : AerodromeStation::Tower;
  }
  return AerodromeStation::Tower;
}

AerodromeStation resolve_station(const AerodromeController& c, AerodromeStation station) noexcept {
  return resolve_station(c.aerodrome, station);
}

// Uses the station exactly as given, with no fallback; callers that need one go through
// aerodrome_station_name.
std::string format_station_name(AerodromeStation station, std::string_view aerodrome_name, Language language,
                                std::string_view region) {
  const std::string_view facility = station == AerodromeStation::Ground     ? "ground"
                                    : station == AerodromeStation::Delivery ? "delivery"
                                                                            : "tower";
  std::string out(aerodrome_name);
  out += ' ';
  out += phraseology::station_name(facility, region, language);
  return out;
}

std::string argentine_station_name(AerodromeStation station, std::string_view aerodrome_name, Language language) {
  return format_station_name(station, aerodrome_name, language, "ar");
}

FrequencyKind station_frequency_kind(AerodromeStation station) noexcept {
  return station == AerodromeStation::Ground     ? FrequencyKind::ground
         : station == AerodromeStation::Delivery ? FrequencyKind::delivery
                                                 : FrequencyKind::tower;
}

std::string aerodrome_station_name(const navdata::AptAirport& a, AerodromeStation station, Language language,
                                   std::string_view region) {
  // Resolved first, so that the place name and the facility word both belong to the station that
  // answers. Using the requested station for either could mix two stations in one name.
  const AerodromeStation resolved = resolve_station(a, station);
  return format_station_name(resolved, station::spoken_place_name(a, station_frequency_kind(resolved)), language,
                             region);
}

StationIdentity station_identity(const navdata::AptAirport& a, AerodromeStation station) {
  return StationIdentity{a.ident, resolve_station(a, station), 0};
}

bool transmits_on(const navdata::AptAirport& a, const StationIdentity& speaker, std::uint32_t com1_khz) noexcept {
  // A speaker without a station, one from another aerodrome or an untuned radio at 0 kHz matches
  // nothing.
  if (!speaker.station || speaker.aerodrome != a.ident || com1_khz == 0) return false;
  // Exactly COM1's frequency, as the controller picks the record it answers as.
  const FrequencyKind kind = station_frequency_kind(*speaker.station);
  return std::any_of(a.frequencies.begin(), a.frequencies.end(),
                     [&](const navdata::AptFrequency& f) { return f.kind == kind && f.khz == com1_khz; });
}

std::string station_name(const AerodromeController& c, AerodromeStation station) {
  return aerodrome_station_name(c.aerodrome, station, c.language, c.region);
}

// Tells whether the kept name was built from these same inputs. A new input to the name must be
// compared here and stored in name(), or a stale name would be returned. The made_ test forces a
// build on first use, when the stored fields hold no real source yet.
bool KeptStationName::same_source(const navdata::AptAirport& a, AerodromeStation station, Language language,
                                  std::string_view region) const noexcept {
  return made_ > 0 && station == station_ && language == language_ && region == region_ && a.ident == ident_ &&
         a.icao_code == icao_code_ && a.name == aerodrome_name_ &&
         std::equal(a.frequencies.begin(), a.frequencies.end(), frequencies_.begin(), frequencies_.end(),
                    [](const navdata::AptFrequency& x, const navdata::AptFrequency& y) {
                      return x.kind == y.kind && x.khz == y.khz && x.name == y.name;
                    });
}

// Rebuilds the name only when its source changed. The returned reference points at the member, so
// its text can change on a later call with other inputs; copy it to keep it longer.
const std::string& KeptStationName::name(const navdata::AptAirport& a, AerodromeStation station, Language language,
                                         std::string_view region) {
  if (!same_source(a, station, language, region)) {
    // The name is made before the inputs are recorded, so if building it throws, the old inputs
    // still stand beside the old name.
    name_ = aerodrome_station_name(a, station, language, region);
    icao_code_ = a.icao_code;
    ident_ = a.ident;
    aerodrome_name_ = a.name;
    frequencies_ = a.frequencies;
    station_ = station;
    language_ = language;
    region_ = region;
    ++made_;
  }
  return name_;
}

void set_aircraft_view(AerodromeController& c, AircraftView view) { c.view = std::move(view); }

void update_weather(AerodromeController& c, const WeatherFigures& figures) {
  // Compared before the new figures are stored, so repeated identical figures leave the letter
  // alone. A change moves 'C' to 'D'; 'Z', or anything outside the alphabet, goes to 'A'.
  if (figures != c.weather) {
    c.atis_letter = (c.atis_letter >= 'A' && c.atis_letter < 'Z') ? static_cast<char>(c.atis_letter + 1) : 'A';
  }
  c.weather = figures;
}

namespace {

bool same_plan_but_closed(const FiledFlightPlan& a, const FiledFlightPlan& b) {
  FiledFlightPlan x = a;
  // Levels the closed mark on a copy, so that the equality test covers all the other compared
  // fields.
  x.closed = b.closed;
  return x == b;
}

}  // namespace

// Merges a plan into the controller. An empty argument clears only a plan that came from the EFB
// or navigator, and a voice plan already held is not replaced here.
void set_flight_plan(AerodromeController& c, std::optional<FiledFlightPlan> plan) {
  if (!c.flight_plan) {
    c.flight_plan = std::move(plan);
    return;
  }
  if (!c.flight_plan->from_efb_or_navigator) {
    return;  // a plan filed by voice stays
  }
  if (!plan) {
    c.flight_plan.reset();
    return;
  }
  if (plan->from_efb_or_navigator && same_plan_but_closed(*plan, *c.flight_plan)) {
    return;  // the same plan again keeps its closed mark
  }
  // Reached when the plan differs, so its own closed mark applies, not the one held before.
  c.flight_plan = std::move(plan);
}

// The pointer refers into the controller, so it must not be kept across set_flight_plan. It is
// null when there is no plan, the plan is closed or its rules are not exactly "ifr" in lower case.
const FiledFlightPlan* open_ifr_plan(const AerodromeController& c) noexcept {
  if (c.flight_plan && c.flight_plan->rules == "ifr" && !c.flight_plan->closed) {
    return &*c.flight_plan;
  }
  return nullptr;
}

void set_procedures(AerodromeController& c, std::vector<navdata::cifp::CifpProcedure> procedures) {
  c.procedures = std::move(procedures);
}
void set_departure_unit(AerodromeController& c, std::optional<DepartureUnit> unit) { c.departure_unit = std::move(unit); }
void set_region(AerodromeController& c, std::string_view region) { c.region.assign(region); }

// Set ATIS information takes precedence. While it is present, the letter that update_weather
// advances is kept up but not reported.
char current_atis_letter(const AerodromeController& c) noexcept {
  return c.atis_information ? c.atis_information->letter : c.atis_letter;
}

bool is_on_ground(const AerodromeController& c, double lat, double lon) {
  // A view with a position settles the question by its own flag, and the coordinates passed in are
  // ignored.
  if (c.view.position) {
    return c.view.on_ground;
  }
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  // Without a view, any place the locator finds on the aerodrome counts as on the ground; height
  // plays no part.
  return !std::holds_alternative<navdata::position::Away>(where);
}

bool on_aerodrome(const AerodromeController& c, double lat, double lon) { return is_on_ground(c, lat, lon); }

// Passes the altitude on only if its digits occur in the transcript, which guards against a figure
// that was not spoken.
std::optional<std::int32_t> altitude_if_said(std::optional<std::int32_t> altitude_ft, std::string_view transcript) {
  if (!altitude_ft) {
    return std::nullopt;
  }
  // Spaces are removed first, so "3 500" or "3 5 0 0" both match 3500.
  std::string compact;
  for (const char ch : transcript) {
    if (!text::is_space(ch)) {
      compact.push_back(ch);
    }
  }
  const std::int32_t a = *altitude_ft;
  if (text::contains(compact, std::to_string(a))) {
    return a;
  }
  // Round hundreds may also be said as a level of at least three digits: 3500 is sought as "035"
  // and 12000 as "120". Other values, such as 3550, need the full figure.
  if (a >= 100 && a % 100 == 0) {
    std::string hundreds = std::to_string(a / 100);
    while (hundreds.size() < 3) {
      hundreds.insert(hundreds.begin(), '0');
    }
    if (text::contains(compact, hundreds)) {
      return a;
    }
  }
  return std::nullopt;
}

// Positive means wind from behind, negative a headwind. For "27L" the heading is 270: wind 090 at
// 10 kt gives +10, wind 270 at 10 kt gives -10. A designator without a leading number, or calm
// wind, gives 0.
double tailwind_component(const AerodromeController& c, std::string_view designator) {
  const std::size_t n = text::leading_digits(designator);
  if (n == 0) {
    return 0.0;
  }
  const auto number = text::parse_u16(designator.substr(0, n));
  if (!number || c.wind_speed_kt == 0) {
    return 0.0;
  }
  // The remainder turns runway 36 into heading 0, which has the same cosine as 360.
  const double heading = static_cast<double>(*number % 36U) * 10.0;
  const double diff = (static_cast<double>(c.wind_direction_deg) - heading) * navdata::DEG_TO_RAD;
  return -static_cast<double>(c.wind_speed_kt) * std::cos(diff);
}

std::vector<std::string> taxiway_names(const AerodromeController& c) {
  std::vector<std::string> out;
  for (const auto& e : c.aerodrome.taxi_edges) {
    if (!e.is_runway && e.name && !text::trim(*e.name).empty()) {
      // Upper case comes before sorting, so "a" and "A" end up as one entry.
      out.push_back(text::upper(*e.name));
    }
  }
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// From here on current_atis_letter reports this information's letter.
void set_atis_information(AerodromeController& c, AtisInformation information) {
  c.atis_information = std::move(information);
}

}  // namespace avrel::atc::ground
