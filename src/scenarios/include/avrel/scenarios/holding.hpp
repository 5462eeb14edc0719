#pragma once
// Steps flown around a fix, judged over the ground: the lap counter (passes
// over the fix in the reference direction), the hold tracker (arrival, the
// entry flown, leg times, highest speed) and the entry a heading calls for.
// Flat-earth nautical miles around the fix; angles in degrees.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "avrel/efb/command_enums.hpp"

namespace avrel::scenarios {

using efb::HoldEntry;

// The step's fix or point as the carrier gives it at delivery.
struct DeliveryFix {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double course_deg = 0.0;  // true; the reference course and the hold's inbound course
  bool right_turns = true;
  bool operator==(const DeliveryFix&) const = default;
};

class LapCounter {
 public:
  LapCounter(double latitude_deg, double longitude_deg, double reference_course_deg) noexcept
      : lat_(latitude_deg), lon_(longitude_deg), course_(reference_course_deg) {}
  void update(double latitude_deg, double longitude_deg, double true_heading_deg) noexcept;
  std::uint32_t laps() const noexcept { return laps_; }

 private:
  double lat_, lon_, course_;
  bool near_ = false;
  double closest_nm_ = 0.0;
  double closest_heading_ = 0.0;
  bool first_pass_seen_ = false;
  std::uint32_t laps_ = 0;
};

struct HoldMetrics {
  std::optional<std::uint32_t> arrival_heading_deg;
  std::optional<std::uint32_t> outbound_min_s, outbound_max_s;
  std::optional<std::uint32_t> inbound_min_s, inbound_max_s;
  std::optional<std::uint32_t> speed_max_kt;
  std::optional<HoldEntry> entry;
  bool operator==(const HoldMetrics&) const = default;
};

class HoldTracker {
 public:
  HoldTracker(double latitude_deg, double longitude_deg, double inbound_course_deg,
              bool right_turns) noexcept;
  void update(std::uint64_t time_ms, double latitude_deg, double longitude_deg,
              double true_heading_deg, double heading_mag_deg, double roll_deg,
              double indicated_airspeed_kt) noexcept;
  HoldMetrics metrics() const noexcept;

  static constexpr std::size_t max_legs = 12;

 private:
  struct Segment {
    std::uint64_t start_ms = 0;
    double sum_cos = 0.0, sum_sin = 0.0;
  };
  struct Closed {
    std::uint64_t duration_ms = 0;
    double mean_heading = 0.0;
  };
  struct Timing {
    bool running = false;
    std::uint64_t start_ms = 0;
  };
  void take_arrival(double d, double heading_mag, double true_heading) noexcept;
  static void record(std::vector<std::uint32_t>& legs, Timing& t, std::uint64_t now) noexcept;

  double lat_, lon_, inbound_, outbound_;
  bool right_;
  bool arrived_ = false;
  double closest_nm_ = 0.0;
  double closest_heading_mag_ = 0.0;
  bool passed_ = false;
  double arrival_heading_mag_ = 0.0;
  std::optional<double> previous_heading_;
  std::optional<Segment> segment_;
  std::optional<Closed> longest_;
  bool armed_ = false, turned_away_ = false, evaluated_ = false;
  double net_turn_ = 0.0;
  std::optional<HoldEntry> entry_;
  std::optional<double> previous_along_;
  bool abeam_ = false;
  std::uint64_t abeam_ms_ = 0;
  Timing outbound_timing_, inbound_timing_;
  std::optional<double> speed_max_;
  std::vector<std::uint32_t> outbound_legs_, inbound_legs_;
};

namespace holding {

// The unsigned angle between two directions, in [0, 180].
double fold(double a) noexcept;

// The entry for a heading towards a hold, and the alternative when the
// heading lies within 5° of a sector line. Both angles in one reference.
std::pair<HoldEntry, std::optional<HoldEntry>> entry_for_heading(double heading_deg,
                                                                 double inbound_course_deg,
                                                                 bool right_turns) noexcept;

}  // namespace holding
}  // namespace avrel::scenarios
