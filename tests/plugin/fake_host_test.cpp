// The fake host's own promises that the plug-in's tests lean on: flight-loop
// scheduling, virtual and real time, the symbols it grants, sound playback
// that reads the caller's buffer until completion, and the SDK's rules it
// holds the plug-in to.

#include <avrel/fake_xplane/fake_xplane.hpp>

#include "xplm/xplm.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using avrel::fake_xplane::FakeHost;

std::vector<float> g_elapsed;
float every_half_second(float since, float, int, void*) {
  g_elapsed.push_back(since);
  return 0.5F;
}
int g_frames = 0;
float every_frame(float, float, int, void*) {
  ++g_frames;
  return -1.0F;
}

TEST(FakeHost, RunsFlightLoopsOnTheirScheduleInVirtualTime) {
  auto& host = FakeHost::get();
  host.reset();
  g_elapsed.clear();
  g_frames = 0;
  XPLMCreateFlightLoop_t half{24, xplm_FlightLoop_Phase_AfterFlightModel, &every_half_second, nullptr};
  XPLMCreateFlightLoop_t frame{24, xplm_FlightLoop_Phase_AfterFlightModel, &every_frame, nullptr};
  XPLMCreateFlightLoop_t wrong{16, xplm_FlightLoop_Phase_AfterFlightModel, &every_frame, nullptr};
  EXPECT_EQ(XPLMCreateFlightLoop(&wrong), nullptr);
  void* a = XPLMCreateFlightLoop(&half);
  void* b = XPLMCreateFlightLoop(&frame);
  XPLMScheduleFlightLoop(a, 0.5F, 1);
  XPLMScheduleFlightLoop(b, -1.0F, 1);
  const auto t0 = host.now_ns();
  host.run_frames(60, 0.05F);  // 3 s
  EXPECT_EQ(host.now_ns() - t0, 3'000'000'000);
  EXPECT_EQ(g_frames, 60);
  ASSERT_EQ(g_elapsed.size(), 6u);
  for (float e : g_elapsed) EXPECT_NEAR(e, 0.5F, 1e-6);
  XPLMDestroyFlightLoop(b);
  host.run_frames(10, 0.05F);
  EXPECT_EQ(g_frames, 60);
  EXPECT_EQ(host.live_flight_loops(), 1u);

  host.set_real_time(true);
  const auto r0 = host.now_ns();
  host.run_frames(2, 0.01F);
  EXPECT_GE(host.now_ns() - r0, 20'000'000);
  host.set_real_time(false);
}

TEST(FakeHost, GrantsOrWithholdsTheLookedUpFunctions) {
  auto& host = FakeHost::get();
  host.reset();
  EXPECT_NE(XPLMFindSymbol("XPLMPlayPCMOnBus"), nullptr);
  EXPECT_NE(XPLMFindSymbol("XPLMGetFMSFlightPlanEntryInfo"), nullptr);
  host.grant_symbols(false, false);
  EXPECT_EQ(XPLMFindSymbol("XPLMPlayPCMOnBus"), nullptr);
  EXPECT_EQ(XPLMFindSymbol("XPLMStopAudio"), nullptr);
  EXPECT_EQ(XPLMFindSymbol("XPLMCountFMSFlightPlanEntries"), nullptr);
  EXPECT_NE(XPLMFindSymbol(avrel::plugin::xplm::HOST_CLOCK_SYMBOL), nullptr);
  EXPECT_EQ(XPLMFindSymbol("XPLMSomethingElse"), nullptr);
}

int g_completions = 0;
void completed(void*, int) { ++g_completions; }

TEST(FakeHost, PlaybackReadsTheCallersBufferUntilItCompletes) {
  auto& host = FakeHost::get();
  host.reset();
  g_completions = 0;
  auto play = reinterpret_cast<avrel::plugin::xplm::PlayPCMOnBus_f>(XPLMFindSymbol("XPLMPlayPCMOnBus"));
  auto stop = reinterpret_cast<avrel::plugin::xplm::StopAudio_f>(XPLMFindSymbol("XPLMStopAudio"));
  std::vector<std::int16_t> pcm(4800, 100);
  void* channel = play(pcm.data(), 9600, avrel::plugin::xplm::SOUND_FORMAT_PCM16, 24000, 1, 0, 7, &completed, nullptr);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(host.playbacks().size(), 1u);
  EXPECT_EQ(host.playbacks()[0].buffer, pcm.data());
  EXPECT_EQ(host.playbacks()[0].bus, 7);
  host.finish_sounds();
  EXPECT_EQ(g_completions, 1);
  EXPECT_EQ(stop(channel), 1);  // already done

  void* second = play(pcm.data(), 9600, avrel::plugin::xplm::SOUND_FORMAT_PCM16, 24000, 1, 1, 0, &completed, nullptr);
  EXPECT_EQ(stop(second), 0);
  EXPECT_EQ(g_completions, 2);
}

// ---- the SDK's rules: each breach is one line naming the call and the thread

std::function<void()> g_in_loop;
float run_in_loop(float, float, int, void*) {
  if (g_in_loop) g_in_loop();
  return 0.0F;
}
void run_in_phase(FakeHost& host, int phase, std::function<void()> what) {
  g_in_loop = std::move(what);
  XPLMCreateFlightLoop_t params{24, phase, &run_in_loop, nullptr};
  XPLMScheduleFlightLoop(XPLMCreateFlightLoop(&params), -1.0F, 1);
  host.run_frames(1);
  g_in_loop = nullptr;
}

TEST(FakeHostRules, EachBreachOfTheSdkIsNamedWithItsCallAndThread) {
  auto& host = FakeHost::get();
  const auto play = [] {
    static std::vector<std::int16_t> pcm(480, 1);
    return reinterpret_cast<avrel::plugin::xplm::PlayPCMOnBus_f>(XPLMFindSymbol("XPLMPlayPCMOnBus"))(
        pcm.data(), 960, avrel::plugin::xplm::SOUND_FORMAT_PCM16, 24000, 1, 1, 0, nullptr, nullptr);
  };
  const auto window = [] {
    XPLMCreateWindow_t w{};
    w.structSize = static_cast<int>(sizeof w);
    return XPLMCreateWindowEx(&w);
  };
  struct Case {
    const char* name;
    std::function<void(FakeHost&)> breach;
    std::string line;  // how the breach's line begins
  };
  const Case cases[] = {
      {"a log line from another thread", [](FakeHost&) { std::thread([] { XPLMDebugString("x\n"); }).join(); },
       "fake-xplane: SDK rule broken: XPLMDebugString was called from thread "},
      {"a dataref read from another thread",
       [](FakeHost&) { std::thread([] { XPLMFindDataRef("sim/time/paused"); }).join(); },
       "fake-xplane: SDK rule broken: XPLMFindDataRef was called from thread "},
      {"a window made after the flight model",
       [&](FakeHost& h) { run_in_phase(h, xplm_FlightLoop_Phase_AfterFlightModel, [&] { window(); }); },
       "fake-xplane: SDK rule broken: XPLMCreateWindowEx was called on thread "},
      {"a sound started after the flight model",
       [&](FakeHost& h) { run_in_phase(h, xplm_FlightLoop_Phase_AfterFlightModel, [&] { play(); }); },
       "fake-xplane: SDK rule broken: XPLMPlayPCMOnBus was called on thread "},
      {"a feature asked about that the host lacks",
       [](FakeHost& h) {
         h.set_features(false, true);
         XPLMIsFeatureEnabled("XPLM_USE_NATIVE_PATHS");
       },
       "fake-xplane: SDK rule broken: XPLMIsFeatureEnabled was asked of XPLM_USE_NATIVE_PATHS, which XPLMHasFeature "
       "says this host lacks"},
      {"a channel stopped after its bank unloaded",
       [&](FakeHost& h) {
         void* channel = play();
         h.unload_sound_bank(1);
         reinterpret_cast<avrel::plugin::xplm::StopAudio_f>(XPLMFindSymbol("XPLMStopAudio"))(channel);
       },
       "fake-xplane: SDK rule broken: XPLMStopAudio was given channel "},
      {"an int dataref read as a float gives 0, as X-Plane converts nothing",
       [](FakeHost& h) {
         h.set_int("sim/time/paused", 1);
         EXPECT_EQ(XPLMGetDataf(XPLMFindDataRef("sim/time/paused")), 0.0F);
       },
       "fake-xplane: SDK rule broken: XPLMGetDataf was given sim/time/paused, whose type is int, on thread "},
      {"a float array written as an int is left as it was",
       [](FakeHost& h) {
         h.set_floats("sim/weather/region/wind_speed_msc", {12.0F});
         XPLMSetDatai(XPLMFindDataRef("sim/weather/region/wind_speed_msc"), 30);
         EXPECT_EQ(h.get_floats("sim/weather/region/wind_speed_msc")[0], 12.0F);
       },
       "fake-xplane: SDK rule broken: XPLMSetDatai was given sim/weather/region/wind_speed_msc, whose type is float "
       "array, on thread "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.reset();
    host.set_breaches_fatal(false);
    c.breach(host);
    const auto breaches = host.breaches();
    ASSERT_EQ(breaches.size(), 1u);
    EXPECT_TRUE(breaches[0].starts_with(c.line)) << breaches[0];
  }

  // The same done by the rules: on the main thread, before the flight model,
  // each dataref as its own type, and nothing of a bank touched between its
  // unload and its load.
  host.reset();
  host.set_breaches_fatal(false);
  XPLMDebugString("x\n");
  host.set_int("sim/time/paused", 1);
  EXPECT_EQ(XPLMGetDatai(XPLMFindDataRef("sim/time/paused")), 1);
  run_in_phase(host, xplm_FlightLoop_Phase_BeforeFlightModel, [&] {
    window();
    play();
  });
  host.unload_sound_bank(1);
  EXPECT_EQ(play(), nullptr) << "no channel while the radio bank is unloaded";
  host.load_sound_bank(1);
  EXPECT_NE(play(), nullptr);
  EXPECT_TRUE(host.breaches().empty()) << host.breaches().front();
  const auto p = host.playbacks();
  ASSERT_EQ(p.size(), 2u);
  EXPECT_TRUE(p[0].freed && p[0].done) << "the unload let go of the channel, without a completion";
  EXPECT_FALSE(p[1].freed);
}

// As in X-Plane, a plug-in's write to a read-only dataref changes nothing;
// DataRefs.txt says which are writable, the test's own writes always work.
TEST(FakeHostRules, APluginsWriteToAReadOnlyDatarefIsIgnored) {
  auto& host = FakeHost::get();
  host.reset();
  struct Row {
    const char* name;
    bool writable;
  };
  for (const Row r : {Row{"sim/time/paused", false}, Row{"sim/operation/failures/rel_pitot", true},
                      Row{"sim/atc/com1_tx_override", true}, Row{"sim/cockpit2/radios/indicators/transponder_id", false},
                      Row{"sim/cockpit2/radios/actuators/com1_frequency_hz", true}}) {
    SCOPED_TRACE(r.name);
    host.set_int(r.name, 0);
    XPLMSetDatai(XPLMFindDataRef(r.name), 6);
    EXPECT_EQ(host.get_int(r.name), r.writable ? 6 : 0);
    EXPECT_EQ(host.is_writable(r.name), r.writable);
  }
  float knots[] = {30.0F};
  XPLMSetDatavf(XPLMFindDataRef("sim/weather/region/wind_speed_msc"), knots, 0, 1);
  EXPECT_EQ(host.get_floats("sim/weather/region/wind_speed_msc")[0], 30.0F);
}

TEST(FakeHostRulesDeathTest, ABreachEndsTheTestWithItsLine) {
  EXPECT_DEATH(
      {
        FakeHost::get().reset();
        std::thread([] { XPLMDebugString("late\n"); }).join();
      },
      "SDK rule broken: XPLMDebugString was called from thread .*, not X-Plane's main thread");
}

#if defined(__SANITIZE_ADDRESS__)
TEST(FakeHostDeathTest, ABufferFreedWhilePlayingIsCaught) {
  EXPECT_DEATH(
      {
        auto& host = FakeHost::get();
        host.reset();
        auto play = reinterpret_cast<avrel::plugin::xplm::PlayPCMOnBus_f>(XPLMFindSymbol("XPLMPlayPCMOnBus"));
        auto pcm = std::make_unique<std::int16_t[]>(4800);
        play(pcm.get(), 9600, avrel::plugin::xplm::SOUND_FORMAT_PCM16, 24000, 1, 0, 0, nullptr, nullptr);
        pcm.reset();
        host.finish_sounds();
      },
      "heap-use-after-free");
}
#endif

}  // namespace

namespace {

std::string g_typed;
int g_clicks = 0;
void draw_panel(XPLMWindowID, void*) {
  float white[3] = {1, 1, 1};
  XPLMSetGraphicsState(0, 1, 0, 0, 1, 0, 0);
  XPLMDrawString(white, 110, 290, "Avrel ATC AI", nullptr, 0);
  XPLMDrawString(white, 110, 270, g_typed.c_str(), nullptr, 0);
}
int click_panel(XPLMWindowID window, int, int, int status, void*) {
  if (status == xplm_MouseDown) {
    ++g_clicks;
    XPLMTakeKeyboardFocus(window);
  }
  return 1;
}
void key_panel(XPLMWindowID, char key, int, char, void*, int losing_focus) {
  if (losing_focus == 0) g_typed.push_back(key);
}

TEST(FakeHost, WindowsRecordWhatTheyDrawAndTakeClicksAndKeys) {
  auto& host = FakeHost::get();
  host.reset();
  g_typed.clear();
  g_clicks = 0;
  XPLMCreateWindow_t params{};
  params.structSize = sizeof params;
  params.left = 100;
  params.top = 300;
  params.right = 400;
  params.bottom = 100;
  params.visible = 1;
  params.drawWindowFunc = &draw_panel;
  params.handleMouseClickFunc = &click_panel;
  params.handleKeyFunc = &key_panel;
  void* window = XPLMCreateWindowEx(&params);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(host.window_count(), 1u);
  EXPECT_FALSE(host.type_key('x'));  // nothing has the focus yet
  EXPECT_FALSE(host.click_window(0, 50, 50));  // outside
  EXPECT_TRUE(host.click_window(0, 200, 200));
  EXPECT_EQ(g_clicks, 1);
  EXPECT_TRUE(host.type_key('o'));
  EXPECT_TRUE(host.type_key('k'));
  const auto drawn = host.draw_window(0);
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].text, "Avrel ATC AI");
  EXPECT_EQ(drawn[1].text, "ok");
  EXPECT_EQ(drawn[1].y, 270);
  XPLMSetWindowIsVisible(window, 0);
  EXPECT_TRUE(host.draw_window(0).empty());
  XPLMDestroyWindow(window);
  EXPECT_EQ(host.window_count(), 0u);
  EXPECT_FALSE(host.type_key('x'));
}

}  // namespace
