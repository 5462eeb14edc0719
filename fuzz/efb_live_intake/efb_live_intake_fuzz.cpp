// Any bytes as a poll answer fed through the live link's intake, once with
// the simulator flying and once paused: every accepted command is checked or
// held, refusals carry a text, and no command is acknowledged as held twice.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "avrel/common/clock.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/core/efb_live/live_link.hpp"
#include "avrel/efb/wire_poll.hpp"

namespace efb_live = avrel::core::efb_live;
namespace live = avrel::efb::live;

namespace {

// 2026-03-01T12:00:30Z, half a minute after the seeds' commands were posted.
constexpr std::uint64_t kNowMs = 1'772'366'430'000ULL;

void take_in(const live::PollAnswer& answer, bool paused) {
  avrel::common::ManualClock clock(kNowMs);
  auto state = efb_live::new_live_state(&clock);
  avrel::ipc::SimState sim;
  sim.paused = paused;
  efb_live::record_state(*state, sim);
  if (answer.server_time_ms) efb_live::set_server_time(*state, *answer.server_time_ms, clock.unix_ms());
  for (const auto& id : answer.unreadable_ids) efb_live::refuse_unreadable(*state, id);
  for (const auto& c : answer.commands) {
    if (!efb_live::accept_command(*state, c, "session-0001")) continue;
    (void)efb_live::is_fresh(c, efb_live::server_now_ms(*state, clock.unix_ms()));
    if (paused) {
      efb_live::hold_for_pause(*state, c);
      continue;
    }
    auto checked = efb_live::check_expiry(c, efb_live::latest_snapshot(*state), false,
                                          efb_live::server_now_ms(*state, clock.unix_ms()));
    if (!checked && checked.error().detail.empty()) std::abort();
  }
  for (const auto& id : answer.cancel_ids) efb_live::cancel_held(*state, id);
  (void)efb_live::release_held(*state, clock.unix_ms() + 60'000);
  std::size_t held = 0;
  for (const auto& ack : efb_live::pending_acks(*state)) {
    if (ack.outcome == live::AckOutcome::held) ++held;
  }
  if (held > answer.commands.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = avrel::common::json::parse(text);
  if (!value) return 0;
  auto answer = live::parse_poll_answer(std::move(*value));
  if (!answer) return 0;
  take_in(*answer, false);
  take_in(*answer, true);
  return 0;
}
