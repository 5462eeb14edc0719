// Callsign forms, operator category, level wording and pressure units.

#include <avrel/atc/common.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "text.hpp"

namespace avrel::atc::common {

namespace ops = phraseology::operators;
namespace num = phraseology::number;

std::string_view operator_kind_word(OperatorKind kind) noexcept {
  switch (kind) {
    case OperatorKind::Ga: return "ga";
    case OperatorKind::Airline: return "airline";
    case OperatorKind::Military: break;
  }
  return "military";
}

std::string_view category_basis_word(CategoryBasis basis) noexcept {
  switch (basis) {
    case CategoryBasis::Setting: return "setting";
    case CategoryBasis::Callsign: return "callsign";
    case CategoryBasis::AircraftCategories: return "aircraft categories";
    case CategoryBasis::AircraftType: return "aircraft type";
    case CategoryBasis::Default: break;
  }
  return "default";
}

std::string_view wake_category_name(WakeCategory wake) noexcept {
  switch (wake) {
    case WakeCategory::Light: return "Light";
    case WakeCategory::Medium: return "Medium";
    case WakeCategory::Heavy: return "Heavy";
    case WakeCategory::Super: break;
  }
  return "Super";
}

namespace {

std::string letters_and_digits(std::string_view s) {
  std::string out;
  for (const char c : s) {
    if (text::is_alnum(c)) {
      out.push_back(c);
    }
  }
  return out;
}

// The abbreviated form: in the United States the prefix and the last three
// characters (N172SP: "November Two Sierra Papa"), elsewhere the first and the
// last two.
std::optional<std::string> abbreviated_for_region(std::string_view registration, Language language,
                                                  std::string_view region) {
  if (region == "us" && registration.size() > 4) {
    const std::string kept = std::string(registration.substr(0, 1)) + std::string(registration.substr(registration.size() - 3));
    return phraseology::alphabet::spell(kept, language);
  }
  return ops::abbreviated_callsign(registration, language);
}

}  // namespace

std::optional<std::string> callsign_abbreviation(std::string_view callsign, const OperatorCategory& category,
                                                 Language language, std::string_view region,
                                                 std::span<const std::string> others) {
  if (ops::parse_callsign(callsign)) {
    return std::nullopt;
  }
  if (ops::classify_callsign(callsign) != ops::CallsignKind::Other) {
    return std::nullopt;
  }
  if (category.category != OperatorKind::Ga || region == "ar") {
    return std::nullopt;
  }
  const std::string own = letters_and_digits(callsign);
  auto mine = abbreviated_for_region(own, language, region);
  if (!mine) {
    return std::nullopt;
  }
  const std::string own_upper = text::upper(own);
  for (const auto& other : others) {
    const std::string theirs = letters_and_digits(other);
    if (text::upper(theirs) == own_upper) {
      continue;  // the same aircraft
    }
    if (abbreviated_for_region(theirs, language, region) == mine) {
      return std::nullopt;  // two aircraft would sound alike
    }
  }
  return mine;
}

void append_wake_word(std::string& text, const OperatorCategory& category, const CallsignContext& context) {
  const bool applies = context.region == "us" ||
                       (context.first_contact && (context.language != Language::Spanish || context.region == "ar"));
  if (!applies || !category.wake) {
    return;
  }
  if (*category.wake == WakeCategory::Heavy) {
    text += " Heavy";
  } else if (*category.wake == WakeCategory::Super) {
    text += " Super";
  }
}

namespace {

CallsignForms forms(std::string_view callsign, const OperatorCategory& category, const CallsignContext& context,
                    std::span<const std::string> others, std::uint32_t min_exchanges) {
  CallsignForms f;
  f.full = ops::spoken_callsign(callsign, context.language);
  f.spoken = f.full;
  if (!context.first_contact && context.exchanges > min_exchanges) {
    if (auto a = callsign_abbreviation(callsign, category, context.language, context.region, others)) {
      f.spoken = std::move(*a);
    }
  }
  append_wake_word(f.spoken, category, context);
  return f;
}

}  // namespace

CallsignForms callsign_forms(std::string_view callsign, const OperatorCategory& category,
                             const CallsignContext& context, std::span<const std::string> others) {
  return forms(callsign, category, context, others, 1);
}

std::string spoken_callsign(std::string_view callsign, const OperatorCategory& category,
                            const CallsignContext& context, std::span<const std::string> others) {
  return forms(callsign, category, context, others, 2).spoken;
}

OperatorCategory operator_category(std::string_view aircraft_type, std::optional<float> max_takeoff_kg,
                                   std::optional<std::uint32_t> flags, std::string_view callsign,
                                   std::string_view setting) {
  OperatorCategory out;
  if (aircraft_type == "A388") {
    out.wake = WakeCategory::Super;
  } else if (max_takeoff_kg) {
    const float m = *max_takeoff_kg;
    if (std::isnan(m)) {
      out.wake = WakeCategory::Medium;
    } else if (m >= 136000.0F) {
      out.wake = WakeCategory::Heavy;
    } else if (m > 7000.0F) {
      out.wake = WakeCategory::Medium;
    } else {
      out.wake = WakeCategory::Light;
    }
  }
  if (setting == "ga" || setting == "airline" || setting == "military") {
    out.category = setting == "ga" ? OperatorKind::Ga : setting == "airline" ? OperatorKind::Airline
                                                                              : OperatorKind::Military;
    out.basis = CategoryBasis::Setting;
    return out;
  }
  const auto kind = ops::classify_callsign(callsign);
  if (kind == ops::CallsignKind::Airline || kind == ops::CallsignKind::Military) {
    out.category = kind == ops::CallsignKind::Airline ? OperatorKind::Airline : OperatorKind::Military;
    out.basis = CategoryBasis::Callsign;
    return out;
  }
  if (flags) {
    out.basis = CategoryBasis::AircraftCategories;
    if ((*flags & 0x10U) != 0) {
      out.category = OperatorKind::Military;
      return out;
    }
    if ((*flags & 0x28U) != 0) {
      out.category = OperatorKind::Airline;
      return out;
    }
    if ((*flags & 0x07U) != 0) {
      out.category = OperatorKind::Ga;
      return out;
    }
  }
  if (ops::is_airline_type(aircraft_type)) {
    out.category = OperatorKind::Airline;
    out.basis = CategoryBasis::AircraftType;
  } else {
    out.category = OperatorKind::Ga;
    out.basis = CategoryBasis::Default;
  }
  return out;
}

std::string LevelRefusal::display() const {
  if (const auto* r = std::get_if<refusal::NotALevel>(&reason)) {
    return fmt::format("{} ft is not a level; instructions name {} ft or more", r->level_ft, 500);
  }
  if (const auto* r = std::get_if<refusal::BelowAerodrome>(&reason)) {
    return fmt::format("{} ft is less than {} ft above the aerodrome, which stands at {} ft", r->level_ft, 500,
                       r->elevation_ft);
  }
  const auto& t = std::get<refusal::TransitionLayer>(reason);
  return fmt::format("{} ft is in the transition layer, between the transition altitude {} ft and the transition "
                     "level at {} ft",
                     t.level_ft, t.transition_altitude_ft, t.transition_level_ft);
}

namespace {

std::uint16_t flight_level_of(std::uint64_t feet) noexcept {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>((feet + 50U) / 100U, 999U));
}

}  // namespace

std::string_view vertical_sense(std::uint32_t level_ft, bool current_known, double current_ft) {
  const double l = static_cast<double>(level_ft);
  if (current_known && std::isfinite(current_ft) && l > current_ft + 150.0) return "climb";
  if (current_known && std::isfinite(current_ft) && l < current_ft - 150.0) return "descend";
  return "maintain";
}

std::variant<LevelSlots, LevelRefusal> level_slots(std::uint32_t level, bool current_known, double current_ft,
                                                   const LevelContext& ctx, Language language) {
  const auto lv = static_cast<std::int64_t>(level);
  if (level < 500U) {
    return LevelRefusal{refusal::NotALevel{level}};
  }
  if (ctx.elevation_ft && lv < static_cast<std::int64_t>(*ctx.elevation_ft) + 500) {
    return LevelRefusal{refusal::BelowAerodrome{level, *ctx.elevation_ft}};
  }
  if (ctx.transition_altitude_ft && ctx.transition_level_ft && *ctx.transition_altitude_ft < lv &&
      lv < *ctx.transition_level_ft) {
    return LevelRefusal{refusal::TransitionLayer{level, *ctx.transition_altitude_ft, *ctx.transition_level_ft}};
  }
  LevelSlots out;
  const bool as_fl = ctx.transition_altitude_ft && *ctx.transition_altitude_ft > 0 && *ctx.transition_altitude_ft < lv;
  if (as_fl) {
    out.slots["altitude"] = num::flight_level(flight_level_of(level), language);
  } else {
    out.slots["altitude"] = num::feet(level, language);
    if (ctx.altimeter) {
      out.slots["qnh"] = num::altimeter_inhg(*ctx.altimeter);
      out.readback["altimeter"] = std::to_string(*ctx.altimeter);
    } else if (ctx.qnh_hpa) {
      out.slots["qnh"] = num::qnh(*ctx.qnh_hpa, language);
    }
  }
  out.slots[std::string(vertical_sense(level, current_known, current_ft))] = text::flag();
  out.readback["altitude"] = std::to_string(level);
  if (out.slots.contains("qnh") && !ctx.altimeter) {
    out.readback["qnh"] = std::to_string(*ctx.qnh_hpa);
  }
  return out;
}

std::optional<std::uint32_t> parse_level(std::string_view input) {
  std::string s = text::upper(text::trim(input));
  std::string_view v = s;
  bool fl = false;
  if (v.starts_with("FL")) {
    fl = true;
    v = text::trim(v.substr(2));
  }
  if (!v.empty() && v.front() == '+') {
    v.remove_prefix(1);
  }
  if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char c) { return text::is_digit(c); })) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  for (const char c : v) {
    n = n * 10U + static_cast<std::uint64_t>(c - '0');
  }
  if (n == 0) {
    return std::nullopt;
  }
  const std::uint64_t feet = (fl || n < 1000U) ? n * 100U : n;
  if (feet >= 60001U) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(feet);
}

bool uses_flight_level(std::uint32_t level, bool known, std::int32_t ta, bool fallback) noexcept {
  if (known && ta > 0) {
    return static_cast<std::int64_t>(level) > ta;
  }
  return fallback;
}

std::string level_words_by_flag(std::uint32_t level, bool as_fl, Language language) {
  return as_fl ? num::flight_level(flight_level_of(level), language) : num::feet(level, language);
}

std::string level_words(std::uint32_t level, std::optional<std::int32_t> ta, Language language) {
  return level_words_by_flag(level, ta && *ta > 0 && *ta < static_cast<std::int64_t>(level), language);
}

std::optional<std::string> vertical_limit_words(const navdata::airspace::VerticalLimit& limit, bool known, std::int32_t ta,
                                                Language language) {
  using K = navdata::airspace::VerticalLimit::Kind;
  switch (limit.kind) {
    case K::Ground: return phraseology::surface_word(language);
    case K::Msl: {
      if (limit.feet <= 0) {
        return phraseology::surface_word(language);
      }
      const auto feet = static_cast<std::uint32_t>(limit.feet);
      return level_words_by_flag(feet, known && ta > 0 && ta < limit.feet, language);
    }
    case K::FlightLevel: {
      const std::uint32_t feet = static_cast<std::uint32_t>(limit.level) * 100U;
      if (known && ta > 0 && static_cast<std::int64_t>(ta) >= static_cast<std::int64_t>(feet)) {
        return num::feet(feet, language);
      }
      return num::flight_level(limit.level, language);
    }
    case K::Agl:
    case K::Unlimited: break;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> qnh_from_hpa(double hpa) noexcept {
  if (!std::isfinite(hpa) || hpa < 850.0 || hpa > 1100.0) {
    return std::nullopt;
  }
  return avrel::common::saturating_cast<std::uint16_t>(std::floor(hpa + 0.001));
}

std::optional<std::uint16_t> qnh_hpa(float pascals) noexcept { return qnh_from_hpa(static_cast<double>(pascals) / 100.0); }

std::optional<std::uint16_t> altimeter_hundredths(double hpa) noexcept {
  if (!std::isfinite(hpa) || hpa < 850.0 || hpa > 1100.0) {
    return std::nullopt;
  }
  return avrel::common::saturating_cast<std::uint16_t>(std::floor(hpa / 33.86389 * 100.0 + 0.001));
}

std::optional<std::uint16_t> altimeter_hundredths_from_pa(float pascals) noexcept {
  return altimeter_hundredths(static_cast<double>(pascals) / 100.0);
}

std::optional<std::string> pressure_words(bool north_american, std::optional<std::uint16_t> qnh,
                                          std::optional<std::uint16_t> altimeter, Language language) {
  if (language == Language::Spanish || !north_american) {
    if (qnh) {
      return num::qnh(*qnh, language);
    }
    return std::nullopt;
  }
  if (altimeter) {
    std::string words = num::altimeter_inhg(*altimeter);
    if (!words.empty()) {
      return words;
    }
  }
  if (qnh) {
    return num::qnh(*qnh, Language::English);
  }
  return std::nullopt;
}

namespace {

std::string without_leading_zeros(std::string_view s) {
  while (!s.empty() && s.front() == '0') {
    s.remove_prefix(1);
  }
  return std::string(s);
}

}  // namespace

bool approach_serves_runway(std::string_view runway, std::string_view ident) {
  const auto named = runway_of_approach_ident(ident);
  return named && without_leading_zeros(*named) == runway;
}

RunwayRelation relative_to_runway(const RunwayGeometry& g, double lat, double lon) noexcept {
  const double d = navdata::distance_nm(g.threshold_lat, g.threshold_lon, lat, lon);
  if (d < 0.000001) {
    return {false, -0.0};
  }
  const double b = navdata::initial_bearing_deg(g.threshold_lat, g.threshold_lon, lat, lon);
  const double r = (b - g.heading_true) * navdata::DEG_TO_RAD;
  const double along = d * std::cos(r);
  const double lateral = d * std::sin(r);
  return {along >= -4.0 && along < 0.0 && std::fabs(lateral) <= 0.6, -along};
}

std::optional<ApproachKindAndRunway> approach_kind_and_runway(std::string_view ident) {
  auto runway = runway_of_approach_ident(ident);
  if (!runway) {
    return std::nullopt;
  }
  return ApproachKindAndRunway{std::string(approach_kind_of_ident(ident)), std::move(*runway)};
}

}  // namespace avrel::atc::common
