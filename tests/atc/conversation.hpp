#pragma once
// A stand-in for the responder's answer path: the claim checks first, then
// the controller's dispatch; a transmitted answer's read-back items are kept.

#include <avrel/atc/ground.hpp>

#include <ostream>
#include <string>

#include "fixture.hpp"

namespace avrel::atc::testing {

enum class Path : std::uint8_t { Decide, WordReadback };

struct Call {
  Point where;
  bool on_ground = true;
  AerodromeStation station = AerodromeStation::Ground;
  llm::Intent intent;
  std::string transcript;
  Path path = Path::Decide;
};

inline constexpr std::string_view kCallsign = "LV-ABC";

std::optional<ControllerResponse> answer_call(AerodromeController& c, const Call& call);

// Readable dump for failure messages.
std::string describe(const std::optional<ControllerResponse>& r);

}  // namespace avrel::atc::testing
