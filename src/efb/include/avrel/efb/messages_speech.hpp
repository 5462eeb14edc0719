#pragma once
// The pilot's EFB messages as the instructor speaks them: the answer read
// into an `EfbError`-valued result, a text made speakable (links replaced by
// a word, the length capped) and the path that marks one message read.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "avrel/ipc/simstate.hpp"

#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/records_messages.hpp"

namespace avrel::efb::messages {

// parse_messages_answer with its failure as UnreadableAnswer.
std::expected<MessagesAnswer, EfbError> read_messages_answer(std::string_view body);

// Words split at Unicode white space and control characters; every word that
// is a link (after leading quotes, "(" or "<": http://, https:// or www., in
// any ASCII case) becomes the link word followed by its trailing punctuation,
// a run of links collapsing into one link word; then the text is capped at
// `max_chars` code points, cut at a word and ended with "…".
std::string speakable_text(std::string_view text, std::string_view link_word, std::size_t max_chars);

// "/v1/plugin/messages/<id percent-encoded>/read", or RequestRefused
// "not a message id" for an id that breaks the message id rule.
std::expected<std::string, EfbError> mark_read_path(std::string_view id);


// ---- reading them aloud -------------------------------------------------------

// Why reading does not start now; logged by these names.
enum class HoldReason : std::uint8_t { NoSample, CriticalPhase, RadioBusy, Exchange, InstructorBusy };
std::string_view hold_reason_name(HoldReason reason) noexcept;

// What the reader keeps of the latest simulator sample.
struct FlightSample {
  double agl_ft = 0.0;
  double groundspeed_kt = 0.0;
  ipc::FlightPhase phase = ipc::FlightPhase::unknown;
  bool on_ground = false;
};
FlightSample flight_sample_of(const ipc::SimState& sample) noexcept;

// The flight rule: NoSample without a sample, CriticalPhase on the runway,
// below 1000 ft above ground in the air while climbing, descending or
// approaching, and in an unknown phase unless slow on the ground.
std::optional<HoldReason> flight_hold(const std::optional<FlightSample>& sample) noexcept;

// 120 s doubled per failure, at most 1800 s.
std::uint64_t poll_backoff_s(std::uint32_t failures) noexcept;

struct PollSchedule {
  std::optional<std::uint64_t> last_poll;
  std::uint64_t next_poll = 0;
  std::uint32_t failures = 0;
  bool off = false;  // the key or the account was refused
};
inline constexpr std::uint64_t FIRST_POLL_S = 20;
inline constexpr std::uint64_t ASKED_POLL_GAP_S = 20;
inline constexpr std::uint64_t POLL_PERIOD_S = 120;

bool poll_due(const PollSchedule& schedule, std::uint64_t now, bool asked) noexcept;
// After the fetch of `now`: none for a success, else its error. True when the
// error turned the fetches off for the session.
bool schedule_after_poll(PollSchedule& schedule, std::uint64_t now, const EfbError* error) noexcept;

enum class ServiceState : std::uint8_t { NotYetKnown, Reachable, Unreachable };

// The inbox's message state, kept under one lock by its holder.
struct InboxMessages {
  std::vector<Message> queue;        // unread, not yet read aloud, in the answer's order
  std::vector<std::string> pending;  // read aloud or skipped, mark-read not yet settled
  std::optional<std::string> current;
  std::set<std::string> heard;       // never cleared
  std::uint32_t extra_unread = 0;
  bool skip_requested = false;
  bool announced = false;
  bool stopped = false;
  bool read_requested = false;
  ServiceState service = ServiceState::NotYetKnown;
};

// Nothing, a count to announce, or the first message.
using InboxItem = std::variant<std::monostate, std::uint32_t, Message>;

bool reading_now(const InboxMessages& m) noexcept;
void request_read(InboxMessages& m) noexcept;
void skip_current(InboxMessages& m);
bool stop_reading(InboxMessages& m) noexcept;
InboxItem next_item(const InboxMessages& m);
bool finish_item(InboxMessages& m, const std::string& id, bool heard);
void merge_fetched(InboxMessages& m, const MessagesAnswer& answer);
// Every occurrence of the id leaves pending.
void settle_pending(InboxMessages& m, const std::string& id);

// The instructor's phrase for a key, or none.
using PhraseLookup = std::function<std::optional<std::string>(std::string_view)>;

inline constexpr std::size_t SPOKEN_NAME_CHARS = 60;
inline constexpr std::size_t SPOKEN_BODY_CHARS = 480;
inline constexpr std::string_view SERVICE_SENDER = "Orvane EFB";

// "efb-messages-one" for one, else "efb-messages-many" with its {count}.
std::optional<std::string> count_text(const PhraseLookup& phrase, std::uint32_t count);
// The intro (from, and subject when it has one) and the speakable body; none
// when a phrase it needs is missing.
std::optional<std::string> message_text(const PhraseLookup& phrase, const Message& message);

}  // namespace avrel::efb::messages
