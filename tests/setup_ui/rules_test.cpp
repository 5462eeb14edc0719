// The small rules several pages share, as tables.
#include "app_fixture.hpp"

namespace avrel::setup::ui::testing {
namespace {

using installer::NotInstalled;
using installer::PluginState;
using installer::UnknownContent;
using installer::VersionMarker;

// Returns an optional so that a table row can put std::nullopt in the same place for a missing
// payload.
std::optional<VersionMarker> marker_of(std::string version) { return VersionMarker{std::move(version), std::nullopt}; }

TEST(WindowRules, OutdatedRule) {
  struct Case {
    const char* name;
    std::optional<PluginState> state;
    std::optional<VersionMarker> payload_marker;
    bool outdated;
  };
  // Two things must come together: a payload with a version, and plugin content that is older or
  // of unknown version. A leading v does not disturb the comparison, so 2.40.0 is older than
  // v2.41.0. A version that cannot be read, such as banana, does not count as outdated.
  const Case cases[] = {
      {"no folder", std::nullopt, marker_of("2.41.0"), false},
      {"not installed", NotInstalled{}, marker_of("2.41.0"), false},
      {"unknown version, payload present", UnknownContent{}, marker_of("2.41.0"), true},
      {"unknown version, payload missing", UnknownContent{}, std::nullopt, false},
      {"older", VersionMarker{"2.40.0", std::nullopt}, marker_of("2.41.0"), true},
      {"older, payload with a leading v", VersionMarker{"2.40.0", std::nullopt}, marker_of("v2.41.0"), true},
      {"equal", VersionMarker{"2.41.0", std::nullopt}, marker_of("2.41.0"), false},
      {"newer", VersionMarker{"2.42.0", std::nullopt}, marker_of("2.41.0"), false},
      {"not a version", VersionMarker{"banana", std::nullopt}, marker_of("2.41.0"), false},
      {"payload missing", VersionMarker{"1.0.0", std::nullopt}, std::nullopt, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_outdated(c.state, c.payload_marker), c.outdated) << c.name;
}

// Needs the window, unlike the plain rule tests, because it also checks how each reason is drawn.
class BlockAndRail : public AppFixture {};

TEST_F(BlockAndRail, BlockReasonAndRailMarks) {
  struct Case {
    const char* name;
    std::optional<PluginState> state;
    std::optional<VersionMarker> payload_marker;
    bool running;
    bool key_stored;
    BlockReason reason;
    bool xplane_mark;
  };
  // The rows fix which reason wins when several apply: not_installed and outdated both come before
  // running. The rail mark follows the plugin alone, so a running X-Plane blocks the start but
  // keeps the mark. A missing key blocks nothing, as the row for unknown content without a payload
  // shows.
  const Case cases[] = {
      {"no folder", std::nullopt, marker_of("2.41.0"), false, false, BlockReason::no_xplane, false},
      {"not installed", NotInstalled{}, marker_of("2.41.0"), true, false, BlockReason::not_installed, false},
      {"outdated wins over running", VersionMarker{"2.40.0", std::nullopt}, marker_of("2.41.0"), true, true,
       BlockReason::outdated, false},
      {"unknown with payload", UnknownContent{}, marker_of("2.41.0"), false, false, BlockReason::outdated, false},
      {"unknown without payload", UnknownContent{}, std::nullopt, false, false, BlockReason::none, true},
      {"running", VersionMarker{"2.41.0", std::nullopt}, marker_of("2.41.0"), true, true, BlockReason::running, true},
      {"payload missing never blocks", VersionMarker{"0.1.0", std::nullopt}, std::nullopt, false, false,
       BlockReason::none, true},
      {"ready", VersionMarker{"2.41.0", std::nullopt}, marker_of("2.41.0"), false, true, BlockReason::none, true},
  };
  start();
  quiet();
  for (const auto& c : cases) {
    // The state is written straight into the app, so no row needs real folders, a process or a
    // stored key.
    app->plugin_state = c.state;
    app->payload_marker = c.payload_marker;
    app->xplane_running = c.running;
    app->efb_key_stored = c.key_stored;
    EXPECT_EQ(block_reason(*app), c.reason) << c.name;
    EXPECT_EQ(rail_done(*app, Page::xplane), c.xplane_mark) << c.name;
    EXPECT_EQ(rail_done(*app, Page::account), c.key_stored) << c.name;
    // These two pages have nothing to complete, so no row gives them a mark.
    EXPECT_FALSE(rail_done(*app, Page::settings));
    EXPECT_FALSE(rail_done(*app, Page::help));
    frame();
    const Drawn* start_button = shell.find("button", "Start X-Plane");
    ASSERT_NE(start_button, nullptr);
    // The button and the reason must agree: enabled exactly when nothing blocks, and otherwise
    // accompanied by the reason in amber.
    EXPECT_EQ(start_button->enabled, c.reason == BlockReason::none) << c.name;
    if (c.reason != BlockReason::none) {
      const Drawn* status = shell.find("label", strings::text(UiLanguage::En, block_reason_key(c.reason)));
      ASSERT_NE(status, nullptr) << c.name;
      EXPECT_EQ(status->colour, palette::AMBER);
    }
  }
}

// The release service hands the window its failures with the kind the banner
// picks its words by, and the update functions' own sentence.
TEST(WindowRules, UpdateFailuresKeepTheirKindAndSentence) {
  using K = self_update::UpdateError::Kind;
  // Three kinds keep a counterpart of their own, and the other three fold into other.
  const struct {
    K from;
    UpdateError::Kind to;
  } cases[] = {
      {K::SizeMismatch, UpdateError::Kind::size_mismatch}, {K::HashMismatch, UpdateError::Kind::hash_mismatch},
      {K::DownloadFailed, UpdateError::Kind::download},    {K::UrlNotAllowed, UpdateError::Kind::other},
      {K::Io, UpdateError::Kind::other},                   {K::StartFailed, UpdateError::Kind::other},
  };
  for (const auto& c : cases) {
    self_update::UpdateError e;
    e.kind = c.from;
    e.text = "detail";
    // Both sizes are filled in for all kinds, so a sentence that mentions them has something to
    // print.
    e.expected = 10;
    e.received = 7;
    const UpdateError got = update_error_for(e);
    EXPECT_EQ(got.kind, c.to) << static_cast<int>(c.from);
    // Compared with the function's own result instead of a literal, so rewording the sentence does
    // not break this test.
    EXPECT_EQ(got.text, self_update::describe_update_error(e));
    EXPECT_FALSE(got.text.empty());
  }
}

TEST(WindowRules, MegabytesWithOneDecimal) {
  struct Case {
    std::uint64_t bytes;
    const char* text;
  };
  // A megabyte is 1'048'576 bytes here. One byte less gives 0.9 and not 1.0, because the decimal
  // is cut off and not rounded, while 1'572'864 bytes are exactly 1.5.
  const Case cases[] = {{0, "0.0"},
                        {1'048'575, "0.9"},
                        {1'048'576, "1.0"},
                        {1'572'864, "1.5"},
                        {209'715'200, "200.0"},
                        {std::numeric_limits<std::uint64_t>::max(), "1759218604441.5"}};
  for (const auto& c : cases) EXPECT_EQ(megabytes_text(c.bytes), c.text) << c.bytes;
}

class PutOff : public AppFixture {};

TEST_F(PutOff, PutOffDay) {
  using namespace std::chrono;
  // Builds a UTC time point from a calendar date and an hour.
  const auto at = [](int y, unsigned m, unsigned d, int h) {
    return sys_days{year{y} / month{m} / std::chrono::day{d}} + hours(h);
  };
  // Days count from 1 January 1970 and change at midnight UTC: 23:00 on the first day is still 0,
  // and one hour later it is 1. A time before that date gives 0 instead of wrapping round to a
  // huge unsigned number.
  EXPECT_EQ(utc_day_number(at(1970, 1, 1, 23)), 0u);
  EXPECT_EQ(utc_day_number(at(1970, 1, 2, 0)), 1u);
  EXPECT_EQ(utc_day_number(at(1969, 12, 31, 12)), 0u);
  struct Case {
    const char* name;
    std::string later_version;
    int later_day_offset;
    std::string offer_version;
    bool hidden;
  };
  // The offset is relative to today, so -1 means "Later" was clicked yesterday. Versions are
  // compared as plain text here, so v2.42.0 does not hide an offer of 2.42.0, although the
  // outdated rule accepts a leading v.
  const Case cases[] = {
      {"same version, same day", "2.42.0", 0, "2.42.0", true},
      {"the next day", "2.42.0", -1, "2.42.0", false},
      {"another version", "2.42.0", 0, "2.43.0", false},
      {"leading v differs", "v2.42.0", 0, "2.42.0", false},
  };
  start();
  quiet();
  const std::uint64_t today = utc_day_number(wall);
  for (const auto& c : cases) {
    app->update_offer = self_update::UpdateOffer{c.offer_version, c.offer_version, "https://avrelatc.ai/r", std::nullopt};
    // The sum is done in signed arithmetic, so that an offset of -1 is a plain subtraction before
    // the result goes back to unsigned.
    app->choices.update_later =
        setup_conf::UpdateLater{c.later_version, static_cast<std::uint64_t>(static_cast<std::int64_t>(today) + c.later_day_offset)};
    EXPECT_EQ(put_off_today(*app), c.hidden) << c.name;
    // In the first row the offer is hidden, yet the progress of an installation must be shown all
    // the same.
    app->update.kind = UpdateState::Kind::installing;
    frame();
    EXPECT_TRUE(shell.shows("Installing the new version…")) << "a running installation ignores the put-off day";
    // Back to idle, so the next row does not begin in the middle of an installation.
    app->update.kind = UpdateState::Kind::idle;
  }
}

TEST(WindowRules, AcceptableKey) {
  struct Case {
    std::string entry;
    bool ok;
  };
  // At least 12 characters must remain after trimming: the 11 of the first entry fail and the 12
  // of the second pass. The refused entries after those are long enough, so they fail for what
  // they contain: a blank inside, a quote, a backslash, a letter outside ASCII or a control
  // character. Other ASCII punctuation is accepted.
  const Case cases[] = {{"abcdefghijk", false},          {"abcdefghijkl", true},     {"  abcdefghijkl \t", true},
                        {"abcdef ghijkl", false},        {"abcdefghijk\"", false},   {"abcdefghijk\\", false},
                        {"abcdefghijk\u00F1", false},    {"abcdefghij\x01k", false}, {"~!#$%&'()*+,-./:;<=>?@[]^_`{|}", true}};
  for (const auto& c : cases) EXPECT_EQ(acceptable_key(c.entry), c.ok) << c.entry;
}

TEST(WindowRules, OptionTexts) {
  struct Case {
    UiLanguage language;
    SettingKey key;
    std::string value;
    std::string text;
  };
  // A voice gets a capital first letter, accented ones included, and an empty value stays empty. A
  // speech rate gets a multiplication sign, and regions have names of their own in each language.
  // A value without a known text, such as chaotic, is shown exactly as stored.
  const Case cases[] = {
      {UiLanguage::En, SettingKey::voice, "marin", "Marin"},
      {UiLanguage::En, SettingKey::voice, "", ""},
      {UiLanguage::En, SettingKey::voice, "\u00E9cho", "\u00C9cho"},
      {UiLanguage::En, SettingKey::speech_rate, "1.2", "1.2\u00D7"},
      {UiLanguage::En, SettingKey::region, "_base", "ICAO standard"},
      {UiLanguage::Es, SettingKey::region, "mx", "México"},
      {UiLanguage::En, SettingKey::efb_sync, "stats", "Statistics"},
      {UiLanguage::En, SettingKey::traffic, "chaotic", "chaotic"},
  };
  for (const auto& c : cases) EXPECT_EQ(option_text(c.language, c.key, c.value), c.text) << c.value;
  // The order is compared too, and it differs: efb_live begins with off, wait_tone with on. A
  // combo reports its choice by index, so swapping entries would change what a pick means.
  EXPECT_EQ(setting_options(SettingKey::efb_live), (std::vector<std::string>{"off", "on"}));
  EXPECT_EQ(setting_options(SettingKey::wait_tone), (std::vector<std::string>{"on", "off"}));
  // A callsign is free text, so there is no list to choose from.
  EXPECT_TRUE(setting_options(SettingKey::callsign).empty());
}

}  // namespace
}  // namespace avrel::setup::ui::testing
