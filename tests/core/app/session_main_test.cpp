// The session and the main run in process, with fake services behind the
// interfaces: reconnects keep the newer session's slots, the end of the flight
// runs once, a listener that keeps failing ends as a failure, and the status
// reads what the services give.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/app/cli.hpp>
#include <avrel/core/app/main_run.hpp>
#include <avrel/core/link/status.hpp>
#include <avrel/core/link/transport.hpp>
#include <avrel/core/transit/sim_writes.hpp>

#include "../support/core_fakes.hpp"
#include "../support/session_peer.hpp"
#include "../../support/eventually.hpp"

namespace {

using namespace avrel;
using namespace avrel::core;
namespace logging = common::logging;
namespace fs = std::filesystem;
using core::test::Peer;

class FakeServices : public core::test::NullServices {
 public:
  std::optional<std::pair<std::string, std::string>> aerodrome_and_runway() const override { return aerodrome; }
  std::string station_on_com1() const override { return "Tower"; }
  void set_flight_plan_from_navigator(std::vector<ipc::NavigatorEntry> entries, std::int32_t) override {
    plans_seen.fetch_add(1);
    last_plan_size.store(entries.size());
  }
  std::pair<std::string, std::string> controller_model() const override { return controller; }
  std::string instructor_model() const override { return instructor; }
  bool apply_voice_setting(SettingKey, std::string_view) override { return false; }
  void set_wait_tone(bool) override {}
  void stop_waiting_cues() override {}
  std::uint64_t turn_count() const override { return 3; }
  void ambient_on_sample(const ipc::SimState&) override { samples.fetch_add(1); }
  std::optional<std::string> weather_line(const std::optional<std::string>& airport) const override {
    return airport ? std::optional<std::string>("wind 130/08") : std::nullopt;
  }
  std::optional<std::string> drill_status() const override { return std::nullopt; }
  void run_instructor_command(std::string_view) override {}
  void write_session_end(std::uint64_t at_ms, std::uint32_t turns) override {
    session_ends.fetch_add(1);
    last_at_ms = at_ms;
    last_turns = turns;
  }
  bool has_efb_link() const override { return efb; }
  void signal_session_end() override {}
  void queue_session_summary(bool) override { summaries.fetch_add(1); }
  asio::awaitable<void> flush_session_queue() override {
    asio::steady_timer t(co_await asio::this_coro::executor, flush_takes);
    co_await t.async_wait(asio::use_awaitable);
  }
  void summarise_ai_usage(bool) override { usage_summaries.fetch_add(1); }

  std::optional<std::pair<std::string, std::string>> aerodrome{{"SABE", "13"}};
  std::pair<std::string, std::string> controller{"openai", "gpt-4.1-mini"};
  std::string instructor = "gpt-4.1-mini";
  bool efb = false;
  std::chrono::milliseconds flush_takes{10};
  std::atomic<int> session_ends{0}, summaries{0}, usage_summaries{0}, plans_seen{0};
  std::atomic<std::size_t> last_plan_size{0};
  std::atomic<std::uint64_t> samples{0};
  std::uint64_t last_at_ms = 0;
  std::uint32_t last_turns = 0;
};

// Start-up steps that keep everything in memory and fill the services slot.
class FakeStartup : public main_run::StartupHooks {
 public:
  explicit FakeStartup(std::shared_ptr<FakeServices> s, fs::path dir) : services(std::move(s)), dir_(std::move(dir)) {}
  std::shared_ptr<settings::SettingsStore> load_settings() override {
    store = std::make_shared<settings::SettingsStore>(dir_ / "settings.conf", std::map<SettingKey, std::string>{});
    return store;
  }
  RadioHandle start_radio(std::shared_ptr<RadioShared> shared, bool on) override {
    radio = shared;
    return StartupHooks::start_radio(std::move(shared), on);
  }
  void start_account_task(asio::any_io_executor, std::shared_ptr<settings::SettingsStore>, RadioHandle,
                          std::shared_ptr<ServicesSlot> s, runtime::BlockingPool&) override {
    if (services) s->set(services);
    slot = s;
  }
  void start_update_check(asio::any_io_executor, std::shared_ptr<settings::SettingsStore>,
                          std::shared_ptr<ServicesSlot>, CoreProcess&) override {}

  std::shared_ptr<FakeServices> services;
  std::shared_ptr<settings::SettingsStore> store;
  std::shared_ptr<RadioShared> radio;
  std::shared_ptr<ServicesSlot> slot;

 private:
  fs::path dir_;
};

using avrel::test::eventually;

// One main run on its own runtime, with its own process-wide state.
struct MainRun {
  fs::path dir = fs::temp_directory_path() / ("avrel_core_main_" + std::to_string(::getpid()) + "_" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::shared_ptr<FakeServices> services = std::make_shared<FakeServices>();
  FakeStartup startup{services, dir};
  CoreProcess proc;
  std::unique_ptr<runtime::Runtime> rt = std::move(*runtime::Runtime::build(4));
  std::future<std::expected<void, StartupError>> done;

  explicit MainRun(main_run::MainOptions o = {}) {
    fs::create_directories(dir);
    o.startup = &startup;
    o.process = &proc;
    o.blocking = &rt->blocking();
    o.handle_signals = false;
    done = asio::co_spawn(rt->executor(), main_run::async_main(dir / "avrel.sock", "secret-token", o), asio::use_future);
  }
  ~MainRun() {
    rt->shutdown(std::chrono::milliseconds(200));
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::uint16_t port() {
    (void)eventually([&] { return fs::exists(dir / "avrel.port"); });
    std::ifstream in(dir / "avrel.port");
    int p = 0;
    in >> p;
    return static_cast<std::uint16_t>(p);
  }
};

void handshake(Peer& peer) {
  peer.hello("secret-token");
  ASSERT_TRUE(peer.next_of("Ready"));
  ASSERT_TRUE(peer.next_of("Settings"));
  ASSERT_TRUE(peer.next_of("CoreStatus"));
}

TEST(CoreSession, AReconnectKeepsAudioAndStatusOnTheNewSession) {
  logging::Capture capture;
  MainRun run;
  Peer first(run.port());
  handshake(first);
  Peer second(run.port());
  handshake(second);
  first.close();  // the older session ends after the newer one attached
  ASSERT_TRUE(eventually([&] { return capture.count(logging::Level::info, "plugin closed the connection") == 1; }));

  auto radio = run.startup.radio->plugin.current();
  ASSERT_TRUE(radio);
  EXPECT_TRUE(radio->try_send(ipc::AudioChunk{0, {1, 2}}));
  auto audio = second.next_of("AudioChunk");
  ASSERT_TRUE(audio);
  status::publish_core_status(*run.startup.store, *run.startup.slot, run.proc);
  EXPECT_TRUE(second.next_of("CoreStatus"));
  // The activity feed the audio module sends and the transit runs' simulator writes reach
  // the newer session too.
  audio::activity::set_enabled(true);
  audio::activity::post("atc", "stand by: the answer is late");
  audio::activity::set_enabled(false);
  auto line = second.next_of("Activity");
  ASSERT_TRUE(line);
  sim_writes::send_transit_ended("run-7");
  EXPECT_TRUE(second.next_of("TransitEnded"));

  // When the newer session ends too, every slot is empty again.
  second.close();
  ASSERT_TRUE(eventually([&] { return capture.count(logging::Level::info, "plugin closed the connection") == 2; }));
  EXPECT_FALSE(run.startup.radio->plugin.current());
  EXPECT_FALSE(run.proc.status.current());
  EXPECT_FALSE(run.proc.activity.current());
  EXPECT_FALSE(run.proc.sim_writes.current());
}

TEST(CoreSession, SnapshotsPlansAndPingsAreHandledInOrder) {
  logging::Capture capture;
  MainRun run;
  Peer peer(run.port());
  handshake(peer);
  // Three frames in one write are all handled, in order.
  std::string three;
  for (std::uint64_t n : {11, 12, 13}) {
    msgpack::sbuffer buf;
    msgpack::packer<msgpack::sbuffer> pk(buf);
    pk.pack_map(2);
    pk.pack(std::string("type")), pk.pack(std::string("Ping"));
    pk.pack(std::string("nonce")), pk.pack(n);
    const auto len = static_cast<std::uint32_t>(buf.size());
    for (int i = 0; i < 4; ++i) three.push_back(static_cast<char>((len >> (8 * i)) & 0xff));
    three.append(buf.data(), buf.size());
  }
  peer.write_all(three.data(), three.size());
  for (std::uint64_t n : {11, 12, 13}) {
    auto pong = peer.next_of("Pong");
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->field("nonce")->as<std::uint64_t>(), n);
  }
  // Navigator plans: 101 entries are refused with the count, 100 are used.
  for (std::uint32_t count : {101u, 100u}) {
    peer.send("NavigatorPlan", 2, [&](auto& pk) {
      pk.pack(std::string("entries"));
      pk.pack_array(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        pk.pack_map(5);
        pk.pack(std::string("nav_type")), pk.pack(1);
        pk.pack(std::string("ident")), pk.pack(std::string("WP"));
        pk.pack(std::string("altitude_ft")), pk.pack(3000);
        pk.pack(std::string("latitude_deg")), pk.pack(-34.5);
        pk.pack(std::string("longitude_deg")), pk.pack(-58.4);
      }
      pk.pack(std::string("active_index")), pk.pack(0);
    });
  }
  ASSERT_TRUE(eventually([&] { return run.services->plans_seen.load() == 1; }));
  EXPECT_EQ(run.services->last_plan_size.load(), 100u);
  const auto events = capture.events();
  bool logged = false;
  for (const auto& e : events) logged |= e.message == "navigator plan too long, ignored" && e.fields.find("entries=101") != std::string::npos;
  EXPECT_TRUE(logged);
  // A refused setting still answers with Settings and CoreStatus.
  peer.send("SetSetting", 2, [&](auto& pk) {
    pk.pack(std::string("key")), pk.pack(std::string("traffic"));
    pk.pack(std::string("value")), pk.pack(std::string("loud"));
  });
  EXPECT_TRUE(peer.next_of("Settings"));
  auto status = peer.next_of("CoreStatus");
  ASSERT_TRUE(status);
  EXPECT_EQ(status->field("airport")->as<std::string>(), "SABE");
  EXPECT_EQ(status->field("model")->as<std::string>(), "openai/gpt-4.1-mini");
  EXPECT_EQ(capture.count(logging::Level::warn, "setting refused"), 1u);
}

TEST(CoreSession, ShutdownClosesTheFlightOnceAndEndsTheRun) {
  logging::Capture capture;
  MainRun run;
  Peer a(run.port());
  handshake(a);
  Peer b(run.port());
  handshake(b);
  a.send("Shutdown", 0, [](auto&) {});
  b.send("Shutdown", 0, [](auto&) {});
  ASSERT_EQ(run.done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(run.done.get().has_value());
  ASSERT_TRUE(eventually([&] { return capture.count(logging::Level::info, "shutdown requested by plugin") == 2; }));
  EXPECT_EQ(run.services->session_ends.load(), 1);
  EXPECT_EQ(run.services->last_turns, 3u);
  EXPECT_GT(run.services->last_at_ms, 1'600'000'000'000u);
  EXPECT_EQ(run.services->usage_summaries.load(), 1);
  EXPECT_FALSE(fs::exists(run.dir / "avrel.port"));
}

TEST(CoreSession, EndOfFlightWaitsTwoSecondsAtMostForTheSummary) {
  struct Case {
    bool efb;
    std::chrono::milliseconds flush;
    std::size_t late_lines;
  };
  for (const Case c : {Case{true, std::chrono::milliseconds(10), 0}, Case{true, std::chrono::milliseconds(5000), 1},
                       Case{false, std::chrono::milliseconds(10), 0}}) {
    logging::Capture capture;
    CoreProcess proc;
    ServicesSlot slot;
    auto s = std::make_shared<FakeServices>();
    s->efb = c.efb;
    s->flush_takes = c.flush;
    slot.set(s);
    asio::io_context io;
    auto f = asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      co_await session::end_of_flight(slot, proc);
      co_await session::end_of_flight(slot, proc);  // a second run writes nothing
    }, asio::use_future);
    io.run();
    f.get();
    EXPECT_EQ(s->session_ends.load(), 1);
    EXPECT_EQ(s->summaries.load(), c.efb ? 1 : 0);
    EXPECT_EQ(s->usage_summaries.load(), c.efb ? 0 : 1);
    EXPECT_EQ(capture.count(logging::Level::info, "the session summary did not finish sending before shutdown"), c.late_lines);
  }
  // Before the services exist the routine writes nothing.
  CoreProcess proc;
  ServicesSlot empty;
  asio::io_context io;
  auto f = asio::co_spawn(io, session::end_of_flight(empty, proc), asio::use_future);
  io.run();
  f.get();
  EXPECT_TRUE(proc.flight_ended.load());
}

TEST(CoreSession, FortyFailedAcceptsCloseTheFlightAndFail) {
  logging::Capture capture;
  main_run::MainOptions o;
  o.accept_retry_pause = std::chrono::milliseconds(1);
  std::atomic<int> calls{0};
  o.accept = [&calls](transport::LoopbackListener&, asio::any_io_executor)
      -> asio::awaitable<std::expected<transport::Accepted, std::error_code>> {
    calls.fetch_add(1);
    co_return std::unexpected(std::make_error_code(std::errc::bad_file_descriptor));
  };
  MainRun run(o);
  ASSERT_EQ(run.done.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  auto result = run.done.get();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, StartupError::Kind::AcceptFailed);
  EXPECT_EQ(capture.count(logging::Level::error, "accept failed"), 40u);
  const auto events = capture.events();
  std::size_t last = 0;
  for (const auto& e : events) {
    if (e.message == "accept failed") last = e.fields.find("failures=40") != std::string::npos ? 40 : last;
  }
  EXPECT_EQ(last, 40u);
  EXPECT_EQ(calls.load(), 40);
  EXPECT_EQ(run.services->session_ends.load(), 1);
}

// Running out of descriptors passes once waiting connections are closed: it
// is waited out, logged once per spell, and never counted towards the forty.
TEST(CoreSession, RunningOutOfDescriptorsIsNeverCountedAsAFailure) {
  for (const std::errc out : {std::errc::too_many_files_open, std::errc::too_many_files_open_in_system}) {
    logging::Capture capture;
    main_run::MainOptions o;
    o.accept_retry_pause = std::chrono::milliseconds(1);
    std::atomic<int> calls{0};
    o.accept = [&calls, out](transport::LoopbackListener& listener, asio::any_io_executor ex)
        -> asio::awaitable<std::expected<transport::Accepted, std::error_code>> {
      if (calls.fetch_add(1) < 100) co_return std::unexpected(std::make_error_code(out));
      auto accepted = co_await transport::accept(listener, ex);
      co_return accepted;
    };
    MainRun run(o);
    ASSERT_TRUE(eventually([&] { return calls.load() > 100; }));
    EXPECT_EQ(run.done.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(capture.count(logging::Level::error, "accept failed"), 0u);
    EXPECT_EQ(capture.count(logging::Level::warn, "no file descriptor left for a new connection; accepting again shortly"),
              1u);
    Peer peer(run.port());
    handshake(peer);
    peer.ping(5);
    EXPECT_TRUE(peer.next_of("Pong"));
  }
}

// Many correct peers at once, with unauthenticated connections among them:
// every correct peer is let in, stays and answers, also when they all
// connect before any of them sends; only a connection that sent nothing is
// closed or refused to make room.
TEST(CoreSession, EveryPeerLetInStaysWhateverWaitsBesideIt) {
  MainRun run;
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<std::unique_ptr<Peer>> flood;
  for (int i = 0; i < 200; ++i) {
    peers.push_back(std::make_unique<Peer>(run.port()));
    peers.back()->hello("secret-token");
    if (i % 4 == 0) flood.push_back(std::make_unique<Peer>(run.port()));
  }
  std::vector<Peer*> let_in;
  for (auto& p : peers) {
    if (p->next_of("Ready", std::chrono::seconds(10))) let_in.push_back(p.get());
  }
  EXPECT_EQ(let_in.size(), peers.size());
  ASSERT_FALSE(let_in.empty());
  for (int i = 0; i < 20; ++i) flood.push_back(std::make_unique<Peer>(run.port()));
  std::size_t answered = 0;
  std::uint64_t nonce = 0;
  for (Peer* p : let_in) {
    p->ping(++nonce);
    answered += p->next_of("Pong") ? 1U : 0U;
  }
  EXPECT_EQ(answered, let_in.size());

  // All connected first, then each sends its Hello: every one is served.
  std::vector<std::unique_ptr<Peer>> patient;
  for (int i = 0; i < 200; ++i) patient.push_back(std::make_unique<Peer>(run.port()));
  for (auto& p : patient) p->hello("secret-token");
  std::size_t served = 0;
  for (auto& p : patient) served += p->next_of("Ready", std::chrono::seconds(10)) ? 1U : 0U;
  EXPECT_EQ(served, patient.size());
}

// With every place taken, a newcomer that sent nothing is refused and closes
// nobody; one whose bytes came takes the place of the oldest that sent
// nothing; a waiter whose bytes came is never closed to make room.
TEST(CoreSession, AFullWaitingRoomRefusesTheNewcomerAndNeverClosesOneThatSpoke) {
  session::HandshakeWaiters waiters(2);
  std::vector<std::string> closed;
  const auto flag = [](bool heard) { return std::make_shared<std::atomic<bool>>(heard); };
  const auto closer = [&](std::string name) { return [&closed, name] { closed.push_back(name); }; };
  const auto quiet_a = flag(false);
  const auto spoke_b = flag(true);
  const std::uint64_t a = waiters.admit(closer("a"), quiet_a);
  const std::uint64_t b = waiters.admit(closer("b"), spoke_b);
  ASSERT_NE(a, 0U);
  ASSERT_NE(b, 0U);
  EXPECT_TRUE(waiters.full());
  EXPECT_EQ(waiters.admit(closer("c"), flag(false)), 0U) << "a newcomer that sent nothing is refused";
  EXPECT_TRUE(closed.empty());
  const std::uint64_t d = waiters.admit(closer("d"), flag(true));
  EXPECT_NE(d, 0U) << "a newcomer whose bytes came takes a quiet one's place";
  EXPECT_EQ(closed, std::vector<std::string>{"a"});
  EXPECT_EQ(waiters.admit(closer("e"), flag(true)), 0U) << "nobody quiet is left to make room";
  EXPECT_EQ(closed, std::vector<std::string>{"a"});
  waiters.leave(b);  // its Hello was handled
  EXPECT_NE(waiters.admit(closer("e"), flag(true)), 0U);
  EXPECT_EQ(waiters.waiting(), 2U);
  EXPECT_EQ(closed, std::vector<std::string>{"a"});

  // Newcomers without a place wait at the door; a full door closes its
  // oldest that sent nothing for the newcomer, whether the newcomer's bytes
  // came or not, and refuses it only when all there have sent bytes.
  session::HandshakeWaiters narrow(1, 2);
  closed.clear();
  const std::uint64_t f = narrow.enter_door(closer("f"), flag(false));
  const auto heard_g = flag(false);
  EXPECT_NE(narrow.enter_door(closer("g"), heard_g), 0U);
  EXPECT_NE(narrow.enter_door(closer("h"), flag(false)), 0U) << "a quiet newcomer takes the oldest quiet one's place";
  EXPECT_EQ(closed, std::vector<std::string>{"f"});
  narrow.leave_door(f);  // already gone: nothing happens
  heard_g->store(true);
  EXPECT_NE(narrow.enter_door(closer("i"), flag(false)), 0U);
  EXPECT_EQ(closed, (std::vector<std::string>{"f", "h"})) << "one whose bytes came is passed over";
  EXPECT_NE(narrow.enter_door(closer("j"), flag(true)), 0U);
  EXPECT_EQ(closed, (std::vector<std::string>{"f", "h", "i"}));
  EXPECT_EQ(narrow.enter_door(closer("k"), flag(false)), 0U) << "everyone at the door has spoken";
  EXPECT_EQ(closed, (std::vector<std::string>{"f", "h", "i"}));
}

// Connection tasks on lanes the case steps itself, sharing one waiting room
// of `places` places and a door of `door`.
struct LaneRig {
  LaneRig(std::size_t places, std::size_t door) : waiting(std::make_shared<session::HandshakeWaiters>(places, door)) {
    fs::create_directories(dir);
  }
  ~LaneRig() {
    pool.shutdown(std::chrono::seconds(1));
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // The connection waiting at `acceptor`, accepted onto `lane` and its session started there.
  std::shared_ptr<session::Socket> start(asio::ip::tcp::acceptor& acceptor, asio::io_context& lane) {
    auto socket = std::make_shared<session::Socket>(lane);
    acceptor.accept(*socket);
    asio::co_spawn(lane, session::connection_task(socket, context()), asio::detached);
    return socket;
  }
  session::SessionContext context() {
    return {"secret-token", settings, std::make_shared<ServicesSlot>(), std::make_shared<RadioShared>(), nullptr,
            &proc, &pool, nullptr, waiting};
  }
  fs::path dir = fs::temp_directory_path() / ("avrel_core_lane_" + std::to_string(::getpid()) + "_" +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  runtime::BlockingPool pool;
  CoreProcess proc;
  std::shared_ptr<settings::SettingsStore> settings =
      std::make_shared<settings::SettingsStore>(dir / "settings.conf", std::map<SettingKey, std::string>{});
  std::shared_ptr<session::HandshakeWaiters> waiting;
};

// A place that comes free rings the oldest one at the door whose bytes came,
// never a quiet one, and one at a time: the next place rings the next one
// until the rung one has asked; refused again, it is rung again; let in, it
// is out of the door.
TEST(CoreSession, APlaceComingFreeRingsTheOldestAtTheDoorWhoseBytesCame) {
  session::HandshakeWaiters room(1, 4);
  std::vector<std::string> rung;
  const auto flag = [](bool heard) { return std::make_shared<std::atomic<bool>>(heard); };
  const auto ringer = [&](std::string name) { return [&rung, name] { rung.push_back(name); }; };
  const auto nothing = [] {};
  const std::uint64_t holder = room.admit(nothing, flag(true));
  ASSERT_NE(holder, 0U);
  ASSERT_NE(room.enter_door(nothing, flag(false), ringer("quiet")), 0U);
  const std::uint64_t r = room.enter_door(nothing, flag(true), ringer("r"));
  const std::uint64_t s = room.enter_door(nothing, flag(true), ringer("s"));
  ASSERT_NE(r, 0U);
  ASSERT_NE(s, 0U);
  EXPECT_EQ(room.admit(nothing, flag(true), r), 0U) << "the place is held by one that spoke";
  EXPECT_TRUE(rung.empty());
  room.leave(holder);
  EXPECT_EQ(rung, std::vector<std::string>{"r"});
  // A newcomer takes the place before r comes round; when it goes, r has not asked yet.
  const std::uint64_t newcomer = room.admit(nothing, flag(true));
  ASSERT_NE(newcomer, 0U);
  room.leave(newcomer);
  EXPECT_EQ(rung, (std::vector<std::string>{"r", "s"}));
  const std::uint64_t r_place = room.admit(nothing, flag(true), r);
  ASSERT_NE(r_place, 0U);
  EXPECT_EQ(room.admit(nothing, flag(true), s), 0U);
  room.leave(r_place);
  EXPECT_EQ(rung, (std::vector<std::string>{"r", "s", "s"})) << "r is out of the door, s asked again";
  room.leave(r_place);
  EXPECT_EQ(rung.size(), 3U) << "no place came free";
}

// A lane busy elsewhere comes round to its waiters late: a Hello that is in
// a waiter's socket when the close for a newcomer is handled there keeps the
// waiter, and it is served. The lane is stepped here so that the close is
// queued between the lane's look at its sockets, which sees the Hello, and
// the waiter's own turn.
TEST(CoreSession, AHelloInTheSocketKeepsItsPlaceBeforeTheLaneReadsIt) {
  LaneRig rig(1, 0);
  asio::io_context lane;
  asio::ip::tcp::acceptor acceptor(lane, {asio::ip::address_v4::loopback(), 0});
  Peer peer(acceptor.local_endpoint().port());
  auto socket = rig.start(acceptor, lane);
  lane.poll();
  ASSERT_EQ(rig.waiting->waiting(), 1U) << "the one place is taken";
  peer.hello("secret-token");
  ASSERT_TRUE(eventually([&] { return socket->available() > 0; }));
  // A newcomer whose bytes came asks for the place of the one not heard yet.
  std::uint64_t newcomer = 0;
  asio::post(lane, [&] { newcomer = rig.waiting->admit([] {}, std::make_shared<std::atomic<bool>>(true)); });
  ASSERT_EQ(lane.run_one(), 1U);
  EXPECT_NE(newcomer, 0U);
  std::thread runs([&] { lane.run(); });
  EXPECT_TRUE(peer.next_of("Ready", std::chrono::seconds(30)));
  peer.close();
  runs.join();
}

// A starved core comes round to Hellos that came in time only after their
// five seconds: both are served, the one whose lane reads it late and the
// one that waited at the door meanwhile for the only place. The place's
// lane is held still past both deadlines, its waiter's Hello whole in its
// socket; the door's waiter, whose Hello came too, waits on another lane.
TEST(CoreSession, HellosThatCameInTimeAreServedHoweverLateTheCoreComesRound) {
  LaneRig rig(1, 4);
  asio::io_context held_lane;
  asio::io_context door_lane;
  asio::ip::tcp::acceptor acceptor(held_lane, {asio::ip::address_v4::loopback(), 0});
  const std::uint16_t port = acceptor.local_endpoint().port();
  // The place's waiter: its first bytes read, so it holds the place as one that spoke.
  Peer placed(port);
  auto placed_socket = rig.start(acceptor, held_lane);
  const std::string hello = Peer::hello_frame("secret-token");
  placed.write_all(hello.data(), 3);
  ASSERT_TRUE(eventually([&] { return placed_socket->available() > 0; }));
  ASSERT_TRUE(eventually([&] {
    held_lane.poll();
    return placed_socket->available() == 0;
  }));
  ASSERT_EQ(rig.waiting->waiting(), 1U);
  placed.write_all(hello.data() + 3, hello.size() - 3);
  ASSERT_TRUE(eventually([&] { return placed_socket->available() > 0; }));
  // The door's waiter, its Hello there before its session starts.
  Peer at_door(port);
  at_door.hello("secret-token");
  auto door_socket = std::make_shared<session::Socket>(door_lane);
  acceptor.accept(*door_socket);
  ASSERT_TRUE(eventually([&] { return door_socket->available() > 0; }));
  const auto door_started = std::chrono::steady_clock::now();
  asio::co_spawn(door_lane, session::connection_task(door_socket, rig.context()), asio::detached);
  std::thread door_runs([&] { door_lane.run(); });
  // Both deadlines past (the door's is the later), then the place's lane comes round.
  const auto both_late = door_started + session::HANDSHAKE_READ_LIMIT + std::chrono::milliseconds(500);
  (void)eventually([&] { return std::chrono::steady_clock::now() > both_late; }, std::chrono::seconds(30));
  std::thread held_runs([&] { held_lane.run(); });
  EXPECT_TRUE(placed.next_of("Ready", std::chrono::seconds(30)));
  EXPECT_TRUE(at_door.next_of("Ready", std::chrono::seconds(30)));
  placed.close();
  at_door.close();
  held_runs.join();
  door_runs.join();
}

// The connections a summarised line stands for, over all its lines.
std::uint64_t connections_logged(const logging::Capture& capture, std::string_view message) {
  std::uint64_t n = 0;
  for (const auto& e : capture.events()) {
    if (e.message != message) continue;
    const auto at = e.fields.find("connections=");
    if (at != std::string::npos) n += std::stoull(e.fields.substr(at + 12));
  }
  return n;
}

// Connections that come and go without a Hello make a line a second at
// most, each message on its own, not one line each; the count held back
// when the flood stops is written a second later.
TEST(CoreSession, ConnectionsNeverLetInAreSummarisedInTheLog) {
  constexpr std::string_view kClosed = "a connection closed before its handshake";
  session::HandshakeWaiters waiters;
  bool come_back = false;
  EXPECT_EQ(waiters.line_due(kClosed, come_back), 1U);
  EXPECT_FALSE(come_back);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(waiters.line_due(kClosed, come_back), 0U);
    EXPECT_EQ(come_back, i == 0) << "one return for the held count";
  }
  EXPECT_EQ(waiters.held_due(kClosed), 0U) << "its second is not up";
  EXPECT_EQ(waiters.line_due("handshake rejected: token mismatch", come_back), 1U);

  logging::Capture capture;
  MainRun run;
  for (int i = 0; i < 50; ++i) {
    Peer peer(run.port());
    // Half of them leave in the middle of a frame: still not the plug-in leaving.
    if (i % 2 == 0) peer.write_all("\x14\x00\x00\x00\x81\xa4", 6);
    peer.close();
  }
  // Each one either closed on its own or made room for newer ones.
  const auto accounted = [&] {
    return connections_logged(capture, kClosed) +
           connections_logged(capture, "closing connection: too many connections waiting for a handshake");
  };
  ASSERT_TRUE(eventually([&] { return accounted() == 50; })) << accounted();
  Peer good(run.port());
  handshake(good);
  good.ping(1);
  ASSERT_TRUE(good.next_of("Pong"));
  EXPECT_LT(capture.count(logging::Level::warn, kClosed), 10U);
  EXPECT_EQ(capture.count(logging::Level::info, "plugin closed the connection"), 0U);
}

// Before the Hello a connection costs no thread of the shared pool, may not
// announce a frame larger than a Hello, and waits at most five seconds from
// its accept however its bytes trickle in; beyond a few waiting at once the
// newcomers wait at the door, each as long as it would have had.
TEST(CoreSession, WhatAConnectionMayCostBeforeItsHello) {
  logging::Capture capture;
  MainRun run;
  const std::size_t pool_before = run.rt->blocking().threads();
  std::vector<std::unique_ptr<Peer>> waiting;
  for (int i = 0; i < 20; ++i) waiting.push_back(std::make_unique<Peer>(run.port()));
  // Every one stays until the five seconds from its own accept run out (those
  // beyond the few places wait at the door), and none of them starts a sample
  // worker; their closes make a line or two.
  constexpr std::string_view kTooMany = "closing connection: too many connections waiting for a handshake";
  constexpr std::string_view kNoHello = "closing connection: no handshake within 5s";
  ASSERT_TRUE(eventually([&] { return connections_logged(capture, kNoHello) == 20; }));
  EXPECT_LE(capture.count(logging::Level::warn, kNoHello), 3U);
  EXPECT_EQ(connections_logged(capture, kTooMany), 0U);
  EXPECT_LE(run.rt->blocking().threads(), pool_before);  // no sample worker for any of them
  for (auto& w : waiting) EXPECT_TRUE(eventually([&] { return w->closed(); }));

  Peer big(run.port());
  const char prefix[4] = {0, 0, 1, 0};  // 65,536 bytes announced
  big.write_all(prefix, 4);
  auto refused = big.next_of("Error");
  ASSERT_TRUE(refused);
  EXPECT_EQ(capture.count(logging::Level::error, "malformed frame, closing connection"), 1u);
  bool limit_named = false;
  for (const auto& e : capture.events()) {
    limit_named = limit_named ||
                  e.fields.find("frame of 65536 bytes before the handshake exceeds the 8192 byte limit") != std::string::npos;
  }
  EXPECT_TRUE(limit_named);

  // A byte every 900 ms never extends the five seconds from the accept: the
  // core says it closed while the trickle still has bytes to send (each byte
  // restarting the wait, it would never close while bytes came). The trickle
  // lasts about 90 s, the byte after each wait going out only once the wait
  // for the close's line has run out.
  Peer slow(run.port());
  // A frame of 100 bytes announced, then its bytes one at a time.
  const std::string trickle = std::string("\x64\0\0\0\x86", 5) + std::string(95, 'a');
  const auto slow_closed = [&] { return connections_logged(capture, kNoHello) == 21; };
  std::size_t sent = 0;
  while (sent < trickle.size() && !slow_closed()) {
    try {
      slow.write_all(trickle.data() + sent, 1);
    } catch (const std::runtime_error&) {
      break;
    }
    ++sent;
    (void)eventually(slow_closed, std::chrono::milliseconds(900));
  }
  EXPECT_TRUE(slow_closed()) << "closed only when the bytes stopped";
  EXPECT_LT(sent, trickle.size());
  EXPECT_TRUE(eventually([&] { return slow.closed(); }));

  // Only the Hello that holds the token starts the session's sample worker.
  Peer good(run.port());
  handshake(good);
  EXPECT_TRUE(eventually([&] { return run.rt->blocking().threads() > pool_before; }));
}

TEST(CoreStatus, BeforeAndAfterTheServices) {
  CoreProcess proc;
  settings::SettingsStore store("/nonexistent/settings.conf", {});
  ServicesSlot slot;
  auto before = status::core_status(store, slot, proc);
  EXPECT_EQ(before.model, "openai/-");
  EXPECT_EQ(before.provider, status::provider_name());
  EXPECT_FALSE(before.airport || before.station || before.runway || before.weather || before.instructor);
  EXPECT_FALSE(before.last_perceived_ms || before.efb_waiting);

  proc.counters.last_perceived_ms = 1830;
  proc.counters.efb_waiting_summaries = 2;
  auto s = std::make_shared<FakeServices>();
  slot.set(s);
  auto after = status::core_status(store, slot, proc);
  EXPECT_EQ(after.airport, "SABE");
  EXPECT_EQ(after.runway, "13");
  EXPECT_EQ(after.station, "Tower");
  EXPECT_EQ(after.weather, "wind 130/08");
  EXPECT_EQ(after.last_perceived_ms, 1830u);
  EXPECT_EQ(after.efb_waiting, 2u);
  proc.counters.efb_waiting_summaries = std::uint64_t{1} << 33;
  EXPECT_FALSE(status::core_status(store, slot, proc).efb_waiting);

  struct Case {
    std::pair<std::string, std::string> controller;
    std::string instructor;
    std::string text;
  };
  for (const auto& c : {Case{{"openai", "gpt-4.1-mini"}, "gpt-4.1-mini", "openai/gpt-4.1-mini"},
                        Case{{"anthropic", "gpt-4.1-mini"}, "gpt-4.1-mini", "anthropic/gpt-4.1-mini"},
                        Case{{"openai", "gpt-4.1-mini"}, "claude-haiku", "openai/gpt-4.1-mini \u00b7 instructor claude-haiku"}}) {
    EXPECT_EQ(status::model_text(c.controller, c.instructor), c.text);
  }
  // Nobody attached: a published status goes nowhere and nothing is logged.
  logging::Capture capture;
  status::publish_core_status(store, slot, proc);
  EXPECT_TRUE(capture.events().empty());
}

TEST(CoreCommandLine, ArgumentsAreReadAsThePluginWritesThem) {
  struct Case {
    std::vector<std::string_view> args;
    bool version;
    std::optional<std::string> socket;
    std::optional<std::string> token_file;
    std::vector<std::string> unrecognised;
  };
  const std::vector<Case> cases = {
      {{}, false, std::nullopt, std::nullopt, {}},
      {{"--socket", "--token-file", "x"}, false, "--token-file", std::nullopt, {"x"}},
      {{"--socket", "a", "--socket", "b"}, false, "b", std::nullopt, {}},
      {{"--token-file", "t", "--socket"}, false, std::nullopt, "t", {}},
      {{"--VERSION", "-v", "--socket=a"}, false, std::nullopt, std::nullopt, {"--VERSION", "-v", "--socket=a"}},
      {{"--token-file", "t", "--version"}, true, std::nullopt, "t", {}},
  };
  for (const auto& c : cases) {
    const auto cl = cli::parse(c.args);
    EXPECT_EQ(cl.version, c.version);
    EXPECT_EQ(cl.socket, c.socket);
    EXPECT_EQ(cl.token_file, c.token_file);
    EXPECT_EQ(cl.unrecognised, c.unrecognised);
  }
}

TEST(CoreTransport, PortFileIsReplacedAndOnlyLoopbackListens) {
  const fs::path dir = fs::temp_directory_path() / ("avrel_core_port_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_EQ(transport::port_file_path("C:/data/avrel.sock"), fs::path("C:/data/avrel.port"));
  EXPECT_EQ(transport::port_file_text(51234), "51234\n");
  std::ofstream(dir / "avrel.port") << "99999\nstale and longer than a port\n";
  asio::io_context io;
  auto listener = transport::listen_loopback(io.get_executor(), dir / "avrel.sock");
  ASSERT_TRUE(listener);
  std::ifstream in(dir / "avrel.port", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, std::to_string(listener->port) + "\n");
  EXPECT_EQ(listener->acceptor.local_endpoint().address(), asio::ip::address_v4::loopback());

  // A folder that cannot hold the file fails the whole start.
  auto failed = transport::listen_loopback(io.get_executor(), "/proc/avrel-no-such-folder/avrel.sock");
  EXPECT_FALSE(failed);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// The session takes the release and the press that the second-press rule
// queued before it reads the next frame, and keeps the snapshot counts.
TEST(CoreSession, ASecondPressIsRepairedBeforeTheNextFrame) {
  logging::Capture capture;
  MainRun run;
  Peer peer(run.port());
  handshake(peer);
  const auto press = [&](const char* channel) {
    peer.send("PttDown", 1, [&](auto& pk) { pk.pack(std::string("channel")), pk.pack(std::string(channel)); });
  };
  press("com1");
  press("com2");
  peer.ping(5);
  ASSERT_TRUE(peer.next_of("Pong"));
  std::vector<std::string> seen;
  for (const auto& e : capture.events()) {
    if (e.message.starts_with("a second push-to-talk")) seen.push_back("second press");
    if (e.message.starts_with("PTT")) seen.push_back(e.message);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"PTT down", "second press", "PTT up — too short to be a transmission",
                                            "PTT down"}));
  EXPECT_TRUE(run.startup.radio->pilot_keyed.load());
  EXPECT_EQ(run.startup.radio->presses.load(), 2u);
}

}  // namespace

namespace {

// The simulator writes with no plug-in, then with one: a write is dropped
// with a warning, ten run ends leave the newest eight owed, and the session
// that attaches receives those eight in the order the runs ended, then the
// writes and the restore sent to it.
TEST(CoreSession, SimulatorWritesReachTheAttachedSessionAndRunEndsWaitForIt) {
  logging::Capture capture;
  MainRun run;
  const std::vector<sim_writes::DatarefWrite> writes = {{"sim/weather/region/visibility_reported_sm", 0, 1500},
                                                        {"sim/weather/region/wind_speed_msc", 0, 2000},
                                                        {"sim/weather/region/wind_direction_degt", 0, 90000}};
  EXPECT_FALSE(sim_writes::write_values(writes));
  EXPECT_EQ(capture.count(logging::Level::warn, "transit: no plugin connected to write to the simulator"), 1U);
  for (int i = 0; i < 10; ++i) sim_writes::send_transit_ended("run-" + std::to_string(i));
  sim_writes::send_transit_ended("run-9");  // owed once

  // The owed run ends may come before the handshake's own answers.
  Peer peer(run.port());
  peer.hello("secret-token");
  std::vector<std::string> ended;
  bool status = false;
  while (auto m = peer.next(std::chrono::seconds(2))) {
    if (m->type == "TransitEnded") ended.push_back(m->field("run_id")->as<std::string>());
    if (m->type == "CoreStatus") status = true;
    if (status && ended.size() >= 8) break;
  }
  EXPECT_TRUE(status);
  EXPECT_EQ(ended, (std::vector<std::string>{"run-2", "run-3", "run-4", "run-5", "run-6", "run-7", "run-8", "run-9"}));
  EXPECT_TRUE(sim_writes::write_values(writes));
  const std::vector<std::string> all;
  EXPECT_TRUE(sim_writes::restore(all));
  for (const auto& w : writes) {
    auto written = peer.next_of("SimWrite");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->field("dataref")->as<std::string>(), w.dataref);
    EXPECT_EQ(written->field("value_milli")->as<std::int64_t>(), w.value_milli);
  }
  auto restored = peer.next_of("SimRestore");
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->field("datarefs")->via.array.size, 0U);
  EXPECT_FALSE(peer.next_of("TransitEnded", std::chrono::milliseconds(300)));
}

}  // namespace
