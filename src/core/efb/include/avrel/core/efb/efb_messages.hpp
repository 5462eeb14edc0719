#pragma once
// The pilot's EFB messages read aloud on the intercom in the instructor's
// voice. One inbox per session (with an EFB link), shared by the reader task,
// the instructor's intercom handling and the per-sample step; the reader
// fetches unread messages, announces how many there are when the flight
// allows it, reads them one by one and marks each read on the service once
// it was heard to the end.
//
//   auto inbox = efb_messages::new_inbox(*link, settings);
//   runtime::spawn(ex, efb_messages::run_reader(voice, inbox));
//   efb_messages::request_read(*inbox);   // the pilot asked for them

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/efb/pacing.hpp"
#include "avrel/core/link/config.hpp"
#include "avrel/efb/messages_speech.hpp"
#include "avrel/ipc/simstate.hpp"

namespace avrel::core::efb_messages {

using avrel::efb::messages::FlightSample;
using avrel::efb::messages::HoldReason;
using avrel::efb::messages::InboxItem;
using avrel::efb::messages::InboxMessages;
using avrel::efb::messages::PollSchedule;

inline constexpr std::string_view LOG_TARGET = "AvrelCore::efb_messages";
inline constexpr std::uint32_t FETCH_LIMIT = 10;
inline constexpr std::chrono::seconds CYCLE_WAIT{2};
inline constexpr std::chrono::milliseconds WAKE_CHECK{50};
inline constexpr std::uint64_t FIRST_QUIET_MS = 8000;
inline constexpr std::uint64_t BETWEEN_QUIET_MS = 1200;
inline constexpr std::chrono::milliseconds BUSY_WAIT{300};
inline constexpr std::uint32_t BUSY_WAITS = 10;
inline constexpr std::chrono::seconds REPLY_LIMIT{240};
inline constexpr std::chrono::milliseconds REPLY_CHECK{100};
inline constexpr std::chrono::seconds UNASKED_LIMIT{30};
inline constexpr std::chrono::seconds ASKED_LIMIT{60};
inline constexpr std::chrono::seconds NOTICE_LIMIT{30};

// What the instructor's radio output and exchanges look like now.
struct SpeechStatus {
  bool radio_idle = false;  // false while a line plays or before one may start
  std::uint64_t quiet_ms = 0;
  bool exchange_open = false;   // a radio exchange made on the pilot's behalf
  bool intercom_busy = false;   // the pilot and the instructor are talking
};

// A spoken line's one-shot answer, asked without waiting: none while the
// line is pending; then true (played to the end), false (not), or an inner
// none when it was dropped without an answer.
using Completion = std::function<std::optional<std::optional<bool>>()>;

// What the instructor offers the reader; implemented by the instructor.
class InstructorVoice {
 public:
  virtual ~InstructorVoice() = default;
  // The instructor's phrase for the key in its language, or none.
  virtual std::optional<std::string> phrase_text(std::string_view key) = 0;
  // Records and says the line on the intercom (the chatter queue when
  // `chatter`, whose waiting lines go when the pilot keys up).
  virtual Completion speak(std::string text, bool chatter, std::chrono::nanoseconds limit) = 0;
  virtual bool is_on() = 0;
  virtual SpeechStatus speech_status() = 0;
};

struct EfbInbox {
  // The link's client serves every call (the inbox holds it, not the link,
  // which holds the inbox).
  avrel::efb::client::SharedClient client;
  std::shared_ptr<settings::SettingsStore> settings;
  common::Clock* clock = nullptr;  // the system's when none

  // Three locks, never held together nor across a wait.
  std::mutex messages_mutex;
  InboxMessages messages;
  std::mutex schedule_mutex;
  PollSchedule schedule;
  std::mutex flight_mutex;
  std::optional<FlightSample> flight;

  // Raised by the pilot's requests; ends the reader's wait.
  std::atomic<bool> wake{false};

  common::Clock& time() const noexcept;
  std::uint64_t now_s() const noexcept;
};

using SharedInbox = std::shared_ptr<EfbInbox>;

// The link's client, clock and first poll (20 s after now unless its pacing
// says otherwise).
SharedInbox new_inbox(const efb::EfbLink& link, std::shared_ptr<settings::SettingsStore> settings);
SharedInbox new_inbox(avrel::efb::client::SharedClient client, std::shared_ptr<settings::SettingsStore> settings,
                      common::Clock* clock, std::chrono::seconds first_poll = efb::first_message_poll);

// The `efb_messages` setting reads exactly "on".
bool enabled(const EfbInbox& inbox);
void note_flight(EfbInbox& inbox, const ipc::SimState& sample);
// Announced, not stopped and something queued.
bool reading_now(EfbInbox& inbox);
void request_read(EfbInbox& inbox);
void skip_current(EfbInbox& inbox);
// Whether there was a reading to stop.
bool stop_reading(EfbInbox& inbox);
InboxItem next_item(EfbInbox& inbox);
void set_current(EfbInbox& inbox, std::string id);
bool finish_item(EfbInbox& inbox, const std::string& id, bool heard);
void merge_fetched(EfbInbox& inbox, const avrel::efb::messages::MessagesAnswer& answer);

// The reader: one cycle every 2 s (or when woken), until the core ends.
asio::awaitable<void> run_reader(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox);
// One cycle after its wait: mark-reads, the poll when due, the pilot's
// request or an unasked reading.
asio::awaitable<void> reader_cycle(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox);
asio::awaitable<void> read_aloud(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox, bool asked);
// True when the id's mark-read is settled (accepted, 404 or 400).
asio::awaitable<bool> mark_read(SharedInbox inbox, std::string id);
asio::awaitable<void> mark_read_pass(SharedInbox inbox);
// True only when the line was played to the end within 240 s.
asio::awaitable<bool> await_reply(common::Clock& clock, Completion completion);
// Says a short notice without waiting for it.
void phrase(InstructorVoice& voice, std::string_view key);
std::optional<std::string> count_text(InstructorVoice& voice, std::uint32_t count);
std::optional<std::string> message_text(InstructorVoice& voice, const avrel::efb::messages::Message& message);

}  // namespace avrel::core::efb_messages
