// The controller value and its basics: replies, station names, setters and
// the small shared tests the handlers use.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/position.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <algorithm>
#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {

AerodromeController new_controller(navdata::AptAirport aerodrome, Language language, std::string runway_in_use) {
  AerodromeController c;
  c.taxi_graph = navdata::taxi::build_graph(aerodrome);
  c.aerodrome = std::move(aerodrome);
  c.language = language;
  c.runway_in_use = std::move(runway_in_use);
  return c;
}

ControllerResponse reply(const AerodromeController& c, std::string_view template_id, std::string_view callsign,
                         AerodromeStation station) {
  ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = station_name(c, station);
  r.slots["callsign"] = phraseology::operators::spoken_callsign(callsign, c.language);
  return r;
}

ControllerResponse reply_with(const AerodromeController& c, std::string_view template_id, std::string_view callsign,
                              AerodromeStation station, TextMap slots, TextMap readback) {
  ControllerResponse r;
  r.template_id = std::string(template_id);
  r.station = station_name(c, station);
  slots.insert_or_assign("callsign", phraseology::operators::spoken_callsign(callsign, c.language));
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

AerodromeStation resolve_station(const AerodromeController& c, AerodromeStation station) noexcept {
  if (station == AerodromeStation::Delivery) {
    if (has_kind(c.aerodrome, navdata::FrequencyKind::delivery)) {
      return AerodromeStation::Delivery;
    }
    station = AerodromeStation::Ground;
  }
  if (station == AerodromeStation::Ground) {
    return has_kind(c.aerodrome, navdata::FrequencyKind::ground) ? AerodromeStation::Ground : AerodromeStation::Tower;
  }
  return AerodromeStation::Tower;
}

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

std::string station_name(const AerodromeController& c, AerodromeStation station) {
  return format_station_name(resolve_station(c, station), navdata::airport_short_name(c.aerodrome), c.language,
                             c.region);
}

void set_aircraft_view(AerodromeController& c, AircraftView view) { c.view = std::move(view); }

void update_weather(AerodromeController& c, const WeatherFigures& figures) {
  if (figures != c.weather) {
    c.atis_letter = (c.atis_letter >= 'A' && c.atis_letter < 'Z') ? static_cast<char>(c.atis_letter + 1) : 'A';
  }
  c.weather = figures;
}

namespace {

bool same_plan_but_closed(const FiledFlightPlan& a, const FiledFlightPlan& b) {
  FiledFlightPlan x = a;
  x.closed = b.closed;
  return x == b;
}

}  // namespace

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
  c.flight_plan = std::move(plan);
}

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

char current_atis_letter(const AerodromeController& c) noexcept {
  return c.atis_information ? c.atis_information->letter : c.atis_letter;
}

bool is_on_ground(const AerodromeController& c, double lat, double lon) {
  if (c.view.position) {
    return c.view.on_ground;
  }
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  return !std::holds_alternative<navdata::position::Away>(where);
}

bool on_aerodrome(const AerodromeController& c, double lat, double lon) { return is_on_ground(c, lat, lon); }

std::optional<std::int32_t> altitude_if_said(std::optional<std::int32_t> altitude_ft, std::string_view transcript) {
  if (!altitude_ft) {
    return std::nullopt;
  }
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

double tailwind_component(const AerodromeController& c, std::string_view designator) {
  const std::size_t n = text::leading_digits(designator);
  if (n == 0) {
    return 0.0;
  }
  const auto number = text::parse_u16(designator.substr(0, n));
  if (!number || c.wind_speed_kt == 0) {
    return 0.0;
  }
  const double heading = static_cast<double>(*number % 36U) * 10.0;
  const double diff = (static_cast<double>(c.wind_direction_deg) - heading) * navdata::DEG_TO_RAD;
  return -static_cast<double>(c.wind_speed_kt) * std::cos(diff);
}

std::vector<std::string> taxiway_names(const AerodromeController& c) {
  std::vector<std::string> out;
  for (const auto& e : c.aerodrome.taxi_edges) {
    if (!e.is_runway && e.name && !text::trim(*e.name).empty()) {
      out.push_back(text::upper(*e.name));
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::optional<std::string> runway_for_takeoff(const AerodromeController& c, std::optional<std::string_view> named,
                                              double lat, double lon) {
  if (named) {
    const std::string want = normalise_designator(*named);
    for (const auto& r : c.aerodrome.runways) {
      for (const auto& e : r.ends) {
        if (normalise_designator(e.designator) == want) {
          return e.designator;
        }
      }
    }
  }
  if (!is_on_ground(c, lat, lon)) {
    return std::nullopt;
  }
  const auto where = navdata::position::locate(c.aerodrome, &c.taxi_graph, lat, lon);
  if (const auto* on = std::get_if<navdata::position::OnRunway>(&where); on != nullptr && on->from_threshold_m <= 400.0) {
    return on->designator;
  }
  const navdata::AptRunwayEnd* best = nullptr;
  double best_m = 400.0;
  for (const auto& r : c.aerodrome.runways) {
    for (const auto& e : r.ends) {
      const double d = navdata::distance_m(lat, lon, e.lat, e.lon);
      if (d <= best_m) {
        best = &e;
        best_m = d;
      }
    }
  }
  if (best != nullptr) {
    return best->designator;
  }
  return std::nullopt;
}

std::optional<RadialPosition> read_radial_position(std::string_view transcript) {
  const auto words = claim::claim_words(transcript);
  const auto at = std::find(words.begin(), words.end(), "radial");
  if (at == words.end()) {
    return std::nullopt;
  }
  const auto k = static_cast<std::size_t>(at - words.begin());
  auto radial_of = [](const std::string& w) -> std::optional<std::uint16_t> {
    const auto v = text::parse_u16(w);
    if (v && *v <= 360 && w.size() <= 3) {
      return v;
    }
    return std::nullopt;
  };
  auto is_unit = [](const std::string& w) {
    return w == "miles" || w == "mile" || w == "nm" || w == "millas" || w == "milla" || w == "mn" || w == "dme";
  };
  std::optional<std::uint16_t> radial;
  std::size_t first = k;  // the words that said the radial: [first, last)
  std::size_t last = k;
  // "the 270 radial" first, then "radial 270" or "radial 2 7 0"; a number
  // followed by a distance unit is the distance, not the radial.
  if (k > 0 && (radial = radial_of(words[k - 1]))) {
    first = k - 1;
  } else if (k + 1 < words.size()) {
    std::string joined;
    join_single_digits(std::span<const std::string>(words).subspan(k + 1), joined);
    if (joined.size() == 3 && (radial = radial_of(joined))) {
      last = k + 4;
    } else if (!(k + 2 < words.size() && is_unit(words[k + 2])) && (radial = radial_of(words[k + 1]))) {
      last = k + 2;
    }
  }
  if (!radial) {
    return std::nullopt;
  }
  RadialPosition out;
  out.radial = *radial;
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (i >= first && i < last) {
      continue;
    }
    if (is_unit(words[i + 1])) {
      if (const auto v = text::parse_u16(words[i])) {
        out.distance_nm = static_cast<double>(*v);
        break;
      }
    }
  }
  for (const auto& w : words) {
    if (w == "inbound" || w == "entrando" || w == "ingresando" || w == "acercandonos" || w == "acercandose") {
      out.direction = RadialReportDirection::Inbound;
      break;
    }
    if (w == "outbound" || w == "saliendo" || w == "alejandonos" || w == "alejandose") {
      out.direction = RadialReportDirection::Outbound;
      break;
    }
  }
  return out;
}

void set_atis_information(AerodromeController& c, AtisInformation information) {
  c.atis_information = std::move(information);
}

}  // namespace avrel::atc::ground
