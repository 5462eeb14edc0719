#pragma once
// Time between two readings of the simulator's zulu time of day. The clock
// drops from 86,399 s back to 0 at midnight UTC, so every timed rule measures
// through this one helper instead of subtracting.

namespace avrel::common {

inline constexpr double SECONDS_PER_DAY = 86400.0;

// (now - then) modulo one day, in [0, 86400): 23:59:50 to 00:00:10 is 20 s.
// A time that jumped back (a new flight) reads as most of a day. Not a number
// in, 0 out.
double elapsed_s(double now, double then) noexcept;

// Samples come five times a second, so a step between two readings that is
// longer than this, or goes back, is no time flown: the pilot set the clock,
// or the samples stopped.
inline constexpr double MAX_FLOWN_STEP_S = 60.0;

// The part of a step between two readings of a running clock that is time
// flown: all of it within 0 to 60 s, else none.
constexpr double flown_s(double step) noexcept { return step >= 0.0 && step <= MAX_FLOWN_STEP_S ? step : 0.0; }

}  // namespace avrel::common
