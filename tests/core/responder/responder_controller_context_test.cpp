// The context the controller's own instructions are checked against, built
// from a responder over a throw-away X-Plane root: its refusals, the region
// without an aerodrome, what it gathers for each kind of instruction.

#include <avrel/audio/nonreentrant.hpp>
#include <avrel/core/responder/controller_context.hpp>

#include <gtest/gtest.h>

#include "responder_fixture.hpp"

// Instructions in the cases name only the fields they carry.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace avrel::core::responder {
namespace {

namespace ins = atc::instruction;
using test::FakeRoot;
using test::SATA_LAT;
using test::SATA_LON;

// One approach row and one SID row for SATA, which is why the test below expects exactly two
// procedures when that file is read.
constexpr std::string_view kCifp =
    "APPCH:010,I,I09, ,CI09,SA,P,C,E  , ,   ,IF, , , , , , , , , , ,+,02000, , , ;\n"
    "SID:010,5,TVA1A,RW09,TVA,SA,P,C,E  , ,   ,TF, , , , , , , , , , , , , , , ;\n";

// Stands in for the EFB link and declares SATA alone uncontrolled. The text it returns is quoted
// in the refusal, so changing it here changes the expected message too.
class UncontrolledBy final : public EfbLinkShare {
 public:
  std::optional<std::string> uncontrolled_source(std::string_view ident) const override {
    return ident == "SATA" ? std::optional<std::string>("the pilot's EFB card") : std::nullopt;
  }
};

// Loads a responder and, if asked, feeds it one airborne sample at SATA. Without the sample it has
// no position, which is the first refusal tested. The result is null when loading fails, so
// callers assert it before use.
std::unique_ptr<AtcResponder> responder_at(const FakeRoot& root, bool sample, std::string region = "") {
  auto r = test::load(root, {{"region", std::move(region)}});
  if (r && sample) follow_sim_state(*r, test::sample_at(SATA_LAT, SATA_LON, 1000, SnapshotWind{90, 10}, false));
  return r;
}

// Folds both outcomes into one string, with "context" for success, so a case that should pass but
// is refused prints the reason.
std::string refusal(const std::expected<ins::InstructionContext, std::string>& c) { return c ? "context" : c.error(); }

TEST(ControllerContext, RefusesWithoutStatePositionOrControlledAerodrome) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  auto before = responder_at(root, false);
  ASSERT_TRUE(before);
  EXPECT_EQ(refusal(controller_context(*before, ins::Qnh{})), "the simulator has not reported a position yet");

  auto r = responder_at(root, true);
  ASSERT_TRUE(r);
  {
    // Holding the lock makes the next call unable to read the state, and it must answer with a
    // refusal instead of waiting. The enclosing braces release the lock before the call after
    // them, which expects a context again.
    auto held = audio::nonreentrant::lock_responder_state(r->state);
    ASSERT_TRUE(held);
    EXPECT_EQ(refusal(controller_context(*r, ins::Qnh{})), "the controller's state could not be read");
  }
  EXPECT_EQ(refusal(controller_context(*r, ins::Qnh{})), "context");
  // Set only after the same instruction has succeeded, so the refusal that follows can come from
  // the EFB link alone.
  r->set_efb_link_share(std::make_shared<UncontrolledBy>());
  EXPECT_EQ(refusal(controller_context(*r, ins::Qnh{})),
            "SATA is not a controlled aerodrome according to the pilot's EFB card, so no controller can give an "
            "instruction there");
}

TEST(ControllerContext, OnlyAnAirbandTowerFrequencyMakesATower) {
  struct Case {
    std::string_view frequencies;
    std::string_view expected;
  };
  const std::string no_tower = "SATA has no control tower in the pilot's own scenery, so no controller can give an "
                               "instruction there";
  // The frequencies are in units of 10 kHz, so 11800 is 118.00 MHz. The rows pin both edges of the
  // band: 11800 and 13699 make a tower, 11795 and 13700 do not. ATIS and ground without a tower
  // row are not enough either.
  for (const Case& c : std::vector<Case>{{"50 12750 ATIS\n53 12190 GND\n", no_tower},
                                         {"54 11795 TWR\n", no_tower},
                                         {"54 13700 TWR\n", no_tower},
                                         {"54 11800 TWR\n", "context"},
                                         {"54 13699 TWR\n", "context"}}) {
    // Each row needs its own root and responder, because the frequencies under test come from the
    // apt.dat written into it.
    FakeRoot root;
    root.write_standard("I\n1100 Version - test\n\n1 66 0 0 SATA Test Alfa\n1302 icao_code SATA\n"
                        "100 45.00 1 0 0.25 0 2 1 09 -34.0000 -58.0117 0 0 3 0 0 0 27 -34.0000 -57.9883 0 0 3 0 0 0\n" +
                        std::string(c.frequencies) + "\n99\n");
    auto r = responder_at(root, true);
    ASSERT_TRUE(r);
    EXPECT_EQ(refusal(controller_context(*r, ins::Heading{90})), c.expected) << c.frequencies;
  }
}

TEST(ControllerContext, WithoutAnAerodromeTheRegionComesFromTheSetting) {
  // "auto" and an empty setting both fall back to "_base", while a named region is passed through
  // as it is.
  for (const auto& [setting, expected] :
       std::vector<std::pair<std::string, std::string>>{{"auto", "_base"}, {"mx", "mx"}, {"", "_base"}}) {
    FakeRoot root;
    // A header and the closing 99 with nothing between them: a valid file without aerodromes,
    // which must give a context and not a refusal.
    root.write_standard("I\n1100 Version - empty\n\n99\n");
    auto r = responder_at(root, true, setting);
    ASSERT_TRUE(r);
    const auto c = controller_context(*r, ins::Qnh{});
    ASSERT_TRUE(c) << c.error();
    EXPECT_FALSE(c->aerodrome);
    EXPECT_EQ(c->region, expected);
    EXPECT_EQ(c->station, "Control");
    EXPECT_FALSE(c->speaker);  // no aerodrome station gives it
  }
}

TEST(ControllerContext, GathersWhatEachInstructionNames) {
  FakeRoot root;
  root.write_standard(test::standard_apt_dat());
  root.write("Custom Data/CIFP/SATA.dat", kCifp);
  // SATB's file holds a single arrival whose ident is not in SATA's file, so the ident found below
  // shows which of the two was read.
  root.write("Custom Data/CIFP/SATB.dat", "STAR:010,2,TFIX1B,TFIXB,TFIXB,SA,P,C,E  , ,   ,IF, , , , , , , , , , , , , , , ;\n");
  auto r = responder_at(root, true);
  ASSERT_TRUE(r);

  const auto ils = controller_context(*r, ins::Approach{ins::ApproachKind::Ils, "09"});
  ASSERT_TRUE(ils) << ils.error();
  ASSERT_TRUE(ils->aerodrome);
  EXPECT_EQ(ils->aerodrome->ident, "SATA");
  EXPECT_EQ(ils->aerodrome->station, "Test Alfa Tower");
  // Given by the station COM1 selects (ground before COM1 is known), so its
  // follow-up is heard where it was given.
  EXPECT_EQ(ils->speaker, (atc::StationIdentity{"SATA", atc::AerodromeStation::Ground, 0}));
  // The apt.dat text says FL030, which is 30 x 100 = 3000 feet.
  EXPECT_EQ(ils->aerodrome->transition_level_ft, std::optional<std::int32_t>(3000));
  // Two runways with two ends each: 09, 27, 18 and 36.
  EXPECT_EQ(ils->aerodrome->runway_ends.size(), 4U);
  EXPECT_EQ(ils->callsign, "LVABC");
  EXPECT_FALSE(ils->magnetic_variation_deg);
  EXPECT_EQ(ils->procedures.size(), 2U);
  // Procedures only where a builder looks them up.
  EXPECT_TRUE(controller_context(*r, ins::Approach{ins::ApproachKind::Par, "09"})->procedures.empty());
  // The kind of departure decides, not its type: vectors need no published procedure and a SID
  // does.
  EXPECT_TRUE(controller_context(*r, ins::Departure{ins::DepartureKind::Vectors})->procedures.empty());
  EXPECT_EQ(controller_context(*r, ins::Departure{ins::DepartureKind::Sid})->procedures.size(), 2U);
  // An arrival naming another aerodrome reads that aerodrome's file.
  const auto star = controller_context(*r, ins::Arrival{std::nullopt, std::nullopt, " satb "});
  ASSERT_TRUE(star && star->named_aerodrome);
  EXPECT_EQ(star->named_aerodrome->ident, "SATB");
  ASSERT_EQ(star->procedures.size(), 1U);
  EXPECT_EQ(star->procedures.front().ident, "TFIX1B");
  // An ident that no aerodrome carries leaves the field empty and does not refuse the context.
  EXPECT_FALSE(controller_context(*r, ins::Divert{"SAXX"})->named_aerodrome);

  // The navaids of the named ident, shaped as the checks know them.
  const auto vor = controller_context(*r, ins::Holding{" tva "});
  ASSERT_TRUE(vor);
  // earth_nav.dat lists TVA twice, once as the VOR and once as its DME at the same place. They
  // must come out as one navaid with has_dme set, not as two.
  ASSERT_EQ(vor->navaids.size(), 1U);
  EXPECT_EQ(vor->navaids.front().kind, ins::ContextNavaidKind::Vor);
  EXPECT_TRUE(vor->navaids.front().has_dme);
  EXPECT_EQ(vor->navaids.front().range_nm, 130U);
  const auto ndb = controller_context(*r, ins::Report{ins::ReportKind::OverheadNavaid, "TNB"});
  ASSERT_EQ(ndb->navaids.size(), 1U);
  EXPECT_EQ(ndb->navaids.front().kind, ins::ContextNavaidKind::Ndb);
  EXPECT_FALSE(ndb->navaids.front().has_dme);
  // An altitude names no navaid, so none are collected although the scenery holds several.
  EXPECT_TRUE(controller_context(*r, ins::Altitude{5000})->navaids.empty());

  const auto direct = controller_context(*r, ins::Direct{"tfixa"});
  ASSERT_EQ(direct->points.size(), 1U);
  EXPECT_EQ(direct->points.front().name, "TFIXA");

  // The context renders: the hold over the VOR/DME is said by the station on COM1.
  auto context = *controller_context(*r, ins::Holding{"TVA", 270, ins::TurnSide::Left, 1.0});
  const auto held = ins::check_and_render(ins::Holding{"TVA", 270, ins::TurnSide::Left, 1.0}, context);
  ASSERT_TRUE(held) << held.error().explanation;
  EXPECT_EQ(held->response.readback.at("navaid"), "TVA");
  // The instruction gives 270 and the track holds the opposite direction: 270 - 180 = 90.
  EXPECT_EQ(held->track->course_deg, std::optional<std::uint16_t>(90));
}

}  // namespace
}  // namespace avrel::core::responder
