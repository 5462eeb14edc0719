// The ground-school answer: lenient reading of the course, and the views
// the instructor takes of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/ground_school.hpp"

namespace efb = avrel::efb;
namespace gs = avrel::efb::ground_school;
namespace cjson = avrel::common::json;
using efb::EfbError;

namespace {

// Wraps the given JSON value as the answer's "data" and returns the parsed course. A refused
// answer throws the described error, which gtest reports as a failure of the running test, so
// callers can use the result inline without unwrapping it.
gs::GroundSchoolProgress course(const std::string& data) {
  auto got = efb::client::parse_ground_school(R"({"data":)" + data + "}");
  if (!got) throw std::runtime_error(efb::describe_error(got.error()));
  return std::move(*got);
}

// Pastes id and title into the JSON unescaped, so callers write JSON escapes themselves, and extra
// has to begin with a comma. The Spanish title is the English one plus " (es)", which lets a test
// see which language was picked. The x in the raw string's delimiter is needed because the text
// itself holds a closing bracket followed by a quote.
std::string lesson_json(const std::string& id, const std::string& en, const std::string& extra = "") {
  return R"({"id":")" + id + R"(","title":{"en":")" + en + R"(","es":")" + en + R"x( (es)"},"hasContent":true)x" +
         extra + "}";
}

// Splits refusals into two texts: bytes that are not one whole JSON value (trailing text after a
// valid object counts), and valid JSON whose "data" is absent or not an object.
TEST(GroundSchoolAnswer, OnlyNonJsonOrMissingDataFails) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"<html>", "the ground-school answer is not JSON"},
      {R"({"data":{}} x)", "the ground-school answer is not JSON"},
      {"[]", "the ground-school answer carried no data"},
      {"{}", "the ground-school answer carried no data"},
      {R"({"data":null})", "the ground-school answer carried no data"},
      {R"({"data":[]})", "the ground-school answer carried no data"},
  };
  for (const auto& [body, text] : rows) {
    EXPECT_EQ(efb::client::parse_ground_school(body), std::unexpected(EfbError::unreadable(text))) << body;
  }
  // An empty object is still data, so it reads as a course with default values and not as an
  // error.
  EXPECT_EQ(course("{}"), gs::GroundSchoolProgress{});
}

// A count that cannot be used becomes 0 and leaves its neighbours alone. Percent is clamped to
// 0..100, so 250 gives 100 and -5 gives 0. A count above the 32-bit range is clamped as well:
// 5000000000 gives 4294967295. Numbers written with a fraction or an exponent do not count as
// integers, so 1e2 gives 0 and not 100.
TEST(GroundSchoolAnswer, CountsAreLenient) {
  struct Row {
    std::string summary;
    gs::LessonSummary expected;
  };
  const std::vector<Row> rows = {
      {R"({"completed":3,"inProgress":1,"total":9,"percent":42})", {3, 1, 9, 42}},
      {R"({"percent":250})", {0, 0, 0, 100}},
      {R"({"percent":-5,"total":42.5,"completed":"3","inProgress":null})", {0, 0, 0, 0}},
      {R"({"completed":5000000000,"total":1e2})", {4294967295U, 0, 0, 0}},
      {R"("busy")", {0, 0, 0, 0}},
  };
  for (const auto& row : rows) EXPECT_EQ(course(R"({"summary":)" + row.summary + "}").summary, row.expected) << row.summary;
}

// A lesson is kept if it has a string id of at most 120 characters, neither blank nor holding a
// control character, and a title object with text left in at least one language after cleaning.
// The title made of three kinds of quote mark is therefore skipped: cleaning leaves nothing of it.
TEST(GroundSchoolAnswer, LessonsAreReadOrSkipped) {
  struct Row {
    std::string lesson;
    bool kept;
  };
  const std::vector<Row> rows = {
      {lesson_json("l1", "Circuits"), true},
      {lesson_json(std::string(121, 'a'), "Too long id"), false},
      {lesson_json(std::string(120, 'a'), "Longest id"), true},
      {lesson_json("   ", "Blank id"), false},
      {lesson_json("a\\tb", "Tab in id"), false},
      {R"({"id":" lead","title":{"en":"Leading blank"}})", true},
      {R"({"id":"q","title":{"en":"","es":"\"\u201c\u201d"}})", false},
      {R"({"id":"q","title":{"es":"Solo"}})", true},
      {R"({"id":"q","title":"Circuits"})", false},
      {R"({"id":7,"title":{"en":"Numbered"}})", false},
      {R"("lesson")", false},
  };
  for (const auto& row : rows) {
    const auto v = cjson::parse(row.lesson);
    // The row has to be valid JSON first; otherwise a skipped lesson could be down to a typing
    // slip in the table and not to read_lesson.
    ASSERT_TRUE(v) << row.lesson;
    EXPECT_EQ(gs::read_lesson(*v).has_value(), row.kept) << row.lesson;
  }
  // One language is enough. The missing one reads as an empty string, while the other loses its
  // guillemets and outer blanks.
  const auto only_es = gs::read_lesson(*cjson::parse(R"({"id":"q","title":{"es":" Solo \u00abuno\u00bb "}})"));
  ASSERT_TRUE(only_es);
  EXPECT_EQ(only_es->en, "");
  EXPECT_EQ(only_es->es, "Solo uno");
  // Unlike titles, ids are kept exactly as sent, leading blank included.
  const auto lead = gs::read_lesson(*cjson::parse(R"({"id":" lead","title":{"en":"x"}})"));
  EXPECT_EQ(lead->id, " lead");
}

// Only the id and title decide whether a lesson is kept; other fields of the wrong type fall back
// one by one. The status name is case-sensitive, so "InProgress" reads as NotStarted. An estimate
// of 4294967296, one above the 32-bit maximum, is dropped and not clamped as the summary counts
// are.
TEST(GroundSchoolAnswer, LessonFieldsTakeDefaults) {
  const auto v = cjson::parse(
      R"({"id":"l","title":{"en":"T"},"order":"3","hasContent":"yes","status":"InProgress",)"
      R"("estimatedMinutes":4294967296,"startedAt":"2026-03-01T12:00:00Z","completedAt":"yesterday"})");
  const auto l = gs::read_lesson(*v);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->order, gs::NO_ORDER);
  EXPECT_FALSE(l->has_content);
  EXPECT_EQ(l->status, gs::LessonStatus::NotStarted);
  EXPECT_EQ(l->estimated_minutes, std::nullopt);
  // 2026-03-01 is day 20513 after 1970-01-01; 20513 * 86400 + 43200 seconds for noon, times 1000,
  // gives this value.
  EXPECT_EQ(l->started_at_ms, 1772366400000LL);
  EXPECT_EQ(l->completed_at_ms, std::nullopt);
  const auto done = gs::read_lesson(*cjson::parse(R"({"id":"l","title":{"en":"T"},"order":2,"status":"completed","estimatedMinutes":4294967295})"));
  EXPECT_EQ(done->order, 2U);
  EXPECT_EQ(done->status, gs::LessonStatus::Completed);
  EXPECT_EQ(done->estimated_minutes, 4294967295U);
}

// Titles longer than 120 characters are cut and get an ellipsis, which comes on top of the 120.
TEST(GroundSchoolAnswer, TitlesAreCleanedAndCut) {
  std::string words;
  while (words.size() < 130) words += "word ";
  words.resize(130);
  const std::string nospace(125, 'x');
  const std::string exact(120, 'y');
  const auto title_of = [](const std::string& en) {
    return gs::lesson_title(*cjson::parse(R"({"title":{"en":")" + en + R"("}})"), "en");
  };
  const std::string cut = title_of(words);
  // The first 120 characters are 24 times "word ", so the last blank is at index 119 and the cut
  // keeps 119 characters, ending on a whole word. With no blank to cut at, the next case keeps
  // exactly 120.
  EXPECT_EQ(cut, words.substr(0, words.substr(0, 120).rfind(' ')) + "\u2026");
  EXPECT_EQ(title_of(nospace), std::string(120, 'x') + "\u2026");
  EXPECT_EQ(title_of(exact), exact);
  EXPECT_EQ(title_of(R"(  \"Radio\"\u0007 calls\u00a0 \u201cbasic\u201d )"), "Radio calls basic");
  EXPECT_EQ(gs::lesson_title(*cjson::parse(R"({"title":{"en":"x"}})"), "es"), "");
}

// A list keeps its first eight ids, so ten end at "l7". A value that is not a list still keeps its
// key, with no lessons. Inside a list, numbers and ids with control characters are dropped one by
// one. The 121-character key is dropped with its list, which leaves three of the four findings.
TEST(GroundSchoolAnswer, FindingsAreCapped) {
  std::string ten;
  for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + "\"l" + std::to_string(i) + "\"";
  const auto p = course(R"({"findings":{"many":[)" + ten + R"(],"text":"l1","mixed":["ok",5,"a\tb"," x"],")" +
                        std::string(121, 'k') + R"(":["l1"]}})");
  ASSERT_EQ(p.findings.size(), 3U);
  EXPECT_EQ(p.findings.at("many").size(), 8U);
  EXPECT_EQ(p.findings.at("many").back(), "l7");
  EXPECT_TRUE(p.findings.at("text").empty());
  EXPECT_EQ(p.findings.at("mixed"), (std::vector<std::string>{"ok", " x"}));

  std::string lots;
  // Counting from 1000 gives 250 distinct keys of equal length, 50 more than the map is allowed to
  // hold.
  for (int i = 0; i < 250; ++i) lots += std::string(i ? "," : "") + "\"f" + std::to_string(1000 + i) + "\":[]";
  EXPECT_EQ(course("{\"findings\":{" + lots + "}}").findings.size(), 200U);
}

TEST(GroundSchoolAnswer, OnlyTheFirstThousandLessonElementsAreLookedAt) {
  std::string lessons;
  for (int i = 0; i < 1500; ++i) lessons += std::string(i ? "," : "") + lesson_json("l" + std::to_string(i), "T");
  EXPECT_EQ(course(R"({"lessons":[)" + lessons + "]}").lessons.size(), 1000U);
  // Lessons given as an object read as an empty course, and a "next" holding a control character
  // reads as absent; neither makes the answer fail.
  EXPECT_EQ(course(R"({"lessons":{"a":1},"next":"a\tb"})").lessons.size(), 0U);
  EXPECT_EQ(course(R"({"next":"a\tb"})").next, std::nullopt);
  EXPECT_EQ(course(R"({"next":"weather"})").next, "weather");
}

// Case, runs of blanks and closing punctuation do not matter, but accents do. Text that normalises
// to nothing, such as "?!", matches no title.
TEST(GroundSchoolViews, TitlesCompareNormalised) {
  const std::pair<std::string, std::string> titles{"Radio Calls", "Comunicaciones de radio"};
  const std::vector<std::pair<std::string, bool>> rows = {
      {"radio calls", true},   {"  RADIO   calls?! ", true}, {"comunicaciones DE radio.", true},
      {"comunicaciónes de radio", false}, {"radio call", false}, {"?!", false}, {"", false},
  };
  for (const auto& [text, same] : rows) EXPECT_EQ(gs::same_lesson_title(titles, text), same) << text;
  EXPECT_EQ(gs::normalise_title("\u00c9COLE  \u0130"), "\u00e9cole i\u0307");
}

TEST(GroundSchoolViews, OverviewPlacesStartedThenTodoThenDone) {
  std::string lessons;
  for (int i = 0; i < 20; ++i) {
    lessons += std::string(i ? "," : "") + lesson_json("p" + std::to_string(i), "Started " + std::to_string(i),
                                                       R"(,"status":"inProgress")");
  }
  lessons += "," + lesson_json("n1", "Todo", "");
  // The limit is shared by the three lists and filled in order: 20 started lessons use up all 16
  // places, so the open one is not shown. The total still counts all 21.
  const auto many = gs::lesson_overview(course(R"({"lessons":[)" + lessons + "]}"), false, 16);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->started.size(), 16U);
  EXPECT_TRUE(many->todo.empty());
  EXPECT_TRUE(many->done.empty());
  EXPECT_EQ(many->total, 21U);

  const auto p = course(R"({"next":"c1","lessons":[)" +
                        lesson_json("a", "Old", R"(,"status":"inProgress","startedAt":"2026-01-01T00:00:00Z")") + "," +
                        lesson_json("b", "New", R"(,"status":"inProgress","lastActivityAt":"2026-02-01T00:00:00Z")") +
                        "," + lesson_json("u1", "First todo") + "," + lesson_json("u2", "Second todo") + "," +
                        lesson_json("c1", "Done early", R"(,"status":"completed","completedAt":"2026-01-01T00:00:00Z")") +
                        "," +
                        lesson_json("c2", "Done late", R"(,"status":"completed","completedAt":"2026-03-01T00:00:00Z")") +
                        R"(,{"id":"x","title":{"en":"No content"}}]})");
  // Of five places, two go to started lessons, latest activity first, and two to open ones in
  // course order. The one left goes to the latest completed lesson. The lesson without content is
  // neither listed nor counted, hence a total of 6 from seven.
  const auto o = gs::lesson_overview(p, false, 5);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->started, (std::vector<std::string>{"New", "Old"}));
  EXPECT_EQ(o->todo, (std::vector<std::string>{"First todo", "Second todo"}));
  EXPECT_EQ(o->done, (std::vector<std::string>{"Done late"}));
  // "next" names a completed lesson: the first unfinished one with content.
  EXPECT_EQ(o->next, "Old");
  EXPECT_EQ(o->total, 6U);
  EXPECT_EQ(o->completed, 2U);
  EXPECT_EQ(gs::lesson_overview(p, true, 1)->started, (std::vector<std::string>{"New (es)"}));

  auto moved = p;
  moved.next = "u2";
  // A usable "next" is moved to the head of the open lessons, ahead of course order.
  EXPECT_EQ(gs::lesson_overview(moved, false, 4)->todo, (std::vector<std::string>{"Second todo", "First todo"}));
  EXPECT_EQ(gs::lesson_overview(moved, false, 4)->next, "Second todo");

  const auto finished = course(R"({"lessons":[)" + lesson_json("c", "C", R"(,"status":"completed")") + "]}");
  EXPECT_EQ(gs::lesson_overview(finished, false, 16)->next, std::nullopt);
  // A course in which no lesson has content gives no overview at all, whereas a finished course
  // gives one without a next lesson.
  EXPECT_EQ(gs::lesson_overview(course(R"({"lessons":[{"id":"x","title":{"en":"No content"}}]})"), false, 16),
            std::nullopt);
  EXPECT_EQ(gs::course_titles(p).size(), 6U);
}

TEST(GroundSchoolViews, EachFindingSuggestsOneLessonOnce) {
  const auto p = course(R"({"lessons":[)" + lesson_json("L", "Landing") + "," +
                        lesson_json("M", "Missed approach", R"(,"status":"completed")") +
                        R"(,{"id":"E","title":{"en":"Empty"}}],)" +
                        R"("findings":{"flare":["E","L"],"float":["L","M"],"go-around":["nope","M"],"spare":["M"]}})");
  // E has no content, so flare moves on to L. The first usable lesson for float is L too; as that
  // is already suggested, float gives nothing and does not fall back to M. M then goes to
  // go-around, whose unknown id is passed over, and is marked as completed. A finding the course
  // does not list is ignored.
  const auto picked = gs::lessons_for_findings(p, {"flare", "float", "unknown", "go-around", "spare"}, false, 2);
  ASSERT_EQ(picked.size(), 2U);
  EXPECT_EQ(picked[0], (gs::FindingLesson{"flare", "L", "Landing", false}));
  EXPECT_EQ(picked[1], (gs::FindingLesson{"go-around", "M", "Missed approach", true}));
  EXPECT_EQ(gs::lessons_for_findings(p, {"flare"}, true, 2)[0].title, "Landing (es)");
  EXPECT_TRUE(gs::lessons_for_findings(p, {"flare"}, false, 0).empty());
}

}  // namespace
