#include "avrel/efb/transit_endpoints.hpp"

#include <array>

namespace avrel::efb::transit_run {

std::uint32_t send_retry_delay(std::uint32_t failures) noexcept {
  // The session queue's back-off steps; the first failure waits as long as none.
  static constexpr std::array<std::uint32_t, 7> seconds = {15, 15, 30, 60, 120, 300, 600};
  return failures < seconds.size() ? seconds[failures] : seconds.back();
}

}  // namespace avrel::efb::transit_run
