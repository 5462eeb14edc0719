#pragma once
// The live link's shared state, one per EFB link: the latest snapshot of the
// flight with its pause and turn-rate memories, the transcript, the pending
// acknowledgements, the commands acted on, the instructions held for a
// pause, the procedure, the emergency memory, the radar approach generation,
// the service's clock offset and the stop flag. Each member has its own
// lock, held only for a copy or a short update; a broken lock reads as empty.

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/voice/voice_settings.hpp>
#include <avrel/efb/live_report.hpp>
#include <avrel/efb/wire_poll.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/session/record.hpp>

namespace avrel::core::efb_live {

namespace live = ::avrel::efb::live;

inline constexpr std::string_view kLogTarget = "AvrelCore::efb_live";
inline constexpr std::size_t ACTED_ON_IDS = 256;
inline constexpr std::size_t HELD_INSTRUCTIONS = 10;

struct PauseMemory {
  bool paused = false;
  std::optional<std::uint64_t> resumed_at_ms;  // none while paused, and after a release
  std::vector<live::IncomingCommand> held;
};

struct ActedOn {
  std::unordered_set<std::string> ids;
  std::deque<std::string> order;
};

struct LiveState {
  Poisonable<PauseMemory> pause;
  Poisonable<live::TurnRateMemory> turn_rate;
  Poisonable<std::optional<live::LiveSnapshot>> snapshot;
  Poisonable<std::vector<live::TranscriptLine>> transcript;
  Poisonable<std::vector<live::CommandAck>> acks;
  Poisonable<ActedOn> acted_on;
  Poisonable<std::optional<live::LiveProcedure>> procedure;
  Poisonable<std::optional<std::uint64_t>> emergency_at_ms;
  std::atomic<std::uint64_t> radar_generation{0};
  std::atomic<std::int64_t> server_offset_ms{0};
  std::atomic<bool> stopped{false};
  common::Clock* clock = nullptr;  // the system clock when none

  std::uint64_t now_ms() const noexcept;
};

std::shared_ptr<LiveState> new_live_state(common::Clock* clock = nullptr);

// Per simulator state, on the sample worker.
void record_state(LiveState& live, const ipc::SimState& state);
void sample_state(efb::TransitState& transit, const ipc::SimState& state, std::uint64_t now_ms);
// The transit runs' view of one state.
scenarios::FlightSample flight_sample_of(const ipc::SimState& state, std::uint64_t now_ms);

std::optional<live::LiveSnapshot> latest_snapshot(LiveState& live);

// The session-record tap: the transcript lines of a record, then its
// emergency memory.
void add_transcript_lines(LiveState& live, const avrel::session::Record& record);
void track_emergency_phrase(LiveState& live, const avrel::session::Record& record);
bool emergency_active(LiveState& live, const std::optional<live::LiveSnapshot>& snapshot, std::uint64_t now_ms);

void push_ack(LiveState& live, live::CommandAck ack);
std::vector<live::CommandAck> pending_acks(LiveState& live);
void forget_delivered_acks(LiveState& live, const std::vector<live::CommandAck>& delivered);
void set_procedure(LiveState& live, live::LiveProcedure procedure);
std::vector<live::TranscriptLine> transcript_copy(LiveState& live);
std::optional<live::LiveProcedure> procedure_copy(LiveState& live);

bool is_stopped(const LiveState& live) noexcept;
// Sets the stop flag; every wait of the live link and its radar approaches
// notices it at its next slice.
void stop(LiveState& live) noexcept;

}  // namespace avrel::core::efb_live
