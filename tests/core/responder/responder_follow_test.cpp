// The per-sample update over a fake root: the choice and loading of the
// aerodrome, what a load resets, the runway in use for the wind and the plan,
// QNH tracking and the ATIS letters, and the ATIS broadcast.

#include <avrel/audio/activity.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/messages.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "responder_fixture.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
using test::FakeRoot;
using test::sample_at;
using test::SATA_LAT;
using test::SATA_LON;

// Counts the captured events whose message equals the text exactly. Neither the level nor the
// fields are looked at, so a warning with the same message would count too.
std::size_t count_info(const logging::Capture& c, std::string_view message) {
  std::size_t n = 0;
  for (const auto& e : c.events()) {
    n += e.message == message ? 1U : 0U;
  }
  return n;
}

// Gives the fields of the latest matching event, as each match overwrites the one before. Without
// a match it gives "(none)", so a find() on the result fails and the failure output shows that
// nothing was logged.
std::string last_fields(const logging::Capture& c, std::string_view message) {
  std::string out = "(none)";
  for (const auto& e : c.events()) {
    if (e.message == message) {
      out = e.fields;
    }
  }
  return out;
}

// A third aerodrome with one short runway centred at the longitude.
std::string satc_block(double lon) {
  // The runway ends lie 0.006 degrees either side of the longitude, which makes it their midpoint.
  // The block closes with its own "99" line, so text it is appended to must not already have one.
  return fmt::format("1 20 0 0 SATC Test Charlie\n"
                     "100 30.00 1 0 0.25 0 2 1 09 -34.0000 {:.6f} 0 0 3 0 0 0 27 -34.0000 {:.6f} 0 0 3 0 0 0\n"
                     "54 12010 TWR\n\n99\n",
                     lon - 0.006, lon + 0.006);
}

struct Loaded {
  std::optional<std::string> ident;
  std::string runway;
};

// Copies the two values out under the state lock and releases it on return, so a test may call
// follow_sim_state straight after. With no lock or no aerodrome, ident is empty and runway is an
// empty string.
Loaded loaded(AtcResponder& r) {
  auto g = audio::nonreentrant::lock_responder_state(r.state);
  if (!g || !(*g)->aerodrome) {
    return {};
  }
  return {(*g)->aerodrome->ident, (*g)->aerodrome->controller.runway_in_use};
}

// Runs f while the state lock is held and returns its result by value: plain auto drops
// references, so nothing returned through it refers into the unlocked state. f must not call
// loaded, with_state or follow_sim_state, since the lock is not reentrant.
template <class F>
auto with_state(AtcResponder& r, F&& f) {
  auto g = audio::nonreentrant::lock_responder_state(r.state);
  EXPECT_TRUE(g);
  return f(**g);
}

// Each test gets its own root with the standard data. The index is built when make() runs, so a
// test that needs another apt.dat writes it before calling make(). Every make() returns a separate
// responder, which lets a loop of cases start from a clean state each time.
class Follow : public ::testing::Test {
 protected:
  void SetUp() override { root.write_standard(test::standard_apt_dat()); }
  std::unique_ptr<AtcResponder> make(std::map<std::string, std::string, std::less<>> settings = {}) {
    return test::load(root, std::move(settings));
  }
  FakeRoot root;
};

TEST_F(Follow, FirstSampleLoadsTheAerodromeOnceWithItsActivityLine) {
  // One SID leg for one runway, which is why the log line below must say procedures=1.
  root.write("Custom Data/CIFP/SATA.dat",
             "SID:010,5,TST1A,RW09,TFIXA,SA,P,C,E  , ,   ,IF, , , , , , , , , , , , , , ;\n");
  auto r = make();
  std::vector<std::string> lines;
  audio::activity::set_enabled(true);
  // The callback holds a reference to the local vector lines, so the session is detached again
  // before the checks and before lines goes out of scope.
  audio::activity::attach_session([&](ipc::CoreToPlugin& m) {
    if (const auto* a = std::get_if<ipc::Activity>(&m)) {
      lines.push_back(a->kind + "|" + a->text);
    }
    return audio::SendOutcome::Sent;
  });
  // Capturing starts after make(), so what the load of the responder itself logs is not counted.
  logging::Capture capture;
  // Three samples 0.2 s apart at the same place. Only the first finds no aerodrome loaded, so each
  // load message must appear once, not three times.
  for (int i = 0; i < 3; ++i) {
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000 + i * 0.2));
  }
  audio::activity::detach_session();
  EXPECT_EQ(count_info(capture, "ground controller ready"), 1U);
  EXPECT_NE(last_fields(capture, "ground controller ready").find("SATA"), std::string::npos);
  EXPECT_EQ(count_info(capture, "procedures loaded"), 1U);
  EXPECT_NE(last_fields(capture, "procedures loaded").find("procedures=1"), std::string::npos)
      << last_fields(capture, "procedures loaded");
  // The activity line joins ident, name and runway. Runway 09 follows from the default wind of
  // sample_at, 090 at 10 kt, which blows straight down it.
  EXPECT_EQ(lines, std::vector<std::string>{"nav|SATA Test Alfa, runway 09"});
  EXPECT_EQ(count_info(capture, "operator category"), 1U);
  EXPECT_EQ(loaded(*r).runway, "09");
}

TEST_F(Follow, MissingProcedureFileLoadsNoneAndOddIdentsNeverBecomePaths) {
  root.write("Custom Data/CIFP/SATA.dat", "SID:010,5,TST1A,RW09,TFIXA,SA,P,C,E  , ,   ,IF, , , , , , , , , , , , , , ;\n");
  // This is the file that "../x" would reach from the CIFP directory. If the ident were put into
  // the path unchecked, the loop below would find one procedure instead of none.
  root.write("Custom Data/x.dat", "SID:010,5,TST1A,RW09,TFIXA,SA,P,C,E  , ,   ,IF, , , , , , , , , , , , , , ;\n");
  EXPECT_EQ(procedures_for(root.root(), "SATA").size(), 1U);
  EXPECT_EQ(procedures_for(root.root(), "SATB").size(), 0U);
  // Each entry breaks the ident's form in another way: parent directories with either slash, a
  // separator inside, a trailing blank, nothing at all, and a letter outside ASCII.
  for (std::string_view bad : {"../x", "SA/TA", "SATA ", "", "SÁTA", "..\\x"}) {
    EXPECT_TRUE(procedures_for(root.root(), bad).empty()) << bad;
  }
}

TEST_F(Follow, PreviousAerodromeIsKeptWithinOnePointFiveMiles) {
  // SATC: 3 NM east of SATA.
  const double satc_lon = test::lon_east_nm(SATA_LAT, SATA_LON, 3.0);
  const std::string standard = test::standard_apt_dat();
  // Cuts the last three characters, the "99" line and its newline, because satc_block brings its
  // own end line and SATC has to stand before it.
  root.write("Global Scenery/Global Airports/Earth nav data/apt.dat",
             standard.substr(0, standard.size() - 3) + satc_block(satc_lon));
  struct Case {
    double east_nm;
    std::string expected;
  };
  // At 2.1 NM east, SATA is 1.2 NM farther than SATC; at 2.3 NM, 1.6 NM farther.
  for (const Case& c : {Case{2.1, "SATA"}, Case{2.3, "SATC"}}) {
    SCOPED_TRACE(c.east_nm);
    auto r = make();
    // Loads SATA first, because the margin favours the aerodrome already loaded. The responder is
    // new for each case, so the second does not start from the result of the first.
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000));
    ASSERT_EQ(loaded(*r).ident, "SATA");
    follow_sim_state(*r, sample_at(SATA_LAT, test::lon_east_nm(SATA_LAT, SATA_LON, c.east_nm), 1001));
    EXPECT_EQ(loaded(*r).ident, c.expected);
  }
}

TEST_F(Follow, TunedFrequencySelectsTheAerodromeUnlessOnTheGroundFarAway) {
  struct Case {
    std::string_view name;
    std::int32_t com1;
    bool on_ground;
    std::string expected;
  };
  // Frequencies are in kHz, so 119500 is 119.500 MHz. The first two rows differ only in on_ground:
  // an airborne aeroplane may be talking to a tower 18 NM away, while one on the ground stays with
  // the field it stands on.
  const Case cases[] = {
      {"airborne, tuned to SATB tower 18 NM away", 119500, false, "SATB"},
      {"on the ground, tuned to SATB tower 18 NM away", 119500, true, "SATA"},
      {"121.5 is never a hint", 121500, false, "SATA"},
      {"no aerodrome frequency", 130000, false, "SATA"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = make();
    // The wind is the default one, spelled out here only to reach the on_ground argument after it.
    auto s = sample_at(SATA_LAT, SATA_LON, 1000, SnapshotWind{90, 10}, c.on_ground);
    s.com1_khz = c.com1;
    follow_sim_state(*r, s);
    EXPECT_EQ(loaded(*r).ident, c.expected);
  }
}

TEST_F(Follow, NoChoiceKeepsTheLoadedAerodromeWithoutUpdatingIt) {
  auto r = make();
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000));
  ASSERT_EQ(loaded(*r).ident, "SATA");
  const char letter = with_state(*r, [](ControllerState& s) { return s.atis.at("SATA").letter; });
  // 20 NM north, nothing within 5 NM, a much changed wind, a new hour.
  auto far = sample_at(SATA_LAT + 20.0 / 60.0, SATA_LON, 5000, SnapshotWind{270, 30}, false);
  follow_sim_state(*r, far);
  EXPECT_EQ(loaded(*r).ident, "SATA");
  // Had the sample been applied, the letter would have moved on, since 1000 s lies in hour 0 and
  // 5000 s in hour 1. The 30 kt tailwind on runway 09 would also have started a candidate.
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.atis.at("SATA").letter; }), letter);
  EXPECT_FALSE(with_state(*r, [](ControllerState& s) { return s.runway_candidate.has_value(); }));
  // The snapshot is still stored.
  EXPECT_DOUBLE_EQ(with_state(*r, [](ControllerState& s) { return s.sim->zulu_time_s; }), 5000.0);
}

TEST_F(Follow, ChangingAerodromeResetsAndDropsOnlyItsStationMemory) {
  auto r = make();
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000));
  // Fills the state by hand with values the load must clear, plus memory for two stations, so that
  // each check below shows a reset and not just a default.
  with_state(*r, [](ControllerState& s) {
    s.memory.stations[{"SATA", 1}] = {};
    s.memory.stations[{"SAEZ", 2}] = {};
    s.runway_change = RunwayChange{"09", "27"};
    s.known_qnh = 1010;
    s.pending_request = llm::Intent{};
  });
  // SATB is 18 NM from SATA, far beyond the 1.5 NM margin, so this sample loads SATB.
  follow_sim_state(*r, sample_at(test::SATB_LAT, test::SATB_LON, 1001));
  EXPECT_EQ(loaded(*r).ident, "SATB");
  with_state(*r, [](ControllerState& s) {
    EXPECT_EQ(s.memory.stations.count({"SATA", 1}), 0U);
    EXPECT_EQ(s.memory.stations.count({"SAEZ", 2}), 1U);
    EXPECT_FALSE(s.runway_change.has_value());
    EXPECT_FALSE(s.pending_request.has_value());
    EXPECT_FALSE(s.known_qnh.has_value());
    EXPECT_FALSE(s.qnh_change.has_value());
    // The sample that loads the aerodrome leaves the flag down; the next one, still at SATB,
    // raises it.
    EXPECT_TRUE(s.handoff_pending == false);
  });
  // QNH is tracked from the sample after the load, so a second one at the same place is needed
  // before known_qnh has a value.
  follow_sim_state(*r, sample_at(test::SATB_LAT, test::SATB_LON, 1002));
  with_state(*r, [](ControllerState& s) {
    EXPECT_TRUE(s.handoff_pending);
    // The first known QNH at the new aerodrome is taken without a change.
    EXPECT_EQ(s.known_qnh, std::optional<std::int16_t>(1013));
    EXPECT_FALSE(s.qnh_change.has_value());
  });
}

TEST_F(Follow, UnreadableAirportWarnsOnEverySampleAndLeavesNoAerodrome) {
  auto r = make();
  // The index points into the file as it was; the file is now cut short.
  root.write("Global Scenery/Global Airports/Earth nav data/apt.dat", "I\n1100 Version\n");
  logging::Capture capture;
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000));
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1001));
  // Two samples give two warnings: a failed load is not remembered, and with no aerodrome held the
  // next sample tries again.
  EXPECT_EQ(capture.count(logging::Level::warn, "could not load the airport"), 2U);
  EXPECT_FALSE(loaded(*r).ident.has_value());
}

TEST_F(Follow, CallsignComesFromTheSettingElseThePlan) {
  HeldFlightPlan plan;
  plan.departure = "SATA";
  plan.destination = "SATB";
  // The callsign is taken from the plan's remarks when the setting gives none.
  plan.plan.remarks = "LV-PLN";
  struct Case {
    std::string setting;
    std::string expected;
  };
  // A setting of blanks counts as not set and falls through to the plan. A real one wins over the
  // plan and loses the blanks around it.
  for (const Case& c : {Case{"   ", "LV-PLN"}, Case{" LV-SET ", "LV-SET"}}) {
    auto r = make({{"callsign", c.setting}});
    // The plan must be in the state before the sample, as the callsign is worked out while the
    // sample is taken in and stored with the snapshot.
    with_state(*r, [&](ControllerState& s) { s.flight_plans.efb_plans = {plan}; });
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000));
    EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.sim->callsign; }), c.expected);
  }
}

TEST_F(Follow, WindChangesTheRunwayAfterTwoMinutesAlsoAcrossMidnight) {
  struct Case {
    std::string_view name;
    double start;
    double before;  // last sample that must not change it
    double at;      // first sample that changes it
  };
  // Zulu time restarts at 86400 s. From 86350, two minutes end at 86470, which is 70 s into the
  // next day, and 69.8 is 119.8 s after the start. A plain subtraction would be negative there and
  // the runway would not change.
  const Case cases[] = {{"same day", 1000, 1119.8, 1120}, {"across midnight", 86350, 69.8, 70}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = make();
    // Loads with a wind down runway 09 one second early, so that the changed wind at c.start is
    // what starts the two minutes.
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, c.start - 1, SnapshotWind{90, 10}));
    ASSERT_EQ(loaded(*r).runway, "09");
    logging::Capture capture;
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, c.start, SnapshotWind{270, 12}));
    // The candidate keeps the time it was first seen, not that of the latest sample; the two
    // minutes are measured from it.
    EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.runway_candidate; }),
              (std::optional<RunwayCandidate>{RunwayCandidate{"27", c.start}}));
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, c.before, SnapshotWind{270, 12}));
    EXPECT_EQ(loaded(*r).runway, "09");
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, c.at, SnapshotWind{270, 12}));
    EXPECT_EQ(loaded(*r).runway, "27");
    EXPECT_EQ(count_info(capture, "runway in use changed for the wind"), 1U);
    with_state(*r, [](ControllerState& s) {
      // The change is kept as old and new runway so that it can be announced, and the candidate
      // goes once it has become the runway in use.
      EXPECT_EQ(s.runway_change, (std::optional<RunwayChange>{RunwayChange{"09", "27"}}));
      EXPECT_FALSE(s.runway_candidate.has_value());
    });
  }
}

TEST_F(Follow, WindRuleKeepsTheRunwayUnlessClearlyUnsuitable) {
  struct Case {
    std::string_view name;
    SnapshotWind wind;
    std::optional<std::string> candidate;
  };
  // Runway 09 is in use in every row. The limits are exceeded, not reached: 5 kt of tailwind and
  // 15 kt of crosswind still keep it. A wind of 120/10 is 30 degrees off, giving 10 x cos 30 = 8.7
  // kt ahead and 10 x sin 30 = 5 kt across.
  const Case cases[] = {
      {"tailwind 12", {270, 12}, "27"},
      {"tailwind exactly 5", {270, 5}, std::nullopt},
      {"crosswind 20, 18 has none", {180, 20}, "18"},
      {"120/10: 8.7 head, 5 cross", {120, 10}, std::nullopt},
      {"crosswind exactly 15", {180, 15}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = make();
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000, SnapshotWind{90, 10}));
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1001, c.wind));
    // The candidate is checked instead of the runway, because one second after the load no change
    // for the wind can be due yet.
    const auto got = with_state(*r, [](ControllerState& s) {
      return s.runway_candidate ? std::optional<std::string>(s.runway_candidate->runway) : std::nullopt;
    });
    EXPECT_EQ(got, c.candidate);
  }
}

TEST_F(Follow, FlippingCandidateRestartsTheTwoMinutes) {
  auto r = make();
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000, SnapshotWind{90, 10}));
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1001, SnapshotWind{270, 12}));  // 27 since 1001
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1100, SnapshotWind{180, 25}));  // 18 since 1100
  // This is 129 s after runway 27 became the candidate but 30 s after 18 did. A clock that did not
  // restart would change the runway here; the real change comes at 1100 + 120 = 1220.
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1130, SnapshotWind{180, 25}));
  EXPECT_EQ(loaded(*r).runway, "09");
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1220, SnapshotWind{180, 25}));
  EXPECT_EQ(loaded(*r).runway, "18");
  // Wind unknown: the candidate goes.
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1221, SnapshotWind{90, 30}));
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1222, std::nullopt));
  EXPECT_FALSE(with_state(*r, [](ControllerState& s) { return s.runway_candidate.has_value(); }));
}

// A load from a sample without a wind takes an end of the longer runway
// (18/36 at SATA: no wind to tell the ends apart); the first wind known then
// chooses as a load would,
// at once and without a change to announce. Only once: after it, and after a
// calm load, the wind rules hold.
TEST_F(Follow, FirstWindKnownChoosesTheRunwayALoadWithoutWindChose) {
  struct Case {
    std::string_view name;
    std::optional<SnapshotWind> at_load;
    std::optional<SnapshotWind> next;
    std::optional<std::string> runway;  // none: the one chosen at load
  };
  // A calm at load is a known wind, so the last row gets no second choice. There 270/12 is 12 kt
  // straight across 18/36, under the limit of 15, and starts no candidate either.
  const Case cases[] = {
      {"no wind, then 270/12", std::nullopt, SnapshotWind{270, 12}, "27"},
      {"no wind, then 090/12", std::nullopt, SnapshotWind{90, 12}, "09"},
      {"no wind twice", std::nullopt, std::nullopt, std::nullopt},
      {"calm, then 270/12", SnapshotWind{0, 0}, SnapshotWind{270, 12}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = make();
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000, c.at_load));
    const std::string at_load = loaded(*r).runway;
    // Either end passes, since without a wind nothing decides between them. The rows without an
    // expected runway compare with whichever was taken.
    ASSERT_TRUE(at_load == "18" || at_load == "36") << at_load;
    logging::Capture capture;
    follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1001, c.next));
    EXPECT_EQ(loaded(*r).runway, c.runway.value_or(at_load));
    // The first-wind choice has its own message, so the log shows that this path ran and not the
    // two-minute one.
    EXPECT_EQ(count_info(capture, "runway in use chosen for the first wind known"), c.runway ? 1U : 0U);
    EXPECT_EQ(count_info(capture, "runway in use changed for the wind"), 0U);
    with_state(*r, [](ControllerState& s) {
      EXPECT_FALSE(s.runway_change.has_value());
      EXPECT_FALSE(s.runway_candidate.has_value());
    });
  }
  // After the first wind, a tailwind waits its two minutes again.
  auto r = make();
  // The wind at 1001 moves the runway to 27 at once. At 1002, 090/12 is a 12 kt tailwind on 27,
  // and this time it yields just a candidate for 09 that starts its wait.
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000, std::nullopt));
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1001, SnapshotWind{270, 12}));
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1002, SnapshotWind{90, 12}));
  EXPECT_EQ(loaded(*r).runway, "27");
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.runway_candidate; }),
            (std::optional<RunwayCandidate>{RunwayCandidate{"09", 1002}}));
}

TEST_F(Follow, TransitPlanRunwayWinsOverTheWind) {
  // Stands in for the source of the session's plan. The test keeps the shared pointer, so changing
  // runways later changes what the responder reads at its next sample.
  struct Plan final : TransitRunways {
    std::vector<PlanRunway> runways;
    std::vector<PlanRunway> session_plan_runways() const override { return runways; }
  };
  auto plan = std::make_shared<Plan>();
  // Lower case and a padded single digit on purpose: the ident matches in any case, and " 9 " has
  // to be read as runway 09.
  plan->runways = {{"sata", " 9 "}};
  auto r = make();
  r->set_transit(plan);
  logging::Capture capture;
  // 270/20 is a 20 kt tailwind on 09, so by the wind alone the load would have chosen 27.
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000, SnapshotWind{270, 20}));
  EXPECT_EQ(loaded(*r).runway, "09");
  // 200 s after the load, well past the two minutes, and still no candidate: while the plan names
  // a usable runway, the wind rule does not run.
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1200, SnapshotWind{270, 20}));
  EXPECT_EQ(loaded(*r).runway, "09");
  EXPECT_FALSE(with_state(*r, [](ControllerState& s) { return s.runway_candidate.has_value(); }));
  // The plan was already there when the aerodrome loaded, so 09 was the first choice and there was
  // no change to log.
  EXPECT_EQ(count_info(capture, "runway in use set by the EFB session's plan"), 0U);
  plan->runways = {{"SATA", "27"}};
  // A new plan runway applies on the next sample without the two-minute wait. It is logged, but
  // leaves no runway_change to announce.
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1201, SnapshotWind{90, 20}));
  EXPECT_EQ(loaded(*r).runway, "27");
  EXPECT_EQ(count_info(capture, "runway in use set by the EFB session's plan"), 1U);
  EXPECT_FALSE(with_state(*r, [](ControllerState& s) { return s.runway_change.has_value(); }));
  // A runway the airport lacks: the wind decides again.
  plan->runways = {{"SATA", "04"}};
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1202, SnapshotWind{90, 20}));
  // Runway 27 is still in use, and 090/20 is a 20 kt tailwind on it, so the wind rule has a
  // candidate as soon as it runs again.
  EXPECT_TRUE(with_state(*r, [](ControllerState& s) { return s.runway_candidate.has_value(); }));
}

TEST_F(Follow, QnhThatReturnsIsNotAnnounced) {
  auto r = make();
  auto at = [&](double t, std::uint16_t qnh) {
    auto s = sample_at(SATA_LAT, SATA_LON, t);
    s.qnh_hpa = qnh;
    follow_sim_state(*r, s);
  };
  at(1000, 1013);  // loading: no tracking yet
  EXPECT_FALSE(with_state(*r, [](ControllerState& s) { return s.known_qnh.has_value(); }));
  at(1001, 1013);
  at(1002, 1012);
  // The pending change holds the new value and the time it was first seen; known_qnh stays at 1013
  // meanwhile.
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.qnh_change; }),
            (std::optional<QnhChange>{QnhChange{1012, 1002}}));
  at(1003, 1012);
  // The same value a second later must not move the start time, or a steady QNH would keep
  // restarting its own wait.
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.qnh_change->since; }), 1002.0);
  at(1004, 1013);
  // 1013 is still the known value, so going back to it cancels the pending change and leaves
  // nothing to announce.
  EXPECT_FALSE(with_state(*r, [](ControllerState& s) { return s.qnh_change.has_value(); }));
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.known_qnh; }), std::optional<std::int16_t>(1013));
}

TEST_F(Follow, AtisLettersAdvanceAfterSixtySecondsOrAtTheHour) {
  auto r = make();
  logging::Capture capture;
  auto at = [&](double t, SnapshotWind w) { follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, t, w)); };
  auto letter = [&] { return with_state(*r, [](ControllerState& s) { return s.atis.at("SATA").letter; }); };
  // 3700 s is 01:01:40, written as hours and minutes without a leading zero: time=101.
  at(3600 + 100, {270, 5});
  EXPECT_EQ(count_info(capture, "ATIS: first information of the session"), 1U);
  EXPECT_NE(last_fields(capture, "ATIS: first information of the session").find("time=101"), std::string::npos)
      << last_fields(capture, "ATIS: first information of the session");
  EXPECT_EQ(letter(), 'A');
  // The wind rises from 5 to 18 kt, which starts the sixty seconds at 3800. At 3859 it has been 59
  // s and the letter stays A; at 3860 it becomes B. Runway 27 faces this wind throughout, so wind
  // is the one thing reported as changed.
  at(3600 + 200, {270, 18});
  at(3600 + 259, {270, 18});
  EXPECT_EQ(letter(), 'A');
  at(3600 + 260, {270, 18});
  EXPECT_EQ(letter(), 'B');
  EXPECT_NE(last_fields(capture, "ATIS: new information issued").find("changed=wind"), std::string::npos)
      << last_fields(capture, "ATIS: new information issued");
  // Same weather, next hour: a new letter at once.
  at(7200 + 1, {270, 18});
  EXPECT_EQ(letter(), 'C');
  // The controller carries the issued information.
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.aerodrome->controller.atis_information->letter; }), 'C');
}

TEST_F(Follow, AtisBroadcastReusesOwnInformationAndIssuesOthers) {
  auto r = make();
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1000));
  // SATA is the loaded aerodrome, so the broadcast hands back what the sample issued, time 1000
  // included. The ident is accepted in lower case.
  const auto own = atis_broadcast(*r, "sata");
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(own->letter, 'A');
  EXPECT_DOUBLE_EQ(own->issued_at, 1000.0);
  EXPECT_FALSE(own->slots.slots.empty());

  // SATB is not loaded, so asking for it issues information on the spot and stores it under its
  // ident. Letters run per aerodrome, hence A again.
  const auto other = atis_broadcast(*r, "SATB");
  ASSERT_TRUE(other.has_value());
  EXPECT_EQ(other->letter, 'A');
  EXPECT_EQ(with_state(*r, [](ControllerState& s) { return s.atis.count("SATB"); }), 1U);
  follow_sim_state(*r, sample_at(SATA_LAT, SATA_LON, 1100));
  // 100 s later but in the same hour and with the same weather, so the stored letter holds; asking
  // again does not use up a letter.
  const auto again = atis_broadcast(*r, "SATB");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->letter, 'A');
  // An ident the data lacks gives no broadcast at all.
  EXPECT_FALSE(atis_broadcast(*r, "ZZZZ").has_value());
}


TEST_F(Follow, RealReportWeatherReplacesTheSimulatorsWhenChosen) {
  root.write("Output/real weather/metar-2026-12-16.txt",
             "2026/12/16 12:00\nSATA 161200Z 27010KT 9999 FEW030 21/11 A2992\n"
             "SATB 161200Z 27010KT 3SM BR OVC004 08/07 Q0849\n");
  struct Case {
    std::string_view ident;
    std::string source;
    std::optional<AerodromeWeather> expected;
  };
  // A2992 is 29.92 inHg, which is 1013 hPa, so one group fills both pressure fields. With the
  // simulator as source, or without a report for the ident, the result is empty.
  const Case cases[] = {
      {"SATA", "real", AerodromeWeather{9999, 1013, 2992, 21, 11}},
      // 3 SM in metres; a pressure below 850 hPa leaves QNH and altimeter unknown.
      {"SATB", "real", AerodromeWeather{4828, std::nullopt, std::nullopt, 8, 7}},
      {"SATA", "simulator", std::nullopt},
      {"ZZZZ", "real", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ident) + " " + c.source);
    auto r = make({{"atis_source", c.source}});
    EXPECT_EQ(weather_for_aerodrome(*r, c.ident), c.expected);
  }
}

TEST_F(Follow, FlaggedKindsCountOnlyForAircraftFlaggedForThem) {
  // Replaces the whole airport file, so the heliport is the one field there is and no other can be
  // chosen in its place.
  root.write("Global Scenery/Global Airports/Earth nav data/apt.dat",
             "I\n1100 Version\n\n17 20 0 0 SAHX Test Heliport\n"
             "14 -34.0000 -58.0000 10 0 Tower\n\n99\n");
  struct Case {
    std::optional<std::int32_t> flags;
    std::optional<std::string> expected;
  };
  // Bit 7 or bit 8 admits the heliport. Unknown flags, no flags set and an unrelated bit all leave
  // the aeroplane without an aerodrome, even though it is right on top of one.
  const Case cases[] = {{std::nullopt, std::nullopt}, {0, std::nullopt}, {1 << 8, "SAHX"}, {1 << 7, "SAHX"},
                        {1 << 10, std::nullopt}};
  for (const auto& c : cases) {
    // The -1 is just a label for the row whose flags are unset.
    SCOPED_TRACE(c.flags.value_or(-1));
    auto r = make();
    auto s = sample_at(SATA_LAT, SATA_LON, 1000);
    s.metadata_flags = c.flags;
    follow_sim_state(*r, s);
    EXPECT_EQ(loaded(*r).ident, c.expected);
  }
}

TEST(Weather, MergeTakesReportValuesWhereKnownAndQnhWithItsAltimeter) {
  const AerodromeWeather sim{8000, 1010, 2983, 15, 5};
  EXPECT_EQ(merge_weather(sim, std::nullopt), sim);
  // The report has a QNH but no altimeter setting. The simulator's 2983 belongs to 1010, so it is
  // dropped rather than paired with 1020.
  EXPECT_EQ(merge_weather(sim, AerodromeWeather{std::nullopt, 1020, std::nullopt, std::nullopt, 3}),
            (AerodromeWeather{8000, 1020, std::nullopt, 15, 3}));
  // The other way round, an altimeter setting without a QNH is ignored and the simulator's pair
  // stays whole. Visibility and temperature are still taken one by one.
  EXPECT_EQ(merge_weather(sim, AerodromeWeather{9999, std::nullopt, 3000, 20, std::nullopt}),
            (AerodromeWeather{9999, 1010, 2983, 20, 5}));
}

TEST(Weather, MagneticWindAndCeilingOfTheInformation) {
  struct Case {
    double direction, speed;
    std::optional<double> variation;
    atc::AtisWind expected;
  };
  // The direction is true minus variation, rounded to tens, with north written 360 and not 0. So 5
  // - 8 = -3, or 357, gives 360, and 95 + 10 = 105 gives 110. An unknown variation leaves the
  // direction uncorrected, and the speed is rounded too: 9.6 becomes 10.
  const Case cases[] = {{274, 9.6, std::nullopt, {270, 10}}, {5, 3, 8.0, {360, 3}}, {2, 3, std::nullopt, {360, 3}},
                        {95, 12, -10.0, {110, 12}},          {355.2, 0, 0.0, {360, 0}}};
  for (const auto& c : cases) {
    EXPECT_EQ(magnetic_wind(c.direction, c.speed, c.variation), c.expected) << c.direction;
  }
  navdata::AptAirport airport;
  airport.elevation_ft = 100;
  airport.transition_level = "FL030";
  FlightSnapshot s;
  // The ceiling is given above the field, so the elevation of 100 ft comes off before rounding
  // down to hundreds: 280 gives 180, then 100, and 1399 gives 1299, then 1200. 190 leaves 90,
  // which rounds to nothing and counts as no ceiling.
  for (const auto& [ceiling, expected] : std::vector<std::pair<std::uint32_t, std::optional<std::uint32_t>>>{
           {280, 100}, {190, std::nullopt}, {1399, 1200}}) {
    s.ceiling_ft = ceiling;
    const auto info = atis_information_for(airport, "09", std::nullopt, s, {});
    EXPECT_EQ(info.ceiling_ft, expected) << ceiling;
    // "FL030" is 30 hundreds of feet, hence 3000.
    EXPECT_EQ(info.transition_level_ft, std::optional<std::uint32_t>(3000));
  }
}

}  // namespace
}  // namespace avrel::core::responder
