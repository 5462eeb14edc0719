// The pacing of a drill's corrections: a persisting deviation is neither
// repeated every few seconds nor left unsaid while it grows.

#include <array>
#include <cmath>
#include <vector>

#include <avrel/copilot/drill.hpp>

namespace avrel::copilot::coach {
namespace {

// Decides, for each correction key, whether a deviation is voiced as a first correction, as a
// "still" reminder or not at all. record notes that the deviation is present and keeps a short
// history, decide reads this without changing it, and mark_said moves the counters and times on
// which the next decision rests. A line that is spoken but not marked would therefore be treated
// as unsaid. An episode ends after a long enough gap in sightings, while the count for the drill
// carries on.
constexpr double kRecentSpanS = 5.0;
constexpr double kRecentStepS = 1.0;
constexpr double kTrendSpanS = 4.5;
constexpr double kLongestWaitS = 240.0;
constexpr std::uint8_t kMostPerDrill = 6;

// Stops at 255 because wrapping to 0 would make a much repeated correction look like one never
// said.
std::uint8_t saturated_increment(std::uint8_t n) noexcept { return n == 255 ? n : static_cast<std::uint8_t>(n + 1); }

// The recent values and this one never rise and end below 98 % of the first:
// the pilot is already correcting.
bool shrinking(const TrackerEntry& entry, double magnitude, double now) {
  std::vector<double> values;
  for (const auto& [at, value] : entry.recent) {
    if (now - at <= kTrendSpanS) values.push_back(value);
  }
  values.push_back(std::fabs(magnitude));
  // Two points are too few to call a trend.
  if (values.size() < 3) return false;
  for (std::size_t i = 1; i < values.size(); ++i) {
    if (values[i] > values[i - 1]) return false;
  }
  // From 200, values of 200, 180, 170 count as shrinking since 170 is below 196; 200, 199, 198 do
  // not. Equal neighbours are accepted.
  return values.back() < values.front() - 0.02 * values.front();
}

}  // namespace

void CorrectionTracker::record(std::string_view key, double magnitude, double now) {
  auto it = entries.find(key);
  if (it == entries.end()) it = entries.emplace(std::string(key), TrackerEntry{}).first;
  TrackerEntry& entry = it->second;
  // A gap closes the episode only if something was said in it. The drill's count is kept, so a
  // deviation that comes and goes still uses up its allowance.
  if (entry.said_in_episode > 0 && now - entry.last_seen_at > gap_seconds) {
    entry.said_in_episode = 0;
    entry.recent.clear();
  }
  entry.last_seen_at = now;
  // A non-finite magnitude still refreshes the sighting time above, but must not enter the history
  // used for the trend.
  if (!std::isfinite(magnitude)) return;
  if (entry.recent.empty() || now - entry.recent.back().first >= kRecentStepS) {
    entry.recent.emplace_back(now, std::fabs(magnitude));
  }
  while (!entry.recent.empty() && now - entry.recent.front().first > kRecentSpanS) entry.recent.pop_front();
}

CorrectionDecision CorrectionTracker::decide(std::string_view key, double magnitude, double now) const {
  const auto it = entries.find(key);
  if (it == entries.end()) return CorrectionDecision::correct;
  const TrackerEntry& entry = it->second;
  if (entry.said_in_episode == 0) {
    // The first mention in an episode is a plain correction in any style, until six mentions in
    // the drill silence styles other than full.
    return style != CoachingStyle::full && entry.said_in_drill >= kMostPerDrill ? CorrectionDecision::silent
                                                                                : CorrectionDecision::correct;
  }
  if (style == CoachingStyle::full) return CorrectionDecision::correct;
  if (style == CoachingStyle::off) return CorrectionDecision::silent;
  // Allows at most three mentions in an episode before silence.
  if (entry.said_in_episode > 3 || entry.said_in_drill > 5) return CorrectionDecision::silent;
  const bool finite = std::isfinite(magnitude);
  if (finite && shrinking(entry, magnitude, now)) return CorrectionDecision::silent;
  // The wait doubles with each mention: a base of 30 s would give 30, 60 and 120 s. The count is
  // at least 1 here, so the exponent is never negative.
  const double wait =
      std::min(std::ldexp(base_interval_seconds, entry.said_in_episode - 1), kLongestWaitS);
  if (now - entry.last_said_at < wait) return CorrectionDecision::silent;
  // The second mention needs only the wait; the third also needs growth, so 200 ft when last said
  // must have become at least 300 ft.
  if (entry.said_in_episode == 1) return CorrectionDecision::still;
  if (finite && std::isfinite(entry.said_value) && std::fabs(magnitude) >= 1.5 * entry.said_value) {
    return CorrectionDecision::still;
  }
  return CorrectionDecision::silent;
}

bool CorrectionTracker::mark_said(std::string_view key, double magnitude, double now) {
  auto it = entries.find(key);
  if (it == entries.end()) it = entries.emplace(std::string(key), TrackerEntry{}).first;
  TrackerEntry& entry = it->second;
  // Read before the increment, so the result tells whether this key had already been said in the
  // episode.
  const bool again = entry.said_in_episode > 0;
  entry.said_in_episode = saturated_increment(entry.said_in_episode);
  entry.said_in_drill = saturated_increment(entry.said_in_drill);
  entry.last_said_at = now;
  entry.last_seen_at = now;
  entry.said_value = std::fabs(magnitude);
  return again;
}

std::optional<std::string_view> still_key(std::string_view correction_key) noexcept {
  // The size must match the list: spare elements would be empty pairs, and an empty key would
  // match them. The literals outlive the call, so the returned view stays valid.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kStill{{
      {"correct-bank-steep", "still-bank-steep"},
      {"correct-bank-shallow", "still-bank-shallow"},
      {"correct-heading-off", "still-heading-off"},
      {"correct-altitude-low", "still-altitude-low"},
      {"correct-altitude-high", "still-altitude-high"},
      {"correct-airspeed-slow", "still-airspeed-slow"},
      {"correct-airspeed-fast", "still-airspeed-fast"},
      {"correct-radius-growing", "still-radius-growing"},
      {"correct-radius-shrinking", "still-radius-shrinking"},
  }};
  for (const auto& [correction, still] : kStill) {
    if (correction == correction_key) return still;
  }
  return std::nullopt;
}

}  // namespace avrel::copilot::coach
