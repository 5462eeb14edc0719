// Published procedures: the SID an IFR clearance names and the preferred
// approach to the runway in use.
#include <avrel/atc/clearance.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/atc/operations.hpp>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace avrel::atc {
namespace {

namespace cifp = navdata::cifp;

// Called with a fix alone, it makes a leg without an altitude constraint, enough for the SID
// tests, which look at names only.
cifp::CifpLeg leg(std::string fix, cifp::AltitudeConstraint::Kind kind = cifp::AltitudeConstraint::Kind::None,
                  std::int32_t feet = 0) {
  cifp::CifpLeg l;
  l.path_terminator = "TF";
  l.fix = std::move(fix);
  l.altitude = {kind, feet, 0};
  return l;
}

// Builds the transitions in a fixed order: one per runway, then the common one with an empty name,
// then one per enroute exit.
cifp::CifpProcedure sid(std::string ident, std::vector<std::string> runways, std::vector<std::string> fixes,
                        std::vector<std::string> enroute = {}) {
  cifp::CifpProcedure p;
  p.ident = std::move(ident);
  p.kind = cifp::ProcedureKind::Sid;
  for (auto& r : runways) {
    p.transitions.push_back({"RW" + r, {leg("DER")}});
  }
  cifp::CifpTransition common{"", {}};
  for (auto& f : fixes) {
    common.legs.push_back(leg(f));
  }
  p.transitions.push_back(std::move(common));
  for (auto& e : enroute) {
    // The name is padded with a space, "ROSAR ", yet the expected choice holds "ROSAR", so the
    // lookup has to trim it.
    p.transitions.push_back({e + " ", {leg(e)}});
  }
  return p;
}

// Route words are trimmed, stripped of a slash and compared without case. "ABCD2" finds ABCD2X
// without its last letter, while "AB1" finds nothing. OTHER1 also has the fix ABC but serves only
// runway 18.
TEST(ChooseSid, NamedFamilyOrFixOnTheSid) {
  const std::vector<cifp::CifpProcedure> procs = {
      sid("ABC1D", {"36"}, {"ABC"}, {"ROSAR"}), sid("ABCDE1", {"36"}, {"KILO"}), sid("ABCD2X", {"36"}, {"LIMA"}),
      sid("OTHER1", {"18"}, {"ABC"}), sid("ZULU3", {"36"}, {"MIKE", "NOVEM"})};
  struct Case {
    std::vector<std::string> route;
    std::optional<SidChoice> want;
  };
  for (const Case& c : std::vector<Case>{
           {{"DCT", "ABC1D", "DCT"}, SidChoice{"ABC1D", std::nullopt}},
           {{" abc1d/ ", "ROSAR"}, SidChoice{"ABC1D", "ROSAR"}},
           {{"ABCD2"}, SidChoice{"ABCD2X", std::nullopt}},
           {{"AB1"}, std::nullopt},
           {{"NOVEM"}, SidChoice{"ZULU3", std::nullopt}},
           {{"QQQ", "NOVEM"}, std::nullopt},  // the first short fix decides
           {{"DCT", "/"}, std::nullopt},
       }) {
    // The failure message reads the first route word, so a new row needs at least one.
    EXPECT_EQ(clearance::choose_sid(procs, "36", c.route), c.want) << c.route.front();
  }
  // Naming the SID is not enough: ZULU3 has no transition for runway 09.
  EXPECT_FALSE(clearance::choose_sid(procs, "09", std::vector<std::string>{"ZULU3"}));
}

cifp::CifpProcedure approach(std::string ident, std::vector<cifp::CifpTransition> transitions) {
  cifp::CifpProcedure p;
  p.ident = std::move(ident);
  p.kind = cifp::ProcedureKind::Approach;
  p.transitions = std::move(transitions);
  return p;
}

// I36 wins over R36 by kind. Its transition named with a single space counts as unnamed, which is
// why 2500 is taken and not the 3000 of ABC.
TEST(PreferredApproach, KindPriorityThenIdentWithAUsableAltitude) {
  using K = cifp::AltitudeConstraint::Kind;
  const std::vector<cifp::CifpProcedure> procs = {
      approach("R36", {{"", {leg("FAF", K::At, 2000)}}}),
      approach("I36", {{"ABC", {leg("IF", K::AtOrAbove, 3000)}}, {" ", {leg("FAF", K::At, 2500)}}}),
      approach("I36-Z", {{"", {leg("FAF", K::At, 19000)}}}),  // altitude out of range
      approach("I18", {{"", {leg("FAF", K::At, 2000)}}}),
      approach("S36", {}),
      approach("x36", {{"", {leg("FAF", K::At, 2000)}}}),
  };
  // The leading zero is ignored, so "036" matches the idents for 36.
  const auto best = operations::preferred_approach(procs, "036");
  ASSERT_TRUE(best);
  EXPECT_EQ(*best, (PreferredApproach{"I36", "ils", 2500}));  // the unnamed transition is read first
  const std::vector<cifp::CifpProcedure> rnav_only = {procs[0], procs[2]};
  // I36-Z drops out for its 19,000 ft, which leaves R36 although an ILS ranks higher.
  EXPECT_EQ(operations::preferred_approach(rnav_only, "36")->kind, "rnav");
  EXPECT_FALSE(operations::preferred_approach(procs, "27"));
  EXPECT_EQ(operations::approach_kind_name("tacan"), "TACAN");
  EXPECT_EQ(operations::approach_kind_name("visual"), "visual");

  AerodromeController c = testing::fixture_controller(Language::English);
  EXPECT_FALSE(ground::approach_for_runway_in_use(c));
  // Until the procedures are handed over the controller has no approach to name.
  ground::set_procedures(c, procs);
  EXPECT_EQ(ground::approach_for_runway_in_use(c), "ils");
}

}  // namespace
}  // namespace avrel::atc
