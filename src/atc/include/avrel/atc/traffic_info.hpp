#pragma once
// Talking about other aircraft and about the runway: which targets are worth
// a traffic call and its slots, whether a target (or the own aircraft) is on,
// over or about to use a runway, what a transponder sample means for the
// controller, and the aircraft type tags of real-traffic sources. All pure;
// the transponder watch is state the caller owns.

#include <avrel/atc/common.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::atc {

namespace traffic_info {

// An aircraft type designator: 2 to 4 ASCII letters or digits, upper-cased.
struct ShortTag {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
  std::string_view text() const noexcept { return {bytes.data(), length}; }
  friend bool operator==(const ShortTag&, const ShortTag&) = default;
};

// The tag of a type text: trimmed, 2 to 4 ASCII letters or digits; none otherwise.
std::optional<ShortTag> is_short_tag(std::string_view text) noexcept;

}  // namespace traffic_info

// Another aircraft of the simulator's traffic list.
struct TrafficTarget {
  double lat = 0.0;
  double lon = 0.0;
  double altitude_ft = 0.0;  // above sea level
  double vertical_speed_fpm = 0.0;
  // Simulator traffic reports none; a source that does gives it here.
  std::optional<double> ground_speed_kt;
  // The type, when a real-traffic source named one.
  std::optional<traffic_info::ShortTag> type;
};

namespace traffic_info {

// One target worth calling, as seen from the own aircraft.
struct TrafficInfo {
  std::optional<std::int32_t> relative_level_ft;  // rounded to 100 ft; none within 100 ft
  std::string_view octant;                        // "north" ... "northwest"
  double distance_nm = 0.0;
  std::optional<ShortTag> type;
  std::uint8_t clock = 12;  // 1 to 12, 12 ahead
  friend bool operator==(const TrafficInfo&, const TrafficInfo&) = default;
};

// Targets from 0.1 to 10 NM, nearest first (equal distances by clock), at most `limit`.
std::vector<TrafficInfo> relevant_traffic(double lat, double lon, double altitude_ft, double heading_true,
                                          std::span<const TrafficTarget> traffic, std::size_t limit);
// The same list cut at `within_nm` (no more than 10): the nearest `limit`
// of those targets, for a caller that has no use for farther ones.
std::vector<TrafficInfo> relevant_traffic_within(double lat, double lon, double altitude_ft, double heading_true,
                                                 std::span<const TrafficTarget> traffic, std::size_t limit,
                                                 double within_nm);
// "oclock", "distance", "relative" or "same_level", "type" or "type_unknown".
TextMap traffic_slots(const TrafficInfo& info, Language language);
// "north" ... "northwest": eight points 45 degrees wide, centred on north.
std::string_view compass_octant(double bearing_deg) noexcept;
// Where (lat, lon) is from a place: "one two miles north of Paine" / "una
// dos millas al norte de Paine", the distance rounded and at least one mile.
std::string position_from(double place_lat, double place_lon, std::string_view place, double lat, double lon,
                          Language language);

enum class RunwayOccupancy : std::uint8_t { OnRunway = 0, Departing = 1, Clear = 2, AboutToUse = 4 };

// How fast a target moves. The airborne check calls a target departing when
// its ground speed is above 100 kt; simulator traffic has no ground speed, so
// there climbing faster than 100 fpm counts instead.
struct Motion {
  std::optional<double> ground_speed_kt;
  double vertical_speed_fpm = 0.0;
};
Motion motion_of(const TrafficTarget& target) noexcept;

// OnRunway, Departing or Clear. `height_ft` is above the aerodrome.
RunwayOccupancy runway_position_of(const RunwayGeometry& runway, double lat, double lon, double height_ft,
                                   bool airborne_check, const Motion& motion) noexcept;
// Fast enough along the runway, or climbing when the speed is not known: only
// such a target 100 ft or more up can be departing.
inline bool moving_off(const Motion& motion) noexcept {
  return motion.ground_speed_kt ? *motion.ground_speed_kt > 100.0 : motion.vertical_speed_fpm > 100.0;
}
// Whether runway_status can count a target `height_ft` above the aerodrome
// moving so: below 1,500 ft, and up from 100 ft only one moving off. The
// others are clear wherever they are; a caller may leave them out of the
// list (inline: a caller sifts a whole list on the sample it reads it).
inline bool may_occupy_runway(double height_ft, const Motion& motion) noexcept {
  return height_ft < 1500.0 && (height_ft < 100.0 || moving_off(motion));
}
// OnRunway when any target is on it, else Departing when any departs, else Clear.
RunwayOccupancy runway_status(const RunwayGeometry& runway, double elevation_ft,
                              std::span<const TrafficTarget> traffic) noexcept;
// What runway_status works out of the runway alone (the threshold's bounds
// and how far from it a target can count), kept by a caller that asks about
// the same runway sample after sample; `made_of` tells whether it still fits.
class RunwayReach {
 public:
  explicit RunwayReach(const RunwayGeometry& runway) noexcept;
  bool made_of(const RunwayGeometry& runway) const noexcept;
  const RunwayGeometry& runway() const noexcept { return runway_; }
  const navdata::DistanceFloor& floor() const noexcept { return floor_; }
  double reach_term() const noexcept { return reach_term_; }

 private:
  RunwayGeometry runway_;
  navdata::DistanceFloor floor_;
  double reach_term_;
};
// The same as runway_status(reach.runway(), elevation_ft, traffic).
RunwayOccupancy runway_status(const RunwayReach& reach, double elevation_ft,
                              std::span<const TrafficTarget> traffic) noexcept;

// The own aircraft as the ambient tick hands it in.
struct OwnRunwayView {
  double lat = 0.0;
  double lon = 0.0;
  double height_ft = 0.0;  // above ground
  double ground_speed_kt = 0.0;
  bool on_ground = false;
  bool takeoff_cleared = false;
};
RunwayOccupancy own_runway_position(const RunwayGeometry& runway, const OwnRunwayView& own) noexcept;
RunwayOccupancy runway_status_with(const RunwayGeometry& runway, const std::optional<OwnRunwayView>& own,
                                   double elevation_ft, std::span<const TrafficTarget> traffic) noexcept;

// --- Transponder events ---------------------------------------------------------

enum class EmergencySquawk : std::uint8_t { General = 0, RadioFailure = 1, Unlawful = 2 };

struct TransponderSample {
  double time_s = 0.0;  // simulator zulu seconds
  std::int32_t code = 0;
  std::int32_t mode = 0;
  std::optional<std::uint16_t> assigned;
  bool ident = false;
  bool should_reply = false;
};

// Per flight; starts with nothing assigned.
struct SquawkWatch {
  bool watching = false;
  bool assigned_known = false;
  std::uint16_t assigned_code = 0;
  double assigned_at = 0.0;
  std::uint32_t reminders = 0;
  bool reminded = false;
  double reminded_at = 0.0;
  bool off_reminded = false;
  double off_reminded_at = 0.0;
  bool last_ident = false;
  std::optional<EmergencySquawk> emergency;
};

namespace squawk_event {
struct WrongCode {
  std::uint16_t assigned = 0;
  std::uint16_t actual = 0;  // within 0 to 7777
  friend bool operator==(const WrongCode&, const WrongCode&) = default;
};
struct TransponderOff {
  friend bool operator==(const TransponderOff&, const TransponderOff&) = default;
};
struct Ident {
  friend bool operator==(const Ident&, const Ident&) = default;
};
struct EmergencyCode {
  EmergencySquawk which = EmergencySquawk::General;
  friend bool operator==(const EmergencyCode&, const EmergencyCode&) = default;
};
}  // namespace squawk_event
using SquawkEvent =
    std::variant<squawk_event::WrongCode, squawk_event::TransponderOff, squawk_event::Ident, squawk_event::EmergencyCode>;

// The events of one sample, in the order TransponderOff, WrongCode, Ident
// (an emergency code comes alone).
std::vector<SquawkEvent> squawk_events(SquawkWatch& watch, const TransponderSample& sample);

}  // namespace traffic_info
}  // namespace avrel::atc
