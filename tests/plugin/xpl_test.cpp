// The real AvrelATC.xpl loaded into the fake host with dlopen: what X-Plane
// would see of it, from load to unload.

#include "log_lines.hpp"
#include "process_helpers.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>

#include <gtest/gtest.h>


#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using avrel::fake_xplane::FakeHost;
using avrel::fake_xplane::MenuItem;
using avrel::fake_xplane::Profile;

using avrel::plugin::testing::has_line;

// "YYYY-MM-DDTHH:MM:SS.uuuuuuZ  PLUGIN  <7-char tag>  INFO   <text>"
bool shaped_like_a_core_log_line(std::string_view l) {
  // In the pattern a 'd' stands for one digit and every other character for itself, so the fixed
  // part covers the 27-character time stamp and the padded PLUGIN column, 37 characters in all.
  constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd.ddddddZ  PLUGIN  ";
  // The least length is 37 + 7 + 9 + 1 = 54, so at least one character of text must follow the
  // level column. It also keeps the indexing and both substr calls below within the line.
  if (l.size() < pattern.size() + 7 + 9 + 1) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool ok = pattern[i] == 'd' ? (l[i] >= '0' && l[i] <= '9') : l[i] == pattern[i];
    if (!ok) return false;
  }
  // The tag column is compared with its padding: "ATC" must be followed by four blanks, while
  // "SESSION" fills all seven places.
  const std::string_view tag = l.substr(pattern.size(), 7);
  const bool known = tag == "PILOT  " || tag == "ATC    " || tag == "AUDIO  " || tag == "SIM    " ||
                     tag == "IPC    " || tag == "SESSION" || tag == "SYSTEM ";
  // Two blanks, INFO and three blanks make the nine characters. A message whose text begins with
  // "WARNING:" still has to carry INFO in this column to pass.
  return known && l.substr(pattern.size() + 7, 9) == "  INFO   ";
}

// Where the plug-in looks for the core's program, beside the folders it is given.
#ifdef _WIN32
const std::string kInFakeXPlane = "/fake-xplane\\Resources\\plugins\\AvrelATC\\Resources\\win\\AvrelCore.exe";
// Appended to the folder two levels above the .xpl file, so it starts with a separator. The
// separators must match the logged path exactly, as the tests compare whole lines.
const std::string kBesideThePlugin = "\\Resources\\win\\AvrelCore.exe";
const std::string kNotFound = "AvrelCore.exe not found";
#else
// The same program looked for under the fake host's own root folder, the first of the two
// candidates that are logged.
const std::string kInFakeXPlane = "/fake-xplane/Resources/plugins/AvrelATC/Resources/lin/AvrelCore";
const std::string kBesideThePlugin = "/Resources/lin/AvrelCore";
const std::string kNotFound = "AvrelCore not found";
#endif

// A copy of the plug-in in a folder of its own, so that no core stands beside
// it whatever the tree lays out there (the Windows tree puts AvrelCore.exe
// where the plug-in looks for it).
std::string plugin_copy_in(const std::filesystem::path& folder) {
  const std::filesystem::path built(AVREL_PLUGIN_XPL);
  // The built file's name and its parent folder's name are kept: /b/p/f.xpl becomes
  // <folder>/AvrelATC/p/f.xpl. Going up two levels from the copy therefore lands in AvrelATC,
  // where Resources is looked for.
  std::filesystem::path copy = folder / "AvrelATC" / built.parent_path().filename() / built.filename();
  // On Windows this turns forward slashes into backslashes, so the string returned can be compared
  // with the path the plug-in logs.
  copy.make_preferred();
  // copy_file does not create folders, so this has to come first.
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(built, copy, std::filesystem::copy_options::overwrite_existing);
  return copy.string();
}

// Common ground for the tests: a private copy of the plug-in, a controlled environment and the one
// shared fake host. Members are built in the order written, and both the copy and APPDATA need the
// scratch folder, so dir has to stay above them. TearDown runs before the members are destroyed,
// so the library is unloaded before its folder's owner goes.
class Xpl : public ::testing::Test {
 protected:
  // One host serves every test in the process, which is why SetUp resets it.
  FakeHost& host = FakeHost::get();
  // The run folder in a scratch place, and no core to be found.
  avrel::plugin::testing::ScratchDir dir;
  std::string xpl = plugin_copy_in(dir.path());
  avrel::plugin::testing::EnvVar appdata{"APPDATA", dir / "appdata"};
  // A value left in the developer's own environment could lead the plug-in to a core and change
  // the lines the tests expect.
  avrel::plugin::testing::EnvVar no_core{"AVREL_CORE_PATH", std::nullopt};
  void SetUp() override { host.reset(); }
  void TearDown() override {
    // Tests may leave the plug-in loaded, enabled or already unloaded, and a failed ASSERT leaves
    // it wherever it was. The check lets one TearDown serve all of these.
    if (host.loaded()) host.unload();
  }
  // Kept out of SetUp because several tests change the host before loading: its versions, symbols,
  // other plug-ins or log hook. ASSERT_TRUE needs a function returning void, and it ends this
  // helper, not the test that called it.
  void load() { ASSERT_TRUE(host.load(xpl)); }
  int status(const char* name) { return host.get_int(std::string("avrelatc/status/") + name); }
  // Reads the five radio overrides in a fixed order: ATIS, then receive and transmit for com1,
  // then the same for com2. {1, 1, 0, 0, 0} thus means ATIS on and com1 receive overridden.
  std::vector<int> atc() {
    std::vector<int> v;
    for (const char* n : {"sim/atc/atis_enabled", "sim/atc/com1_rx_override", "sim/atc/com1_tx_override",
                          "sim/atc/com2_rx_override", "sim/atc/com2_tx_override"}) {
      v.push_back(host.get_int(n));
    }
    return v;
  }
};

// The whole log of each stage is compared as one vector, so an added, lost or reordered line fails
// the test. Clearing the log between stages keeps one stage's lines out of the next.
TEST_F(Xpl, StartsEnablesAndDisablesWithItsExactLogLines) {
  load();
  EXPECT_EQ(host.plugin_name(), "Avrel ATC AI");
  EXPECT_EQ(host.plugin_signature(), "ai.avrelatc.plugin");
  EXPECT_EQ(host.plugin_description(), "AI air traffic control and virtual instructor.");
  EXPECT_TRUE(host.feature_enabled("XPLM_USE_NATIVE_PATHS"));
  EXPECT_EQ(host.log_texts(),
            (std::vector<std::string>{
                "starting — version 2.41 beta", "native paths on, dataref notifications on",
                "host: X-Plane 12.0.4 (raw 12040), XPLM 411, host 1 | XPLMSound yes | sim/atc/* yes",
                "published 10 status datarefs under avrelatc/"}));
  // Published at start: another plug-in resolves them in its own enable, which may come before ours.
  EXPECT_TRUE(host.is_registered("avrelatc/status/sidecar_connected"));
  host.clear_log();
  host.enable();
  EXPECT_EQ(host.log_texts(),
            (std::vector<std::string>{
                "datarefs resolved 178, missing 0",
                "radio: no other radio client detected — we own the radio",
                "ptt: registered avrelatc/ptt, avrelatc/ptt_com2, avrelatc/interphone",
                "radio: saved original state — atis_enabled=1, com1 rx/tx=0/0, com2 rx/tx=0/0",
                "radio: engaged — native ATIS silenced, rx/tx released",
                "navigator plan: reading the pilot's primary flight plan (SDK 4.1)",
                "injector: 50 writable datarefs resolved",
                "locating sidecar — plugin reports its path as \"" + xpl + "\"",
                "  not here: " + kInFakeXPlane,
                "  not here: " + std::filesystem::path(xpl).parent_path().parent_path().string() +
                    kBesideThePlugin,
                "WARNING: sidecar did not start — " + kNotFound +
                    " — see the candidate paths logged above; set AVREL_CORE_PATH to override",
                "the plugin remains loaded but inert; voice features are unavailable",
                "enabled",
            }));
  // These 3 s at 60 frames per second give the 180 frames named in the frame time line below.
  host.run_for(3.0F);
  host.clear_log();
  host.disable();
  EXPECT_EQ(host.log_texts(),
            (std::vector<std::string>{
                "frame time: worst 0.000 ms over 180 frames (budget 0.3 ms)",
                "ptt: unregistered — 0 presses, 0 refused while another client had the radio",
                "radio: released — every overridden dataref restored to its original value",
                "disabled",
            }));
  host.clear_log();
  // Disabling must not withdraw the datarefs; the check after the stop shows where they do go.
  EXPECT_TRUE(host.is_registered("avrelatc/status/sidecar_connected")) << "kept until the stop";
  host.stop();
  EXPECT_EQ(host.log_texts(), std::vector<std::string>{"stopped"});
  EXPECT_FALSE(host.is_registered("avrelatc/status/sidecar_connected"));
}

TEST_F(Xpl, BuildsItsMenuAndTakesItDown) {
  load();
  host.enable();
  EXPECT_EQ(host.plugins_menu(), std::vector<std::string>{"Avrel ATC AI"});
  std::vector<std::string> names;
  for (const MenuItem& item : host.menu("Avrel ATC AI")) {
    // Separators get a visible mark, so their place in the menu is compared along with the names.
    names.push_back(item.separator ? "---" : item.name);
    // One comparison covers both cases: the update entry must be greyed out, and everything else,
    // the separator included, must be enabled.
    EXPECT_EQ(item.enabled, item.name != "Update AvrelATC...") << item.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"About", "Settings", "Instructor", "Diagnostics", "---",
                                             "Open AvrelATC Setup...", "Update AvrelATC...",
                                             "Write diagnostics to Log.txt"}));
  // Longer than the 2 s a flight phase must hold before it is reported, so the diagnostics below
  // say "parked".
  host.run_for(2.5F);
  host.clear_log();
  ASSERT_TRUE(host.click_menu("Avrel ATC AI", "Write diagnostics to Log.txt"));
  const auto log = host.log_texts();
  // The size is asserted before indexing. Five lines are required, but only the first three are
  // compared word for word.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0], "menu: About — X-Plane 12.0.4 (raw 12040), XPLM 411, host 1 | XPLMSound yes | sim/atc/* yes");
  EXPECT_EQ(log[1], "menu: sidecar not running, IPC idle");
  EXPECT_EQ(log[2], "menu: aircraft C172 (N172SP), phase parked");
  host.disable();
  EXPECT_TRUE(host.plugins_menu().empty());
  EXPECT_TRUE(host.menu("Avrel ATC AI").empty());
}

TEST_F(Xpl, TheMenuOpensThePanelAndTheSetupProgram) {
  load();
  host.enable();
  host.run_for(1.0F);
  ASSERT_TRUE(host.click_menu("Avrel ATC AI", "Diagnostics"));
  ASSERT_EQ(host.window_count(), 1u);
  EXPECT_EQ(host.window_info(0).title, "Avrel ATC AI");
  std::vector<std::string> texts;
  for (const auto& d : host.draw_window(0)) texts.push_back(d.text);
  // The panel's callbacks reach the plug-in: the link's state and the radio's text.
  EXPECT_TRUE(has_line(texts, "Sidecar"));
  EXPECT_TRUE(has_line(texts, "idle"));
  EXPECT_TRUE(has_line(texts, "engaged"));
  ASSERT_TRUE(host.click_menu("Avrel ATC AI", "Settings"));
  // Emptied first, so that text from the Diagnostics drawing cannot satisfy the check on the
  // Settings page.
  texts.clear();
  for (const auto& d : host.draw_window(0)) texts.push_back(d.text);
  EXPECT_TRUE(has_line(texts, "disconnected"));

  host.clear_log();
  ASSERT_TRUE(host.click_menu("Avrel ATC AI", "Open AvrelATC Setup..."));
  const std::string not_installed =
      "setup: AvrelATC Setup is not installed where the plugin can find it - download it from https://avrelatc.app";
  // The opener's own thread says so; X-Plane's log gets it from the main thread's next frame.
  EXPECT_TRUE(avrel::plugin::testing::wait_until([&] {
    host.run_frames(1);
    return has_line(host.log_texts(), not_installed);
  }));
  // Covers every line logged since the clear: a line written straight from the opener's thread
  // would show a different thread id here.
  for (const auto& line : host.log()) EXPECT_EQ(line.thread, std::this_thread::get_id()) << line.text;
  host.disable();
  EXPECT_EQ(host.window_count(), 0u);
}

// A setup opener held inside the host's log, with the plug-in's code above it
// on its stack, while X-Plane stops and unloads the plug-in.
namespace held_opener {
// Set by the opener's thread and polled by the test's, hence atomic. The first says the opener has
// reached the gate, the second that its thread has run its exit destructors.
std::atomic<bool> held{false}, ended{false};
// Opened by the test; the opener waits at it.
struct Gate {
  std::mutex mutex;
  std::condition_variable opened_cv;
  bool opened = false;
  void open() {
    {
      // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
      // then sleep for good.
      std::lock_guard lock(mutex);
      opened = true;
    }
    opened_cv.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    opened = false;
  }
  void wait() {
    std::unique_lock lock(mutex);
    // The predicate lets a thread pass at once if the gate is already open, and sends it back to
    // sleep after a spurious wake-up.
    opened_cv.wait(lock, [&] { return opened; });
  }
} let_go;
#ifdef _WIN32
// Written by the opener before it sets held, so the test may read it once it has seen held become
// true.
HANDLE thread = nullptr;
#else
// Destroyed as the thread exits, when no code of the plug-in's is left on its stack.
struct EndMarker {
  ~EndMarker() { ended.store(true); }
};
#endif
// Called from the log hook on the opener's thread. It first leaves the means to observe the
// thread's end, then announces itself, then blocks; announcing earlier would let the test go on
// before those means exist.
void hold_here() {
#ifdef _WIN32
  // GetCurrentThread gives a pseudo-handle that means whichever thread uses it. Duplicating it
  // yields a real handle the test's thread can wait on, and SYNCHRONIZE is the only right that
  // waiting needs.
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0);
#else
  // Constructed when the thread first passes this line and destroyed when that thread exits, not
  // when this function returns.
  thread_local EndMarker marker;
  static_cast<void>(marker);
#endif
  held.store(true);
  let_go.wait();
}
}  // namespace held_opener

// Linux: X-Plane closes the file only after XPluginStop, and the stop waits
// for the opener (let go as the stop begins). Windows: the opener keeps the
// file loaded itself, past the host's unload, until it has ended.
TEST_F(Xpl, ASetupOpenerStillAtWorkKeepsThePluginsCodeUntilItHasEnded) {
  namespace held = held_opener;
  // These are globals that outlive a test, so a repeated run in the same process would otherwise
  // begin with the gate open and both flags set.
  held::held = false;
  held::let_go.close();
  held::ended = false;
  const std::thread::id main_thread = std::this_thread::get_id();
  // The hook sees the raw text with its "[AvrelATC] " prefix and line end, unlike log_texts().
  // Holding the main thread here would hang the test, since that thread is the one that opens the
  // gate.
  host.set_log_hook([main_thread](const std::string& text) {
    // The opener's line, on its own thread (the main thread writes it to the log later).
    if (text.starts_with("[AvrelATC] setup: ") && std::this_thread::get_id() != main_thread) {
      held::hold_here();
    } else if (text == "[AvrelATC] stopped\n") {
#ifndef _WIN32
      // Opened from inside the stop rather than before it, so the opener is still held when the
      // stop begins and the wait for it is really put to the test.
      held::let_go.open();
#endif
    }
  });
  load();
  host.enable();
  ASSERT_TRUE(host.click_menu("Avrel ATC AI", "Open AvrelATC Setup..."));
  // Without this wait, disable and stop could run before the opener had reached the hook, and the
  // test would prove nothing.
  ASSERT_TRUE(avrel::plugin::testing::wait_until([] { return held::held.load(); }));
  host.disable();
  host.stop();
#ifdef _WIN32
  host.unload();
  const std::wstring file = std::filesystem::path(xpl).wstring();
  // Gone already, the opener is left held: let go, it would return into freed code.
  ASSERT_NE(GetModuleHandleW(file.c_str()), nullptr) << "the plug-in was unloaded under a running opener";
  // Only now may the opener return into the plug-in's code, as the check above has shown that the
  // file is still loaded.
  held::let_go.open();
  // The limit is 60 s, so an opener that never ends fails the test instead of hanging it.
  ASSERT_EQ(WaitForSingleObject(held::thread, 60'000), WAIT_OBJECT_0);
  CloseHandle(held::thread);
  // Its exit let go of the last reference. Its line is not in X-Plane's log:
  // an opener's lines wait for the main thread, which the plug-in no longer has.
  EXPECT_EQ(GetModuleHandleW(file.c_str()), nullptr);
#else
  // Read straight after stop() with no polling, because the stop itself must have done the
  // waiting.
  EXPECT_TRUE(held::ended) << "XPluginStop returned with an opener still running";
  // If the check above failed, this still gives the opener time to end, so that unload() does not
  // take the code from under it.
  ASSERT_TRUE(avrel::plugin::testing::wait_until([] { return held::ended.load(); }));
  host.unload();
  // No frame has run since the opener was let go, so the line has to reach the log without one.
  EXPECT_TRUE(has_line(host.log_texts(), "setup: AvrelATC Setup is not installed where the plugin can find it - "
                                         "download it from https://avrelatc.app"));
#endif
}

TEST_F(Xpl, PublishesStatusDatarefsReadThroughTheirAccessors) {
  load();
  host.enable();
  EXPECT_EQ(status("protocol_version"), 24);  // before any core
  EXPECT_EQ(host.get_bytes("avrelatc/version", 0, 64), "2.41 beta");
  // Offset 5 skips "2.41 ", and the 10 bytes asked for are cut to the 4 that remain.
  EXPECT_EQ(host.get_bytes("avrelatc/version", 5, 10), "beta");
  // A negative offset yields nothing rather than reading ahead of the text.
  EXPECT_EQ(host.get_bytes("avrelatc/version", -3, 10), "");
  // "2.41 beta" is 4 + 1 + 4 = 9 bytes; no terminating zero is counted.
  EXPECT_EQ(host.bytes_size("avrelatc/version"), 9);
  EXPECT_FALSE(host.is_writable("avrelatc/status/ptt"));
  EXPECT_EQ(status("flight_phase"), 0);
  host.run_for(3.0F);  // parked after its 2 s hold
  EXPECT_EQ(status("flight_phase"), 1);
  EXPECT_EQ(status("radio_engaged"), 1);
  EXPECT_EQ(status("sidecar_connected"), 0);
  EXPECT_EQ(status("degraded"), 0);

  host.command_begin("avrelatc/ptt");
  EXPECT_EQ(status("ptt"), 1);
  EXPECT_EQ(status("ptt_channel"), 1);
  EXPECT_EQ(host.get_int("sim/atc/com1_tx_override"), 1);
  // The two commands overlap on purpose. Letting go of ptt clears the com1 transmit override, yet
  // ptt and its channel both stay 1 because the interphone is still held. They fall to 0 only when
  // that is released too.
  host.command_begin("avrelatc/interphone");
  host.command_end("avrelatc/ptt");
  EXPECT_EQ(status("ptt"), 1);
  EXPECT_EQ(status("ptt_channel"), 1);
  EXPECT_EQ(host.get_int("sim/atc/com1_tx_override"), 0);
  host.command_end("avrelatc/interphone");
  EXPECT_EQ(status("ptt"), 0);
  EXPECT_EQ(status("ptt_channel"), 0);

  host.disable();
  // Command handlers go at disable, whereas the datarefs last until the stop.
  EXPECT_EQ(host.handler_count("avrelatc/ptt"), 0);
  EXPECT_TRUE(host.has_dataref("avrelatc/status/ptt")) << "published from start to stop";
  host.stop();
  EXPECT_FALSE(host.has_dataref("avrelatc/status/ptt"));
  EXPECT_FALSE(host.has_dataref("avrelatc/version"));
}

TEST_F(Xpl, TwoEnableDisableCyclesRestoreTheOverridesSavedAtTheFirst) {
  // Set before the load so that one saved value differs from the host's default, and a restore
  // that merely wrote defaults would be noticed.
  host.set_int("sim/atc/com1_rx_override", 1);
  load();
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    host.enable();
    EXPECT_EQ(atc(), (std::vector<int>{0, 0, 0, 0, 0}));
    // Three loops on each enable and none after each disable; a loop left behind would show up in
    // the second cycle.
    EXPECT_EQ(host.live_flight_loops(), 3u);
    host.run_for(1.0F);
    host.disable();
    EXPECT_EQ(atc(), (std::vector<int>{1, 1, 0, 0, 0}));
    EXPECT_EQ(host.live_flight_loops(), 0u);
    host.set_int("sim/atc/atis_enabled", 0);  // not what was saved: the next release still restores 1
  }
  const auto log = host.log_texts();
  // The state is saved once for both cycles. Saving again on the second enable would record the 0
  // written at the end of the first cycle and lose the original 1.
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "radio: saved original state — atis_enabled=1, com1 rx/tx=1/0, com2 rx/tx=0/0"),
            1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "enabled"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "disabled"), 2);
  host.stop();
  host.unload();
  EXPECT_FALSE(host.loaded());
  // A fresh load starts from nothing saved.
  load();
  // The new load must save this 0 instead of the 1 restored earlier. com1 receive is still 1 in
  // the expected line because the host keeps its values across the unload.
  host.set_int("sim/atc/atis_enabled", 0);
  host.clear_log();
  host.enable();
  EXPECT_TRUE(has_line(host.log_texts(),
                       "radio: saved original state — atis_enabled=0, com1 rx/tx=1/0, com2 rx/tx=0/0"));
  host.disable();
}

TEST_F(Xpl, StandsDownWhileANetworkClientIsOnline) {
  host.add_plugin("org.vatsim.xpilot", "xPilot");
  host.define("xpilot/login/status", avrel::fake_xplane::Type::Int);
  load();
  host.enable();
  // The client is present but not logged in, which gives 1; once its login status is set, the
  // value becomes 2 and the radio is given up.
  EXPECT_EQ(status("conflict"), 1);
  host.set_int("xpilot/login/status", 1);
  // The change of login status is picked up while frames run, so some time must pass before the
  // checks.
  host.run_for(0.5F);
  EXPECT_EQ(status("conflict"), 2);
  EXPECT_EQ(status("radio_engaged"), 0);
  EXPECT_EQ(atc(), (std::vector<int>{1, 0, 0, 0, 0}));
  // This press is refused: it neither raises ptt nor touches the transmit override, and it is
  // counted as the "1 refused" logged at disable.
  host.command_begin("avrelatc/ptt");
  EXPECT_EQ(status("ptt"), 0);
  EXPECT_EQ(host.get_int("sim/atc/com1_tx_override"), 0);
  host.disable();
  EXPECT_TRUE(has_line(host.log_texts(),
                       "ptt: unregistered — 0 presses, 1 refused while another client had the radio"));
}

TEST_F(Xpl, WithoutSoundItStaysInert) {
  // Has to precede the load, since the host line logged at start already reports the missing
  // sound. The same call leads to the pre-4.1 flight plan line at enable.
  host.grant_symbols(false, false);
  load();
  EXPECT_TRUE(has_line(host.log_texts(),
                       "host: X-Plane 12.0.4 (raw 12040), XPLM 411, host 1 | XPLMSound NO (the voice side will not "
                       "start) | sim/atc/* yes"));
  host.clear_log();
  host.enable();
  const auto log = host.log_texts();
  EXPECT_TRUE(has_line(log, "navigator plan: reading the single FMS (pre-4.1 SDK)"));
  // Guards the iterator arithmetic below, which needs at least three lines.
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(log.end() - 3, log.end()),
            (std::vector<std::string>{
                "NOT STARTING: this X-Plane has no XPLMSound (it arrived in X-Plane 12.04; AvrelATC supports 12.4 "
                "and later) — X-Plane 12.0.4 (raw 12040), XPLM 411, host 1 | XPLMSound NO (the voice side will not "
                "start) | sim/atc/* yes",
                "the plugin remains loaded but inert; update X-Plane to use AvrelATC", "enabled"}));
  // Inert concerns the voice side only: the flight loops, the full menu, the flight phase and
  // push-to-talk must all still work.
  EXPECT_EQ(host.live_flight_loops(), 3u);
  // Seven entries and the separator.
  EXPECT_EQ(host.menu("Avrel ATC AI").size(), 8u);
  host.run_for(3.0F);
  EXPECT_EQ(status("flight_phase"), 1);
  host.command_begin("avrelatc/ptt");
  EXPECT_EQ(status("ptt"), 1);
  host.command_end("avrelatc/ptt");
  host.disable();
}

TEST_F(Xpl, OnAHostWithoutSimAtcItSaysSoAndLeavesTheRadio) {
  // Replaces the host that SetUp prepared, so the versions and features must be set after it and
  // before the load.
  host.reset(Profile::no_sim_atc);
  host.set_versions(11550, 303, 1);
  host.set_features(false, true);
  load();
  const auto start = host.log_texts();
  EXPECT_TRUE(has_line(start, "WARNING: host does not support XPLM_USE_NATIVE_PATHS"));
  EXPECT_TRUE(has_line(start, "native paths OFF, dataref notifications on"));
  EXPECT_TRUE(has_line(start, "WARNING: host is older than X-Plane 12. AvrelATC needs X-Plane 12.4 or later; the "
                              "voice side will not start."));
  EXPECT_TRUE(has_line(start, "host: X-Plane 11.5.5 (raw 11550), XPLM 303, host 1 | XPLMSound yes | sim/atc/* NO "
                              "(native ATC cannot be overridden)"));
  host.enable();
  const auto log = host.log_texts();
  // 170 + 8 = 178, the same total as on a host that has them all.
  EXPECT_TRUE(has_line(log, "datarefs resolved 170, missing 8"));
  EXPECT_TRUE(has_line(log, "  MISSING dataref: sim/atc/atis_enabled"));
  EXPECT_TRUE(has_line(log, "radio: host has no sim/atc datarefs — not taking the radio"));
  EXPECT_TRUE(has_line(log, "radio: overrides unavailable on this host — the native ATC may talk over us"));
  EXPECT_EQ(status("radio_engaged"), 0);
  host.disable();
}

TEST_F(Xpl, DegradesWhenSamplingIsSlowAndStaysDegradedAcrossEnables) {
  load();
  host.enable();
  // The limit is 1.0 ms, which 20 reads at 50 µs already use up.
  host.set_read_cost_ns(50'000);  // every dataref read costs 50 µs: each sample takes several ms
  // The warning comes at the third slow frame, so three frames are just enough to bring it.
  host.run_frames(3, 0.2F);
  EXPECT_TRUE(has_line(host.log_texts(),
                       "WARNING: frame time exceeded 1.0 ms 3 times — entering degraded mode (sampling slowed)"));
  host.run_frames(3, 0.2F);
  EXPECT_EQ(status("degraded"), 1);
  EXPECT_GT(host.get_float("avrelatc/status/frame_ms"), 1.0F);
  host.disable();
  const auto log = host.log_texts();
  // Searched from the back, so it finds the line that the disable above has written.
  const auto last_frame_line = std::find_if(log.rbegin(), log.rend(), [](const std::string& l) {
    return l.starts_with("frame time: worst ");
  });
  ASSERT_NE(last_frame_line, log.rend());
  EXPECT_TRUE(last_frame_line->ends_with(" — DEGRADED")) << *last_frame_line;
  // With reads free again, a degraded state after the next enable can only be the one carried
  // over, not a fresh slowdown.
  host.set_read_cost_ns(0);
  host.enable();
  host.run_frames(3, 0.2F);
  EXPECT_EQ(status("degraded"), 1);
  host.disable();
}

TEST_F(Xpl, WritesTheSharedLogFileInTheCoresColumns) {
  const auto path = dir.path() / "avrel-plugin-log";
  {
    // The variable is needed only during the load, so its scope ends there; later lines still go
    // to the file chosen then.
    const avrel::plugin::testing::EnvVar log_file("AVREL_LOG_FILE", path.string());
    load();  // a fresh load decides on the file at its first line
  }
  host.enable();
  host.disable();
  host.stop();
  host.unload();
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  // Closed before the removal, because Windows would not delete a file this test itself still
  // holds open.
  in.close();
  std::error_code still_open;  // the plug-in never closes its log file; Windows keeps an open file
  // The overload with an error code does not throw, so a file that cannot be removed does not fail
  // the test.
  std::filesystem::remove(path, still_open);
  // front() below needs at least one line.
  ASSERT_FALSE(lines.empty());
  for (const auto& l : lines) {
    EXPECT_TRUE(shaped_like_a_core_log_line(l)) << l;
  }
  EXPECT_TRUE(lines.front().ends_with("  PLUGIN  SYSTEM   INFO   starting — version 2.41 beta")) << lines.front();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.ends_with("PLUGIN  PILOT    INFO   ptt: registered avrelatc/ptt, avrelatc/ptt_com2, avrelatc/interphone");
  }));
  // The log is not cleared in this test, so each line the host received from load to unload must
  // have its counterpart in the file.
  EXPECT_EQ(host.log().size(), lines.size());
  for (const auto& entry : host.log()) {
    EXPECT_EQ(entry.thread, std::this_thread::get_id());
  }
}

}  // namespace
