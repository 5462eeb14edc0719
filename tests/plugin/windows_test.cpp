// The plug-in's windows in the fake host: the debug overlay, the voice-engine
// and update notices, and the panel's tabs, setting rows, name editor, drills
// and diagnostics, in English and Spanish, read back from what they draw and
// what their clicks queue.

#include "log_lines.hpp"
#include "test_ports.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/ui_text.hpp>
#include <avrel/plugin/windows.hpp>

#include "xplm/xplm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::DrawnText;
using fake_xplane::FakeHost;
using testing::RecordingLink;

// Drawn colours are compared with these float for float, with no tolerance, so a shade changed in
// the panel has to be changed here too.
constexpr float RED[3] = {1.0F, 0.5F, 0.4F};
constexpr float GREEN[3] = {0.5F, 1.0F, 0.55F};
constexpr float BLUE[3] = {0.4F, 0.9F, 1.0F};
constexpr float GREY[3] = {0.78F, 0.8F, 0.84F};
constexpr float WHITE[3] = {1.0F, 1.0F, 1.0F};

// Exact equality holds because both sides start from the same float literals and nothing is
// computed on the way. The array reference fixes the length at three, so a bare pointer does not
// compile.
bool same_colour(const DrawnText& d, const float (&rgb)[3]) {
  return d.rgb[0] == rgb[0] && d.rgb[1] == rgb[1] && d.rgb[2] == rgb[2];
}
// Matches the whole string, not a part of it, and answers the first match in drawing order. The
// result is a copy, so it stays valid after the vector of drawn texts is gone.
std::optional<DrawnText> find_text(const std::vector<DrawnText>& drawn, std::string_view text) {
  for (const DrawnText& d : drawn) {
    if (d.text == text) return d;
  }
  return std::nullopt;
}
using testing::has_line;

// The callbacks take no argument that could carry a fixture, so what they count or answer lives in
// globals. SetUp puts them back, or one test's clicks would show up in the next.
int g_setup_opened = 0;
float worst() { return 0.412F; }
bool g_degraded = false;
bool degraded() { return g_degraded; }
const char* radio() { return "stood down for xPilot"; }
void open_setup_cb() { ++g_setup_opened; }
int g_updates = 0;
void update_action() { ++g_updates; }

class WindowsTest : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  RecordingLink link;
  std::optional<Windows> windows;
  // The host is one shared object, so it is reset before the windows are made; otherwise windows
  // and log lines of an earlier test would upset the counts. The link starts as connected because
  // the settings and drills are not drawn in other states.
  void SetUp() override {
    host.reset();
    link.connection = ConnectionState::connected;
    windows.emplace(&link);
    g_setup_opened = 0;
    g_degraded = false;
    g_updates = 0;
  }
  // The windows were given a pointer to the link, so they go first, while it still exists. The
  // wall clock is set outside the fixture and would stay frozen for later tests if it were not put
  // back.
  void TearDown() override {
    windows.reset();
    ui::set_wall_clock(nullptr);
  }
  // Index 0 is enough because each test here keeps at most one window open.
  std::vector<DrawnText> draw() { return host.draw_window(0); }
  // Clicks a text the last draw put on screen, just inside its start.
  bool click(std::string_view text) {
    // Draws again before clicking, so the position belongs to the present state and not to an
    // earlier drawing. False means either that the text is not on screen or that the window did
    // not take the click.
    const auto d = find_text(draw(), text);
    if (!d) return false;
    return host.click_window(0, d->x + 2, d->y + 2);
  }
};

// ---- overlay and notices ------------------------------------------------------------

TEST_F(WindowsTest, OverlayListsTheNewestActivityFirstInItsKindsColour) {
  windows->set_overlay_visible(true);
  ASSERT_EQ(host.window_count(), 1u);
  const auto info = host.window_info(0);
  // The order is left, top, right, bottom, and y grows upwards: 1020 is the top edge and 836 the
  // bottom, which makes the window 380 wide and 184 high.
  EXPECT_EQ((std::vector<int>{info.left, info.top, info.right, info.bottom}), (std::vector<int>{20, 1020, 400, 836}));
  EXPECT_EQ(info.decoration, xplm_WindowDecorationNone);
  EXPECT_EQ(host.mouse_event(0, 100, 900, xplm_MouseDown), 0);  // clicks pass through
  auto drawn = draw();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].text, "AVREL ATC — visual debug");
  EXPECT_EQ(drawn[1].text, "waiting for the core…");

  // A fixed clock makes the ages exact. Times are in milliseconds, so an entry stamped 93,999 is
  // 6,001 ms old.
  ui::set_wall_clock([]() -> std::uint64_t { return 100'000; });
  // The link keeps the oldest entry first, so index 9 must be drawn first. Three entries are then
  // replaced to cover an old stamp, a kind of exactly six letters that must not be cut, and a
  // stamp ahead of the clock.
  for (int i = 0; i < 10; ++i) link.activity.push_back({100'000, "pilot", "line " + std::to_string(i)});
  link.activity[0] = {93'999, "pilot", "old"};
  link.activity[8] = {100'000, "pilots", "six letters"};
  link.activity[9] = {200'000, "transcript", "future"};
  drawn = draw();
  ASSERT_EQ(drawn.size(), 11u);
  EXPECT_EQ(drawn[1].text, "transc future");  // newest first, kind cut to six
  EXPECT_EQ(drawn[1].y, 1020 - 36);
  EXPECT_EQ(drawn[2].text, "pilots six letters");
  EXPECT_EQ(drawn[3].text, "pilot  line 7");
  // Rows are 14 apart: the third activity line lies two rows, 28, below the first, which starts 36
  // under the top edge.
  EXPECT_EQ(drawn[3].y, 1020 - 36 - 28);
  EXPECT_EQ(drawn[10].text, "pilot  old");

  struct Case {
    std::uint64_t at;
    const char* kind;
    ui::Rgb expected;
  };
  // The limit is inclusive: an age of 100,000 - 94,000 = 6,000 ms keeps the kind's colour, and one
  // millisecond more turns it grey. A stamp of 900,000 is later than now, where a plain unsigned
  // subtraction would wrap to a huge age. "pilots" gets the neutral colour, so a kind must match
  // in full, not by its beginning.
  const Case cases[] = {
      {100'000, "pilot", {0.45F, 1.0F, 0.5F}}, {100'000, "audio", {0.8F, 0.55F, 0.95F}},
      {100'000, "atc", {0.4F, 0.9F, 1.0F}},    {100'000, "llm", {0.95F, 0.55F, 1.0F}},
      {100'000, "net", {1.0F, 0.85F, 0.35F}},  {100'000, "nav", {0.55F, 0.7F, 1.0F}},
      {100'000, "pilots", {0.85F, 0.85F, 0.85F}}, {94'000, "pilot", {0.45F, 1.0F, 0.5F}},  // exactly 6 s: fresh
      {93'999, "pilot", {0.42F, 0.44F, 0.48F}},   {900'000, "atc", {0.4F, 0.9F, 1.0F}},   // future: fresh
  };
  for (const Case& c : cases) {
    const ui::Rgb got = ui::activity_colour({c.at, c.kind, "x"}, 100'000);
    EXPECT_TRUE(got.r == c.expected.r && got.g == c.expected.g && got.b == c.expected.b) << c.kind << " " << c.at;
  }

  // Cleared so that the exact comparison below sees just the line written by switching the overlay
  // off.
  host.clear_log();
  windows->set_overlay_visible(false);
  EXPECT_EQ(host.window_count(), 0u);
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"visual debug overlay off"});
}

TEST_F(WindowsTest, VoiceNoticeClosesOnlyFromItsCloseButton) {
  windows->show_voice_notice(1, true, 5);
  ASSERT_EQ(host.window_count(), 1u);
  auto info = host.window_info(0);
  EXPECT_EQ((std::vector<int>{info.left, info.top, info.right, info.bottom}),
            (std::vector<int>{1480, 900, 1860, 776}));
  EXPECT_EQ(info.title, "Avrel ATC AI");
  EXPECT_TRUE(info.visible);
  auto drawn = draw();
  ASSERT_EQ(drawn.size(), 2u);
  // The window is 380 wide and the text keeps a margin of 12 on both sides, which leaves 356.
  EXPECT_EQ(drawn[0].wrap_width, 380 - 24);
  EXPECT_EQ(drawn[1].text, "Cerrar");
  EXPECT_TRUE(host.click_window(0, 1700, 850));  // consumed, stays
  EXPECT_TRUE(host.window_visible(0));
  // Text is counted at 7 per character, so the six letters of "Cerrar" take 42. The click lands at
  // x = 1480 + 12 + 42 + 8 = 1542, past the letters but still in the box, which proves that the
  // box follows the length of the label.
  EXPECT_TRUE(host.click_window(0, 1480 + 12 + 7 * 6 + 8, 776 + 16));  // the right end of the Close box
  EXPECT_FALSE(host.window_visible(0));
  // Showing the notice again after it was closed must reuse the hidden window, so the count stays
  // at 1 while the text changes language.
  windows->show_voice_notice(0, false, 0);  // the same window again
  EXPECT_EQ(host.window_count(), 1u);
  EXPECT_EQ(draw()[1].text, "Close");
  windows->hide_voice_notice();
  EXPECT_FALSE(host.window_visible(0));
}

TEST_F(WindowsTest, UpdateNoticeOffersTheVersionWithButtonsSizedToTheirText) {
  link.offer_readable = false;
  // While the offer cannot be read the answer is false and no window is made, which tells the
  // caller to try again instead of counting the notice as shown.
  EXPECT_FALSE(windows->show_update_notice());  // asked again later
  EXPECT_EQ(host.window_count(), 0u);
  link.offer_readable = true;
  link.status.update_available = "2.42.0";
  // The display text differs from the plain version on purpose: the title and the log line must
  // both use it.
  link.status.update_display = "2.42 beta";
  link.spanish = true;
  EXPECT_TRUE(windows->show_update_notice());
  EXPECT_TRUE(has_line(host.log_texts(), "update: AvrelATC 2.42 beta is available - notice shown"));
  const auto info = host.window_info(0);
  EXPECT_EQ((std::vector<int>{info.left, info.top, info.right, info.bottom}),
            (std::vector<int>{1500, 1000, 1860, 916}));
  const auto drawn = draw();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[0].text, "AvrelATC 2.42 beta esta disponible");
  EXPECT_EQ(drawn[1].text, "Actualizar");
  EXPECT_EQ(drawn[2].text, "Mas tarde");
  // The second button starts after the first label: 1500 + 70 + 48 = 1618. A fixed position would
  // not suit both languages.
  EXPECT_EQ(drawn[2].x, 1500 + 7 * 10 + 48);  // after the Spanish "Actualizar"

  // This x is 1600, past "Actualizar" and 18 short of "Mas tarde". The window takes the click but
  // neither button acts, so the notice stays open.
  EXPECT_TRUE(host.click_window(0, 1500 + 7 * 10 + 30, 1000 - 56));  // between the buttons
  EXPECT_TRUE(host.window_visible(0));
  host.clear_log();
  // "Mas tarde" runs from 1618 to 1681, and the click at 1685 lies just past its last letter,
  // still within the button.
  EXPECT_TRUE(host.click_window(0, 1500 + 7 * 10 + 7 * 9 + 52, 1000 - 56));  // the end of "Mas tarde"
  EXPECT_FALSE(host.window_visible(0));
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"update: later - Plugins > Avrel ATC AI > Update AvrelATC..."});
}

TEST_F(WindowsTest, UpdateButtonRunsTheUpdateAction) {
  // Built directly rather than through the fixture's windows, so that the test can pass its own
  // action. The fixture has opened no window at this point, so the notice is window 0 and the draw
  // and click helpers work on it.
  ui::UpdateNotice notice;
  link.status.update_available = "2.42.0";
  ASSERT_TRUE(notice.show(&link, &update_action));
  EXPECT_EQ(draw()[0].text, "AvrelATC 2.42.0 is available");
  EXPECT_TRUE(host.click_window(0, 1500 + 10, 1000 - 56));
  EXPECT_EQ(g_updates, 1);
  EXPECT_FALSE(host.window_visible(0));
  EXPECT_TRUE(has_line(host.log_texts(), "update: the pilot chose to update - opening AvrelATC Setup"));
}

// ---- the panel ------------------------------------------------------------------------

class PanelTest : public WindowsTest {
 protected:
  void SetUp() override {
    // The base goes first because it creates the windows object that the next line uses.
    WindowsTest::SetUp();
    windows->set_panel_callbacks({&worst, &degraded, &radio, &open_setup_cb});
  }
  void open(int tab) {
    // A failed ASSERT leaves this helper only, not the test that called it. The tabs count from 0:
    // About, Settings, Instructor, Diagnostics.
    windows->show_panel(tab);
    ASSERT_EQ(host.window_count(), 1u);
  }
};

TEST_F(PanelTest, OpensOnTheMenusTabAndSwitchesTabsByClick) {
  open(3);
  const auto info = host.window_info(0);
  EXPECT_EQ((std::vector<int>{info.left, info.top, info.right, info.bottom}), (std::vector<int>{80, 1000, 600, 548}));
  EXPECT_EQ(info.title, "Avrel ATC AI");
  EXPECT_EQ((std::vector<int>{info.min_width, info.min_height, info.max_width, info.max_height}),
            (std::vector<int>{420, 260, 900, 700}));
  EXPECT_TRUE(info.visible);
  auto drawn = draw();
  EXPECT_TRUE(same_colour(*find_text(drawn, "Diagnostics"), BLUE));
  EXPECT_TRUE(same_colour(*find_text(drawn, "About"), GREY));
  ASSERT_TRUE(click("About"));
  EXPECT_EQ(windows->panel().tab(), 0);
  drawn = draw();
  EXPECT_TRUE(find_text(drawn, "Avrel ATC AI 2.41 beta"));
  EXPECT_EQ(find_text(drawn, "AI air traffic control for X-Plane 12")->y, 1000 - 50);

  // The language is read from the link's settings at each drawing, so the open window changes its
  // words without being shown again.
  link.settings["language"] = "es";
  drawn = draw();
  for (const char* tab : {"Acerca de", "Configuracion", "Instructor", "Diagnostico"}) {
    EXPECT_TRUE(find_text(drawn, tab)) << tab;
  }
  // Tabs are placed by the length of the labels before them: "Acerca de" has nine characters, so
  // the second starts at 80 + 12 + 63 + 16 = 171.
  EXPECT_EQ(find_text(drawn, "Configuracion")->x, 80 + 12 + 7 * 9 + 16);
}

TEST_F(PanelTest, ClickingAValueSendsTheNextAllowedValue) {
  link.options["traffic"] = {"off", "quiet", "normal", "busy"};
  struct Case {
    const char* current;
    const char* sent;
  };
  // "quiet" moves on to the next entry, "busy" is the last and wraps to the first, and a value
  // that was never reported also starts from the first.
  const Case cases[] = {{"quiet", "set traffic=normal"}, {"busy", "set traffic=off"}, {"?", "set traffic=off"}};
  open(1);
  for (const Case& c : cases) {
    link.queued.clear();
    if (std::string_view(c.current) == "?") {
      link.settings.erase("traffic");  // not reported: shown as itself, a click sends the first value
    } else {
      link.settings["traffic"] = c.current;
    }
    // The traffic row is the eighth; its value is drawn at x = left + 182.
    const auto drawn = draw();
    const auto value = find_text(drawn, c.current);
    ASSERT_TRUE(value) << c.current;
    // The click uses fixed coordinates instead of the text found above, so the test also pins the
    // row and the column: x = 264, and y = 1000 - 50 - 112 + 2 = 840.
    ASSERT_TRUE(host.click_window(0, 80 + 182 + 2, 1000 - 50 - 16 * 7 + 2));
    EXPECT_EQ(link.queued, std::vector<std::string>{c.sent});
    // The count is checked first because indexing a missing key would add an empty entry to the
    // settings.
    EXPECT_EQ(link.settings.count("traffic") ? link.settings["traffic"] : "?", c.current);  // unchanged until the core answers
  }
  // A row whose options list nothing else is not clickable.
  link.settings["region"] = "sa";
  link.queued.clear();
  // The window still takes the click, so the helper answers true; the empty queue is what shows
  // that nothing was sent.
  ASSERT_TRUE(click("sa"));
  EXPECT_TRUE(link.queued.empty());
}

TEST_F(PanelTest, ValuesAreShownInThePilotsWords) {
  struct Case {
    const char* key;
    const char* value;
    const char* english;
    const char* spanish;
  };
  // Unknown values fall back differently for each key: an operator becomes automatic, coaching
  // becomes subtle, the instructor becomes on and an unreported real_traffic reads off. Model
  // names and the voice have no fixed list and are shown as they are. Coaching "off" reads "first
  // time only", not "off".
  const Case cases[] = {
      {"operator", "ga", "general aviation", "aviacion general"},
      {"operator", "auto", "automatic", "automatico"},
      {"operator", "glider", "automatic", "automatico"},
      {"operator", "military", "military", "militar"},
      {"instructor_coaching", "off", "first time only", "solo la primera vez"},
      {"instructor_coaching", "full", "full", "completa"},
      {"instructor_coaching", "sometimes", "subtle", "sutil"},
      {"instructor", "quiet", "quiet", "silencioso"},
      {"instructor", "yes", "on", "activado"},
      {"radio_effect", "on", "on", "activado"},
      {"real_traffic", "?", "off", "desactivado"},
      {"atis_source", "real", "real METAR", "METAR real"},
      {"atis_source", "sim", "simulator", "simulador"},
      {"llm_model", "auto", "automatic", "automatico"},
      {"llm_model", "gpt-x", "gpt-x", "gpt-x"},
      {"voice", "?", "?", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::shown_value(c.key, c.value, false), c.english) << c.key << "=" << c.value;
    EXPECT_EQ(ui::shown_value(c.key, c.value, true), c.spanish) << c.key << "=" << c.value;
  }
}

TEST_F(PanelTest, SettingsTabListsTheRowsTheKeyStateAndTheSetupLink) {
  // The assignment replaces the whole map, so the rows not named here count as not reported.
  link.settings = {{"language", "en"}, {"llm_provider", "ollama"}};
  link.status.efb_waiting = 1;
  link.status.model = "llama3";
  open(1);
  auto drawn = draw();
  const int y0 = 1000 - 50;
  // Rows are 16 apart, so this is the eighteenth, at 950 - 272 = 678. A row added above it moves
  // this line and the fixed offsets below.
  EXPECT_EQ(find_text(drawn, "Live link to EFB")->y, y0 - 16 * 17);
  EXPECT_EQ(find_text(drawn, "1 session waiting to sync with the EFB")->y, y0 - 312);
  const auto missing = find_text(drawn, "MISSING - add it in Orvane EFB, Settings");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(same_colour(*missing, GREY));  // a local model needs no key
  EXPECT_EQ(missing->y, y0 - 312 - 16);
  EXPECT_TRUE(find_text(drawn, "In use: llama3"));
  // The key is still missing, but this provider needs one, so the same text turns from grey to
  // red.
  link.settings["llm_provider"] = "openai";
  link.status.efb_waiting = 3;
  drawn = draw();
  EXPECT_TRUE(same_colour(*find_text(drawn, "MISSING - add it in Orvane EFB, Settings"), RED));
  EXPECT_TRUE(find_text(drawn, "3 sessions waiting to sync with the EFB"));
  ASSERT_TRUE(click("Open AvrelATC Setup..."));
  EXPECT_EQ(g_setup_opened, 1);
  EXPECT_TRUE(has_line(host.log_texts(), "settings: opening AvrelATC Setup"));

  // Without a connection the tab's rows give way to the state alone, drawn right after the four
  // tabs.
  link.connection = ConnectionState::failed;
  drawn = draw();
  ASSERT_EQ(drawn.size(), 5u);  // the four tabs and one word
  EXPECT_EQ(drawn[4].text, "disconnected");
  EXPECT_TRUE(same_colour(drawn[4], RED));
}

TEST_F(PanelTest, DrillsAndTheStopButtonSendInstructorCommands) {
  link.status.instructor = "steep turn left, 30 s";
  open(2);
  ASSERT_TRUE(click("stop"));
  ASSERT_TRUE(click("Slow flight"));
  ASSERT_TRUE(click("Holding pattern"));
  // The command names are not made from the labels: "Holding pattern" sends "holding". The queue
  // also keeps the order of the clicks.
  EXPECT_EQ(link.queued, (std::vector<std::string>{"command stop", "command start:slow-flight", "command start:holding"}));
  EXPECT_TRUE(has_line(host.log_texts(), "instructor: start:slow-flight"));
  link.status.instructor.clear();
  EXPECT_TRUE(find_text(draw(), "listening on the intercom"));
  // A link that is still connecting counts as disconnected here. The helper finds no text and
  // makes no click at all.
  link.connection = ConnectionState::connecting;
  link.queued.clear();
  EXPECT_FALSE(click("Slow flight"));  // not drawn while disconnected
  EXPECT_TRUE(link.queued.empty());
}

TEST_F(PanelTest, TheNameEditorTakesPrintableTextAndSendsOnlyOnEnter) {
  open(2);
  EXPECT_TRUE(find_text(draw(), "none - click to type one"));
  link.status.pilot_name = "Ana";
  EXPECT_TRUE(find_text(draw(), "Ana (from your EFB account)"));
  // A name in the settings wins over the account name, which is still "Ana" at this point; the
  // prompt to type one appears when both are empty.
  link.settings["pilot_name"] = "Jos\xC3\xA9";  // two-byte character from the settings
  ASSERT_TRUE(click("Jos\xC3\xA9"));
  ASSERT_TRUE(windows->panel().editing());
  EXPECT_TRUE(host.window_info(0).has_focus);
  // The underscore is the cursor. It is drawn after the text and is not part of what is edited or
  // sent.
  EXPECT_TRUE(find_text(draw(), "Jos\xC3\xA9_"));
  host.key_event('\b', xplm_DownFlag, 0x08);
  EXPECT_STREQ(windows->panel().edit_text(), "Jos");  // the whole character at once
  host.key_event('x', xplm_UpFlag, 'X');               // a release: ignored
  host.key_event('\t', xplm_DownFlag, 0x09);           // not printable
  // A key held down: its press, then repeats with neither flag, then its release.
  host.key_event('y', xplm_DownFlag, 'Y');
  // Repeats carry neither the down nor the up flag, so an editor that waited for the down flag
  // would type one "y" instead of three.
  host.key_event('y', 0, 'Y');
  host.key_event('y', 0, 'Y');
  host.key_event('y', xplm_UpFlag, 'Y');
  EXPECT_STREQ(windows->panel().edit_text(), "Josyyy");
  host.key_event('\b', xplm_DownFlag, 0x08);
  host.key_event('\b', 0, 0x08);
  host.key_event('\b', 0, 0x08);
  host.key_event('\b', xplm_UpFlag, 0x08);
  EXPECT_STREQ(windows->panel().edit_text(), "Jos") << "holding Backspace deletes one character per repeat";
  for (int i = 0; i < 40; ++i) host.key_event('a', xplm_DownFlag, 'A');
  // "Jos" takes 3 of the 32 places, so 29 of the 40 presses fit and the other 11 are dropped.
  EXPECT_EQ(std::string(windows->panel().edit_text()), "Jos" + std::string(29, 'a'));  // 32 at most
  host.key_event('\r', xplm_DownFlag, 0x0D);
  EXPECT_FALSE(windows->panel().editing());
  EXPECT_FALSE(host.window_info(0).has_focus);
  EXPECT_EQ(link.queued, std::vector<std::string>{"set pilot_name=Jos" + std::string(29, 'a')});

  // Escape, and a click elsewhere, end the entry without sending; the click then acts.
  link.queued.clear();
  // The old name is still on screen after Enter, because sending only queues a request and the
  // settings change when the core answers.
  ASSERT_TRUE(click("Jos\xC3\xA9"));
  host.key_event('b', xplm_DownFlag, 'B');
  host.key_event(0x1B, xplm_DownFlag, 0x1B);
  EXPECT_FALSE(windows->panel().editing());
  ASSERT_TRUE(click("Jos\xC3\xA9"));
  host.key_event('c', xplm_DownFlag, 'C');
  ASSERT_TRUE(click("Diagnostics"));
  EXPECT_FALSE(windows->panel().editing());
  EXPECT_EQ(windows->panel().tab(), 3);
  EXPECT_TRUE(link.queued.empty());
  ASSERT_TRUE(click("Instructor"));
  // An empty value is what clears the typed name and brings the account name back; the log writes
  // "(account name)" so that the line does not end in nothing.
  ASSERT_TRUE(click("use account name"));
  EXPECT_EQ(link.queued, std::vector<std::string>{"set pilot_name="});
  EXPECT_TRUE(has_line(host.log_texts(), "settings: pilot_name -> (account name)"));
}

TEST_F(PanelTest, DiagnosticsColourTheLinkTheFrameTimeAndTheLastTurn) {
  open(3);
  struct Case {
    std::uint32_t ms;
    const char* text;
    // A pointer to a whole array keeps the length of three in its type, which same_colour asks
    // for, and lets the table refer to the shared colours without copying them.
    const float (*colour)[3];
  };
  // 1,500 ms is the last green value and 1,501 the first red one. Zero stands for no answered turn
  // yet, so it is shown in words and in grey, not as a very fast answer.
  const Case cases[] = {{1'500, "1500 ms to first audio", &GREEN}, {1'501, "1501 ms to first audio", &RED},
                        {0, "not yet", &GREY}};
  for (const Case& c : cases) {
    link.status.last_perceived_ms = c.ms;
    const auto drawn = draw();
    const auto d = find_text(drawn, c.text);
    ASSERT_TRUE(d) << c.text;
    EXPECT_TRUE(same_colour(*d, *c.colour)) << c.text;
    EXPECT_EQ(d->x, 80 + 162);
  }
  auto drawn = draw();
  EXPECT_TRUE(same_colour(*find_text(drawn, "connected  v2.41.0-beta"), GREEN));
  EXPECT_TRUE(same_colour(*find_text(drawn, "0.412 ms worst"), WHITE));
  EXPECT_TRUE(find_text(drawn, "stood down for xPilot"));
  g_degraded = true;
  // Unlike Settings and Instructor, this tab keeps its rows while the link is not connected, since
  // that is when they are needed. Handshaking is already red: being close to connected does not
  // count.
  link.connection = ConnectionState::handshaking;
  link.status.airport = "SAEZ";
  link.status.station = "Ezeiza Tower";
  link.status.runway = "11";
  drawn = draw();
  EXPECT_TRUE(same_colour(*find_text(drawn, "0.412 ms worst  DEGRADED"), RED));
  EXPECT_TRUE(same_colour(*find_text(drawn, "handshaking"), RED));
  EXPECT_TRUE(find_text(drawn, "SAEZ  Ezeiza Tower  runway 11"));
}

}  // namespace
}  // namespace avrel::plugin
