#pragma once
// The forms the instructor's briefing and its check of the pilot's share: the
// wind across and along the runway, spoken headings and frequencies, and the
// three counts of a check.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <avrel/copilot/briefing_lines.hpp>
#include <avrel/copilot/flight_stats.hpp>

namespace avrel::copilot::briefing {

struct WindComponents {
  double crosswind = 0.0;  // never negative
  double headwind = 0.0;   // negative for a tailwind
  bool from_left = false;
};
// None unless the runway heading, the wind direction and its speed are all known.
std::optional<WindComponents> wind_components(const TakeoffBriefingData& data);

// Rounded, into 0..359, spoken as a heading.
std::string spoken_heading(double degrees, Language language);
// Spoken without the point word.
std::string spoken_frequency(std::uint32_t khz, Language language);

// Correct; wrong; omitted or mentioned without a figure. Unverified items count nowhere.
coach::BriefingCheckCounts check_counts(std::span<const CheckedItem> items);

}  // namespace avrel::copilot::briefing
