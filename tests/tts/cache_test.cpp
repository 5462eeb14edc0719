/*
 * Exercises the speech cache through real files in a fresh temporary folder: the key text and file
 * name, the layout on disk, misses, eviction, the sweep of temporary files and a write cut short
 * by a kill. The fixture points the cache at a folder that does not exist yet, and finds a line's
 * file through the same file_name function, so a test can corrupt or age exactly the file a
 * look-up will open. Age is set through write times instead of waiting. The last test starts this
 * program again as the writer to be killed.
 */
#include <avrel/tts/cache.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/helper_process.hpp"
#include "../support/private_files.hpp"
#include "../support/temp_dir.hpp"

namespace avrel::tts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using tts_cache::read;
using tts_cache::write;

class Cache : public ::testing::Test {
 protected:
  // Neither `cache` nor `speech` exists yet: a store has to create both levels, and a look-up must
  // leave them absent.
  void SetUp() override { cache_.folder = scratch_.path() / "cache" / "speech"; }

  static SpeechCacheKey key(std::string text, float speed = 1.0f) {
    return {"openai", "gpt-4o-mini-tts", "ash", Language::Spanish, speed, std::nullopt, std::move(text)};
  }
  fs::path path_of(const SpeechCacheKey& k) const { return cache_.folder / tts_cache::file_name(k); }
  // Sets the write time back by `by`, which lets a test lay out an order of last use without
  // sleeping.
  void age(const fs::path& p, std::chrono::seconds by) const {
    fs::last_write_time(p, fs::file_time_type::clock::now() - by);
  }
  // Sorted, since a directory iterator gives its entries in no set order and the tests compare
  // whole lists.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(cache_.folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempDir scratch_{"speech9-cache"};
  SpeechCache cache_;
};

TEST(CacheKey, TextSpeedAndHash) {
  const SpeechCacheKey k{"openai", "m", "ash", Language::English, 1.15f, std::nullopt, "hola"};
  // The literals are split because a hex escape takes every hex digit after it: `\x1Fa` would
  // swallow the first letter of `ash`, and `\x1Fe` that of `en`. The two separators in a row
  // before the text enclose the absent instructions.
  EXPECT_EQ(tts_cache::key_text(k), "openai\x1Fm\x1F" "ash\x1F" "en\x1F" "1.150\x1F\x1Fhola");
  struct Row {
    float speed;
    const char* text;
  };
  // Speed counts to three decimals. 1.0625 and 0.8125 are exact in binary, so they are true ties
  // and go to the even digit, 1.062 and 0.812. 1.0875f is held slightly below its decimal value
  // and so gives 1.087, not 1.088.
  for (const Row& row : {Row{1.0f, "1.000"}, Row{1.15f, "1.150"}, Row{1.1504f, "1.150"}, Row{1.1506f, "1.151"},
                         Row{1.0625f, "1.062"}, Row{0.8125f, "0.812"}, Row{1.0875f, "1.087"}}) {
    SpeechCacheKey s = k;
    s.speed = row.speed;
    const std::string text = tts_cache::key_text(s);
    EXPECT_NE(text.find(std::string("\x1F") + row.text + "\x1F"), std::string::npos) << row.speed;
  }
  // Fixed answers pin the hash: another function would rename every file and turn all stored lines
  // into misses.
  EXPECT_EQ(tts_cache::fnv1a64(""), 0xcbf29ce484222325ULL);
  EXPECT_EQ(tts_cache::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
  EXPECT_EQ(tts_cache::file_name(k), fmt::format("{:016x}.pcm", tts_cache::fnv1a64(tts_cache::key_text(k))));
}

TEST_F(Cache, StoreAndReadBack) {
  EXPECT_EQ(read(cache_, key("hola")), std::nullopt);
  EXPECT_FALSE(fs::exists(cache_.folder));  // a look-up creates nothing

  // Values beyond ±1 and a NaN are put in on purpose. Reading back shows clamping to ±1, scaling
  // by 32767 with the fraction dropped and division by 32768: 0.5 becomes 16383.5, is stored as
  // 16383 and returns as 16383/32768. The NaN returns as 0.
  const std::vector<float> samples{1.0f, 0.5f, 1.5f, -1.0f, -1.5f, std::nanf(""), 0.0f};
  ASSERT_TRUE(write(cache_, key("hola"), samples));
  const auto back = read(cache_, key("hola"));
  ASSERT_TRUE(back);
  EXPECT_THAT(*back, ElementsAre(32767.0f / 32768, 16383.0f / 32768, 32767.0f / 32768, -32767.0f / 32768,
                                 -32767.0f / 32768, 0.0f, 0.0f));
  // The file as specified: magic line, key length, key, samples.
  std::ifstream in(path_of(key("hola")), std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string k = tts_cache::key_text(key("hola"));
  EXPECT_EQ(data.substr(0, 18), "AVREL-TTS-CACHE 1\n");
  // Compares only the lowest byte of the key length, which is enough while the key is shorter than
  // 256 bytes. The length fills bytes 18 to 21, so the key starts at 22, and the seven samples add
  // 14 bytes after it.
  EXPECT_EQ(static_cast<unsigned char>(data[18]), k.size());
  EXPECT_EQ(data.substr(22, k.size()), k);
  EXPECT_EQ(data.size(), 22 + k.size() + 2 * samples.size());
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(cache_.folder), "");
  }

  // Other values of the key are other lines; absent and empty instructions are one.
  EXPECT_EQ(read(cache_, key("hola", 1.1f)), std::nullopt);
  SpeechCacheKey empty_instructions = key("hola");
  empty_instructions.instructions = "";
  EXPECT_TRUE(read(cache_, empty_instructions));
  EXPECT_TRUE(read(cache_, key("hola", 1.0004f)));  // written 1.000 as well
}

TEST_F(Cache, InvalidFilesAreMissesAndStayUntouched) {
  ASSERT_TRUE(write(cache_, key("hola"), std::vector<float>{0.1f, 0.2f}));
  const fs::path p = path_of(key("hola"));
  std::ifstream in(p, std::ios::binary);
  const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string k = tts_cache::key_text(key("hola"));
  std::string other_key = good;
  other_key[22 + k.size() - 1] = 'X';  // a collision: the same name, another key inside
  std::string long_key = good;
  // This is the second-lowest byte of the length, so 0x21 alone counts 33 * 256 = 8448, above the
  // limit of 8192 whatever the lowest byte holds.
  long_key[19] = 0x21;  // key length 8449 + ...: over the limit
  const std::vector<std::string> bad{
      good.substr(0, 21),                   // shorter than the header
      "AVREL-TTS-CACHE 2\n" + good.substr(18),  // wrong magic
      good.substr(0, 22 + k.size() / 2),    // cut inside the key
      good.substr(0, good.size() - 1),      // odd audio
      good.substr(0, 22 + k.size()),        // no audio
      other_key,
      long_key,
  };
  for (const auto& contents : bad) {
    // The stream is a temporary, closed at the end of this statement, so the whole contents are on
    // disk before the look-up opens the file.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << contents;
    EXPECT_EQ(read(cache_, key("hola")), std::nullopt);
    std::ifstream again(p, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), contents);
  }
  // The next store of the looked-up key replaces the stray file.
  ASSERT_TRUE(write(cache_, key("hola"), std::vector<float>{0.5f}));
  EXPECT_THAT(*read(cache_, key("hola")), ElementsAre(16383.0f / 32768));
}

TEST_F(Cache, WhatIsNeverStored) {
  // Having nothing to store counts as success, and not even the folder is made for it.
  EXPECT_TRUE(write(cache_, key("nothing"), std::vector<float>{}));
  EXPECT_FALSE(fs::exists(cache_.folder));
  // The length of a key with no text, so the two texts below bring the whole key to the limit
  // exactly and to one byte beyond it.
  const std::size_t fixed = tts_cache::key_text(key("")).size();
  const SpeechCacheKey at_limit = key(std::string(tts_cache::kMaxKeyBytes - fixed, 'a'));
  const SpeechCacheKey over = key(std::string(tts_cache::kMaxKeyBytes - fixed + 1, 'a'));
  ASSERT_EQ(tts_cache::key_text(at_limit).size(), 8192u);
  EXPECT_TRUE(write(cache_, at_limit, std::vector<float>{0.1f}));
  // A key over the limit also reports success although nothing is stored; the miss and the single
  // file below show it.
  EXPECT_TRUE(write(cache_, over, std::vector<float>{0.1f}));
  EXPECT_TRUE(read(cache_, at_limit));
  EXPECT_EQ(read(cache_, over), std::nullopt);
  EXPECT_EQ(files().size(), 1u);

  // A folder that cannot be made is an error.
  std::ofstream(scratch_.path() / "file") << "x";
  // A regular file stands where the parent folder should be. That fails for every user, whereas a
  // permission bit would not stop an administrator.
  const SpeechCache blocked{scratch_.path() / "file" / "speech", 1000};
  const auto failed = write(blocked, key("x"), std::vector<float>{0.1f});
  ASSERT_FALSE(failed);
  EXPECT_FALSE(failed.error().empty());
}

TEST_F(Cache, EvictsLeastRecentlyUsedFirst) {
  // Three lines of one size; each file is S bytes.
  ASSERT_TRUE(write(cache_, key("aaa"), std::vector<float>(100, 0.1f)));
  const auto size = fs::file_size(path_of(key("aaa")));
  ASSERT_TRUE(write(cache_, key("bbb"), std::vector<float>(100, 0.1f)));
  age(path_of(key("aaa")), 300s);
  age(path_of(key("bbb")), 200s);

  // A budget for one and a half files: the store of a third deletes the two oldest.
  cache_.budget = size + size / 2;
  // Three files make 3S against a budget of 1.5S. Deleting aaa leaves 2S, still too much, so bbb
  // goes as well and S remains.
  ASSERT_TRUE(write(cache_, key("ccc"), std::vector<float>(100, 0.1f)));
  EXPECT_THAT(files(), ElementsAre(tts_cache::file_name(key("ccc"))));

  // A hit makes its file the newest: with room for two, the other old one goes.
  cache_.budget = 10 * size;
  // The budget of ten files keeps these stores from evicting anything while the scene is set; ccc
  // is still there from the step above.
  ASSERT_TRUE(write(cache_, key("aaa"), std::vector<float>(100, 0.1f)));
  ASSERT_TRUE(write(cache_, key("bbb"), std::vector<float>(100, 0.1f)));
  age(path_of(key("aaa")), 300s);
  age(path_of(key("bbb")), 200s);
  age(path_of(key("ccc")), 100s);
  // aaa is the oldest at 300 s until this hit renews its write time. The next store then makes
  // four files against room for two, and bbb and ccc go instead.
  ASSERT_TRUE(read(cache_, key("aaa")));
  cache_.budget = 2 * size;
  ASSERT_TRUE(write(cache_, key("ddd"), std::vector<float>(100, 0.1f)));
  EXPECT_FALSE(fs::exists(path_of(key("bbb"))));
  EXPECT_FALSE(fs::exists(path_of(key("ccc"))));
  EXPECT_TRUE(fs::exists(path_of(key("aaa"))));
  EXPECT_TRUE(fs::exists(path_of(key("ddd"))));
}

TEST_F(Cache, SweepRemovesOnlyStaleTemporaryFiles) {
  ASSERT_TRUE(write(cache_, key("first"), std::vector<float>{0.1f}));
  const auto make = [&](const std::string& name, std::chrono::seconds age_by) {
    std::ofstream(cache_.folder / name) << "partial";
    fs::last_write_time(cache_.folder / name, fs::file_time_type::clock::now() - age_by);
  };
  // Only this file is stale: the limit lies between 3590 s and 3700 s. The others each miss one
  // condition: too young, an extension in capitals, a time in the future, or not a temporary file
  // at all.
  make("1.0.tmp", 3700s);
  make("1.1.tmp", 3590s);
  make("1.2.TMP", 9000s);
  make("1.3.tmp", -600s);  // in the future
  make("note.txt", 9000s);
  // The sweep is part of a store, so a second store is what sets it off.
  ASSERT_TRUE(write(cache_, key("second"), std::vector<float>{0.1f}));
  const auto left = files();
  EXPECT_EQ(std::count(left.begin(), left.end(), "1.0.tmp"), 0);
  for (const char* kept : {"1.1.tmp", "1.2.TMP", "1.3.tmp", "note.txt"}) {
    EXPECT_EQ(std::count(left.begin(), left.end(), kept), 1) << kept;
  }
}

// The writer killed mid-write: this program again, storing one long line into
// the folder it is given, again and again, until it is killed.
TEST(CacheHelper, DISABLED_StoresUntilKilled) {
  // The DISABLED_ prefix keeps the endless loop out of ordinary runs, and a run that includes
  // disabled tests but gives no folder ends here as skipped.
  const auto folder = test::helper_argument("store-until-killed");
  if (!folder) GTEST_SKIP() << "the helper process of the killed-writer test";
  const SpeechCache cache{fs::path(*folder), 1ULL << 40};
  const SpeechCacheKey key{"openai", "m", "ash", Language::English, 1.0f, std::nullopt, "killed"};
  // At two bytes a sample this is 80 MB per store, long enough for the parent to catch a write
  // under way. The budget of 2^40 bytes keeps eviction out of the picture.
  const std::vector<float> samples(40'000'000, 0.25f);
  while (true) (void)write(cache, key, samples);
}

TEST_F(Cache, AKilledWriterLeavesNoPartialLine) {
  fs::create_directories(cache_.folder);
  test::HelperProcess writer("CacheHelper.DISABLED_StoresUntilKilled", "store-until-killed", cache_.folder.string());
  ASSERT_TRUE(writer.started());
  // Wait until a temporary file is being filled, then kill the writer mid-write.
  bool writing = false;
  // Waits about 30 s at least (3000 rounds of 10 ms) before giving up, and stops early if the
  // writer ends by itself.
  for (int i = 0; i < 3000 && !writing && !writer.ended(); ++i) {
    std::error_code ec;
    // The writer changes this folder while it is being listed, so a failure goes to `ec` and ends
    // this round instead of throwing.
    for (fs::directory_iterator it(cache_.folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code size_ec;
      if (it->path().extension() == ".tmp" && fs::file_size(it->path(), size_ec) > 1'000'000) writing = true;
    }
    if (!writing) std::this_thread::sleep_for(10ms);
  }
  writer.kill();
  ASSERT_EQ(writer.wait(), std::nullopt) << "the writer ended before it was killed";
  ASSERT_TRUE(writing);

  const SpeechCacheKey killed{"openai", "m", "ash", Language::English, 1.0f, std::nullopt, "killed"};
  const fs::path final_path = cache_.folder / tts_cache::file_name(killed);
  // Both outcomes are right, depending on whether the kill fell in the first store or a later one.
  // What must not exist is a short file under the final name: a whole one has the 22-byte header,
  // the key and 40,000,000 samples of two bytes.
  if (fs::exists(final_path)) {
    // An earlier store of the loop completed: that file is whole.
    EXPECT_EQ(fs::file_size(final_path), 22 + tts_cache::key_text(killed).size() + 80'000'000u);
    EXPECT_TRUE(read(cache_, killed));
  } else {
    EXPECT_EQ(read(cache_, killed), std::nullopt);
  }
  // A kill may leave a temporary file behind, but nothing under any other name than that or the
  // line's own.
  for (const auto& e : fs::directory_iterator(cache_.folder)) {
    EXPECT_TRUE(e.path().extension() == ".tmp" || e.path() == final_path) << e.path();
  }
}

}  // namespace
}  // namespace avrel::tts
