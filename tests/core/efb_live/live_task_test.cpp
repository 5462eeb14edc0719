// The live link's task against the EFB stand-in in virtual time: the pace it
// keeps after every kind of answer and failure (read from the `sentAt` of the
// reports the stand-in received), the lines it logs as the link goes down
// and up, the acknowledgements that wait through failures, the service's
// clock, and the endings: a refused account, a session it cannot name.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <asio/io_context.hpp>

#include "../../support/temp_dir.hpp"
#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/core/efb_live/live_link.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/records_time.hpp"
#include "efb_standin_process.hpp"

namespace {

namespace efb_live = avrel::core::efb_live;
namespace live = avrel::efb::live;
namespace logging = avrel::common::logging;
using avrel::core::settings::SettingKey;
using namespace std::chrono_literals;

// Unix milliseconds of a report's time, read as the link reads the service's; -1 when unreadable.
std::int64_t utc_ms_of(const std::string& text) {
  return live::parse_rfc3339_ms(text).value_or(-1);
}

class LiveTask : public ::testing::Test {
 protected:
  // A link to the stand-in with the live link on, one simulator state in.
  void link_as(std::string session_id) {
    settings = std::make_shared<avrel::core::settings::SettingsStore>(
        folder.path() / "settings.conf", std::map<SettingKey, std::string>{{SettingKey::efb_live, "on"}});
    std::string key = "efb-test-key";
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString::take(key), efb.base(),
                                                        folder.path() / "efb-cache");
    ASSERT_TRUE(client);
    link = std::make_shared<avrel::core::efb::EfbLink>();
    link->session_id = session_id;
    link->client = *client;
    link->settings = settings;
    link->transit = avrel::core::efb::new_transit_state(link->client, session_id, settings, folder.path() / "transit");
    link->live = efb_live::new_live_state(&clock);
    efb_live::record_state(*link->live, avrel::ipc::SimState{});
  }
  void start() {
    efb_live::LiveParts parts;
    parts.link = link;
    parts.executor = io.get_executor();
    efb_live::spawn_live_task(std::move(parts));
  }
  // Runs the task: virtual time moves only while the task waits (its one
  // sleeper), so the gap between two reports is exactly the wait between them.
  template <class Done>
  bool drive(Done done, std::chrono::seconds real_limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + real_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.poll();
      if (done()) return true;
      if (clock.sleepers() > 0) {
        clock.advance(100ms);
      } else {
        std::this_thread::sleep_for(1ms);
      }
    }
    return done();
  }
  std::vector<nlohmann::json> reports() {
    std::vector<nlohmann::json> out;
    const auto requests = nlohmann::json::parse(efb.requests(), nullptr, false);
    for (const auto& r : requests) {
      if (r.value("method", "") != "PUT" || r.value("target", "") != "/v1/plugin/live") continue;
      out.push_back(nlohmann::json::parse(avrel::test::base64_decode(r.value("body", "")), nullptr, false));
    }
    return out;
  }

  avrel::test::EfbStandIn efb;
  avrel::test::TempDir folder{"efb-live-task"};
  logging::Capture log;
  std::shared_ptr<avrel::core::settings::SettingsStore> settings;
  std::shared_ptr<avrel::core::efb::EfbLink> link;
  // The clock's pending waits hold timers of `io`: it goes first.
  asio::io_context io;
  avrel::common::ManualClock clock;
};

TEST_F(LiveTask, PacesItsExchangesBacksOffAndEndsAtARefusedAccount) {
  link_as("s-20260301-0800-42");
  const std::uint64_t start_ms = clock.unix_ms();
  // An acknowledgement that waits through the first three failures.
  efb_live::push_ack(*link->live, live::ack_held("cmd-waiting-ack", start_ms));

  struct Step {
    const char* answer;        // the scripted answer to one report
    std::int64_t wait_ms;      // until the next report
  };
  // The service's clock 5000 ms ahead, as the 15th answer is read.
  const std::vector<Step> steps = {
      {R"({"status": 503})", 5000},
      {R"({"status": 503})", 10000},
      {R"({"status": 503})", 30000},
      {R"({"data": {}})", 2000},  // good: the sequence starts again
      {R"({"status": 503})", 5000},
      {R"({"status": 429, "headers": {"Retry-After": "0"}})", 1000},
      {R"({"status": 429, "headers": {"Retry-After": "900"}})", 300000},
      {R"({"status": 429})", 60000},
      {R"({"status": 429, "headers": {"Retry-After": "soon"}})", 60000},
      {R"({"status": 503})", 10000},  // a rate limit is no failure in the row
      {R"({"data": {"pollMs": 500}})", 1000},
      {R"({"data": {"pollMs": 45000}})", 30000},
      {R"({"data": {"pollMs": 0}})", 2000},
      {R"({"data": {"pollMs": 30000}})", 30000},
      {R"({"data": {"pollMs": 1000}})", 1000},
      {nullptr, 2000},  // the service's clock
      {R"({"data": {"serverTime": "not a time"}})", 2000},
      {R"({"status": 403, "json": {"error": {"code": "account_closed", "message": "closed"}}})", 0},
  };
  std::int64_t sent_at_15 = static_cast<std::int64_t>(start_ms) + 2000;
  for (std::size_t i = 0; i < 15; ++i) sent_at_15 += steps[i].wait_ms;
  std::string answers = "[";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) answers += ",";
    answers += steps[i].answer != nullptr
                   ? std::string(steps[i].answer)
                   : R"({"data": {"serverTime": ")" +
                         avrel::efb::session::format_utc_ms(static_cast<std::uint64_t>(sent_at_15 + 5000)) + R"("}})";
  }
  efb.script("PUT /v1/plugin/live", answers + "]");

  start();
  ASSERT_TRUE(drive([&] { return log.count(logging::Level::warn, "refused this account") > 0; }))
      << efb.requests();
  // Ended: time goes on, no request follows.
  for (int i = 0; i < 50; ++i) {
    clock.advance(10s);
    io.restart();
    io.poll();
    std::this_thread::sleep_for(2ms);
  }
  const auto sent = reports();
  ASSERT_EQ(sent.size(), steps.size());
  EXPECT_EQ(utc_ms_of(sent[0].value("sentAt", "")), static_cast<std::int64_t>(start_ms) + 2000);
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(utc_ms_of(sent[i + 1].value("sentAt", "")) - utc_ms_of(sent[i].value("sentAt", "")), steps[i].wait_ms)
        << "after the answer " << steps[i].answer;
  }
  // The acknowledgement rode on every report up to the good exchange, then left.
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].value("acks", nlohmann::json::array()).size(), i <= 3 ? 1U : 0U) << i;
  }
  // Down and up once for each change; rate limits while down log nothing.
  EXPECT_EQ(log.count(logging::Level::info, "Orvane EFB live link down"), 2U);
  EXPECT_EQ(log.count(logging::Level::info, "live link down: rate limited"), 0U);
  EXPECT_EQ(log.count(logging::Level::info, "Orvane EFB live link up"), 2U);
  EXPECT_EQ(log.count(logging::Level::warn, "the Orvane EFB refused this account — the live link is off"), 1U);
  // Its task ended there, and says so once.
  EXPECT_EQ(log.count(logging::Level::info, "the live link has stopped"), 1U);
  bool code_logged = false;
  for (const auto& e : log.events()) {
    if (e.message.find("refused this account") != std::string::npos) {
      code_logged = e.fields.find("account_closed") != std::string::npos;
    }
  }
  EXPECT_TRUE(code_logged);
  // The service's clock: 5000 ms ahead, kept through an unreadable time.
  EXPECT_EQ(link->live->server_offset_ms.load(), 5000);
}

TEST_F(LiveTask, ASessionItCannotNameEndsItBeforeAnyRequest) {
  for (const char* id : {"ab", "s 2026"}) {
    SCOPED_TRACE(id);
    efb.reset();
    log.clear();
    link_as(id);
    start();
    ASSERT_TRUE(drive([&] { return log.count(logging::Level::warn, "the live link cannot name this session") > 0; }));
    for (int i = 0; i < 20; ++i) {
      clock.advance(10s);
      io.restart();
      io.poll();
    }
    EXPECT_EQ(log.count(logging::Level::warn, "the live link cannot name this session; it is off"), 1U);
    EXPECT_EQ(log.count(logging::Level::info, "the live link has stopped"), 1U);
    EXPECT_TRUE(reports().empty()) << efb.requests();
  }
}

// Off by its setting, the task goes on reading it: it says so once each time
// it finds it off, not at every reading, and reports only while it is on.
TEST_F(LiveTask, SaysOnceThatItsSettingKeepsItOffAndGoesOnReadingIt) {
  link_as("s-20260301-0800-42");
  const auto off_lines = [&] {
    return log.count(logging::Level::info, "the live link is off until its setting is switched on");
  };
  // Six readings of the setting at least (one every 5 s while off).
  const auto go_on = [&](std::chrono::seconds span) {
    const auto until = clock.now() + span;
    EXPECT_TRUE(drive([&] { return clock.now() >= until; }));
  };
  settings->set_value(SettingKey::efb_live, "off");
  start();
  ASSERT_TRUE(drive([&] { return off_lines() > 0; }));
  go_on(30s);
  EXPECT_EQ(off_lines(), 1U);
  EXPECT_TRUE(reports().empty()) << efb.requests();

  settings->set_value(SettingKey::efb_live, "on");
  ASSERT_TRUE(drive([&] { return !reports().empty(); })) << efb.requests();
  settings->set_value(SettingKey::efb_live, "off");
  ASSERT_TRUE(drive([&] { return off_lines() == 2; }));
  const std::size_t sent = reports().size();
  go_on(30s);
  EXPECT_EQ(off_lines(), 2U);
  EXPECT_EQ(reports().size(), sent);
  EXPECT_EQ(log.count(logging::Level::info, "the live link has stopped"), 0U);
}

}  // namespace
