#pragma once
// The facts of the coming takeoff that the instructor's own briefing and its
// check of the pilot's briefing both read, each figure with where it came from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace avrel::copilot::briefing {

// Where a figure came from; ABSENT in a figure's source means there is no figure.
enum class FigureSource : std::uint8_t {
  efb_profile = 0,    // the pilot's aircraft profile in the EFB service
  owner_default = 1,  // a built-in default (the 800 ft turnback height)
  controller = 2,
  navigator = 3,  // the flight plan in the simulator's navigator
  efb_plan = 4,
  simulator = 5,
  absent = 255,
};

// "source-efb-profile", ...; empty for an absent figure.
std::string_view source_key(FigureSource source) noexcept;

struct Figure {
  double value = 0.0;
  FigureSource source = FigureSource::absent;

  bool exists() const noexcept { return source != FigureSource::absent; }
  static Figure none() noexcept { return {}; }
  friend bool operator==(const Figure&, const Figure&) = default;
};

struct DepartureUnknown {
  friend bool operator==(const DepartureUnknown&, const DepartureUnknown&) = default;
};
struct StraightOut {
  FigureSource source = FigureSource::simulator;
  friend bool operator==(const StraightOut&, const StraightOut&) = default;
};
struct Turn {
  std::optional<std::string> toward;  // the fix or place turned toward
  double heading_deg = 0.0;
  std::uint8_t side = 0;  // 0 left, 1 right
  FigureSource source = FigureSource::simulator;
  friend bool operator==(const Turn&, const Turn&) = default;
};
using DepartureRoute = std::variant<DepartureUnknown, StraightOut, Turn>;

// Speeds in knots, heights and altitudes in feet, frequencies in kHz;
// the runway heading and the wind direction in the same north reference.
struct TakeoffBriefingData {
  std::optional<double> elevation_ft;
  std::optional<double> runway_heading;
  std::optional<double> wind_direction;
  std::optional<double> wind_speed_kt;
  std::optional<std::string> airport;
  std::optional<std::string> runway;
  std::optional<std::string> taxi_route;
  std::optional<std::string> sid;
  DepartureRoute departure;
  std::optional<std::uint32_t> ground_khz;
  std::optional<std::uint32_t> tower_khz;
  std::optional<std::uint32_t> departure_khz;
  Figure vr;
  Figure vx;
  Figure vy;
  Figure v1;
  Figure vg;
  Figure demonstrated_crosswind;
  Figure flap_retraction_ft;
  Figure turnback_ft;
  Figure initial_altitude_ft;
  std::optional<std::uint16_t> squawk;
  bool ifr = false;
  bool rules_known = false;
  bool multi_engine = false;
  bool efb_profile = false;

  friend bool operator==(const TakeoffBriefingData&, const TakeoffBriefingData&) = default;
};

}  // namespace avrel::copilot::briefing
