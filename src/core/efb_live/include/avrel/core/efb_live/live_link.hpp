#pragma once
// The live link with the Orvane EFB: one task for the life of the core that
// reports the flight every few seconds (PUT /v1/plugin/live) and takes in
// the commands the answer brings: each instruction checked by the
// controller and spoken on COM1, or refused, and acknowledged on the next
// report. A radar approach it clears is talked down by a task of its own.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/atc/instruction.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/efb_live/live_state.hpp>
#include <avrel/efb/efb_error.hpp>
#include <avrel/scenarios/efb_instruction.hpp>

namespace avrel::core {
struct TurnContext;
}
namespace avrel::core::responder {
class AtcResponder;
}
namespace avrel::core::runtime {
class BlockingPool;
}

namespace avrel::core::efb_live {

using scenarios::efb_live::CommandRefusal;
using scenarios::efb_live::instruction_from_command;

inline constexpr std::string_view kExpired = "the command arrived more than two minutes after it was posted";
inline constexpr std::uint64_t FRESH_MS = 120000;

// What the live link and its radar approaches reach: the link, the
// controller, the context transmissions are spoken through (none: nothing can
// be spoken), the pool the controller's view is computed on (none: inline).
struct LiveParts {
  efb::SharedLink link;
  std::shared_ptr<responder::AtcResponder> responder;
  std::shared_ptr<TurnContext> context;
  runtime::BlockingPool* blocking = nullptr;
  asio::any_io_executor executor;
};

// Starts the live task on the executor when the link has a live state.
void spawn_live_task(LiveParts parts);
asio::awaitable<void> live_task(LiveParts parts);

// ---- pacing ------------------------------------------------------------------------
// The wait after a good exchange: pollMs limited to 1..30 s, 2 s without it.
std::chrono::milliseconds wait_after_answer(std::optional<std::uint64_t> poll_ms) noexcept;
// The wait after the n-th failure in a row (1-based): 5, 10, then 30 s.
std::chrono::milliseconds wait_after_failure(std::uint64_t consecutive) noexcept;
// The wait of a rate limit: its seconds limited to 1..300.
std::chrono::milliseconds wait_after_rate_limit(std::uint64_t retry_after_s) noexcept;

// ---- the intake --------------------------------------------------------------------
bool remember_command_id(LiveState& live, std::string_view id);
bool accept_command(LiveState& live, const live::IncomingCommand& command, std::string_view session_id);
void refuse_unreadable(LiveState& live, std::string_view id);
void cancel_held(LiveState& live, std::string_view id);
void hold_for_pause(LiveState& live, const live::IncomingCommand& command);
// The held instructions due at `now_ms` (at least 4 s after the pause ended).
std::vector<live::IncomingCommand> release_held(LiveState& live, std::uint64_t now_ms);
// Keeps the offset of the server's clock from ours, saturating.
void set_server_time(LiveState& live, std::int64_t server_ms, std::uint64_t local_ms) noexcept;
// Server now: local now plus the offset, saturating.
std::uint64_t server_now_ms(const LiveState& live, std::uint64_t local_ms) noexcept;
bool is_fresh(const live::IncomingCommand& command, std::uint64_t server_now) noexcept;
std::expected<atc::instruction::Instruction, CommandRefusal> check_expiry(
    const live::IncomingCommand& command, const std::optional<live::LiveSnapshot>& snapshot, bool emergency,
    std::optional<std::uint64_t> server_now);
live::CommandAck ack_record(std::string_view command_id, const CommandRefusal& refusal, std::uint64_t at_ms);
void log_refused(std::string_view command_id, std::string_view kind, const CommandRefusal& refusal);
// Carries one accepted command out; leaves exactly one acknowledgement.
asio::awaitable<void> handle_command(const LiveParts& parts, live::IncomingCommand command, bool released);

// ---- radar approaches --------------------------------------------------------------
asio::awaitable<void> radar_approach_task(atc::instruction::RadarApproachPlan plan, std::uint64_t generation,
                                          LiveParts parts);
void start_radar_approach(const LiveParts& parts, atc::instruction::RadarApproachPlan plan);

// Waits `d` in short slices; false when the stop flag was seen first.
asio::awaitable<bool> wait_unless_stopped(LiveState& live, common::Clock& clock, std::chrono::milliseconds d);

}  // namespace avrel::core::efb_live
