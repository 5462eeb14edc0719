#pragma once
// What the transit tasks need around the run record's trips to the Orvane
// EFB: how long to wait before sending an ended run again.

#include <cstdint>

namespace avrel::efb::transit_run {

// Seconds before the next attempt to send an ended run, by the number of
// failed attempts so far: 15, 15, 30, 60, 120, 300, then 600 (no jitter).
std::uint32_t send_retry_delay(std::uint32_t failures) noexcept;

}  // namespace avrel::efb::transit_run
