/*
 * Decides whether a request may go now: under the gate's lock, admit obeys the deadline that pause
 * or back_off sets and clear lifts, then the minimum spacing.
 */
#include "avrel/world/gate.hpp"

#include <algorithm>
#include <limits>

namespace avrel::world::gate {

bool admit(RequestGate& g, Instant now) {
  const std::lock_guard hold(g.lock);
  if (g.blocked_until && now < *g.blocked_until) return false;
  if (g.last_admitted) {
    // A time before the last admission counts as nothing passed.
    const Duration passed = now > *g.last_admitted ? now - *g.last_admitted : Duration::zero();
    if (passed < g.min_spacing) return false;
  }
  g.last_admitted = now;
  return true;
}

void pause(RequestGate& g, Instant now) {
  const std::lock_guard hold(g.lock);
  g.blocked_until = now + PAUSE;
}

std::uint64_t back_off(RequestGate& g, Instant now) {
  const std::lock_guard hold(g.lock);
  if (g.refusals < std::numeric_limits<std::uint32_t>::max()) ++g.refusals;
  // The first refusal waits FIRST_BACK_OFF_S and the fourth eight times that, up to
  // LONGEST_BACK_OFF_S; the cap of 10 bounds the shift however high refusals climbs.
  const std::uint32_t doublings = std::min<std::uint32_t>(g.refusals - 1, 10);
  const std::uint64_t delay = std::min(FIRST_BACK_OFF_S << doublings, LONGEST_BACK_OFF_S);
  g.blocked_until = now + std::chrono::seconds(static_cast<std::int64_t>(delay));
  return delay;
}

void clear(RequestGate& g) {
  const std::lock_guard hold(g.lock);
  // last_admitted stays, so the spacing still holds.
  g.refusals = 0;
  g.blocked_until.reset();
}

}  // namespace avrel::world::gate
