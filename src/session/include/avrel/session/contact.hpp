#pragma once
// The radio situation as phrase conditions: which wording variants of a
// template are allowed for the station being spoken to.

#include <optional>
#include <string_view>
#include <vector>

namespace avrel::session {

struct Ambience {
  bool first_contact = true;
  int traffic_bucket = 1;  // 0 quiet, 1 normal, 2 busy
  bool greeting_due = false;

  // One to three names: the contact condition, then quiet/busy, then greeting.
  std::vector<std::string_view> conditions() const;
};

struct StationMemory {
  std::optional<double> last_contact_s;  // the simulator's zulu time of day

  // Due unless the last contact was under twenty minutes ago, midnight UTC
  // included (a contact in the future, after a jump back in simulator time,
  // reads as most of a day ago and counts as due).
  bool greeting_due(double now_s) const noexcept;
};

inline constexpr double GREETING_WINDOW_S = 1200.0;

}  // namespace avrel::session
