// Traffic information (asked for and unprompted), airspace activity and
// reported hazards.

#include <avrel/atc/common.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <cmath>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

constexpr double kTrafficRangeNm = 10.0;
constexpr double kCloseTrafficNm = 3.0;
constexpr double kVicinityTrafficNm = 5.0;

// The nearest target worth calling, when the aircraft's position is known;
// `within_nm`: a caller with no use for a farther one does not look beyond.
std::optional<traffic_info::TrafficInfo> nearest_traffic(const AerodromeController& c,
                                                         double within_nm = kTrafficRangeNm) {
  if (!c.view.position) {
    return std::nullopt;
  }
  auto list = traffic_info::relevant_traffic_within(c.view.position->lat, c.view.position->lon, c.view.altitude_ft,
                                                    c.view.heading_deg, c.view.traffic, 1, within_nm);
  if (list.empty()) {
    return std::nullopt;
  }
  return list.front();
}

bool within(const std::optional<double>& then, double now, double seconds) {
  return then && common::elapsed_s(now, *then) < seconds;
}

bool flying_clear_of_ground(const AerodromeController& c) { return !c.view.on_ground && c.view.height_ft >= 300.0; }

// Same level (none) or a difference no larger than `feet`.
bool level_close(const traffic_info::TrafficInfo& t, std::int32_t feet) {
  return !t.relative_level_ft || std::abs(static_cast<std::int64_t>(*t.relative_level_ft)) <= feet;
}

AerodromeStation unprompted_station(const AerodromeController& c) {
  return c.aerodrome.frequency_of_kind(navdata::FrequencyKind::tower) != nullptr ? AerodromeStation::Tower
                                                                                 : AerodromeStation::Ground;
}

// The station's name and the callsign's words are kept on the controller:
// the unprompted calls come from the same station to the same aircraft call
// after call, and making both again was most of an answer's work.
ControllerResponse traffic_answer(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  const traffic_info::TrafficInfo& t, std::string_view extra_flag) {
  TextMap slots = traffic_info::traffic_slots(t, c.language);
  if (!extra_flag.empty()) {
    slots[std::string(extra_flag)] = text::flag();
  }
  const std::string& name = c.traffic_call_station.name(c.aerodrome, station, c.language, c.region);
  const std::string& words = c.traffic_call_callsign.words(callsign, c.language);
  return reply_with_names(c, "traffic-information", words, station, name, std::move(slots), {});
}

}  // namespace

ControllerResponse traffic_report(AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                  bool in_sight) {
  if (in_sight) {
    c.traffic_calls.in_sight_at = c.view.now;
    return reply_with(c, "traffic-in-sight-acknowledged", callsign, station, {}, {});
  }
  if (const auto t = nearest_traffic(c)) {
    return traffic_answer(c, callsign, station, *t, "update");
  }
  return reply_with(c, "traffic-no-factor", callsign, station, {}, {});
}

std::optional<ControllerResponse> close_traffic_information(AerodromeController& c, std::string_view callsign) {
  const double now = c.view.now;
  auto& memory = c.traffic_calls;
  if (!flying_clear_of_ground(c) || within(memory.in_sight_at, now, 120.0)) {
    return std::nullopt;
  }
  // Within the two minutes after a call, only an insistence may follow, and
  // only once, from 25 s on: the traffic is not looked at before that.
  const bool called = within(memory.close_call_at, now, 120.0);
  if (called && (memory.insisted || common::elapsed_s(now, *memory.close_call_at) < 25.0)) {
    return std::nullopt;
  }
  const auto t = nearest_traffic(c, kCloseTrafficNm);
  if (!t || !level_close(*t, 1000)) {
    return std::nullopt;
  }
  if (!called) {
    memory.close_call_at = now;
    memory.insisted = false;
    return traffic_answer(c, callsign, unprompted_station(c), *t, {});
  }
  // Called 25 s to two minutes ago, not insisted on yet.
  if (t->distance_nm <= 2.0) {
    memory.insisted = true;
    return traffic_answer(c, callsign, unprompted_station(c), *t, "insisted");
  }
  return std::nullopt;
}

std::optional<ControllerResponse> traffic_information(AerodromeController& c, std::string_view callsign) {
  const double now = c.view.now;
  auto& memory = c.traffic_calls;
  if (!c.radar_identified || !flying_clear_of_ground(c) || within(memory.in_sight_at, now, 300.0) ||
      within(memory.close_call_at, now, 120.0)) {
    return std::nullopt;
  }
  const auto t = nearest_traffic(c, kVicinityTrafficNm);
  if (!t || !level_close(*t, 1500)) {
    return std::nullopt;
  }
  if (within(memory.vicinity_call_at, now, 120.0)) {
    return std::nullopt;
  }
  if (within(memory.vicinity_call_at, now, 300.0) && memory.vicinity_distance_nm - t->distance_nm < 1.0) {
    return std::nullopt;
  }
  memory.vicinity_call_at = now;
  memory.vicinity_distance_nm = t->distance_nm;
  return traffic_answer(c, callsign, unprompted_station(c), *t, {});
}

ControllerResponse activity_information(const AerodromeController& c, std::string_view callsign,
                                        AerodromeStation station, std::string_view activity,
                                        const std::optional<ActivityArea>& area) {
  TextMap slots{{"activity", phraseology::activity_word(activity, c.language)}};
  if (!area) {
    return reply_with(c, "activity-none", callsign, station, std::move(slots), {});
  }
  slots["area"] = area->name;
  const auto& transition = c.aerodrome.transition_alt;
  const bool known = transition && *transition > 0;
  const auto words = [&](const std::optional<navdata::airspace::VerticalLimit>& limit) -> std::optional<std::string> {
    if (!limit) {
      return std::nullopt;
    }
    return common::vertical_limit_words(*limit, known, known ? *transition : 0, c.language);
  };
  if (auto floor = words(area->floor)) {
    slots["floor"] = std::move(*floor);
  }
  if (auto ceiling = words(area->ceiling)) {
    slots["ceiling"] = std::move(*ceiling);
  }
  return reply_with(c, "activity-area", callsign, station, std::move(slots), {});
}

ControllerResponse hazard_report(const AerodromeController& c, std::string_view callsign, AerodromeStation station,
                                 std::optional<std::string_view> hazard) {
  TextMap slots;
  if (hazard && (*hazard == "runway" || *hazard == "birds")) {
    slots["coordinate"] = text::flag();
  }
  return reply_with(c, "hazard-acknowledged", callsign, station, std::move(slots), {});
}

}  // namespace avrel::atc::ground
