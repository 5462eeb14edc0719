// The controller's information services: runway condition, wind and QNH on
// request, another aerodrome's METAR in words, the ATIS read on request, the
// radio check, the unprompted QNH update, and the lists of places and
// published approaches it keeps.

#include <avrel/atc/answers.hpp>
#include <avrel/atc/common.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/apt.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/phraseology/weather.hpp>

#include <algorithm>
#include <cmath>
#include <string>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

// The simulator's 0-15 runway condition as a condition word.
std::string_view weather_condition_key(std::uint8_t value) noexcept {
  // The tests run upwards and each limit belongs to the lower band, so their order matters: 3 is
  // "wet", 4 is "water". Everything from 13 up, even above 15, ends as "snow_ice".
  if (value == 0) {
    return "dry";
  }
  if (value <= 3) {
    return "wet";
  }
  if (value <= 6) {
    return "water";
  }
  if (value <= 9) {
    return "snow";
  }
  if (value <= 12) {
    return "ice";
  }
  return "snow_ice";
}

std::string_view weather_cover_key(navdata::CloudCover cover) noexcept {
  // There is no default case: None, or a value outside the enumeration, falls through to the empty
  // key.
  switch (cover) {
    case navdata::CloudCover::Few: return "few";
    case navdata::CloudCover::Scattered: return "scattered";
    case navdata::CloudCover::Broken: return "broken";
    case navdata::CloudCover::Overcast: return "overcast";
    case navdata::CloudCover::VerticalVisibility: return "vertical_visibility";
    case navdata::CloudCover::None: break;
  }
  return "";
}

// Puts the comma before an item only when something already precedes it, so "rain", "" and "mist"
// become "rain, mist" with no stray separator.
void weather_append_listed(std::string& list, const std::string& item) {
  if (item.empty()) {
    return;  // a group without wording is left out rather than said as a gap
  }
  if (!list.empty()) {
    list += ", ";
  }
  list += item;
}

std::string weather_metar_wind(const navdata::MetarWind& wind, Language language) {
  // The variable wording has no place for a direction or a gust, so both are left out even if the
  // report has them.
  if (wind.variable) {
    const bool es = language == Language::Spanish;
    return std::string(es ? "viento variable " : "wind variable ") +
           num::digit_words(std::to_string(wind.speed_kt), language) + (es ? " nudos" : " knots");
  }
  // A report without a direction is passed on as 0, because num::wind is given a plain number
  // here.
  return num::wind(wind.direction_deg.value_or(0), wind.speed_kt, wind.gust_kt, language);
}

}  // namespace

// Answers one request from the controller's current values without changing them. With no subject
// named it answers with the QNH. A subject it does not know gives no response at all, which
// differs from "weather-unavailable", the reply for a known subject whose value is missing.
std::optional<ControllerResponse> weather_request(const AerodromeController& c, std::string_view callsign,
                                                  AerodromeStation station, std::optional<std::string_view> what,
                                                  std::optional<std::uint16_t> stated_qnh_hpa) {
  const std::string_view word = what.value_or("qnh");
  TextMap slots;
  TextMap readback;
  if (word == "runway_condition") {
    // The reading is optional and is dereferenced below, so this test has to come first.
    if (!c.view.runway_friction) {
      return reply_with(c, "weather-unavailable", callsign, station, {}, {});
    }
    slots["runway"] = num::runway_designator(c.runway_in_use, c.language);
    slots["condition"] = phraseology::runway_condition_phrase(weather_condition_key(*c.view.runway_friction), c.language);
    return reply_with(c, "runway-condition-report", callsign, station, std::move(slots), {});
  }
  if (word == "wind") {
    slots["wind"] = num::wind(c.wind_direction_deg, c.wind_speed_kt, c.view.gust_kt, c.language);
    return reply_with(c, "wind-report", callsign, station, std::move(slots), {});
  }
  if (word == "qnh") {
    // Must come before the hPa test, or an aerodrome that works in inches would be answered in
    // hPa. A QNH stated by the pilot is not compared on this path.
    if (altimeter_in_inches(c)) {
      add_pressure(c, slots, readback);
      return reply_with(c, "qnh-report", callsign, station, std::move(slots), std::move(readback));
    }
    if (!c.weather.qnh_hpa) {
      return reply_with(c, "weather-unavailable", callsign, station, {}, {});
    }
    const std::uint16_t known = *c.weather.qnh_hpa;
    slots["qnh"] = num::qnh(known, c.language);
    // With 1013 known, a stated 1013 is confirmed and needs no readback. A stated 1003 gets
    // "readback-incorrect" with 1013 as the correction, and no stated value gets the plain report.
    if (stated_qnh_hpa && *stated_qnh_hpa == known) {
      return reply_with(c, "qnh-confirmed", callsign, station, std::move(slots), {});
    }
    // The slot holds the spoken words, while the readback holds plain digits to compare the
    // pilot's answer with.
    readback["qnh"] = text::decimal(known);
    if (stated_qnh_hpa) {
      slots["correction"] = num::qnh(known, c.language);
      return reply_with(c, "readback-incorrect", callsign, station, std::move(slots), std::move(readback));
    }
    return reply_with(c, "qnh-report", callsign, station, std::move(slots), std::move(readback));
  }
  return std::nullopt;
}

std::optional<ControllerResponse> weather_answer(AerodromeController& c, std::string_view callsign,
                                                 AerodromeStation station, std::optional<std::string_view> what,
                                                 std::optional<std::uint16_t> qnh_hpa) {
  return weather_request(c, callsign, station, what, qnh_hpa);
}

// Puts a decoded METAR into words, group by group. A group missing from the METAR leaves its slot
// unset rather than empty, so the wording has to cope with any of them being absent.
ControllerResponse weather_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  std::string_view airport_name, const std::optional<navdata::DecodedMetar>& metar) {
  TextMap slots;
  slots["airport"] = std::string(airport_name);
  // The airport name is already in the slots, so the refusal can still say which aerodrome was
  // asked about.
  if (!metar) {
    return reply_with(c, "weather-unavailable", callsign, station, std::move(slots), {});
  }
  const Language language = c.language;
  if (metar->wind) {
    slots["wind"] = weather_metar_wind(*metar->wind, language);
  }
  std::optional<std::uint32_t> visibility_m = metar->visibility_m;
  // Statute miles are used only when there is no value in metres: 10 miles become 16093.44,
  // rounded to 16093.
  if (!visibility_m && metar->visibility_sm) {
    const double metres = std::round(*metar->visibility_sm * 1609.344);
    // Negative and non-finite distances become 0, and the cast then holds very large ones to the
    // range of the target type.
    visibility_m = avrel::common::saturating_cast<std::uint32_t>(std::isfinite(metres) ? std::max(metres, 0.0) : 0.0);
  }
  if (visibility_m) {
    // Both conditions are needed: a Spanish reply uses the metric wording even at a North American
    // aerodrome.
    const bool statute = language == Language::English && common::north_american_phraseology(c.aerodrome);
    slots["visibility"] = statute ? num::visibility_statute(*visibility_m) : num::visibility(*visibility_m, language);
  }
  std::string weather;
  for (const auto& group : metar->weather) {
    weather_append_listed(weather, phraseology::weather_group_phrase(group, language));
  }
  if (!weather.empty()) {
    slots["weather"] = std::move(weather);
  }
  std::string clouds;
  for (const auto& layer : metar->clouds) {
    // Stays empty when the layer has no height, so cloud_layer_phrase can tell that apart from a
    // height of 0.
    std::optional<std::int32_t> height;
    if (layer.height_ft) {
      height = avrel::common::saturating_cast<std::int32_t>(*layer.height_ft);
    }
    std::optional<std::string_view> type;
    if (layer.cloud_type) {
      type = *layer.cloud_type;
    }
    weather_append_listed(clouds, phraseology::cloud_layer_phrase(weather_cover_key(layer.cover), height, type, language));
  }
  if (!clouds.empty()) {
    slots["clouds"] = std::move(clouds);
  }
  if (metar->temperature_c) {
    slots["temperature"] = common::temperature_text(*metar->temperature_c, language);
  }
  if (metar->dew_point_c) {
    slots["dewpoint"] = common::temperature_text(*metar->dew_point_c, language);
  }
  // A pressure outside 850 to 1100 hPa is left out rather than read to the pilot. NaN fails both
  // comparisons and is left out too.
  if (metar->qnh_hpa && *metar->qnh_hpa >= 850.0 && *metar->qnh_hpa <= 1100.0) {
    // Where the ATIS gives the altimeter in inches, the METAR asked for does too.
    const auto inches = says_altimeter(c) ? common::altimeter_hundredths(*metar->qnh_hpa) : std::nullopt;
    // QNH is rounded down, so 1013.9 gives 1013. The small addition keeps a value such as
    // 1012.9999, a hair short through floating-point error, from dropping to 1012.
    const auto hpa = avrel::common::saturating_cast<std::uint16_t>(std::floor(*metar->qnh_hpa + 0.001));
    // Falls back to hPa when there is no value in inches.
    slots["qnh"] = inches ? num::altimeter_inhg(*inches) : num::qnh(hpa, language);
  }
  return reply_with(c, "weather-report", callsign, station, std::move(slots), {});
}

// Prefers the information already held by the controller, so the answer agrees with it. Otherwise
// it assembles a report from the present values for this answer only; the report is not stored in
// the controller.
std::optional<ControllerResponse> atis_request(AerodromeController& c, std::string_view callsign,
                                               AerodromeStation station) {
  AtisInformation information;
  if (c.atis_information) {
    information = *c.atis_information;
  } else {
    AtisReport& report = information.report;
    report.runway = c.runway_in_use;
    report.approach = approach_for_runway_in_use(c);
    report.visibility_m = c.weather.visibility_m;
    report.temperature_c = c.weather.temperature_c;
    report.dewpoint_c = c.weather.dewpoint_c;
    report.qnh_hpa = c.weather.qnh_hpa;
    report.altimeter = c.weather.altimeter;
    report.gust_kt = c.view.gust_kt;
    report.wind = AtisWind{c.wind_direction_deg, c.wind_speed_kt};
    // Tested first because the level is dereferenced. Without one, the report's transition level
    // keeps its initial value.
    if (c.aerodrome.transition_level) {
      report.transition_level_ft = common::parse_level(*c.aerodrome.transition_level);
    }
    report.north_american = common::north_american_phraseology(c.aerodrome);
    information.issued_at = c.view.now;
    // Anything outside A to Z, such as a letter not yet set, is replaced by A.
    information.letter = (c.atis_letter >= 'A' && c.atis_letter <= 'Z') ? c.atis_letter : 'A';
  }
  return station::atis_report_answer(phraseology::operators::spoken_callsign(callsign, c.language),
                                     station_name(c, station), information, c.language);
}

std::optional<ControllerResponse> radio_check(AerodromeController& c, std::string_view callsign,
                                              AerodromeStation station) {
  return reply_with(c, "radio-check", callsign, station, {}, {});
}

// Unlike weather_request, it speaks the value handed in and does not look at the controller's
// stored QNH. The readback carries the same number, so 1018 is both announced and expected back.
ControllerResponse qnh_update_call(const AerodromeController& c, std::string_view callsign, std::uint16_t qnh_hpa) {
  TextMap slots;
  TextMap readback;
  slots["qnh"] = num::qnh(qnh_hpa, c.language);
  readback["qnh"] = text::decimal(qnh_hpa);
  // The call comes from the station the pilot should be listening to: ground before takeoff and
  // after landing, tower in the air.
  const AerodromeStation station = c.view.on_ground ? AerodromeStation::Ground : AerodromeStation::Tower;
  return reply_with(c, "qnh-update", callsign, station, std::move(slots), std::move(readback));
}

void places_near_aerodrome(AerodromeController& c, std::span<const navdata::EarthNavaid> navaids) {
  // The full list is copied before it is filtered, so the controller does not depend on the
  // caller's span. That span must not point into place_navaids itself, because assign replaces the
  // contents while reading them.
  c.place_navaids.assign(navaids.begin(), navaids.end());
  if (const auto reference = navdata::airport_reference_point(c.aerodrome)) {
    c.navaids = common::places_near_point(c.place_navaids, reference->lat, reference->lon);
  } else {
    // Without a reference point no distance can be worked out, so places from an earlier call are
    // dropped rather than kept.
    c.navaids.clear();
  }
}

// Lists each pairing of approach kind and runway once. Approaches whose ident yields no runway are
// left out.
std::vector<PublishedApproach> published_approaches(const AerodromeController& c) {
  std::vector<PublishedApproach> out;
  for (const auto& p : c.procedures) {
    if (p.kind != navdata::cifp::ProcedureKind::Approach) {
      continue;
    }
    if (auto runway = common::runway_of_approach_ident(p.ident)) {
      out.push_back(PublishedApproach{std::string(common::approach_kind_of_ident(p.ident)), std::move(*runway)});
    }
  }
  // Sorting has to come first, because std::unique removes only neighbouring duplicates. Two
  // procedures that reduce to the same kind and runway then leave one entry.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace avrel::atc::ground
