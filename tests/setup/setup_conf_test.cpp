/*
 * Tests the setup program's small settings file: reading its text, writing it, and taking it
 * through a real file and back. Parsing forgives what it does not understand, while writing uses
 * one fixed layout, so a saved configuration must load as an equal one. The last test covers the
 * day count, the unit in which update_later stores its date.
 */
#include <avrel/setup/setup_conf.hpp>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "../support/private_files.hpp"

namespace avrel::setup {
namespace {

using setup_conf::SetupConf;
using setup_conf::UpdateLater;

TEST(SetupConf, ParsesLenientlyTheLastEffectiveLineWinning) {
  struct Case {
    const char* name;
    std::string text;
    SetupConf expected;
  };
  // Bad values act differently by field. An unknown language or an empty root leaves the earlier
  // value, a close_on_launch other than exactly "on" turns it off, and a faulty update_later
  // erases the earlier one.
  const Case cases[] = {
      {"nothing", "", {}},
      {"every field", "ui_language=es\r\nxplane_root = /games/X-Plane 12 \r\nclose_on_launch=on\nupdate_later=2.42.0@20500\n",
       {"es", "/games/X-Plane 12", true, UpdateLater{"2.42.0", 20500}}},
      {"close_on_launch other than on", "close_on_launch=on\nclose_on_launch=On\n", {}},
      {"unknown language keeps the earlier", "ui_language=es\nui_language=fr\n", {.ui_language = "es"}},
      {"empty root keeps the earlier", "xplane_root=/a\nxplane_root=\n", {.xplane_root = "/a"}},
      {"v kept as written, + day", "update_later=v2.42.0@+7\n", {.update_later = UpdateLater{"v2.42.0", 7}}},
      {"no @ clears", "update_later=2.42.0@7\nupdate_later=2.42.0\n", {}},
      {"bad day clears", "update_later=2.42.0@7\nupdate_later=2.42.0@7d\n", {}},
      {"bad version clears", "update_later=2.42.0@7\nupdate_later=2.42@7\n", {}},
      {"day beyond 64 bits", "update_later=2.42.0@18446744073709551616\n", {}},
      {"comments and other keys", "# x=1\nother=2\nno-equals\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(setup_conf::parse(c.text), c.expected) << c.name;
}

TEST(SetupConf, RendersFromTheFourFieldsAndRoundTrips) {
  // close_on_launch is written even when off; the other three fields are left out when unset.
  EXPECT_EQ(setup_conf::render({}), "# AvrelATC Setup's own choices.\nclose_on_launch=off\n");
  const SetupConf full{"en", "/x/X-Plane 12", true, UpdateLater{"v2.42.0-rc.1", 20000}};
  EXPECT_EQ(setup_conf::render(full),
            "# AvrelATC Setup's own choices.\nui_language=en\nxplane_root=/x/X-Plane 12\nclose_on_launch=on\n"
            "update_later=v2.42.0-rc.1@20000\n");

  testing::ScratchDir dir;
  const auto file = dir.path() / "AvrelATC" / "setup.conf";
  // Neither the file nor its folder exists yet: loading gives the defaults, and the save below has
  // to create the folder.
  EXPECT_EQ(setup_conf::load(file), SetupConf{});
  ASSERT_TRUE(setup_conf::save(full, file).has_value());
  EXPECT_EQ(setup_conf::load(file), full);
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(dir.path() / "AvrelATC"), "");
  }
  // A byte that is not valid UTF-8 discards the whole file, including the good language line
  // before it.
  testing::write_file(file, "ui_language=es\n\xff\n");
  EXPECT_EQ(setup_conf::load(file), SetupConf{});
}

// A folder outside the ANSI code page (and outside ASCII) comes back as it was
// saved, however often the program saves and starts: each load sees the last
// save, and a conversion through the code page would garble it a little more
// every time.
TEST(SetupConf, KeepsAFolderOfAnyLettersThroughSavesAndStarts) {
  const std::filesystem::path root =
      std::filesystem::path(u8"D:\\Simulación\\Дмитрий Łukasz Núñez\\X-Plane 12");
  testing::ScratchDir dir;
  const auto file = dir.path() / std::filesystem::path(u8"Núñez") / "setup.conf";
  SetupConf conf{.ui_language = "es", .xplane_root = root};
  for (int start = 0; start < 10; ++start) {
    ASSERT_TRUE(setup_conf::save(conf, file).has_value()) << start;
    // The loaded value is what the next pass saves, so a small loss would add up over the ten
    // rounds.
    conf = setup_conf::load(file);
    ASSERT_EQ(conf.xplane_root, root) << start;
  }
  // Written as UTF-8, the file's one encoding.
  EXPECT_NE(testing::read_file(file).find("xplane_root=D:\\Simulaci\xc3\xb3n\\\xd0\x94"), std::string::npos);
}

TEST(SetupConf, DayNumberCountsWholeUtcDays) {
  using namespace std::chrono;
  EXPECT_EQ(setup_conf::day_number(system_clock::time_point{}), 0u);
  // An hour before the epoch would be day -1; the unsigned result stays at 0.
  EXPECT_EQ(setup_conf::day_number(system_clock::time_point{} - hours(1)), 0u);
  // 2026 begins on day 20454 and December 16 is 349 days later, which gives 20803; the 23 hours do
  // not round it up.
  EXPECT_EQ(setup_conf::day_number(sys_days{2026y / December / 16} + hours(23)), 20803u);
}

}  // namespace
}  // namespace avrel::setup
