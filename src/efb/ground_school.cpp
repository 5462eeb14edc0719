/*
 * Reads ground-school progress, picks lessons to show, checks an instructor's answer against the
 * course titles and times the next fetch. parse_ground_school builds a GroundSchoolProgress from
 * bounded, filtered input, and lesson_overview and lessons_for_findings select from it. For the
 * answer check, course_titles feeds known_titles, whose sorted list remove_unknown_lessons
 * searches sentence by sentence. Titles are compared only after normalise_title, on both sides.
 * The fetch schedule is plain state owned by the caller, changed by bring_fetch_forward and
 * schedule_after_fetch and tested with fetch_due.
 */
#include "avrel/efb/ground_school.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/text.hpp"
#include "avrel/efb/records_time.hpp"
#include "client_text.hpp"

namespace avrel::efb::ground_school {

namespace {

constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

// A non-negative whole JSON number written without fraction or exponent.
std::optional<std::uint64_t> whole_number(const json::Value* v) noexcept {
  if (v == nullptr || !v->is_number()) return std::nullopt;
  const json::Number& n = v->as_number();
  if (n.form != json::Number::Form::u64) return std::nullopt;
  return n.u;
}

// A missing or unsuitable value counts as 0, and a larger one is held at the 32-bit maximum
// instead of wrapping: 4294967296 becomes 4294967295, not 0.
std::uint32_t count_of(const json::Value* v) noexcept {
  const auto n = whole_number(v);
  if (!n) return 0;
  return *n > U32_MAX ? U32_MAX : static_cast<std::uint32_t>(*n);
}

std::uint32_t count_of_member(const json::Value& object, std::string_view key) noexcept {
  return count_of(object.find(key));
}

std::optional<std::int64_t> time_of(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return live::parse_rfc3339_ms(v->as_string());
}

// These marks are blanked out of titles, because quoted_pair ends a quoted text at the first
// closing mark and a title holding one would be cut short.
bool is_quote(char32_t c) noexcept { return c == 0x22 || c == 0xAB || c == 0xBB || c == 0x201C || c == 0x201D; }

// The words of the text (split at Unicode white space) joined by one blank;
// `blank_out` code points count as white space too.
template <class Blank>
std::string collapse_spaces(std::string_view s, Blank blank_out) {
  std::string out;
  bool pending = false;
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [c, n] = utf8::decode_at(s, i);
    if (utf8::is_unicode_space(c) || blank_out(c)) {
      // A blank is only noted here and written before the next word, so none appears at the start
      // or the end: "  a   b " becomes "a b".
      pending = !out.empty();
    } else {
      if (pending) out.push_back(' ');
      pending = false;
      out.append(s.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string_view trim_space(std::string_view s) noexcept {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto [c, n] = utf8::decode_at(s, begin);
    if (!utf8::is_unicode_space(c)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Walks back from the last byte over UTF-8 continuation bytes to where the last character
    // begins.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const auto [c, n] = utf8::decode_at(s, start);
    // The decoded length must reach exactly to the end; with malformed bytes it may not, and
    // trimming stops there instead of cutting inside them.
    if (start + n != end || !utf8::is_unicode_space(c)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

// Falls back to the other language when the wanted title is empty; read_lesson makes sure that at
// least one is filled. The reference points into the lesson, so it must not outlive it.
const std::string& title_in(const Lesson& l, bool spanish) {
  const std::string& first = spanish ? l.es : l.en;
  return first.empty() ? (spanish ? l.en : l.es) : first;
}

const Lesson* lesson_by_id(const GroundSchoolProgress& p, std::string_view id) {
  for (const Lesson& l : p.lessons) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// Most recent first by key; lessons without a key after them; stable.
template <class Key>
void sort_recent_first(std::vector<const Lesson*>& list, Key key) {
  std::stable_sort(list.begin(), list.end(), [&](const Lesson* a, const Lesson* b) {
    const std::optional<std::int64_t> ka = key(*a);
    const std::optional<std::int64_t> kb = key(*b);
    if (ka && kb) return *ka > *kb;
    // Two lessons without a key compare as equal, which keeps the ordering valid for the sort and
    // leaves them in their given order.
    return ka.has_value() && !kb.has_value();
  });
}

}  // namespace

// Accepts an id as it stands or not at all: it must fit the byte limit, hold more than white space
// and contain no control characters. Nothing is trimmed, so ids can be compared byte for byte
// afterwards.
bool is_clean_id(std::string_view id) noexcept {
  if (id.size() > MAX_ID_BYTES || trim_space(id).empty()) return false;
  for (std::size_t i = 0; i < id.size();) {
    const auto [c, n] = utf8::decode_at(id, i);
    if (utf8::is_control(c)) return false;
    i += n;
  }
  return true;
}

std::string lesson_title(const json::Value& lesson, std::string_view key) {
  const json::Value* title = lesson.find("title");
  if (title == nullptr || !title->is_object()) return {};
  const json::Value* text = title->find(key);
  if (text == nullptr || !text->is_string()) return {};
  std::string cleaned =
      collapse_spaces(text->as_string(), [](char32_t c) { return utf8::is_control(c) || is_quote(c); });
  // The limit counts code points, not bytes, so accented titles get the same room as plain ones.
  // The ellipsis comes on top of the limit.
  if (utf8::count_code_points(cleaned) <= MAX_TITLE_CHARS) return cleaned;
  // prefix_bytes turns the code point limit into a byte length, as resize counts bytes and could
  // otherwise split a character.
  cleaned.resize(utf8::prefix_bytes(cleaned, MAX_TITLE_CHARS));
  // Cut at the last blank when it stands after the first character.
  if (const std::size_t space = cleaned.rfind(' '); space != std::string::npos && space > 0) cleaned.resize(space);
  cleaned += "\u2026";
  return cleaned;
}

// Only a bad id or the lack of a title in both languages rejects the lesson. Other members that
// are missing or of the wrong type leave their defaults, so one odd field doesn't cost the whole
// entry.
std::optional<Lesson> read_lesson(const json::Value& v) {
  if (!v.is_object()) return std::nullopt;
  const json::Value* id = v.find("id");
  if (id == nullptr || !id->is_string() || !is_clean_id(id->as_string())) return std::nullopt;
  Lesson l;
  l.id = id->as_string();
  l.en = lesson_title(v, "en");
  l.es = lesson_title(v, "es");
  if (l.en.empty() && l.es.empty()) return std::nullopt;
  // Too large an order is held at the maximum, so the lesson still sorts last, while too large an
  // estimate below is dropped, since a capped number of minutes would be shown as if it were real.
  if (const auto order = whole_number(v.find("order"))) l.order = *order > U32_MAX ? U32_MAX : static_cast<std::uint32_t>(*order);
  const json::Value* content = v.find("hasContent");
  l.has_content = content != nullptr && content->is_bool() && content->as_bool();
  if (const json::Value* status = v.find("status"); status != nullptr && status->is_string()) {
    if (status->as_string() == "inProgress") l.status = LessonStatus::InProgress;
    if (status->as_string() == "completed") l.status = LessonStatus::Completed;
  }
  if (const auto minutes = whole_number(v.find("estimatedMinutes")); minutes && *minutes <= U32_MAX) {
    l.estimated_minutes = static_cast<std::uint32_t>(*minutes);
  }
  l.started_at_ms = time_of(v.find("startedAt"));
  l.completed_at_ms = time_of(v.find("completedAt"));
  l.last_activity_at_ms = time_of(v.find("lastActivityAt"));
  return l;
}

// Lessons without content are left out, so an answer that quotes one of their titles is treated as
// naming an unknown lesson. One title of a pair may be empty.
std::vector<std::pair<std::string, std::string>> course_titles(const GroundSchoolProgress& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Lesson& l : p.lessons) {
    if (l.has_content) out.emplace_back(l.en, l.es);
  }
  return out;
}

std::string normalise_title(std::string_view text) {
  std::string lower;
  // ICU takes a signed 32-bit length, hence the cap. The root locale keeps lower-casing
  // independent of the user's language; under Turkish rules "I" would not become "i" and titles
  // would stop matching.
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(std::min<std::size_t>(
                                                                 text.size(), std::numeric_limits<std::int32_t>::max()))))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  // Control characters and quotation marks stay in; only white space is collapsed here, unlike in
  // lesson_title.
  std::string out = collapse_spaces(lower, [](char32_t) { return false; });
  while (!out.empty()) {
    const char c = out.back();
    if (c != ',' && c != '.' && c != '!' && c != ':' && c != ';' && c != '?') break;
    out.pop_back();
  }
  return out;
}

bool same_lesson_title(const std::pair<std::string, std::string>& titles, std::string_view text) {
  const std::string n = normalise_title(text);
  // Without this check an empty text would match a lesson that lacks a title in one language, as
  // that title normalises to empty too.
  if (n.empty()) return false;
  return normalise_title(titles.first) == n || normalise_title(titles.second) == n;
}

// Groups the lessons with content by status and fills the lists in the order started, to do, done.
// The limit covers all three together, while total and completed count beyond it. No lesson with
// content means no overview.
std::optional<LessonOverview> lesson_overview(const GroundSchoolProgress& p, bool spanish, std::size_t limit) {
  std::vector<const Lesson*> in_progress, not_started, completed;
  for (const Lesson& l : p.lessons) {
    if (!l.has_content) continue;
    switch (l.status) {
      case LessonStatus::InProgress: in_progress.push_back(&l); break;
      case LessonStatus::NotStarted: not_started.push_back(&l); break;
      case LessonStatus::Completed: completed.push_back(&l); break;
    }
  }
  const std::size_t with_content = in_progress.size() + not_started.size() + completed.size();
  if (with_content == 0) return std::nullopt;
  // Started lessons go by last activity, or by their start when that is missing; completed ones go
  // by completion, or else by last activity.
  sort_recent_first(in_progress, [](const Lesson& l) { return l.last_activity_at_ms ? l.last_activity_at_ms : l.started_at_ms; });
  sort_recent_first(completed, [](const Lesson& l) { return l.completed_at_ms ? l.completed_at_ms : l.last_activity_at_ms; });
  if (p.next) {
    const auto it = std::find_if(not_started.begin(), not_started.end(), [&](const Lesson* l) { return l->id == *p.next; });
    // Brings the suggested lesson to the front and keeps the others in order: with C suggested, A,
    // B, C becomes C, A, B.
    if (it != not_started.end()) std::rotate(not_started.begin(), it, it + 1);
  }
  LessonOverview out;
  std::size_t room = limit;
  const auto take = [&](const std::vector<const Lesson*>& from, std::vector<std::string>& into) {
    // The room left over passes to the next list. With a limit of 5, three started and four to do,
    // the result has three started, two to do and none done.
    const std::size_t n = std::min(room, from.size());
    for (std::size_t i = 0; i < n; ++i) into.push_back(title_in(*from[i], spanish));
    room -= n;
  };
  take(in_progress, out.started);
  take(not_started, out.todo);
  take(completed, out.done);
  const Lesson* next = p.next ? lesson_by_id(p, *p.next) : nullptr;
  // The suggestion from the answer may name a lesson that is absent, empty or already finished. In
  // that case the first unfinished lesson with content, in the order received, takes its place.
  if (next == nullptr || !next->has_content || next->status == LessonStatus::Completed) {
    next = nullptr;
    for (const Lesson& l : p.lessons) {
      if (l.has_content && l.status != LessonStatus::Completed) {
        next = &l;
        break;
      }
    }
  }
  if (next != nullptr) out.next = title_in(*next, spanish);
  out.total = with_content;
  out.completed = completed.size();
  return out;
}

// Goes through the findings in the caller's order and takes at most one lesson for each, until the
// limit is reached. Findings unknown to the course are passed over without using up any of the
// limit.
std::vector<FindingLesson> lessons_for_findings(const GroundSchoolProgress& p, const std::vector<std::string>& ids,
                                                bool spanish, std::size_t limit) {
  std::vector<FindingLesson> out;
  std::set<std::string> picked;
  for (const std::string& finding : ids) {
    if (out.size() >= limit) break;
    const auto it = p.findings.find(finding);
    if (it == p.findings.end()) continue;
    for (const std::string& lesson_id : it->second) {
      const Lesson* l = lesson_by_id(p, lesson_id);
      if (l == nullptr || !l->has_content) continue;
      // The first usable lesson settles a finding even when it was already picked. If F1 lists L1
      // and F2 lists L1 and L2, only L1 for F1 is returned; L2 is not tried.
      if (picked.insert(lesson_id).second) {
        out.push_back({finding, lesson_id, title_in(*l, spanish), l->status == LessonStatus::Completed});
      }
      break;
    }
  }
  return out;
}


// ---- the instructor's answers ------------------------------------------------

namespace {

// Lower case, unaccented: sought in the sentence after its folding.
constexpr std::array<std::string_view, 10> GROUND_SCHOOL_WORDS = {
    "educacion teorica", "aviation theory", "theory course",     "curso de teoria", "curso teorico",
    "ground school",     "escuela teorica", "escuela de teoria", "leccion",         "lesson"};

using common::text::trim_white_space;

// Collects the trimmed texts between an opening and the next closing mark, without nesting. An
// opening mark that is never closed ends the search, and blank quotes add nothing.
void quoted_pair(std::string_view sentence, std::string_view open, std::string_view close,
                 std::vector<std::string>& out) {
  std::size_t at = 0;
  while (at < sentence.size()) {
    const std::size_t o = sentence.find(open, at);
    if (o == std::string_view::npos) return;
    const std::size_t from = o + open.size();
    const std::size_t c = sentence.find(close, from);
    if (c == std::string_view::npos) return;
    const std::string_view inside = trim_white_space(sentence.substr(from, c - from));
    if (!inside.empty()) out.emplace_back(inside);
    // Going on after the closing mark lets the same mark serve as both ends: in "a" and "b" the
    // word between the quotes is not taken for a quoted text.
    at = c + close.size();
  }
}

}  // namespace

namespace {

// These must stay the same opening marks that quoted_texts looks for. A mark known only there
// would leave may_quote false, and remove_unknown_lessons would skip the sentence unchecked.
bool opens_quote(char32_t c) noexcept { return c == '"' || c == 0xAB || c == 0x201C; }

// Calls `each(sentence, may_quote)` for every sentence of the answer as
// answer_sentences cuts it; `may_quote` is false only when the sentence holds
// none of the marks a quoted text opens with.
template <class Each>
void for_each_sentence(std::string_view answer, Each each) {
  bool may_quote = false;
  auto keep = [&](std::string_view piece) {
    const std::string_view t = trim_white_space(piece);
    if (!t.empty()) each(t, may_quote);
    may_quote = false;
  };
  bool straight = false;
  std::size_t depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < answer.size()) {
    // Plain letters, digits and blanks decide nothing: skipped a byte at a time.
    if (const auto b = static_cast<unsigned char>(answer[i]);
        b < 0x80 && b != '"' && b != '.' && b != '!' && b != '?') {
      // Stepping by one byte is valid because only ASCII gets here; other characters are decoded
      // whole below, so the index stays on a character boundary.
      ++i;
      continue;
    }
    const auto [c, n] = utf8::decode_at(answer, i);
    const std::size_t next = i + n;
    if (opens_quote(c)) may_quote = true;
    if (c == '"') {
      straight = !straight;
    } else if (c == 0xAB || c == 0x201C) {
      ++depth;
    } else if (c == 0xBB || c == 0x201D) {
      // A stray closing mark is ignored; the depth is unsigned and would wrap round to a huge
      // value, after which no sentence would end.
      if (depth > 0) --depth;
    } else if ((c == '.' || c == '!' || c == '?') && depth == 0 && !straight) {
      // A sentence ends only outside quotes and before white space or the end of the text. So
      // "3.5" is not split, and the question mark in "What is lift?" doesn't end the sentence that
      // quotes it.
      if (next >= answer.size() || utf8::is_unicode_space(utf8::decode_at(answer, next).first)) {
        keep(answer.substr(start, next - start));
        start = next;
      }
    }
    i = next;
  }
  // Hands over whatever follows the last sentence end, including text after a quote that was never
  // closed; keep drops it when it is blank.
  keep(answer.substr(start));
}

}  // namespace

std::vector<std::string> answer_sentences(std::string_view answer) {
  std::vector<std::string> out;
  for_each_sentence(answer, [&out](std::string_view sentence, bool) { out.emplace_back(sentence); });
  return out;
}

// The result is grouped by kind of mark, not by position: angle quotes first, then curly ones,
// then straight ones.
std::vector<std::string> quoted_texts(std::string_view sentence) {
  std::vector<std::string> out;
  quoted_pair(sentence, "\u00AB", "\u00BB", out);
  quoted_pair(sentence, "\u201C", "\u201D", out);
  quoted_pair(sentence, "\"", "\"", out);
  return out;
}

// Puts the titles of both languages into one list. It has to be sorted in the end, because
// is_known_title uses a binary search; a KnownTitles filled by hand must keep to that.
KnownTitles known_titles(const std::vector<std::pair<std::string, std::string>>& titles) {
  KnownTitles out;
  out.normalised.reserve(titles.size() * 2);
  for (const auto& [en, es] : titles) {
    for (const auto* t : {&en, &es}) {
      std::string n = normalise_title(*t);
      if (!n.empty()) out.normalised.push_back(std::move(n));
    }
  }
  std::sort(out.normalised.begin(), out.normalised.end());
  out.normalised.erase(std::unique(out.normalised.begin(), out.normalised.end()), out.normalised.end());
  return out;
}

bool is_known_title(const KnownTitles& known, std::string_view text) {
  const std::string n = normalise_title(text);
  return !n.empty() && std::binary_search(known.normalised.begin(), known.normalised.end(), n);
}

// Normalises the titles on each call; a caller checking several answers against one course can
// build the KnownTitles once and use the other overload.
LessonCheck remove_unknown_lessons(std::string_view answer,
                                   const std::vector<std::pair<std::string, std::string>>& titles, WordFold fold) {
  return remove_unknown_lessons(answer, known_titles(titles), fold);
}

namespace {

// Whether one of the ground-school words stands in the text: one pass, each
// word compared only where its first two letters are.
bool has_ground_school_word(std::string_view text) {
  // Writing the bound as i + 1 keeps an empty text from wrapping the unsigned size, and makes sure
  // a second letter can be read.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    for (const std::string_view w : GROUND_SCHOOL_WORDS) {
      // Matches anywhere in the text, so "lesson" is also found in "lessons" and "leccion" in
      // "lecciones".
      if (w[0] == text[i] && w[1] == text[i + 1] && text.compare(i, w.size(), w) == 0) return true;
    }
  }
  return false;
}

// Whether the sentence names one of the ground-school words once normalised
// (and folded, when that can make a difference).
bool speaks_of_lessons(std::string_view sentence, WordFold fold) {
  const std::string normalised = normalise_title(sentence);
  if (has_ground_school_word(normalised)) return true;
  // The words are plain ASCII and folding leaves ASCII as it is: only a
  // sentence with other characters can gain a word by folding.
  const bool non_ascii = std::any_of(normalised.begin(), normalised.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  // With a fold that strips accents, "lección" is found only in this step, as the word list holds
  // "leccion". A null fold simply leaves the step out.
  return fold != nullptr && non_ascii && has_ground_school_word(fold(normalised));
}

}  // namespace

// Drops each sentence that speaks of lessons and quotes a title the course lacks, and reports
// those titles. For the answer Good climb. Open the lesson "Stall Magic". with that title unknown,
// the text becomes "Good climb." and unknown holds "Stall Magic".
LessonCheck remove_unknown_lessons(std::string_view answer, const KnownTitles& known, WordFold fold) {
  LessonCheck out;
  std::vector<std::string_view> kept;
  for_each_sentence(answer, [&](std::string_view sentence, bool may_quote) {
    // Only a quoted title the course lacks, in a sentence that speaks of
    // lessons, takes the sentence out: its quoted titles are looked up first,
    // and the sentence itself is normalised only when one of them is unknown.
    std::vector<std::string> unknown;
    if (may_quote) {
      for (auto& quoted : quoted_texts(sentence)) {
        if (!is_known_title(known, quoted)) unknown.push_back(std::move(quoted));
      }
    }
    if (unknown.empty() || !speaks_of_lessons(sentence, fold)) {
      // A sentence that doesn't speak of lessons is kept with its quotes, and these are not
      // reported. The views point into the answer, which has to stay alive until they are joined.
      kept.push_back(sentence);
      return;
    }
    // One unknown title is enough to drop the sentence, even if it quotes known titles as well;
    // only the unknown ones are reported.
    for (auto& u : unknown) out.unknown.push_back(std::move(u));
  });
  if (out.unknown.empty()) {
    // When nothing was dropped the answer is returned byte for byte, with its own line breaks.
    // Otherwise the kept sentences are joined by single blanks.
    out.text = std::string(answer);
    return out;
  }
  std::string joined;
  for (const std::string_view k : kept) {
    if (!joined.empty()) joined.push_back(' ');
    joined += k;
  }
  out.text = std::string(trim_white_space(joined));
  return out;
}

// ---- the fetch schedule -----------------------------------------------------

namespace {

constexpr std::uint64_t AFTER_SUCCESS_S = 900;
constexpr std::uint64_t AFTER_NOT_FOUND_S = 21'600;
constexpr std::uint64_t BACKOFF_BASE_S = 120;
constexpr std::uint64_t BACKOFF_CAP_S = 1800;

// Holds at the maximum instead of wrapping; a wrapped time would lie in the past and make a fetch
// due at once.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

bool fetch_due(const FetchSchedule& schedule, std::uint64_t now) noexcept {
  return !schedule.stopped && now >= schedule.next_attempt;
}

// Moves the next attempt closer, but the time it proposes is at least 60 s after the last one.
// With the last attempt at 1000, now at 1030 and the next at 1900, the next becomes 1060.
void bring_fetch_forward(FetchSchedule& schedule, std::uint64_t now) noexcept {
  if (schedule.stopped) return;
  std::uint64_t candidate = now;
  if (schedule.last_attempt) {
    const std::uint64_t spaced = saturating_add(*schedule.last_attempt, 60);
    if (spaced > now) candidate = spaced;
  }
  // Taking the smaller value means this call never delays an attempt that was already due sooner.
  schedule.next_attempt = std::min(schedule.next_attempt, candidate);
}

// Records the outcome of one fetch; a null error means success. Success and NotFound reset the
// failure count, RateLimited leaves it as it is, and the errors of the default case raise it.
void schedule_after_fetch(FetchSchedule& schedule, std::uint64_t now, const EfbError* error) noexcept {
  schedule.last_attempt = now;
  if (error == nullptr) {
    schedule.next_attempt = saturating_add(now, AFTER_SUCCESS_S);
    schedule.failures = 0;
    return;
  }
  switch (error->kind) {
    case EfbErrorKind::KeyRejected:
    case EfbErrorKind::AccountRefused:
      // A refused key or account ends the fetching: fetch_due stays false and bring_fetch_forward
      // does nothing while the flag is set. None of the schedule functions here clears it.
      schedule.stopped = true;
      return;
    case EfbErrorKind::NotFound:
      schedule.next_attempt = saturating_add(now, AFTER_NOT_FOUND_S);
      schedule.failures = 0;
      return;
    case EfbErrorKind::RateLimited:
      schedule.next_attempt =
          saturating_add(now, std::min(std::max(error->retry_after_s, BACKOFF_BASE_S), BACKOFF_CAP_S));
      return;
    default: {
      // The count is capped at 10 before the shift, which keeps the shift in range however long
      // the failures go on. Successive waits are 120, 240, 480 and 960 s, then 1800 s.
      const std::uint32_t f = std::min<std::uint32_t>(schedule.failures, 10);
      schedule.next_attempt = saturating_add(now, std::min(BACKOFF_BASE_S << f, BACKOFF_CAP_S));
      if (schedule.failures < U32_MAX) ++schedule.failures;
      return;
    }
  }
}

}  // namespace avrel::efb::ground_school

namespace avrel::efb::client {

namespace json = avrel::common::json;

// Fails only when the body is not JSON or has no data object. Other parts are optional: a missing
// summary, lesson list or findings map leaves its default, and unsuitable entries are dropped one
// by one.
std::expected<ground_school::GroundSchoolProgress, EfbError> parse_ground_school(std::string_view body) {
  namespace gs = ground_school;
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected(EfbError::unreadable("the ground-school answer is not JSON"));
  const json::Value* data = parsed->find("data");
  if (data == nullptr || !data->is_object()) {
    return std::unexpected(EfbError::unreadable("the ground-school answer carried no data"));
  }
  gs::GroundSchoolProgress out;
  if (const json::Value* summary = data->find("summary"); summary != nullptr && summary->is_object()) {
    out.summary.completed = gs::count_of_member(*summary, "completed");
    out.summary.in_progress = gs::count_of_member(*summary, "inProgress");
    out.summary.total = gs::count_of_member(*summary, "total");
    out.summary.percent = std::min<std::uint32_t>(gs::count_of_member(*summary, "percent"), 100);
  }
  if (const json::Value* lessons = data->find("lessons"); lessons != nullptr && lessons->is_array()) {
    const auto& all = lessons->as_array();
    // The limit applies to the elements looked at, not to the lessons kept, so rejected entries
    // use it up and the work stays bounded.
    const std::size_t n = std::min(all.size(), gs::MAX_LESSON_ELEMENTS);
    for (std::size_t i = 0; i < n; ++i) {
      if (auto l = gs::read_lesson(all[i])) out.lessons.push_back(std::move(*l));
    }
  }
  if (const json::Value* findings = data->find("findings"); findings != nullptr && findings->is_object()) {
    for (const auto& [key, value] : findings->as_object()) {
      // Counts the findings stored, so keys rejected below don't use up this limit.
      if (out.findings.size() >= gs::MAX_FINDINGS) break;
      if (!gs::is_clean_id(key)) continue;
      std::vector<std::string> ids;
      if (value.is_array()) {
        for (const auto& e : value.as_array()) {
          if (ids.size() >= gs::MAX_LESSONS_PER_FINDING) break;
          if (e.is_string() && gs::is_clean_id(e.as_string())) ids.push_back(e.as_string());
        }
      }
      // A value that is not an array still stores the finding, with an empty list;
      // lessons_for_findings then finds no lesson for it. When a key comes twice, the first entry
      // stays.
      out.findings.emplace(key, std::move(ids));
    }
  }
  // Only the form of the id is checked here, not whether such a lesson exists; lesson_overview
  // deals with one it can't find.
  if (const json::Value* next = data->find("next"); next != nullptr && next->is_string() && gs::is_clean_id(next->as_string())) {
    out.next = next->as_string();
  }
  return out;
}

}  // namespace avrel::efb::client
