// The connect task: the plan conversion rules as tables, and the greeting,
// the plan reads and the "sim" data source against the EFB stand-in in
// virtual time.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/core/efb/efb_link_connect.hpp"
#include "efb_link_rig.hpp"
#include "efb_link_standin.hpp"

namespace {

namespace efb = avrel::core::efb;
namespace logging = avrel::common::logging;
using avrel::core::settings::SettingKey;
using avrel::efb::FlightPlan;

using avrel::test::shared_efb_standin;

// Keeps an absent field apart from an empty one: a null pointer becomes nullopt, "" stays a
// present empty string. The rules table depends on it, since "" gives "ifr" there and null gives
// nothing.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

TEST(PlanRules, HhmmTable) {
  struct Row {
    const char* text;
    std::uint16_t value;
    bool valid;
  };
  // A colon is accepted only with two hour digits, so "14:30" becomes 1430 and "2:30" fails.
  // "1275" is rejected for its 75 minutes yet still hands back 1275, while "2459" passes, so hour
  // 24 counts as valid.
  const Row rows[] = {{"14:30", 1430, true}, {"2:30", 0, false}, {"1275", 1275, false}, {"0830", 830, true},
                      {"2459", 2459, true},  {"12345", 0, false}, {nullptr, 0, false}, {"", 0, false}};
  for (const auto& r : rows) {
    const auto [value, valid] = efb::hhmm_value(opt(r.text));
    EXPECT_EQ(valid, r.valid) << (r.text ? r.text : "absent");
    // A rejected row with value 0 checks only the flag. This also keeps the null row away from the
    // line below, which streams its text unguarded.
    if (r.valid || r.value != 0) {
      EXPECT_EQ(value, r.value) << r.text;
    }
  }
}

TEST(PlanRules, CruisingLevelTable) {
  struct Row {
    const char* text;
    std::optional<std::int32_t> feet;
  };
  // F and A count hundreds of feet, so F350 is 350 * 100 = 35000. M and S count tens of metres:
  // M0840 is 8400 m, and 8400 / 0.3048 gives 27559 whole feet. Outer blanks and lower case are
  // accepted, a blank inside is not. F12345 fails although the longer F0000000000350 passes, so
  // leading zeros don't count against the limit.
  const Row rows[] = {{"F350", 35000},    {"A045", 4500},       {"M0840", 27559},     {"m0840", 27559},
                      {"S1130", 37073},   {" f100 ", 10000},    {"F 350", std::nullopt}, {"FL350", std::nullopt},
                      {"350", std::nullopt}, {"VFR", std::nullopt}, {"F35A", std::nullopt}, {"F12345", std::nullopt},
                      {"K0350", std::nullopt}, {nullptr, std::nullopt},
                      // A lone letter has no number; leading zeros are part of one.
                      {"F", std::nullopt},  {" A ", std::nullopt}, {"F00350", 35000}, {"F0000000000350", 35000}};
  for (const auto& r : rows) EXPECT_EQ(efb::cruising_level_ft(opt(r.text)), r.feet) << (r.text ? r.text : "absent");
}

TEST(PlanRules, PersonsAndRulesTables) {
  struct Pob {
    const char* text;
    std::optional<std::uint16_t> n;
  };
  // One leading plus is allowed, a minus is not. The ceiling is the 16-bit maximum of 65535,
  // judged on the number and not on its length, so "+000065535" still fits.
  const Pob pobs[] = {{"+3", 3}, {"-3", std::nullopt}, {" 2 ", 2}, {"+", std::nullopt}, {"", std::nullopt},
                      {"65535", 65535}, {"65536", std::nullopt}, {"3a", std::nullopt}, {nullptr, std::nullopt},
                      {"000003", 3},    {"+000065535", 65535}, {"0000065536", std::nullopt}};
  for (const auto& r : pobs) EXPECT_EQ(efb::persons_on_board(opt(r.text)), r.n) << (r.text ? r.text : "absent");
  struct Rules {
    const char* text;
    std::optional<std::string> rules;
  };
  // Only a lone V or Z, trimmed and in either case, means "vfr". Other text that is present falls
  // back to "ifr", even "VFR" spelled out.
  const Rules rules[] = {{"Z", "vfr"}, {"v", "vfr"}, {" V ", "vfr"}, {"Y", "ifr"},
                         {"I", "ifr"}, {"VFR", "ifr"}, {"", "ifr"},  {nullptr, std::nullopt}};
  for (const auto& r : rules) EXPECT_EQ(efb::flight_rules_of(opt(r.text)), r.rules) << (r.text ? r.text : "absent");
}

TEST(PlanRules, ConversionAndOrder) {
  efb::ConnectHooks hooks;
  // Knows the upper-case code alone, so finding a name for " saez " also proves that the lookup
  // gets the cleaned code.
  hooks.aerodrome_name = [](std::string_view code) -> std::optional<std::pair<std::string, std::string>> {
    if (code == "SAEZ") return std::pair<std::string, std::string>{"SAEZ", "Ezeiza"};
    return std::nullopt;
  };
  hooks.airline_telephony_known = [](std::string_view d) { return d == "ARG"; };
  FlightPlan a;
  // Trimmed of any white space, a no-break space and an em space included.
  a.destination_aerodrome = "\u00a0saez\u2003";
  // The empty first alternate is dropped, not kept as a gap, which leaves SABE as the sole entry
  // in the list.
  a.alternate_aerodrome = "";
  a.second_alternate_aerodrome = "sabe";
  a.departure_aerodrome = " \u00a0 ";
  a.aircraft_identification = "ARG1234";
  a.updated_at = "2026-03-01T10:00:00Z";
  FlightPlan b = a;
  b.updated_at.reset();
  b.aircraft_identification = "ZZZ1234";
  FlightPlan c = a;
  c.updated_at = "2026-03-02T08:00:00Z";
  // Differs from the first plan in its status alone, so its absence from the result can only come
  // from that. The match has to ignore case and outer blanks.
  FlightPlan cancelled = a;
  cancelled.status = " Cancelled ";
  // Four plans go in and three come out, newest first: the one of 2 March, then 1 March, then the
  // plan without a date.
  const auto on_file = efb::plans_on_file({a, b, cancelled, c}, hooks);
  ASSERT_EQ(on_file.size(), 3U);
  EXPECT_EQ(on_file[0].first, "2026-03-02T08:00:00Z");
  EXPECT_EQ(on_file[1].first, "2026-03-01T10:00:00Z");
  EXPECT_FALSE(on_file[2].first);
  const auto& p = on_file[1].second;
  EXPECT_EQ(p.destination, "SAEZ");
  EXPECT_EQ(p.alternates, std::vector<std::string>{"SABE"});
  EXPECT_FALSE(p.departure);
  EXPECT_EQ(p.destination_name, (std::pair<std::string, std::string>{"SAEZ", "Ezeiza"}));
  EXPECT_FALSE(p.first_alternate_name);
  EXPECT_FALSE(p.flight_rules);
  EXPECT_TRUE(p.other_codes.empty());
  EXPECT_FALSE(p.flag_first);
  EXPECT_TRUE(p.flag_second);
  EXPECT_EQ(p.airline_callsign, "ARG1234");
  EXPECT_FALSE(on_file[2].second.airline_callsign);  // ZZZ has no telephony designator
}

class ConnectTest : public avrel::test::EfbLinkRig {
 protected:
  ConnectTest() : EfbLinkRig("link32-connect") {}
  efb::SharedLink link() {
    efb::LinkServices s = link_services(shared_efb_standin().base());
    // Required by the link's services; these tests have no answers to count, so it stays at zero.
    s.answer_count = [] { return std::uint64_t{0}; };
    return efb::start_link(settings, "session-1", std::move(s));
  }
  efb::ConnectHooks hooks() {
    efb::ConnectHooks h;
    h.account = &account;
    h.set_flight_plans = [this](std::vector<efb::DatedPlan> plans) {
      ++handovers;
      last_plans = std::move(plans);
    };
    h.note_plan_aerodromes = [this](std::vector<std::string> codes) { plan_codes = std::move(codes); };
    return h;
  }
  std::size_t requests_to(std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : nlohmann::json::parse(shared_efb_standin().requests())) {
      n += r["target"].get<std::string>().starts_with(path);
    }
    return n;
  }
  template <class F>
  bool until(F done) {
    // HTTP answers arrive in real time while the timers run on the virtual clock. Steps of zero
    // seconds let due work run without bringing the next plan read closer. Gives up after 2000
    // rounds of 2 ms, at least 4 s, with a last check for what the final round did.
    for (int i = 0; i < 2000; ++i) {
      if (done()) return true;
      clock.run_for(io, std::chrono::seconds(0));
      io.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }

  // A short while of real time for a request that should not come.
  void settle() {
    for (int i = 0; i < 100; ++i) {
      io.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  avrel::core::account::AccountShared account;
  int handovers = 0;
  std::vector<efb::DatedPlan> last_plans;
  std::vector<std::string> plan_codes;
};

TEST_F(ConnectTest, GreetingRecordsTheAccountAndPlansFollowEveryFiveMinutes) {
  auto l = link();
  ASSERT_TRUE(l);
  asio::co_spawn(io, efb::connect(l, hooks()), asio::detached);
  ASSERT_TRUE(until([&] { return handovers == 1; }));
  EXPECT_EQ(account.read_link_state(), "Stand-in Pilot");
  ASSERT_EQ(last_plans.size(), 1U);
  EXPECT_EQ(last_plans[0].second.flight_rules, "vfr");
  EXPECT_EQ(plan_codes, std::vector<std::string>{"SADF"});
  // One second short of the 300 s period, so the count must still be 1; the single second added
  // next makes the read due.
  clock.run_for(io, std::chrono::seconds(299));
  EXPECT_EQ(requests_to("/v1/flight-plans"), 1U);
  clock.run_for(io, std::chrono::seconds(1));
  ASSERT_TRUE(until([&] { return handovers == 2; }));

  // "sim" as data source: the next tick reads nothing; back to "both" it reads.
  settings->set_value(SettingKey::data_source, "sim");
  clock.run_for(io, std::chrono::seconds(300));
  settle();  // give a stray request time to arrive
  EXPECT_EQ(requests_to("/v1/flight-plans"), 2U);
  settings->set_value(SettingKey::data_source, "both");
  clock.run_for(io, std::chrono::seconds(300));
  ASSERT_TRUE(until([&] { return handovers == 3; }));
  // The task is still in its loop after the third read, so the test stops the context instead of
  // waiting for an end.
  io.stop();
}

TEST_F(ConnectTest, SimDataSourceSendsNoPlanRequest) {
  // Set before the task starts, so that the very first plan read is covered too.
  settings->set_value(SettingKey::data_source, "sim");
  auto l = link();
  asio::co_spawn(io, efb::connect(l, hooks()), asio::detached);
  // The account is still recorded, which shows that the data source holds back the plan reads but
  // not the greeting.
  ASSERT_TRUE(until([&] { return account.read_link_state().has_value(); }));
  // Long enough for three five-minute ticks.
  clock.run_for(io, std::chrono::seconds(900));
  settle();
  EXPECT_EQ(requests_to("/v1/flight-plans"), 0U);
  EXPECT_EQ(handovers, 0);
  io.stop();
}

TEST_F(ConnectTest, RefusedKeyEndsTheTask) {
  shared_efb_standin().script("GET /v1/me", R"([{"status":401}])");
  auto l = link();
  bool ended = false;
  logging::Capture capture;
  // A detached spawn reports no completion, so a small wrapper awaits the task and sets the flag
  // once it returns.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto task = efb::connect(l, hooks());
        co_await std::move(task);
        ended = true;
      },
      asio::detached);
  ASSERT_TRUE(until([&] { return ended; }));
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB refused this key"), 1U);
  // Three more periods pass without a plan read: a 401 on the greeting ends the task for good,
  // with no later retry, and leaves no account state behind.
  clock.run_for(io, std::chrono::seconds(900));
  EXPECT_EQ(requests_to("/v1/flight-plans"), 0U);
  EXPECT_FALSE(account.read_link_state());
}

}  // namespace
