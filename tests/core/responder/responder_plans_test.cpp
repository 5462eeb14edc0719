// The pilot's flight plans and the plan for an aerodrome, the aerodrome
// cache, lookups by ident and by name, and the navigator route.

#include <avrel/common/log.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/responder/transit_clearance.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "responder_fixture.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;

// The tag is put into the remarks, a field the choice of plan does not depend on, so a test can
// tell which of several similar plans came back.
HeldFlightPlan plan(std::optional<std::string> dep, std::optional<std::string> dest, std::string tag,
                    std::vector<std::string> alternates = {}) {
  HeldFlightPlan p;
  p.departure = std::move(dep);
  p.destination = std::move(dest);
  p.alternates = std::move(alternates);
  p.plan.remarks = std::move(tag);
  return p;
}

// Empty both when no plan was chosen and when the chosen one has no remarks. Every plan built here
// has them, so empty means no plan.
std::optional<std::string> tag(const std::optional<atc::FiledFlightPlan>& p) {
  return p ? p->remarks : std::nullopt;
}

TEST(FlightPlans, PlanForAerodromeRules) {
  struct Case {
    std::string_view name;
    std::vector<HeldFlightPlan> efb;
    std::optional<HeldFlightPlan> nav;
    std::string_view ident;
    std::optional<std::string> chosen;
  };
  // EFB plans stand newest first. Where the navigator departs from the aerodrome, an EFB plan
  // agrees if it departs there for the same destination, and then wins even over a newer one.
  // Where the navigator arrives, the shared destination is enough, although SACO and SAEZ differ
  // as departures. Idents match in any case, but blanks are not trimmed.
  const Case cases[] = {
      {"older EFB plan agreeing with the navigator wins",
       {plan("SAEZ", "SABE", "new"), plan("SAEZ", "SACO", "old")}, plan("SAEZ", "SACO", "nav"), "SAEZ", "old"},
      {"without a navigator plan the newer wins",
       {plan("SAEZ", "SABE", "new"), plan("SAEZ", "SACO", "old")}, std::nullopt, "SAEZ", "new"},
      {"navigator departs and nothing agrees", {plan("SAEZ", "SABE", "efb")}, plan("SAEZ", "SAZM", "nav"), "SAEZ",
       "nav"},
      {"only an alternate of an EFB plan", {plan("SAEZ", "SABE", "efb", {"SADF"})}, std::nullopt, "SADF", "efb"},
      {"case differs", {plan("saez", "SABE", "efb")}, std::nullopt, "SAEZ", "efb"},
      {"trailing blank does not match", {plan("SAEZ ", "SABE", "efb")}, std::nullopt, "SAEZ", std::nullopt},
      {"navigator arrives, EFB agrees", {plan("SACO", "SABE", "efb")}, plan("SAEZ", "SABE", "nav"), "SABE", "efb"},
      {"plan without destination never agrees", {plan("SAEZ", std::nullopt, "efb")}, plan("SAEZ", "SABE", "nav"),
       "SAEZ", "nav"},
      {"nothing", {}, std::nullopt, "SAEZ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlightPlans plans{c.efb, c.nav};
    EXPECT_EQ(tag(flight_plans::plan_for_aerodrome(plans, c.ident)), c.chosen);
  }
}

TEST(FlightPlans, PlanInForceAndEfbOrder) {
  FlightPlans plans;
  // Given out of order on purpose. Dated plans are sorted newest first, and undated ones follow in
  // the order they came, so none1 must stay ahead of none2.
  flight_plans::replace_efb_plans(plans, {{std::nullopt, plan("A", "B", "none1")},
                                          {"2026-01-01T00:00:00Z", plan("A", "B", "jan")},
                                          {std::nullopt, plan("A", "B", "none2")},
                                          {"2026-03-01T00:00:00Z", plan("A", "SABE", "mar")}});
  std::vector<std::string> order;
  for (const auto& p : plans.efb_plans) {
    order.push_back(*p.plan.remarks);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"mar", "jan", "none1", "none2"}));
  EXPECT_EQ(tag(flight_plans::plan_in_force(plans)), "mar");
  // With no intermediate idents to tie it to an EFB plan, the navigator's own plan is the one in
  // force.
  plans.navigator_plan = plan("X", "Y", "nav");
  EXPECT_EQ(tag(flight_plans::plan_in_force(plans)), "nav");
  // The navigator now passes through B, the destination of an EFB plan. The newest, mar, ends at
  // SABE and is passed over; jan is the next in order and ends at B.
  plans.navigator_plan->route_idents = {"B"};
  EXPECT_EQ(tag(flight_plans::plan_in_force(plans)), "jan");
}

TEST(FlightPlans, NavigatorPlanChangesOnlyWhenDifferent) {
  FlightPlans plans;
  // Setting nothing where there was nothing is no change.
  EXPECT_FALSE(flight_plans::set_navigator_plan(plans, std::nullopt));
  EXPECT_TRUE(flight_plans::set_navigator_plan(plans, plan("SAEZ", "SABE", "")));
  EXPECT_FALSE(flight_plans::set_navigator_plan(plans, plan("SAEZ", "SABE", "")));
  // Here a difference in case alone counts as a change, unlike in the choice of a plan for an
  // aerodrome. Taking the plan away counts as well.
  EXPECT_TRUE(flight_plans::set_navigator_plan(plans, plan("SAEZ", "sabe", "")));
  EXPECT_TRUE(flight_plans::set_navigator_plan(plans, std::nullopt));
}

// Nineteen of the twenty fields share one name and SX07 alone has another, so a test can ask for
// an ambiguous or a unique name. The even spacing lets it place the aeroplane at a given field by
// longitude alone.
class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    // Twenty aerodromes in a row eastwards, 1 NM apart.
    std::string apt = "I\n1100 Version\n\n";
    for (int i = 0; i < 20; ++i) {
      // At 34 degrees south, 0.02 degrees of longitude is 0.02 x 60 x cos 34, or about 1 NM.
      const double lon = -58.0 + i * 0.02;
      apt += fmt::format(
          "1 20 0 0 SX{:02d} Row Field {}\n"
          "100 30.00 1 0 0.25 0 2 1 09 -34.0000 {:.4f} 0 0 3 0 0 0 27 -34.0000 {:.4f} 0 0 3 0 0 0\n\n",
          i, i == 7 ? "Lonely" : "Shared", lon - 0.005, lon + 0.005);
    }
    apt += "99\n";
    root.write_standard(apt);
    r = test::load(root);
    ASSERT_NE(r, nullptr);
  }
  test::FakeRoot root;
  std::unique_ptr<AtcResponder> r;
};

TEST_F(Lookups, SeventeenthPrefetchEvictsTheFirst) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(prefetch_aerodrome(*r, fmt::format("SX{:02d}", i)));
  }
  // False means nothing was read: SX03 is already held, and NONE is not in the data. Neither call
  // may push an entry out, or the order checked below would be off.
  EXPECT_FALSE(prefetch_aerodrome(*r, "SX03"));
  EXPECT_FALSE(prefetch_aerodrome(*r, "NONE"));
  EXPECT_TRUE(prefetch_aerodrome(*r, "SX16"));
  const auto idents = cached_aerodrome_idents(*r);
  ASSERT_EQ(idents.size(), 16U);
  // The cache holds 16, oldest first. SX16 is the seventeenth, so SX00 goes and SX01 moves to the
  // front.
  EXPECT_EQ(idents.front(), "SX01");
  EXPECT_EQ(idents.back(), "SX16");
}

TEST_F(Lookups, CacheIsComparedByteForByte) {
  ASSERT_TRUE(prefetch_aerodrome(*r, "SX01"));
  // Make the cached copy recognisable.
  {
    // The cache has a lock of its own, apart from the responder state. The inner scope releases it
    // before the lookups below, which read the cache themselves.
    std::scoped_lock lock(r->aerodrome_cache_lock);
    r->aerodrome_cache.front().airport.name = "from the cache";
  }
  EXPECT_EQ(aerodrome_by_ident(*r, "SX01")->name, "from the cache");
  const auto lower = aerodrome_by_ident(*r, "sx01");
  ASSERT_TRUE(lower.has_value());  // found through the index, which ignores case
  // "sx01" misses the entry held under "SX01", so the block is read from the file again and
  // carries its real name.
  EXPECT_NE(lower->name, "from the cache");
  EXPECT_FALSE(aerodrome_by_ident(*r, "ZZZZ").has_value());
  // Here the ident is trimmed and put into upper case first, and it comes back in that form.
  EXPECT_EQ(aerodrome_name(*r, " sx02 ")->first, "SX02");
  EXPECT_EQ(aerodrome_name(*r, "SX01")->second, "from the cache");  // named from the block held
}

// A transit clearance's limit is named as the aerodrome's own block names
// it: the aerodrome the aeroplane is at, one read ahead, or one only in the
// index; an ident the data lacks has no name.
TEST_F(Lookups, TheTransitLimitIsNamedAsItsBlockNamesIt) {
  FlightSnapshot s;
  // -58 + 3 x 0.02 = -57.94, which puts the aeroplane on SX03.
  s.position = SnapshotPosition{-34.0, -57.94};
  s.on_ground = true;
  s.callsign = "LV-ABC";
  follow_sim_state(*r, s);
  ASSERT_EQ(aerodrome_and_runway(*r).value_or(std::pair<std::string, std::string>{}).first, "SX03");
  // SX05 is now in the cache, SX03 is the loaded aerodrome and SX07 is known from the index alone,
  // so the cases cover each place a name can come from.
  ASSERT_TRUE(prefetch_aerodrome(*r, "SX05"));
  struct Case {
    std::string_view limit;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"SX03", "Row Field Shared"}, {" sx03 ", "Row Field Shared"}, {"SX05", "Row Field Shared"},
      {"SX07", "Row Field Lonely"}, {"ZZZZ", std::nullopt},          {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const atc::common::TransitClearanceSpec spec{std::string(c.limit), {}, "4521", std::nullopt, std::nullopt};
    EXPECT_EQ(clearance_facts(*r, spec).limit_name, c.name);
  }
}

// A transit plan routed via the neighbouring aerodrome: its ident is a
// known point as fixes and navaids are, whatever their case; and the
// departure frequency is one a station near the aeroplane works, the
// neighbour's tower 18 NM away included. The QNH the controller has given
// comes with the facts once an aerodrome is loaded.
TEST(TransitClearanceFacts, ARouteViaANeighbourAndTheStationsNearTheAeroplane) {
  test::FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  auto r = test::load(root);
  ASSERT_TRUE(r);
  // Before the first sample no aerodrome is loaded, so there is no QNH to report.
  EXPECT_EQ(clearance_facts(*r, {"SATA", {}, "4521", std::nullopt, std::nullopt}).known_qnh, std::nullopt);
  follow_sim_state(*r, test::sample_at(test::SATA_LAT, test::SATA_LON, 50'000.0));
  // The first sample loads SATA and leaves the QNH unknown; this one records it, and the facts
  // below need it.
  follow_sim_state(*r, test::sample_at(test::SATA_LAT, test::SATA_LON, 50'001.0));
  struct Case {
    std::uint32_t khz;
    bool staffed;
  };
  // 118.100 is SATA's own tower and 119.500 that of SATB. No station near the aeroplane works
  // 130.000.
  const Case cases[] = {{118'100, true}, {119'500, true}, {130'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.khz);
    const atc::common::TransitClearanceSpec spec{"SATA", {"SATB", "tfixa", "TVA", "NOWHERE"}, "4521", std::nullopt,
                                                 c.khz};
    const auto facts = clearance_facts(*r, spec);
    // The known points keep the order and spelling of the route, so "tfixa" stays in lower case,
    // and NOWHERE, which is in none of the data, is left out.
    EXPECT_EQ(facts.known_points, (std::vector<std::string>{"SATB", "tfixa", "TVA"}));
    EXPECT_EQ(facts.departure_staffed, c.staffed);
    EXPECT_EQ(facts.limit_name, "Test Alfa");
    EXPECT_EQ(facts.known_qnh, std::optional<std::int16_t>(1013));
  }
}

TEST_F(Lookups, AerodromeNamedNeedsAPositionAndAnUnambiguousName) {
  EXPECT_FALSE(aerodrome_named(*r, "Lonely").has_value());  // no position yet
  {
    // Sets the position straight into the state, with the aeroplane over SX07, and loads no
    // aerodrome. The guard ends with the block, before the lookups need the state.
    auto g = audio::nonreentrant::lock_responder_state(r->state);
    (*g)->sim->position = SnapshotPosition{-34.0, -57.86};
  }
  EXPECT_FALSE(aerodrome_named(*r, "ok").has_value());
  // Nineteen fields carry this word, so there is no answer; the nearest is not picked as a guess.
  // "lonely" fits one field and is found in lower case from part of its name.
  EXPECT_FALSE(aerodrome_named(*r, "shared").has_value());
  const auto lonely = aerodrome_named(*r, "lonely");
  ASSERT_TRUE(lonely.has_value());
  EXPECT_EQ(lonely->first, "SX07");
  // An ident is accepted in place of a name.
  const auto exact = aerodrome_named(*r, "SX12");
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->first, "SX12");
}

TEST_F(Lookups, NavigatorRouteBecomesThePlan) {
  logging::Capture capture;
  // Entries of type 1 are airports, those of type 11 fixes, and the third value is the altitude in
  // feet. The odd case and trailing blank in the idents must be gone from the plan.
  const std::vector<NavigatorEntry> route = {
      {1, "sx01", 0, -34.0, -57.98}, {11, "TFIXA", 5500, -34.2, -58.2},
      {11, "TFIXB", 4500, -34.3, -58.3}, {1, "SX05 ", 100, -34.0, -57.9}};
  follow_navigator_plan(*r, route);
  EXPECT_EQ(capture.count(logging::Level::info, "flight plan read from the aircraft's navigator"), 1U);
  // The same route again compares equal to the stored plan, so it is not logged a second time.
  follow_navigator_plan(*r, route);
  EXPECT_EQ(capture.count(logging::Level::info, "flight plan read from the aircraft's navigator"), 1U);
  auto g = audio::nonreentrant::lock_responder_state(r->state);
  ASSERT_TRUE((*g)->flight_plans.navigator_plan.has_value());
  const auto& nav = *(*g)->flight_plans.navigator_plan;
  EXPECT_EQ(nav.departure, "SX01");
  EXPECT_EQ(nav.destination, "SX05");
  // The two fixes between the airports do not go into route_idents.
  EXPECT_TRUE(nav.route_idents.empty());
  // 5500 is the highest altitude among the entries.
  EXPECT_EQ(nav.plan.cruising_level_ft, 5500U);
  ASSERT_TRUE(nav.plan.destination.has_value());
  EXPECT_EQ(nav.plan.destination->ident, "SX05");
  // Releases the lock before navigator_entries and the next follow_navigator_plan, which need the
  // state. nav refers into that state and must not be used after this.
  g.reset();
  // The entries are kept as a whole, fixes included, beside the plan made from them.
  EXPECT_EQ(navigator_entries(*r)->size(), 4U);

  // Only the first entry is an airport: no plan, and the stored one goes.
  follow_navigator_plan(*r, {{1, "SX01", 0, -34.0, -57.98}, {11, "TFIXA", 5500, -34.2, -58.2}});
  EXPECT_EQ(capture.count(logging::Level::info, "the aircraft's navigator holds no route to an aerodrome"), 1U);
  auto g2 = audio::nonreentrant::lock_responder_state(r->state);
  EXPECT_FALSE((*g2)->flight_plans.navigator_plan.has_value());
}

}  // namespace
}  // namespace avrel::core::responder
