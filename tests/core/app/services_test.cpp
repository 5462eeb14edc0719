// The service assembly at start: the environment's paths and numbers, the
// order of the steps and their log lines, the stopping sentences, and what
// the plug-in's status shows once the services are there.

#include <avrel/core/app/services_start.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/app/efb_link_share.hpp>
#include <avrel/core/app/environment.hpp>
#include <avrel/core/app/startup_checks.hpp>
#include <avrel/core/link/ptt.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/link/status.hpp>
#include <avrel/llm/llm_model.hpp>
#include <avrel/session/record.hpp>
#include <avrel/tts/system.hpp>
#include <avrel/usage/usage.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/shutdown_in_flight.hpp"

namespace avrel::core::main {
namespace {

namespace fs = std::filesystem;
namespace logging = common::logging;
using common::credentials::KeySource;
using common::credentials::ProviderKey;
using common::credentials::ProviderKeys;
using common::secret::SecretString;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A fresh folder per test, removed afterwards.
struct TempFolder {
  fs::path path;
  // Needs a running test: current_test_info() is null outside one, so a TempFolder belongs in a
  // test body or a fixture. The test's own name in the path keeps the folders of different tests
  // apart.
  TempFolder() {
    path = fs::temp_directory_path() / ("avrel-services-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name. Several tests check that a
    // file or folder is absent, and a leftover earth_nav.dat or corpus folder would change their
    // result.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // The error_code overload keeps a failed removal from throwing. An exception leaving a
  // destructor would end the whole test program.
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  // Creates the parent folders first, since ofstream does not make them. The stream is a
  // temporary, so the file is written and closed before the path is returned. The content is a
  // placeholder: callers need the file to exist, not to hold anything.
  fs::path file(const fs::path& rel) const {
    fs::create_directories((path / rel).parent_path());
    std::ofstream(path / rel) << "x\n";
    return path / rel;
  }
  fs::path folder(const fs::path& rel) const {
    fs::create_directories(path / rel);
    return path / rel;
  }
};

// An environment made of the given map alone; the variables of the real process are not read. A
// name missing from the map gives nullopt, while one mapped to "" gives an empty string, and
// AVREL_DELIVERY is a setting where the two differ. Without a program path the upward searches
// have nowhere to start.
Environment environment_of(std::map<std::string, std::string> vars, std::optional<fs::path> program = std::nullopt) {
  Environment env;
  // The lambda owns the map by move, because the returned Environment outlives this function's
  // parameters.
  env.lookup = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.program_path = std::move(program);
  env.default_sessions_dir = "/data/sessions";
  return env;
}

// ---- environment ---------------------------------------------------------------------

TEST(ServiceEnvironment, NumbersFallBackOnAnythingButPlainDigits) {
  // The session's start time doubles as the seed's fallback, so a row that expects `start` is a
  // row whose text was refused. The matching fallback for retained sessions is 20.
  constexpr std::uint64_t start = 1'700'000'000'123ULL;
  struct Case {
    std::optional<std::string> value;
    std::uint64_t seed;
    std::uint64_t retained;
  };
  // One leading plus is accepted, spaces and a minus are not. 18446744073709551615 is the largest
  // 64-bit unsigned value and is taken; one more falls back to the default instead of wrapping
  // round to 0. A plain "0" is a real value here, unlike in the pacing below.
  const std::vector<Case> cases = {
      {std::nullopt, start, 20},
      {"+42", 42, 42},
      {"42", 42, 42},
      {"0", 0, 0},
      {"42 ", start, 20},
      {" 42", start, 20},
      {"-1", start, 20},
      {"+", start, 20},
      {"-", start, 20},
      {"", start, 20},
      {"++4", start, 20},
      {"2a", start, 20},
      {"18446744073709551615", 18446744073709551615ULL, 18446744073709551615ULL},
      {"18446744073709551616", start, 20},
      {"4\xff", start, 20},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    // For the unset row the map stays empty, so both variables are truly absent and not merely
    // blank. The empty string has its own row.
    if (c.value) vars = {{"AVREL_SEED", *c.value}, {"AVREL_RETAIN_SESSIONS", *c.value}};
    const auto env = environment_of(vars);
    EXPECT_EQ(session_seed(env, start), c.seed) << (c.value ? *c.value : "(unset)");
    EXPECT_EQ(retained_sessions(env), c.retained) << (c.value ? *c.value : "(unset)");
  }
}

// The pacing a test run may shorten: whole seconds from 1 to an hour, else the
// product's period (a zero or a typo must never make a task spin or stop).
TEST(ServiceEnvironment, PacingTakesWholeSecondsUpToAnHour) {
  using std::chrono::seconds;
  struct Case {
    std::optional<std::string> value;
    std::optional<seconds> taken;  // none: each period stays the product's
  };
  // Both ends of the range are pinned: 1 and 3600 are taken, 0 and 3601 are not. The last value
  // does fit 64 unsigned bits but lies far beyond an hour, so it must be refused and not narrowed
  // into some other number of seconds.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt}, {"1", seconds(1)},     {"+2", seconds(2)},      {"3600", seconds(3600)},
      {"0", std::nullopt},          {"3601", std::nullopt}, {"-5", std::nullopt},    {"1.5", std::nullopt},
      {"", std::nullopt},           {"2s", std::nullopt},   {"18446744073709551615", std::nullopt},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.value) {
      // The same text goes into all four variables. Their defaults are 60, 15, 20 and 30 s, all
      // different, so the rows that fall back would show one period being given another's default.
      for (const char* name : {"AVREL_EFB_AERODROMES_PERIOD_S", "AVREL_EFB_UPLOAD_PERIOD_S",
                               "AVREL_EFB_MESSAGES_FIRST_POLL_S", "AVREL_WEATHER_PREFETCH_PAUSE_S"}) {
        vars[name] = *c.value;
      }
    }
    const auto env = environment_of(vars);
    const auto pacing = efb_pacing(env);
    const std::string shown = c.value ? *c.value : "(unset)";
    EXPECT_EQ(pacing.aerodromes, c.taken.value_or(seconds(60))) << shown;
    EXPECT_EQ(pacing.uploads, c.taken.value_or(seconds(15))) << shown;
    EXPECT_EQ(pacing.first_poll, c.taken.value_or(seconds(20))) << shown;
    EXPECT_EQ(weather_prefetch_pause(env), c.taken.value_or(seconds(30))) << shown;
  }
}

// A value that is empty, only white space (Unicode spaces included) or not UTF-8 counts as unset.
// Anything else is used exactly as written: " /flights " keeps its outer spaces, so blanks are
// looked for but not trimmed. The folder need not exist either, as nothing creates /flights here.
TEST(ServiceEnvironment, FoldersTakeUsableValuesAsTheyStand) {
  struct Case {
    std::optional<std::string> value;
    fs::path sessions;  // empty: the default
  };
  const std::vector<Case> cases = {
      {std::nullopt, {}}, {"", {}}, {"  \t", {}}, {"\xe2\x80\x83", {}},  // an em space only
      {"\xc3", {}},                                                   // not UTF-8
      {"/flights", "/flights"},   {" /flights ", " /flights "},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> vars;
    if (c.value) vars = {{"AVREL_SESSION_DIR", *c.value}, {"AVREL_ASSETS", *c.value}};
    const auto env = environment_of(vars);
    EXPECT_EQ(sessions_folder(env), c.sessions.empty() ? fs::path("/data/sessions") : c.sessions);
    // No program path is given, so there is no folder to search upward from and the fallback is
    // the relative assets/phraseology.
    EXPECT_EQ(find_corpus_folder(env), c.sessions.empty() ? fs::path("assets/phraseology") : c.sessions);
  }
}

// The folders are created from the farthest to the nearest, with a new search after each step.
// Each result therefore shows both how far the search reaches and that a nearer folder wins over
// one found before.
TEST(ServiceEnvironment, CorpusSearchLooksAtSixFoldersFromTheProgramUp) {
  TempFolder t;
  const fs::path program = t.path / "a/b/c/d/e/f/g/AvrelCore";
  // Creating the program file also makes the whole chain of folders a to g above it.
  t.file("a/b/c/d/e/f/g/AvrelCore");
  // Six folders: g, f, e, d, c, b. The seventh (a) is not searched.
  t.folder("a/assets/phraseology");
  // The only corpus so far is in the seventh folder, so the answer is the relative default, not a
  // path under the temporary folder.
  EXPECT_EQ(find_corpus_folder(environment_of({}, program)), fs::path("assets/phraseology"));
  t.folder("a/b/assets/phraseology");
  EXPECT_EQ(find_corpus_folder(environment_of({}, program)), t.path / "a/b/assets/phraseology");
  // Both b and f now hold a corpus. The search goes upward from g and stops at the first match, so
  // f wins.
  t.folder("a/b/c/d/e/f/assets/phraseology");
  EXPECT_EQ(find_corpus_folder(environment_of({}, program)), t.path / "a/b/c/d/e/f/assets/phraseology");
  // A folder holding phraseology, instructor and gazetteer is the corpus
  // folder itself; the others sit beside it.
  const fs::path assets = t.folder("shipped");
  // An explicit AVREL_ASSETS comes before the search, although f still holds a corpus. It is
  // returned as it stands, with no assets/phraseology added to it.
  EXPECT_EQ(find_corpus_folder(environment_of({{"AVREL_ASSETS", assets.string()}}, program)), assets);
  // The sibling is worked out from the path alone: t.path / "instructor" is never created in this
  // test. A bare "phraseology" has no parent folder to put a sibling in, so assets is used in its
  // place.
  EXPECT_EQ(beside_corpus(assets, "instructor"), t.path / "instructor");
  EXPECT_EQ(beside_corpus("phraseology", "gazetteer"), fs::path("assets/gazetteer"));
}

// Starts with no navigation file anywhere, then adds one at a time, so each expectation rests on a
// single change. The program sits inside the simulator's own plugin folders, which lets the upward
// search reach the root without XPLANE_ROOT.
TEST(ServiceEnvironment, XplaneRootNeedsAnEarthNavFile) {
  TempFolder t;
  const fs::path sim = t.folder("X-Plane 12");
  const fs::path program = sim / "Resources/plugins/AvrelATC/lin_x64/AvrelCore";
  t.file("X-Plane 12/Resources/plugins/AvrelATC/lin_x64/AvrelCore");
  const fs::path elsewhere = t.folder("elsewhere");
  // Has the right name in the right place but is a folder, so a check for mere existence would
  // wrongly accept this root.
  t.folder("elsewhere/Resources/default data/earth_nav.dat");  // a folder of that name
  EXPECT_FALSE(is_xplane_root(elsewhere));
  EXPECT_FALSE(is_xplane_root(sim));
  EXPECT_EQ(find_xplane_root(environment_of({}, program)), std::nullopt);

  // The file under Custom Data is enough alone; this root has none under Resources/default data.
  // Below, `other` shows the opposite case.
  t.file("X-Plane 12/Custom Data/earth_nav.dat");
  EXPECT_TRUE(is_xplane_root(sim));
  logging::Capture capture;
  // A wrong XPLANE_ROOT is not fatal: it is warned about once and the search from the program goes
  // on and finds the simulator.
  EXPECT_EQ(find_xplane_root(environment_of({{"XPLANE_ROOT", elsewhere.string()}}, program)), sim);
  EXPECT_EQ(capture.count(logging::Level::warn, "XPLANE_ROOT does not look like an X-Plane installation"), 1u);

  const fs::path other = t.folder("other");
  t.file("other/Resources/default data/earth_nav.dat");
  // Without this the warning logged for `elsewhere` would still be counted, and the check for no
  // warning would fail.
  capture.clear();
  // Two valid roots exist at this point, and the one named by the variable wins over the one
  // around the program.
  EXPECT_EQ(find_xplane_root(environment_of({{"XPLANE_ROOT", other.string()}}, program)), other);
  EXPECT_EQ(capture.count(logging::Level::warn, "XPLANE_ROOT"), 0u);
}

TEST(ServiceEnvironment, SettingReadings) {
  EXPECT_EQ(speech_rate("1.3"), 1.3);
  // The whole text must be a finite number. "1.3x" and " 1.3" are refused for the extra character,
  // and "nan" and "inf" although common number parsers accept them; each gives the default rate of
  // 1.15.
  for (const char* bad : {"", "fast", "1.3x", " 1.3", "nan", "inf"}) EXPECT_EQ(speech_rate(bad), 1.15) << bad;
  EXPECT_EQ(instructor_mode("off"), InstructorMode::off);
  EXPECT_EQ(instructor_mode("quiet"), InstructorMode::quiet);
  EXPECT_EQ(instructor_mode("proactive"), InstructorMode::proactive);
  // The match is exact and case-sensitive, so "OFF" does not switch the instructor off: like any
  // other unknown word it reads as `on`.
  for (const char* other : {"on", "", "OFF", "loud"}) EXPECT_EQ(instructor_mode(other), InstructorMode::on) << other;
  // Pins the length of the default delivery text, so an accidental edit of it shows up here. A
  // variable set to "" is a deliberate choice of no instructions and is kept, while one that is
  // not UTF-8 counts as unset.
  EXPECT_EQ(delivery_instructions(environment_of({})).size(), 241u);
  EXPECT_EQ(delivery_instructions(environment_of({{"AVREL_DELIVERY", ""}})), "");
  EXPECT_EQ(delivery_instructions(environment_of({{"AVREL_DELIVERY", "\xff"}})), DEFAULT_DELIVERY);
}

// ---- the assembly through a factory of fakes --------------------------------------------

class FakeModel final : public llm::LanguageModel {
 public:
  // The name given here is what the tests recognise a model by. The provider part is fixed to
  // "openai", which is how the status comes to read "openai/gpt-fake". Both requests end in an
  // error, so no test can depend on an answer from it.
  explicit FakeModel(std::string model) : model_(std::move(model)) {}
  std::string_view name() const override { return "openai"; }
  bool is_local() const override { return false; }
  std::string model() const override { return model_; }
  asio::awaitable<std::expected<llm::Intent, llm::LanguageModelError>> interpret(const llm::InterpretRequest&) override {
    co_return std::unexpected(llm::LanguageModelError{});
  }
  asio::awaitable<std::expected<llm::Completion, llm::LanguageModelError>> complete(
      const llm::CompletionRequest&) override {
    co_return std::unexpected(llm::LanguageModelError{});
  }

 private:
  std::string model_;
};

// Stands in for the controller where the status is read: SAEZ, 11 and Ezeiza Ground are the values
// StartsInOrderAndEndsReady expects to find in the plug-in's status. There is no responder behind
// it.
class FakeController final : public ControllerView {
 public:
  std::shared_ptr<responder::AtcResponder> responder() const override { return nullptr; }
  std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const override {
    return std::pair<std::string, std::string>{"SAEZ", "11"};
  }
  std::string station_on_com1() const override { return "Ezeiza Ground"; }
};

// Writes into the factory's own list, so calls on the pipeline and steps of the factory form one
// sequence whose order can be checked as a whole. It holds a reference, hence the factory must
// outlive every pipeline it made. start_turn and set_model leave no trace in the list.
class FakePipeline final : public VoicePipeline {
 public:
  explicit FakePipeline(std::vector<std::string>& calls) : calls_(calls) {}
  void set_standby_model(std::shared_ptr<llm::LanguageModel> m) override {
    // A null model is noted as "none" instead of being skipped, so a test can tell a model that
    // was cleared from a call that was not made.
    calls_.push_back(m ? "standby " + m->model() : "standby none");
  }
  void set_instructor_model(std::shared_ptr<llm::LanguageModel> m) override {
    calls_.push_back(m ? "instructor model " + m->model() : "instructor model none");
  }
  void set_speech_cache(fs::path folder, std::uint64_t budget) override {
    calls_.push_back("speech cache " + folder.filename().string() + " " + std::to_string(budget));
  }
  void start_warm_up() override { calls_.push_back("warm up"); }
  void start_turn(TurnRequest) override {}
  void set_model(std::shared_ptr<llm::LanguageModel>) override {}

 private:
  std::vector<std::string>& calls_;
};

// Every subsystem a fake that notes its call; `fail` names the one that
// refuses, with `error` as its text.
class FakeFactory final : public ServiceFactory {
 public:
  std::vector<std::string> calls;
  // Compared with the complete step name, including any key or folder in it: "recogniser sk-test"
  // refuses, "recogniser" alone matches nothing. Empty, as by default, lets every step succeed.
  std::string fail;
  std::string error = "refused";
  std::string instructor_model = "gpt-fake";
  std::optional<std::string> stt_model, tts_model;
  std::optional<avrel::session::SessionStart> first_record;

  // Notes the step before deciding whether it fails, so a refused step is the last entry of
  // `calls` when the assembly stops there. The stopping-text test relies on that.
  template <class T>
  std::expected<T, std::string> step(std::string name, T value) {
    calls.push_back(name);
    if (fail == name) return std::unexpected(error);
    return value;
  }

  std::expected<std::shared_ptr<common::http::Client>, std::string> speech_client() override {
    // The type is spelled out because a bare nullptr would be deduced as std::nullptr_t and not as
    // the shared pointer the step has to return.
    return step<std::shared_ptr<common::http::Client>>("speech client", nullptr);
  }
  std::expected<std::shared_ptr<stt::Recogniser>, std::string> recogniser(
      SecretString key, std::optional<std::string> model, std::shared_ptr<common::http::Client>) override {
    // Kept before the step runs, so a test can see which model the environment led to. nullopt
    // means that no usable name was given.
    stt_model = model;
    return step<std::shared_ptr<stt::Recogniser>>("recogniser " + std::string(key.view()), nullptr);
  }
  std::expected<std::shared_ptr<tts::Voice>, std::string> voice(SecretString key, std::optional<std::string> model,
                                                                std::shared_ptr<common::http::Client>) override {
    tts_model = model;
    return step<std::shared_ptr<tts::Voice>>("voice " + std::string(key.view()), nullptr);
  }
  std::expected<LanguageModels, std::string> language_models(const StartInputs&,
                                                             std::shared_ptr<LocalModelList>) override {
    LanguageModels m;
    m.controller = std::make_shared<FakeModel>("gpt-fake");
    // The instructor gets a model of its own only when its name differs from the controller's.
    // With the default name it stays null, and the pipeline then notes "instructor model none".
    if (instructor_model != "gpt-fake") m.instructor = std::make_shared<FakeModel>(instructor_model);
    return step("language models", std::move(m));
  }
  std::expected<std::shared_ptr<const phraseology::Catalog>, std::string> catalog(const fs::path&) override {
    return step<std::shared_ptr<const phraseology::Catalog>>("catalog", nullptr);
  }
  void start_gazetteer(const StartInputs&, fs::path folder, std::shared_ptr<GazetteerSlot>) override {
    // Only the last part of the folder is noted, since the full path lies in a temporary folder
    // that changes from test to test. The speech cache and the knowledge step do the same.
    calls.push_back("gazetteer " + folder.filename().string());
  }
  std::shared_ptr<avrel::session::Recorder> recorder(const fs::path& folder, std::string_view id,
                                                     std::uint64_t keep) override {
    calls.push_back("recorder");
    // Keeping zero sessions means a recorder without a file, which the log shows as record=none.
    // Otherwise the file is named after the session's id, inside the sessions folder.
    if (keep == 0) return std::make_shared<avrel::session::Recorder>(std::nullopt);
    return std::make_shared<avrel::session::Recorder>(folder / (std::string(id) + ".jsonl"));
  }
  void write_session_start(avrel::session::Recorder&, const SessionIdentity& s) override {
    calls.push_back("session-start");
    // The version is this fake's own constant, so the comparison in the test really checks the id,
    // the start time, the language and the seed handed over by the assembly.
    first_record = avrel::session::SessionStart{s.id, s.start_ms, "2.41.0-beta", s.spanish ? "es" : "en", s.seed};
  }
  std::expected<std::shared_ptr<ControllerView>, std::string> controller(const StartInputs&, const fs::path&,
                                                                         const SessionIdentity&,
                                                                         std::shared_ptr<GazetteerSlot>) override {
    return step<std::shared_ptr<ControllerView>>("responder", std::make_shared<FakeController>());
  }
  std::shared_ptr<world::WeatherStore> weather(const StartInputs&, ControllerView&) override {
    calls.push_back("weather");
    return nullptr;
  }
  std::shared_ptr<efb::EfbLink> efb_link(const StartInputs&, const SessionIdentity&, avrel::session::Recorder&,
                                         ControllerView&) override {
    calls.push_back("efb link");
    return nullptr;
  }
  std::shared_ptr<VoicePipeline> pipeline(const StartInputs&, PipelineParts, PipelineConfig config) override {
    // std::to_string writes a double with six decimals, so a rate of 1.15 appears as "1.150000" in
    // the expected calls.
    calls.push_back("pipeline " + config.region + " " + config.voice + " " + std::to_string(config.speech_rate));
    return std::make_shared<FakePipeline>(calls);
  }
  std::shared_ptr<ProactiveTraffic> proactive(const StartInputs&, const SessionIdentity&, ControllerView&,
                                              VoicePipeline&, const std::shared_ptr<efb::EfbLink>&) override {
    calls.push_back("proactive");
    return std::make_shared<ProactiveTraffic>();
  }
  std::expected<std::size_t, std::string> instructor_knowledge(const fs::path& folder, bool) override {
    return step("knowledge " + folder.filename().string(), std::size_t{7});
  }
  std::shared_ptr<InstructorService> instructor(const StartInputs&, InstructorMode, const SessionIdentity&,
                                                ControllerView&, VoicePipeline&, ProactiveTraffic&,
                                                const std::shared_ptr<world::WeatherStore>&,
                                                const std::shared_ptr<efb::EfbLink>&,
                                                std::shared_ptr<GazetteerSlot>) override {
    calls.push_back("instructor");
    return std::make_shared<InstructorService>();
  }
  void start_standby_checks(const StartInputs&, VoicePipeline&, const SessionIdentity&) override {
    calls.push_back("standby checks");
  }
  std::shared_ptr<atis::AtisState> atis(const StartInputs&, ControllerView&, VoicePipeline&,
                                        std::shared_ptr<GazetteerSlot>, const std::shared_ptr<efb::EfbLink>&,
                                        std::shared_ptr<avrel::session::Recorder>) override {
    calls.push_back("atis");
    return nullptr;
  }
};

// Windy's winds aloft are built only with online weather on and a key, and
// the log says which (the missing key at debug level only).
TEST(StartupChecks, WindyNeedsOnlineWeatherAndAKey) {
  struct Row {
    const char* network_weather;
    std::optional<std::string> key;
    bool built;
    std::size_t info_lines, debug_lines;
  };
  // A key of spaces only counts as no key. With online weather off nothing is logged even when the
  // key is missing, because the missing key is not the reason then.
  const Row rows[] = {
      {"on", "windy-key", true, 1, 0},
      {"on", std::nullopt, false, 0, 1},
      {"on", "   ", false, 0, 1},
      {"off", "windy-key", false, 0, 0},
      {"off", std::nullopt, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.network_weather) + " " + row.key.value_or("(no key)"));
    logging::Capture capture;
    const settings::SettingsStore store("/nonexistent/settings.conf",
                                        std::map<SettingKey, std::string>{{SettingKey::network_weather,
                                                                           row.network_weather}});
    std::optional<SecretString> key;
    if (row.key) key.emplace(*row.key);
    const auto client = weather::build_windy(store, std::move(key));
    EXPECT_EQ(client != nullptr, row.built);
    EXPECT_EQ(capture.count(logging::Level::info,
                            "winds aloft available (Windy) — advisory, and the simulator's own weather wins"),
              row.info_lines);
    EXPECT_EQ(capture.count(logging::Level::debug, "no Windy key: winds aloft unavailable"), row.debug_lines);
  }
}

// What a slow system voice went through: a render begun, that render ended,
// the engine let go by everything that held it.
struct RenderEvents {
  enum Step { begun, ended, gone };
  // The flag is set under the mutex and the waiters are woken after it is released. A waiter tests
  // the flag under the same mutex, so it cannot miss the change. Flags are not reset: waiting for
  // a step already reached returns at once.
  void mark(Step step) {
    {
      std::lock_guard lock(mutex);
      steps[step] = true;
    }
    changed.notify_all();
  }
  // Returns false after 30 s, so a render or a shutdown that hangs becomes a failed expectation
  // instead of a test that never ends.
  bool wait(Step step) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(30), [&] { return steps[step]; });
  }
  bool seen(Step step) {
    std::lock_guard lock(mutex);
    return steps[step];
  }
  std::mutex mutex;
  std::condition_variable changed;
  bool steps[3] = {false, false, false};
};

// A system voice whose render goes on only when the test opens its gate.
class SlowSpeechEngine final : public platform::system_voice::SpeechEngine {
 public:
  SlowSpeechEngine(std::shared_ptr<RenderEvents> events, std::shared_ptr<avrel::core::test::Gate> gate)
      : events_(std::move(events)), gate_(std::move(gate)) {}
  // Runs when the last shared pointer to the engine goes, so `gone` tells that the voice, the
  // speaking task and the render job have all released it.
  ~SlowSpeechEngine() override { events_->mark(RenderEvents::gone); }
  std::vector<platform::system_voice::SapiVoice> installed_voices() override {
    return {{"en-slow", "Slow voice", "en-US"}};
  }
  // Blocks its thread at the gate between the two marks. That holds the render in flight for as
  // long as the test needs. The sound returned is 2400 samples at 24000 a second, a tenth of a
  // second.
  std::expected<platform::system_voice::Rendered, std::string> render(const platform::system_voice::SapiVoice&,
                                                                       std::string_view, float) override {
    events_->mark(RenderEvents::begun);
    gate_->pass();
    events_->mark(RenderEvents::ended);
    return platform::system_voice::Rendered{std::vector<float>(2400, 0.1f), 24000};
  }

 private:
  std::shared_ptr<RenderEvents> events_;
  std::shared_ptr<avrel::core::test::Gate> gate_;
};

// Takes the voice by value so that the coroutine's frame shares ownership of it. The caller passes
// a temporary, and a reference to that would dangle after the first suspension.
asio::awaitable<void> say_with(std::shared_ptr<tts::SystemVoice> voice) {
  tts::SpeechRequest request;
  request.text = "San Fernando Ground, QNH one zero one seven";
  request.language = tts::Language::English;
  (void)co_await voice->synthesize(std::move(request));
}

// The core shut down while the system voice renders: the runtime's shutdown
// waits for the render (it runs on the runtime's own pool), and the render's
// result never reaches the runtime once that is destroyed with the speaking
// task and the voice still in it.
TEST(StartupChecks, TheRuntimeEndsOnlyAfterTheSystemVoiceRenderInFlight) {
  auto rt = runtime::Runtime::build(2);
  ASSERT_TRUE(rt) << rt.error();
  auto events = std::make_shared<RenderEvents>();
  auto gate = std::make_shared<avrel::core::test::Gate>();
  // The test keeps no pointer to the engine or to the voice; a copy held here would keep the
  // engine alive and `gone` would not be marked. The voice is given the runtime's blocking pool,
  // which is where its render runs.
  runtime::spawn((*rt)->executor(), say_with(make_system_voice("auto", std::make_shared<SlowSpeechEngine>(events, gate),
                                                               &(*rt)->blocking())));
  // The shutdown may start only once the render has begun. Otherwise there might be no job in
  // flight and the test would prove nothing.
  ASSERT_TRUE(events->wait(RenderEvents::begun));
  // The render ends only once the shutdown waits for the pool's jobs.
  bool ended_at_return = false;
  {
    avrel::core::test::ShutdownInFlight shutdown(**rt, std::chrono::seconds(30),
                                                 [&] { ended_at_return = events->seen(RenderEvents::ended); });
    EXPECT_TRUE(shutdown.waiting_for_jobs());
    // The order matters: the shutdown is first seen waiting, and only then may the render finish.
    // With the gate opened earlier the render could end by itself, and ended_at_return would be
    // true without any waiting.
    gate->open();
    EXPECT_TRUE(shutdown.settled());
  }
  EXPECT_TRUE(ended_at_return) << "the shutdown did not wait for the render";
  // Destroys the runtime, and with it the tasks it still holds. The wait below then checks that
  // nothing else keeps the engine.
  rt->reset();
  // Whatever held the render has let it go (a render left running would hand
  // its result to the freed runtime first).
  EXPECT_TRUE(events->wait(RenderEvents::gone));
}

// The EFB's side of the controller: the knowledge store's frequencies as the
// radio directory reads them, and a fetched plan in the controller's form.
TEST(EfbWiring, TheDirectoryReadsTheEfbFrequenciesAndAPlanKeepsWhatTheControllerUses) {
  // One aerodrome with a frequency in each of two sources: the tower on its card and the ground in
  // the reference block. The directory has to merge both and still tell them apart.
  avrel::efb::AerodromeKnowledge k;
  k.ident = "SADF";
  k.icao = "SADF";
  k.known = true;
  avrel::efb::CardBlock card;
  card.record.frequencies.twr = "120.7";
  k.card = card;
  avrel::efb::ReferenceBlock reference;
  reference.frequencies = {{"GND", "", "121.65"}};
  k.reference = reference;
  auto store = efb_knowledge::new_store(nullptr, nullptr, std::nullopt);
  const std::expected<avrel::efb::Served<avrel::efb::AerodromeKnowledge>, avrel::efb::EfbError> fetched =
      avrel::efb::Served<avrel::efb::AerodromeKnowledge>{std::move(k), 0, false};
  // Goes in through the same function that takes a fetch's result, so the store is filled as a
  // fetch would fill it and not by setting its fields directly.
  efb_knowledge::apply_fetch_result(*store, "SADF", fetched, 0);

  common::ManualClock clock{1'700'000'000'000ULL};
  responder::AtcResponder controller(clock);
  EXPECT_FALSE(responder::directory_world(controller).efb_frequencies);  // no link, no lookup
  controller.set_efb_link_share(make_efb_link_share(store));
  const auto world = responder::directory_world(controller);
  ASSERT_TRUE(world.efb_frequencies);
  // Lower case on purpose: the store holds the aerodrome as "SADF" and the lookup must still find
  // it.
  const std::vector<std::string> names{"sadf"};
  const auto heard = world.efb_frequencies(names);
  ASSERT_EQ(heard.size(), 2U);
  // The texts are in MHz and the directory works in whole kHz: "120.7" becomes 120700 and "121.65"
  // becomes 121650. The card's entry comes first, and from_card marks which source each one came
  // from.
  EXPECT_EQ(heard[0].khz, 120700U);
  EXPECT_EQ(heard[0].kind, navdata::FrequencyKind::tower);
  EXPECT_TRUE(heard[0].from_card);
  EXPECT_EQ(heard[1].khz, 121650U);
  EXPECT_EQ(heard[1].kind, navdata::FrequencyKind::ground);
  EXPECT_FALSE(heard[1].from_card);
  const std::vector<std::string> other{"SAEZ"};
  // An aerodrome the store knows nothing about gives an empty list, not an error.
  EXPECT_TRUE(world.efb_frequencies(other).empty());

  // The plan carries values next to flags that say whether they count. The departure time is
  // flagged valid and the elapsed time is not, so 1430 must come through while 45 must be dropped.
  efb::ControllerFlightPlan plan;
  plan.departure = "SADF";
  plan.destination = "SADM";
  plan.alternates = {"SAEZ"};
  plan.destination_name = std::pair<std::string, std::string>{"SADM", "Morón"};
  plan.flight_rules = "ifr";
  plan.route_points = {"ROSAS"};
  plan.airline_callsign = "ARG1234";
  plan.cruising_level_known = true;
  plan.cruising_level_ft = 7000;
  plan.off_block_valid = true;
  plan.off_block = 1430;
  plan.total_eet_valid = false;
  plan.total_eet = 45;
  plan.persons_on_board_known = true;
  plan.persons_on_board = 3;
  const auto held = held_flight_plan(plan);
  EXPECT_EQ(held.departure, "SADF");
  EXPECT_EQ(held.destination, "SADM");
  // The alternates are kept as a list beside the plan. The plan's own alternate stays empty, as
  // the fetched plan gives a name for the destination but none for an alternate.
  EXPECT_EQ(held.alternates, std::vector<std::string>{"SAEZ"});
  EXPECT_EQ(held.plan.rules, "ifr");
  EXPECT_EQ(held.plan.destination, (atc::AerodromeName{"SADM", "Morón"}));
  EXPECT_FALSE(held.plan.alternate);
  EXPECT_EQ(held.plan.route, std::vector<std::string>{"ROSAS"});
  // The airline callsign is carried in the remarks of the controller's plan.
  EXPECT_EQ(held.plan.remarks, "ARG1234");
  EXPECT_EQ(held.plan.cruising_level_ft, 7000U);
  EXPECT_EQ(held.plan.departure_time, 1430);
  EXPECT_FALSE(held.plan.elapsed);  // not valid: not carried
  EXPECT_FALSE(held.plan.endurance);
  EXPECT_EQ(held.plan.persons, 3);
  EXPECT_FALSE(held.plan.closed);
  EXPECT_TRUE(held.plan.from_efb_or_navigator);
  plan.cruising_level_ft = -100;  // a level below the sea is no cruising level
  EXPECT_FALSE(held_flight_plan(plan).plan.cruising_level_ft);
}

// The shared ground of the assembly tests: real settings, environment and log around a factory of
// fakes. A test changes vars, keys, the store or the factory first and then calls inputs(), which
// reads them afresh each time.
struct ServiceAssembly : ::testing::Test {
  TempFolder t;
  logging::Capture capture;
  common::ManualClock clock{1'700'000'000'123ULL};
  FakeFactory factory;
  std::shared_ptr<settings::SettingsStore> store = std::make_shared<settings::SettingsStore>(
      "/nonexistent/settings.conf",
      std::map<SettingKey, std::string>{{SettingKey::region, "ar"}, {SettingKey::voice, "cedar"}});
  std::map<std::string, std::string> vars;
  std::map<std::string, std::string> keys = {{"openai", "sk-test"}};
  CoreProcess proc;

  // Sets up the least an assembly needs to succeed: a folder that passes as an X-Plane root, a
  // corpus folder and a fixed seed. The corpus folder is named but not created, since the catalog
  // step is a fake.
  ServiceAssembly() {
    t.file("sim/Resources/default data/earth_nav.dat");
    vars = {{"XPLANE_ROOT", (t.path / "sim").string()},
            {"AVREL_ASSETS", (t.path / "assets/phraseology").string()},
            {"AVREL_SEED", "+42"}};
  }

  // Builds new inputs from the present state of the fixture, so later changes to vars or keys do
  // not reach inputs already made. The settings store and the clock are shared, not copied:
  // setting a value or advancing the clock does reach services already started.
  StartInputs inputs() {
    StartInputs in;
    in.settings = store;
    in.radio = RadioHandle{std::make_shared<RadioShared>(), std::make_shared<std::atomic<bool>>(true)};
    auto set = std::make_shared<ProviderKeys>();
    for (const auto& [name, text] : keys) set->emplace(name, ProviderKey{SecretString(text), KeySource::efb});
    in.keys = std::move(set);
    in.environment = environment_of(vars);
    in.clock = &clock;
    in.cache_folder = t.path / "cache";
    return in;
  }

  // Keeps the messages logged under the target "AvrelCore", in the order they came, so lines from
  // other targets do not disturb the exact list the test compares.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& e : capture.events()) {
      if (e.target == "AvrelCore") out.push_back(e.message);
    }
    return out;
  }
  // Gives the fields of the first event with this message, so a test that starts services more
  // than once must clear the capture in between. The text for a missing line makes the failed
  // match explain itself.
  std::string fields_of(std::string_view message) const {
    for (const auto& e : capture.events()) {
      if (e.message == message) return e.fields;
    }
    return "(not logged)";
  }
};

TEST_F(ServiceAssembly, StartsInOrderAndEndsReady) {
  ServicesSlot slot;
  ASSERT_TRUE(start_services_job(inputs(), factory, slot, proc));
  EXPECT_THAT(messages(), ElementsAre("phraseology corpus", "X-Plane installation", "session started", "speech cache",
                                      "instructor manoeuvre knowledge loaded", "voice pipeline ready"));
  // The exact list also fixes dependencies: the HTTP client comes before the recogniser and the
  // voice that receive it, the session's first record is written straight after the recorder is
  // made, and the pipeline exists before the proactive traffic, the instructor and the ATIS that
  // are handed it.
  EXPECT_THAT(factory.calls,
              ElementsAre("speech client", "recogniser sk-test", "voice sk-test", "language models", "catalog",
                          "gazetteer gazetteer", "recorder", "session-start", "responder", "weather", "efb link",
                          "pipeline ar cedar 1.150000", "instructor model none", "speech cache speech 67108864", "warm up",
                          "proactive", "knowledge instructor", "instructor", "standby checks", "atis"));
  // The id is the start time in milliseconds followed by the seed as eight hexadecimal digits: 42
  // is 2a, hence 0000002a.
  const std::string id = "1700000000123-0000002a";
  EXPECT_THAT(fields_of("session started"), HasSubstr("id=" + id));
  EXPECT_THAT(fields_of("session started"), HasSubstr("seed=42"));
  EXPECT_THAT(fields_of("session started"), HasSubstr("record=/data/sessions/" + id + ".jsonl"));
  // The budget noted above is 67108864 bytes; 1398 s of speech in it works out at about 48000
  // bytes a second.
  EXPECT_THAT(fields_of("speech cache"), HasSubstr("holds_s=1398"));
  EXPECT_THAT(fields_of("instructor manoeuvre knowledge loaded"), HasSubstr("count=7"));
  ASSERT_TRUE(factory.first_record);
  EXPECT_EQ(*factory.first_record, (avrel::session::SessionStart{id, 1'700'000'000'123ULL, "2.41.0-beta", "en", 42}));
  EXPECT_EQ(factory.stt_model, std::nullopt);

  // The plug-in's status now carries the aerodrome, the station and the model.
  const ipc::CoreStatus s = status::core_status(*store, slot, proc);
  EXPECT_EQ(s.airport, "SAEZ");
  EXPECT_EQ(s.runway, "11");
  EXPECT_EQ(s.station, "Ezeiza Ground");
  EXPECT_EQ(s.model, "openai/gpt-fake");

  // The end of a flight without an EFB link logs the usage table's lines.
  usage::record(usage::UsageKind::tts, "openai", "gpt-4o-mini-tts", {1, 0, 0, 0, 2500, 40});
  // Drops the lines of the start, so the search below looks only at what the summary logs.
  capture.clear();
  slot.get()->summarise_ai_usage(true);
  const auto usage_lines = capture.events();
  EXPECT_TRUE(std::any_of(usage_lines.begin(), usage_lines.end(), [](const logging::CapturedEvent& e) {
    return e.message == "ai usage" && e.fields.find("gpt-4o-mini-tts") != std::string::npos &&
           e.fields.find("audio_s=2.5") != std::string::npos;
  })) << "no ai usage line for the synthesis";

  // The assembly warmed up: the first press within the minute does not again;
  // a press after it does.
  const auto count_warm_ups = [&] { return std::count(factory.calls.begin(), factory.calls.end(), "warm up"); };
  // Each press runs on an io_context of its own until the coroutine has finished, so the count of
  // warm-ups is final when it returns.
  const auto press = [&] {
    asio::io_context io;
    asio::co_spawn(io, ptt::warm_up_after_pause(slot.get(), clock), asio::detached);
    io.run();
  };
  // The manual clock moves only when told to. The first press comes 30 s after the assembly's
  // warm-up, within the minute; 31 s more makes 61 s, just past it, and the second press warms up
  // again.
  clock.advance(std::chrono::seconds(30));
  press();
  EXPECT_EQ(count_warm_ups(), 1);
  clock.advance(std::chrono::seconds(31));
  press();
  EXPECT_EQ(count_warm_ups(), 2);
}

TEST_F(ServiceAssembly, EnvironmentShapesTheSessionAndTheModels) {
  vars["AVREL_RETAIN_SESSIONS"] = "0";
  vars["OPENAI_STT_MODEL"] = "whisper-x";
  // Not valid UTF-8, so the name counts as unset and the voice gets nullopt, while the readable
  // recogniser name beside it is passed on unchanged.
  vars["OPENAI_TTS_MODEL"] = "\xff";
  store->set_value(SettingKey::language, "es");
  // Not a number, so the pipeline below still gets the default rate of 1.15.
  store->set_value(SettingKey::speech_rate, "brisk");
  factory.instructor_model = "gpt-coach";
  ServicesSlot slot;
  ASSERT_TRUE(start_services_job(inputs(), factory, slot, proc));
  EXPECT_THAT(fields_of("session started"), HasSubstr("record=none"));
  EXPECT_EQ(factory.stt_model, "whisper-x");
  EXPECT_EQ(factory.tts_model, std::nullopt);
  EXPECT_EQ(factory.first_record->language, "es");
  EXPECT_THAT(factory.calls, ::testing::Contains("pipeline ar cedar 1.150000"));
  EXPECT_THAT(factory.calls, ::testing::Contains("instructor model gpt-coach"));
  // With a separate instructor model the status names both, the controller's first; with a shared
  // one it shows a single name.
  EXPECT_EQ(status::core_status(*store, slot, proc).model, "openai/gpt-fake · instructor gpt-coach");
}

// A change of model in flight gives the instructor its new model and leaves
// the retry model (the local one found at start) where it is.
TEST_F(ServiceAssembly, AChangeOfModelKeepsTheRetryModel) {
  ServicesSlot slot;
  ASSERT_TRUE(start_services_job(inputs(), factory, slot, proc));
  factory.instructor_model = "gpt-coach";
  // Forgets the calls of the start, which hold "standby checks" and an "instructor model none" of
  // their own. What remains afterwards comes from the switch alone.
  factory.calls.clear();
  ASSERT_TRUE(slot.get()->switch_language_models());
  EXPECT_THAT(factory.calls, ::testing::Contains("instructor model gpt-coach"));
  EXPECT_THAT(factory.calls, ::testing::Not(::testing::Contains(::testing::HasSubstr("standby"))));
}

TEST_F(ServiceAssembly, StoppingTextsInTheOrderTheyAreChecked) {
  const std::string corpus = (t.path / "assets/phraseology").string();
  // One way for the start to stop. An empty last_call means the assembly must stop before it asks
  // the factory for anything. `setup` spoils the fixture in cases where no fake refuses.
  struct Case {
    std::string failing;    // the fake that refuses ("" : none, see `setup`)
    std::string error;      // its text
    std::string expected;   // the reason logged
    std::string last_call;  // the last step the assembly reached
    std::function<void(ServiceAssembly&)> setup;
  };
  // The rows follow the order of the steps in a successful start. The second row shows that a
  // local language model and another provider's key do not replace the OpenAI key. The X-Plane row
  // stops after the gazetteer and before the recorder, so no session record is begun without a
  // simulator.
  const std::vector<Case> cases = {
      {"", "", std::string(kNoOpenAiKey), "", [](ServiceAssembly& a) { a.keys.clear(); }},
      {"", "", std::string(kNoOpenAiKey), "", [](ServiceAssembly& a) {
         a.keys = {{"anthropic", "sk-a"}};
         a.store->set_value(SettingKey::llm_provider, "ollama");
       }},
      {"speech client", "the HTTP client cannot be built.", "the HTTP client cannot be built.", "speech client", {}},
      {"recogniser sk-test", "the key was refused.", "the key was refused.", "recogniser sk-test", {}},
      {"voice sk-test", "the voice refused.", "the voice refused.", "voice sk-test", {}},
      {"language models", "no API key for the cloud language model", "no API key for the cloud language model",
       "language models", {}},
      {"catalog", "phraseology corpus at " + corpus + ": bad file", "phraseology corpus at " + corpus + ": bad file",
       "catalog", {}},
      {"catalog", "no templates found under " + corpus, "no templates found under " + corpus, "catalog", {}},
      {"", "", std::string(kNoXplane), "gazetteer gazetteer", [](ServiceAssembly& a) {
         a.vars["XPLANE_ROOT"] = (a.t.path / "nowhere").string();
       }},
      {"responder", "apt.dat could not be read.", "apt.dat could not be read.", "responder", {}},
      {"knowledge instructor", "instructor callouts at x: bad", "instructor callouts at x: bad",
       "knowledge instructor", {}},
      {"knowledge instructor", "instructor manoeuvres at x: bad", "instructor manoeuvres at x: bad",
       "knowledge instructor", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ServiceAssembly& a = *this;
    // The setups change the fixture itself, so keys and vars are copied here and put back at the
    // end of the round. Otherwise the row without keys would make every later row stop for the
    // same reason.
    const auto saved_keys = keys;
    const auto saved_vars = vars;
    factory = FakeFactory{};
    factory.fail = c.failing;
    factory.error = c.error;
    if (c.setup) c.setup(a);
    // fields_of returns the first match, so a line left from the row before would be read in place
    // of this one.
    capture.clear();
    ServicesSlot slot;
    EXPECT_FALSE(start_services_job(inputs(), factory, slot, proc));
    // A failed start leaves the slot empty even when it stops late: in the knowledge rows the
    // pipeline has already been built, and still nothing is published.
    EXPECT_EQ(slot.get(), nullptr);
    EXPECT_EQ(capture.count(logging::Level::warn, "voice pipeline unavailable — the controller cannot answer"), 1u);
    const std::string logged = fields_of("voice pipeline unavailable — the controller cannot answer");
    // The quotes belong to the match: they make it cover the whole reason, so text added before or
    // after the expected sentence would fail.
    EXPECT_THAT(logged, HasSubstr("reason=\"" + c.expected + "\""));
    EXPECT_EQ(capture.count(logging::Level::info, "voice pipeline ready"), 0u);
    if (c.last_call.empty()) {
      EXPECT_TRUE(factory.calls.empty());
    } else {
      ASSERT_FALSE(factory.calls.empty());
      // The refused step is noted before it fails, so finding it last proves that the assembly
      // went on to nothing after it.
      EXPECT_EQ(factory.calls.back(), c.last_call);
    }
    keys = saved_keys;
    vars = saved_vars;
    store->set_value(SettingKey::llm_provider, "openai");
  }
}

// The second start runs in full and reports success, yet the slot keeps the services it already
// holds. The pointers are compared, so an equal but newly built set would not pass.
TEST_F(ServiceAssembly, ASecondSuccessLeavesTheFirstServices) {
  ServicesSlot slot;
  ASSERT_TRUE(start_services_job(inputs(), factory, slot, proc));
  const auto first = slot.get();
  ASSERT_TRUE(start_services_job(inputs(), factory, slot, proc));
  EXPECT_EQ(slot.get(), first);
}

}  // namespace
}  // namespace avrel::core::main
