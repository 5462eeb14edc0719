#pragma once
// What the instructor keeps of how the whole flight is flown, for the flight
// debrief: limit exceedances, takeoffs and landings, transponder and icing
// exposure, fuel and takeoff-setting warnings and the briefing result. Four
// trackers fold each sample into it; nothing here ever clears it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <avrel/copilot/sample.hpp>

namespace avrel::copilot::coach {

struct Callout;

struct TakeoffRecord {
  std::optional<double> climb_average_kt;
  std::optional<double> flap_retraction_agl_ft;
  std::optional<double> briefed_vr_kt;
  std::optional<double> briefed_vy_kt;
  std::optional<double> briefed_flap_height_ft;
  double liftoff_time_s = 0.0;
  double liftoff_ias_kt = 0.0;
  double liftoff_flap_ratio = 0.0;
  bool parking_brake_roll = false;

  friend bool operator==(const TakeoffRecord&, const TakeoffRecord&) = default;
};

struct LandingRecord {
  double touchdown_time_s = 0.0;
  double touchdown_sink_fpm = 0.0;  // never negative
  double touchdown_ias_kt = 0.0;
  double worst_final_sink_fpm = 0.0;
  double worst_final_bank_deg = 0.0;
  bool gear_up = false;

  friend bool operator==(const LandingRecord&, const LandingRecord&) = default;
};

// One limit watched in episodes: an episode starts on the first airborne
// sample past the limit and lasts while it stays past it.
struct Exceedance {
  double worst = 0.0;
  double seconds = 0.0;
  std::uint32_t episodes = 0;
  bool active = false;

  friend bool operator==(const Exceedance&, const Exceedance&) = default;
};

struct MixtureLow {
  double percent = 0.0;
  double density_altitude_ft = 0.0;
  friend bool operator==(const MixtureLow&, const MixtureLow&) = default;
};
struct FuelImbalance {
  double worst_kg = 0.0;
  double limit_kg = 0.0;
  friend bool operator==(const FuelImbalance&, const FuelImbalance&) = default;
};
struct FuelEndurance {
  double minutes = 0.0;
  double reserve_minutes = 0.0;
  friend bool operator==(const FuelEndurance&, const FuelEndurance&) = default;
};
struct SquawkMismatch {
  std::uint16_t assigned = 0;
  double seconds = 0.0;
  friend bool operator==(const SquawkMismatch&, const SquawkMismatch&) = default;
};
struct IcingExposure {
  double seconds = 0.0;
  double lowest_oat_c = 0.0;
  friend bool operator==(const IcingExposure&, const IcingExposure&) = default;
};
// The counts of the pilot's takeoff briefing as the instructor checked it.
struct BriefingCheckCounts {
  std::uint32_t correct = 0;
  std::uint32_t wrong = 0;
  std::uint32_t omitted = 0;  // omitted, or mentioned without a figure
  friend bool operator==(const BriefingCheckCounts&, const BriefingCheckCounts&) = default;
};

struct FlightStats {
  std::optional<MixtureLow> leanest_mixture;
  std::optional<double> worst_trim_percent;
  std::optional<FuelImbalance> fuel_imbalance;
  std::optional<FuelEndurance> lowest_endurance;
  std::optional<SquawkMismatch> squawk_mismatch;
  std::optional<double> not_replying_s;
  std::optional<IcingExposure> icing;
  std::vector<TakeoffRecord> takeoffs;
  std::vector<LandingRecord> landings;
  std::optional<BriefingCheckCounts> briefing_check;

  Exceedance vne;
  Exceedance vfe;
  Exceedance bank;  // worst is the excess beyond 60 degrees
  Exceedance stall;
  Exceedance sink;  // worst is the sink rate itself
  double worst_altitude_deviation_ft = 0.0;
  std::uint32_t altitude_deviations = 0;
  double fastest_taxi_kt = 0.0;
  double airborne_s = 0.0;
  bool instructor_briefed = false;

  // Working state of the trackers.
  std::optional<CoachSample> previous;
  std::optional<double> transponder_last_s;
  std::optional<double> icing_last_s;
  std::optional<double> mismatch_timer_s;
  std::optional<double> not_replying_timer_s;
  std::optional<double> icing_lowest_c;
  std::optional<std::uint16_t> tracked_assigned;
  double climb_sum_kt = 0.0;
  std::uint32_t climb_count = 0;
  double approach_worst_sink_fpm = 0.0;
  double approach_worst_bank_deg = 0.0;
  double icing_total_s = 0.0;
  bool brake_roll = false;
  bool climb_average_done = false;
};

// The figures of the pilot's checked takeoff briefing that the trackers hand
// to each new takeoff; all none when no briefing was checked.
struct BriefedValues {
  std::optional<double> vr_kt;
  std::optional<double> vy_kt;
  std::optional<double> flap_height_ft;
};

struct TransponderValues {
  std::optional<std::uint16_t> assigned;  // four octal digits written as decimal (4721)
  std::uint32_t code = 0;                 // the code set, written the same way
  std::uint32_t mode = 0;                 // 0 off, 1 standby, 4 test, 2, 3, 5..7 replying
};

// The sample's limits, takeoffs, landings, taxi speed and airborne time.
// `altitude_deviation` is the "deviation" of an "altitude-deviation" callout
// of this sample, when there was one.
void track_flight(FlightStats& stats, const CoachSample& sample, const BriefedValues& briefed,
                  std::optional<double> altitude_deviation);
// The mixture, trim and fuel figures of this sample's callouts.
void track_callout_values(FlightStats& stats, const CoachSample& sample, std::span<const Callout> callouts);
void track_transponder(FlightStats& stats, const CoachSample& sample, const TransponderValues& transponder);
// Time in visible moisture at or below 5 degrees C with the pitot heat off.
void track_icing(FlightStats& stats, const CoachSample& sample);

}  // namespace avrel::copilot::coach
