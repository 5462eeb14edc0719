// The supervisor in the fake X-Plane host with a stub core found through
// AVREL_CORE_PATH: a core that dies is relaunched after 2, 4, 8, 16 and 30 s of
// virtual time, the sixth death gives up with the notice in the pilot's
// language, and a relaunch waits while a network client owns the radio.

#include "log_lines.hpp"
#include "process_helpers.hpp"
#include "test_ports.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/plugin.hpp>
#include <avrel/plugin/sidecar.hpp>
#include <avrel/plugin/windows.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;
using testing::EnvVar;
using testing::RecordingAudio;
using testing::RecordingLink;
using testing::ScratchDir;
using testing::wait_until;

constexpr std::int64_t SECOND = 1'000'000'000;

using testing::has_line;
std::size_t count_lines(const std::vector<std::string>& lines, std::string_view text) {
  return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), std::string(text)));
}

class Supervising : public ::testing::Test {
 protected:
  FakeHost& host = FakeHost::get();
  ScratchDir dir;
  EnvVar appdata{"APPDATA", dir / "appdata"};
  EnvVar record{"AVREL_STUB_RECORD", dir / "record"};
  EnvVar mode{"AVREL_STUB_MODE", "stay"};
  EnvVar core_path{"AVREL_CORE_PATH", AVREL_STUB_CORE};
  Sidecar sidecar;
  RecordingLink link;
  RecordingAudio audio;
  Windows windows{&link};
  std::unique_ptr<Plugin> plugin;

  void SetUp() override {
    host.reset();
    host.set_system_path(dir / "xplane/");
    host.set_plugin_path(dir / "xplane/Resources/plugins/AvrelATC/lin_x64/AvrelATC.xpl");
  }
  void TearDown() override {
    if (plugin) plugin->disable();
    plugin.reset();
    sidecar.stop(false);
  }
  void start_and_enable() {
    plugin = std::make_unique<Plugin>(Ports{&sidecar, &link, &audio, &windows});
    char name[256], signature[256], description[256];
    ASSERT_EQ(plugin->start(name, signature, description), 1);
    plugin->enable();
    ASSERT_EQ(plugin->supervisor().state(), SupervisorState::running) << sidecar.last_error();
  }
  SupervisorState state() const { return plugin->supervisor().state(); }
  void kill_core() {
    const auto pid = sidecar.pid();
    ASSERT_GT(pid, 0);
    // Let it record its start first.
    ASSERT_TRUE(wait_until([&] {
      for (const auto& l : testing::read_stub_record(dir / "record")) {
        if (l["pid"] == std::to_string(pid)) return true;
      }
      return false;
    })) << "the stub core did not record its start";
    testing::kill_process(pid);
    ASSERT_TRUE(wait_until([&] { return !sidecar.running(); })) << "the stub core did not die";
  }
  // Virtual seconds, one frame each, until the state is reached; -1 when not within the limit.
  int seconds_until(SupervisorState wanted, int limit_s, float frame_s = 1.0F) {
    const std::int64_t from = host.now_ns();
    while (host.now_ns() - from <= static_cast<std::int64_t>(limit_s) * SECOND) {
      if (state() == wanted) return static_cast<int>((host.now_ns() - from) / SECOND);
      host.run_frames(1, frame_s);
    }
    return state() == wanted ? limit_s : -1;
  }
  // The worker runs in real time: wait for it, then let the next tick take its result.
  void finish_relaunch() {
    ASSERT_EQ(state(), SupervisorState::relaunching);
    ASSERT_TRUE(wait_until([&] { return plugin->supervisor().worker_done(); })) << "the relaunch worker hung";
    host.run_frames(1, 1.0F);
    ASSERT_EQ(state(), SupervisorState::running) << sidecar.last_error();
  }
  std::string notice_text() {
    const auto drawn = host.draw_window(0);
    return drawn.empty() ? std::string() : drawn.front().text;
  }
};

class SupervisingInEitherLanguage : public Supervising, public ::testing::WithParamInterface<bool> {};

TEST_P(SupervisingInEitherLanguage, RelaunchesAfterTheBackOffThenGivesUpWithTheNotice) {
  const bool spanish = GetParam();
  link.spanish = spanish;
  start_and_enable();
  const double delays[] = {2, 4, 8, 16, 30};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("relaunch " + std::to_string(k + 1));
    host.run_frames(3, 1.0F);  // the core runs for a while
    kill_core();
    host.run_frames(1, 1.0F);
    ASSERT_EQ(state(), SupervisorState::backing_off);
    EXPECT_EQ(seconds_until(SupervisorState::relaunching, 60), static_cast<int>(delays[k]));
    finish_relaunch();
    const auto log = host.log_texts();
    EXPECT_TRUE(has_line(log, "sidecar: AvrelCore exited unexpectedly (IPC idle)"));
    EXPECT_TRUE(has_line(log, "sidecar: relaunching in " + std::to_string(static_cast<int>(delays[k])) +
                                  " s (attempt " + std::to_string(k + 1) + " of 5)"));
    EXPECT_TRUE(has_line(log, "sidecar: relaunched (attempt " + std::to_string(k + 1) + " of 5) - reconnecting"));
    if (k == 0) {
      // The restarting notice shows until the link is back.
      ASSERT_EQ(host.window_count(), 1u);
      EXPECT_TRUE(host.window_visible(0));
      EXPECT_EQ(notice_text(), spanish ? "El motor de voz se detuvo de forma inesperada. Lo estamos reiniciando: el "
                                         "controlador vuelve en unos segundos."
                                       : "The voice engine stopped unexpectedly. Restarting it - the controller will "
                                         "be back in a few seconds.");
      link.connection = ConnectionState::connected;
      host.run_frames(1, 1.0F);
      EXPECT_FALSE(host.window_visible(0));
      link.connection = ConnectionState::idle;
    }
  }
  kill_core();
  host.run_frames(1, 1.0F);
  EXPECT_EQ(state(), SupervisorState::gave_up);
  EXPECT_TRUE(has_line(host.log_texts(), "sidecar: gave up after 5 relaunches - voice features are off until "
                                         "AvrelATC is disabled and enabled again"));
  EXPECT_TRUE(host.window_visible(0));
  EXPECT_EQ(notice_text(),
            spanish ? "El motor de voz se volvio a detener despues de 5 reinicios y quedo apagado. Para intentar de "
                      "nuevo, desactiva y activa AvrelATC en Plugins > Plugin Admin, o reinicia X-Plane."
                    : "The voice engine stopped again after 5 restarts and was left off. To try again, disable and "
                      "enable AvrelATC in Plugins > Plugin Admin, or restart X-Plane.");
  host.run_frames(60, 1.0F);
  EXPECT_EQ(state(), SupervisorState::gave_up);  // for good

  // Every launch had a token of its own, and the link was started with it.
  const auto launches = testing::read_stub_record(dir / "record");
  ASSERT_EQ(launches.size(), 6u);
  ASSERT_EQ(link.tokens.size(), 6u);
  std::set<std::string> distinct;
  for (std::size_t i = 0; i < launches.size(); ++i) {
    EXPECT_EQ(launches[i]["token"], link.tokens[i]) << i;
    distinct.insert(link.tokens[i]);
  }
  EXPECT_EQ(distinct.size(), 6u);

  // Only disabling and enabling starts again, with a fresh count.
  plugin->disable();
  EXPECT_EQ(state(), SupervisorState::off);
  EXPECT_EQ(host.window_count(), 0u);
  plugin->enable();
  EXPECT_EQ(state(), SupervisorState::running) << sidecar.last_error();
  EXPECT_EQ(plugin->supervisor().backoff().attempt, 0);
}

INSTANTIATE_TEST_SUITE_P(Language, SupervisingInEitherLanguage, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Spanish" : "English"; });

TEST_F(Supervising, ARelaunchWaitsWhileANetworkClientOwnsTheRadio) {
  host.add_plugin("org.vatsim.xpilot", "xPilot");
  host.define("xpilot/login/status", fake_xplane::Type::Int);
  host.set_int("xpilot/login/status", 0);
  start_and_enable();
  host.run_frames(2, 1.0F);
  kill_core();
  host.set_int("xpilot/login/status", 1);
  host.run_frames(40, 0.25F);  // 10 s: long past the 2 s delay
  EXPECT_EQ(state(), SupervisorState::backing_off);
  const std::string deferred = "sidecar: relaunch deferred - xPilot is connected to a network and owns the radio";
  EXPECT_EQ(count_lines(host.log_texts(), deferred), 1u);

  host.set_int("xpilot/login/status", 0);
  const std::int64_t disconnected = host.now_ns();
  ASSERT_NE(seconds_until(SupervisorState::relaunching, 5, 0.25F), -1);
  EXPECT_LE(host.now_ns() - disconnected, SECOND);
  finish_relaunch();
}

TEST_F(Supervising, ACoreThatCannotBeStartedAgainCountsAsAFailedRelaunch) {
  // The program goes away after the first launch: every relaunch fails, and the count runs out.
  const std::string program = dir / "core-copy";
  std::filesystem::copy_file(AVREL_STUB_CORE, program);
  EnvVar copy("AVREL_CORE_PATH", program);
  start_and_enable();
  host.run_frames(2, 1.0F);
  kill_core();
  std::filesystem::remove(program);  // once it has ended: Windows keeps a running program's file
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(seconds_until(SupervisorState::relaunching, 60), -1) << i;
    ASSERT_TRUE(wait_until([&] { return plugin->supervisor().worker_done(); }));
    host.run_frames(1, 1.0F);
  }
  EXPECT_EQ(state(), SupervisorState::gave_up);
#ifdef _WIN32
  EXPECT_EQ(count_lines(host.log_texts(), "sidecar: relaunch failed - CreateProcess failed (error 2)"), 5u);
#else
  EXPECT_EQ(count_lines(host.log_texts(), "sidecar: relaunch failed - posix_spawn failed (error 2)"), 5u);
#endif
}

// A link that fails while the core runs (the core closed the handshake while
// many connections waited) is started again after 1, 2, 4 and then every 8 s
// with the same token, each failure logged once while it repeats, and the
// count starts again once the link was up.
TEST_F(Supervising, ALinkThatFailsWhileTheCoreRunsIsStartedAgainWithBackOff) {
  start_and_enable();
  ASSERT_EQ(link.tokens.size(), 1u);
  const std::string closed = "sidecar closed the connection during the handshake";
  const std::string line = "sidecar: the link failed (" + closed + ") - connecting again in ";
  const auto fail_and_time_restart = [&](const std::string& why) {
    link.connection = ConnectionState::failed;
    link.error = why;
    const std::size_t starts = link.tokens.size();
    const std::int64_t from = host.now_ns();
    for (int i = 0; i < 30 && link.tokens.size() == starts; ++i) host.run_frames(1, 1.0F);
    EXPECT_EQ(link.tokens.size(), starts + 1) << "started again once";
    link.connection = ConnectionState::connecting;
    return static_cast<int>((host.now_ns() - from + SECOND / 2) / SECOND);
  };
  std::vector<int> delays;
  for (int k = 0; k < 5; ++k) delays.push_back(fail_and_time_restart(closed));
  EXPECT_EQ(delays, (std::vector<int>{2, 3, 5, 9, 9})) << "one frame to see it, then 1, 2, 4, 8, 8 s";
  const auto lines_with = [&](const std::string& text) {
    const auto log = host.log_texts();
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.starts_with(text); });
  };
  EXPECT_EQ(lines_with(line), 1) << "the same failure again is not logged again";
  EXPECT_EQ(lines_with("sidecar: the link failed (recv failed: timed out) - connecting again in 8 s"), 0);
  fail_and_time_restart("recv failed: timed out");
  EXPECT_EQ(lines_with("sidecar: the link failed (recv failed: timed out) - connecting again in 8 s"), 1);
  // Up again: the next failure is logged and retried after a second.
  link.connection = ConnectionState::connected;
  host.run_frames(1, 1.0F);
  EXPECT_EQ(fail_and_time_restart(closed), 2);
  EXPECT_EQ(lines_with(line + "1 s while AvrelCore runs"), 2);
  for (const std::string& token : link.tokens) EXPECT_EQ(token, link.tokens.front());
  EXPECT_EQ(state(), SupervisorState::running);
}

}  // namespace
}  // namespace avrel::plugin
