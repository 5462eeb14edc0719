#include <avrel/core/link/ptt.hpp>

#include <exception>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>

namespace avrel::core::ptt {

namespace logging = common::logging;
using ipc::PttChannel;

namespace {
constexpr std::string_view kTarget = "AvrelCore";
}  // namespace

asio::awaitable<void> warm_up_after_pause(std::shared_ptr<CoreServices> services, common::Clock& clock) {
  const std::uint64_t now = clock.unix_ms();
  const std::uint64_t last = services->last_warm_up_ms();
  const std::uint64_t since = now >= last ? now - last : 0;
  if (since < WARM_UP_INTERVAL_MS) co_return;
  try {
    auto warm = services->warm_up();
    co_await std::move(warm);
  } catch (...) {
    // Only a head start for the next transmission; the turn connects anyway.
  }
}

void on_down(PttContext& ctx, const ipc::PttDown& m) {
  auto& st = ctx.state;
  const PttChannel c = m.channel;
  if (st.keyed && *st.keyed != c) {
    // The release of the held channel never arrived: judge its audio as its
    // own transmission first, then start this press afresh.
    const PttChannel p = *st.keyed;
    const std::uint32_t held = st.pressed_at ? common::whole_ms32(ctx.clock.now() - *st.pressed_at) : 0U;
    logging::warn(kTarget,
                  "a second push-to-talk while one was still keyed — closing the first, its audio goes to its own "
                  "channel. The simulator probably never sent the release; losing window focus does it.",
                  {{"channel", "pilot"},
                   {"previous", ipc::ptt_channel_name(p)},
                   {"pressed", ipc::ptt_channel_name(c)},
                   {"held_ms", held}});
    st.pending.emplace_back(ipc::PttUp{p, held});
    st.pending.emplace_back(ipc::PttDown{c});
    return;
  }
  ctx.radio.pilot_keyed.store(true);
  ctx.radio.keyed_over.store(true);
  ctx.radio.hold_until_ms.store(0);
  ctx.radio.presses.fetch_add(1);
  const auto services = ctx.services->get();
  if (services) {
    if (c == PttChannel::Com1) services->end_instructor_exchange_on_com1();
    runtime::spawn(ctx.executor, warm_up_after_pause(services, ctx.clock));
    services->quiet_after_pilot(static_cast<double>(st.last_zulu));
    services->count_press(c);
    services->stop_waiting_cues();
  }
  if (ctx.microphone != nullptr) ctx.microphone->begin_transmission();
  st.keyed = c;
  st.pressed_at = ctx.clock.now();
  logging::info(kTarget, "PTT down", {{"channel", "pilot"}, {"radio", ipc::ptt_channel_name(c)}});
}

void on_up(PttContext& ctx, const ipc::PttUp& m) {
  auto& st = ctx.state;
  const PttChannel c = m.channel;
  const auto name = ipc::ptt_channel_name(c);
  if (!st.keyed || *st.keyed != c) {
    logging::warn(kTarget, "PTT up without a matching down", {{"channel", "pilot"}, {"radio", name}});
  }
  st.keyed.reset();
  st.pressed_at.reset();
  const bool too_short = m.held_ms < SHORTEST_TRANSMISSION_MS;
  logging::info(kTarget, too_short ? "PTT up — too short to be a transmission" : "PTT up",
                {{"channel", "pilot"}, {"radio", name}, {"held_ms", m.held_ms}});
  std::vector<float> samples;
  if (ctx.microphone != nullptr) samples = ctx.microphone->end_transmission();
  const auto services = ctx.services->get();
  bool refused = true;
  if (too_short) {
    // the line above said it
  } else if (ctx.microphone == nullptr) {
    logging::warn(kTarget, "nothing captured — there is no microphone", {{"channel", "audio"}});
  } else if (samples.empty()) {
    logging::warn(kTarget,
                  fmt::format("the button was held {} ms and no audio arrived — check the input device", m.held_ms));
  } else if (!services) {
    if (const auto why = ctx.services->failure()) {
      logging::warn(kTarget, "audio captured but the voice pipeline could not start — the controller cannot answer",
                    {{"samples", samples.size()}, {"reason", *why}});
    } else {
      logging::warn(kTarget,
                    "audio captured but the voice pipeline is not ready yet — the airport index may still be building",
                    {{"samples", samples.size()}});
    }
  } else {
    refused = false;
  }
  // The radio hears every release, refused or not.
  ctx.radio.pilot_keyed.store(false);
  ctx.radio.release_ms.store(ctx.radio.now_ms());
  if (refused) return;
  if (c == PttChannel::Interphone) {
    // The intercom's cue is started here: the radio's own start is for radio channels only.
    if (services->wait_tone()) {
      const std::uint64_t ticket = services->bump_turn(PttChannel::Interphone);
      services->start_waiting_cue_task(PttChannel::Interphone, ticket);
    }
    services->start_interphone(std::move(samples));
    return;
  }
  services->start_wait_cue(c);
  services->start_turn(TurnRequest{std::move(samples), c, ctx.sender, ctx.settings, ctx.services});
}

}  // namespace avrel::core::ptt
