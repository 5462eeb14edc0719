#pragma once
// One radio transmission from the key release to what the pilot hears back,
// under the standby rule: work that is not done 6 s after the release has the
// controller say "stand by" while it goes on, and the late outcome is then
// called back, dropped (the pilot keyed again) or replaced by a request to
// say it again (older than a minute). Beside it the controller's short calls,
// the unable tone that replaces any call that cannot be voiced, the fallback
// phrases prepared after a good answer, the outage watch that calls the pilot
// back when speech returns, and the instruction that makes the aeroplane wait
// while the controller cannot answer.
//
// The proactive controller and the instruction checks live elsewhere; what is
// used of them here is the small state and the interfaces below.

#include <array>
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <avrel/atc/proactive.hpp>
#include <avrel/atc/instruction.hpp>
#include <avrel/atc/radar.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/atc/station.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/audio/nonreentrant.hpp>
#include <avrel/audio/radio.hpp>
#include <avrel/audio/resilience.hpp>
#include <avrel/core/responder/snapshot.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/ipc/messages.hpp>

namespace avrel::core {

namespace runtime {
class BlockingPool;
}

namespace responder {
class AtcResponder;
}

// ---- What the waiting instruction uses of the proactive controller and of the
// instruction checks -----------------------------------------------------------------

enum class CircuitLeg : std::uint8_t { Upwind = 0, Crosswind = 1, Downwind = 2, Base = 3, Final = 4 };

// An instruction a controller may give to make the aeroplane wait, checked
// and rendered by the instruction checks an instructor's request meets.
using Instruction = atc::instruction::Instruction;
// The kind and its fields: `Holding { navaid: "ROSAR" }`, `Heading { degrees: 270 }`,
// `Circuit { action: Orbit }`, `HoldPosition`; any other kind by its name.
std::string debug_text(const Instruction& instruction);

// What a follow-up waits for.
struct Expectation {
  enum class Kind : std::uint8_t { HoldPosition, Heading, HoldAt, Orbit };
  Kind kind = Kind::HoldPosition;
  double heading_mag_deg = 0.0;  // Heading
  double fix_lat_deg = 0.0;      // HoldAt
  double fix_lon_deg = 0.0;
  friend bool operator==(const Expectation&, const Expectation&) = default;
};
std::string debug_text(const Expectation& expectation);

// An instruction the proactive controller reminds the pilot of until it is met.
// Times are on the proactive loop's running simulator clock.
struct PendingFollowUp {
  atc::ControllerResponse response;
  Expectation expectation;
  double reference_s = 0.0;  // when the instruction was given; the graces count from it
  std::uint32_t reminders = 0;
  std::optional<double> last_reminder_s;
  std::optional<double> complying_since_s;
  std::optional<atc::TurnReference> turn_reference;  // Orbit: where the turn is measured from
  std::optional<bool> on_ground;                     // as at the first check
};

// The loop's own part of the state (its watch and detectors), kept by the
// ambient room under the same lock.
namespace ambient {
struct LoopState;
}

// A controller transmission made without being asked, as its listener hears it.
struct UnpromptedMessage {
  std::string template_id;
  atc::TextMap slots;
  std::string said;
};
using UnpromptedListener = std::function<void(const UnpromptedMessage&)>;

// The proactive controller's state under its re-entry-checked lock.
struct ProactiveCore {
  std::optional<CircuitLeg> circuit_leg;  // the accepted leg of the circuit
  std::string last_controller_template;  // the template the controller last sent
  atc::proactive::ContinuousClock clock;  // the simulator's clock as the loop runs it
  double last_now = 0.0;                  // the loop's latest "now", on that clock
  double quiet_until = 0.0;               // no traffic chatter before it
  std::shared_ptr<ambient::LoopState> loop;
};

struct ProactiveState {
  audio::NonReentrantMutex<ProactiveCore> core;
  Poisonable<std::optional<PendingFollowUp>> follow_up;
  // The quiet rule's note to the loop's watcher, run under the state lock,
  // with the controller's open procedure of that template id (its slots),
  // which `procedure_slots` reads before the lock; both set once by the loop
  // before the first turn.
  std::function<void(ProactiveCore&, std::string_view template_id, const atc::TextMap& slots)> note_watcher;
  std::function<atc::TextMap(std::string_view template_id)> procedure_slots;

  // Set at most once; a second listener is ignored.
  bool set_listener(UnpromptedListener listener);
  void tell_listener(const UnpromptedMessage& message) const;

 private:
  mutable std::mutex listener_lock_;
  UnpromptedListener listener_;
};

// What the instruction checks need of the aeroplane (from the responder).
using StandbySituation = atc::operations::StandbySituation;
// The controller facts an instruction check needs.
using ControllerContext = atc::instruction::InstructionContext;
using InstructionRefusal = atc::instruction::InstructionRefusal;

// The place a holding fix names: distance and position.
struct PlaceDistance {
  double distance_nm = 0.0;
  double latitude_deg = 0.0;
  double longitude_deg = 0.0;
};

// The responder's and the instruction checks' side of the waiting instruction.
class WaitInstructions {
 public:
  virtual ~WaitInstructions() = default;
  // None: the state cannot be read or no aerodrome is known.
  virtual std::optional<StandbySituation> standby_situation(std::optional<CircuitLeg> leg) = 0;
  // Candidates in order of preference, or one of the three reason texts.
  virtual std::expected<std::vector<Instruction>, std::string> standby_instructions(const StandbySituation& s) = 0;
  // May block on files and locks: called on the pool for blocking work.
  virtual std::expected<ControllerContext, std::string> controller_context(const Instruction& candidate) = 0;
  virtual responder::FlightSnapshot flight_snapshot() = 0;
  virtual std::expected<atc::ControllerResponse, InstructionRefusal> check_and_render(
      const Instruction& candidate, const ControllerContext& context, const responder::FlightSnapshot& snapshot) = 0;
  virtual std::optional<PlaceDistance> distance_to_place(std::string_view name) = 0;
};

// The waiting instructions over the controller: its situation, the standby
// rules, its context for an instruction and the instruction checks.
std::shared_ptr<WaitInstructions> wait_instructions(std::shared_ptr<responder::AtcResponder> responder);

// The responder's short calls and its note of a controller transmission.
class ShortCalls {
 public:
  virtual ~ShortCalls() = default;
  virtual std::optional<atc::ControllerResponse> standby_reply() = 0;
  virtual std::optional<atc::ControllerResponse> say_again_reply() = 0;
  virtual std::optional<atc::ControllerResponse> say_request_reply() = 0;
  // `slots` as said, `readback` the items the transmission expects read back.
  virtual void note_controller_transmission(std::string_view said, std::string_view template_id,
                                            const atc::TextMap& slots, const atc::TextMap& readback) = 0;
};

// The calls of the controller's world.
std::shared_ptr<ShortCalls> responder_calls(std::shared_ptr<responder::AtcResponder> responder);

// A controller decision rendered as spoken text (or the error sentence).
using RenderResponse = std::function<std::expected<std::string, std::string>(const atc::ControllerResponse&)>;

// What the session hands every turn.
struct TurnContext {
  std::shared_ptr<TurnPipeline> pipeline;  // pipeline->voice speaks and keeps the clock
  audio::RadioHandle radio;
  std::shared_ptr<ProactiveState> proactive = std::make_shared<ProactiveState>();
  std::shared_ptr<ShortCalls> calls;                                // none: every call is the unable tone
  std::shared_ptr<WaitInstructions> waiting;                        // none: nothing makes the aeroplane wait
  std::atomic<bool> outage_watch{false};
  Poisonable<std::string> fallback_key;
  std::array<std::atomic<std::uint64_t>, 3> presses{};  // per PttChannel, bumped at PttDown
  // Recognition, understanding and the answer of one transmission.
  std::function<asio::awaitable<TurnAnswer>(std::vector<float> samples, audio::Instant start)> work;
  // Stores the last perceived latency and offers a fresh CoreStatus.
  std::function<void(std::uint32_t perceived_ms)> publish_status;
  // Empty: pipeline::render_response over the pipeline's catalog and draws.
  RenderResponse render;
  asio::any_io_executor executor;  // the fallback preparation and the outage watch run here
  // The runtime's pool for blocking work, where the instruction checks run:
  // its shutdown waits for a check before the context the check answers into
  // goes away. None: the pipeline's disk pool.
  runtime::BlockingPool* blocking = nullptr;

  std::atomic<std::uint64_t>& press_counter(ipc::PttChannel c) noexcept {
    return presses[static_cast<std::size_t>(c) < presses.size() ? static_cast<std::size_t>(c) : 0];
  }
  audio::Clock& clock() const noexcept { return pipeline->voice->clock; }
};

// ---- The turn ------------------------------------------------------------------------

enum class Delivery : std::uint8_t { OnTime, CallBack, Superseded, Stale };
std::string_view delivery_name(Delivery d) noexcept;

namespace standby {

inline constexpr std::string_view kLogTarget = "AvrelCore::standby";
inline constexpr std::string_view kAnswerLogTarget = "AvrelCore";
inline constexpr audio::Duration kLatencyBudget = std::chrono::seconds(6);
inline constexpr audio::Duration kCallBackWindow = std::chrono::seconds(60);
inline constexpr std::uint32_t kPerceivedBudgetMs = 1500;
inline constexpr audio::Duration kAnswerLifetime = std::chrono::seconds(60);
inline constexpr audio::Duration kUnableLifetime = std::chrono::seconds(10);
inline constexpr audio::Duration kWatchPeriod = std::chrono::seconds(15);
inline constexpr std::int64_t kWatchLimitS = 600;

// Late answers delivered as a call-back, and standby calls voiced.
std::atomic<std::uint32_t>& callbacks() noexcept;
std::atomic<std::uint32_t>& standbys() noexcept;

// A late outcome: superseded when the pilot keyed again, else a call-back
// within 60 s of the start (exactly 60 s included), else stale.
Delivery classify_late(bool keyed_again, audio::Duration elapsed) noexcept;

asio::awaitable<void> run_turn(std::vector<float> samples, ipc::PttChannel channel, std::shared_ptr<TurnContext> ctx);

// The short calls.
asio::awaitable<void> say_stand_by(std::uint64_t start_presses, std::shared_ptr<TurnContext> ctx,
                                   ipc::PttChannel channel);
// The said text, or the error sentence.
asio::awaitable<std::expected<std::string, std::string>> speak_standby(atc::ControllerResponse response,
                                                                       std::shared_ptr<TurnContext> ctx,
                                                                       ipc::PttChannel channel,
                                                                       audio::ResiliencePolicy policy);
asio::awaitable<bool> say_as_standby(atc::ControllerResponse response, std::shared_ptr<TurnContext> ctx,
                                     ipc::PttChannel channel, audio::ResiliencePolicy policy);
asio::awaitable<void> ask_for_request(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel);
asio::awaitable<void> ask_for_repeat(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel);
void play_unable_tone(TurnContext& ctx, ipc::PttChannel channel, std::string_view why);

// The fallback phrases, prepared once per call sign and station.
void refresh_fallbacks(const std::shared_ptr<TurnContext>& ctx);
asio::awaitable<void> prepare_fallback_phrases(std::shared_ptr<TurnContext> ctx,
                                               std::vector<atc::ControllerResponse> responses);

// The outage watch: at most one at a time.
void start_outage_watch(const std::shared_ptr<TurnContext>& ctx, ipc::PttChannel channel);
asio::awaitable<void> watch_outage(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel);
void outage_over(TurnContext& ctx);

// After a failed late turn: an instruction to wait, then the outage watch.
asio::awaitable<void> wait_safely(std::shared_ptr<TurnContext> ctx, ipc::PttChannel channel);

}  // namespace standby

// ---- Racing the work against the budget ----------------------------------------------

namespace resilience {

// The turn's work, started at once and finishing on its own; the turn waits
// for it in the two ways below. Dropping the handle cancels the work.
class TurnWork {
 public:
  TurnWork(asio::any_io_executor ex, asio::awaitable<TurnAnswer> work);
  ~TurnWork();
  TurnWork(const TurnWork&) = delete;
  TurnWork& operator=(const TurnWork&) = delete;

  struct State;
  bool done() const;
  const std::shared_ptr<State>& state() const noexcept { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// The outcome when the work is ready by the end of the budget (a tie goes to
// the work), else none.
asio::awaitable<std::optional<TurnAnswer>> race_budget(TurnWork& work, audio::Clock& clock, audio::Duration budget);
// Runs the standby call while the work goes on; the outcome once both are done.
asio::awaitable<TurnAnswer> join_with_standby(TurnWork& work, asio::awaitable<void> standby);

}  // namespace resilience

// ---- What the turn uses of the proactive controller ----------------------------------

namespace ambient {

inline constexpr std::string_view kLogTarget = "AvrelCore::ambient";
inline constexpr audio::Duration kUnpromptedLifetime = std::chrono::seconds(60);

// Renders, synthesises with the response's station as the speaking station,
// notes it with the responder and the proactive state, records it, and queues
// it on the channel. The said text, or the error sentence (nothing queued).
asio::awaitable<std::expected<std::string, std::string>> transmit_unprompted(atc::ControllerResponse response,
                                                                             std::string speaker,
                                                                             ipc::PttChannel channel,
                                                                             audio::ResiliencePolicy policy,
                                                                             std::shared_ptr<TurnContext> ctx);
// The quiet rule: an emergency's transmission keeps the chatter quiet for
// 900 s, its cancellation ends that at once; the loop's watcher learns of it.
void note_controller_transmission(ProactiveState& state, std::string_view template_id);
// Arms the follow-up (replacing any); `reference_s` is simulator zulu seconds.
void follow_up_instruction(ProactiveState& state, atc::ControllerResponse response, Expectation expectation,
                           double reference_s);
// True when there was a follow-up to release.
bool release_follow_up(ProactiveState& state);
// A push-to-talk press at zulu `t`: no chatter and no repeat for 20 s.
void quiet_after_pilot(ProactiveState& state, double t);
// What a delivered answer asks the aeroplane to do that the follow-up checks:
// hold position, fly a heading, hold at a fix (its position from `waiting`;
// none without it or when the fix is unknown), orbit; none for any other answer.
std::optional<Expectation> expectation_of_answer(const atc::ControllerResponse& response, WaitInstructions* waiting);
// The follow-up kind an expectation is checked as.
atc::FollowUpKind follow_up_kind(const Expectation& expectation) noexcept;

}  // namespace ambient

namespace pipeline {
// Keeps the text of an answer the pilot never heard (a poisoned memory is left as it is).
void remember_dropped_answer(TurnPipeline& p, std::string_view text);
}  // namespace pipeline

}  // namespace avrel::core
