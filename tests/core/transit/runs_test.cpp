// The run tasks against the EFB stand-in: an arm repeated in every answer,
// an invalid plan reported once, and the outbox drain that neither stops at
// a refusal no retry mends nor keeps such a run for ever. Waits run in
// virtual time; the requests are real.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "efb_standin_process.hpp"
#include "../../support/eventually.hpp"

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/secret.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/transit/transit.hpp>
#include <avrel/efb/client.hpp>
#include <avrel/common/json/reader.hpp>
#include <avrel/efb/transit_outbox.hpp>
#include <avrel/efb/transit_plan.hpp>

namespace {

namespace fs = std::filesystem;
namespace tr = avrel::efb::transit_run;
namespace transit = avrel::core::transit;
using namespace std::chrono_literals;

std::vector<nlohmann::json> requests_to(avrel::test::EfbStandIn& efb, const std::string& method,
                                        const std::string& prefix) {
  std::vector<nlohmann::json> out;
  const auto log = nlohmann::json::parse(efb.requests(), nullptr, false);
  if (!log.is_array()) return out;
  for (const auto& r : log) {
    // rfind with position 0 matches only at the start of the target, so a count for
    // "/v1/transit-runs/" leaves out "/v1/plugin/transit-runs/". An entry without a method or
    // target falls back to an empty string and matches no caller.
    if (r.value("method", "") == method && r.value("target", "").rfind(prefix, 0) == 0) out.push_back(r);
  }
  return out;
}

// Looks at the folder's own level only: a file in a subfolder such as "rejected" does not count,
// nor does a file with another extension. The folder must exist, since directory_iterator throws
// otherwise.
bool box_empty(const fs::path& folder) {
  for (const auto& e : fs::directory_iterator(folder)) {
    if (e.is_regular_file() && e.path().extension() == ".json") return false;
  }
  return true;
}

template <class F>
bool eventually(F done) {
  // The qualified name reaches the shared helper; without it this template would call itself.
  return avrel::test::eventually(done);
}

// Tasks run on one worker thread while the test thread looks on, so the run is read and changed
// under run_mutex, and busy, draining and reports_off are atomics. Time moves only when a test
// advances the clock; the waits in eventually cover the real requests and the thread switches.
class TransitRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders. A folder left by an earlier process with the same id is removed first, or
    // its kept runs would be drained as this test's own.
    dir = fs::temp_directory_path() / ("avrel_transit_runs_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-standin-runs"),
                                                        efb.base(), dir / "cache");
    ASSERT_TRUE(client.has_value());
    state = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002a", nullptr, dir / "efb-transit");
    // Clock and executor are in place before the worker thread starts and before a test spawns a
    // task, so no task can find them unset or wait in real time.
    state->clock = &clock;
    state->executor = io.get_executor();
    worker = std::thread([this] { io.run(); });
  }
  // The order matters. The work guard goes first so that run() may return, and stop() makes it
  // return even when a task still sleeps on a clock nobody will advance again. The thread is
  // joined before the folder is removed, so no task writes into it afterwards, and before its
  // std::thread is destroyed, which would end the process.
  void TearDown() override {
    state.reset();  // every task ends at its next look
    work.reset();
    io.stop();
    worker.join();
    fs::remove_all(dir);
  }
  // Puts a completed run into the outbox as if it had ended here. Callers that keep several give
  // ids and end times that rise together, so the scripted answers meet the runs in that order. The
  // assertion leaves only this helper, not the calling test.
  void keep(const std::string& id, const std::string& ended_at) {
    tr::TransitRun run;
    run.id = id;
    run.source = std::string(tr::run_source);
    run.plan_id = "tp-sadf";
    run.status = avrel::efb::RunStatus::completed;
    run.started_at = "2026-03-02T08:00:00.000Z";
    run.ended_at = ended_at;
    ASSERT_TRUE(avrel::efb::transit_outbox::keep_ended_run(*state->outbox, run).has_value());
  }

  avrel::test::EfbStandIn efb;
  fs::path dir;
  asio::io_context io;
  avrel::common::ManualClock clock;
  // Without this guard run() would return at once, since no task is queued when the worker starts.
  // It is an optional so that TearDown can release it early, and it stands after io because it is
  // built from it.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread worker;
  std::shared_ptr<avrel::core::efb::TransitState> state;
};

// An arm is told apart by its plan id and its moment. Three polls with the same arm give one fetch
// and one report; changing only armed_at gives a second fetch.
TEST_F(TransitRunsTest, AnInvalidPlanIsReportedOnceAndNotFetchedAgainForTheSameArm) {
  // The stand-in's default plan has no aerodromes: it does not pass the check.
  avrel::efb::live::TransitArm arm{"tp-broken", "2026-03-02T08:00:00.000Z", std::nullopt};
  for (int poll = 0; poll < 3; ++poll) transit::apply_arm(*state, arm);
  ASSERT_TRUE(eventually([&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size() == 1; }));
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));
  for (int poll = 0; poll < 3; ++poll) transit::apply_arm(*state, arm);
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));  // set before apply_arm returns, when it fetches
  EXPECT_EQ(requests_to(efb, "GET", "/v1/transit-plans/").size(), 1U);
  const auto put = requests_to(efb, "PUT", "/v1/plugin/transit-runs/");
  ASSERT_EQ(put.size(), 1U);
  const auto body = nlohmann::json::parse(avrel::test::base64_decode(put[0].value("body", "")), nullptr, false);
  EXPECT_EQ(body.value("status", ""), "aborted");
  EXPECT_EQ(body.value("abortReason", ""), "plan_invalid");
  EXPECT_EQ(body.value("planId", ""), "tp-broken");
  // The two defaults differ on purpose: if both fields were missing, equal defaults would let the
  // comparison pass.
  EXPECT_EQ(body.value("startedAt", ""), body.value("endedAt", "x"));
  EXPECT_EQ(body.value("sessionId", ""), "1700000000000-0000002a");
  // Armed again in the EFB: a new moment is a new arm, fetched again.
  arm.armed_at = "2026-03-02T09:00:00.000Z";
  transit::apply_arm(*state, arm);
  EXPECT_TRUE(eventually([&] { return requests_to(efb, "GET", "/v1/transit-plans/").size() == 2; }));
}

// The one scripted failure is used up by the first fetch. With the clock 59 s on, the same arm
// asks for nothing; at 60 s it is fetched again.
TEST_F(TransitRunsTest, APlanThatCannotBeReadIsAskedForAgainOnlyAMinuteLater) {
  efb.script("GET /v1/transit-plans", R"([{"status": 500}])");
  const avrel::efb::live::TransitArm arm{"tp-sadf", "2026-03-02T08:00:00.000Z", std::nullopt};
  transit::apply_arm(*state, arm);
  // Both conditions are needed. The request shows that the fetch took place, and the cleared busy
  // shows that its failure has been dealt with. Moving the clock earlier could start the minute
  // from a later moment and spoil the 59 s check.
  ASSERT_TRUE(eventually([&] { return !requests_to(efb, "GET", "/v1/transit-plans/").empty() && !state->busy.load(); }));
  clock.advance(59s);
  transit::apply_arm(*state, arm);
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));  // set before apply_arm returns, when it fetches
  EXPECT_EQ(requests_to(efb, "GET", "/v1/transit-plans/").size(), 1U);
  clock.advance(1s);
  transit::apply_arm(*state, arm);
  EXPECT_TRUE(eventually([&] { return requests_to(efb, "GET", "/v1/transit-plans/").size() == 2; }));
}

// A run started while another arm's plan was being fetched is not replaced:
// its writes and its reports would go with it.
TEST_F(TransitRunsTest, ARunStartedWhileANewArmIsFetchedFliesOn) {
  efb.plans(R"([{"id": "tp-new", "name": "New", "departure": "SADF", "destination": "SADF",
                 "steps": [{"id": "st-1", "action": {"kind": "command", "command": {"kind": "qnh"}}}]}])");
  // The delay is real time, not virtual. It holds the fetch open long enough for the test to start
  // the old run in the middle of it.
  efb.script("GET /v1/transit-plans", R"([{"delay_ms": 600}])");
  auto plan = avrel::efb::transit_plan::parse_plan(
      avrel::common::json::parse(R"({"id": "tp-old", "departure": "SADF", "destination": "SADF",
                                     "steps": [{"id": "st-1", "action": {"kind": "command", "command": {"kind": "qnh"}}}]})")
          .value());
  ASSERT_TRUE(plan.has_value());
  {
    std::lock_guard g(state->run_mutex);
    // The old run is installed but not yet started when the new arm arrives, so a fetch is allowed
    // to begin. It starts only once the request for the new plan has been seen.
    state->run.emplace(avrel::scenarios::Executor::create(*plan, "tr-old-0001", 1, clock.unix_ms()));
  }
  transit::apply_arm(*state, avrel::efb::live::TransitArm{"tp-new", "2026-03-02T08:00:00.000Z", std::nullopt});
  ASSERT_TRUE(eventually([&] { return !requests_to(efb, "GET", "/v1/transit-plans/").empty(); }));
  {
    std::lock_guard g(state->run_mutex);
    (void)state->run->start(clock.unix_ms());
  }
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));
  // Taken only after the wait: holding it while waiting would block a task on the worker that
  // needs the run before it can clear busy.
  std::lock_guard g(state->run_mutex);
  ASSERT_TRUE(state->run.has_value());
  EXPECT_EQ(state->run->run().id, "tr-old-0001");
  EXPECT_EQ(state->run->state(), avrel::scenarios::RunState::running);
}

// One script serves three passes. The first sends all three runs and gets stored, refused, stored;
// the second and third send only tr-2-bbbb and are refused. That makes 3 + 1 + 1 = 5 requests, and
// the third refusal moves the file into "rejected".
TEST_F(TransitRunsTest, ARefusalNoRetryMendsHoldsNoRunBackAndThreeOfThemSetTheRunAside) {
  keep("tr-1-aaaa", "2026-03-02T08:01:00.000Z");
  keep("tr-2-bbbb", "2026-03-02T08:02:00.000Z");
  keep("tr-3-cccc", "2026-03-02T08:03:00.000Z");
  const std::string refused = R"({"status": 400, "json": {"error": {"code": "bad", "message": "no"}}})";
  efb.script("PUT /v1/plugin/transit-runs", "[{}, " + refused + ", {}, " + refused + ", " + refused + "]");
  // The drain is spawned directly, so the test raises the flag itself. The drain lowers it when it
  // ends, which is what the wait further down looks for; left unset, that wait would pass at once.
  state->draining.store(true);
  auto drain = transit::drain_outbox(state->self);
  avrel::core::runtime::spawn(io.get_executor(), std::move(drain));
  const fs::path folder = dir / "efb-transit";
  // The first pass: the runs before and after the refused one are stored.
  ASSERT_TRUE(eventually([&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size() == 3; }));
  // A sleeper means the pass is over and its files are settled. It also has to be asleep before
  // the clock moves: a wait begun after the advance would count its 15 s from the later time and
  // not wake.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() > 0; }));
  EXPECT_FALSE(fs::exists(folder / "tr-1-aaaa.json"));
  EXPECT_TRUE(fs::exists(folder / "tr-2-bbbb.json"));
  EXPECT_FALSE(fs::exists(folder / "tr-3-cccc.json"));
  // Refused in two passes more, 15 and 30 s later: set aside, the drain ends.
  clock.advance(15s);
  ASSERT_TRUE(eventually([&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size() == 4; }));
  ASSERT_TRUE(eventually([&] { return clock.sleepers() > 0; }));
  clock.advance(30s);
  ASSERT_TRUE(eventually([&] { return !state->draining.load(); }));
  EXPECT_EQ(requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size(), 5U);
  EXPECT_FALSE(fs::exists(folder / "tr-2-bbbb.json"));
  EXPECT_TRUE(fs::exists(folder / "rejected" / "tr-2-bbbb.json"));
}

// The smallest plan these tests fly: one command step, with both aerodromes given, so that it
// passes the check.
const char* const kQnhPlan = R"({"id": "tp-sadf", "name": "Qnh", "departure": "SADF", "destination": "SADF",
  "steps": [{"id": "st-1", "action": {"kind": "command", "command": {"kind": "qnh"}}}]})";

std::string run_json(const std::string& id, const std::string& plan_id, avrel::efb::RunStatus status) {
  tr::TransitRun run;
  run.id = id;
  run.schema = 1;
  run.source = std::string(tr::run_source);
  run.plan_id = plan_id;
  run.status = status;
  run.started_at = "2026-03-02T08:00:00.000Z";
  // Only a run that has ended carries an end time; one in progress leaves the field unset.
  if (status != avrel::efb::RunStatus::in_progress) run.ended_at = "2026-03-02T08:30:00.000Z";
  std::string out;
  tr::write_run(run, out);
  return out;
}

// The fields of the first captured line whose message holds the text.
std::string fields_of(const avrel::common::logging::Capture& capture, std::string_view message) {
  for (const auto& e : capture.events()) {
    if (e.message.find(message) != std::string::npos) return e.fields;
  }
  return "<no such line>";
}

// The rows share one plan and one armed moment and differ in the run id, yet each expects its own
// decision. Only a run that is in progress on the service, belongs to the armed plan and has not
// ended here is resumed. What is known locally is looked at first: the two rows that ended here
// cost no read.
TEST_F(TransitRunsTest, AnArmWithARunIdResumesOrStartsANewRunForTheRightReason) {
  efb.plans(std::string("[") + kQnhPlan + "]");
  struct Row {
    const char* run_id;
    std::function<void()> setup;
    std::size_t gets;  // reads of the service's run
    const char* why;   // none: resumed
  };
  const std::vector<Row> rows{
      {"tr-1-0001", [&] { std::lock_guard g(state->run_mutex); state->ended_run_ids.push_back("tr-1-0001"); }, 0,
       "ended here"},
      {"tr-2-0002", [&] { keep("tr-2-0002", "2026-03-02T08:31:00.000Z"); }, 0, "ended here"},
      {"tr-3-0003",
       [&] { efb.exchange("PUT", "/v1/plugin/transit-runs/tr-3-0003", run_json("tr-3-0003", "tp-other", avrel::efb::RunStatus::in_progress)); },
       1, "another plan"},
      {"tr-4-0004",
       [&] { efb.exchange("PUT", "/v1/plugin/transit-runs/tr-4-0004", run_json("tr-4-0004", "tp-sadf", avrel::efb::RunStatus::completed)); },
       1, "ended on the EFB"},
      {"tr-5-0005", [] {}, 1, "no such run"},
      {"tr-6-0006", [&] { efb.script("GET /v1/transit-runs", R"([{"status": 410}])"); }, 1, "no such run"},
      {"tr-7-0007",
       [&] { efb.exchange("PUT", "/v1/plugin/transit-runs/tr-7-0007", run_json("tr-7-0007", "tp-sadf", avrel::efb::RunStatus::in_progress)); },
       1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.run_id);
    avrel::common::logging::Capture capture;
    row.setup();
    // The request log grows over all rows, so each row counts the difference it made itself.
    const auto gets_before = requests_to(efb, "GET", "/v1/transit-runs/").size();
    transit::apply_arm(*state, avrel::efb::live::TransitArm{"tp-sadf", "2026-03-02T08:00:00.000Z", row.run_id});
    ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));
    EXPECT_EQ(requests_to(efb, "GET", "/v1/transit-runs/").size() - gets_before, row.gets);
    // Released at the end of each turn of the loop. That matters for the setups that take the same
    // lock, and for the worker, which installs the next row's run.
    std::lock_guard g(state->run_mutex);
    ASSERT_TRUE(state->run.has_value());
    if (row.why == nullptr) {
      EXPECT_EQ(state->run->run().id, row.run_id);
      EXPECT_EQ(capture.count(avrel::common::logging::Level::info, "transit: armed, resuming"), 1U);
    } else {
      EXPECT_NE(state->run->run().id, row.run_id);
      EXPECT_NE(fields_of(capture, "transit: not resumed — a new run").find(row.why), std::string::npos)
          << fields_of(capture, "transit: not resumed — a new run");
    }
  }
}

// A training pool does not wait for the pilot's call: it starts as soon as
// it is installed.
TEST_F(TransitRunsTest, ATrainingPoolStartsAtOnce) {
  efb.plans(R"([{"id": "tp-pool", "name": "Pool", "departure": "SADF", "destination": "SADF", "pool": true,
                 "steps": [{"id": "st-1", "action": {"kind": "command", "command": {"kind": "qnh"}}}]}])");
  avrel::common::logging::Capture capture;
  transit::apply_arm(*state, avrel::efb::live::TransitArm{"tp-pool", "2026-03-02T08:00:00.000Z", std::nullopt});
  // An idle state alone could be seen too early to mean anything; the logged request proves that
  // the plan was fetched before the captured lines are read.
  ASSERT_TRUE(eventually([&] { return !requests_to(efb, "GET", "/v1/transit-plans/").empty() && !state->busy.load(); }));
  // Collects just these two messages in the order they were logged, so the comparison fails on a
  // missing line, a repeated one or a start logged before the waiting.
  std::vector<std::string> order;
  for (const auto& e : capture.events()) {
    if (e.message == "transit: waiting for the pilot to call" || e.message == "transit: training pool started") {
      order.push_back(e.message);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"transit: waiting for the pilot to call", "transit: training pool started"}));
  std::lock_guard g(state->run_mutex);
  ASSERT_TRUE(state->run.has_value());
  EXPECT_EQ(state->run->state(), avrel::scenarios::RunState::running);
}

// The waits lie between the reads: the reads fall at 0, 2, 7 and 22 s. After the fourth failure no
// run is installed, and the arm is taken up again only 60 s later, beginning with the plan.
TEST_F(TransitRunsTest, ARunThatCannotBeReadIsAskedFourTimesAtTwoFiveAndFifteenSecondsThenAMinuteLater) {
  efb.plans(std::string("[") + kQnhPlan + "]");
  efb.script("GET /v1/transit-runs", R"([{"status": 500}, {"status": 500}, {"status": 500}, {"status": 500}])");
  avrel::common::logging::Capture capture;
  const avrel::efb::live::TransitArm arm{"tp-sadf", "2026-03-02T08:00:00.000Z", "tr-9-0009"};
  transit::apply_arm(*state, arm);
  const auto reads = [&] { return requests_to(efb, "GET", "/v1/transit-runs/").size(); };
  ASSERT_TRUE(eventually([&] { return reads() == 1 && clock.sleepers() > 0; }));
  for (const auto& [early, reads_after] : {std::pair{2s, 2U}, std::pair{5s, 3U}, std::pair{15s, 4U}}) {
    {
      // The sleeper count is checked beside the reads because a read sent too early would reach
      // the log a little late and could be missed. For the 2 s wait the clock moves 1 s, nothing
      // wakes, and one more second brings the second read.
      const std::size_t asleep = clock.sleepers();
      clock.advance(early - 1s);
      EXPECT_EQ(clock.sleepers(), asleep) << "woken before its time";
    }
    EXPECT_EQ(reads(), reads_after - 1);
    clock.advance(1s);
    // After the fourth read nobody sleeps any more, so the last turn waits for the count alone.
    ASSERT_TRUE(eventually([&] { return reads() == reads_after && (reads_after == 4U || clock.sleepers() > 0); }));
  }
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));
  EXPECT_EQ(capture.count(avrel::common::logging::Level::warn,
                          "transit: the run to resume could not be read — asked again later"), 1U);
  {
    std::lock_guard g(state->run_mutex);
    EXPECT_FALSE(state->run.has_value());
  }
  clock.advance(59s);
  transit::apply_arm(*state, arm);
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));  // set before apply_arm returns, when it fetches
  // Still one plan request: the retries repeated the read of the run, not that of the plan, and 59
  // s are too short for a new attempt.
  EXPECT_EQ(requests_to(efb, "GET", "/v1/transit-plans/").size(), 1U);
  clock.advance(1s);
  transit::apply_arm(*state, arm);
  EXPECT_TRUE(eventually([&] { return requests_to(efb, "GET", "/v1/transit-plans/").size() == 2; }));
}

// With 500 the first run is stored, the second fails and the third is not tried: two requests, two
// files kept, and another pass 15 s later. With 401 the first answer ends the drain itself: one
// request, all files kept, and reports_off set.
TEST_F(TransitRunsTest, ADrainPassStopsAtAFailureOrARefusedKeyAndKeepsTheFilesForTheNextStart) {
  struct Row {
    const char* name;
    const char* answers;
    std::vector<bool> kept;  // the three files after the pass
    bool refused;
  };
  const fs::path folder = dir / "efb-transit";
  for (const Row& row : {Row{"500", R"([{}, {"status": 500}])", {false, true, true}, false},
                         Row{"401", R"([{"status": 401, "json": {"error": {"code": "unauthorized", "message": "no"}}}])",
                             {true, true, true}, true}}) {
    SCOPED_TRACE(row.name);
    fs::remove_all(folder);
    state->reports_off.store(false);
    efb.reset();
    keep("tr-1-aaaa", "2026-03-02T08:01:00.000Z");
    keep("tr-2-bbbb", "2026-03-02T08:02:00.000Z");
    keep("tr-3-cccc", "2026-03-02T08:03:00.000Z");
    efb.script("PUT /v1/plugin/transit-runs", row.answers);
    avrel::common::logging::Capture capture;
    state->draining.store(true);
    avrel::core::runtime::spawn(io.get_executor(), transit::drain_outbox(state->self));
    const std::size_t puts = row.refused ? 1 : 2;
    ASSERT_TRUE(eventually([&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size() == puts; }));
    // The two outcomes end differently: a refused key finishes the drain, while a failure leaves
    // it asleep until its next pass.
    ASSERT_TRUE(eventually([&] { return row.refused ? !state->draining.load() : clock.sleepers() > 0; }));
    EXPECT_EQ(requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size(), puts);
    EXPECT_EQ((std::vector<bool>{fs::exists(folder / "tr-1-aaaa.json"), fs::exists(folder / "tr-2-bbbb.json"),
                                 fs::exists(folder / "tr-3-cccc.json")}),
              row.kept);
    EXPECT_EQ(state->reports_off.load(), row.refused);
    if (row.refused) {
      EXPECT_EQ(capture.count(avrel::common::logging::Level::info, "transit: ended runs stored"), 0U);
      // The next start of the core sends them.
      auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-standin-runs"),
                                                          efb.base(), dir / "cache");
      ASSERT_TRUE(client.has_value());
      // A second state on the same folder plays the restarted core. The scripted 401 is used up,
      // so its three requests are stored, and with the refused one that makes four.
      auto next = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002b", nullptr, folder);
      next->clock = &clock;
      next->executor = io.get_executor();
      next->draining.store(true);
      avrel::core::runtime::spawn(io.get_executor(), transit::drain_outbox(next->self));
      ASSERT_TRUE(eventually([&] { return !next->draining.load(); }));
      EXPECT_EQ(requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size(), 4U);
      EXPECT_TRUE(box_empty(folder));
    } else {
      const std::string stored = fields_of(capture, "transit: ended runs stored");
      EXPECT_NE(stored.find("settled=1"), std::string::npos) << stored;
      EXPECT_NE(stored.find("kept=2"), std::string::npos) << stored;
      const std::string waiting = fields_of(capture, "transit: ended runs not stored yet — kept on disk");
      EXPECT_NE(waiting.find("wait=15"), std::string::npos) << waiting;
      EXPECT_NE(waiting.find("kept=2"), std::string::npos) << waiting;
      // The next pass, 15 s later, stores the rest.
      clock.advance(15s);
      ASSERT_TRUE(eventually([&] { return !state->draining.load(); }));
      // Two requests from the first pass and two from the second; the run already stored is not
      // sent again.
      EXPECT_EQ(requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size(), 4U);
      EXPECT_TRUE(box_empty(folder));
    }
  }
}

// Puts a running run straight into the state, without a fetch, so that the only requests a test
// sees are its reports and whatever it asks for itself.
class TransitReportTest : public TransitRunsTest {
 protected:
  // A running run of the one-step plan, from the arm tp-sadf at 08:00.
  void fly(const std::string& id) {
    auto plan = avrel::efb::transit_plan::parse_plan(avrel::common::json::parse(kQnhPlan).value());
    ASSERT_TRUE(plan.has_value());
    std::lock_guard g(state->run_mutex);
    state->run.emplace(avrel::scenarios::Executor::create(*plan, id, 1, clock.unix_ms()));
    (void)state->run->start(clock.unix_ms());
    // Completes the picture of an installed run: the state also knows which arm it came from, the
    // same plan and moment that a later apply_arm repeats.
    state->current_arm = avrel::core::efb::ArmKey{"tp-sadf", "2026-03-02T08:00:00.000Z"};
  }
  // Marks the run as changed and asks for a report. The lock is given back before report_run,
  // which works on the same run and would otherwise find it locked by its own caller.
  void change() {
    {
      std::lock_guard g(state->run_mutex);
      state->run->mark_dirty();
    }
    transit::report_run(*state, false);
  }
  std::size_t puts() { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size(); }
};

// A report keeps the report lock across its retries: a change meanwhile
// waits its turn instead of racing it to the service.
TEST_F(TransitReportTest, OnePutAtATimeAndAReportFailedThreeTimesGoesWithTheNext) {
  fly("tr-1-0001");
  // Three failures are one report's three attempts, at 0, 15 and 30 s. The fourth request is the
  // change that waited, and the fifth comes from the mark the failed report put back.
  efb.script("PUT /v1/plugin/transit-runs", R"([{"status": 500}, {"status": 500}, {"status": 500}])");
  avrel::common::logging::Capture capture;
  change();
  ASSERT_TRUE(eventually([&] { return puts() == 1 && clock.sleepers() > 0; }));
  change();
  transit::report_run(*state, false);  // nothing changed since: no report
  EXPECT_EQ(puts(), 1U);
  clock.advance(15s);
  ASSERT_TRUE(eventually([&] { return puts() == 2 && clock.sleepers() > 0; }));
  clock.advance(15s);
  // The third attempt fails; then the waiting change goes out, stored.
  ASSERT_TRUE(eventually([&] { return puts() == 4; }));
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 0; }));  // the sender has ended
  EXPECT_EQ(puts(), 4U);
  EXPECT_EQ(capture.count(avrel::common::logging::Level::warn,
                          "transit: the run could not be sent; it goes with the next change"), 1U);
  // The failed one marked the run again: the next look reports it.
  transit::report_run(*state, false);
  EXPECT_TRUE(eventually([&] { return puts() == 5; }));
}

// Both answers take the run out of the state and add its id to ended_run_ids, so the same arm with
// that id starts neither a fetch nor another report.
TEST_F(TransitReportTest, AServiceThatNoLongerHasTheRunEndsItHere) {
  for (const int status : {409, 410}) {
    SCOPED_TRACE(status);
    efb.reset();
    const std::string id = "tr-" + std::to_string(status) + "-0001";
    fly(id);
    efb.script("PUT /v1/plugin/transit-runs", "[{\"status\": " + std::to_string(status) + "}]");
    avrel::common::logging::Capture capture;
    change();
    // The lock is taken anew for each look and released in between; held across the wait, it would
    // keep the worker from removing the run.
    ASSERT_TRUE(eventually([&] {
      std::lock_guard g(state->run_mutex);
      return !state->run.has_value();
    }));
    EXPECT_EQ(capture.count(avrel::common::logging::Level::info,
                            "transit: the EFB no longer has this session — ending it here"), 1U);
    // Ended here: the service's same arm flies nothing again, and nothing more is sent.
    transit::apply_arm(*state, avrel::efb::live::TransitArm{"tp-sadf", "2026-03-02T08:00:00.000Z", id});
    ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));  // set before apply_arm returns, when it fetches
    EXPECT_EQ(requests_to(efb, "GET", "/v1/transit-plans/").size(), 0U);
    EXPECT_EQ(puts(), 1U);
    std::lock_guard g(state->run_mutex);
    EXPECT_EQ(state->ended_run_ids.back(), id);
    // The second status flies the same plan and moment again, so the settled arm must not carry
    // over into it.
    state->settled_arm.reset();
  }
}

// The answer names 900 s, and the wait is cut to 300: at 299 s the sender still sleeps, at 300 s
// the second request goes out.
TEST_F(TransitReportTest, ARateLimitedReportWaitsAtMostFiveMinutes) {
  fly("tr-1-0001");
  efb.script("PUT /v1/plugin/transit-runs", R"([{"status": 429, "headers": {"Retry-After": "900"},
                                                 "json": {"error": {"code": "rate_limited", "message": "slow"}}}])");
  change();
  ASSERT_TRUE(eventually([&] { return puts() == 1 && clock.sleepers() > 0; }));
  {
    const std::size_t asleep = clock.sleepers();
    clock.advance(299s);
    EXPECT_EQ(clock.sleepers(), asleep) << "woken before its time";
  }
  EXPECT_EQ(puts(), 1U);
  clock.advance(1s);
  EXPECT_TRUE(eventually([&] { return puts() == 2; }));
}

// An ended run that could not be kept on disk is sent from memory until the
// service has it, waiting 15, 30, 60, 120 and 300 s after the first five
// failures and 600 s after each one after.
TEST_F(TransitRunsTest, AnEndedRunSentFromMemoryBacksOffUpToTenMinutes) {
  efb.script("PUT /v1/plugin/transit-runs", R"([{"status": 500}, {"status": 500}, {"status": 500}, {"status": 500},
                                                 {"status": 500}, {"status": 500}, {"status": 500}])");
  tr::TransitRun run;
  run.id = "tr-1-aaaa";
  run.source = std::string(tr::run_source);
  run.plan_id = "tp-sadf";
  run.status = avrel::efb::RunStatus::completed;
  run.started_at = "2026-03-02T08:00:00.000Z";
  run.ended_at = "2026-03-02T08:30:00.000Z";
  avrel::core::runtime::spawn(io.get_executor(), transit::send_ended_run(state->self, run));
  const auto puts = [&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/tr-1-aaaa").size(); };
  ASSERT_TRUE(eventually([&] { return puts() == 1 && clock.sleepers() > 0; }));
  std::size_t sent = 1;
  for (const int wait_s : {15, 30, 60, 120, 300, 600, 600}) {
    SCOPED_TRACE(wait_s);
    {
      const std::size_t asleep = clock.sleepers();
      clock.advance(std::chrono::seconds(wait_s - 1));
      EXPECT_EQ(clock.sleepers(), asleep) << "woken before its time";
    }
    EXPECT_EQ(puts(), sent);
    clock.advance(1s);
    ++sent;
    // The eighth request is stored and no wait follows it, so only the turns before it also look
    // for a sleeper.
    ASSERT_TRUE(eventually([&] { return puts() == sent && (sent == 8 || clock.sleepers() > 0); }));
  }
  // The eighth was stored: the sender has ended.
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 0; }));
  // An hour is longer than the longest wait of 600 s, so a sender still alive would have been
  // woken by it.
  clock.advance(3600s);
  EXPECT_EQ(puts(), 8U);
}

// Several errors share the verdict "Retry"; permanent tells apart those a repeat cannot mend, such
// as a refused request, from passing ones such as a 500. A rejected key gives "Stop" and is not
// marked permanent.
TEST(TransitReportVerdict, EveryErrorKind) {
  using E = avrel::efb::EfbError;
  struct Row {
    E error;
    const char* verdict;
    bool permanent;
  };
  for (const Row& row : {Row{E::key_rejected(), "Stop", false}, Row{E::account_refused("x"), "Stop", false},
                         Row{E::gone(), "Gone", false}, Row{E::rate_limited(7), "Later", false},
                         Row{E::http(409), "NotArmed", false}, Row{E::http(500), "Retry", false},
                         Row{E::unreachable("x"), "Retry", false}, Row{E::unreadable("x"), "Retry", false},
                         Row{E::not_found(), "Retry", true}, Row{E::request_refused("x"), "Retry", true},
                         Row{E::too_large(2, 1), "Retry", true}, Row{E::unsupported_media_type(), "Retry", true},
                         Row{E::bad_session_id("x"), "Retry", true}}) {
    const auto v = transit::report_verdict(std::unexpected(row.error));
    EXPECT_EQ(transit::verdict_name(v), row.verdict) << avrel::efb::describe_error(row.error);
    EXPECT_EQ(v.permanent, row.permanent) << avrel::efb::describe_error(row.error);
  }
  // The wait the answer named, "Retry-After: 0" included.
  for (const std::uint64_t s : {std::uint64_t{7}, std::uint64_t{0}}) {
    // Zero has to come through as a wait of zero, not be taken for an answer that named none.
    EXPECT_EQ(transit::report_verdict(std::unexpected(E::rate_limited(s))).retry_after_s, s);
  }
  // An empty expected holds no error, which is the success case.
  EXPECT_EQ(transit::verdict_name(transit::report_verdict({})), "Stored");
}

}  // namespace
