// Word tests on the pilot's words: the station addressed, farewells, where a
// taxi request goes, the overhead-join calls and designator forms.
#include <avrel/atc/clearance.hpp>
#include <avrel/atc/ground.hpp>

#include <gtest/gtest.h>

namespace avrel::atc {
namespace {

TEST(AddressedStation, FirstFiveWordsSkippingRequestWords) {
  struct Case {
    std::string_view transcript;
    std::optional<AerodromeStation> want;
  };
  for (const Case& c : {
           Case{"Tower, LV-ABC request taxi", AerodromeStation::Tower},
           Case{"LV-ABC ground request taxi", AerodromeStation::Ground},
           Case{"solicito rodaje", std::nullopt},
           Case{"Delivery, LV-ABC", std::nullopt},
           Case{"LV-ABC delivery", AerodromeStation::Delivery},
           Case{"LV-ABC request clearance", std::nullopt},
           Case{"Aeroparque Torre, LV-ABC", AerodromeStation::Tower},
           Case{"one two three four five tower", std::nullopt},
           Case{"LV ABC en superficie", std::nullopt},
           Case{"Superficie buen día", AerodromeStation::Ground},
       }) {
    EXPECT_EQ(ground::addressed_station(c.transcript), c.want) << c.transcript;
  }
}

TEST(Farewell, SubstringsAfterFoldingAccents) {
  EXPECT_TRUE(ground::is_farewell("Buen día, LV-ABC"));
  EXPECT_TRUE(ground::is_farewell("good day"));
  EXPECT_TRUE(ground::is_farewell("HASTA LUEGO"));
  EXPECT_FALSE(ground::is_farewell("goodbye"));
}

TEST(Designators, ComparableAndCanonicalForms) {
  struct Case {
    std::string_view in;
    std::string_view comparable;
    std::string_view canonical;
  };
  for (const Case& c : {Case{"09L", "9L", "09L"}, Case{" 27 ", "27", "27"}, Case{"0456", "456", "0456"},
                        Case{"A3", "A3", "A3"}, Case{"00", "", "00"}, Case{"9r", "9R", "09R"}, Case{"9", "9", "09"},
                        Case{"L", "L", "L"}}) {
    EXPECT_EQ(ground::normalise_designator(c.in), c.comparable) << c.in;
    EXPECT_EQ(ground::canonical_runway_designator(c.in), c.canonical) << c.in;
  }
  const std::vector<std::string> list = {"27", "09L", "9l"};
  EXPECT_EQ(clearance::normalise_runway_designator(list, "9L"), 1U);
  EXPECT_EQ(clearance::normalise_runway_designator(list, "18"), std::nullopt);
}

TEST(SignedDigitWords, SignWordByLanguage) {
  EXPECT_EQ(ground::signed_digit_words(-5, Language::Spanish), "menos cinco");
  EXPECT_EQ(ground::signed_digit_words(0, Language::English), "zero");
  EXPECT_EQ(ground::signed_digit_words(-32768, Language::English).substr(0, 6), "minus ");
  EXPECT_EQ(common::temperature_text(-5, Language::Spanish), "menos cinco");
}

TEST(TaxiDestination, PlaceWordsNeedAToWordBefore) {
  struct Case {
    std::string_view transcript;
    TaxiDestination want;
  };
  for (const Case& c : {
           Case{"taxi to the apron", {true, std::nullopt}},
           Case{"rodaje hacia el puesto 12", {true, "12"}},
           Case{"taxi to stand b12 please", {true, "b12"}},
           Case{"taxi to the holding point", {false, std::nullopt}},
           Case{"taxi via the apron to runway 27", {false, std::nullopt}},
           Case{"taxi to gate and hold", {true, std::nullopt}},
           Case{"taxi to gate", {true, std::nullopt}},
           // A callsign or an information letter A said before where we are is no "a".
           Case{"N 123 S A at stand A1 request taxi", {false, std::nullopt}},
           Case{"with information A en plataforma P1 solicito rodaje", {false, std::nullopt}},
       }) {
    EXPECT_EQ(ground::taxi_destination(c.transcript), c.want) << c.transcript;
  }
}

TEST(OverheadCallWords, JoinInitialBreak) {
  struct Case {
    std::string_view transcript;
    std::optional<OverheadCall> want;
  };
  for (const Case& c : {
           Case{"request initial and break", OverheadCall::Join},
           Case{"initial", OverheadCall::Initial},
           Case{"initial call", std::nullopt},
           Case{"break", OverheadCall::Break},
           Case{"overhead", OverheadCall::Join},
           Case{"solicito inicial", OverheadCall::Join},
           Case{"en inicial pista 36", OverheadCall::Initial},
           Case{"rompiendo", OverheadCall::Break},
           Case{"ready for departure", std::nullopt},
       }) {
    EXPECT_EQ(clearance::overhead_call_words(c.transcript), c.want) << c.transcript;
  }
}

TEST(ReportsFinal, SlotOrCircuitLegClaim) {
  EXPECT_TRUE(ground::reports_final("final", ""));
  EXPECT_TRUE(ground::reports_final(std::nullopt, "LV-ABC on final runway 36"));
  EXPECT_FALSE(ground::reports_final("downwind", "LV-ABC downwind"));
}

TEST(JoinSingleDigits, StopsAtTheFirstLongerWord) {
  std::string out;
  const std::vector<std::string> words = {"1", "2", "7", "alpha"};
  ground::join_single_digits(words, out);
  EXPECT_EQ(out, "127");
  out.clear();
  const std::vector<std::string> stop = {"1", "12", "7"};
  ground::join_single_digits(stop, out);
  EXPECT_EQ(out, "1");
}

TEST(AltitudeIfSaid, PlainDigitsOrHundredsAfterRemovingSpaces) {
  EXPECT_EQ(ground::altitude_if_said(3000, "climbing to 3 000 feet"), 3000);
  EXPECT_EQ(ground::altitude_if_said(3000, "level 030"), 3000);
  EXPECT_EQ(ground::altitude_if_said(3050, "level 030"), std::nullopt);
  EXPECT_EQ(ground::altitude_if_said(12000, "FL 120"), 12000);
  EXPECT_EQ(ground::altitude_if_said(std::nullopt, "3000"), std::nullopt);
}

TEST(RadialReport, RadialDistanceAndDirection) {
  using D = RadialReportDirection;
  struct Case {
    std::string_view transcript;
    std::optional<RadialReport> want;
  };
  for (const Case& c : {
           Case{"radial 090 inbound", RadialReport{std::nullopt, 90, D::Inbound}},
           Case{"radial 090", std::nullopt},  // neither a distance nor a direction
           Case{"radial 0 9 0 12 miles outbound", RadialReport{12.0, 90, D::Outbound}},
           Case{"radial 5 10 miles", RadialReport{10.0, 5, D::Unspecified}},
           Case{"radial 45 dme", RadialReport{45.0, 45, D::Unspecified}},
           Case{"090 radial 300 miles inbound", RadialReport{std::nullopt, 90, D::Inbound}},
           Case{"radial 361, 10 nm", std::nullopt},
           Case{"radial 270 alejándonos", RadialReport{std::nullopt, 270, D::Outbound}},
           Case{"RADIAL 270, 12 millas, acercándonos", RadialReport{12.0, 270, D::Inbound}},
           Case{"radials 270 inbound", std::nullopt},
           Case{"LV-ABC on the 270 radial, 12.5 miles inbound", RadialReport{12.5, 270, D::Inbound}},
           Case{"radial 090 outbound and inbound", RadialReport{std::nullopt, 90, D::Outbound}},
           Case{"radial", std::nullopt},
           Case{"radial (0) 9 0 inbound", RadialReport{std::nullopt, 90, D::Inbound}},
           Case{"on the 12 miles final", std::nullopt},
       }) {
    EXPECT_EQ(ground::parse_radial_report(c.transcript), c.want) << c.transcript;
  }
}

}  // namespace
}  // namespace avrel::atc
