#pragma once
// The radio calls the instructor makes for the pilot: the exchange it keeps
// while it holds COM1 for them, the offer it waits an answer to, and the
// seams its transmissions go through. The records live in the instructor's
// state; the operations are in delegated.cpp, exchange.cpp, pilot_voice.cpp
// and radio_request.cpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <avrel/atc/common.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/copilot/instructor.hpp>
#include <avrel/core/responder/radio_intent.hpp>
#include <avrel/core/voice/expected_calls.hpp>
#include <avrel/core/voice/render_turn.hpp>
#include <avrel/core/voice/voice_settings.hpp>
#include <avrel/llm/intent.hpp>

namespace avrel::core::instructor {

class InstructorState;

using responder::radio_intent::DelegatedKind;
using responder::radio_intent::DelegatedRequest;

// The controller's transmission inside the exchange.
struct ControllerMessage {
  std::string template_id;
  atc::TextMap slots;
  std::string said;
};

// A read-back the instructor made, kept so that a say-again repeats it.
struct ReadbackCall {
  std::string template_id;
  std::string text;
};
using LastCall = std::variant<std::monostate, DelegatedRequest, ReadbackCall>;

struct DelegatedExchange {
  std::optional<ControllerMessage> heard;
  LastCall last_call;
  common::Instant last_activity{};
  std::optional<common::Instant> answer_deadline;
  std::uint64_t id = 0;
  std::uint8_t say_again_repeats = 0;
  std::uint8_t turns = 0;
};

// What the instructor asked the pilot about a call.
namespace offer {
struct WhichCall {
  std::vector<DelegatedKind> kinds;
};
struct LevelAsked {};
struct RunwayAsked {
  DelegatedKind kind = DelegatedKind::ReadyForDeparture;
};
// An aerodrome suggested for a place nobody knows: a yes makes the call there.
struct Place {
  std::string suggestion;  // its spoken name
  DelegatedKind kind = DelegatedKind::Taxi;
};
// Which approach: the kind as the pilot asked it, and whether the field was said to be in sight.
struct Approach {
  std::optional<std::string> kind;
  bool in_sight = false;
};
}  // namespace offer
using OfferChoice = std::variant<offer::WhichCall, offer::LevelAsked, offer::RunwayAsked, offer::Place, offer::Approach>;

struct PendingOffer {
  OfferChoice choice;
  std::uint8_t station = 2;  // the station the pilot addressed, as recognition read it
  common::Instant deadline{};
};

// The seams the delegated calls speak through. Each left empty is the
// running core's own: the pipeline's phrase rendering, the pilot voice on
// COM1, the controller's answer path, the instructor's phrase speaker. The
// replay sets them to print the exchange in text. Set before the first call.
struct RadioHooks {
  std::function<RenderServices()> render;
  std::function<bool(const std::string& text, const std::string& template_id)> transmit;
  // The controller's answer to what was transmitted; none when it stays silent.
  std::function<std::optional<ControllerMessage>(const std::string& text, std::optional<llm::Intent> known)> answer;
  // Every instructor phrase said on the way (the key and its filled text).
  std::function<void(std::string_view key, const std::string& text)> said;
};

// The proactive controller as the instructor's radio work reaches it: the
// simulated traffic held off the frequency from the instructor's
// transmission at simulator time `zulu_s` (20 s), and the controller's
// answers noted as its own transmissions. Empty in a run without it.
struct AmbientSeams {
  std::function<void(double zulu_s)> hold_chatter;
  std::function<void(std::string_view template_id)> note_controller_transmission;
};

struct DelegatedPart {
  Poisonable<std::optional<DelegatedExchange>> exchange;
  Poisonable<std::optional<PendingOffer>> offer;
  std::atomic<bool> clarifying{false};
  std::atomic<std::uint64_t> next_exchange_id{1};
  // Held from a call's exchange opening to its last answer and follow-up, so
  // one delegated transmission sequence runs at a time. Not re-entrant: what
  // runs inside a sequence is handed the held guard.
  std::mutex radio;
  RadioHooks hooks;
  AmbientSeams ambient;
};

using RadioGuard = std::unique_lock<std::mutex>;

inline constexpr auto EXCHANGE_IDLE_LIMIT = std::chrono::seconds(300);
inline constexpr auto ANSWER_WINDOW = std::chrono::seconds(90);
inline constexpr auto OFFER_LIFETIME = std::chrono::seconds(60);
inline constexpr std::uint8_t MAX_TURNS = 4;

// The `instructor_radio` setting is exactly "on".
bool instructor_radio_on(const InstructorState& state);
// The instructor's situation record; none on a poisoned lock or before the first sample.
std::optional<copilot::instructor::Situation> situation_copy(InstructorState& state);
// The flight stage the expected calls are chosen by, from that record.
RelayedCallSituation call_stage(InstructorState& state);
// The instructor phrase that names a call ("call-taxi").
std::string call_phrase_key(DelegatedKind kind);

// ---- the exchange ----

bool exchange_is_ours(InstructorState& state, std::uint64_t id);
bool count_exchange_turn(InstructorState& state, std::uint64_t id, common::Instant asked_at);
// Ends the open exchange, if any (the pilot keyed COM1, or took the radio back).
void end_exchange(InstructorState& state);
std::optional<PendingOffer> take_pending_offer(InstructorState& state, common::Instant moment);
bool clarification_spent(InstructorState& state, common::Instant asked_at);
// Opens a new exchange or refreshes a fresh one; none on a poisoned lock.
std::optional<std::uint64_t> open_or_refresh_exchange(InstructorState& state, DelegatedKind kind);

// ---- the pilot voice and the controller's answer ----

// Synthesised in the instructor's voice as a pilot's call, recorded and queued
// on COM1; false when synthesis failed.
bool transmit_for_pilot(InstructorState& state, const std::string& text, const std::string& template_id);
std::optional<ControllerMessage> await_controller_answer(InstructorState& state, const std::string& text,
                                                         std::optional<llm::Intent> known);
RenderServices delegated_render_services(InstructorState& state);
// Says an instructor phrase for the delegated calls (through the hooks).
void say_delegated(InstructorState& state, std::string_view key, const std::vector<std::pair<std::string, std::string>>& slots,
                   common::Instant asked_at);

// ---- the calls ----

// Makes one call for the pilot: the checks, then under the radio lock the
// exchange, the call, the controller's answer and the follow-up.
void make_call(InstructorState& state, const DelegatedRequest& request, std::uint8_t addressee, common::Instant t0);
// The read-back of the controller's last message, when one is owed.
void answer_controller(InstructorState& state, common::Instant t0);
// The run's one worker that follows the controller's unprompted transmissions
// inside an exchange. Its sending side never waits. The owner going stops it:
// the messages still queued are dropped, the one in hand is waited for up to
// `stop_wait`, and the thread is joined, its exit run; a worker still busy
// after that is left to end with its message.
class ControllerListener {
 public:
  static constexpr std::chrono::milliseconds STOP_WAIT{200};
  explicit ControllerListener(const std::shared_ptr<InstructorState>& state,
                              std::chrono::milliseconds stop_wait = STOP_WAIT);
  ~ControllerListener();
  ControllerListener(const ControllerListener&) = delete;
  ControllerListener& operator=(const ControllerListener&) = delete;

  // Copies may outlive the owner: what they are given then is dropped. With
  // no thread to be had, the message is followed on the caller's thread.
  std::function<void(const ControllerMessage&)> sender() const;

  struct Queue;

 private:
  std::weak_ptr<InstructorState> state_;
  std::shared_ptr<Queue> queue_;
  std::thread thread_;
  std::chrono::milliseconds stop_wait_;
};
// Which station and frequency to tune for the call (none: no particular call).
void tune_advice(InstructorState& state, std::optional<DelegatedKind> kind, common::Instant t0);
// Before an offer of a ground call made while COM1 works the tower: says to
// tune ground first (so a yes finds it tuned) and gives the ground station's
// name for the offer; none, and nothing said, otherwise.
std::optional<std::string> tune_ground_before_offer(InstructorState& state, DelegatedKind kind, common::Instant t0);
// The acknowledgement owed to the controller's last message (wilco or roger).
DelegatedRequest acknowledgement_call(InstructorState& state);
// The controller spoke by itself: followed up when an exchange is open.
void hear_controller_in_exchange(InstructorState& state, const ControllerMessage& message);

// ---- the intercom's radio slots ----

bool handle_radio_request(InstructorState& state, std::string_view words, common::Instant t0);
bool asks_our_squawk(std::string_view words);
void answer_squawk_question(InstructorState& state, common::Instant t0);
// Which call the pilot wants: the stage's expected calls offered, or the
// give-up once this transmission's one clarification is spent.
void ask_which_call(InstructorState& state, std::uint8_t station, common::Instant t0);

}  // namespace avrel::core::instructor
