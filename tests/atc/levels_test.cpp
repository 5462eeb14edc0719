// Callsign forms, operator category, level wording and pressure units.
#include <avrel/atc/common.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace avrel::atc::common {
namespace {

// The wake category is what puts "Heavy" into the spoken forms in the next test; the Ga kind
// leaves abbreviation possible, which an Airline kind rules out further down.
const OperatorCategory kGaHeavy{OperatorKind::Ga, CategoryBasis::Setting, WakeCategory::Heavy};

TEST(CallsignForms, WakeWordByRegionLanguageAndFirstContact) {
  struct Case {
    std::string_view what;
    CallsignContext context;
    std::string_view spoken;
  };
  // The full form stays free of the wake word in all four rows; only the spoken form gains it.
  const std::string full = "Lima Victor Alfa Bravo Charlie";
  for (const Case& c : {
           // Context fields are region, exchanges so far, language and whether this is first
           // contact. In "es" the word needs both first contact and English; in "ar" Spanish gets
           // it too.
           Case{"first contact in English", {"es", 0, Language::English, true}, "Lima Victor Alfa Bravo Charlie Heavy"},
           Case{"first contact in Spanish", {"es", 0, Language::Spanish, true}, "Lima Victor Alfa Bravo Charlie"},
           Case{"first contact in Spanish in ar", {"ar", 0, Language::Spanish, true}, "Lima Victor Alfa Bravo Charlie Heavy"},
           Case{"later in Spain", {"es", 1, Language::English, false}, "Lima Victor Alfa Bravo Charlie"},
       }) {
    const auto f = callsign_forms("LV-ABC", kGaHeavy, c.context, {});
    EXPECT_EQ(f.full, full) << c.what;
    EXPECT_EQ(f.spoken, c.spoken) << c.what;
  }
  // Region "us": the wake word in every transmission, also once abbreviated.
  const auto us = callsign_forms("N123AB", kGaHeavy, {"us", 5, Language::English, false}, {});
  // After five exchanges the spoken form is already shortened, so the suffix is checked alone, and
  // the next check proves it does not sit on the full callsign.
  EXPECT_TRUE(us.spoken.ends_with(" Heavy")) << us.spoken;
  EXPECT_NE(us.spoken, us.full + " Heavy");
}

TEST(CallsignForms, AbbreviatedAfterExchangesUnlessItWouldSoundLikeAnother) {
  const OperatorCategory ga{OperatorKind::Ga, CategoryBasis::Default, std::nullopt};
  const CallsignContext two{"us", 2, Language::English, false};
  // With two exchanges callsign_forms already offers the short form, while spoken_callsign on the
  // same context still gives the full one. The two thresholds differ, so changing one must not
  // move the other.
  const auto forms = callsign_forms("N123AB", ga, two, {});
  EXPECT_NE(forms.spoken, forms.full);
  EXPECT_EQ(spoken_callsign("N123AB", ga, two, {}), forms.full);  // needs three
  const CallsignContext three{"us", 3, Language::English, false};
  EXPECT_EQ(spoken_callsign("N123AB", ga, three, {}), forms.spoken);
  // Region "us": the prefix and the last three characters.
  EXPECT_EQ(forms.spoken, "November Three Alfa Bravo");
  // N783AB also shortens to N plus 3AB, so the short form would fit both aircraft and the full one
  // is kept. The lower-case entry is the aircraft itself.
  const std::vector<std::string> alike = {"n123ab", "N783AB"};
  EXPECT_EQ(callsign_forms("N123AB", ga, two, alike).spoken, forms.full);
  // An aircraft's own callsign in the list is no clash, whatever its letter case; otherwise it
  // could never be abbreviated while listed.
  const std::vector<std::string> itself = {"n123ab"};
  EXPECT_EQ(callsign_forms("N123AB", ga, two, itself).spoken, forms.spoken);
  // Never abbreviated: airlines, region "ar", an airline or military operator.
  EXPECT_FALSE(callsign_abbreviation("AAL123", ga, Language::English, "us", {}));
  EXPECT_FALSE(callsign_abbreviation("LV-ABC", ga, Language::Spanish, "ar", {}));
  // This callsign is abbreviated above for a Ga operator, so the operator kind alone causes the
  // refusal here.
  EXPECT_FALSE(callsign_abbreviation("N123AB", {OperatorKind::Airline, CategoryBasis::Setting, {}}, Language::English,
                                     "us", {}));
}

TEST(OperatorCategory, WakeThenSettingCallsignFlagsType) {
  struct Case {
    std::string_view type;
    // Without a mass the wake category may still come from the type, as for A388, or stay empty,
    // as for C172.
    std::optional<float> mass;
    std::optional<std::uint32_t> flags;
    std::string_view callsign, setting;
    OperatorCategory want;
  };
  using K = OperatorKind;
  using B = CategoryBasis;
  using W = WakeCategory;
  // The mass limit for Light is inclusive: 7000 is Light and 7000.5 Medium. NaN also ends up
  // Medium, since every ordered comparison with it is false. An explicit setting wins over the
  // callsign: "military" overrides N123AB, while "auto" leaves the choice to the other inputs.
  for (const Case& c : {
           Case{"A388", std::nullopt, {}, "N1", "ga", {K::Ga, B::Setting, W::Super}},
           Case{"ZZZZ", 136000.0F, {}, "N1", "auto", {K::Ga, B::Default, W::Heavy}},
           Case{"B744", 396000.0F, {}, "N1", "auto", {K::Airline, B::AircraftType, W::Heavy}},
           Case{"C172", 7000.0F, {}, "N1", "auto", {K::Ga, B::Default, W::Light}},
           Case{"C172", 7000.5F, {}, "N1", "auto", {K::Ga, B::Default, W::Medium}},
           Case{"C172", NAN, {}, "N1", "auto", {K::Ga, B::Default, W::Medium}},
           Case{"C172", std::nullopt, 0x18U, "N123AB", "auto", {K::Military, B::AircraftCategories, std::nullopt}},
           Case{"C172", std::nullopt, 0x20U, "N123AB", "auto", {K::Airline, B::AircraftCategories, std::nullopt}},
           Case{"C172", std::nullopt, 0x04U, "N123AB", "auto", {K::Ga, B::AircraftCategories, std::nullopt}},
           Case{"C172", std::nullopt, {}, "AAL123", "auto", {K::Airline, B::Callsign, std::nullopt}},
           Case{"C172", std::nullopt, {}, "N123AB", "military", {K::Military, B::Setting, std::nullopt}},
       }) {
    EXPECT_EQ(operator_category(c.type, c.mass, c.flags, c.callsign, c.setting), c.want) << c.type << " " << c.callsign;
  }
}

TEST(LevelSlots, RefusalsWordingAndSense) {
  // The fields are aerodrome elevation, transition altitude, transition level and QNH. Both
  // transition values are empty here, so only the height rules can refuse.
  const LevelContext at_600{600, std::nullopt, std::nullopt, 1013};
  // Turns either outcome into text, so a refusal's exact wording and an acceptance can be compared
  // in the same way.
  const auto refused = [](const std::variant<LevelSlots, LevelRefusal>& v) {
    return std::holds_alternative<LevelRefusal>(v) ? std::get<LevelRefusal>(v).display() : std::string("accepted");
  };
  // The 500 ft floor holds even with an empty context, before any aerodrome elevation is known.
  EXPECT_EQ(refused(level_slots(499, false, 0, {}, Language::English)),
            "499 ft is not a level; instructions name 500 ft or more");
  // 1000 - 600 leaves 400 ft and is refused; 1100 - 600 leaves exactly 500 ft, which is enough.
  EXPECT_EQ(refused(level_slots(1000, false, 0, at_600, Language::English)),
            "1000 ft is less than 500 ft above the aerodrome, which stands at 600 ft");
  EXPECT_EQ(refused(level_slots(1100, false, 0, at_600, Language::English)), "accepted");
  const LevelContext layer{0, 3000, 4000, 1013};
  // Only levels strictly inside the layer are refused: its edges, 3000 and 4000 ft, are both
  // accepted below.
  EXPECT_EQ(refused(level_slots(3500, false, 0, layer, Language::English)),
            "3500 ft is in the transition layer, between the transition altitude 3000 ft and the transition level at "
            "4000 ft");
  // The second and third arguments say whether the present altitude is known and what it is.
  // std::get throws if the level was refused, which fails the test.
  const auto feet = std::get<LevelSlots>(level_slots(3000, true, 3000, layer, Language::English));
  EXPECT_EQ(feet.slots, (TextMap{{"altitude", "three thousand feet"}, {"maintain", "1"}, {"qnh", "QNH one zero one three"}}));
  EXPECT_EQ(feet.readback, (TextMap{{"altitude", "3000"}, {"qnh", "1013"}}));
  // 4000 ft is the transition level itself, so no pressure setting goes with it, yet the readback
  // still holds feet and not a flight level number.
  const auto fl = std::get<LevelSlots>(level_slots(4000, true, 2000, layer, Language::English));
  EXPECT_TRUE(fl.slots.contains("climb"));
  EXPECT_FALSE(fl.slots.contains("qnh"));
  EXPECT_EQ(fl.readback, (TextMap{{"altitude", "4000"}}));
  // A difference of 100 ft still counts as maintaining, while 200 ft in the next check is a
  // descent.
  EXPECT_TRUE(std::get<LevelSlots>(level_slots(5100, true, 5000, {}, Language::English)).slots.contains("maintain"));
  EXPECT_TRUE(std::get<LevelSlots>(level_slots(4800, true, 5000, {}, Language::English)).slots.contains("descend"));
  // A NaN altitude compares neither above nor below the target, so the sense falls back to
  // "maintain" although the altitude is flagged as known.
  EXPECT_TRUE(std::get<LevelSlots>(level_slots(5200, true, NAN, {}, Language::English)).slots.contains("maintain"));
  // Where the aerodrome's units say the altimeter, the level comes with it, not the QNH.
  LevelContext inches = layer;
  inches.altimeter = 2991;
  // The spoken slot keeps the key "qnh" even when it holds altimeter words, but the readback key
  // changes to "altimeter". Code that looks up either map has to respect that difference.
  const auto us = std::get<LevelSlots>(level_slots(3000, true, 2000, inches, Language::English));
  EXPECT_EQ(us.slots.at("qnh"), "altimeter two niner niner one");
  EXPECT_EQ(us.readback, (TextMap{{"altimeter", "2991"}, {"altitude", "3000"}}));
}

TEST(ParseLevel, FlightLevelsAndFeet) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> want;
  };
  // A bare 80 or +120 is read as hundreds of feet, and 3500 as feet. 700 is refused either way, as
  // is FL700, while 60000 passes. The fourteen-digit number does not fit in 32 bits and must give
  // no value instead of wrapping round.
  for (const Case& c : {Case{"FL80", 8000}, Case{"80", 8000}, Case{"3500", 3500}, Case{" fl 95 ", 9500},
                        Case{"+120", 12000}, Case{"700", std::nullopt}, Case{"0", std::nullopt},
                        Case{"-500", std::nullopt}, Case{"FL", std::nullopt}, Case{"FL700", std::nullopt},
                        Case{"99999999999999", std::nullopt}, Case{"60000", 60000}}) {
    EXPECT_EQ(parse_level(c.text), c.want) << c.text;
  }
}

TEST(VerticalLimitWords, FeetOrFlightLevelByTransitionAltitude) {
  using V = navdata::airspace::VerticalLimit;
  // FL55 is 5500 ft, below the 6000 ft transition altitude, so it is spoken in feet; FL65 is 6500
  // ft, above it, and stays a flight level.
  EXPECT_EQ(vertical_limit_words(V{V::Kind::FlightLevel, 0, 55}, true, 6000, Language::English),
            "five thousand five hundred feet");
  EXPECT_EQ(vertical_limit_words(V{V::Kind::FlightLevel, 0, 65}, true, 6000, Language::English),
            level_words_by_flag(6500, true, Language::English));
  EXPECT_EQ(vertical_limit_words(V{V::Kind::Msl, 0, 0}, true, 6000, Language::Spanish), "superficie");
  // A limit above ground level gives no words, and neither does an unlimited one, so callers must
  // handle an empty result.
  EXPECT_FALSE(vertical_limit_words(V{V::Kind::Agl, 1000, 0}, true, 6000, Language::English));
  EXPECT_FALSE(vertical_limit_words(V::unlimited(), true, 6000, Language::English));
  EXPECT_TRUE(uses_flight_level(7000, true, 6000, false));
  // With no transition altitude known, the last argument decides, even for a level as low as 100
  // ft.
  EXPECT_TRUE(uses_flight_level(100, false, 0, true));
}

TEST(Pressure, AcceptedRangeAndUnits) {
  // Values just outside 850 to 1100 hPa are refused, and so is NaN, which a plain pair of "less
  // than" and "greater than" tests would let through.
  EXPECT_FALSE(qnh_from_hpa(849.9));
  EXPECT_FALSE(qnh_from_hpa(1100.1));
  EXPECT_FALSE(qnh_from_hpa(NAN));
  EXPECT_EQ(qnh_from_hpa(1013.25), 1013);
  // 1013.25 hPa is about 29.92 inches of mercury, held as the whole number 2992.
  EXPECT_EQ(altimeter_hundredths(1013.25), 2992);
  EXPECT_EQ(qnh_hpa(101325.0F), 1013);
  EXPECT_EQ(altimeter_hundredths_from_pa(101325.0F), 2992);
  EXPECT_EQ(pressure_words(true, 1013, 2992, Language::English), "altimeter two niner niner two");
  EXPECT_EQ(pressure_words(true, 1013, std::nullopt, Language::English), "QNH one zero one three");
  // Spanish keeps the QNH even though an altimeter value is given; the English call above prefers
  // the altimeter.
  EXPECT_EQ(pressure_words(true, 1013, 2992, Language::Spanish), "QNH uno cero uno tres");
  EXPECT_FALSE(pressure_words(false, std::nullopt, 2992, Language::English));
}

TEST(RelativeToRunway, OnFinalWithinFourMilesAndSixTenths) {
  RunwayGeometry g{-34.0, -58.0, 0.0, 1800.0};
  // The runway heads north, so final lies to the south: 0.05 degrees of latitude is 3 minutes of
  // arc, or 3 NM.
  const auto on_final = relative_to_runway(g, -34.05, -58.0);
  EXPECT_TRUE(on_final.on_final);
  EXPECT_NEAR(on_final.distance_nm, 3.0, 0.01);
  EXPECT_FALSE(relative_to_runway(g, -34.08, -58.0).on_final);  // 4.8 NM
  // 0.015 degrees of longitude is 0.9 minutes, times cos 34 about 0.75 NM, beyond the 0.6 NM
  // allowed.
  EXPECT_FALSE(relative_to_runway(g, -34.05, -57.985).on_final);  // 0.75 NM to the side
  // Standing at the runway's reference point is not being on final, though both distance limits
  // are met.
  EXPECT_FALSE(relative_to_runway(g, -34.0, -58.0).on_final);
  EXPECT_EQ(approach_kind_and_runway("I07L")->runway, "07L");
  EXPECT_FALSE(approach_kind_and_runway("VDM-A"));
}

// The stand search's two helpers: 60 m is still within; equal distances tie,
// so the first of two stands at one distance stays the one found.
TEST(PositionedRecords, WithinSixtyMetresAndNearerFirst) {
  const double lat = -34.0;
  const double lon = -58.0;
  // Radius times radians per degree gives metres per degree of latitude; this is the inverse.
  // Points are moved only north or south, so no longitude scaling is needed.
  const double deg_per_m = 1.0 / (navdata::EARTH_DIAMETER_M / 2.0 * navdata::DEG_TO_RAD);
  navdata::AptStartLocation at_59, at_61, north_30, south_30;
  at_59.lat = lat + 59.9 * deg_per_m;
  at_59.lon = lon;
  at_61.lat = lat - 60.1 * deg_per_m;
  at_61.lon = lon;
  north_30.lat = lat + 30.0 * deg_per_m;
  north_30.lon = lon;
  south_30.lat = lat - 30.0 * deg_per_m;
  south_30.lon = lon;
  // The two points lie 0.1 m either side of the limit, so an earth radius 0.2 percent off in the
  // helper would flip one of these checks.
  EXPECT_TRUE(within_60_m(lat, lon, at_59));
  EXPECT_FALSE(within_60_m(lat, lon, at_61));
  // The sign works as in a three-way comparison: negative when the first record is nearer,
  // positive when the second is.
  EXPECT_TRUE(nearer_first(lat, lon, north_30, at_59) < 0);
  EXPECT_TRUE(nearer_first(lat, lon, at_61, at_59) > 0);
  EXPECT_TRUE(nearer_first(lat, lon, north_30, south_30) == 0);
}

}  // namespace
}  // namespace avrel::atc::common
