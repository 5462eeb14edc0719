/*
 * Turns inbox messages into speakable text and decides when they may be read and when the service
 * is polled. merge_fetched fills the queue of an InboxMessages; next_item then offers first a
 * count and, once announced is set, the message at the front. finish_item and skip_current take a
 * message out of the queue and put its id in both heard and pending, where it stays until
 * settle_pending. Polling is separate: poll_due reads a PollSchedule and schedule_after_poll
 * updates it after each answer. Nothing here takes a lock, so the state must not be changed by two
 * threads at once.
 */
#include "avrel/efb/messages_speech.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "avrel/common/saturating_cast.hpp"

#include "avrel/efb/client.hpp"
#include "client_text.hpp"

namespace avrel::efb::messages {

namespace {

using utf8::decode_at;

bool is_separator(char32_t c) noexcept { return utf8::is_unicode_space(c) || utf8::is_control(c); }

bool is_link_punctuation(char c) noexcept {
  return c == '!' || c == ')' || c == ',' || c == '.' || c == ':' || c == ';' || c == '?';
}

// Only s is folded to lower case, so prefix must already be lower case. Bytes outside A to Z are
// compared as they are, which keeps the test independent of the locale.
bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) noexcept {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool is_link(std::string_view word) noexcept {
  // Opening quotes and brackets are stepped over, so a link written in parentheses is still
  // recognised.
  std::size_t i = 0;
  while (i < word.size() && (word[i] == '"' || word[i] == '\'' || word[i] == '(' || word[i] == '<')) ++i;
  const std::string_view rest = word.substr(i);
  return starts_with_ascii_nocase(rest, "http://") || starts_with_ascii_nocase(rest, "https://") ||
         starts_with_ascii_nocase(rest, "www.");
}

bool only_link_punctuation(std::string_view piece) noexcept {
  // An empty piece is not punctuation; without this test the loop would accept it.
  if (piece.empty()) return false;
  for (const char c : piece) {
    if (!is_link_punctuation(c)) return false;
  }
  return true;
}

// The views point into text, which must outlive them. A run of several separators gives no empty
// words, because a word is pushed only while start is set.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [c, n] = decode_at(text, i);
    if (is_separator(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += n;
  }
  // The last word has no separator after it, so it is pushed here.
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

}  // namespace

std::expected<MessagesAnswer, EfbError> read_messages_answer(std::string_view body) {
  auto got = parse_messages_answer(body);
  if (!got) return std::unexpected(EfbError::unreadable(std::move(got.error())));
  return std::move(*got);
}

// Each link becomes link_word, since an address is useless when heard. White space and control
// characters collapse to single spaces, and the result holds at most max_chars code points,
// ellipsis included.
std::string speakable_text(std::string_view text, std::string_view link_word, std::size_t max_chars) {
  std::vector<std::string> pieces;
  for (const std::string_view word : words_of(text)) {
    if (!is_link(word)) {
      pieces.emplace_back(word);
      continue;
    }
    // Sentence punctuation at the end of a link is kept as its own piece, so the voice still
    // pauses there: a link followed by a comma is spoken as link_word and then the comma.
    std::size_t tail = word.size();
    while (tail > 0 && is_link_punctuation(word[tail - 1])) --tail;
    const std::string_view punctuation = word.substr(tail);
    // Links in a row are spoken once. One that carries punctuation is not dropped, or its mark
    // would end up without a word before it.
    const bool repeat = !pieces.empty() && pieces.back() == link_word && punctuation.empty();
    if (!repeat) pieces.emplace_back(link_word);
    if (!punctuation.empty()) pieces.emplace_back(punctuation);
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // Punctuation joins the piece before it without a space.
    if (i > 0 && !only_link_punctuation(pieces[i])) joined.push_back(' ');
    joined += pieces[i];
  }
  if (utf8::count_code_points(joined) <= max_chars) return joined;
  if (max_chars == 0) return {};
  // One code point is reserved for the ellipsis. With max_chars 10, "hello brave world" is first
  // cut to the nine characters "hello bra", then back to the last space, giving "hello" and the
  // ellipsis. A single long word has no space and is cut in the middle.
  std::string cut = joined.substr(0, utf8::prefix_bytes(joined, max_chars - 1));
  if (const std::size_t space = cut.rfind(' '); space != std::string::npos) cut.resize(space);
  // Separators left at the cut are removed so that the ellipsis follows a word directly.
  while (!cut.empty()) {
    const char c = cut.back();
    if (c != ' ' && c != ',' && c != '-' && c != '.' && c != ':' && c != ';') break;
    cut.pop_back();
  }
  cut += "\u2026";
  return cut;
}

std::expected<std::string, EfbError> mark_read_path(std::string_view id) {
  // The id is checked before it goes into the path, and percent_encode then appends it, so an id
  // cannot add path segments of its own.
  if (!is_usable_message_id(id)) return std::unexpected(EfbError::request_refused("not a message id"));
  std::string path = "/v1/plugin/messages/";
  client::percent_encode(id, path);
  path += "/read";
  return path;
}


// ---- reading them aloud -------------------------------------------------------

namespace {

constexpr double FEET_PER_METRE = 3.280839895;
constexpr double KNOTS_PER_MS = 1.943844;
constexpr double CRITICAL_HEIGHT_FT = 1000.0;
constexpr double SLOW_ON_GROUND_KT = 30.0;
constexpr std::uint64_t BACKOFF_CAP_S = 1800;

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) noexcept {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The search resumes after the inserted value, so a value that itself contains the slot is not
// expanded again. The slot must not be empty, as an empty one matches everywhere.
void replace_every(std::string& text, std::string_view slot, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(slot, at)) != std::string::npos) {
    text.replace(at, slot.size(), value);
    at += value.size();
  }
}

void trim_trailing_space(std::string& s) {
  while (!s.empty()) {
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto [c, n] = decode_at(s, start);
    // A character that does not end exactly at the end of the string is malformed and is left
    // alone.
    if (start + n != s.size() || !utf8::is_unicode_space(c)) return;
    s.resize(start);
  }
}

}  // namespace

std::string_view hold_reason_name(HoldReason reason) noexcept {
  switch (reason) {
    case HoldReason::NoSample: return "NoSample";
    case HoldReason::CriticalPhase: return "CriticalPhase";
    case HoldReason::RadioBusy: return "RadioBusy";
    case HoldReason::Exchange: return "Exchange";
    case HoldReason::InstructorBusy: return "InstructorBusy";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

FlightSample flight_sample_of(const ipc::SimState& sample) noexcept {
  FlightSample f;
  f.agl_ft = static_cast<double>(sample.position.agl_m) * FEET_PER_METRE;
  f.groundspeed_kt = static_cast<double>(sample.position.groundspeed_ms) * KNOTS_PER_MS;
  f.phase = sample.phase;
  f.on_ground = sample.aircraft.on_ground;
  return f;
}

// An empty result means that the flight itself allows reading. Doubtful cases hold: no sample, an
// unknown phase unless slow on the ground, or a phase value not listed.
std::optional<HoldReason> flight_hold(const std::optional<FlightSample>& sample) noexcept {
  if (!sample) return HoldReason::NoSample;
  using P = ipc::FlightPhase;
  switch (sample->phase) {
    case P::takeoff:
    case P::landing:
    case P::go_around:
      return HoldReason::CriticalPhase;
    case P::unknown:
      // With the phase unknown, 12 kt on the ground allows reading, while 30 kt or a NaN speed
      // holds.
      if (sample->on_ground && sample->groundspeed_kt < SLOW_ON_GROUND_KT) return std::nullopt;
      return HoldReason::CriticalPhase;
    case P::climb:
    case P::descent:
    case P::approach:
      // A NaN height counts as low: the rule then errs on the quiet side.
      if (!sample->on_ground && !(sample->agl_ft >= CRITICAL_HEIGHT_FT)) return HoldReason::CriticalPhase;
      return std::nullopt;
    case P::parked:
    case P::taxi:
    case P::cruise:
      return std::nullopt;
  }
  return HoldReason::CriticalPhase;
}

std::uint64_t poll_backoff_s(std::uint32_t failures) noexcept {
  // The clamp keeps the shift in range however many failures pile up. Each failure doubles the
  // period until the cap of 1800 seconds applies.
  const std::uint32_t f = std::min<std::uint32_t>(failures, 16);
  return std::min<std::uint64_t>(POLL_PERIOD_S << f, BACKOFF_CAP_S);
}

// A user's request can bring a poll forward, but not closer than ASKED_POLL_GAP_S to the last one.
// A schedule that is off stays off even when asked.
bool poll_due(const PollSchedule& schedule, std::uint64_t now, bool asked) noexcept {
  if (schedule.off) return false;
  if (now >= schedule.next_poll) return true;
  return asked && (!schedule.last_poll || now >= add_saturating(*schedule.last_poll, ASKED_POLL_GAP_S));
}

// Pass null for error after a success. True is returned only when this error has switched polling
// off.
bool schedule_after_poll(PollSchedule& schedule, std::uint64_t now, const EfbError* error) noexcept {
  // Recorded for failures too, so repeated requests cannot hammer a failing service.
  schedule.last_poll = now;
  if (error == nullptr) {
    schedule.failures = 0;
    schedule.next_poll = add_saturating(now, POLL_PERIOD_S);
    return false;
  }
  if (error->kind == EfbErrorKind::KeyRejected || error->kind == EfbErrorKind::AccountRefused) {
    schedule.off = true;
    return true;
  }
  if (schedule.failures < UINT32_MAX) ++schedule.failures;
  std::uint64_t wait = poll_backoff_s(schedule.failures);
  // The service's own wait wins when it is longer, even beyond the backoff cap.
  if (error->kind == EfbErrorKind::RateLimited) wait = std::max(wait, error->retry_after_s);
  schedule.next_poll = add_saturating(now, wait);
  return false;
}

bool reading_now(const InboxMessages& m) noexcept { return m.announced && !m.stopped && !m.queue.empty(); }

void request_read(InboxMessages& m) noexcept {
  m.read_requested = true;
  m.announced = false;
  m.stopped = false;
}

void skip_current(InboxMessages& m) {
  // Skipping needs a message being read; during the count announcement there is nothing to skip.
  if (!reading_now(m) || !m.current) return;
  const std::string id = std::move(*m.current);
  m.current.reset();
  // If a fetch has changed the front of the queue meanwhile, no message is taken out, because the
  // user did not hear the new one.
  if (m.queue.empty() || m.queue.front().id != id) return;
  m.queue.erase(m.queue.begin());
  m.heard.insert(id);
  m.pending.push_back(id);
  m.skip_requested = true;
}

// The queue is kept, so request_read can start it again. The result tells whether there was
// anything to stop.
bool stop_reading(InboxMessages& m) noexcept {
  const bool was = !m.queue.empty() && !m.stopped;
  m.stopped = true;
  return was;
}

InboxItem next_item(const InboxMessages& m) {
  if (m.stopped || m.queue.empty()) return std::monostate{};
  if (!m.announced) {
    // The count covers messages that were not delivered as well: 3 queued and 5 extra are
    // announced as 8. Both steps saturate rather than wrap.
    const std::uint64_t total =
        static_cast<std::uint64_t>(common::saturating_narrow<std::uint32_t>(m.queue.size())) + m.extra_unread;
    return common::saturating_narrow<std::uint32_t>(total);
  }
  return m.queue.front();
}

bool finish_item(InboxMessages& m, const std::string& id, bool heard) {
  // A message that was not heard stays in the queue and is offered again.
  if (!heard) return false;
  if (m.current == id) m.current.reset();
  std::erase_if(m.queue, [&](const Message& q) { return q.id == id; });
  m.heard.insert(id);
  m.pending.push_back(id);
  return true;
}

// The fetched list replaces the queue, apart from messages already heard, which the service may
// still report until they are marked as read.
void merge_fetched(InboxMessages& m, const MessagesAnswer& answer) {
  std::vector<Message> fresh;
  for (const Message& msg : answer.messages) {
    if (!m.heard.contains(msg.id)) fresh.push_back(msg);
  }
  // Compared with the old queue, so this must run before the queue is replaced.
  const bool something_new = std::any_of(fresh.begin(), fresh.end(), [&](const Message& f) {
    return std::none_of(m.queue.begin(), m.queue.end(), [&](const Message& q) { return q.id == f.id; });
  });
  // Messages in fresh or pending are already accounted for. With 12 unread, 8 fresh and 1 pending,
  // 3 remain as extra; a smaller unread figure gives 0 instead of wrapping.
  const std::uint64_t taken = static_cast<std::uint64_t>(fresh.size()) + m.pending.size();
  m.extra_unread = m.pending.size() > UINT32_MAX || taken >= answer.unread
                       ? 0
                       : static_cast<std::uint32_t>(answer.unread - taken);
  m.queue = std::move(fresh);
  // Only a new message restarts the announcement. Fetching the same list again must not undo the
  // user's stop.
  if (something_new) {
    m.announced = false;
    m.stopped = false;
  }
  m.service = ServiceState::Reachable;
}

// Every copy of the id goes, so an id that was queued twice is settled at once.
void settle_pending(InboxMessages& m, const std::string& id) { std::erase(m.pending, id); }

// Zero uses the plural phrase too. A missing phrase gives an empty result.
std::optional<std::string> count_text(const PhraseLookup& phrase, std::uint32_t count) {
  if (count == 1) return phrase("efb-messages-one");
  auto many = phrase("efb-messages-many");
  if (!many) return std::nullopt;
  replace_every(*many, "{count}", std::to_string(count));
  return many;
}

std::optional<std::string> message_text(const PhraseLookup& phrase, const Message& message) {
  const auto link_word = phrase("efb-message-link");
  if (!link_word) return std::nullopt;
  std::string sender = speakable_text(message.from, *link_word, SPOKEN_NAME_CHARS);
  // A name made only of spaces or control characters also ends up empty and gets the service's
  // name.
  if (sender.empty()) sender = std::string(SERVICE_SENDER);
  const std::string subject =
      message.subject ? speakable_text(*message.subject, *link_word, SPOKEN_NAME_CHARS) : std::string();
  std::optional<std::string> intro = phrase(subject.empty() ? "efb-message-from" : "efb-message-from-subject");
  if (!intro) return std::nullopt;
  replace_every(*intro, "{from}", sender);
  if (!subject.empty()) replace_every(*intro, "{subject}", subject);
  const std::string body = speakable_text(message.body, *link_word, SPOKEN_BODY_CHARS);
  // Trailing space in the phrase would double up with the one added before the body. Without a
  // body, the colon that leads into it goes as well.
  trim_trailing_space(*intro);
  if (body.empty()) {
    while (!intro->empty() && intro->back() == ':') intro->pop_back();
    return intro;
  }
  return *intro + " " + body;
}

}  // namespace avrel::efb::messages
