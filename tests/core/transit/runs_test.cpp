// The run tasks against the EFB stand-in: an arm repeated in every answer,
// an invalid plan reported once, and the outbox drain that neither stops at
// a refusal no retry mends nor keeps such a run for ever. Waits run in
// virtual time; the requests are real.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "efb_standin_process.hpp"

#include <avrel/common/clock.hpp>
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
    if (r.value("method", "") == method && r.value("target", "").rfind(prefix, 0) == 0) out.push_back(r);
  }
  return out;
}

template <class F>
bool eventually(F done) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

class TransitRunsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("avrel_transit_runs_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString("efb-standin-runs"),
                                                        efb.base(), dir / "cache");
    ASSERT_TRUE(client.has_value());
    state = avrel::core::efb::new_transit_state(*client, "1700000000000-0000002a", nullptr, dir / "efb-transit");
    state->clock = &clock;
    state->executor = io.get_executor();
    worker = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    state.reset();  // every task ends at its next look
    work.reset();
    io.stop();
    worker.join();
    fs::remove_all(dir);
  }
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
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread worker;
  std::shared_ptr<avrel::core::efb::TransitState> state;
};

TEST_F(TransitRunsTest, AnInvalidPlanIsReportedOnceAndNotFetchedAgainForTheSameArm) {
  // The stand-in's default plan has no aerodromes: it does not pass the check.
  avrel::efb::live::TransitArm arm{"tp-broken", "2026-03-02T08:00:00.000Z", std::nullopt};
  for (int poll = 0; poll < 3; ++poll) transit::apply_arm(*state, arm);
  ASSERT_TRUE(eventually([&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size() == 1; }));
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));
  for (int poll = 0; poll < 3; ++poll) transit::apply_arm(*state, arm);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(requests_to(efb, "GET", "/v1/transit-plans/").size(), 1U);
  const auto put = requests_to(efb, "PUT", "/v1/plugin/transit-runs/");
  ASSERT_EQ(put.size(), 1U);
  const auto body = nlohmann::json::parse(avrel::test::base64_decode(put[0].value("body", "")), nullptr, false);
  EXPECT_EQ(body.value("status", ""), "aborted");
  EXPECT_EQ(body.value("abortReason", ""), "plan_invalid");
  EXPECT_EQ(body.value("planId", ""), "tp-broken");
  EXPECT_EQ(body.value("startedAt", ""), body.value("endedAt", "x"));
  EXPECT_EQ(body.value("sessionId", ""), "1700000000000-0000002a");
  // Armed again in the EFB: a new moment is a new arm, fetched again.
  arm.armed_at = "2026-03-02T09:00:00.000Z";
  transit::apply_arm(*state, arm);
  EXPECT_TRUE(eventually([&] { return requests_to(efb, "GET", "/v1/transit-plans/").size() == 2; }));
}

TEST_F(TransitRunsTest, APlanThatCannotBeReadIsAskedForAgainOnlyAMinuteLater) {
  efb.script("GET /v1/transit-plans", R"([{"status": 500}])");
  const avrel::efb::live::TransitArm arm{"tp-sadf", "2026-03-02T08:00:00.000Z", std::nullopt};
  transit::apply_arm(*state, arm);
  ASSERT_TRUE(eventually([&] { return !requests_to(efb, "GET", "/v1/transit-plans/").empty() && !state->busy.load(); }));
  clock.advance(59s);
  transit::apply_arm(*state, arm);
  std::this_thread::sleep_for(300ms);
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
  efb.script("GET /v1/transit-plans", R"([{"delay_ms": 600}])");
  auto plan = avrel::efb::transit_plan::parse_plan(
      avrel::common::json::parse(R"({"id": "tp-old", "departure": "SADF", "destination": "SADF",
                                     "steps": [{"id": "st-1", "action": {"kind": "command", "command": {"kind": "qnh"}}}]})")
          .value());
  ASSERT_TRUE(plan.has_value());
  {
    std::lock_guard g(state->run_mutex);
    state->run.emplace(avrel::scenarios::Executor::create(*plan, "tr-old-0001", 1, clock.unix_ms()));
  }
  transit::apply_arm(*state, avrel::efb::live::TransitArm{"tp-new", "2026-03-02T08:00:00.000Z", std::nullopt});
  ASSERT_TRUE(eventually([&] { return !requests_to(efb, "GET", "/v1/transit-plans/").empty(); }));
  {
    std::lock_guard g(state->run_mutex);
    (void)state->run->start(clock.unix_ms());
  }
  ASSERT_TRUE(eventually([&] { return !state->busy.load(); }));
  std::lock_guard g(state->run_mutex);
  ASSERT_TRUE(state->run.has_value());
  EXPECT_EQ(state->run->run().id, "tr-old-0001");
  EXPECT_EQ(state->run->state(), avrel::scenarios::RunState::running);
}

TEST_F(TransitRunsTest, ARefusalNoRetryMendsHoldsNoRunBackAndThreeOfThemSetTheRunAside) {
  keep("tr-1-aaaa", "2026-03-02T08:01:00.000Z");
  keep("tr-2-bbbb", "2026-03-02T08:02:00.000Z");
  keep("tr-3-cccc", "2026-03-02T08:03:00.000Z");
  const std::string refused = R"({"status": 400, "json": {"error": {"code": "bad", "message": "no"}}})";
  efb.script("PUT /v1/plugin/transit-runs", "[{}, " + refused + ", {}, " + refused + ", " + refused + "]");
  state->draining.store(true);
  auto drain = transit::drain_outbox(state->self);
  avrel::core::runtime::spawn(io.get_executor(), std::move(drain));
  const fs::path folder = dir / "efb-transit";
  // The first pass: the runs before and after the refused one are stored.
  ASSERT_TRUE(eventually([&] { return requests_to(efb, "PUT", "/v1/plugin/transit-runs/").size() == 3; }));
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
  EXPECT_EQ(transit::report_verdict(std::unexpected(E::rate_limited(7))).retry_after_s, 7U);
  EXPECT_EQ(transit::verdict_name(transit::report_verdict({})), "Stored");
}

}  // namespace
