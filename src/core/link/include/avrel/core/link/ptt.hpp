#pragma once
// Push-to-talk in the session: starting and ending the capture, keeping the
// radio, the proactive traffic and the instructor informed that the pilot is
// transmitting, refusing what cannot be heard, and handing a usable
// transmission to the turn task (com1, com2) or to the instructor (intercom).

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include <avrel/common/clock.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/outbound.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/ipc/messages.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace avrel::core::ptt {

// held_ms below this is too short to be a transmission.
inline constexpr std::uint32_t SHORTEST_TRANSMISSION_MS = 250;
inline constexpr std::uint64_t WARM_UP_INTERVAL_MS = 60'000;

// The push-to-talk state of one session.
struct PttState {
  std::optional<ipc::PttChannel> keyed;
  std::optional<common::Instant> pressed_at;
  float last_zulu = 0.0F;  // zulu_time_sec of the latest snapshot
  // Messages the rules made themselves; handled before the next frame.
  std::deque<ipc::PluginToCore> pending;
};

// What the rules work on; everything but the state is shared with the rest
// of the core.
struct PttContext {
  PttState& state;
  RadioShared& radio;
  Microphone* microphone;  // null without one
  std::shared_ptr<ServicesSlot> services;
  std::shared_ptr<settings::SettingsStore> settings;
  outbound::MainSender sender;     // the session's main queue, cloned for each turn
  asio::any_io_executor executor;  // where the warm-up task runs
  common::Clock& clock;
};

void on_down(PttContext& ctx, const ipc::PttDown& m);
void on_up(PttContext& ctx, const ipc::PttUp& m);

// Warms the speech connection when the last warm-up is at least a minute
// old (a wall clock earlier than it counts as no time at all). A failed
// warm-up is ignored.
asio::awaitable<void> warm_up_after_pause(std::shared_ptr<CoreServices> services, common::Clock& clock);

}  // namespace avrel::core::ptt
