#pragma once
// A request gate in front of an outside service: requests are spaced by a
// minimum interval, a failure pauses everything for 30 s, and each refusal
// (HTTP 429) in a row doubles the block from 60 s up to 900 s. Times are
// monotonic instants handed in by the caller, so the rules run in virtual time.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "avrel/common/clock.hpp"

namespace avrel::world::gate {

using common::Duration;
using common::Instant;

inline constexpr std::chrono::seconds PAUSE{30};
inline constexpr std::uint64_t FIRST_BACK_OFF_S = 60;
inline constexpr std::uint64_t LONGEST_BACK_OFF_S = 900;

struct RequestGate {
  explicit RequestGate(Duration spacing) noexcept : min_spacing(spacing) {}
  RequestGate(const RequestGate&) = delete;
  RequestGate& operator=(const RequestGate&) = delete;

  // Guarded by `lock`; the operations below take it for their whole run.
  std::optional<Instant> last_admitted;
  std::optional<Instant> blocked_until;
  std::uint32_t refusals = 0;  // 429 answers since the last success, saturating
  const Duration min_spacing;
  mutable std::mutex lock;
};

// True (and the request counts as sent now) unless the gate is blocked or the
// last admitted request was less than the spacing ago.
bool admit(RequestGate& g, Instant now);
// After a failure that is not a refusal: nothing for 30 s.
void pause(RequestGate& g, Instant now);
// After a refusal: blocks for 60 x 2^(refusals-1) s, at most 900 s, and
// answers that delay in whole seconds.
std::uint64_t back_off(RequestGate& g, Instant now);
// After a success: refusals forgotten and the block lifted.
void clear(RequestGate& g);

}  // namespace avrel::world::gate
