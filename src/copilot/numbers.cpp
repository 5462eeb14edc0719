// The numbers of a manoeuvre as they stand now, for the fact sheet: the
// pivotal altitude at this ground speed, the turn performance at this
// airspeed and air, and the navaids about which a manoeuvre is flown.

#include <cmath>

#include <avrel/copilot/drill.hpp>
#include <avrel/copilot/facts.hpp>

#include "fact_forms.hpp"
#include "fact_slots.hpp"

namespace avrel::copilot::coach {
namespace {

namespace forms = facts::forms;

constexpr double kNumbersMsPerKnot = 0.514444444;
constexpr double kNumbersFeetPerMetre = 3.280839895;
constexpr double kNumbersGravity = 9.80665;

void pivotal_altitude(const CoachSample& s, const NumberLine& line) {
  if (!(s.groundspeed_kt >= 20.0)) return;
  const double v = s.groundspeed_kt * kNumbersMsPerKnot;
  const double pivotal = v * v / kNumbersGravity * kNumbersFeetPerMetre;
  const double agl = s.height_above_ground_ft;
  facts::Slots slots;
  slots.insert_or_assign("gs", forms::plain(s.groundspeed_kt));
  slots.insert_or_assign("pivotal", forms::plain(pivotal));
  slots.insert_or_assign("agl", forms::plain(agl > 0.0 ? agl : 0.0));
  slots.insert_or_assign("difference", forms::plain(std::fabs(pivotal - agl)));
  slots[pivotal >= agl ? "climb" : "descend"] = "1";
  line("now-pivotal-altitude", slots);
}

void turn_performance(const CoachSample& s, const facts::CoachContext& context, const NumberLine& line) {
  if (!(s.indicated_airspeed_kt >= 20.0)) return;
  const double pa = s.qnh_hpa > 0.0 ? s.altitude_ft + (1013.25 - s.qnh_hpa) * 27.0 : s.altitude_ft;
  const double density_altitude = (s.temperature_c - (15.0 - 2.0 * pa / 1000.0)) * 120.0 + pa;
  const double tas = s.indicated_airspeed_kt * (1.0 + 0.02 * density_altitude / 1000.0);
  facts::Slots slots;
  slots.insert_or_assign("ias", forms::plain(s.indicated_airspeed_kt));
  slots.insert_or_assign("tas", forms::plain(tas));
  slots.insert_or_assign("medium_bank", forms::plain(30.0));
  slots.insert_or_assign("steep_bank", forms::plain(45.0));
  slots.insert_or_assign("medium_g", forms::two_decimals(1.1547005383792515));
  slots.insert_or_assign("steep_g", forms::two_decimals(1.414213562373095));
  slots.insert_or_assign("standard_rate_bank", forms::plain(std::max(tas, 0.0) / 10.0 + 7.0));
  slots.insert_or_assign("steep_radius", forms::one_decimal(drill::turn_radius_nm(45.0, tas).radius_nm));
  if (const auto stall = facts::landing_stall_speed_kt(s.vso_kt, context.aircraft_type)) {
    const double vs = *stall;
    slots["steep_stall"] = forms::plain(vs * 1.189207115002721);
    slots["vso"] = forms::plain(vs);
  }
  line("now-turn-performance", slots);
}

// The lines as kept phrase lines.
std::vector<PhraseLine> collected(const std::function<void(const NumberLine&)>& make) {
  std::vector<PhraseLine> lines;
  make([&](std::string_view key, const facts::Slots& slots) { lines.push_back({std::string(key), slots.to_map()}); });
  return lines;
}

}  // namespace

std::vector<PhraseLine> navaid_lines(const std::vector<facts::NavaidFact>& navaids) {
  std::vector<PhraseLine> lines;
  lines.reserve(navaids.size());
  for (const auto& n : navaids) lines.push_back(PhraseLine{"now-navaid", facts::navaid_slots(n)});
  return lines;
}

std::vector<PhraseLine> turn_performance(const CoachSample& s, const facts::CoachContext& context) {
  return collected([&](const NumberLine& line) { turn_performance(s, context, line); });
}

void each_manoeuvre_number(std::string_view id, const CoachSample& sample, const facts::CoachContext& context,
                           const NumberLine& line) {
  if (id == "pivotal-altitude") {
    pivotal_altitude(sample, line);
  } else if (id == "steep-turns" || id == "chandelle" || id == "lazy-eight") {
    turn_performance(sample, context, line);
  } else if (id == "dme-arc" || id == "holding-entry" || id == "course-reversal") {
    facts::Slots room;
    for (const auto& n : context.navaids) {
      facts::write_navaid_slots(room, n);
      line("now-navaid", room);
    }
    turn_performance(sample, context, line);
  }
}

std::vector<PhraseLine> manoeuvre_numbers(std::string_view id, const CoachSample& sample,
                                          const facts::CoachContext& context) {
  return collected([&](const NumberLine& line) { each_manoeuvre_number(id, sample, context, line); });
}

}  // namespace avrel::copilot::coach
