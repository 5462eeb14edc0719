#pragma once
// What a step is measured against (its targets, read from the plan step) and
// how it is measured while it is flown: deviations, bank, rollout, course and
// glide path, the reference circle, stalls and recovery, and the touchdown
// matched to a runway threshold. The accumulators are reset at delivery and
// turned into the step's 34 metric fields when it ends.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "avrel/efb/transit_plan.hpp"
#include "avrel/efb/transit_run.hpp"
#include "avrel/scenarios/flight_sample.hpp"
#include "avrel/scenarios/holding.hpp"

namespace avrel::scenarios {

enum class RecoveryKind : std::uint8_t { none, stall, attitude };

struct StepTargets {
  std::optional<double> altitude_ft;
  std::optional<double> heading_deg;
  std::optional<double> speed_kt;
  std::optional<double> bank_deg;
  std::optional<double> minima_ft;
  std::uint8_t manoeuvre_class = 0;  // 1 for the turning manoeuvres
  bool course_deviation = false;
  bool glide_path = false;
  bool slow_flight_or_stall = false;
  RecoveryKind recovery = RecoveryKind::none;
  bool landing_expected = false;
  bool operator==(const StepTargets&) const = default;
};

// The targets of a plan step.
StepTargets step_targets(const efb::transit_plan::PlanStep& step);

// The arc a step is to fly: its centre and radius.
struct MetricsReference {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double radius_nm = 0.0;
  bool operator==(const MetricsReference&) const = default;
};

// A runway of the current aerodrome: its threshold, true heading and width.
struct Runway {
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
  double true_heading_deg = 0.0;
  double width_m = 0.0;
  bool operator==(const Runway&) const = default;
};

// The step metrics being gathered for one delivered step.
class StepMeasure {
 public:
  StepMeasure() = default;
  StepMeasure(StepTargets targets, std::uint64_t start_ms,
              std::optional<MetricsReference> reference) noexcept
      : targets_(std::move(targets)), start_ms_(start_ms), reference_(reference) {}

  void accumulate(const FlightSample& s) noexcept;
  efb::transit_run::StepMetrics metrics(std::uint64_t now_ms) const;
  // Distance along the matched runway and offset from its centre line, feet.
  std::optional<std::pair<double, double>> touchdown_offsets() const noexcept;

  bool recovered() const noexcept { return recovered_; }
  const StepTargets& targets() const noexcept { return targets_; }

  // Filled by the other rules of the step.
  std::vector<Runway> runways;
  std::optional<bool> readback_correct;
  std::optional<std::uint32_t> hold_laps;
  std::optional<std::uint32_t> report_delay_s;
  std::optional<bool> landed;
  HoldMetrics hold;

 private:
  struct Stat {
    bool started = false;
    double max = 0.0, sum = 0.0;
    std::uint64_t count = 0;
    void add(double v) noexcept;
  };
  struct Touchdown {
    double latitude_deg, longitude_deg, true_heading_deg, vs_fpm;
  };
  // What the touchdown needs of the last sample in the air (kept without the
  // sample's wind list, so the update stays free of allocation).
  struct Airborne {
    std::uint64_t time_ms;
    double agl_ft, vs_fpm, latitude_deg, longitude_deg;
  };

  StepTargets targets_;
  std::uint64_t start_ms_ = 0;
  std::optional<MetricsReference> reference_;
  std::uint64_t samples_ = 0;
  std::uint64_t last_ms_ = 0;
  Stat altitude_, heading_, speed_, course_;
  std::optional<double> below_max_, above_max_;
  std::optional<double> bank_max_;
  double bank_sum_ = 0.0;
  std::uint64_t bank_count_ = 0;
  bool rolled_in_ = false;
  std::optional<double> rollout_heading_;
  std::optional<double> lowest_ft_;
  std::optional<double> glide_max_;
  bool circle_started_ = false;
  std::optional<double> circle_max_;
  std::optional<double> slip_max_;
  bool bank_reached_ = false;
  std::optional<double> previous_bank_;
  std::optional<double> bank_dev_max_;
  bool stall_seen_ = false, unusual_seen_ = false, recovered_ = false;
  bool recovery_running_ = false;
  std::uint64_t recovery_start_ms_ = 0;
  std::optional<Airborne> previous_airborne_;
  std::optional<Touchdown> touchdown_;
};

}  // namespace avrel::scenarios
