#pragma once
// A stand-in for the responder's answer path: the claim checks first, then
// the controller's dispatch; a transmitted answer's read-back items are kept.

#include <avrel/atc/ground.hpp>

#include <ostream>
#include <string>

#include "fixture.hpp"

namespace avrel::atc::testing {

// Decide: a pilot call. WordReadback: words after a clearance. The others
// are the controller's own initiative between calls: releasing a held
// request, the go-around instruction, and the runway change call (the
// transcript holds the previous runway).
enum class Path : std::uint8_t { Decide, WordReadback, Release, GoAroundInstruction, RunwayChange };

// The rest of the aircraft view a call is made with.
struct Sky {
  std::vector<TrafficTarget> traffic;
  double now = 0.0;  // zulu seconds
  double heading_deg = 0.0;
  std::optional<double> magnetic_variation_deg;
  double ground_speed_kt = 0.0;
  std::optional<std::uint32_t> ceiling_ft;
  std::optional<std::uint16_t> gust_kt;
};

struct Call {
  Point where;
  bool on_ground = true;
  AerodromeStation station = AerodromeStation::Ground;
  llm::Intent intent;
  std::string transcript;
  Path path = Path::Decide;
  Sky sky = {};
};

// A target at p, `height_ft` above the fixture aerodrome.
TrafficTarget target_at(Point p, double height_ft, double vertical_speed_fpm = 0.0);

inline constexpr std::string_view kCallsign = "LV-ABC";

std::optional<ControllerResponse> answer_call(AerodromeController& c, const Call& call);

// Readable dump for failure messages.
std::string describe(const std::optional<ControllerResponse>& r);

}  // namespace avrel::atc::testing
