/*
 * Fetches the pilot's EFB messages, has the instructor's voice read them aloud, and marks them
 * read at the service. run_reader repeats one cycle, which takes up pending requests, polls when
 * due and then reads aloud if flight and radio allow. Other code steers it through the shared
 * inbox: requests and skips change the message state and wake the reader. Messages, schedule and
 * flight sample each have their own mutex, and no lock is held across a wait, so callers are never
 * blocked by the network or by speech.
 */
#include "avrel/core/efb/efb_messages.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "avrel/common/log.hpp"
#include "avrel/efb/client.hpp"

namespace avrel::core::efb_messages {

namespace logging = avrel::common::logging;
namespace messages = avrel::efb::messages;
using avrel::efb::EfbError;
using avrel::efb::EfbErrorKind;

namespace {

// The returned lookup holds a reference to voice, so it must not be kept longer than the voice
// itself.
messages::PhraseLookup lookup_of(InstructorVoice& voice) {
  return [&voice](std::string_view key) { return voice.phrase_text(key); };
}

// Waits 2 s on the inbox's clock, or less when a request wakes the reader.
asio::awaitable<void> wait_for_cycle(EfbInbox& inbox) {
  common::Clock& clock = inbox.time();
  const common::Instant until = clock.now() + CYCLE_WAIT;
  // The exchange consumes the wake flag. A wake that arrives while a cycle is running stays set
  // and ends the next wait at once, and several wakes before that count as one. The pause of
  // WAKE_CHECK bounds how late a wake is noticed.
  while (!inbox.wake.exchange(false) && clock.now() < until) {
    auto pause = clock.sleep_for(WAKE_CHECK);
    co_await std::move(pause);
  }
}

void wake(EfbInbox& inbox) { inbox.wake.store(true); }

std::optional<FlightSample> stored_flight(EfbInbox& inbox) {
  std::lock_guard lock(inbox.flight_mutex);
  return inbox.flight;
}

asio::awaitable<std::expected<messages::MessagesAnswer, EfbError>> fetch(const EfbInbox& inbox) {
  if (!inbox.client) co_return std::unexpected(EfbError::client_not_built("no EFB client"));
  auto get = avrel::efb::client::get_whole_body(*inbox.client, "/v1/plugin/messages",
                                                {{"limit", std::to_string(FETCH_LIMIT)}});
  auto body = co_await std::move(get);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return messages::read_messages_answer(*body);
}

// The poll of one cycle: mark-reads first, then the fetch and its bookkeeping.
asio::awaitable<void> poll_once(SharedInbox inbox, std::uint64_t now) {
  // Ids still pending are sent before the fetch, so the answer can already reflect them.
  auto pass = mark_read_pass(inbox);
  co_await std::move(pass);
  auto fetched = fetch(*inbox);
  auto answer = co_await std::move(fetched);
  bool refused = false;
  {
    // The schedule is updated after failures too. The braces release this mutex before the logging
    // and before messages_mutex is taken, so the two are not held together.
    std::lock_guard lock(inbox->schedule_mutex);
    refused = messages::schedule_after_poll(inbox->schedule, now, answer ? nullptr : &answer.error());
  }
  if (refused) {
    logging::warn(LOG_TARGET, "the Orvane EFB refused the key for messages — not asking again this session",
                  {{"channel", "net"}});
  }
  if (!answer) {
    logging::info(LOG_TARGET, "EFB messages could not be read",
                  {{"channel", "net"}, {"error", avrel::efb::describe_error(answer.error())}});
    std::lock_guard lock(inbox->messages_mutex);
    // handle_request reads this state to say that messages are unavailable instead of saying there
    // are none.
    inbox->messages.service = messages::ServiceState::Unreachable;
    co_return;
  }
  logging::info(LOG_TARGET, "EFB messages",
                {{"channel", "net"},
                 {"unread", static_cast<std::uint64_t>(answer->unread)},
                 {"fetched", static_cast<std::uint64_t>(answer->messages.size())}});
  merge_fetched(*inbox, *answer);
}

// Answers a spoken request for messages, and each outcome that does not start a reading gets a
// notice phrase. The order matters: the switched-off notice comes before the one for an empty
// queue, and a hold is only mentioned when something is waiting.
asio::awaitable<void> handle_request(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox) {
  bool waiting = false;
  bool unreachable = false;
  {
    std::lock_guard lock(inbox->messages_mutex);
    waiting = !inbox->messages.queue.empty() && !inbox->messages.stopped;
    unreachable = inbox->messages.service == messages::ServiceState::Unreachable;
  }
  if (!enabled(*inbox)) {
    phrase(*voice, "efb-messages-off");
    co_return;
  }
  if (!waiting) {
    phrase(*voice, unreachable ? "efb-messages-unavailable" : "efb-messages-none");
    co_return;
  }
  std::optional<HoldReason> why = messages::flight_hold(stored_flight(*inbox));
  if (!why && voice->speech_status().exchange_open) why = HoldReason::Exchange;
  if (why) {
    logging::info(LOG_TARGET, "EFB messages asked for and held",
                  {{"channel", "atc"}, {"why", messages::hold_reason_name(*why)}});
    phrase(*voice, "efb-messages-later");
    co_return;
  }
  auto reading = read_aloud(std::move(voice), std::move(inbox), true);
  co_await std::move(reading);
}

// Gives the reason to stay silent, or nothing when speech may start. An open exchange holds back
// everything. A reading the pilot asked for skips the remaining tests; an unasked one also needs
// an idle radio that has been quiet long enough and a free intercom. With a threshold of 5000, a
// quiet_ms of 4000 gives RadioBusy and 5000 passes.
std::optional<HoldReason> speech_hold(InstructorVoice& voice, bool asked, std::uint64_t threshold_ms) {
  const SpeechStatus s = voice.speech_status();
  if (s.exchange_open) return HoldReason::Exchange;
  if (asked) return std::nullopt;
  if (!s.radio_idle || s.quiet_ms < threshold_ms) return HoldReason::RadioBusy;
  if (s.intercom_busy) return HoldReason::InstructorBusy;
  return std::nullopt;
}

}  // namespace

common::Clock& EfbInbox::time() const noexcept { return clock != nullptr ? *clock : common::system_clock(); }

std::uint64_t EfbInbox::now_s() const noexcept { return time().unix_ms() / 1000; }

SharedInbox new_inbox(const efb::EfbLink& link, std::shared_ptr<settings::SettingsStore> settings) {
  // The inbox stores only the address of the link's clock, so that clock must outlive the inbox.
  return new_inbox(link.client, std::move(settings), &link.clock(), link.services.pacing.first_poll);
}

SharedInbox new_inbox(avrel::efb::client::SharedClient client, std::shared_ptr<settings::SettingsStore> settings,
                      common::Clock* clock, std::chrono::seconds first_poll) {
  auto inbox = std::make_shared<EfbInbox>();
  inbox->client = std::move(client);
  inbox->settings = std::move(settings);
  inbox->clock = clock;
  const std::uint64_t now = inbox->now_s();
  // The first poll is put off by first_poll: an inbox made at second 1000 with a delay of 30 s is
  // first due at 1030.
  inbox->schedule.next_poll = now + static_cast<std::uint64_t>(first_poll.count());
  return inbox;
}

bool enabled(const EfbInbox& inbox) {
  // Without a settings store the messages count as enabled. With one, only the exact value "on"
  // enables them.
  return !inbox.settings || settings::get_value(*inbox.settings, settings::SettingKey::efb_messages) == "on";
}

void note_flight(EfbInbox& inbox, const ipc::SimState& sample) {
  // Converted before the lock is taken, so the mutex is held only for the assignment.
  const FlightSample f = messages::flight_sample_of(sample);
  std::lock_guard lock(inbox.flight_mutex);
  inbox.flight = f;
}

bool reading_now(EfbInbox& inbox) {
  std::lock_guard lock(inbox.messages_mutex);
  return messages::reading_now(inbox.messages);
}

// The state is changed before the wake, so the cycle that the wake starts finds the request. The
// lock is already released by then.
void request_read(EfbInbox& inbox) {
  {
    std::lock_guard lock(inbox.messages_mutex);
    messages::request_read(inbox.messages);
  }
  wake(inbox);
}

void skip_current(EfbInbox& inbox) {
  {
    std::lock_guard lock(inbox.messages_mutex);
    messages::skip_current(inbox.messages);
  }
  wake(inbox);
}

bool stop_reading(EfbInbox& inbox) {
  std::lock_guard lock(inbox.messages_mutex);
  return messages::stop_reading(inbox.messages);
}

InboxItem next_item(EfbInbox& inbox) {
  std::lock_guard lock(inbox.messages_mutex);
  return messages::next_item(inbox.messages);
}

void set_current(EfbInbox& inbox, std::string id) {
  std::lock_guard lock(inbox.messages_mutex);
  inbox.messages.current = std::move(id);
}

bool finish_item(EfbInbox& inbox, const std::string& id, bool heard) {
  std::lock_guard lock(inbox.messages_mutex);
  return messages::finish_item(inbox.messages, id, heard);
}

void merge_fetched(EfbInbox& inbox, const messages::MessagesAnswer& answer) {
  std::lock_guard lock(inbox.messages_mutex);
  messages::merge_fetched(inbox.messages, answer);
}

std::optional<std::string> count_text(InstructorVoice& voice, std::uint32_t count) {
  return messages::count_text(lookup_of(voice), count);
}

std::optional<std::string> message_text(InstructorVoice& voice, const messages::Message& message) {
  return messages::message_text(lookup_of(voice), message);
}

// Speaks a notice without waiting for its outcome. A key with no text is logged and nothing is
// said.
void phrase(InstructorVoice& voice, std::string_view key) {
  auto text = voice.phrase_text(key);
  if (!text) {
    logging::warn(LOG_TARGET, "no such phrase in the language files", {{"channel", "atc"}, {"key", key}});
    return;
  }
  (void)voice.speak(std::move(*text), false, NOTICE_LIMIT);
}

// Polls the completion every REPLY_CHECK until it has a result. An empty outer value means still
// pending, while a result with no inner value counts as not heard. An empty completion or the
// passing of REPLY_LIMIT also gives false.
asio::awaitable<bool> await_reply(common::Clock& clock, Completion completion) {
  if (!completion) co_return false;
  const common::Instant until = clock.now() + REPLY_LIMIT;
  for (;;) {
    // Tested before the deadline, so a result that is there when the time runs out still counts.
    if (auto outcome = completion()) co_return outcome->value_or(false);
    if (clock.now() >= until) co_return false;
    auto pause = clock.sleep_for(REPLY_CHECK);
    co_await std::move(pause);
  }
}

// Returns true when the id is settled and needs no further attempt. Failures such as a missing
// client leave it as it was for a later pass.
asio::awaitable<bool> mark_read(SharedInbox inbox, std::string id) {
  std::expected<void, EfbError> outcome;
  auto path = messages::mark_read_path(id);
  if (!path) {
    outcome = std::unexpected(std::move(path.error()));
  } else if (!inbox->client) {
    outcome = std::unexpected(EfbError::client_not_built("no EFB client"));
  } else {
    auto post = avrel::efb::client::post_empty(*inbox->client, std::move(*path));
    outcome = co_await std::move(post);
  }
  // NotFound and RequestRefused count as settled because repeating the same request would not
  // help; otherwise such an id would be sent again in each pass.
  const bool settled = outcome || outcome.error().kind == EfbErrorKind::NotFound ||
                       outcome.error().kind == EfbErrorKind::RequestRefused;
  if (!settled) {
    logging::info(LOG_TARGET, "an EFB message could not be marked read — retried later",
                  {{"channel", "net"}, {"error", avrel::efb::describe_error(outcome.error())}});
    co_return false;
  }
  std::lock_guard lock(inbox->messages_mutex);
  messages::settle_pending(inbox->messages, id);
  co_return true;
}

asio::awaitable<void> mark_read_pass(SharedInbox inbox) {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(inbox->messages_mutex);
    // Works on a copy because mark_read takes the same mutex and changes the message state while
    // this loop runs. An id that fails does not stop the ones after it.
    ids = inbox->messages.pending;
  }
  for (auto& id : ids) {
    auto one = mark_read(inbox, std::move(id));
    (void)co_await std::move(one);
  }
}

// Reads items one after another until the queue gives nothing, a hold applies, a phrase is missing
// or an item is not heard. Only the pauses differ between items: the first needs FIRST_QUIET_MS of
// quiet, later ones BETWEEN_QUIET_MS. asked chooses the time limit, relaxes the radio tests and
// decides whether the speech counts as chatter.
asio::awaitable<void> read_aloud(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox, bool asked) {
  const bool chatter = !asked;
  const std::chrono::nanoseconds limit = asked ? ASKED_LIMIT : UNASKED_LIMIT;
  std::uint64_t threshold = FIRST_QUIET_MS;
  common::Clock& clock = inbox->time();
  for (;;) {
    // The flight once per item; the radio again after every wait.
    std::optional<HoldReason> why = messages::flight_hold(stored_flight(*inbox));
    if (!why) why = speech_hold(*voice, asked, threshold);
    // Only items after the first wait for a busy radio, at most BUSY_WAITS times. Before the first
    // item a busy radio ends the reading at once, and a later cycle tries again.
    for (std::uint32_t waits = 0; why == HoldReason::RadioBusy && threshold != FIRST_QUIET_MS && waits < BUSY_WAITS;
         ++waits) {
      auto pause = clock.sleep_for(BUSY_WAIT);
      co_await std::move(pause);
      why = speech_hold(*voice, asked, threshold);
    }
    if (why) {
      logging::debug(LOG_TARGET, "EFB messages held", {{"channel", "atc"}, {"why", messages::hold_reason_name(*why)}});
      co_return;
    }
    threshold = BETWEEN_QUIET_MS;
    const InboxItem item = next_item(*inbox);
    if (std::holds_alternative<std::monostate>(item)) co_return;
    if (const auto* count = std::get_if<std::uint32_t>(&item)) {
      auto text = count_text(*voice, *count);
      if (!text) {
        logging::warn(LOG_TARGET, "the EFB message phrases are missing", {{"channel", "atc"}});
        co_return;
      }
      auto reply = await_reply(clock, voice->speak(std::move(*text), chatter, limit));
      // When the count is not heard the reading stops with announced left unset. The flag is set
      // only after a confirmed announcement.
      if (!co_await std::move(reply)) co_return;
      std::lock_guard lock(inbox->messages_mutex);
      inbox->messages.announced = true;
      continue;
    }
    const auto& message = std::get<messages::Message>(item);
    auto text = message_text(*voice, message);
    if (!text) {
      logging::warn(LOG_TARGET, "the EFB message phrases are missing", {{"channel", "atc"}});
      co_return;
    }
    // Set before speaking, so the shared state names this message for as long as it is being read.
    set_current(*inbox, message.id);
    auto reply = await_reply(clock, voice->speak(std::move(*text), chatter, limit));
    const bool heard = finish_item(*inbox, message.id, co_await std::move(reply));
    logging::info(LOG_TARGET, "EFB message read aloud", {{"channel", "atc"}, {"heard", heard}});
    // A message that was not heard is not marked read here, and the messages behind it wait for a
    // later reading.
    if (!heard) co_return;
    auto marked = mark_read(inbox, message.id);
    (void)co_await std::move(marked);
  }
}

asio::awaitable<void> reader_cycle(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox) {
  bool asked = false;
  bool skipped = false;
  {
    std::lock_guard lock(inbox->messages_mutex);
    // Takes the request and clears it in one locked step, so one request is answered by one cycle.
    asked = std::exchange(inbox->messages.read_requested, false);
  }
  const bool active = enabled(*inbox) && voice->is_on();
  // A request is still handled when the reader is inactive, because handle_request then says that
  // messages are off.
  if (!active && !asked) co_return;
  if (active) {
    std::lock_guard lock(inbox->messages_mutex);
    // Cleared only in an active cycle, so a skip made while the reader is inactive is kept until
    // it is active again.
    skipped = std::exchange(inbox->messages.skip_requested, false);
  }
  // Sends the pending mark-reads right after a skip instead of leaving them until the next poll is
  // due.
  if (skipped) {
    auto pass = mark_read_pass(inbox);
    co_await std::move(pass);
  }
  const std::uint64_t now = inbox->now_s();
  bool due = false;
  {
    std::lock_guard lock(inbox->schedule_mutex);
    due = messages::poll_due(inbox->schedule, now, asked);
  }
  // The poll comes before any reading so that messages it brings in can be read in the same cycle.
  if (due && active) {
    auto poll = poll_once(inbox, now);
    co_await std::move(poll);
  }
  if (asked) {
    auto request = handle_request(std::move(voice), std::move(inbox));
    co_await std::move(request);
  } else if (active) {
    auto reading = read_aloud(std::move(voice), std::move(inbox), false);
    co_await std::move(reading);
  }
}

// Runs until its coroutine is destroyed, or returns at once without a voice or an inbox. Each
// cycle is awaited before the next wait begins, so two cycles of this reader never overlap.
asio::awaitable<void> run_reader(std::shared_ptr<InstructorVoice> voice, SharedInbox inbox) {
  if (!voice || !inbox) co_return;
  logging::info(LOG_TARGET, "EFB message reader ready", {{"channel", "net"}});
  for (;;) {
    auto pause = wait_for_cycle(*inbox);
    co_await std::move(pause);
    auto cycle = reader_cycle(voice, inbox);
    co_await std::move(cycle);
  }
}

}  // namespace avrel::core::efb_messages
