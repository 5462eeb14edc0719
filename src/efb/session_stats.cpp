/*
 * Reads and writes session statistics, events and usage records as JSON, and holds the rules that
 * condense raw values for them. Scalar and map rules come in pairs, one for a text reader and one
 * for a parsed tree. Records go through field tables, and the string overloads wrap the Reader and
 * Writer overloads of the same name. The builder rules at the end stand apart from the JSON code:
 * they summarise response times, turn free text into short ASCII keys and bound the size of a
 * count map. No state is kept between calls.
 */
#include "avrel/efb/session_stats.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "avrel/common/saturating_cast.hpp"
#include "session_support.hpp"
#include "records_text.hpp"

namespace avrel::efb::session {

namespace {

// Used as an index-to-name table and searched for the way back, with the found index cast to
// EventKind, so the order must match the enumerators' values.
constexpr std::array<std::string_view, 5> event_kind_names = {"turn", "unprompted", "silence", "error",
                                                              "instructor"};

}  // namespace

// ---------------------------------------------------------------------------
// Rules

json::Status U32::text(json::Reader& r, type& out) { return detail::narrow_text(r, "u32", out); }
// The quoted type name serves the error messages; the accepted range comes from the width of the
// output type.
json::Status U32::value(const json::Value& v, type& out) { return detail::narrow_value(v, "u32", out); }
json::Status U64::text(json::Reader& r, type& out) { return detail::narrow_text(r, "u64", out); }
json::Status U64::value(const json::Value& v, type& out) { return detail::narrow_value(v, "u64", out); }

json::Status CountMap::text(json::Reader& r, type& out) { return json::read_map(r, out, U32::text); }
json::Status CountMap::value(const json::Value& v, type& out) { return json::read_map_value(v, out, U32::value); }
void CountMap::write(json::Writer& w, const type& v) {
  w.begin_object();
  for (const auto& [key, n] : v) {  // std::map orders by key bytes
    w.key(key);
    w.u64(n);
  }
  w.end_object();
}

// Converts to whole milliseconds: 2.0625 s is 2062.5 ms and becomes 2063.
std::uint64_t audio_ms_from_seconds(double seconds) noexcept {
  // Written as a negated comparison so that NaN, for which the comparison is false, gives 0
  // together with zero and negative input.
  if (!(seconds > 0.0)) return 0;
  // std::round rounds halves away from zero; the cast saturates.
  return common::saturating_cast<std::uint64_t>(std::round(seconds * 1000.0));
}
json::Status AudioMs::text(json::Reader& r, type& out) {
  const char c = r.peek();
  // Looking at the first character before parsing lets a string or an object be reported as a
  // wrong type instead of a malformed number.
  if (c != '-' && (c < '0' || c > '9')) return std::unexpected(r.invalid_type_here("f64"));
  auto num = r.number();
  if (!num) return std::unexpected(num.error());
  // Negative seconds are not refused; they are stored as 0.
  out = audio_ms_from_seconds(num->as_f64());
  return {};
}
json::Status AudioMs::value(const json::Value& v, type& out) {
  if (!v.is_number()) return std::unexpected(json::invalid_type_of(v, "f64"));
  out = audio_ms_from_seconds(v.as_number().as_f64());
  return {};
}
// Memory holds milliseconds and the JSON holds seconds, so 2063 is written as 2.063. The rounding
// in audio_ms_from_seconds absorbs the small error of the decimal fraction when it is read back.
void AudioMs::write(json::Writer& w, const type& v) { w.f64(static_cast<double>(v) / 1000.0); }

// ---------------------------------------------------------------------------
// EventKind

std::string_view event_kind_name(EventKind k) noexcept {
  return event_kind_names[static_cast<std::size_t>(k)];
}

json::Result<EventKind> event_kind_from_name(std::string_view name) {
  return detail::enum_from<EventKind>(event_kind_names, name);
}

json::Status EventKindRule::text(json::Reader& r, type& out) {
  return detail::enum_text(r, "enum EventKind", detail::picker(event_kind_names, out));
}
json::Status EventKindRule::value(const json::Value& v, type& out) {
  return detail::enum_value(v, "enum EventKind", detail::picker(event_kind_names, out));
}

// ---------------------------------------------------------------------------
// Readers and writers

namespace {

// The cases are positions in event_table and test members that may be unset. They must move
// together with the table's fields.
bool event_omits(std::size_t i, const Event& e) {
  switch (i) {
    case 2: return !e.station;
    case 3: return !e.intent;
    case 4: return !e.template_;
    case 5: return !e.heard;
    case 6: return !e.said;
    default: return false;
  }
}
// Here a zero counts as absent for the three listed positions in ai_usage_table, so a reader of
// the JSON cannot tell a count of zero from one that was never recorded.
bool ai_usage_omits(std::size_t i, const AiUsage& u) {
  switch (i) {
    case 6: return u.cached_input_tokens == 0;
    case 7: return u.audio_ms == 0;
    case 8: return u.characters == 0;
    default: return false;
  }
}
bool never_omits(std::size_t, const Stats&) { return false; }

}  // namespace

json::Status read_stats(json::Reader& r, Stats& out) { return detail::read_object(r, stats_table, out); }
json::Status read_event(json::Reader& r, Event& out) { return detail::read_object(r, event_table, out); }
json::Status read_ai_usage(json::Reader& r, AiUsage& out) {
  return detail::read_object(r, ai_usage_table, out);
}
void write_stats(json::Writer& w, const Stats& s) { detail::write_omitting(w, stats_table, s, never_omits); }
void write_event(json::Writer& w, const Event& e) { detail::write_omitting(w, event_table, e, event_omits); }
void write_ai_usage(json::Writer& w, const AiUsage& u) {
  detail::write_omitting(w, ai_usage_table, u, ai_usage_omits);
}

// read_stats is overloaded, so its bare name could not be deduced as read_whole's callable; the
// cast selects the overload that takes a Reader. The event and usage readers need it for the same
// reason.
json::Result<Stats> read_stats(std::string_view text) { return detail::read_whole<Stats>(text, static_cast<json::Status (*)(json::Reader&, Stats&)>(read_stats)); }
json::Result<Event> read_event(std::string_view text) { return detail::read_whole<Event>(text, static_cast<json::Status (*)(json::Reader&, Event&)>(read_event)); }
json::Result<AiUsage> read_ai_usage(std::string_view text) {
  return detail::read_whole<AiUsage>(text, static_cast<json::Status (*)(json::Reader&, AiUsage&)>(read_ai_usage));
}
json::Result<std::vector<Event>> read_event_list(std::string_view text) {
  return detail::read_whole<std::vector<Event>>(
      text, [](json::Reader& r, std::vector<Event>& out) { return detail::read_list(r, out, static_cast<json::Status (*)(json::Reader&, Event&)>(read_event)); });
}
json::Result<std::vector<AiUsage>> read_ai_usage_list(std::string_view text) {
  return detail::read_whole<std::vector<AiUsage>>(text, [](json::Reader& r, std::vector<AiUsage>& out) {
    return detail::read_list(r, out, static_cast<json::Status (*)(json::Reader&, AiUsage&)>(read_ai_usage));
  });
}
json::Result<EventKind> read_event_kind(std::string_view text) {
  return detail::read_whole<EventKind>(text, EventKindRule::text);
}

// The inner call passes a Writer first and so reaches the other overload, not this one again.
void write_stats(const Stats& s, std::string& out) { detail::append(out, [&](json::Writer& w) { write_stats(w, s); }); }
void write_event(const Event& e, std::string& out) { detail::append(out, [&](json::Writer& w) { write_event(w, e); }); }
void write_ai_usage(const AiUsage& u, std::string& out) {
  detail::append(out, [&](json::Writer& w) { write_ai_usage(w, u); });
}
void write_event_kind(EventKind k, std::string& out) {
  detail::append(out, [&](json::Writer& w) { w.string(event_kind_name(k)); });
}

// ---------------------------------------------------------------------------
// Builder rules

ResponseTimes response_times(std::vector<std::uint32_t>& times) {
  const std::uint64_t n = times.size();
  // No times give a value-initialised result, which also keeps n = 0 away from the division and
  // the index below.
  if (n == 0) return {};
  std::uint64_t sum = 0;
  for (auto t : times) sum += t;  // 2^32 times of at most 2^32 - 1 fit in 64 bits
  // This sorts the caller's own vector, so its original order is lost after the call.
  std::sort(times.begin(), times.end());
  // The rank lies between 1 and n, which keeps the index valid. With 20 times it is (1900 + 99) /
  // 100 = 19, the second largest; with 3 times it is 3, the largest.
  const std::uint64_t rank = (95 * n + 99) / 100;  // ceil(95 n / 100), counted from 1
  // Adding n / 2 rounds the mean to the nearest whole number: 100, 200 and 302 sum to 602, and
  // (602 + 1) / 3 is 201 where plain division would give 200.
  return {static_cast<std::uint32_t>(std::min<std::uint64_t>((sum + n / 2) / n, UINT32_MAX)),
          times[static_cast<std::size_t>(rank - 1)]};
}

namespace {

using text::ascii_alnum;

// The plain small letter of an accented Latin-1 letter, or 0.
char plain_letter(char32_t cp) {
  if (cp >= 0xE0) cp -= 0x20;  // the small letters sit 0x20 above the capitals
  if (cp >= 0xC0 && cp <= 0xC4) return 'a';
  if (cp == 0xC7) return 'c';
  if (cp >= 0xC8 && cp <= 0xCB) return 'e';
  if (cp >= 0xCC && cp <= 0xCF) return 'i';
  if (cp == 0xD1) return 'n';
  if (cp >= 0xD2 && cp <= 0xD6) return 'o';
  if (cp >= 0xD9 && cp <= 0xDC) return 'u';
  // Reached by code points between the ranges, such as 0xC5, 0xC6, 0xD7 and 0xD8. station_key then
  // treats them like punctuation.
  return 0;
}

}  // namespace

// Builds a key of at most 40 bytes from small ASCII letters, digits, '-', '.' and '_'. Capitals
// are lowered, some accented letters lose their accent, and a run of anything else becomes one
// underscore: "Zürich Tower (118.1)" gives "zurich_tower_118.1". Input with no letter or digit to
// keep gives an empty key.
std::string station_key(std::string_view station) {
  std::string out;
  out.reserve(std::min<std::size_t>(station.size(), 64));
  bool gap = false;
  std::size_t i = 0;
  while (i < station.size()) {
    // ASCII, nearly every byte of a station or intent, is its own code point.
    const auto byte = static_cast<unsigned char>(station[i]);
    const char32_t cp = byte < 0x80 ? static_cast<char32_t>(station[i++]) : detail::next_code_point(station, i);
    char kept = 0;
    if (cp < 0x80) {
      const char c = static_cast<char>(cp);
      if (c >= 'A' && c <= 'Z') {
        kept = static_cast<char>(c - 'A' + 'a');
      } else if (ascii_alnum(c) || c == '-' || c == '.') {
        kept = c;
      }
    } else if (cp >= 0xC0 && cp <= 0xFC) {
      kept = plain_letter(cp);
    }
    if (kept == 0) {
      // Only notes that something was skipped. The underscore is written when the next kept
      // character arrives, so a run gives one underscore and skipped characters at either end give
      // none.
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back('_');
    gap = false;
    out.push_back(kept);
  }
  // Hyphens and dots may stand inside a key but not open or close the text before it is cut, so
  // "--" leaves nothing.
  std::size_t b = 0;
  std::size_t e = out.size();
  while (b < e && !ascii_alnum(out[b])) ++b;
  while (e > b && !ascii_alnum(out[e - 1])) --e;
  // The text is pure ASCII by now, so cutting at 40 bytes cannot split a character. The tail goes
  // first because b is an offset into the string with its prefix still in place.
  out.resize(b + std::min<std::size_t>(e - b, 40));
  out.erase(0, b);
  return out;
}

// Takes the leading word of the intent, up to a space or opening bracket, and turns it from camel
// case into a key. A leading "decision" in any letter case is too general to count by, so the
// quoted template_id is used instead: Decision { template_id: "Hold Short" } gives "hold_short".
std::string intent_key(std::string_view intent) {
  const std::string_view text = detail::trim(intent);
  const std::string_view word = text.substr(0, std::min(text.find_first_of(" ([{"), text.size()));
  // The length is compared first because this form of std::equal reads as many characters from
  // "decision" as the word has.
  const bool decision = word.size() == 8 && std::equal(word.begin(), word.end(), "decision", [](char a, char b) {
                          return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
                        });
  if (decision) {
    constexpr std::string_view marker = "template_id:";
    const std::size_t at = text.find(marker);
    if (at == std::string_view::npos) return {};
    const std::string_view rest = detail::trim_front(text.substr(at + marker.size()));
    // A decision without the marker or without an opening quote gives an empty key, not
    // "decision".
    if (rest.empty() || rest.front() != '"') return {};
    const std::string_view quoted = rest.substr(1);
    // If the closing quote is missing, the rest of the text is used.
    return station_key(quoted.substr(0, std::min(quoted.find('"'), quoted.size())));
  }
  std::string snake;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const char c = word[i];
    if (c >= 'A' && c <= 'Z') {
      if (i > 0) {
        const char p = word[i - 1];
        // An underscore goes in only where a capital follows a small letter or digit:
        // "RequestTaxi" gives "request_taxi" and "Runway27Left" gives "runway27_left", while
        // "ILSApproach" stays together as "ilsapproach".
        if ((p >= 'a' && p <= 'z') || (p >= '0' && p <= '9')) snake.push_back('_');
      }
      snake.push_back(static_cast<char>(c - 'A' + 'a'));
    } else {
      snake.push_back(c);
    }
  }
  return station_key(snake);
}

// Keeps the limit entries with the highest counts. With a:2, b:5, c:2 and a limit of 2, b and a
// stay: the stable sort leaves a before c.
void keep_top(std::map<std::string, std::uint32_t>& counts, std::size_t limit) {
  if (counts.size() <= limit) return;
  std::vector<std::pair<std::string, std::uint32_t>> all(counts.begin(), counts.end());
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  all.resize(limit);  // the map's order already put equal counts in byte order
  // The rebuilt map is in key order again, so the ranking by count does not survive the call.
  counts = std::map<std::string, std::uint32_t>(all.begin(), all.end());
}

}  // namespace avrel::efb::session
