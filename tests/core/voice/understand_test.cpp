// Understanding and answering one transmission in virtual time: the ways the
// meaning is settled, the model's attempts, rescue and corrections, the
// say-again ladder, rendering and synthesis failures, streamed and whole
// answers, and recognition continued into understanding.

#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/voice/understand.hpp>
#include <avrel/llm/enum_texts.hpp>
#include <avrel/phraseology/catalog.hpp>

#include "speak_harness.hpp"
#include "understand_fakes.hpp"

namespace avrel::core {
namespace {

namespace fs = std::filesystem;
namespace logging = common::logging;
using namespace std::chrono_literals;
using testing::FakeModel;
using testing::FakeRecogniser;
using testing::FakeResponder;
using testing::ModelReply;
using testing::RecordList;
using testing::understand_decision;

// The id serves as both the file name and the `id` key of the phrase; the body is the rest of its
// TOML text.
struct UnderstandPhrase {
  std::string id;
  std::string body;
};

// Two bodies are there for their edge cases. "say-again" adds its words only if the slot is set,
// and "broken" names a slot that no decision here fills, so it loads but cannot be rendered.
const std::vector<UnderstandPhrase>& understand_phrases() {
  static const std::vector<UnderstandPhrase> phrases = {
      {"say-again", "template = \"{callsign}, say again{~ if words } {words}{~ endif }.\"\n"},
      {"say-request", "template = \"{callsign}, say your request.\"\n"},
      {"taxi", "template = \"{callsign}, taxi to holding point.\"\n"},
      {"qnh", "template = \"{callsign}, QNH one zero one three.\"\n"},
      {"readback-correct", "template = \"{callsign}, readback correct.\"\n"},
      {"broken", "template = \"{callsign}, {missing}.\"\n"},
      // Four equally weighted wordings, so the draws show in the words.
      {"radio-check",
       "template = \"{callsign}, unused.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, read you five.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, loud and clear.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, five by five.\"\n"
       "[[variants]]\nweight = 1\ntemplate = \"{callsign}, readability five.\"\n"},
  };
  return phrases;
}

// The phrase catalogue is built once for the suite and only read afterwards, while the controller,
// models, recorder and clock are new for each test. A test calls `say`, which runs a whole turn on
// the virtual clock, and then checks the answer, the session records, the activity lines and the
// captured log. Tests that loop over rows make a new `TurnPipeline` per row, because the say-again
// memory and the random draws belong to it, whereas the fakes and their logs carry over from row
// to row.
class UnderstandTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running side by side out of each other's folder, which
    // teardown deletes.
    folder_ = new fs::path(fs::temp_directory_path() / ("understand-" + std::to_string(::getpid())));
    const fs::path dir = *folder_ / "_base" / "en";
    fs::create_directories(dir);
    for (const UnderstandPhrase& p : understand_phrases()) {
      // The stream is a temporary, closed at the end of the statement, so each file is complete
      // before the folder is loaded.
      std::ofstream(dir / (p.id + ".toml")) << "id = \"" << p.id
                                            << "\"\nstandard = \"ICAO\"\nlanguage = \"en\"\nregion = \"_base\"\n"
                                               "source = \"test\"\n"
                                            << p.body;
    }
    auto catalog = std::make_shared<phraseology::Catalog>();
    const auto loaded = catalog->load_dir(*folder_);
    ASSERT_TRUE(loaded.has_value()) << loaded.error().describe();
    catalog_ = new std::shared_ptr<const phraseology::Catalog>(std::move(catalog));
  }
  static void TearDownTestSuite() {
    std::error_code ignored;
    // The error code form does not throw, so a folder that cannot be removed does not fail the
    // suite.
    fs::remove_all(*folder_, ignored);
    delete catalog_;
    delete folder_;
  }

  void SetUp() override {
    wire(p);
    // The model is set on the voice pipeline, which `wire` shares, so it serves the extra
    // pipelines that tests create as well.
    pipeline::set_model(*rig.pipeline, main_model);
    audio::activity::set_enabled(true);
    audio::activity::attach_session([this](ipc::CoreToPlugin& m) {
      if (const auto* a = std::get_if<ipc::Activity>(&m)) {
        // Each line is the kind, a colon and the text, such as "atc: not understood — say again";
        // `has_line` compares the whole line.
        lines.push_back(a->kind + ": " + a->text);
      }
      return audio::SendOutcome::Sent;
    });
  }
  void TearDown() override {
    // The activity session is reached through free functions and its callback holds this fixture,
    // so it must be detached before the fixture is destroyed.
    audio::activity::detach_session();
    audio::activity::set_enabled(false);
  }

  // Fills in everything a pipeline shares with the fixture. The seed and the say-again memory stay
  // its own, so two wired pipelines do not influence each other there.
  void wire(TurnPipeline& t) {
    t.voice = rig.pipeline;
    t.responder = responder;
    t.catalog = *catalog_;
    t.recorder = recorder;
    t.recogniser = recogniser;
  }

  // Runs one turn to its end. With a known intent the words need no interpretation, as for a
  // relayed call; without one they go through the rules and, if need be, the model.
  TurnAnswer say(TurnPipeline& t, std::string raw, bool streaming = true, std::optional<llm::Intent> known = {},
                 TurnTimings timings = {}) {
    auto answer = rig.run(pipeline::understand_and_answer(t, std::move(known), rig.clock.now(), std::move(raw),
                                                          timings, streaming));
    EXPECT_TRUE(answer.has_value());
    // A turn that does not finish has already failed the test above; the silent answer only lets
    // the caller go on without reading an empty value.
    return answer ? std::move(*answer) : TurnAnswer{turn::Silent{}};
  }
  TurnAnswer say(std::string raw, bool streaming = true, std::optional<llm::Intent> known = {}) {
    return say(p, std::move(raw), streaming, std::move(known));
  }

  // Gives the template of a spoken answer, and otherwise the name of the outcome, such as "silent"
  // or "failed", so that a wrong outcome shows in the comparison.
  static std::string template_of(const TurnAnswer& a) {
    const auto* answer = std::get_if<turn::Answer>(&a);
    return answer != nullptr ? answer->template_id : std::string(outcome_text(a));
  }
  bool has_line(std::string_view text) const { return std::find(lines.begin(), lines.end(), text) != lines.end(); }

  static inline fs::path* folder_ = nullptr;
  static inline std::shared_ptr<const phraseology::Catalog>* catalog_ = nullptr;

  // Members are built in the order they are declared, and the models and the recogniser take the
  // rig's clock, so the rig must stay above them.
  testing::SpeakRig rig{false};
  std::shared_ptr<FakeResponder> responder = std::make_shared<FakeResponder>();
  std::shared_ptr<FakeModel> main_model = std::make_shared<FakeModel>("main", rig.clock);
  std::shared_ptr<FakeModel> standby_model = std::make_shared<FakeModel>("standby", rig.clock);
  std::shared_ptr<FakeRecogniser> recogniser = std::make_shared<FakeRecogniser>(rig.clock);
  std::shared_ptr<RecordList> records = [] { return std::make_shared<RecordList>(); }();
  // The initialiser reads `records`, which must therefore be declared earlier. The mirror gives
  // the tests each record as an object, without reading a file.
  std::shared_ptr<avrel::session::Recorder> recorder = [this] {
    auto r = std::make_shared<avrel::session::Recorder>(std::nullopt);
    avrel::session::record::set_mirror(*r, records);
    return r;
  }();
  TurnPipeline p{42};
  std::vector<std::string> lines;
  logging::Capture capture;
};

// A call nobody could resolve, nobody works, or nobody can answer.
TEST_F(UnderstandTest, UnresolvedWordsAskForThoseWordsWithoutRulesOrModel) {
  stt::Vocabulary v;
  // The spoken "three six" is neither of these two runways, so the words cannot be resolved and
  // the controller is asked to have them repeated.
  v.runways = {"09", "27"};
  responder->vocab = v;
  const TurnAnswer a = say("request taxi runway three six");
  ASSERT_EQ(template_of(a), "say-again");
  ASSERT_EQ(responder->say_again_words.size(), 1U);
  EXPECT_FALSE(responder->say_again_words[0].empty());
  EXPECT_TRUE(main_model->requests.empty());
  EXPECT_TRUE(responder->answered.empty());
  const auto turns = records->of<avrel::session::Turn>();
  ASSERT_EQ(turns.size(), 1U);
  // The fast path means here that no model was asked; it is true although no rule classified the
  // call either, as the log count below shows.
  EXPECT_TRUE(turns[0].fast_path);
  EXPECT_EQ(capture.count(logging::Level::info, "classified by rule"), 0U);
}

TEST_F(UnderstandTest, ASilenceReasonIsTheOnlyRecord) {
  responder->silence = "the tower closed at 1800";
  const TurnAnswer a = say("radio check");
  EXPECT_EQ(outcome_text(a), "silent");
  // All kinds of record are fetched, not just silences, so an extra turn or error record would be
  // noticed.
  const auto all = records->all();
  ASSERT_EQ(all.size(), 1U);
  const auto* s = std::get_if<avrel::session::Silence>(&all[0]);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->reason, "nobody listening: the tower closed at 1800");
  EXPECT_TRUE(responder->answered.empty());
  EXPECT_TRUE(main_model->requests.empty());
  EXPECT_TRUE(has_line("atc: no answer: the tower closed at 1800"));
}

TEST_F(UnderstandTest, AKnownIntentWithoutAnAnswerIsSilentWithItsDebugText) {
  // The controller understands but has nothing to say, which must end in silence and not in a
  // say-again.
  responder->decide = [](const llm::Intent&) { return std::optional<atc::ControllerResponse>(); };
  const llm::Intent known = llm::RequestTaxi{llm::TextSlot{"N172SP", 0.95F}, std::nullopt};
  const TurnAnswer a = say("request taxi", false, known);
  EXPECT_EQ(outcome_text(a), "silent");
  const auto silences = records->of<avrel::session::Silence>();
  ASSERT_EQ(silences.size(), 1U);
  EXPECT_EQ(silences[0].reason,
            "understood and unanswerable: RequestTaxi { callsign: Some(Slot { value: \"N172SP\", confidence: 0.95 "
            "}), runway: None }");
  EXPECT_TRUE(main_model->requests.empty());
}

// A model's words carrying control characters (a terminal escape, a line
// break) reach the log and the silence record escaped, one line each.
TEST_F(UnderstandTest, ControlCharactersOfTheCallAreEscapedInTheLog) {
  // The hex escape ends at the bracket, which is no hex digit, so the callsign holds one escape
  // character followed by "[2JABC", a line break and "X".
  const llm::Intent heard = llm::RadioCheck{llm::TextSlot{"LV\x1b[2JABC\nX", 0.9F}};
  // The words spoken below match no rule, so the turn has to ask the model and gets this intent.
  main_model->script = {ModelReply{heard, std::nullopt, false}};
  responder->decide = [](const llm::Intent&) { return std::optional<atc::ControllerResponse>(); };
  EXPECT_EQ(outcome_text(say("blue sky above the field")), "silent");
  const std::string escaped = R"(RadioCheck { callsign: Some(Slot { value: "LV\u{1b}[2JABC\nX", confidence: 0.9 }) })";
  const auto silences = records->of<avrel::session::Silence>();
  ASSERT_EQ(silences.size(), 1U);
  EXPECT_EQ(silences[0].reason, "understood and unanswerable: " + escaped);
  std::size_t lines_with_intent = 0;
  for (const auto& e : capture.events()) {
    // Both messages carry the intent, one when it is interpreted and one when the controller has
    // no answer.
    if (e.message != "interpreted" && e.message != "understood, but this controller has no answer for it") continue;
    ++lines_with_intent;
    EXPECT_EQ(e.line.find('\x1b'), std::string::npos) << e.line;
    EXPECT_EQ(e.line.find('\n'), std::string::npos) << e.line;
    // The harmless rest of the callsign must still be there, so dropping the whole value would not
    // pass as escaping.
    EXPECT_NE(e.fields.find("[2JABC"), std::string::npos) << e.fields;
  }
  // Without this count the loop would also pass if neither message had been logged.
  EXPECT_EQ(lines_with_intent, 2U);
}

// The rules' path end to end: the turn record, its fields and perceived_ms.
TEST_F(UnderstandTest, ARuleClassifiedCallIsAnsweredAndRecorded) {
  TurnTimings given;
  // The caller measured the recognition before this turn began; the value must be carried through
  // to the perceived time.
  given.recognition_ms = 640;
  const TurnAnswer a = say(p, "radio check", true, {}, given);
  const auto* answer = std::get_if<turn::Answer>(&a);
  ASSERT_NE(answer, nullptr) << outcome_text(a);
  EXPECT_TRUE(answer->fast_path);
  EXPECT_TRUE(main_model->requests.empty());
  ASSERT_EQ(responder->noted.size(), 1U);
  // The controller remembers the words as spoken, so a wording drawn from the variants has to be
  // noted after rendering.
  EXPECT_EQ(responder->noted[0].said, answer->said);
  EXPECT_EQ(responder->noted[0].template_id, "radio-check");

  const auto turns = records->of<avrel::session::Turn>();
  ASSERT_EQ(turns.size(), 1U);
  const avrel::session::Turn& t = turns[0];
  EXPECT_EQ(t.station, "Test Ground");
  EXPECT_EQ(t.heard_raw, "radio check");
  EXPECT_EQ(t.heard, "radio check");
  // Despite its name, the field holds the debug text of the controller's decision and not the
  // pilot's intent.
  EXPECT_EQ(t.intent,
            "Decision { template_id: \"radio-check\", slots: {\"callsign\": \"N172SP\"}, expected: {}, also: None }");
  EXPECT_EQ(t.template_id, "radio-check");
  EXPECT_EQ(t.said, answer->said);
  EXPECT_TRUE(t.fast_path);
  EXPECT_EQ(t.at_ms, rig.clock.unix_ms());
  // Only the waits the pilot noticed; the rest of the stream is not in it.
  const TurnTimings& tm = answer->timings;
  // The sum starts from the 640 ms passed in and ends with the wait for the first audio.
  EXPECT_EQ(t.perceived_ms, 640U + tm.normalise_ms + tm.classify_ms + tm.render_ms + tm.first_audio_ms);
  EXPECT_GT(tm.first_audio_ms, 0U);
  const std::string line = avrel::session::record::encode_record(avrel::session::Record{t});
  std::size_t at = 0;
  for (const char* key : {"\"at_ms\"", "\"station\"", "\"heard_raw\"", "\"heard\"", "\"intent\"", "\"template\"",
                          "\"said\"", "\"fast_path\"", "\"perceived_ms\""}) {
    // Each search starts where the previous key was found, so the keys must appear in this order.
    // The closing quote in the key keeps "heard" from matching "heard_raw".
    const std::size_t found = line.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in " << line;
    at = found;
  }
  EXPECT_TRUE(has_line("pilot: heard: radio check"));
  EXPECT_TRUE(has_line("atc: Test Ground decided: radio-check"));
}

// The model's attempts.
TEST_F(UnderstandTest, AttemptsAlternateToTheStandbyModel) {
  // Status 503 counts as worth another try, so the turn uses up all its attempts and shows how
  // they are shared out.
  const auto failing = ModelReply{std::nullopt, llm::LanguageModelError::status(503, "busy"), false};
  // Without one first: the slot, once filled, is never cleared.
  for (const bool with_standby : {false, true}) {
    SCOPED_TRACE(with_standby);
    main_model->called_at.clear();
    standby_model->called_at.clear();
    main_model->script = {failing};
    standby_model->script = {failing};
    pipeline::set_standby_model(*rig.pipeline, with_standby ? standby_model : nullptr);
    TurnPipeline t{1};
    wire(t);
    (void)say(t, "blue sky above the field");
    // There are five attempts either way: all five on the main model, or attempts 1, 3 and 5 on it
    // and 2 and 4 on the standby.
    EXPECT_EQ(main_model->called_at.size(), with_standby ? 3U : 5U);
    EXPECT_EQ(standby_model->called_at.size(), with_standby ? 2U : 0U);
    if (with_standby) {
      // Attempts 2 and 4 go to the standby model: each of its calls falls
      // between two calls of the main model.
      ASSERT_EQ(standby_model->called_at.size(), 2U);
      EXPECT_LT(main_model->called_at[0], standby_model->called_at[0]);
      EXPECT_LT(standby_model->called_at[0], main_model->called_at[1]);
      EXPECT_LT(main_model->called_at[1], standby_model->called_at[1]);
      EXPECT_LT(standby_model->called_at[1], main_model->called_at[2]);
    }
  }
  // The standby model stays for the life of the pipeline: a later one, or
  // none, changes nothing.
  pipeline::set_standby_model(*rig.pipeline, std::make_shared<FakeModel>("later", rig.clock));
  pipeline::set_standby_model(*rig.pipeline, nullptr);
  // The slot still holds the first standby model after both calls above, so code that sets it must
  // do so once and with the right model.
  EXPECT_EQ(rig.pipeline->standby_model.read(), standby_model);
}

TEST_F(UnderstandTest, AModelThatNeverAnswersIsRescuedByTheRules) {
  // The reply takes an hour of virtual time, so each attempt ends by its timeout.
  main_model->script = {ModelReply{std::nullopt, std::nullopt, true}};
  // The controller's guess at what is likely next guides the rules when they stand in for the
  // model.
  responder->likely = {"request_taxi"};
  // Only a taxi request gives the taxi phrase, so the template checked below proves which intent
  // reached the controller.
  responder->decide = [](const llm::Intent& i) {
    return std::optional<atc::ControllerResponse>(
        understand_decision(i.kind() == llm::IntentKind::request_taxi ? "taxi" : "radio-check"));
  };
  const audio::Instant start = rig.clock.now();
  const TurnAnswer a = say("we would like to taxi to the holding point");
  ASSERT_EQ(main_model->called_at.size(), 3U);
  EXPECT_EQ(main_model->called_at[0] - start, 0ms);
  // The first attempt is given up after 4250 ms and a pause of 1000 ms follows. The second ends at
  // 9500 ms, and 1250 ms later the third starts at 10750 ms. It ends at 15000 ms, and no fourth is
  // made.
  EXPECT_EQ(main_model->called_at[1] - start, 5250ms);
  EXPECT_EQ(main_model->called_at[2] - start, 10750ms);
  const auto errors = records->of<avrel::session::Error>();
  // One error record covers the whole interpretation, with the last failure and the number of
  // attempts, instead of one record per attempt.
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].stage, "interpretation");
  EXPECT_EQ(errors[0].message, "no answer within 4250 ms (after 3 attempts)");
  EXPECT_EQ(template_of(a), "taxi");
  ASSERT_FALSE(responder->answered.empty());
  EXPECT_EQ(responder->answered.back().kind(), llm::IntentKind::request_taxi);
  const auto turns = records->of<avrel::session::Turn>();
  ASSERT_EQ(turns.size(), 1U);
  EXPECT_FALSE(turns[0].fast_path);  // the model was asked, even though the rules answered
  EXPECT_EQ(capture.count(logging::Level::warn, "no language model answered — read by the rules instead"), 1U);
}

// A busy service or a refused connection may recover and gets five attempts. A missing model or a
// rejected request would fail the same way again, so these stop after one.
TEST_F(UnderstandTest, OnlyFailuresAnotherTryMayFixAreRetried) {
  struct Row {
    llm::LanguageModelError error;
    std::size_t attempts;
    // The ending is checked word for word, including the singular "attempt" after a single try.
    std::string ending;
  };
  const std::vector<Row> rows = {
      {llm::LanguageModelError::status(503, "busy"), 5, "(after 5 attempts)"},
      {llm::LanguageModelError::status(404, "no such model"), 1, "(after 1 attempt)"},
      {llm::LanguageModelError::rejected(), 1, "(after 1 attempt)"},
      {llm::LanguageModelError::unreachable("refused"), 5, "(after 5 attempts)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(llm::describe_error(row.error));
    main_model->called_at.clear();
    main_model->script = {ModelReply{std::nullopt, row.error, false}};
    TurnPipeline t{1};
    wire(t);
    // The record list grows across the rows, so each row compares with the count before its own
    // turn.
    const std::size_t before = records->of<avrel::session::Error>().size();
    const TurnAnswer a = say(t, "blue sky above the field");
    EXPECT_EQ(main_model->called_at.size(), row.attempts);
    const auto errors = records->of<avrel::session::Error>();
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back().message, llm::describe_error(row.error) + " " + row.ending);
    // Never a failure towards the pilot: the ladder asks to say again.
    EXPECT_EQ(template_of(a), "say-again");
  }
}

// The two corrections of a model's answer.
TEST(UnderstandCorrections, AnAtisRequestForTheQnhAloneAndASayAgainWithoutOneAreMended) {
  const llm::OptText callsign = llm::TextSlot{"N172SP", 0.9F};
  struct Row {
    std::string normalised, raw;
    llm::Intent in, out;
  };
  // The mended request keeps the callsign the model heard and asks for the QNH alone.
  llm::RequestWeather qnh;
  qnh.callsign = callsign;
  qnh.what = llm::TextSlot{"qnh", 0.9F};
  // "Altimeter" and "qnh" both turn an ATIS request into a request for the QNH, but words that do
  // name the ATIS leave it as it is. A say-again stands only if the words ask for one, in either
  // text; "repita" occurs in the raw words alone. Otherwise it becomes unrecognised, with the
  // normalised words and no guess. Other intents pass unchanged, as the radio check does.
  const std::vector<Row> rows = {
      {"the altimeter please", "the altimeter please", llm::RequestAtis{callsign}, qnh},
      {"blue sky", "what qnh", llm::RequestAtis{callsign}, qnh},  // the raw words count too
      {"atis information please", "atis information please", llm::RequestAtis{callsign}, llm::RequestAtis{callsign}},
      {"say again", "say again", llm::SayAgain{callsign}, llm::SayAgain{callsign}},
      {"blue sky", "repita", llm::SayAgain{callsign}, llm::SayAgain{callsign}},
      {"blue sky", "blue sky", llm::SayAgain{callsign}, llm::Unrecognised{"blue sky", std::nullopt}},
      {"blue sky", "blue sky", llm::RadioCheck{callsign}, llm::RadioCheck{callsign}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.normalised + " / " + row.raw);
    EXPECT_EQ(pipeline::correct_intent(row.in, row.normalised, row.raw), row.out)
        << llm::log_text(pipeline::correct_intent(row.in, row.normalised, row.raw));
  }
}

TEST_F(UnderstandTest, TheCorrectedIntentIsWhatTheControllerAnswers) {
  struct Row {
    std::string heard;
    llm::Intent from_model;
    std::optional<llm::IntentKind> answered;  // none: not understood
  };
  // In the first row the controller must see the mended weather request. In the second the model
  // claims a say-again that the words do not contain, so the controller is not asked to answer an
  // intent at all.
  const std::vector<Row> rows = {
      {"the altimeter please", llm::RequestAtis{llm::TextSlot{"N172SP", 0.9F}}, llm::IntentKind::request_weather},
      {"blue sky above the field", llm::SayAgain{llm::TextSlot{"N172SP", 0.9F}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.heard);
    // The controller is shared by all rows, so its log is emptied before each turn.
    responder->answered.clear();
    main_model->script = {ModelReply{row.from_model, std::nullopt, false}};
    TurnPipeline t{1};
    wire(t);
    const TurnAnswer a = say(t, row.heard);
    if (!row.answered) {
      EXPECT_TRUE(responder->answered.empty());
      EXPECT_EQ(template_of(a), "say-again");
      continue;
    }
    ASSERT_EQ(responder->answered.size(), 1U);
    EXPECT_EQ(responder->answered[0].kind(), *row.answered);
  }
}

TEST_F(UnderstandTest, ADoubtfulCallsignCountsOnlyWhenTheControllerKnowsOne) {
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known);
    responder->answered.clear();
    stt::Vocabulary v;
    if (known) {
      v.callsign = "N172SP";
    }
    responder->vocab = v;
    // The confidence of 0.7 is the point of the test: it is enough when the controller already
    // knows the callsign, and too low to act on when it knows none.
    main_model->script = {ModelReply{llm::RequestTaxi{llm::TextSlot{"N172SP", 0.7F}, std::nullopt}, std::nullopt,
                                     false}};
    TurnPipeline t{1};
    wire(t);
    const TurnAnswer a = say(t, "blue sky above the field");
    EXPECT_EQ(responder->answered.size(), known ? 1U : 0U);
    // The default controller replies "radio-check" to any intent, even this taxi request, so that
    // template only shows that the call was accepted.
    EXPECT_EQ(template_of(a), known ? "radio-check" : "say-again");
  }
}

// The say-again ladder.
TEST_F(UnderstandTest, TheSecondFailureWithinAMinuteGetsASecondAttempt) {
  struct Row {
    audio::Duration apart;
    bool say_request_known;
    std::string second;
  };
  // The first two rows lie either side of the minute, with a second to spare for the virtual time
  // the turns themselves take. In the third the controller has no "say your request", so the
  // second failure is noticed but still answered with a say-again.
  const std::vector<Row> rows = {
      {59s, true, "say-request"},
      {61s, true, "say-again"},
      {59s, false, "say-again"},
  };
  // The model answers but recognises nothing and offers no guess, so both turns reach the ladder.
  main_model->script = {ModelReply{llm::Unrecognised{"blue sky", std::nullopt}, std::nullopt, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.second);
    responder->request_reply =
        row.say_request_known ? std::optional(understand_decision("say-request")) : std::nullopt;
    // A new pipeline starts with an empty say-again memory; otherwise the failures of the row
    // before could count as a first one.
    TurnPipeline t{1};
    wire(t);
    lines.clear();
    EXPECT_EQ(template_of(say(t, "blue sky above the field")), "say-again");
    EXPECT_TRUE(has_line("atc: not understood — say again"));
    rig.clock.advance(row.apart);
    lines.clear();
    capture.clear();
    EXPECT_EQ(template_of(say(t, "blue sky above the field")), row.second);
    // The time alone decides whether this is a second attempt. The log and the activity line say
    // so even when the controller has no request to make and the spoken phrase is the same as
    // before.
    const bool second_attempt = row.apart < 60s;
    EXPECT_EQ(capture.count(logging::Level::info, "second attempt after a say again"), second_attempt ? 1U : 0U);
    EXPECT_EQ(has_line("atc: not understood twice — say request"), second_attempt);
  }
}

TEST(UnderstandSayAgainMemory, ArmsOnceAndGivesTheGuessToUseWithinAMinute) {
  // Starting well after zero leaves room for the row whose second failure lies five seconds before
  // the first.
  const audio::Instant t0{std::chrono::hours(5)};
  using Guess = std::optional<std::string>;
  struct Row {
    std::string name;
    Guess first, second;
    audio::Instant second_at;
    // There are two layers. An empty outer value means the failure counts as a first one; an outer
    // value with nothing inside means a second attempt for which no guess exists.
    std::optional<Guess> expected;  // none: a first failure again
  };
  // A new guess replaces the remembered one, which serves only when the second failure brings
  // none. At 59 s the memory still counts and at exactly 60 s it does not. A second failure dated
  // before the first counts as recent.
  const std::vector<Row> rows = {
      {"new guess wins", "request_taxi", "radio_check", t0 + 30s, Guess("radio_check")},
      {"remembered guess", "request_taxi", std::nullopt, t0 + 59s, Guess("request_taxi")},
      {"no guess at all", std::nullopt, std::nullopt, t0 + 1s, Guess()},
      {"a minute is too late", "request_taxi", std::nullopt, t0 + 60s, std::nullopt},
      {"an instant ahead of now", "request_taxi", std::nullopt, t0 - 5s, Guess("request_taxi")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SayAgainMemory memory;
    // The first failure arms the memory with its guess and its time, and returns nothing because
    // there is nothing yet to refer to.
    EXPECT_FALSE(memory.second_attempt(row.first, t0).has_value());
    EXPECT_EQ(memory.second_attempt(row.second, row.second_at), row.expected);
    // Consumed by a second attempt, re-armed by a late failure.
    EXPECT_EQ(memory.state().peek().has_value(), !row.expected.has_value());
  }
  SayAgainMemory forgotten;
  (void)forgotten.second_attempt("request_taxi", t0);
  // After this the next failure is a first one again, although only a second has passed.
  forgotten.forget();
  EXPECT_FALSE(forgotten.second_attempt(std::nullopt, t0 + 1s).has_value());

  // A poisoned memory behaves as a first failure and stays as it was.
  SayAgainMemory poisoned;
  (void)poisoned.second_attempt("request_taxi", t0);
  try {
    // Throwing while the state is held marks it as poisoned. The value thrown means nothing.
    poisoned.state().with([](auto&) { throw 1; });
  } catch (int) {
  }
  // One second after the first failure an intact memory would report a second attempt here.
  EXPECT_FALSE(poisoned.second_attempt(std::nullopt, t0 + 1s).has_value());
  poisoned.forget();
  // The state can still be looked at. It holds the time of the first failure, so neither the later
  // attempt nor `forget` wrote to it.
  ASSERT_TRUE(poisoned.state().peek().has_value());
  EXPECT_EQ(poisoned.state().peek()->at, t0);
}

TEST_F(UnderstandTest, ASecondAttemptTheRulesReadIsAnswered) {
  // The model guessed a taxi request; the second attempt puts it first.
  main_model->script = {ModelReply{llm::Unrecognised{"x", std::string("request_taxi")}, std::nullopt, false}};
  // The taxi phrase comes only from a taxi request, so it shows that the second reading found the
  // right intent.
  responder->decide = [](const llm::Intent& i) {
    return std::optional<atc::ControllerResponse>(
        understand_decision(i.kind() == llm::IntentKind::request_taxi ? "taxi" : "radio-check"));
  };
  // The rules do not settle these words at the first try, and the model recognises nothing, so the
  // pilot is asked to repeat and the guess is remembered.
  EXPECT_EQ(template_of(say("we would like to taxi to the holding point")), "say-again");
  rig.clock.advance(10s);
  // The same words and the same model reply now lead to an answer: what differs is that the rules
  // read a second attempt with the guess in mind.
  EXPECT_EQ(template_of(say("we would like to taxi to the holding point")), "taxi");
  EXPECT_TRUE(has_line("atc: understood on the second attempt"));
  ASSERT_FALSE(responder->answered.empty());
  EXPECT_EQ(responder->answered.back().kind(), llm::IntentKind::request_taxi);
}

TEST_F(UnderstandTest, AReadBackIsAnsweredBeforeTheLadder) {
  main_model->script = {ModelReply{llm::Unrecognised{"x", std::nullopt}, std::nullopt, false}};
  // The model fails to recognise the words, but the controller knows them as a read-back. That
  // check must come before the ladder, or a correct read-back would be met with a say-again.
  responder->readback = understand_decision("readback-correct");
  EXPECT_EQ(template_of(say("blue sky above the field")), "readback-correct");
  EXPECT_TRUE(has_line("atc: understood from the words"));
  // The memory was left alone: the next failure is a first one.
  responder->readback = std::monostate{};
  // The lines of the first turn are dropped, so the check below can only be met by the second.
  lines.clear();
  EXPECT_EQ(template_of(say("blue sky above the field")), "say-again");
  // Had the read-back armed the memory, this failure would be reported as "not understood twice".
  EXPECT_TRUE(has_line("atc: not understood — say again"));
}

TEST_F(UnderstandTest, AReadBackOfWhatWasAlreadyStatedIsSilentAndRecordedSo) {
  main_model->script = {ModelReply{llm::Unrecognised{"x", std::nullopt}, std::nullopt, false}};
  // This is a read-back that the controller accepts and has no need to confirm, so the right
  // outcome is silence.
  responder->readback = responder::AlreadyStated{};
  EXPECT_EQ(outcome_text(say("blue sky above the field")), "silent");
  const auto silences = records->of<avrel::session::Silence>();
  ASSERT_EQ(silences.size(), 1U);
  // The silence is recorded with its own reason, which tells it apart from a call that could not
  // be answered.
  EXPECT_EQ(silences[0].reason, "read back what was already stated");
  EXPECT_EQ(capture.count(logging::Level::info, "not classified, understood, and needing no answer"), 1U);
  // Neither a say-again nor the ladder's memory: the next failure is a first one.
  EXPECT_EQ(std::count(responder->calls.begin(), responder->calls.end(), "say_again"), 0);
  responder->readback = std::monostate{};
  EXPECT_EQ(template_of(say("blue sky above the field")), "say-again");
  EXPECT_TRUE(has_line("atc: not understood — say again"));
}

// Failures after the decision.
TEST_F(UnderstandTest, RenderingAndSynthesisFailuresNameTheirStage) {
  {
    // No phrase with this id was loaded, so the lookup itself fails. This ends the turn at the
    // "render" stage without an error record, unlike the next block.
    responder->decide = [](const llm::Intent&) { return std::optional(understand_decision("no-such-phrase")); };
    const TurnAnswer a = say("radio check");
    const auto* f = std::get_if<turn::Failed>(&a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stage, "render");
    EXPECT_EQ(f->message, "no template no-such-phrase for en/_base");
    EXPECT_TRUE(records->of<avrel::session::Error>().empty());
  }
  {
    // Here the template is found but one of its slots has no value. The stage is the same, yet
    // this failure is recorded, with the message that the answer carries.
    responder->decide = [](const llm::Intent&) { return std::optional(understand_decision("broken")); };
    const TurnAnswer a = say("radio check");
    const auto* f = std::get_if<turn::Failed>(&a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stage, "render");
    const auto errors = records->of<avrel::session::Error>();
    ASSERT_EQ(errors.size(), 1U);
    EXPECT_EQ(errors[0].stage, "render");
    EXPECT_EQ(errors[0].message, f->message);
  }
  // Streamed and whole synthesis take different routes, and both must report the same stage and
  // record exactly one error.
  for (const bool streaming : {false, true}) {
    SCOPED_TRACE(streaming);
    responder->decide = [](const llm::Intent&) { return std::optional(understand_decision("radio-check")); };
    // A rejected request is not worth another try, hence "(after 1 attempt)" below.
    rig.network->script = {testing::Answer{tts::SynthesisError::rejected(), {}, false, 50ms}};
    const std::size_t before = records->of<avrel::session::Error>().size();
    const TurnAnswer a = say("radio check", streaming);
    const auto* f = std::get_if<turn::Failed>(&a);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stage, "synthesis");
    const auto errors = records->of<avrel::session::Error>();
    ASSERT_EQ(errors.size(), before + 1);
    EXPECT_EQ(errors.back().stage, "synthesis");
    EXPECT_EQ(errors.back().message, f->message);
    EXPECT_NE(f->message.find("(after 1 attempt)"), std::string::npos) << f->message;
    // A turn is recorded only when there is something to hear; this holds for the two render
    // failures above as well.
    EXPECT_TRUE(records->of<avrel::session::Turn>().empty());
  }
}

// Streamed for the pilot, whole for a relayed call, a plain line, a phrase
// already said, or once every streaming attempt failed.
TEST_F(UnderstandTest, OnlyThePilotsOwnRadioCallsAreStreamed) {
  const testing::Answer speech{std::nullopt, testing::speech_like({900, 900, 900}), false, 50ms};
  // Status 503 is retried, which is what lets the last row use up all its streaming attempts.
  const testing::Answer broken{tts::SynthesisError::status(503, "busy"), {}, false, 50ms};
  struct Row {
    std::string name;
    bool streaming;
    bool radio;
    bool said_before;
    std::deque<testing::Answer> script;
    int stream_calls, synth_calls;
    bool more;
  };
  // A streamed answer has `more` set, since the rest of the audio is still to come; a whole one
  // does not. The phrase said before needs no call at all. In the last row five streams fail and a
  // sixth request, for the whole phrase, succeeds.
  const std::vector<Row> rows = {
      {"the pilot's call", true, true, false, {speech}, 1, 0, true},
      {"a relayed call", false, true, false, {speech}, 0, 1, false},
      {"no radio voice", true, false, false, {speech}, 0, 1, false},
      {"said before", true, true, true, {speech}, 0, 0, false},
      {"streams failing", true, true, false, {broken, broken, broken, broken, broken, speech}, 5, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The phrases outlive a row, so without this a later row could find its words already spoken
    // and make no call.
    rig.pipeline->phrase_cache->entries().with([](auto& e) { e.clear(); });
    pipeline::apply_voice_setting(*rig.pipeline, "radio_effect", row.radio ? "on" : "off");
    if (row.said_before) {
      rig.network->script = {speech};
      // The seed matches that of the pipeline below, so both draw the same wording. With another
      // wording the phrase would not be in the cache and the row would fail.
      TurnPipeline before{3};
      wire(before);
      (void)say(before, "radio check", false, llm::RadioCheck{llm::TextSlot{"N172SP", 0.9F}});
    }
    // The counts are reset after the earlier turn, whose own synthesis must not be counted for the
    // row.
    rig.network->synth_calls = 0;
    rig.network->stream_calls = 0;
    rig.network->script = row.script;
    TurnPipeline t{3};  // the same draws as the earlier line, so the same words
    wire(t);
    const llm::Intent known = llm::RadioCheck{llm::TextSlot{"N172SP", 0.9F}};
    // A relayed call arrives with its intent known and is not streamed; a call by the pilot is
    // streamed and read from its words.
    const TurnAnswer a = say(t, "radio check", row.streaming, row.streaming ? std::optional<llm::Intent>() : known);
    const auto* answer = std::get_if<turn::Answer>(&a);
    ASSERT_NE(answer, nullptr) << outcome_text(a);
    EXPECT_EQ(rig.network->stream_calls, row.stream_calls);
    EXPECT_EQ(rig.network->synth_calls, row.synth_calls);
    EXPECT_EQ(answer->more != nullptr, row.more);
    EXPECT_FALSE(answer->samples.empty());
    // A known intent counts as the fast path too, since no model had to be asked.
    EXPECT_TRUE(answer->fast_path);
  }
}

TEST_F(UnderstandTest, TheSameSeedGivesTheSameWordings) {
  // Each run starts a new pipeline, so the draws begin again from the seed and do not continue an
  // earlier sequence.
  const auto wordings = [this](std::uint64_t seed) {
    TurnPipeline t{seed};
    wire(t);
    std::vector<std::string> said;
    // Six draws among four equal wordings allow 4096 sequences, so two seeds are unlikely to agree
    // by chance, as they easily could after a single draw.
    for (int i = 0; i < 6; ++i) {
      const TurnAnswer a = say(t, "radio check");
      const auto* answer = std::get_if<turn::Answer>(&a);
      // A turn that does not speak puts its outcome in the list, so it shows in the comparison
      // instead of shortening the list.
      said.push_back(answer != nullptr ? answer->said : std::string(outcome_text(a)));
    }
    return said;
  };
  const auto first = wordings(7);
  EXPECT_EQ(wordings(7), first);
  // The words follow the session's draws, not chance: with another seed the
  // sequence differs somewhere.
  EXPECT_NE(wordings(8), first);
}

// Recognition continued into understanding.
TEST_F(UnderstandTest, RecognitionEndsSilentFailedOrAnswered) {
  struct Row {
    std::optional<std::string> text;
    std::optional<stt::RecognitionError> error;
    std::string outcome;
    // When false, the pipeline has no recogniser at all, which must end as a failure and not as
    // silence.
    bool present = true;
  };
  // A transcript of white space counts as nothing said. Status 401 fails at once, as another try
  // would not help. The last row has a good text that is never reached, because no recogniser is
  // there to give it.
  const std::vector<Row> rows = {
      {"radio check", std::nullopt, "speak"},
      {" \n ", std::nullopt, "silent"},
      {std::nullopt, stt::RecognitionError{stt::RecognitionError::Kind::Status, 0, 401, "no"}, "failed"},
      {"radio check", std::nullopt, "failed", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.outcome);
    recogniser->text = row.text;
    recogniser->error = row.error;
    // The fixture's own pipeline is used for all rows, so the recogniser has to be put back or
    // taken away each time.
    p.recogniser = row.present ? recogniser : nullptr;
    std::vector<float> samples = testing::speech_like({800});
    auto a = rig.run(pipeline::recognise_and_answer(p, std::move(samples), rig.clock.now()));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(outcome_text(*a), row.outcome);
    if (const auto* answer = std::get_if<turn::Answer>(&*a)) {
      // The recogniser waits 300 ms on the virtual clock, and that wait must show up in the
      // timings of the answer.
      EXPECT_GE(answer->timings.recognition_ms, 300U);
      EXPECT_NE(answer->more, nullptr);
    }
    if (const auto* f = std::get_if<turn::Failed>(&*a)) {
      EXPECT_EQ(f->stage, "recognition");
      // Without a recogniser no attempt was made, so the message has no count to check.
      if (row.present) {
        EXPECT_NE(f->message.find("(after 1 attempt)"), std::string::npos) << f->message;
      }
      // Both kinds of failure leave an error record, with the message that the outcome carries.
      ASSERT_FALSE(records->of<avrel::session::Error>().empty());
      EXPECT_EQ(records->of<avrel::session::Error>().back().message, f->message);
    }
  }
  const auto silences = records->of<avrel::session::Silence>();
  // Checked once after all rows: only the white space row may leave a silence, so a failure
  // recorded as silence would be noticed here.
  ASSERT_EQ(silences.size(), 1U);
  EXPECT_EQ(silences[0].reason, "nothing was said");
}

}  // namespace
}  // namespace avrel::core
