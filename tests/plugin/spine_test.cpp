// The plug-in's spine in process: enable and disable, the flight loops in
// virtual time, the push-to-talk glue, the menu and the messages, with
// recording stand-ins for the link, the core process, radio audio and windows.

#include "log_lines.hpp"
#include "../support/scoped_env.hpp"
#include "test_ports.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/plugin.hpp>
#include <avrel/plugin/radio_audio.hpp>
#include <avrel/plugin/windows.hpp>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using testing::RecordingAudio;
using testing::RecordingLink;
using testing::RecordingUi;
using testing::ReadySidecar;

using testing::has_line;
// Returns the log from the first line equal to the one given down to the end, so a test can
// compare a whole tail and ignore what came before it. If the line is absent the result is empty,
// and the comparison fails on that instead of reading past the end. The strings are copied, so
// passing a temporary log is fine.
std::vector<std::string> lines_from(const std::vector<std::string>& lines, std::string_view first) {
  auto it = std::find(lines.begin(), lines.end(), std::string(first));
  return {it, lines.end()};
}

// Every test gets fresh recorders, but the fake host is one object shared by the whole process,
// which is why SetUp resets it. Tests script the recorders and the host first, then call
// start_and_enable, then move virtual time forward.
class Spine : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  ReadySidecar sidecar;
  RecordingLink link;
  RecordingAudio audio;
  RecordingUi ui;
  std::unique_ptr<Plugin> plugin;
  // Link and audio both write here, so the order of calls across the two ports can be checked. It
  // is declared after the plug-in and so would be destroyed before it, were it not for the
  // explicit reset in TearDown.
  std::vector<std::string> journal;

  void SetUp() override {
    host.reset();
    link.journal = &journal;
    audio.journal = &journal;
  }
  void TearDown() override {
    // The plug-in goes first, while the ports it was given, the journal and the clock are all
    // still in place. Clearing the clock afterwards keeps one test's clock from reaching the next.
    plugin.reset();
    host::set_clock(nullptr);
  }
  // An ASSERT leaves only this helper, not the test that called it. If start does not return 1,
  // the failure is recorded, enable is skipped and the test body carries on with a plug-in that
  // was never enabled.
  void start_and_enable() {
    // Ports is filled by position, so the order of the pointers must follow its declaration. The
    // pointers refer to members of the fixture, which therefore have to outlive the plug-in.
    plugin = std::make_unique<Plugin>(Ports{&sidecar, &link, &audio, &ui});
    // X-Plane's start call hands the plug-in three 256-byte buffers to fill; these play that part.
    char name[256], signature[256], description[256];
    ASSERT_EQ(plugin->start(name, signature, description), 1);
    plugin->enable();
  }
  int status(const char* name) { return host.get_int(std::string("avrelatc/status/") + name); }
};

TEST_F(Spine, ThreeFramesOverBudgetInARowSlowSamplingForGood) {
  start_and_enable();
  // Frame costs in nanoseconds: 1.2 ms, 1.0 ms and 0.1 ms.
  constexpr std::int64_t over = 1'200'000, exact = 1'000'000, under = 100'000;
  // Exactly 1.0 ms is within budget; two over, one under, two over never degrade.
  link.frame_costs_ns = {exact, exact, exact, over, over, under, over, over, under};
  // Nine frames use up the nine scripted costs. The longest run over budget is two frames, because
  // the 0.1 ms frame in between starts the count again, so the limit of three is not reached
  // although four frames were over in all.
  host.run_frames(9, 0.2F);
  EXPECT_FALSE(plugin->degraded());
  EXPECT_FLOAT_EQ(plugin->worst_ms(), 1.2F);
  EXPECT_EQ(host.get_float("avrelatc/status/frame_ms"), 1.2F);  // the window's worst, as the next sample carries it

  // The third consecutive 1.2 ms frame is the one that tips the plug-in into degraded mode.
  link.frame_costs_ns = {over, over, over};
  host.run_frames(3, 0.2F);
  EXPECT_TRUE(plugin->degraded());
  EXPECT_TRUE(has_line(host.log_texts(),
                       "WARNING: frame time exceeded 1.0 ms 3 times — entering degraded mode (sampling slowed)"));
  // Only the difference counts, since samples were already sent at the normal rate. With a 0.5 s
  // interval and 0.2 s frames a sample falls due at 0.6 s, 1.2 s and 1.8 s, which makes three in 2
  // s.
  const auto before = link.states;
  host.run_frames(10, 0.2F);  // 2 s: every 0.5 s now, that is every third 0.2 s frame
  EXPECT_EQ(link.states - before, 3u);
  EXPECT_EQ(status("degraded"), 1);

  plugin->disable();
  // The 22 frames are the 9, 3 and 10 run above. The worst is still 1.2 ms, as the cheap frames
  // that followed do not lower it.
  EXPECT_TRUE(has_line(host.log_texts(), "frame time: worst 1.200 ms over 22 frames (budget 0.3 ms) — DEGRADED"));
  // Disabling and enabling again does not lift degraded mode: it belongs to the plug-in object,
  // not to one enabled period.
  plugin->enable();
  host.run_frames(3, 0.2F);
  EXPECT_TRUE(plugin->degraded());
  EXPECT_EQ(status("degraded"), 1);
}

TEST_F(Spine, TheNavigatorResendsAnUnchangedPlanEvery30SecondsAndRetriesARefusal) {
  host.set_flight_plan({{1, "LSZH", 1416, 47.46F, 8.55F}, {512, "KLO", 5000, 47.45F, 8.55F}}, 1);
  // A refused plan must not be remembered as sent, or the retry would wait for the 30 s resend.
  link.accept_plans = false;
  start_and_enable();
  host.run_frames(1, 0.2F);  // the navigator's first call: refused
  EXPECT_TRUE(link.plans.empty());
  link.accept_plans = true;
  // The retry comes one frame, 0.2 s, after the refusal, with the plan itself unchanged.
  host.run_frames(1, 0.2F);
  ASSERT_EQ(link.plans.size(), 1u);
  EXPECT_EQ(link.plans[0].count, 2u);
  EXPECT_EQ(link.plans[0].active_index, 1);
  // 29.0 s after the accepted send is still too early. The further 1.4 s brings the total to 30.4
  // s, past the 30 s interval, and exactly one resend follows.
  host.run_for(29.0F, 0.2F);
  EXPECT_EQ(link.plans.size(), 1u);
  host.run_for(1.4F, 0.2F);
  EXPECT_EQ(link.plans.size(), 2u);
  // A changed plan does not wait for the interval; the next frame sends it.
  host.set_flight_plan({{1, "LSZH", 1416, 47.46F, 8.55F}}, 0);
  host.run_frames(1, 0.2F);
  EXPECT_EQ(link.plans.size(), 3u);
  EXPECT_EQ(link.plans.back().count, 1u);
}

TEST_F(Spine, APressCutsAPlayingTransmissionBeforeItIsQueued) {
  start_and_enable();
  audio.playing = true;
  host.command_begin("avrelatc/ptt");
  // The shared journal proves the order: the sound is stopped before the press reaches the link.
  // Two separate recorders could show only that both happened.
  EXPECT_EQ(journal, (std::vector<std::string>{"stop playing", "queue press"}));
  EXPECT_TRUE(has_line(host.log_texts(), "ptt: cut the transmission that was playing"));
  EXPECT_EQ(host.get_int("sim/atc/com1_tx_override"), 1);
  // The held time comes from the virtual clock: 750,000,000 ns between begin and end are reported
  // as 750 ms on the release event.
  host.advance_ns(750'000'000);
  host.command_end("avrelatc/ptt");
  EXPECT_EQ(host.get_int("sim/atc/com1_tx_override"), 0);
  ASSERT_EQ(link.events.size(), 2u);
  EXPECT_FALSE(link.events[1].pressed);
  EXPECT_EQ(link.events[1].held_ms, 750u);
}

// Two channels are held at once and released one after the other. The ptt flag must stay at 1
// until the last of them is let go; a release that simply cleared it would report the key as up
// while the interphone is still held.
TEST_F(Spine, PttStatusFollowsTheChannelsStillHeld) {
  start_and_enable();
  host.command_begin("avrelatc/ptt");
  host.command_begin("avrelatc/interphone");
  EXPECT_EQ(status("ptt"), 1);
  EXPECT_EQ(status("ptt_channel"), 3);
  host.command_end("avrelatc/ptt");
  EXPECT_EQ(status("ptt"), 1);
  EXPECT_EQ(status("ptt_channel"), 1);
  host.command_end("avrelatc/interphone");
  EXPECT_EQ(status("ptt"), 0);
  EXPECT_EQ(status("ptt_channel"), 0);

  // With the link refusing events, the press and the release are lost separately, and each leaves
  // its own warning.
  link.accept_events = false;
  host.command_begin("avrelatc/ptt_com2");
  host.command_end("avrelatc/ptt_com2");
  const auto log = host.log_texts();
  EXPECT_TRUE(has_line(log, "WARNING: dropped a PTT press on com2 — sidecar unreachable"));
  EXPECT_TRUE(has_line(log, "WARNING: dropped a PTT release on com2 — sidecar unreachable"));
}

TEST_F(Spine, TheInjectorLoopAppliesQueuedWorkAndRestoresWhenTheCoreIsGone) {
  link.connection = ConnectionState::connected;
  start_and_enable();
  // value_milli is in thousandths, so 6000 reaches the dataref as 6.
  SimWorkItem write;
  write.dataref = "sim/operation/failures/rel_pitot";
  write.value_milli = 6000;
  // Copies the valid write and changes only the target, so the refusal can come only from the
  // dataref's name.
  SimWorkItem bad = write;
  bad.dataref = "sim/flightmodel/position/latitude";
  SimWorkItem restore;
  restore.kind = SimWorkItem::Kind::restore;
  // A restore names the datarefs to put back. Only the vacuum failure is listed here, so the pitot
  // failure has to survive it.
  restore.datarefs = {"sim/operation/failures/rel_vacuum"};
  SimWorkItem vacuum = write;
  vacuum.dataref = "sim/operation/failures/rel_vacuum";
  // The order matters: the vacuum write comes before the restore that undoes it. Two writes are
  // accepted, the latitude is refused and one restore runs, which gives the counts in the log line
  // below.
  link.work = {write, bad, vacuum, restore};
  host.run_for(0.6F, 0.1F);
  EXPECT_TRUE(has_line(host.log_texts(), "injector: 2 written, 1 refused, 1 restores, 0 run ends"));
  EXPECT_EQ(host.get_int("sim/operation/failures/rel_pitot"), 6);
  EXPECT_EQ(host.get_int("sim/operation/failures/rel_vacuum"), 0);

  // Losing the core undoes whatever is still written, without any work item asking for it. The
  // pitot failure goes from 6 back to 0, so a fault cannot outlive the process that asked for it.
  link.connection = ConnectionState::failed;
  host.run_for(0.6F, 0.1F);
  EXPECT_TRUE(has_line(host.log_texts(), "injector: the sidecar is gone - restoring everything it wrote"));
  EXPECT_EQ(host.get_int("sim/operation/failures/rel_pitot"), 0);

  SimWorkItem end;
  // The end of a run names no dataref, yet it also puts back what was written: the same batch sets
  // the pitot failure and leaves it at 0.
  end.kind = SimWorkItem::Kind::transit_end;
  end.dataref.clear();
  link.connection = ConnectionState::connected;
  link.work = {write, end};
  host.run_for(0.6F, 0.1F);
  EXPECT_TRUE(has_line(host.log_texts(), "injector: 1 written, 0 refused, 0 restores, 1 run ends"));
  EXPECT_EQ(host.get_int("sim/operation/failures/rel_pitot"), 0);
}

// The sampler's loop starts the core's transmissions and opens the update
// notice: X-Plane forbids both after the flight model, and the strict host
// ends the test at the first (so every loop runs before it).
TEST_F(Spine, TheSamplerStartsSoundsAndOpensWindowsBeforeTheFlightModel) {
  // The real audio and window classes replace the recorders here, because the host can judge the
  // calling phase only if its own sound and window functions are reached.
  RadioAudio radio;
  Windows windows(&link);
  plugin = std::make_unique<Plugin>(Ports{&sidecar, &link, &radio, &windows});
  char name[256], signature[256], description[256];
  ASSERT_EQ(plugin->start(name, signature, description), 1);
  plugin->enable();
  link.update = true;
  link.status.update_available = "2.42.0";
  link.transmissions.push_back({PttChannel::com1, 24'000, std::vector<std::int16_t>(2'400, 1)});
  host.run_for(0.5F, 0.1F);
  EXPECT_EQ(host.playbacks().size(), 1u);
  EXPECT_EQ(host.window_count(), 1u);
  EXPECT_TRUE(host.breaches().empty());
  // The plug-in holds pointers to radio and windows, which are locals of this test. It has to be
  // destroyed before they leave scope; TearDown would come too late.
  plugin->disable();
  plugin.reset();
}

TEST_F(Spine, MessagesRescanAndRereadOnlyForTheUsersAircraft) {
  start_and_enable();
  host.clear_log();
  // For message 102 the parameter is the aircraft's index, passed as a pointer-sized integer.
  // Index 1 is not the user's aircraft, so nothing may be logged, and the unknown message 999 is
  // ignored as well.
  plugin->receive_message(0, 102, reinterpret_cast<void*>(std::intptr_t{1}));
  plugin->receive_message(0, 999, nullptr);
  EXPECT_TRUE(host.log_texts().empty());
  // Changed before the message arrives, so the B738 in the log shows that the aircraft was read
  // again on message 102.
  host.set_bytes("sim/aircraft/view/acf_ICAO", "B738");
  plugin->receive_message(0, 102, nullptr);
  plugin->receive_message(0, 103, nullptr);
  plugin->receive_message(0, 104, nullptr);
  plugin->receive_message(0, 114, nullptr);
  // The full log is compared, so an extra rescan would fail too. Messages 102 and 104 each rescan
  // for radio clients, 103 is only noted, and 114 announces that datarefs are resolved again.
  EXPECT_EQ(host.log_texts(), (std::vector<std::string>{
                                  "message: aircraft loaded",
                                  "radio: no other radio client detected — we own the radio",
                                  "radio: rescanned — still none (none)",
                                  "aircraft: B738 (N172SP)",
                                  "message: airport loaded",
                                  "message: scenery loaded",
                                  "radio: no other radio client detected — we own the radio",
                                  "radio: rescanned — still none (none)",
                                  "message: datarefs added — re-resolving",
                              }));
  // X-Plane's sound banks go and come back: the player is told of each.
  plugin->receive_message(0, 113, reinterpret_cast<void*>(std::intptr_t{1}));
  plugin->receive_message(0, 112, reinterpret_cast<void*>(std::intptr_t{1}));
  EXPECT_EQ(audio.banks, (std::vector<std::string>{"unloading 1", "loaded 1"}));
}

TEST_F(Spine, ANetworkClientGoingOnlineTakesTheRadioAndBack) {
  host.add_plugin("org.vatsim.xpilot", "xPilot");
  // The status dataref is defined with its initial value, so the client is installed but offline.
  // That gives conflict 1 and leaves the radio engaged; conflict 2, with the radio released, needs
  // the client to be connected.
  host.define("xpilot/login/status", fake_xplane::Type::Int);
  start_and_enable();
  EXPECT_EQ(status("conflict"), 1);
  EXPECT_EQ(status("radio_engaged"), 1);
  EXPECT_EQ(host.get_int("sim/atc/atis_enabled"), 0);

  host.set_int("xpilot/login/status", 1);
  host.run_frames(2, 0.2F);
  EXPECT_TRUE(has_line(host.log_texts(),
                       "radio: xPilot is CONNECTED to a network — standing down. Avrel ATC will not key the radio or "
                       "answer while it is online."));
  EXPECT_EQ(status("conflict"), 2);
  EXPECT_EQ(status("radio_engaged"), 0);
  EXPECT_EQ(host.get_int("sim/atc/atis_enabled"), 1);  // restored
  EXPECT_STREQ(plugin->radio_status_text(), "stood down for xPilot");
  host.command_begin("avrelatc/ptt");
  // While stood down the press is discarded before it reaches the link.
  EXPECT_TRUE(link.events.empty());

  // The client is still installed, so conflict falls back to 1 and not to none, and the radio is
  // engaged again within one frame.
  host.set_int("xpilot/login/status", 0);
  host.run_frames(1, 0.2F);
  EXPECT_TRUE(has_line(host.log_texts(), "radio: xPilot disconnected — taking the radio back"));
  EXPECT_EQ(status("conflict"), 1);
  EXPECT_EQ(status("radio_engaged"), 1);
  EXPECT_STREQ(plugin->radio_status_text(), "engaged");
}

TEST_F(Spine, StandsDownAtStartWhenAClientIsAlreadyOnline) {
  host.add_plugin("org.vatsim.xpilot", "xPilot");
  host.define("xpilot/login/status", fake_xplane::Type::Int);
  // Online before start: the plug-in must notice this while starting up, without a frame having
  // run, and must leave X-Plane's own ATIS switched on.
  host.set_int("xpilot/login/status", 1);
  start_and_enable();
  EXPECT_TRUE(has_line(host.log_texts(), "radio: standing down at startup — xPilot is connected to a network"));
  EXPECT_EQ(host.get_int("sim/atc/atis_enabled"), 1);
  EXPECT_EQ(status("radio_engaged"), 0);
}

TEST_F(Spine, TuningNoisePlaysOnlyForARealChange) {
  start_and_enable();
  host.run_frames(1, 0.2F);  // first sample: from 0, never
  EXPECT_TRUE(audio.tuning.empty());
  host.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 121500);
  // COM1 is heard even with its audio selection off, while COM2 needs its selection on. Of the two
  // frequency changes in this frame, only the COM1 one makes a noise.
  host.set_int("sim/cockpit2/radios/actuators/audio_selection_com1", 0);
  host.set_int("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 122800);  // COM2 audio not selected
  host.run_frames(1, 0.2F);
  EXPECT_EQ(audio.tuning, std::vector<PttChannel>{PttChannel::com1});
  host.set_int("sim/cockpit2/radios/actuators/audio_selection_com2", 1);
  host.set_int("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 121800);
  host.run_frames(1, 0.2F);
  // The list accumulates, so the second entry is the new COM2 noise, and COM1, which did not
  // change in this frame, adds none.
  EXPECT_EQ(audio.tuning, (std::vector<PttChannel>{PttChannel::com1, PttChannel::com2}));
}

TEST_F(Spine, AnUpdateEnablesTheMenuItemAndShowsTheNoticeOnceOnTheGround) {
  start_and_enable();
  // Reads the menu afresh on each call, since the item's state changes during the test. A missing
  // item gives false as well, so only the later true results prove that the item exists.
  auto update_item = [&] {
    for (const auto& item : host.menu("Avrel ATC AI")) {
      if (item.name == "Update AvrelATC...") return item.enabled;
    }
    return false;
  };
  EXPECT_FALSE(update_item());
  link.update = true;
  host.run_for(5.0F, 0.2F);
  EXPECT_TRUE(update_item());
  EXPECT_EQ(ui.notices, 1);
  // The menu item and the notice differ here: the item is set again from what the link reports at
  // each enable, while the notice is remembered across the cycle and not shown twice.
  plugin->disable();
  plugin->enable();
  EXPECT_TRUE(update_item());  // the link still reports it
  host.run_for(5.0F, 0.2F);
  EXPECT_EQ(ui.notices, 1);  // once per loaded plug-in
}

TEST_F(Spine, TheNoticeWaitsWhileAirborne) {
  // Set before the start, so even the first sample is airborne and no early frame can show the
  // notice on the ground.
  host.set_int("sim/flightmodel/failures/onground_any", 0);
  host.set_float("sim/flightmodel/position/y_agl", 1500.0F);
  link.update = true;
  start_and_enable();
  host.run_for(10.0F, 0.2F);
  EXPECT_EQ(ui.notices, 0);
}

TEST_F(Spine, DiagnosticsDescribeTheState) {
  host.set_bytes("sim/aircraft/view/acf_tailnum", "");
  start_and_enable();
  // 3.0 s in frames of 0.2 s are the 15 frames in the report; no costs were scripted, so both
  // times read 0.000.
  host.run_for(3.0F, 0.2F);
  host.clear_log();
  ASSERT_TRUE(host.click_menu("Avrel ATC AI", "Write diagnostics to Log.txt"));
  const auto log = host.log_texts();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[1], "menu: sidecar running, IPC idle");
  EXPECT_EQ(log[2], "menu: aircraft C172 (?), phase parked");
  // Only the beginning of this line is fixed; what follows the sample count is left open, and the
  // failure message prints the whole line.
  EXPECT_TRUE(log[3].starts_with("menu: frame 0.000 ms in the last window, worst 0.000 ms over 15 frames, 0 samples"))
      << log[3];
  EXPECT_EQ(log[4], "menu: radio engaged, conflict none (none), PTT up — 0 presses, 0 refused, 0 events dropped");
  link.connection = ConnectionState::connected;
  host.click_menu("Avrel ATC AI", "Write diagnostics to Log.txt");
  EXPECT_TRUE(has_line(host.log_texts(), "menu: sidecar running, IPC connected v2.41.0-beta"));
  host.click_menu("Avrel ATC AI", "Instructor");
  EXPECT_EQ(ui.panels, std::vector<int>{2});
}

TEST_F(Spine, TheVoiceSideStartsOnlyWithSoundAndACore) {
  start_and_enable();
  EXPECT_TRUE(link.started);
  // All four flight loops exist only while the core was launched. Disabling must remove every one
  // of them, as X-Plane would otherwise call into a disabled plug-in.
  EXPECT_EQ(host.live_flight_loops(), 4u);
  plugin->disable();
  EXPECT_EQ(host.live_flight_loops(), 0u);

  // A core that cannot start is not fatal: enable still completes and three loops remain, but the
  // link is not started.
  sidecar.launch_ok = false;
  host.clear_log();
  plugin->enable();
  EXPECT_FALSE(link.started);
  EXPECT_EQ(host.live_flight_loops(), 3u);
  const auto tail = lines_from(host.log_texts(), "WARNING: sidecar did not start — no program was found");
  EXPECT_EQ(tail, (std::vector<std::string>{"WARNING: sidecar did not start — no program was found",
                                            "the plugin remains loaded but inert; voice features are unavailable",
                                            "enabled"}));
}

}  // namespace
}  // namespace avrel::plugin

namespace avrel::plugin {
namespace {

// XPLMDebugString belongs to X-Plane's main thread (the strict host ends the
// test at any other thread's call): the other threads' lines wait, each
// thread's in its order, until the main thread writes them.
TEST(PluginLog, LinesOfOtherThreadsReachTheLogOnTheMainThreadInOrder) {
  auto& host = FakeHost::get();
  host.reset();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value, because it changes while the threads are already
    // running.
    threads.emplace_back([t] {
      for (int i = 0; i < 100; ++i) log_category(IPC, "thread %d line %d", t, i);
    });
  }
  // All 400 lines are queued before the check below, so an empty log means they were held back and
  // not merely late.
  for (auto& th : threads) th.join();
  EXPECT_TRUE(host.log().empty()) << "written before the main thread took them";
  log("main");  // the main thread's own line comes after those that waited
  const auto lines = host.log();
  ASSERT_EQ(lines.size(), 401u);
  // The next line number expected from each thread. Threads may interleave in any way, so order is
  // checked per thread and not across them.
  int next[4] = {0, 0, 0, 0};
  // Stops before the last entry, which is the main thread's own line and would not match the
  // pattern. Writing k + 1 < size avoids an unsigned wrap on an empty list.
  for (std::size_t k = 0; k + 1 < lines.size(); ++k) {
    const auto& l = lines[k];
    EXPECT_EQ(l.thread, std::this_thread::get_id());
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(l.text.c_str(), "[AvrelATC] thread %d line %d\n", &t, &i), 2) << l.text;
    ASSERT_TRUE(t >= 0 && t < 4);
    EXPECT_EQ(i, next[t]++) << "thread " << t << "'s lines out of order";
  }
  EXPECT_EQ(lines.back().text, "[AvrelATC] main\n");
  EXPECT_TRUE(host.breaches().empty());

  // At most 512 wait; the rest are counted where they were lost.
  host.clear_log();
  std::thread([] {
    for (int i = 0; i < 600; ++i) log_category(IPC, "flood %d", i);
  }).join();
  host::flush_log_queue();
  // Queued after the flush has made room; in the full queue this line would have been dropped too.
  // The result is 512 lines, one notice and this one, 514 in all.
  std::thread([] { log_category(IPC, "after"); }).join();
  host::flush_log_queue();
  const auto flood = host.log_texts();
  ASSERT_EQ(flood.size(), 514u);
  EXPECT_EQ(flood[511], "flood 511");
  EXPECT_EQ(flood[512], "log: 88 lines of other threads were dropped (at most 512 wait for the main thread)");
  EXPECT_EQ(flood[513], "after");

  host.clear_log();
  // Overlong text is cut to 1023 characters, not split into several lines or written past a
  // buffer.
  log("%s", std::string(5000, 'x').c_str());
  const auto cut = host.log_texts();
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0], std::string(1023, 'x'));
}

TEST(HostHelpers, PathsAndSmallFiles) {
  // Both separators are understood on every platform. Taking two components off drops the file
  // name and the platform folder; a path with nothing left to strip, or a count of zero or less,
  // comes back unchanged.
  EXPECT_EQ(host::strip_path_components("/x/plugins/AvrelATC/lin_x64/AvrelATC.xpl", 2), "/x/plugins/AvrelATC");
  EXPECT_EQ(host::strip_path_components("C:\\X\\AvrelATC\\win_x64\\AvrelATC.xpl", 2), "C:\\X\\AvrelATC");
  EXPECT_EQ(host::strip_path_components("AvrelATC.xpl", 2), "AvrelATC.xpl");
  EXPECT_EQ(host::strip_path_components("/a/b", 0), "/a/b");
  EXPECT_EQ(host::strip_path_components("/a/b", -1), "/a/b");

  // The process id keeps test runs that overlap from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() / ("avrel-host-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "setup-path").string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before it
  // is read. Only the first line is returned, trimmed at both ends, including the carriage return.
  std::ofstream(file) << "  /opt/avrel/avrelatc-setup \r\n second line\n";
  EXPECT_EQ(host::read_text_file_trimmed(file), "/opt/avrel/avrelatc-setup");
  std::ofstream(file) << " \t\r\n";
  EXPECT_EQ(host::read_text_file_trimmed(file), "");
  // A missing file reads the same as a blank one, so callers cannot tell the two apart by the
  // result.
  EXPECT_EQ(host::read_text_file_trimmed((dir / "missing").string()), "");
  EXPECT_TRUE(host::is_file(file));
  EXPECT_FALSE(host::is_file(dir.string()));
  EXPECT_TRUE(host::ensure_folder((dir / "a" / "b").string()));
#ifndef _WIN32  // Windows has no such mode bits
  // Made for its owner alone (the token file lives there).
  EXPECT_EQ(std::filesystem::status(dir / "a" / "b").permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
#endif
  // An existing folder is a success, so callers may ask for it each time.
  EXPECT_TRUE(host::ensure_folder((dir / "a" / "b").string()));
  EXPECT_TRUE(host::ensure_folder(file));  // a file of that name counts
  EXPECT_FALSE(host::ensure_folder(""));
  host::delete_file(file);
  EXPECT_FALSE(host::is_file(file));
  std::filesystem::remove_all(dir);
}

#ifdef _WIN32
// The roaming application-data known folder comes first, whatever APPDATA says.
TEST(HostHelpers, TheRunFolderIsTheCoresDataFolder) {
  PWSTR known = nullptr;
  ASSERT_TRUE(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known)));
  // Converted to UTF-8 so that user names outside ASCII survive; the copy is made before the
  // shell's buffer is freed on the next line.
  const std::u8string text = std::filesystem::path(known).u8string();
  CoTaskMemFree(known);
  const std::string expected = std::string(text.begin(), text.end()) + "\\AvrelATC";
  // Once with APPDATA pointing elsewhere and once with no value; the result must be the same.
  for (const auto& appdata : {std::optional<std::string>("C:\\elsewhere\\"), std::optional<std::string>()}) {
    const avrel::test::ScopedEnv variable("APPDATA", appdata);
    EXPECT_EQ(host::run_folder(), expected);
  }
}
#else
TEST(HostHelpers, TheRunFolderIsTheCoresDataFolder) {
  struct Env {
    const char* appdata;
    const char* userprofile;
    const char* home;
    std::string expected;
  };
  // Read before any variable is changed. The trailing slashes are removed because the expected
  // path adds its own.
  const std::string tmp = std::filesystem::temp_directory_path().string();
  std::string tmp_trimmed = tmp;
  while (!tmp_trimmed.empty() && tmp_trimmed.back() == '/') tmp_trimmed.pop_back();
  // The cases follow the order of preference: APPDATA, then AppData/Roaming under USERPROFILE,
  // then the same under HOME, and the temporary folder when none is set. The first also shows that
  // trailing slashes do not double up: /data/roaming// becomes /data/roaming/AvrelATC.
  const Env cases[] = {
      {"/data/roaming//", "/u", "/h", "/data/roaming/AvrelATC"},
      {"", "/u", "/h", "/u/AppData/Roaming/AvrelATC"},
      {nullptr, nullptr, "/h", "/h/AppData/Roaming/AvrelATC"},
      {nullptr, nullptr, nullptr, tmp_trimmed + "/AvrelATC"},
  };
  const auto given = [](const char* v) { return v != nullptr ? std::optional<std::string>(v) : std::nullopt; };
  // All three variables are set or removed for each case, so the real environment of the machine
  // cannot decide the outcome; they are put back at the end of each pass.
  for (const Env& e : cases) {
    const avrel::test::ScopedEnv appdata("APPDATA", given(e.appdata));
    const avrel::test::ScopedEnv profile("USERPROFILE", given(e.userprofile));
    const avrel::test::ScopedEnv home("HOME", given(e.home));
    EXPECT_EQ(host::run_folder(), e.expected);
  }
}
#endif

}  // namespace
}  // namespace avrel::plugin
