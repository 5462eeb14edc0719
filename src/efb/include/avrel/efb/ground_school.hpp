#pragma once
// The pilot's ground-school course from GET /v1/ground-school, and the views
// of it that the instructor uses: lesson titles, a normalised comparison of
// titles, the overview of the course and the lessons that go with the
// findings of a debrief. The reading is lenient: a value of the wrong kind
// becomes a default and an unusable lesson is skipped; only an answer that is
// not JSON, or has no data object, is an error.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avrel/common/json/value.hpp"
#include "avrel/efb/efb_error.hpp"

namespace avrel::efb::ground_school {

namespace json = avrel::common::json;

inline constexpr std::size_t MAX_LESSON_ELEMENTS = 1000;
inline constexpr std::size_t MAX_FINDINGS = 200;
inline constexpr std::size_t MAX_LESSONS_PER_FINDING = 8;
inline constexpr std::size_t MAX_ID_BYTES = 120;
inline constexpr std::size_t MAX_TITLE_CHARS = 120;
inline constexpr std::uint32_t NO_ORDER = 4294967295U;

enum class LessonStatus : std::uint8_t { NotStarted, InProgress, Completed };

struct Lesson {
  std::string id;
  std::string en;
  std::string es;
  std::uint32_t order = NO_ORDER;
  bool has_content = false;
  LessonStatus status = LessonStatus::NotStarted;
  std::optional<std::uint32_t> estimated_minutes;
  std::optional<std::int64_t> started_at_ms;
  std::optional<std::int64_t> completed_at_ms;
  std::optional<std::int64_t> last_activity_at_ms;
  bool operator==(const Lesson&) const = default;
};

struct LessonSummary {
  std::uint32_t completed = 0;
  std::uint32_t in_progress = 0;
  std::uint32_t total = 0;
  std::uint32_t percent = 0;  // 0..100
  bool operator==(const LessonSummary&) const = default;
};

struct GroundSchoolProgress {
  std::vector<Lesson> lessons;
  std::optional<std::string> next;
  LessonSummary summary;
  // Finding id to lesson ids, in byte order of the finding ids.
  std::map<std::string, std::vector<std::string>> findings;
  bool operator==(const GroundSchoolProgress&) const = default;
};

using SharedProgress = std::shared_ptr<const GroundSchoolProgress>;

struct LessonOverview {
  std::vector<std::string> done;
  std::vector<std::string> started;
  std::vector<std::string> todo;
  std::optional<std::string> next;
  std::size_t total = 0;
  std::size_t completed = 0;
  bool operator==(const LessonOverview&) const = default;
};

struct FindingLesson {
  std::string finding_id;
  std::string lesson_id;
  std::string title;
  bool completed = false;
  bool operator==(const FindingLesson&) const = default;
};

// At most 120 bytes, not blank after trimming Unicode white space, no control
// character (U+0000 to U+001F, U+007F to U+009F).
bool is_clean_id(std::string_view id) noexcept;

// title.<key> cleaned: controls and quotation marks as blanks, white space
// collapsed, cut to 120 characters at a word with "…"; empty when absent.
std::string lesson_title(const json::Value& lesson, std::string_view key);

// One element of data.lessons, or none when it cannot be used.
std::optional<Lesson> read_lesson(const json::Value& v);

// (English, Spanish) of every lesson with content, in lesson order.
std::vector<std::pair<std::string, std::string>> course_titles(const GroundSchoolProgress& progress);

// Full Unicode lower case, white space collapsed, trailing , . ! : ; ? removed.
std::string normalise_title(std::string_view text);

// Whether the text names the lesson of this title pair.
bool same_lesson_title(const std::pair<std::string, std::string>& titles, std::string_view text);

std::optional<LessonOverview> lesson_overview(const GroundSchoolProgress& progress, bool spanish, std::size_t limit);

std::vector<FindingLesson> lessons_for_findings(const GroundSchoolProgress& progress,
                                                const std::vector<std::string>& finding_ids, bool spanish,
                                                std::size_t limit);


// ---- the instructor's answers ------------------------------------------------

// The answer cut into sentences: a '.', '!' or '?' outside «…», “…” and
// "…" ends one when the answer ends there or white space follows; each piece
// trimmed, empty pieces dropped.
std::vector<std::string> answer_sentences(std::string_view answer);

// The texts quoted in a sentence, pair after pair: «…», then “…”, then "…";
// each trimmed, empty ones left out.
std::vector<std::string> quoted_texts(std::string_view sentence);

// How the ground-school words are sought: the sentence after normalise_title,
// folded as the instructor's word lists are.
using WordFold = std::string (*)(std::string_view);

struct LessonCheck {
  std::string text;
  std::vector<std::string> unknown;  // in the order found
  bool operator==(const LessonCheck&) const = default;
};

// A course's titles normalised once, for every answer checked against it.
struct KnownTitles {
  std::vector<std::string> normalised;  // sorted, without empty ones
};
KnownTitles known_titles(const std::vector<std::pair<std::string, std::string>>& titles);
// same_lesson_title against any of the titles.
bool is_known_title(const KnownTitles& known, std::string_view text);

// The answer without the sentences that speak of a lesson (one of the
// ground-school words in the folded sentence) and quote a title the course
// lacks; the answer untouched when every quoted title is known.
LessonCheck remove_unknown_lessons(std::string_view answer, const KnownTitles& known, WordFold fold);
LessonCheck remove_unknown_lessons(std::string_view answer,
                                   const std::vector<std::pair<std::string, std::string>>& titles, WordFold fold);

// ---- the fetch schedule -----------------------------------------------------

struct FetchSchedule {
  std::optional<std::uint64_t> last_attempt;
  std::uint64_t next_attempt = 0;
  std::uint32_t failures = 0;
  bool stopped = false;
  bool operator==(const FetchSchedule&) const = default;
};

bool fetch_due(const FetchSchedule& schedule, std::uint64_t now) noexcept;
// The schedule after the fetch decided at `now`: none for a success, else
// its error.
void schedule_after_fetch(FetchSchedule& schedule, std::uint64_t now, const EfbError* error) noexcept;
// After a debrief the lessons the pilot opens should be seen soon: the next
// fetch comes no later than now, but not sooner than 60 s after the last
// one; nothing once stopped.
void bring_fetch_forward(FetchSchedule& schedule, std::uint64_t now) noexcept;

}  // namespace avrel::efb::ground_school

namespace avrel::efb::client {

// The whole body of a good answer to GET /v1/ground-school: UnreadableAnswer
// "the ground-school answer is not JSON" or "the ground-school answer carried
// no data", else the course.
std::expected<ground_school::GroundSchoolProgress, EfbError> parse_ground_school(std::string_view body);

}  // namespace avrel::efb::client
