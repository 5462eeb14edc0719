#include "avrel/copilot/monitor.hpp"

#include <cmath>
#include <numbers>
#include <cstdint>
#include <set>
#include <utility>

#include <fmt/format.h>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/airspace.hpp>
#include <avrel/phraseology/number.hpp>

#include "fact_forms.hpp"

namespace avrel::copilot::coach {
namespace {

namespace forms = facts::forms;
using navdata::airspace::AirspaceClass;

constexpr double kShortRepeatS = 30.0;
constexpr double kLongRepeatS = 120.0;

// An angle brought into [-180, 180).
double monitor_half_circle(double degrees) noexcept {
  const double full = into_full_circle(degrees);
  return full >= 180.0 ? full - 360.0 : full;
}

struct CrosswindPart {
  double component_kt = 0.0;
  bool left = false;
};

CrosswindPart monitor_crosswind(double runway_heading_deg, double wind_from_deg, double wind_kt) noexcept {
  const double d = monitor_half_circle(wind_from_deg - runway_heading_deg) * std::numbers::pi / 180.0;
  const double s = std::sin(d);
  return {std::fabs(std::max(wind_kt, 0.0) * s), s < 0.0};
}

bool monitor_controlled(const AirspaceClass& c) noexcept {
  using K = AirspaceClass::Kind;
  return (c.kind == K::Class && c.letter >= 'A' && c.letter <= 'D') || c.kind == K::ControlZone;
}

// A hectopascal value as the phraseology says a QNH.
std::string monitor_qnh_words(double hpa, Language language) {
  return phraseology::number::qnh(common::saturating_cast<std::uint16_t>(std::round(hpa)), language);
}

// One sample's pass: the floor below which nothing is queued.
class MonitorPass {
 public:
  MonitorPass(CoachState& state, const CoachSample& sample, std::optional<Severity> lowest)
      : state_(state), now_(sample.clock_s), lowest_(lowest) {}

  bool push(std::string_view id, Severity severity, std::string_view key, SlotMap slots, double repeat_s) {
    if (!lowest_ || severity < *lowest_) return false;
    return push_callout(state_, out_, now_, id, severity, key, std::move(slots), repeat_s);
  }
  std::vector<Callout> take() { return std::move(out_); }

 private:
  CoachState& state_;
  double now_;
  std::optional<Severity> lowest_;
  std::vector<Callout> out_;
};

void monitor_ground(const CoachSample& s, MonitorPass& pass, MonitorMemory& memory) {
  memory.bank_since.reset();
  if (s.phase == "taxi" && s.groundspeed_kt > 25.0) {
    pass.push("taxi-too-fast", Severity::caution, "taxi-too-fast", {{"gs", forms::whole(s.groundspeed_kt)}},
              kLongRepeatS);
  }
  if (s.parking_brake_ratio > 0.5 && s.engines_running && (s.groundspeed_kt > 3.0 || s.phase == "taxi")) {
    pass.push("parking-brake-set", Severity::caution, "parking-brake-set", {}, kLongRepeatS);
  }
}

void monitor_bank(const CoachSample& s, MonitorPass& pass, MonitorMemory& memory) {
  const double bank = std::fabs(s.bank_deg);
  // The slots only for a call pushed: on most samples the bank is shallow.
  const auto slots = [&] {
    SlotMap out{{"bank", forms::whole(bank)}};
    add_side_slot(out, s.bank_deg < 0.0);
    return out;
  };
  if (bank > 60.0) {
    pass.push("steep-bank", Severity::warning, "steep-bank-warning", slots(), kShortRepeatS);
  } else if (bank > 45.0) {
    if (!memory.bank_since) memory.bank_since = s.clock_s;
    if (s.clock_s - *memory.bank_since >= 3.0) {
      pass.push("steep-bank", Severity::caution, "steep-bank", slots(), kLongRepeatS);
    }
  } else {
    memory.bank_since.reset();
  }
}

void monitor_air(const CoachSample& s, MonitorPass& pass, MonitorMemory& memory) {
  const double ias = s.indicated_airspeed_kt;
  if (s.vne_kt > 0.0 && ias > s.vne_kt) {
    pass.push("overspeed", Severity::warning, "overspeed",
              {{"ias", forms::whole(ias)}, {"excess", forms::whole(ias - s.vne_kt)}}, kShortRepeatS);
  }
  if (s.vfe_kt > 0.0 && s.flap_ratio > 0.1 && ias > s.vfe_kt) {
    pass.push("flap-overspeed", Severity::caution, "flap-overspeed",
              {{"ias", forms::whole(ias)}, {"excess", forms::whole(ias - s.vfe_kt)}}, kLongRepeatS);
  }
  if ((s.vso_kt > 0.0 && s.flap_ratio <= 0.1 && ias < 1.1 * s.vso_kt) || s.stall_warning) {
    pass.push("approaching-stall", Severity::warning, "approaching-stall", {{"ias", forms::whole(ias)}},
              kShortRepeatS);
  }
  monitor_bank(s, pass, memory);
  if (std::fabs(s.pitch_deg) > 25.0) {
    SlotMap slots{{"pitch", forms::whole(std::fabs(s.pitch_deg))}};
    slots[s.pitch_deg > 0.0 ? "nose_up" : "nose_down"] = "1";
    pass.push("unusual-pitch", Severity::caution, "unusual-pitch", std::move(slots), kLongRepeatS);
  }
  if (s.vertical_speed_fpm < -1500.0 && s.height_above_ground_ft < 1500.0) {
    pass.push("high-descent-rate-low", Severity::warning, "high-descent-rate-low",
              {{"rate", forms::whole(-s.vertical_speed_fpm)}, {"agl", forms::whole(s.height_above_ground_ft)}},
              kShortRepeatS);
  }
  if ((s.phase == "approach" || s.phase == "landing") && s.gear_retractable && !s.gear_down &&
      s.vertical_speed_fpm < 0.0 && s.height_above_ground_ft < 500.0) {
    pass.push("gear-up-on-final", Severity::warning, "gear-up-on-final",
              {{"agl", forms::whole(s.height_above_ground_ft)}}, kShortRepeatS);
  }
  if (std::isfinite(s.fuel_flow_kg_h) && s.fuel_flow_kg_h > 0.0 && std::isfinite(s.fuel_kg) && s.fuel_kg >= 0.0) {
    const double minutes = s.fuel_kg / s.fuel_flow_kg_h * 60.0;
    if (minutes < 30.0) {
      pass.push("low-fuel", Severity::warning, "low-fuel-warning", {{"minutes", forms::whole(minutes)}},
                kShortRepeatS);
    } else if (minutes < 45.0) {
      pass.push("low-fuel", Severity::caution, "low-fuel-caution", {{"minutes", forms::whole(minutes)}},
                kLongRepeatS);
    }
  }
}

void monitor_weather(const CoachSample& s, const facts::CoachContext& context, MonitorPass& pass,
                     MonitorMemory& memory, Language language) {
  if ((s.on_ground || s.height_above_ground_ft < 3000.0) && s.qnh_hpa > 0.0 &&
      std::fabs(s.altimeter_hpa - s.qnh_hpa) >= 2.0) {
    pass.push("altimeter-mismatch", Severity::caution, "altimeter-mismatch",
              {{"altimeter", monitor_qnh_words(s.altimeter_hpa, language)},
               {"qnh", monitor_qnh_words(s.qnh_hpa, language)}},
              kLongRepeatS);
  }

  const std::string ident = context.aerodrome ? context.aerodrome->icao : std::string();
  const bool poor_visibility = s.visibility_sm > 0.0 && s.visibility_sm < 3.0;
  std::optional<std::uint32_t> ceiling;
  if (context.metar) ceiling = context.metar->ceiling_ft();
  const bool low_ceiling = ceiling && *ceiling < 1500;
  if ((poor_visibility || low_ceiling) && memory.marginal_vfr_ident != ident) {
    SlotMap slots;
    if (poor_visibility) slots["visibility"] = fmt::format("{:.1f}", s.visibility_sm);
    if (low_ceiling) slots["ceiling"] = fmt::format("{}", *ceiling);
    if (pass.push("marginal-vfr", Severity::information, "marginal-vfr", std::move(slots), kLongRepeatS)) {
      memory.marginal_vfr_ident = ident;
    }
  }

  if (s.wind_kt >= 25.0) {
    pass.push("strong-wind", Severity::caution, "strong-wind",
              {{"direction", forms::whole(s.wind_from_deg)}, {"speed", forms::whole(s.wind_kt)}}, kLongRepeatS);
  }
  if (context.aerodrome && context.aerodrome->runway_heading_deg && context.aerodrome->runway) {
    const CrosswindPart cross = monitor_crosswind(*context.aerodrome->runway_heading_deg, s.wind_from_deg, s.wind_kt);
    if (cross.component_kt >= 15.0) {
      SlotMap slots{{"crosswind", forms::whole(cross.component_kt)}, {"runway", *context.aerodrome->runway}};
      add_side_slot(slots, cross.left);
      pass.push("crosswind-limit", Severity::caution, "crosswind-limit", std::move(slots), kLongRepeatS);
    }
  }
}

void monitor_airspace(const CoachSample& s, const facts::CoachContext& context, MonitorPass& pass,
                      MonitorMemory& memory) {
  std::set<std::string, std::less<>> inside;
  for (const facts::AirspaceFact& a : context.airspaces) {
    if (monitor_controlled(navdata::airspace::parse_openair_class(a.airspace_class))) {
      inside.insert(a.airspace_class + "|" + a.name);
    }
  }
  if (!s.on_ground) {
    for (const std::string& key : inside) {
      if (memory.controlled_airspaces.contains(key)) continue;
      const auto bar = key.find('|');
      SlotMap slots{{"name", key.substr(bar + 1)}};
      const AirspaceClass c = navdata::airspace::parse_openair_class(std::string_view(key).substr(0, bar));
      if (c.kind == AirspaceClass::Kind::Class) {
        slots["letter"] = std::string(1, c.letter);
      } else {
        slots["control_zone"] = "1";
      }
      pass.push("entering-controlled-airspace", Severity::information, "entering-controlled-airspace",
                std::move(slots), 0.0);
    }
  }
  memory.controlled_airspaces = std::move(inside);
}

void monitor_aerodrome(const CoachSample& s, const facts::CoachContext& context, MonitorPass& pass,
                       MonitorMemory& memory, Language language) {
  std::optional<std::string> key;
  if (context.aerodrome) key = context.aerodrome->icao;
  if (!s.on_ground && key && key != memory.last_aerodrome && context.aerodrome->distance_nm <= 10.0) {
    const facts::CoachAerodrome& a = *context.aerodrome;
    SlotMap slots{{"name", a.name}, {"distance_nm", forms::whole(a.distance_nm)}};
    if (a.tower_khz) slots["tower"] = phraseology::number::frequency(*a.tower_khz, false, language);
    pass.push("approaching-airport", Severity::information, "approaching-airport", std::move(slots), 0.0);
  }
  memory.last_aerodrome = std::move(key);
}

}  // namespace

bool push_callout(CoachState& state, std::vector<Callout>& list, double now, std::string_view id, Severity severity,
                  std::string_view key, SlotMap slots, double repeat_s) {
  auto& last_said = state.monitor.last_said;
  const auto found = last_said.find(id);
  if (found != last_said.end() && now - found->second < repeat_s) return false;
  if (found != last_said.end()) {
    found->second = now;
  } else {
    last_said.emplace(std::string(id), now);
  }
  list.push_back(Callout{std::string(id), std::string(key), std::move(slots), severity, repeat_s});
  return true;
}

void add_side_slot(SlotMap& slots, bool left) { slots[left ? "left" : "right"] = "1"; }

WindSide crosswind_side(std::optional<double> runway_heading_deg, std::optional<double> wind_from_deg,
                        bool wind_known, double wind_kt) {
  if (!runway_heading_deg || !wind_from_deg || !wind_known) return WindSide::none;
  const CrosswindPart cross = monitor_crosswind(*runway_heading_deg, *wind_from_deg, wind_kt);
  if (!(cross.component_kt >= 3.0)) return WindSide::none;
  return cross.left ? WindSide::left : WindSide::right;
}

HeadingAdvice heading_advice(double current_deg, double target_deg, std::string_view label, std::uint8_t kind) {
  const double difference = monitor_half_circle(target_deg - current_deg);
  if (std::fabs(difference) <= 15.0) return OnHeading{kind};
  const double rounded = std::round(into_full_circle(target_deg) / 5.0) * 5.0;
  return TurnToHeading{std::string(label), into_full_circle(rounded), difference >= 0.0, kind};
}

std::vector<Callout> flight_monitor(CoachState& state, const CoachSample& sample, const facts::CoachContext& context,
                                    std::optional<Severity> lowest) {
  if (sample.paused) return {};
  MonitorPass pass(state, sample, lowest);
  MonitorMemory& memory = state.monitor;
  if (sample.on_ground) {
    monitor_ground(sample, pass, memory);
  } else {
    monitor_air(sample, pass, memory);
  }
  monitor_weather(sample, context, pass, memory, state.language());
  monitor_airspace(sample, context, pass, memory);
  monitor_aerodrome(sample, context, pass, memory, state.language());
  return pass.take();
}

}  // namespace avrel::copilot::coach
