// The loopback transport and the connection thread against a stand-in core that
// reads every frame with the core's own codec.

#include "core_peer.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/ipc_client.hpp>
#include "platform/token_file.hpp"
#include <avrel/plugin/transport.hpp>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace avrel::plugin {
namespace {

using testing::CorePeer;
using Clock = std::chrono::steady_clock;
namespace core = avrel::ipc;

bool wait_for(const std::function<bool()>& done, int ms = 3000) {
  const auto until = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The connection thread's lines, written by the main thread (this one), as its flight loop would.
std::vector<std::string> log_lines() {
  host::flush_log_queue();
  return fake_xplane::FakeHost::get().log_texts();
}

bool logged(std::string_view text) {
  const auto lines = log_lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == text; });
}

// ---- transport --------------------------------------------------------------------

TEST(LoopbackTransport, PortFilePathSitsBesideTheSocket) {
  EXPECT_EQ(ipc::port_file_path("C:\\Data\\AvrelATC\\avrel.sock"), "C:\\Data\\AvrelATC\\avrel.port");
  EXPECT_EQ(ipc::port_file_path("/run/user/AvrelATC/avrel.sock"), "/run/user/AvrelATC/avrel.port");
  EXPECT_EQ(ipc::port_file_path("avrel.sock"), "avrel.port");
}

TEST(LoopbackTransport, ReadsThePortFileAndExplainsWhatIsWrong) {
  CorePeer peer;
  std::string error;
  EXPECT_EQ(ipc::connect_loopback(peer.socket_path(), error), ipc::INVALID_SOCKET_HANDLE);
  EXPECT_EQ(error, "no port file yet at " + peer.port_file());

  for (const char* bad : {"0", "65536", "-1", "abc", "+"}) {
    peer.write_port_file(bad);
    error.clear();
    EXPECT_EQ(ipc::connect_loopback(peer.socket_path(), error), ipc::INVALID_SOCKET_HANDLE) << bad;
    EXPECT_EQ(error, "the port file " + peer.port_file() + " does not hold a port") << bad;
  }
  for (const std::string& good : {std::to_string(peer.port()) + "\r\n", std::to_string(peer.port()) + "abc"}) {
    peer.write_port_file(good);
    const ipc::Socket s = ipc::connect_loopback(peer.socket_path(), error);
    ASSERT_NE(s, ipc::INVALID_SOCKET_HANDLE) << good << ": " << error;
    ASSERT_TRUE(peer.accept());
    ipc::close_socket(s);
    peer.close_connection();
  }
}

TEST(LoopbackTransport, NothingListeningGivesTheSystemsReason) {
  std::uint16_t port = 0;
  {
    CorePeer closed;  // a port that was just free, now closed again
    port = static_cast<std::uint16_t>(closed.port());
  }
  CorePeer peer;
  peer.write_port_file(std::to_string(port));
  std::string error;
  EXPECT_EQ(ipc::connect_loopback(peer.socket_path(), error), ipc::INVALID_SOCKET_HANDLE);
  EXPECT_TRUE(error.starts_with("connect to the loopback port failed: ")) << error;
#ifdef _WIN32
  EXPECT_TRUE(error.ends_with(" (WSA 10061)")) << error;
#else
  EXPECT_TRUE(error.ends_with(" (errno 111)")) << error;
#endif
}

// A send to a peer that has gone must come back as false: SIGPIPE would end the simulator.
TEST(LoopbackTransport, SendsReceivesAndSurvivesAClosedPeer) {
  CorePeer peer;
  peer.publish();
  std::string error;
  const ipc::Socket s = ipc::connect_loopback(peer.socket_path(), error);
  ASSERT_NE(s, ipc::INVALID_SOCKET_HANDLE) << error;
  ASSERT_TRUE(peer.accept());
  EXPECT_TRUE(ipc::set_receive_timeout(s, 50));
  EXPECT_TRUE(ipc::set_send_timeout(s, 1000));

  std::uint8_t block[64];
  std::size_t got = 99;
  EXPECT_EQ(ipc::receive_some(s, block, sizeof block, true, got), ipc::ReceiveResult::nothing_yet);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ipc::receive_some(s, block, sizeof block, false, got), ipc::ReceiveResult::nothing_yet);  // time-out
  EXPECT_TRUE(ipc::send_all(s, nullptr, 0));
  const auto shutdown = ipc::encode_shutdown().value();
  EXPECT_TRUE(ipc::send_all(s, shutdown.data(), shutdown.size()));
  EXPECT_TRUE(std::holds_alternative<core::Shutdown>(peer.next().value()));

  peer.send(core::Pong{7});
  ASSERT_EQ(ipc::receive_some(s, block, sizeof block, false, got), ipc::ReceiveResult::data);
  EXPECT_GT(got, 4u);

  peer.close_connection();
  EXPECT_EQ(ipc::receive_some(s, block, sizeof block, false, got), ipc::ReceiveResult::closed);
#ifndef _WIN32
  auto* previous = std::signal(SIGPIPE, SIG_DFL);
#endif
  std::vector<std::uint8_t> lots(1 << 20, 0);
  bool any_failed = false;
  for (int i = 0; i < 8 && !any_failed; ++i) any_failed = !ipc::send_all(s, lots.data(), lots.size());
#ifndef _WIN32
  std::signal(SIGPIPE, previous);
#endif
  EXPECT_TRUE(any_failed);
  ipc::close_socket(s);
}

#ifndef _WIN32  // Windows: platform_windows_test.cpp
// The token file is owner-only whatever the process's umask, and a link planted at
// its path is replaced, never written through.
TEST(TokenFile, IsOwnerOnlyAndNeverFollowsALink) {
  const auto dir = std::filesystem::temp_directory_path() / ("plugin-token-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "avrel.token").string();
  const std::string target = (dir / "elsewhere").string();
  std::ofstream(target) << "keep";
  std::filesystem::create_symlink(target, path);

  const mode_t previous = ::umask(0);
  const auto written = avrel::plugin::platform::write_token_file(path, std::string(64, 'a'));
  ::umask(previous);
  ASSERT_TRUE(written.has_value()) << written.error();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text;
  std::ifstream(path) >> text;
  EXPECT_EQ(text, std::string(64, 'a'));
  std::string kept;
  std::ifstream(target) >> kept;
  EXPECT_EQ(kept, "keep");

  const auto refused = avrel::plugin::platform::write_token_file((dir / "missing" / "avrel.token").string(), "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("could not create the token file ")) << refused.error();
  EXPECT_TRUE(refused.error().ends_with(".")) << refused.error();
  std::filesystem::remove_all(dir);
}

#endif

// ---- connection -------------------------------------------------------------------

class Connection : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_xplane::FakeHost::get().reset();
    fake_xplane::FakeHost::get().clear_log();
  }

  static IpcClientLimits quick() {
    IpcClientLimits l;
    l.connect_attempts = 3;
    return l;
  }

  // Accepts the client's connection and checks its Hello.
  void expect_hello(CorePeer& peer) {
    ASSERT_TRUE(peer.accept());
    const auto hello = peer.next();
    ASSERT_TRUE(hello.has_value()) << peer.fault;
    const auto& h = std::get<core::Hello>(*hello);
    EXPECT_EQ(h.protocol_version, 24);
    EXPECT_EQ(h.xplane_version, 12100);
    EXPECT_EQ(h.sdk_version, 411);
    EXPECT_EQ(h.token, token);
  }

  void connect(IpcClient& client, CorePeer& peer) {
    peer.publish();
    client.start(peer.socket_path(), token, 12100, 411);
    expect_hello(peer);
    peer.send(core::Ready{});
    ASSERT_TRUE(wait_for([&] { return client.state() == ConnectionState::connected; }));
  }

  const std::string token = std::string(64, 'c');
};

TEST_F(Connection, GivesUpAfterItsConnectAttempts) {
  CorePeer peer;  // no port file
  IpcClient client(quick());
  client.start(peer.socket_path(), token, 12100, 411);
  ASSERT_TRUE(wait_for([&] { return client.thread_finished(); }));
  EXPECT_EQ(client.state(), ConnectionState::failed);
  EXPECT_EQ(client.last_error(), "could not connect to " + peer.socket_path() + " after 3 attempts (no port file yet at " +
                                     peer.port_file() + ")");
  EXPECT_FALSE(client.stop());
  EXPECT_EQ(client.state(), ConnectionState::idle);
  EXPECT_EQ(client.last_error(), "");
}

TEST_F(Connection, StopDuringTheConnectAttemptsEndsQuietly) {
  CorePeer peer;
  IpcClient client;  // 200 attempts: only the stop ends them
  client.start(peer.socket_path(), token, 12100, 411);
  client.start(peer.socket_path(), token, 12100, 411);  // a second start does nothing
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(client.state(), ConnectionState::connecting);
  const auto t0 = Clock::now();
  EXPECT_FALSE(client.stop());
  EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
  // The thread noticed the stop between attempts by itself; nothing had to be shut down under it.
  EXPECT_FALSE(logged("stop: the connection thread did not finish within 250 ms; its socket was shut down under it"));
  EXPECT_EQ(client.state(), ConnectionState::idle);
}

TEST_F(Connection, HandshakesAndHandlesWhatArrivesWithReady) {
  CorePeer peer;
  IpcClient client;
  peer.publish();
  client.start(peer.socket_path(), token, 12100, 411);
  expect_hello(peer);
  auto both = CorePeer::frame(core::Ready{});
  const auto settings = CorePeer::frame(core::Settings{{"traffic=busy", "visual_debug=on"}, {"traffic=off|busy"}});
  both.insert(both.end(), settings.begin(), settings.end());
  peer.send_raw(both);  // one write, so both frames come in one read
  ASSERT_TRUE(wait_for([&] { return client.state() == ConnectionState::connected; }));
  EXPECT_EQ(client.core_version(), "2.41.0-beta");
  EXPECT_EQ(client.setting_value("traffic", "?"), "busy");
  EXPECT_TRUE(client.visual_debug());
  const auto lines = log_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("connected to sidecar 2.41.0-beta (handshake ") && l.ends_with(" ms)");
  }));

  peer.send(core::Pong{1});  // passed over once connected
  EXPECT_TRUE(client.queue_set_setting("traffic", "off"));
  EXPECT_TRUE(client.queue_instructor_command("stop"));
  simdata::NavigatorPlanRecord plan{};
  EXPECT_TRUE(client.offer_plan(plan));
  simdata::SimSample sample{};
  EXPECT_TRUE(client.offer_state(sample, "C172", "N123"));
  // The commands come in the order they were queued; the state, sent from its
  // own slot, and a keep-alive the client sends on its own may come between.
  std::vector<core::PluginToCore> commands;
  bool state_sent = false;
  while (commands.size() < 3 || !state_sent) {
    auto m = peer.next();
    ASSERT_TRUE(m.has_value()) << peer.fault;
    if (std::holds_alternative<core::State>(*m)) {
      state_sent = true;
    } else if (!std::holds_alternative<core::Ping>(*m)) {
      commands.push_back(std::move(*m));
    }
  }
  ASSERT_EQ(commands.size(), 3u);
  ASSERT_TRUE(std::holds_alternative<core::SetSetting>(commands[0])) << core::message_name(commands[0]);
  EXPECT_EQ(std::get<core::SetSetting>(commands[0]).value, "off");
  ASSERT_TRUE(std::holds_alternative<core::InstructorCommand>(commands[1])) << core::message_name(commands[1]);
  EXPECT_EQ(std::get<core::InstructorCommand>(commands[1]).command, "stop");
  EXPECT_TRUE(std::holds_alternative<core::NavigatorPlan>(commands[2])) << core::message_name(commands[2]);

  EXPECT_TRUE(client.stop());
  EXPECT_TRUE(std::holds_alternative<core::Shutdown>(peer.next().value()));
  EXPECT_EQ(client.state(), ConnectionState::idle);
  EXPECT_EQ(client.core_version(), "");
}

TEST_F(Connection, EndsTheHandshakeWithTheCoresReason) {
  struct Case {
    std::function<void(CorePeer&)> answer;
    std::string error;
  };
  core::Ready old;
  old.protocol_version = 23;
  const Case cases[] = {
      {[&](CorePeer& p) { p.send(old); }, "protocol mismatch: core speaks v23, plugin speaks v24"},
      {[](CorePeer& p) { p.send(core::Error{core::ErrorCode::BadToken, "token mismatch", false}); },
       "sidecar rejected us: bad_token \u2014 token mismatch"},
      {[](CorePeer& p) {
         auto both = CorePeer::frame(core::Error{core::ErrorCode::Malformed, "bad frame", false});
         const auto ready = CorePeer::frame(core::Ready{});
         both.insert(both.end(), ready.begin(), ready.end());
         p.send_raw(both);  // a Ready behind the Error does not revive the link
       },
       "sidecar rejected us: malformed — bad frame"},
      {[](CorePeer& p) { p.close_connection(); }, "sidecar closed the connection during the handshake"},
      {[](CorePeer& p) { p.send_raw({1, 0, 0, 0, 0x90}); }, "malformed frame from the sidecar"},
      {[](CorePeer& p) { p.send_raw({1, 0, 0x40, 0}); }, "malformed frame from the sidecar"},
  };
  for (const Case& c : cases) {
    CorePeer peer;
    IpcClient client;
    peer.publish();
    client.start(peer.socket_path(), token, 12100, 411);
    expect_hello(peer);
    c.answer(peer);
    ASSERT_TRUE(wait_for([&] { return client.thread_finished(); })) << c.error;
    EXPECT_EQ(client.state(), ConnectionState::failed);
    EXPECT_EQ(client.last_error(), c.error);
    EXPECT_FALSE(client.stop());
  }
}

TEST_F(Connection, SilenceAfterHelloFailsAfterFiveSeconds) {
  CorePeer peer;
  IpcClient client;
  peer.publish();
  client.start(peer.socket_path(), token, 12100, 411);
  expect_hello(peer);
  const auto t0 = Clock::now();
  ASSERT_TRUE(wait_for([&] { return client.thread_finished(); }, 8000));
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(4500));
  EXPECT_TRUE(client.last_error().starts_with("recv failed: ")) << client.last_error();
  client.stop();
}

TEST_F(Connection, KeyEventsOfferedWhileHandshakingGoOutAfterReady) {
  CorePeer peer;
  IpcClient client;
  peer.publish();
  client.start(peer.socket_path(), token, 12100, 411);
  expect_hello(peer);
  ASSERT_EQ(client.state(), ConnectionState::handshaking);
  for (std::uint32_t i = 0; i < 65; ++i) {
    const bool queued = client.queue_ptt({i % 2 == 0, PttChannel::com2, i});
    EXPECT_EQ(queued, i < 64) << i;
  }
  EXPECT_EQ(client.dropped_events(), 1u);
  peer.send(core::Ready{});
  for (std::uint32_t i = 0; i < 64; ++i) {
    const auto m = peer.next();
    ASSERT_TRUE(m.has_value()) << i << " " << peer.fault;
    if (i % 2 == 0) {
      EXPECT_EQ(std::get<core::PttDown>(*m).channel, core::PttChannel::Com2);
    } else {
      EXPECT_EQ(std::get<core::PttUp>(*m).held_ms, i);
    }
  }
  client.stop();
}

TEST_F(Connection, StopFlushesQueuedEventsThenSaysShutdown) {
  CorePeer peer;
  IpcClient client;
  connect(client, peer);
  EXPECT_TRUE(client.queue_ptt({true, PttChannel::interphone, 0}));
  EXPECT_TRUE(client.queue_ptt({false, PttChannel::interphone, 1500}));
  EXPECT_TRUE(client.stop());
  EXPECT_TRUE(std::holds_alternative<core::PttDown>(peer.next().value()));
  EXPECT_EQ(std::get<core::PttUp>(peer.next().value()).held_ms, 1500u);
  EXPECT_TRUE(std::holds_alternative<core::Shutdown>(peer.next().value()));
  EXPECT_FALSE(client.queue_ptt({true, PttChannel::com1, 0}));  // idle refuses
}

TEST_F(Connection, StopDuringABlockedHandshakeReceiveReturnsPromptly) {
  CorePeer peer;
  // A receive time-out of a minute: a stop that waited for it could not pass
  // for one that cancelled the receive, however slow the machine.
  IpcClientLimits limits;
  limits.handshake_timeout_ms = 60'000;
  IpcClient client(limits);
  peer.publish();
  client.start(peer.socket_path(), token, 12100, 411);
  expect_hello(peer);
  // Give the thread time to enter its blocking receive (a stop before it gets there
  // is seen without any wait).
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto t0 = Clock::now();
  EXPECT_FALSE(client.stop());
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, std::chrono::milliseconds(240));
  EXPECT_LT(took, std::chrono::seconds(30));  // far below the receive time-out
  EXPECT_TRUE(logged("stop: the connection thread did not finish within 250 ms; its socket was shut down under it"));
  EXPECT_EQ(client.state(), ConnectionState::idle);
}

TEST_F(Connection, ConnectedFailuresEndTheLink) {
  {
    CorePeer peer;
    IpcClient client;
    connect(client, peer);
    peer.close_connection();
    ASSERT_TRUE(wait_for([&] { return client.thread_finished(); }));
    EXPECT_EQ(client.last_error(), "sidecar closed the connection");
    EXPECT_FALSE(client.stop());
  }
  {
    CorePeer peer;
    IpcClient client;
    connect(client, peer);
    peer.send_raw({2, 0, 0, 0, 0x81, 0xcb});
    ASSERT_TRUE(wait_for([&] { return client.thread_finished(); }));
    EXPECT_EQ(client.last_error(), "malformed frame from the sidecar");
    client.stop();
  }
}

// A peer that keeps sending without ever completing a frame is cut off at the
// inbound cap (a smaller cap here, the same rule as the link's 8 MiB).
TEST_F(Connection, InboundCapDropsTheConnection) {
  CorePeer peer;
  IpcClientLimits limits;
  limits.inbound_cap_bytes = 65'536;
  IpcClient client(limits);
  connect(client, peer);
  std::vector<std::uint8_t> partial = {0x00, 0x00, 0x10, 0x00};  // announces 1 MiB
  partial.resize(200'000, 0xa0);
  peer.send_raw(partial);
  ASSERT_TRUE(wait_for([&] { return client.thread_finished(); }));
  EXPECT_EQ(client.state(), ConnectionState::failed);
  EXPECT_EQ(client.last_error(), "");  // the error text is left as it was
  EXPECT_TRUE(logged("inbound buffer exceeded 65536 bytes; dropping the connection"));
  client.stop();
}

}  // namespace
}  // namespace avrel::plugin
