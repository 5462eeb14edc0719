#pragma once
// The controller's rules name the one time-of-day difference as
// common::elapsed_s, and the time flown of a step as common::flown_s, from
// inside avrel::atc.

#include <avrel/common/elapsed.hpp>

namespace avrel::atc::common {

using ::avrel::common::elapsed_s;
using ::avrel::common::flown_s;
using ::avrel::common::SECONDS_PER_DAY;

}  // namespace avrel::atc::common
