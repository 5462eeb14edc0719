// A radar approach cleared by an EFB instruction: twice a second the latest
// position goes to the talk-down rules, and each call they give is spoken.
// A newer instruction (the generation moved), the stop flag or 30 minutes
// end it without a word.
#include "avrel/core/efb_live/live_link.hpp"

#include <cmath>

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/standby.hpp>

namespace avrel::core::efb_live {

namespace logging = common::logging;
namespace ins = atc::instruction;
using namespace std::chrono_literals;

namespace radar_detail {

// A failed call is logged and the approach goes on.
asio::awaitable<void> transmit_call(std::shared_ptr<TurnContext> context, atc::ControllerResponse response) {
  // Without a context nothing is spoken and the response is dropped, with no log line.
  if (!context) co_return;
  auto speaking = ambient::transmit_unprompted(std::move(response), "efb", ipc::PttChannel::Com1,
                                               audio::resilience::SYNTHESIS_POLICY, std::move(context));
  auto said = co_await std::move(speaking);
  if (!said) {
    logging::warn(kLogTarget, "a radar approach call could not be spoken", {{"channel", "net"}, {"error", said.error()}});
  }
}

}  // namespace radar_detail

// fetch_add returns the old count, so adding 1 gives this approach its own number. With the
// counter at 4 the new task gets 5, and a task still running with 4 finds the mismatch at its next
// wake and ends.
void start_radar_approach(const LiveParts& parts, ins::RadarApproachPlan plan) {
  if (!parts.link || !parts.link->live) return;
  const std::uint64_t generation = parts.link->live->radar_generation.fetch_add(1) + 1;
  // Checked after the counter has moved, so a running approach ends even when no new one can be
  // started.
  if (!parts.executor) return;
  auto ex = parts.executor;
  runtime::spawn(ex, radar_approach_task(std::move(plan), generation, parts));
}

// Needs parts.link and its live set, as start_radar_approach checks before it spawns. The
// parameters are taken by value because the task runs on after the call that started it has
// returned.
asio::awaitable<void> radar_approach_task(ins::RadarApproachPlan plan, std::uint64_t generation, LiveParts parts) {
  LiveState& live = *parts.link->live;
  common::Clock& clock = live.clock != nullptr ? *live.clock : common::system_clock();
  const auto started = clock.now();
  std::optional<std::uint32_t> last_mark;
  for (;;) {
    auto sleeping = clock.sleep_for(500ms);
    co_await std::move(sleeping);
    if (is_stopped(live) || live.radar_generation.load() != generation) co_return;
    // The limit runs from the start of the task and is tested before the pause check, so paused
    // time counts towards it.
    if (clock.now() - started > 1800s) co_return;
    const auto snapshot = latest_snapshot(live);
    if (!snapshot || snapshot->paused()) continue;
    const double lat = snapshot->latitude_deg();
    const double lon = snapshot->longitude_deg();
    // The finite test has to stand beside the range test: a NaN compares false with 90 and 180 and
    // would pass. The limits themselves are accepted.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.0 || std::fabs(lon) > 180.0) continue;
    // The flag tells the rules whether a mark exists at all, so a mark of 0 differs from none
    // given yet.
    const auto advisory = ins::radar_approach_advisory(plan, lat, lon, snapshot->altitude_ft(), snapshot->on_ground(),
                                                       last_mark.has_value(), last_mark.value_or(0));
    switch (advisory.kind) {
      case ins::RadarAdvisory::Kind::Nothing:
        break;
      case ins::RadarAdvisory::Kind::Advisory: {
        // Kept before the call is spoken, and also without a response, so a failed transmission
        // does not hold the mark back.
        last_mark = advisory.distance_mark;
        if (advisory.response) {
          // The loop waits here until the call is done; no position is looked at meanwhile.
          auto call = radar_detail::transmit_call(parts.context, *advisory.response);
          co_await std::move(call);
        }
        break;
      }
      case ins::RadarAdvisory::Kind::Completed: {
        if (advisory.response) {
          auto call = radar_detail::transmit_call(parts.context, *advisory.response);
          co_await std::move(call);
        }
        co_return;
      }
      case ins::RadarAdvisory::Kind::Ended:
        logging::info(kLogTarget, "radar approach ended", {{"channel", "net"}, {"runway", plan.runway}});
        co_return;
    }
  }
}

}  // namespace avrel::core::efb_live
