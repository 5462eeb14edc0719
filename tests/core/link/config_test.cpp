/*
 * Runs the settings load and save code on real files in a throwaway folder and compares exact
 * bytes. The fixture clears every settings variable and points APPDATA at the folder, so a load
 * without arguments reads the fixture's own settings.conf. Most tests write raw text, load or
 * save, then check the value returned and what the file holds afterwards. The last ones bring in
 * other processes: one holds the lock file while a save waits, and one saves in a loop until it is
 * killed.
 */
#include <avrel/common/files.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/settings_file.hpp>
#include <avrel/core/link/config.hpp>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../support/flock_holder.hpp"
#include "../../support/scoped_env.hpp"
#include "../../support/temp_dir.hpp"

namespace settings = avrel::core::settings;
namespace schema = avrel::ipc::settings;
namespace logging = avrel::common::logging;
namespace fs = std::filesystem;
using settings::Change;
using settings::SettingKey;
using namespace std::chrono_literals;

namespace {

// Expected texts put this first and the marker second. Only a file that was missing or blank gets
// it; existing comments are kept without it.
const std::string kHeader = std::string(settings::FILE_HEADER);
// A file holding this line is loaded without being rewritten. Without it, a load turns data_source
// "sim" into "both" and writes the file again with the marker added.
const std::string kMarker = "# settings-format: 2\n";

// A fresh data folder and none of the settings variables, restored afterwards.
class ConfigTest : public ::testing::Test {
 protected:
  // A key with no line in the file falls back to its variable, so one left over from the
  // developer's shell would change the expected values. APPDATA goes through unset() before it is
  // set, which registers it for restoring.
  void SetUp() override {
    // A fatal failure here also skips the test body. With an empty path, file_ would be relative
    // and the tests would write into the working directory.
    ASSERT_FALSE(temp_.path().empty());
    dir_ = temp_.path();
    unset("APPDATA");
    // Tests later call setenv directly on these names. Registering all of them here is what lets
    // TearDown undo those calls.
    for (const auto& k : schema::all_keys()) unset(std::string(k.env_var));
    ::setenv("APPDATA", dir_.c_str(), 1);
    // Only the path is made here. Neither the folder nor the file exists until write() or a save
    // creates them.
    file_ = dir_ / "AvrelATC" / "settings.conf";
  }
  // Runs after a failed assertion too. The explicit loop fixes the order, which destroying the
  // vector would leave to the library.
  void TearDown() override {
    // Last unset, first put back.
    while (!unset_.empty()) unset_.pop_back();
  }
  // Replaces the whole file. Binary mode keeps CRLF and invalid bytes as given, and the temporary
  // stream closes at the end of its statement, so the text is on disk before the next load.
  void write(const std::string& text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  // A missing file reads as an empty string, the same as an empty one, so a test that cares about
  // the difference must ask fs::exists.
  std::string read() const {
    std::ifstream in(file_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::string value(const settings::SettingsStore& store, SettingKey key) {
    return settings::get_value(store, key);
  }

  avrel::test::TempDir temp_{"avrel-config"};
  fs::path dir_;
  fs::path file_;

 private:
  void unset(const std::string& name) {
    unset_.push_back(std::make_unique<avrel::test::ScopedEnv>(name, std::nullopt));
  }
  // Held by pointer, so that growth of the vector never moves a guard whose destructor does the
  // restoring.
  std::vector<std::unique_ptr<avrel::test::ScopedEnv>> unset_;
};

// Each variable passes the same check as a file line: a refused value gives the default, not the
// raw text.
TEST_F(ConfigTest, WithoutAFileEveryKeyTakesItsVariableOrDefaultAndNoFileIsCreated) {
  ::setenv("AVREL_TRAFFIC", "busy", 1);
  ::setenv("OPENAI_TTS_VOICE", "ash", 1);
  ::setenv("AVREL_LANGUAGE", "ES", 1);      // refused: the default
  ::setenv("AVREL_EFB_SYNC", "off", 1);     // stored as stats
  ::setenv("AVREL_CALLSIGN", " LV-ABC", 1); // used untrimmed: "LV-ABC" with a space is still accepted
  ::setenv("AVREL_PILOT_NAME", "Ana\xff", 1);  // not UTF-8: ignored
  const auto store = settings::load();
  EXPECT_EQ(store->path(), file_);
  EXPECT_EQ(value(*store, SettingKey::traffic), "busy");
  EXPECT_EQ(value(*store, SettingKey::voice), "ash");
  EXPECT_EQ(value(*store, SettingKey::language), "en");
  EXPECT_EQ(value(*store, SettingKey::efb_sync), "stats");
  EXPECT_EQ(value(*store, SettingKey::callsign), " LV-ABC");
  EXPECT_EQ(value(*store, SettingKey::pilot_name), "");
  // No variable was set for this key, so this is the built-in default.
  EXPECT_EQ(value(*store, SettingKey::speech_rate), "1.15");
  // Checks the folder, not just the file: a load with nothing to read must leave no trace on disk.
  EXPECT_FALSE(fs::exists(file_.parent_path()));
}

// One whole file, the key to look up and the value a load must give for it.
struct LoadCase {
  const char* what;
  std::string file;
  SettingKey key;
  const char* expected;
};

TEST_F(ConfigTest, FileLinesAreTrimmedCheckedAndTheLastOneWins) {
  // Cases expecting "quiet" or "en" show the default, meaning the line was refused or not
  // recognised. "language=es=x" is not cut at the second "=", or it would give "es". The
  // byte-order mark sticks to the key on its line, which then matches nothing. One invalid byte
  // discards the whole file, including the good traffic line before it. The accented name is split
  // into two literals because the "a" would otherwise be read as part of the hex escape.
  const LoadCase cases[] = {
      {"spaces around =", kMarker + "language = es  \n", SettingKey::language, "es"},
      {"refused value", kMarker + "language=ES\n", SettingKey::language, "en"},
      {"value holding =", kMarker + "language=es=x\n", SettingKey::language, "en"},
      {"last line wins", kMarker + "traffic=busy\ntraffic=off\n", SettingKey::traffic, "off"},
      {"empty callsign", kMarker + "callsign=\n", SettingKey::callsign, ""},
      {"CRLF", kMarker + "voice=sage\r\nregion=ar\r\n", SettingKey::region, "ar"},
      {"unicode spaces", kMarker + "\xe2\x80\x83region\xc2\xa0=\tuy\xe3\x80\x80\n", SettingKey::region, "uy"},
      {"comment is no line", kMarker + "# traffic=busy\n", SettingKey::traffic, "quiet"},
      {"indented comment", kMarker + "   # traffic=busy\n", SettingKey::traffic, "quiet"},
      {"byte-order mark", "\xef\xbb\xbftraffic=busy\n" + kMarker, SettingKey::traffic, "quiet"},
      {"case of the key", kMarker + "Traffic=busy\n", SettingKey::traffic, "quiet"},
      {"no final line end", kMarker + "traffic=normal", SettingKey::traffic, "normal"},
      {"efb_sync off", kMarker + "efb_sync=off\n", SettingKey::efb_sync, "stats"},
      {"not UTF-8: absent", kMarker + "traffic=busy\n\xff\n", SettingKey::traffic, "quiet"},
      {"name with an accent", kMarker + "pilot_name = Ana Mar\xc3\xad" "a\n", SettingKey::pilot_name, "Ana Mar\xc3\xad" "a"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.file);
    EXPECT_EQ(value(*settings::load(), c.key), c.expected);
    // Holds for the CRLF and byte-order mark cases too: reading tolerates them without normalising
    // the file.
    EXPECT_EQ(read(), c.file) << "a file with the marker is not rewritten at start";
  }
}

// The order is file line, then variable, then default. A line for the key shuts out the variable
// even if its value is refused.
TEST_F(ConfigTest, FileLineWinsOverTheVariableEvenWhenRefused) {
  ::setenv("AVREL_TRAFFIC", "busy", 1);
  write(kMarker + "traffic=off\n");
  EXPECT_EQ(value(*settings::load(), SettingKey::traffic), "off");
  write(kMarker + "traffic=loud\n");
  EXPECT_EQ(value(*settings::load(), SettingKey::traffic), "quiet");  // no fall-back to the variable
  // This replaces the file, so no traffic line is left and the variable counts again.
  write(kMarker + "language=es\n");
  EXPECT_EQ(value(*settings::load(), SettingKey::traffic), "busy");
  ::setenv("AVREL_TRAFFIC", "loud", 1);
  EXPECT_EQ(value(*settings::load(), SettingKey::traffic), "quiet");
}

TEST_F(ConfigTest, EarlierFormatIsMigratedLoggedAndRewritten) {
  // No marker, so this is migrated. The mixed line ends, the line with an empty key and the line
  // without "=" check that the rewrite keeps what it does not understand.
  write("# my notes\n# more notes\ndata_source=sim\r\ntraffic=busy\n=busy\ntraffic\n");
  // Must exist before the load, or the migration event would be missed.
  logging::Capture capture;
  const auto store = settings::load();
  EXPECT_EQ(value(*store, SettingKey::data_source), "both");
  EXPECT_EQ(value(*store, SettingKey::traffic), "busy");
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].level, logging::Level::info);
  EXPECT_EQ(events[0].target, "AvrelCore::config");
  EXPECT_EQ(events[0].message, "settings file from an earlier build: migrated to the new default");
  EXPECT_EQ(events[0].fields, "setting=data_source from=sim to=both");
  EXPECT_EQ(events[0].category, logging::LogCategory::session);
  // The missing marker goes last, where the setup program also puts it.
  EXPECT_EQ(read(), "# my notes\n# more notes\ndata_source=both\ntraffic=busy\n=busy\ntraffic\n" + kMarker);

  // Without a value to migrate, the rewrite only adds the marker and normalises line ends.
  write("data_source=efb\r\n# trailing comment\r\n");
  // Drops the event of the first load, so the count below belongs to the second one alone.
  capture.clear();
  EXPECT_EQ(value(*settings::load(), SettingKey::data_source), "efb");
  // The log line reports a changed value, not the rewrite: the file does change here, yet nothing
  // is logged.
  EXPECT_EQ(capture.events().size(), 0U);
  EXPECT_EQ(read(), "data_source=efb\n# trailing comment\n" + kMarker);

  // With the marker, "sim" is today's value and stays.
  write(kMarker + "data_source=sim\n");
  EXPECT_EQ(value(*settings::load(), SettingKey::data_source), "sim");
}

TEST_F(ConfigTest, FailedMigrationRewriteIsWarnedAndTheValuesStillApply) {
  write("data_source=sim\n");
  // A directory in the place of the lock file makes opening it fail, even for a user whom file
  // permissions would not stop.
  fs::create_directories(dir_ / "AvrelATC" / "settings.conf.lock");  // the lock file cannot be opened
  logging::Capture capture;
  const auto store = settings::load();
  EXPECT_EQ(value(*store, SettingKey::data_source), "both");
  EXPECT_EQ(capture.count(logging::Level::warn, "could not save the migrated settings — they apply to this session only"),
            1U);
  const auto events = capture.events();
  // The migration itself is logged first, then the warning, which is why the path and the error
  // are looked for in the second event.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_NE(events[1].fields.find("path="), std::string::npos);
  EXPECT_NE(events[1].fields.find("error="), std::string::npos);
  // The old text stays without a marker, so the next load goes through the same migration again.
  EXPECT_EQ(read(), "data_source=sim\n");
}

// The file before, the changes given to one save, and the exact bytes expected after it.
struct SaveCase {
  const char* what;
  std::optional<std::string> before;  // none: no file
  std::vector<Change> changes;
  std::string after;
};

TEST_F(ConfigTest, SaveEditsTheFileInPlace) {
  // The first line of a key is replaced where it stands and its later ones are dropped, even when
  // written with spaces, as in " traffic = off". A new key goes to the end, after the marker if
  // that had to be added. Lines that are not settings stay, line ends become LF, and a last line
  // without an end gets one.
  const SaveCase cases[] = {
      {"new installation", std::nullopt, {{SettingKey::traffic, "busy"}}, kHeader + kMarker + "traffic=busy\n"},
      {"blank file", std::string("  \n\n \t\n"), {{SettingKey::traffic, "busy"}, {SettingKey::language, "es"}},
       kHeader + kMarker + "traffic=busy\nlanguage=es\n"},
      {"first line kept, later dropped", kMarker + "traffic=busy\nvoice=ash\n traffic = off\n",
       {{SettingKey::traffic, "normal"}}, kMarker + "traffic=normal\nvoice=ash\n"},
      {"CRLF becomes LF", kMarker + "# note\r\nvoice=ash\r\ntraffic=off\r\n", {{SettingKey::traffic, "busy"}},
       kMarker + "# note\nvoice=ash\ntraffic=busy\n"},
      {"comments and unknown lines kept", kMarker + "# traffic=busy\n=busy\ntraffic\nunknown = x\n",
       {{SettingKey::traffic, "off"}}, kMarker + "# traffic=busy\n=busy\ntraffic\nunknown = x\ntraffic=off\n"},
      {"missing marker appended, the change in place", std::string("# a\n# b\n\nvoice=ash"),
       {{SettingKey::voice, "sage"}}, "# a\n# b\n\nvoice=sage\n" + kMarker},
      {"missing marker appended before a new key", std::string("# a\nvoice=ash\n"), {{SettingKey::traffic, "busy"}},
       "# a\nvoice=ash\n" + kMarker + "traffic=busy\n"},
      {"only comments: marker appended", std::string("# a\n"), {}, "# a\n" + kMarker},
      {"changes apply in order", kMarker, {{SettingKey::traffic, "busy"}, {SettingKey::traffic, "off"}},
       kMarker + "traffic=off\n"},
      {"value written untrimmed", kMarker, {{SettingKey::callsign, " N1 "}}, kMarker + "callsign= N1 \n"},
      {"double CR", kMarker + "voice=ash\r\r\n", {{SettingKey::traffic, "busy"}}, kMarker + "voice=ash\ntraffic=busy\n"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // Cases without a "before" need the file gone. In the first case the folder is missing as
    // well, so the save has to create it.
    fs::remove(file_, ec);
    if (c.before) write(*c.before);
    ASSERT_TRUE(settings::save(file_, c.changes).has_value());
    EXPECT_EQ(read(), c.after);
    // The result reads back with the last value given for each key.
    const auto store = settings::load_from(file_);
    for (const Change& ch : c.changes) {
      std::string last = ch.value;
      // Finds the last change for the same key: with traffic "busy" then "off", both rounds expect
      // "off".
      for (const Change& later : c.changes) last = later.key == ch.key ? later.value : last;
      const std::string read_back(schema::trim_white_space(last));  // the reader trims values
      // A value the reader refuses would come back as the default, so only accepted ones are
      // compared.
      if (schema::value_is_accepted(ch.key, read_back)) {
        EXPECT_EQ(value(*store, ch.key), read_back);
      }
    }
  }
}

// The core and the setup program edit the same file; a file from before the
// marker, with every key on its line, must come out byte for byte the same
// from either one's change.
TEST(ConfigFileRules, TheCoreAndTheSetupProgramWriteTheSameBytes) {
  namespace sf = avrel::common::settings_file;
  // CRLF, no marker and every key at its default, so each change below is an edit in place.
  std::string text = "# pilot's notes\r\n";
  for (const auto& k : schema::all_keys()) text += std::string(k.name) + "=" + std::string(k.default_value) + "\r\n";
  const std::string changes[][2] = {{"traffic", "busy"}, {"voice", "sage"}, {"language", "es"}};
  for (const auto& [name, value] : changes) {
    SCOPED_TRACE(name);
    const auto key = schema::key_index(name);
    ASSERT_TRUE(key.has_value());
    const std::vector<Change> change = {{*key, value}};
    // Parsed afresh in each round, because set_value alters the document and each change must
    // start from the same text.
    sf::SettingsDocument doc = sf::parse(text);
    ASSERT_TRUE(sf::set_value(doc, *key, value));
    EXPECT_EQ(settings::edited_text(text, change), sf::render(doc));
  }
}

TEST_F(ConfigTest, SaveRefusesWhatWouldCorruptTheFile) {
  write(kMarker + "traffic=off\n");
  // Written as it is, this value would add a second line and switch the language.
  const std::vector<Change> injected = {{SettingKey::callsign, "N1\nlanguage=es"}};
  auto refused = settings::save(file_, injected);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(read(), kMarker + "traffic=off\n");

  write(kMarker + "traffic=off\n\xff\n");
  const std::vector<Change> change = {{SettingKey::traffic, "busy"}};
  // A load treats such a file as absent, but a save must not: it would replace the user's text
  // with a new file.
  EXPECT_FALSE(settings::save(file_, change).has_value());
  EXPECT_EQ(read(), kMarker + "traffic=off\n\xff\n");

  // A read error other than a missing file is returned.
  const fs::path folder = dir_ / "a-folder.conf";
  fs::create_directories(folder);
  EXPECT_FALSE(settings::save(folder, change).has_value());
}

using avrel::test::hold_with_flock;

TEST_F(ConfigTest, SaveWaitsForTheSetupProgramsLockAboutTwoSeconds) {
  // Also creates the folder in which the lock file is to be held.
  write(kMarker + "traffic=off\n");
  const std::vector<Change> change = {{SettingKey::traffic, "busy"}};
  {
    const pid_t holder = hold_with_flock(dir_ / "AvrelATC" / "settings.conf.lock", dir_ / "ready5", "5");
    ASSERT_TRUE(fs::exists(dir_ / "ready5"));
    const auto start = std::chrono::steady_clock::now();
    auto saved = settings::save(file_, change);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error().text, "another process held the file's lock for too long");
    EXPECT_GE(waited, 1900ms);
    // Below the holder's five seconds, so the save must have given up by itself and not because
    // the lock was released.
    EXPECT_LT(waited, 4500ms);
    EXPECT_EQ(read(), kMarker + "traffic=off\n");
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }
  {
    // Half a second is well within the wait, so this save succeeds. The ready file has its own
    // name, since the one from the first block still exists.
    const pid_t holder = hold_with_flock(dir_ / "AvrelATC" / "settings.conf.lock", dir_ / "ready05", "0.5");
    ASSERT_TRUE(fs::exists(dir_ / "ready05"));
    auto saved = settings::save(file_, change);
    ASSERT_TRUE(saved.has_value()) << saved.error().text;
    EXPECT_EQ(read(), kMarker + "traffic=busy\n");
    ::waitpid(holder, nullptr, 0);
  }
}

// Looks at this folder only. The lock file ends in ".lock" and is not counted.
int count_temporaries(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(folder)) n += e.path().string().ends_with(".tmp") ? 1 : 0;
  return n;
}

TEST_F(ConfigTest, KillingASaverMidStreamNeverLeavesAPartialFile) {
  // A long file makes each write take long enough for kills to land inside it.
  std::string start = kMarker;
  // Adds about 179 kB of comments, which each save has to carry over.
  for (int i = 0; i < 4000; ++i) start += "# padding line " + std::to_string(i) + " of the pilot's own notes\n";
  // All three keys already have a line, so saves replace lines and the file does not grow from one
  // save to the next.
  start += "traffic=quiet\ncallsign=X\nspeech_rate=1.15\n";
  write(start);
  // These two sets must match those in config_save_loop.cpp, value for value, or the comparison
  // below fails.
  const std::vector<Change> first = {{SettingKey::traffic, "busy"}, {SettingKey::callsign, "LV-ABC"},
                                     {SettingKey::speech_rate, "1.5"}};
  const std::vector<Change> second = {{SettingKey::traffic, "off"}, {SettingKey::callsign, "N123 AB"},
                                      {SettingKey::speech_rate, "0.9"}};
  // Both sets cover the same three keys, so the result depends only on the last set saved. However
  // many saves ran, just these three texts are possible.
  const std::array<std::string, 3> whole = {start, settings::edited_text(start, first),
                                            settings::edited_text(start, second)};
  // The fixed seed repeats the same delays in every run, though where a kill lands still depends
  // on scheduling.
  std::mt19937 random(34);
  int saw_a_temporary = 0;
  for (int round = 0; round < 20; ++round) {
    const pid_t saver = ::fork();
    // The child only replaces itself or leaves through _exit, so it never runs the rest of the
    // test or the parent's exit handlers.
    if (saver == 0) {
      ::execl(AVREL_CONFIG_SAVE_LOOP, AVREL_CONFIG_SAVE_LOOP, file_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Between 5 and 64 ms: a remainder of 0 gives 5, one of 59 gives 64.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 60));
    ::kill(saver, SIGKILL);
    int status = 0;
    ::waitpid(saver, &status, 0);
    // Catches a saver that ended with an exit code, such as 127 when it could not be started or 1
    // when a save failed. Without this, the round would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saver stopped by itself";
    const std::string now = read();
    // Compared with == so that a failure prints the size and not the whole text.
    EXPECT_TRUE(now == whole[0] || now == whole[1] || now == whole[2])
        << "round " << round << ": " << now.size() << " bytes";
    saw_a_temporary += count_temporaries(file_.parent_path());
  }
  // The next successful save leaves no temporary file, its own or a killed saver's.
  ASSERT_TRUE(settings::save(file_, first).has_value());
  EXPECT_EQ(read(), whole[1]);
  EXPECT_EQ(count_temporaries(file_.parent_path()), 0);
  // Recorded, not asserted: whether a kill lands inside a write is a matter of timing.
  RecordProperty("kills_inside_a_write", saw_a_temporary);
}

}  // namespace
