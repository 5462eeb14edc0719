/*
 * Checks the settings file from text to disk and back. parse makes a SettingsDocument of key lines
 * and raw lines, set_value edits it and marks the key in doc.changed, and render writes it out
 * with every known key. save takes a lock and puts the marked keys into what the file holds at
 * that moment, so changes by another writer survive. Expected texts are put together from HEADER,
 * MARKER and keys(), whose order and defaults come from ipc::settings::all_keys(). The last test
 * starts a second process to hold the lock.
 */
#include <avrel/common/files.hpp>
#include <avrel/common/settings_file.hpp>

#include <gtest/gtest.h>

#include "../../support/helper_process.hpp"
#include "../../support/private_files.hpp"

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace avrel::common::settings_file {
namespace {

namespace fs = std::filesystem;
using K = SettingKey;

// Expected only for a new or wholly empty file; a text with as little as one blank line keeps its
// own beginning.
const std::string HEADER =
    "# AvrelATC settings. Written by AvrelATC Setup; safe to edit by hand.\n"
    "# A value this file does not accept is ignored and the default used instead.\n"
    "# No key or password is ever stored here.\n";
// Tells the formats apart. Without this line data_source=sim belongs to the earlier format and
// becomes both; after it, sim stays sim.
const std::string MARKER = "# settings-format: 2\n";

// The key lines in key order with their defaults, some replaced, some left out.
std::string keys(const std::map<std::string, std::string>& values = {}, const std::set<std::string>& skip = {}) {
  std::string out;
  for (const auto& info : ipc::settings::all_keys()) {
    const std::string name(info.name);
    // Tests skip the keys that their expected text already has further up, where the input had
    // them.
    if (skip.contains(name)) continue;
    const auto v = values.find(name);
    out += name + "=" + (v != values.end() ? v->second : std::string(info.default_value)) + "\n";
  }
  return out;
}

TEST(SettingsRender, KeepsLinesAndWritesEveryKey) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  // Lines from the input keep their place, a missing marker comes after them, and the missing keys
  // follow in table order. With voice=ash and then voice=robot the last line decides; robot is not
  // accepted, so the one line written is the default, voice=marin, and not the earlier ash.
  const Case cases[] = {
      {"empty file", "", HEADER + MARKER + keys()},
      {"blank line only", "\n", "\n" + MARKER + keys()},
      {"spaces around key, = and value", "  voice =  ash \n", "voice=ash\n" + MARKER + keys({}, {"voice"})},
      {"case-different key and commented key stay raw", "Language=es\n# language=es\n",
       "Language=es\n# language=es\n" + MARKER + keys()},
      {"the last duplicate decides", "voice=ash\nvoice=robot\n", "voice=marin\n" + MARKER + keys({}, {"voice"})},
      {"efb_sync off reads as stats", MARKER + "efb_sync=off\n", MARKER + "efb_sync=stats\n" + keys({}, {"efb_sync"})},
      {"earlier format migrates data_source", "# mine\ndata_source=sim\n",
       "# mine\ndata_source=both\n" + MARKER + keys({}, {"data_source"})},
      {"current format keeps data_source sim", MARKER + "data_source=sim\n",
       MARKER + "data_source=sim\n" + keys({}, {"data_source"})},
      {"value with = is refused as a whole", "llm_model=gpt=4\n", "llm_model=auto\n" + MARKER + keys({}, {"llm_model"})},
      {"CRLF, unknown keys and order survive", "# top\r\nunknown_key = 1\r\ntraffic=busy\r\nno equals here\r\n" + MARKER,
       "# top\nunknown_key = 1\ntraffic=busy\nno equals here\n" + MARKER + keys({}, {"traffic"})},
      {"last line without LF and a stray CR", "voice=ash\r\r\nregion=ar", "voice=ash\nregion=ar\n" + MARKER +
                                                                            keys({}, {"voice", "region"})},
  };
  for (const Case& c : cases) EXPECT_EQ(render(parse(c.text)), c.expected) << c.name;
}

TEST(SettingsValues, EffectiveValueAndAcceptance) {
  const SettingsDocument doc = parse("voice=ash\nvoice=robot\nspeech_rate=1.5\nspeech_rate=3\ncallsign=\n");
  EXPECT_EQ(value_or_default(doc, K::voice), "marin");
  // True although the last voice line was refused and the default is in effect, so it does not
  // tell whether the value was taken from the file as written. It is false for language, which has
  // no line at all.
  EXPECT_TRUE(has_accepted_value(doc, K::voice));
  EXPECT_EQ(value_or_default(doc, K::speech_rate), "1.15");
  // callsign may be empty, so the empty text is its value; an empty voice is refused below.
  EXPECT_EQ(value_or_default(doc, K::callsign), "");
  EXPECT_TRUE(has_accepted_value(doc, K::callsign));
  EXPECT_FALSE(has_accepted_value(doc, K::language));
  EXPECT_EQ(value_or_default(doc, K::language), "en");

  const std::pair<K, const char*> refused[] = {{K::language, "EN"}, {K::voice, ""}, {K::llm_model, "a b"}};
  for (const auto& [key, value] : refused) EXPECT_FALSE(normalise_value(key, value).has_value()) << value;
  // Only the outer spaces go; the space inside the name and the accented letter stay.
  EXPECT_EQ(normalise_value(K::pilot_name, "  Ana María "), "Ana María");
  EXPECT_EQ(normalise_value(K::efb_sync, " off "), "stats");
}

TEST(SettingsValues, SetRewritesTheFirstLineAndRecordsTheChange) {
  SettingsDocument doc = parse("# c\nvoice=ash\nregion=ar\nvoice=nova\n");
  // A refused value must leave the document as it was: no mark is set and both voice lines are
  // still there.
  EXPECT_FALSE(set_value(doc, K::voice, "robot"));
  EXPECT_FALSE(doc.changed.any());
  EXPECT_EQ(doc.lines.size(), 4u);

  EXPECT_TRUE(set_value(doc, K::voice, " echo "));
  EXPECT_TRUE(set_value(doc, K::region, "ar"));  // same value still counts as changed
  EXPECT_TRUE(set_value(doc, K::traffic, "busy"));
  // echo stands where the first voice line was, the second voice line is gone, and traffic, which
  // had no line, is added at the end.
  EXPECT_EQ(doc.lines, (std::vector<SettingsLine>{RawLine{"# c"}, KeyLine{K::voice, "echo"}, KeyLine{K::region, "ar"},
                                                  KeyLine{K::traffic, "busy"}}));
  EXPECT_TRUE(doc.changed.test(ipc::settings::index_of(K::voice)));
  EXPECT_TRUE(doc.changed.test(ipc::settings::index_of(K::region)));
  EXPECT_EQ(doc.changed.count(), 3u);
}

class SettingsSave : public ::testing::Test {
 protected:
  SettingsSave() {
    std::random_device rd;
    // Random numbers in the name keep test runs at the same time apart. The folder is not made
    // here, so a test can see whether save makes it.
    dir = fs::temp_directory_path() / ("avrel-settings-test-" + std::to_string(rd()) + std::to_string(rd()));
    path = dir / "AvrelATC" / "settings.conf";
  }
  ~SettingsSave() override {
    // With an error code remove_all does not throw, and an exception that leaves a destructor
    // would end the program. A folder that was never made is no error.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void write(const std::string& text) {
    fs::create_directories(path.parent_path());
    // Binary mode here and in read keeps line ends as they are on each platform, so texts compare
    // byte for byte. The stream is a temporary and closes at the end of the statement, before the
    // file is loaded.
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read() const {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path dir;
  fs::path path;
};

TEST_F(SettingsSave, NewFileGetsHeaderMarkerAndAllKeys) {
  // The file does not exist yet; load still gives a document that can be edited and saved.
  SettingsDocument doc = load(path);
  ASSERT_TRUE(set_value(doc, K::language, "es"));
  ASSERT_TRUE(save(doc, path).has_value());
  EXPECT_EQ(read(), HEADER + MARKER + keys({{"language", "es"}}));
  // A mark left after a successful save would make the next one write language again, over what
  // another writer may have put there since.
  EXPECT_FALSE(doc.changed.any());
  EXPECT_TRUE(fs::exists(files::lock_path_for(path)));
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(dir), "");  // the file, its lock and the folders made for them
  }
}

TEST_F(SettingsSave, AnotherWritersKeysSurviveOurChange) {
  write(MARKER + "traffic=quiet\nvoice=ash\n");
  SettingsDocument doc = load(path);
  // The core changes traffic after we loaded; the user then changes voice.
  write(MARKER + "traffic=busy\nvoice=ash\n");
  ASSERT_TRUE(set_value(doc, K::voice, "nova"));
  ASSERT_TRUE(save(doc, path).has_value());
  EXPECT_EQ(read(), MARKER + "traffic=busy\nvoice=nova\n" + keys({}, {"traffic", "voice"}));
  // The document was loaded with quiet, so save must also bring it up to date with the file.
  EXPECT_EQ(value_or_default(doc, K::traffic), "busy");
  EXPECT_EQ(value_or_default(doc, K::voice), "nova");
}

TEST_F(SettingsSave, UnreadableFileIsNeverOverwritten) {
  // The bytes 0xff and 0xfe never occur in valid UTF-8. One such line makes the whole file
  // unreadable, so even the good voice line above it is not used and the default marin shows.
  const std::string bad = "voice=ash\n\xff\xfe\n";
  write(bad);
  SettingsDocument doc = load(path);
  EXPECT_EQ(value_or_default(doc, K::voice), "marin");
  ASSERT_TRUE(set_value(doc, K::voice, "nova"));
  const auto saved = save(doc, path);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, SaveError::Kind::read);
  EXPECT_TRUE(describe_save_error(saved.error()).starts_with("could not read " + path.string() + ": "));
  EXPECT_EQ(read(), bad);
  EXPECT_TRUE(doc.changed.test(ipc::settings::index_of(K::voice)));  // kept for the next save
}

TEST_F(SettingsSave, WriteFailureNamesTheSettingsFile) {
  fs::create_directories(dir);
  // A plain file where a folder is needed makes the write fail for every user, while a folder
  // without write permission would not stop root.
  std::ofstream(dir / "file-not-folder") << "x";
  const fs::path inside = dir / "file-not-folder" / "settings.conf";
  SettingsDocument doc;
  ASSERT_TRUE(set_value(doc, K::voice, "nova"));
  const auto saved = save(doc, inside);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(describe_save_error(saved.error()), "could not write " + inside.string() + ": Not a directory");
}

// Another process takes the lock, changes traffic the way the core would,
// tells us (the file "<settings>.ready"), and keeps the lock for a while.
// Its argument: the hold in milliseconds, a space, the settings file.
TEST(SettingsSaveHelper, DISABLED_HoldsTheLock) {
  // GoogleTest leaves out tests with the DISABLED_ prefix unless asked to run them, and without
  // the helper's argument this one skips itself.
  const auto arg = avrel::test::helper_argument("hold-settings-lock");
  if (!arg) GTEST_SKIP() << "the other process of SettingsSave.TwoProcessesExcludeEachOther";
  // Splits at the first space only, so a path with spaces stays whole: "500 /tmp/a
  // b/settings.conf" gives 500 and "/tmp/a b/settings.conf".
  const std::size_t space = arg->find(' ');
  ASSERT_NE(space, std::string::npos);
  const std::chrono::milliseconds hold(std::stoi(arg->substr(0, space)));
  const fs::path path = arg->substr(space + 1);
  // Stays a named variable to the end of the test, so that the lock is held through the sleep.
  auto lock = files::lock_exclusive(path);
  ASSERT_TRUE(lock.has_value());
  // Must come before the .ready file: once that appears, the parent counts on both the lock and
  // the new traffic value being there.
  ASSERT_TRUE(files::write_atomically(path, MARKER + "traffic=busy\n").has_value());
  std::ofstream(fs::path(path) += ".ready") << "held";
  std::this_thread::sleep_for(hold);
}

TEST_F(SettingsSave, TwoProcessesExcludeEachOther) {
  struct Case {
    std::chrono::milliseconds hold;
    bool succeeds;
  };
  // save waits a limited time for the lock. It has to outlast a hold of 500 ms and give up before
  // one of 2500 ms ends, so a change to its waiting time must stay between the two.
  for (const Case c : {Case{std::chrono::milliseconds(2500), false}, Case{std::chrono::milliseconds(500), true}}) {
    write(MARKER + "traffic=quiet\n");
    SettingsDocument doc = load(path);
    ASSERT_TRUE(set_value(doc, K::voice, "nova"));
    const fs::path ready = fs::path(path) += ".ready";
    // A .ready file left from the first round would let the second go on before its helper holds
    // the lock.
    fs::remove(ready);
    avrel::test::HelperProcess child("SettingsSaveHelper.DISABLED_HoldsTheLock", "hold-settings-lock",
                                     std::to_string(c.hold.count()) + " " + path.string());
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.wait_for_file(ready)) << "the other process did not take the lock";
    const auto saved = save(doc, path);
    // Waiting for the helper to end, with exit code 0, shows that its own checks passed before the
    // file is compared.
    EXPECT_EQ(child.wait(), 0);
    if (c.succeeds) {
      ASSERT_TRUE(saved.has_value()) << describe_save_error(saved.error());
      EXPECT_EQ(read(), MARKER + "traffic=busy\nvoice=nova\n" + keys({}, {"traffic", "voice"}));
    } else {
      ASSERT_FALSE(saved.has_value());
      EXPECT_EQ(describe_save_error(saved.error()), "could not lock " + path.string() +
                                                        ".lock: AvrelATC is saving its settings; try again");
      // Only the helper's text is there: a save that does not get the lock must leave the file
      // alone and keep the mark, so that voice can still be saved later.
      EXPECT_EQ(read(), MARKER + "traffic=busy\n");
      EXPECT_TRUE(doc.changed.test(ipc::settings::index_of(K::voice)));
    }
  }
}

}  // namespace
}  // namespace avrel::common::settings_file
