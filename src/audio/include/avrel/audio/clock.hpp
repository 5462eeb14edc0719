#pragma once
// The audio code measures every pause, time limit and age on the shared clock.

#include <avrel/common/clock.hpp>

namespace avrel::audio {

using common::Clock;
using common::Duration;
using common::Instant;
using common::ManualClock;
using common::system_clock;
using common::whole_ms32;
using common::whole_ms64;

}  // namespace avrel::audio
