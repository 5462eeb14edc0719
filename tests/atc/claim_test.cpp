// The pilot's claims: what the words say and whether it holds.
#include <avrel/atc/claim.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace avrel::atc {
namespace {

using namespace claim_kind;
using testing::fixture_aerodrome;

TEST(ClaimNormalise, UnicodeLowerCaseAndAccentFold) {
  EXPECT_EQ(claim::normalise("Posición ÑANDÚ, Información Bravo!"), "posicion nandu, informacion bravo!");
  EXPECT_EQ(claim::normalise("ÀÁÂÄ èéêë ÌÍÎÏ ÒÓÔÖ ÙÚÛÜ"), "aaaa eeee iiii oooo uuuu");
  EXPECT_EQ(claim::normalise("Çà"), "ça");  // only the listed letters fold
  EXPECT_EQ(claim::normalise("ΣΟΦΙΑ"), "σοφια");
  EXPECT_EQ(claim::normalise("\xff" "A"), "\xef\xbf\xbd" "a");  // a broken byte becomes U+FFFD
}

TEST(ReadClaims, EnglishAndSpanishPhrases) {
  const std::vector<std::string> taxiways = {"A", "B", "C"};
  struct Case {
    std::string_view transcript;
    std::vector<PilotClaim> want;
  };
  const std::vector<Case> cases = {
      {"holding point runway 27", {HoldingPoint{"27"}}},
      {"taxiing to the holding point runway 27", {}},
      {"LV-ABC at runway 09l", {OnRunway{"09L"}}},
      {"runway 09", {}},
      {"on final for runway 27", {claim_kind::CircuitLeg{atc::CircuitLeg::Final, "27"}}},
      {"on final 27", {claim_kind::CircuitLeg{atc::CircuitLeg::Final, "27"}}},
      {"en tramo inicial", {claim_kind::CircuitLeg{atc::CircuitLeg::Downwind, std::nullopt}}},
      {"viento en cola pista 36", {claim_kind::CircuitLeg{atc::CircuitLeg::Downwind, "36"}, OnRunway{"36"}}},
      {"5 miles out north", {Figures{5.0, std::nullopt, CompassPoint::North}}},
      {"5 millas al norte", {Figures{std::nullopt, std::nullopt, CompassPoint::North}}},
      {"reaching 3000 feet", {Figures{std::nullopt, 3000, std::nullopt}}},
      {"overhead the field", {Overhead{std::nullopt}}},
      {"sobre la vertical de san pedro", {Overhead{"san pedro"}}},
      {"abeam the tower 2000 feet", {RelativeTo{"the tower", PlaceRelation::Abeam}, Figures{std::nullopt, 2000, std::nullopt}}},
      {"con destino a rosario", {Intention{"rosario", false}}},
      {"for landing", {Intention{std::nullopt, true}}},
      {"reduciendo", {Reduced{}}},
      {"LV-ABC on taxiway bravo b", {OnTaxiway{"B"}}},
      {"LV-ABC on c", {OnTaxiway{"C"}}},
      {"LV-ABC at gate 10", {AtStand{"10"}}},
      {"LV-ABC en el puesto b12", {AtStand{"B12"}}},
      // X-Plane stand names with an apron word ("GA 1" at SCTE); fillers are not part of the name.
      {"LV-ABC en puesto GA 1", {AtStand{"GA 1"}}},
      {"LV-ABC at stand number 12", {AtStand{"12"}}},
      {"to gate 10", {}},
      // The apron with no stand named is where the aircraft is all the same.
      {"LV-ABC at the apron request taxi", {AtStand{}}},
      {"LV-ABC en plataforma solicito rodaje", {AtStand{}}},
      {"taxi to the apron", {}},
      // The letter A (a callsign's, an information's) before where we are is no "a".
      {"N 123 S A at stand A1 request taxi", {AtStand{"A1"}}},
      {"con informacion A en plataforma P1", {AtStand{"P1"}}},
      {"taxiing to holding point runway 27", {}},
      // A call whose first word starts a holding-point claim reads no whole-call claims.
      {"threshold 36 on final 5 miles out north", {HoldingPoint{"36"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(claim::read_claims(c.transcript, taxiways), c.want) << c.transcript;
  }
  // Without taxiway names there are no taxiway claims.
  EXPECT_TRUE(claim::read_claims("LV-ABC on c", {}).empty());
}

TEST(CheckPositionClaims, AgainstTheLocatedPosition) {
  namespace pos = navdata::position;
  const navdata::AptAirport a = fixture_aerodrome();
  const pos::GroundLocation at_gate = pos::AtStand{"Gate 10", 0, 2.0};
  const pos::GroundLocation at_unnamed = pos::AtStand{std::nullopt, 1, 2.0};
  const pos::GroundLocation on_36 = pos::OnRunway{"36", 1, 55.0, 1700.0, 0.0};
  const pos::GroundLocation on_c = pos::OnTaxiway{"C", 3.0};
  const double lat = testing::kGate10.lat;
  const double lon = testing::kGate10.lon;
  struct Case {
    std::string_view what;
    PilotClaim claim;
    pos::GroundLocation where;
    std::optional<ClaimActual> want;
  };
  const std::vector<Case> cases = {
      {"holding point at a stand", HoldingPoint{"36"}, at_gate, actual::Stand{"Gate 10"}},
      {"holding point at an unnamed stand", HoldingPoint{"36"}, at_unnamed, actual::Apron{}},
      {"on the runway claimed", OnRunway{"18"}, on_36, std::nullopt},
      {"on another runway", OnRunway{"27"}, on_36, actual::Runway{"36"}},
      {"on the taxiway claimed", OnTaxiway{"c"}, on_c, std::nullopt},
      {"on another taxiway", OnTaxiway{"A"}, on_c, actual::Taxiway{"C"}},
      // X-Plane names the stand "Gate 10"; the pilot says "gate 10".
      {"stand named with its kind word", AtStand{"10"}, at_gate, std::nullopt},
      {"stand named in full", AtStand{"GATE 10"}, at_gate, std::nullopt},
      {"another stand", AtStand{"12"}, at_gate, actual::Stand{"Gate 10"}},
      {"two-word stand name", AtStand{"GA 1"}, pos::AtStand{"GA 1", 2, 2.0}, std::nullopt},
      {"two-word stand name said as one word", AtStand{"GA1"}, pos::AtStand{"GA 1", 2, 2.0}, std::nullopt},
      {"another apron's stand 1", AtStand{"GA 1"}, pos::AtStand{"T 1", 2, 2.0}, actual::Stand{"T 1"}},
      {"away from the aerodrome", AtStand{"12"}, pos::Away{}, std::nullopt},
      {"the apron, at a named stand", AtStand{}, at_gate, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::vector<PilotClaim> claims = {c.claim};
    const auto got = claim::check_position_claims(claims, c.where, a, lat, lon);
    if (c.want) {
      ASSERT_TRUE(got) << c.what;
      EXPECT_EQ(got->actual, *c.want) << c.what;
      EXPECT_EQ(got->claim, c.claim) << c.what;
    } else {
      EXPECT_FALSE(got) << c.what;
    }
  }
}

TEST(CheckPositionClaims, HoldingPointAtTheFarEndIsWrongOnlyWhenClearlyFarther) {
  const navdata::AptAirport a = fixture_aerodrome();
  const navdata::position::GroundLocation close_by = navdata::position::NearAerodrome{};
  const std::vector<PilotClaim> far_end = {HoldingPoint{"27"}};
  // Beside the 09 threshold: 27 is ~1.8 km away.
  auto got = claim::check_position_claims(far_end, close_by, a, -34.0003, -58.0100);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->actual, ClaimActual{actual::HoldingPoint{"09"}});
  // Mid-runway, slightly nearer 09: 27 is not three times as far.
  EXPECT_FALSE(claim::check_position_claims(far_end, close_by, a, -34.0003, -58.0010));
  // A runway this aerodrome does not have is not judged.
  const std::vector<PilotClaim> unknown = {HoldingPoint{"05"}};
  EXPECT_FALSE(claim::check_position_claims(unknown, close_by, a, -34.0003, -58.0100));
}

TEST(CheckDistanceDirection, FiguresAgainstTheReferencePoint) {
  const auto ten_north = navdata::destination_point(testing::kRefLat, testing::kRefLon, 0.0, 10.0);
  ASSERT_TRUE(ten_north);
  struct Case {
    PilotClaim claim;
    bool wrong;
  };
  for (const Case& c : {Case{Figures{5.0, std::nullopt, CompassPoint::North}, false},
                        Case{Figures{3.0, std::nullopt, std::nullopt}, true},
                        Case{Figures{std::nullopt, std::nullopt, CompassPoint::South}, true},
                        Case{Figures{std::nullopt, std::nullopt, CompassPoint::Northeast}, false},
                        Case{Figures{std::nullopt, std::nullopt, CompassPoint::Northwest}, false},
                        Case{Figures{std::nullopt, std::nullopt, CompassPoint::East}, true},
                        Case{Figures{std::nullopt, 90000, std::nullopt}, false},
                        Case{Overhead{std::nullopt}, false}}) {
    const auto got =
        claim::check_distance_direction(c.claim, ten_north->lat, ten_north->lon, testing::kRefLat, testing::kRefLon);
    EXPECT_EQ(got.has_value(), c.wrong);
    if (got) {
      const auto& dd = std::get<actual::DistanceDirection>(got->actual);
      EXPECT_NEAR(dd.distance_nm, 10.0, 1e-6);
      EXPECT_EQ(dd.direction, CompassPoint::North);
    }
  }
}

TEST(CheckCircuitLeg, NeighbouringLegsAreAccepted) {
  using L = atc::CircuitLeg;
  struct Case {
    L claimed;
    L actual_leg;
    bool wrong;
  };
  for (const Case& c : {Case{L::Base, L::Final, false}, Case{L::Final, L::Downwind, true},
                        Case{L::Final, L::Upwind, true}, Case{L::Downwind, L::NotInCircuit, false},
                        Case{L::Crosswind, L::Crosswind, false}, Case{L::Upwind, L::Crosswind, false}}) {
    const PilotClaim claim = claim_kind::CircuitLeg{c.claimed, std::nullopt};
    const auto got = claim::check_circuit_leg(claim, c.actual_leg);
    EXPECT_EQ(got.has_value(), c.wrong) << static_cast<int>(c.claimed) << " " << static_cast<int>(c.actual_leg);
    if (got) {
      EXPECT_EQ(got->actual, ClaimActual{actual::CircuitLeg{c.actual_leg}});
    }
  }
}

TEST(OtherAerodromeNamed, CaseFoldedComparison) {
  EXPECT_EQ(claim::other_aerodrome_named("Rosario", "Testfield", true), ClaimActual{actual::Aerodrome{"Testfield"}});
  EXPECT_FALSE(claim::other_aerodrome_named("TESTFIELD", "Testfield", true));
  EXPECT_FALSE(claim::other_aerodrome_named("Rosario", "Testfield", false));
  EXPECT_FALSE(claim::other_aerodrome_named(std::nullopt, "Testfield", true));
}

TEST(DescribeActual, WordsForThePositionSlot) {
  struct Case {
    ClaimActual where;
    Language language;
    std::string_view want;
  };
  for (const Case& c : {
           Case{actual::HoldingPoint{"09"}, Language::English, "holding point runway zero niner"},
           Case{actual::Runway{"36"}, Language::Spanish, "pista tres seis"},
           Case{actual::Taxiway{"B"}, Language::English, "taxiway Bravo"},
           Case{actual::Stand{"Gate 10"}, Language::English, "gate one zero"},
           Case{actual::Stand{"Stand 10"}, Language::English, "stand One Zero"},
           Case{actual::Stand{"Gate 10"}, Language::Spanish, "plataforma Uno Cero"},
           Case{actual::Apron{}, Language::English, "the apron"},
           Case{actual::Apron{}, Language::Spanish, "plataforma"},
           Case{actual::Aerodrome{"Testfield"}, Language::English, "Testfield"},
       }) {
    EXPECT_EQ(claim::describe_actual(c.where, c.language), c.want);
  }
  EXPECT_FALSE(claim::describe_actual(actual::DistanceDirection{9.6, CompassPoint::North}, Language::English).empty());
}

// Where the aircraft is on the field, as the pilot's own call gives it.
TEST(GroundActual, ThePlaceAndHowAPilotSaysIt) {
  namespace pos = navdata::position;
  struct Case {
    pos::GroundLocation where;
    std::optional<ClaimActual> want;
    std::string_view english;
    std::string_view spanish;
  };
  const std::vector<Case> cases = {
      {pos::AtStand{"GA 1", 0, 2.0}, actual::Stand{"GA 1"}, "at stand Golf Alfa One", "en plataforma Golf Alfa Uno"},
      {pos::AtStand{"Gate 10", 0, 2.0}, actual::Stand{"Gate 10"}, "at gate one zero", "en plataforma Uno Cero"},
      {pos::AtStand{std::nullopt, 1, 2.0}, actual::Apron{}, "at the apron", "en plataforma"},
      {pos::OnTaxiway{"C", 3.0}, actual::Taxiway{"C"}, "on taxiway Charlie", "en calle de rodaje Charlie"},
      {pos::OnTaxiway{std::nullopt, 3.0}, actual::Apron{}, "at the apron", "en plataforma"},
      {pos::OnRunway{"36", 1, 55.0, 1700.0, 0.0}, actual::Runway{"36"}, "on runway three six", "en pista tres seis"},
      {pos::NearAerodrome{}, actual::Apron{}, "at the apron", "en plataforma"},
      {pos::Away{}, std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    const auto got = claim::ground_actual(c.where);
    EXPECT_EQ(got, c.want) << c.english;
    if (!got) continue;
    EXPECT_EQ(claim::position_said(*got, Language::English), c.english);
    EXPECT_EQ(claim::position_said(*got, Language::Spanish), c.spanish);
  }
}

}  // namespace
}  // namespace avrel::atc
