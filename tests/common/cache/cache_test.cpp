/*
 * Exercises the on-disk JSON cache through real files: how keys become names, what a stored entry
 * looks like, which texts count as a miss, what a sweep deletes and how failures are logged. Most
 * tests make a fresh temporary folder and open a cache handle on it, then plant or age files
 * behind the cache's back and look at the folder, the returned value or the captured log. Handles
 * keep their own state, such as the write count and whether a failure was already reported, so
 * several tests open more than one on the same folder.
 */
#include "avrel/common/cache.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>
#include <sstream>

#include "avrel/common/json/record.hpp"
#include "avrel/platform/file_io.hpp"
#include "../../support/helper_process.hpp"
#include "../../support/private_files.hpp"
#include "../../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = avrel::common::json;
namespace logging = avrel::common::logging;
using namespace avrel::common::cache;

struct Passage {
  std::string text;
  std::optional<double> score;
  bool operator==(const Passage&) const = default;
};
// A list element without its text fails to parse, while a missing score is allowed; a score of
// nullopt is written as null.
constexpr auto passage_table = json::record<Passage>(
    "struct Passage", json::required_field<&Passage::text, json::PlainText>("text"),
    json::field<&Passage::score, json::OptNumber>("score"));
using Passages = json::ListOf<passage_table>;

struct TempDir : avrel::test::TempDir {
  TempDir() : avrel::test::TempDir("avrel-cache") {}
};

void write_file(const fs::path& p, std::string_view bytes) {
  // Lets a test plant an entry before any store has made its folder. The stream below closes at
  // the end of its statement, so the bytes are written before a following set_age changes the
  // time.
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
// Sets the modification time to now + offset seconds.
void set_age(const fs::path& p, std::int64_t age_s) {
  // A positive age puts the file in the past, a negative one in the future. A failed ASSERT here
  // leaves only this helper; the calling test goes on.
  std::error_code ec;
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(age_s), ec);
  ASSERT_FALSE(ec) << ec.message();
}
std::int64_t mtime_s(const fs::path& p) {
  // File times may use another epoch, so they are moved to the system clock before being compared
  // with now_unix_s.
  const auto when = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

TEST(SafeComponent, HostileKeysStayInsideTheirFolder) {
  // Replacement works byte by byte, so the two-byte é becomes two underscores. Reserved Windows
  // device names get a leading underscore in either case, but only as whole names: console stays
  // as it is.
  const std::pair<std::string, std::string> cases[] = {
      {"a.b", "a_b"},       {"a/b", "a_b"},   {"a b", "a_b"},  {"", "_"},
      {"..", "__"},         {"../../etc/passwd", "______etc_passwd"},
      {std::string("a\0b", 3), "a_b"},        {"\xC3\xA9t\xC3\xA9", "_t_"},
      {"34.56_-58.41_150000", "34_56_-58_41_150000"},
      {"CON", "_CON"},      {"lpt1", "_lpt1"}, {"console", "console"}, {"\\\\?\\C:", "____C_"},
  };
  for (const auto& [key, safe] : cases) EXPECT_EQ(safe_component(key), safe) << key;

  // The two keys differ only in their last byte, so names made by cutting alone would be equal and
  // the entries would overwrite each other.
  const std::string long_a(300, 'q'), long_b = std::string(299, 'q') + "r";
  EXPECT_EQ(safe_component(long_a).size(), MAX_COMPONENT_BYTES);
  EXPECT_NE(safe_component(long_a), safe_component(long_b));
  EXPECT_EQ(safe_component(std::string(MAX_COMPONENT_BYTES, 'x')), std::string(MAX_COMPONENT_BYTES, 'x'));

  TempDir dir;
  WorldCache cache(dir.path());
  for (const std::string& key : std::vector<std::string>{"../x", "/abs", std::string("n\0l", 3), long_a, "CON"}) {
    const auto p = cache.namespaced_entry_path("../ns", key);
    EXPECT_EQ(p.parent_path(), dir.path() / "___ns") << key;
    EXPECT_TRUE(cache.store<Passages>("../ns", key, {{"t", 1.0}}, 5)) << key;
    EXPECT_TRUE(fs::exists(p));
  }
  // Five hostile keys leave one thing in the root, the ___ns folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A key that fits its 200 bytes under a per-user folder deep enough (a long
// profile name) that the whole path would pass what the system takes
// (Windows' 260 characters): the name is cut further, so the entry and its
// temporary file still fit, and two such keys keep two entries.
TEST(SafeComponent, EntryKeepsItsWholePathWithinWhatTheSystemTakes) {
  TempDir dir;
  const std::size_t longest = avrel::platform::file_io::longest_path();
  // The loop below deepens the root until fewer than 150 path units are left, too few for a
  // 190-byte key. With a limit of 260 it stops at 110 or more.
  fs::path root = dir.path();
  while (root.native().size() + 150 < longest) root /= fs::path(u8"Дмитрий Łukasz Núñez");
  fs::create_directories(root);
  WorldCache cache(root);
  const std::string key_a(190, 'k'), key_b = std::string(189, 'k') + "m";
  constexpr std::size_t temp_extras = 2 + 20 + 1 + 20 + 4;  // ".<name>.<pid>-<n>.tmp" less the name
  for (const std::string& key : {key_a, key_b}) {
    const fs::path entry = cache.namespaced_entry_path(ns::REFERENCE, key);
    // Taking off the 5 units of .json and adding 47 gives the longest temporary path. Under a
    // limit of 260 the entry itself may thus have at most 218.
    EXPECT_LE(entry.native().size() - 5 + temp_extras, longest);
    // The stored text is the key's last five letters, kkkkk or kkkkm, so each load shows whether
    // it got its own entry.
    EXPECT_TRUE(cache.store<Passages>(ns::REFERENCE, key, {{key.substr(185), 1.0}}, 5));
  }
  const auto a = cache.load<Passages>(ns::REFERENCE, key_a);
  const auto b = cache.load<Passages>(ns::REFERENCE, key_b);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->value, (std::vector<Passage>{{"kkkkk", 1.0}}));
  EXPECT_EQ(b->value, (std::vector<Passage>{{"kkkkm", 1.0}}));
  // A short key under a short folder keeps its name whole.
  EXPECT_EQ(entry_name(dir.path(), "SAEZ"), "SAEZ");
}

TEST(WorldCache, StoresLoadsAndTouchesOnAHit) {
  TempDir dir;
  logging::Capture capture;
  WorldCache cache(dir.path());
  // A file that does not exist is a plain miss and logs nothing, unlike one that fails to parse.
  EXPECT_FALSE(cache.load<Passages>(ns::REFERENCE, "never"));
  EXPECT_TRUE(capture.events().empty());

  const std::vector<Passage> first = {{"a", 0.5}, {"b", std::nullopt}};
  ASSERT_TRUE(cache.store<Passages>(ns::REFERENCE, "q", first, 100));
  const auto path = cache.namespaced_entry_path(ns::REFERENCE, "q");
  EXPECT_EQ(read_file(path), R"({"stored_at_unix_s":100,"value":[{"text":"a","score":0.5},{"text":"b","score":null}]})");
  ASSERT_TRUE(cache.store<Passages>(ns::REFERENCE, "q", {{"c", 1.0}}, 200));
  // Moves the file well into the past, so the fresh time checked below can only come from the load
  // touching it. The 5 seconds there allow for a slow run.
  set_age(path, 5000);
  auto hit = cache.load<Passages>(ns::REFERENCE, "q");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->at_unix_s, 200U);
  EXPECT_EQ(hit->value, (std::vector<Passage>{{"c", 1.0}}));
  EXPECT_GE(mtime_s(path), static_cast<std::int64_t>(now_unix_s()) - 5);
  // After two stores no temporary file may be left beside the entry.
  for (const auto& e : fs::directory_iterator(path.parent_path()))
    EXPECT_EQ(e.path().extension(), ".json") << "stray " << e.path();
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(dir.path()), "");  // cached answers are the pilot's own
  }
}

TEST(WorldCache, WrapperShapes) {
  TempDir dir;
  WorldCache world(dir.path());
  EfbCache efb(dir.path() / "efb");
  // The flag says whether the text is a hit. Member order, unknown members and outer whitespace do
  // not matter; a missing or repeated member does. 18446744073709551616 is 2^64, one more than an
  // unsigned 64-bit number holds.
  const std::pair<std::string, bool> world_cases[] = {
      {R"({"value":[],"stored_at_unix_s":1})", true},
      {R"( {"stored_at_unix_s":1,"x":{"y":[1]},"value":[]} )" "\r\n\t", true},
      {R"({"stored_at_unix_s":1})", false},
      {R"({"stored_at_unix_s":1,"value":[],"value":[]})", false},
      {R"({"stored_at_unix_s":1,"stored_at_unix_s":1,"value":[]})", false},
      {R"({"stored_at_unix_s":1,"value":[]} x)", false},
      {R"({"fetched_at_unix_s":1,"value":[]})", false},
      {R"({"stored_at_unix_s":-1,"value":[]})", false},
      {R"({"stored_at_unix_s":1.5,"value":[]})", false},
      {R"({"stored_at_unix_s":18446744073709551616,"value":[]})", false},
      {R"({"stored_at_unix_s":1,"value":[{"score":1}]})", false},  // element lacks its text
      {"{}", false},
      {"", false},
  };
  for (const auto& [text, hit] : world_cases) {
    // A new capture for each text starts the count at zero, so one case cannot hide another's
    // missing or extra message.
    logging::Capture capture;
    write_file(world.namespaced_entry_path("ns", "k"), text);
    EXPECT_EQ(world.load<Passages>("ns", "k").has_value(), hit) << text;
    EXPECT_EQ(capture.count(logging::Level::debug, "cache file did not parse and is treated as a miss"), hit ? 0U : 1U);
    EXPECT_TRUE(fs::exists(world.namespaced_entry_path("ns", "k")));
  }
  logging::Capture capture;
  // The world cache's stored_at_unix_s is not accepted here: this cache names its time
  // fetched_at_unix_s.
  write_file(efb.entry_path("aircraft"), R"({"stored_at_unix_s":1,"value":[]})");
  EXPECT_FALSE(efb.load<Passages>("aircraft"));
  EXPECT_EQ(capture.count(logging::Level::debug, "EFB cache file did not parse and is treated as a miss"), 1U);
  ASSERT_TRUE(efb.store<Passages>("aircraft", {}, 7));
  EXPECT_EQ(read_file(efb.entry_path("aircraft")), R"({"fetched_at_unix_s":7,"value":[]})");
  // Unlike the world cache, a hit here must leave the file's time alone, so it still lies over
  // 4000 seconds back.
  set_age(efb.entry_path("aircraft"), 5000);
  EXPECT_TRUE(efb.load<Passages>("aircraft"));
  EXPECT_LT(mtime_s(efb.entry_path("aircraft")), static_cast<std::int64_t>(now_unix_s()) - 4000);
}

TEST(WorldCache, SweepsOnTheFirstAnd257thStore) {
  TempDir dir;
  WorldCache cache(dir.path());
  const fs::path stale = dir.path() / "ns" / ".k.1-1.tmp";
  // Named like a temporary file and aged two hours, it vanishes only when a sweep runs, which
  // makes sweeps visible.
  auto plant = [&] {
    write_file(stale, "x");
    set_age(stale, 7200);
  };
  plant();
  ASSERT_TRUE(cache.store<Passages>("ns", "k", {}, 1));
  EXPECT_FALSE(fs::exists(stale));
  plant();
  // Stores 2 to 256 must not sweep, so the planted file is still there after the loop.
  for (int i = 2; i <= 256; ++i) ASSERT_TRUE(cache.store<Passages>("ns", "k", {}, 1));
  EXPECT_TRUE(fs::exists(stale));
  // A failed store on another handle does not move this cache's count: 1 + 255 + 1 makes 257, and
  // that last store sweeps.
  WorldCache failing(dir.path() / "ns" / "k.json");  // root is a file: every store fails
  EXPECT_FALSE(failing.store<Passages>("ns", "k", {}, 1));
  ASSERT_TRUE(cache.store<Passages>("ns", "k", {}, 1));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_EQ(cache.writes(), 257U);
}

TEST(WorldCache, FailuresAreReportedOncePerHandle) {
  TempDir dir;
  write_file(dir.path() / "file", "x");
  logging::Capture capture;
  WorldCache a(dir.path() / "file"), b(dir.path() / "file");
  EXPECT_FALSE(a.store<Passages>("ns", "k", {}, 1));
  EXPECT_FALSE(a.store<Passages>("ns", "k", {}, 1));
  // A folder can be neither read as an entry nor replaced by a file, so both the load and the
  // store of c fail.
  fs::create_directories(dir.path() / "root" / "ns" / "k.json");  // a folder in the entry's place
  WorldCache c(dir.path() / "root");
  EXPECT_FALSE(c.load<Passages>("ns", "k"));
  EXPECT_FALSE(c.store<Passages>("ns", "k", {}, 1));
  EXPECT_FALSE(b.store<Passages>("ns", "k", {}, 1));
  // Five failures on three handles give three messages, one each for a, b and c; the load and the
  // store of c share theirs.
  EXPECT_EQ(capture.count(logging::Level::debug, "cache I/O failed; further failures are not logged"), 3U);
  EfbCache e(dir.path() / "file" / "efb");
  EXPECT_FALSE(e.store<Passages>("k", {}, 1));
  EXPECT_FALSE(e.store<Passages>("k", {}, 1));
  EXPECT_EQ(capture.count(logging::Level::debug, "EFB cache I/O failed; further failures are not logged"), 1U);
  // Only the planted k.json folder remains, so the failed store left no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "root" / "ns"), fs::directory_iterator()), 1);
}

TEST(WorldCache, SweepRemovesStaleTempFilesAndIgnoresForeignOnes) {
  TempDir dir;
  WorldCache cache(dir.path());
  // The age limit is one hour, tested two seconds to either side. A time in the future counts as
  // young, and upper-case endings, files directly in the root and other types are never touched.
  const std::pair<std::string, std::int64_t> files[] = {
      {"ns/.a.1-1.tmp", 3600 - 2}, {"ns/.b.1-2.tmp", 3602}, {"ns/.c.1-3.tmp", -600},
      {"ns/x.TMP", 9000},          {"ns/y.JSON", 9000},     {"root.tmp", 9000}, {"audio/z.wav", 9000}};
  for (const auto& [name, age] : files) {
    write_file(dir.path() / name, "x");
    set_age(dir.path() / name, age);
  }
  cache.max_entries = 0;  // every entry is over the limit: only counted files may go
  // The stale temporary file is deleted but not counted in the result, which stays 0.
  EXPECT_EQ(cache.sweep(), 0U);
  for (const auto& [name, age] : files)
    EXPECT_EQ(fs::exists(dir.path() / name), name != "ns/.b.1-2.tmp") << name;
}

TEST(WorldCache, SweepKeepsTheNewestNinetyPercent) {
  TempDir dir;
  WorldCache cache(dir.path());
  constexpr int total = 20'001;
  for (int i = 0; i < total; ++i) {
    // Entries alternate between two folders, so the limit has to hold over all of them together.
    const auto p = dir.path() / (i % 2 ? "metar" : "taf") / (std::to_string(i) + ".json");
    write_file(p, "{}");
    set_age(p, total - i + 100);  // larger i is younger
  }
  logging::Capture capture;
  EXPECT_EQ(cache.sweep(), static_cast<std::uint64_t>(total - 18'000));
  EXPECT_EQ(capture.count(logging::Level::debug, "cache swept"), 1U);
  // Of 20,001 files the 2,001 oldest go, numbers 0 to 2000. Number 2001 is the oldest one kept,
  // which the next check covers.
  for (int i : {0, 1, total - 18'001}) EXPECT_FALSE(fs::exists(dir.path() / (i % 2 ? "metar" : "taf") / (std::to_string(i) + ".json")));
  for (int i : {total - 18'000, total - 1}) EXPECT_TRUE(fs::exists(dir.path() / (i % 2 ? "metar" : "taf") / (std::to_string(i) + ".json")));

  // Exactly at both limits nothing goes; one byte more sweeps to 90 % of bytes.
  WorldCache small(dir.path());
  small.max_entries = 18'000;
  // Each of the 18,000 files left holds the two bytes {}, 36,000 in all.
  small.max_bytes = 18'000 * 2;
  EXPECT_EQ(small.sweep(), 0U);
  small.max_bytes -= 1;
  // With 35,999 bytes allowed, 35,999 / 10 * 9 is 32,391 in whole numbers, room for 16,195 files
  // of two bytes, so 1,805 go.
  EXPECT_EQ(small.sweep(), 18'000U - (small.max_bytes / 10 * 9) / 2);
}

// Shared by the helper and its parent, so both know the value. It differs from the parent's in
// length, letter and score, so a file mixed from both would match neither.
const std::vector<Passage> THEIRS(80, Passage{std::string(100, 'c'), 2.0});

// The other process of the test below: stores its own value under the same key.
TEST(WorldCacheHelper, DISABLED_StoresTheSameKey) {
  // The test is disabled in normal runs; the parent starts it by name and passes the folder.
  // Without that argument it skips.
  const auto folder = avrel::test::helper_argument("store-same-key");
  if (!folder) GTEST_SKIP() << "the other process of WorldCache.TwoProcessesStoringOneKeyLeaveOneWholeFile";
  WorldCache c{fs::path(*folder)};
  // The marker lies beside the ns folder, not in it, so the parent's listing of ns does not see
  // it.
  std::ofstream(fs::path(*folder) / "started") << "storing";
  bool ok = true;
  // The store stands before && ok, so it still runs after an earlier failure and the contention
  // lasts for all 300 rounds.
  for (int i = 0; i < 300; ++i) ok = c.store<Passages>("ns", "same", THEIRS, 2) && ok;
  EXPECT_TRUE(ok);
}

TEST(WorldCache, TwoProcessesStoringOneKeyLeaveOneWholeFile) {
  TempDir dir;
  const std::vector<Passage> mine(50, Passage{std::string(100, 'p'), 1.0});
  const std::vector<Passage>& theirs = THEIRS;
  avrel::test::HelperProcess child("WorldCacheHelper.DISABLED_StoresTheSameKey", "store-same-key", dir.path().string());
  ASSERT_TRUE(child.started());
  // Both store at the same time: the helper's first store waits for nothing.
  (void)child.wait_for_file(dir.path() / "started");
  // Two handles make stores from one process use separate state too, on top of the race with the
  // helper.
  WorldCache a(dir.path()), b(dir.path());
  bool ok = true;
  for (int i = 0; i < 300; ++i) {
    ok = a.store<Passages>("ns", "same", mine, 1) && ok;
    ok = b.store<Passages>("ns", "same", mine, 1) && ok;
  }
  EXPECT_TRUE(ok);
  // The helper must have ended before the folder is listed, or one of its temporary files could
  // still be there.
  EXPECT_EQ(child.wait(), 0);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path() / "ns")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"same.json"});
  auto hit = a.load<Passages>("ns", "same");
  ASSERT_TRUE(hit);
  // Either process may store last. The time, 1 or 2, tells which one did, and the value must
  // belong to it.
  EXPECT_EQ(hit->value, hit->at_unix_s == 1 ? mine : theirs);
}

TEST(EfbReadThrough, ServesTheCacheOnlyForFailuresThatAllowIt) {
  TempDir dir;
  EfbCache cache(dir.path());
  enum class Failure { unreachable, refused };
  auto falls_back = [](Failure f) { return f == Failure::unreachable; };
  auto describe = [](Failure f) { return std::string(f == Failure::unreachable ? "unreachable" : "refused"); };
  using R = std::expected<std::vector<Passage>, Failure>;

  logging::Capture capture;
  // With nothing cached yet, even a failure that allows the fallback comes back as the original
  // error.
  auto miss = read_through<Passages>(cache, "flight-plans", 100, R(std::unexpected(Failure::unreachable)), falls_back, describe);
  EXPECT_EQ(miss.error(), Failure::unreachable);
  // A successful read is returned without a cached time and stored with time 100, which the next
  // call relies on.
  auto fresh = read_through<Passages>(cache, "flight-plans", 100, R(std::vector<Passage>{{"fp", 1.0}}), falls_back, describe);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->cached_fetched_at);
  auto cached = read_through<Passages>(cache, "flight-plans", 90'000, R(std::unexpected(Failure::unreachable)), falls_back, describe);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->cached_fetched_at, 100U);
  EXPECT_EQ(cached->value, fresh->value);
  // An entry exists by now, but falls_back says no to this failure, so the error is passed on
  // instead of old data.
  auto refused = read_through<Passages>(cache, "flight-plans", 100, R(std::unexpected(Failure::refused)), falls_back, describe);
  EXPECT_EQ(refused.error(), Failure::refused);
  const auto events = capture.events();
  ASSERT_EQ(capture.count(logging::Level::debug, "the Orvane EFB is unreachable; serving what was read last"), 1U);
  for (const auto& e : events) {
    if (e.message.starts_with("the Orvane EFB")) {
      // The logged age is 90,000 - 100 = 89,900 seconds.
      EXPECT_NE(e.fields.find("89900"), std::string::npos) << e.fields;
    }
  }
  // A time later than now gives age 0; an unsigned 5 - 10 would wrap to a huge number.
  EXPECT_EQ(age_s(5, 10), 0U);
}

}  // namespace
