// The radio calls made for the pilot, the controller's side: the runway and
// approach vocabulary, what the pilot owes after a controller message, the
// call as an Intent read back by the core's Intent reader, a relayed request
// read as a call, the pilot's call as spoken slots, and the aerodrome
// situation on the fixture San Fernando and on the real X-Plane data.

#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/radio_call.hpp>
#include <avrel/core/responder/situation.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "responder_fixture.hpp"

namespace avrel::core::responder::radio_call {
namespace {

using K = DelegatedKind;
using phraseology::Language;
using llm::IntentKind;

// Keeps the order given, which matters where a situation's runway list is compared as a whole.
std::vector<std::string> runways_of(std::initializer_list<const char*> names) {
  return std::vector<std::string>(names.begin(), names.end());
}

// Sets just the fields the approach choice reads; the rest keep their defaults. Each approach is a
// pair of kind and runway.
AerodromeSituation situation_with(std::vector<std::pair<std::string, std::string>> approaches,
                                  std::vector<std::string> runways, std::string in_use) {
  AerodromeSituation s;
  s.approaches = std::move(approaches);
  s.runways = std::move(runways);
  s.runway_in_use = std::move(in_use);
  return s;
}

// The request a reading gives, or none.
const DelegatedRequest* requested(const RequestReading& reading) {
  // The pointer is borrowed from the reading and is valid only as long as the reading lives, so
  // callers keep the reading in a named variable. Any other outcome gives null.
  const auto* r = std::get_if<Request>(&reading);
  return r == nullptr ? nullptr : r->request.get();
}
const DelegatedRequest* requested(const ApproachChoice& choice) {
  const auto* r = std::get_if<Request>(&choice);
  return r == nullptr ? nullptr : r->request.get();
}

TEST(RadioCallVocabulary, RunwayInTextMatchesTheAerodromesOwnDesignators) {
  struct Case {
    std::string text;
    std::vector<std::string> runways;
    std::optional<std::string> found;
  };
  // The answer is the aerodrome's own designator, not the text: "rwy 7" is padded to "07" and
  // "25l" becomes "25L". Leading runway words are dropped, even two in a row. What is left must be
  // a designator: "25 left" is not, an article in front spoils the match, and 300 is not cut down
  // to 30. With no runway list nothing can match.
  const std::vector<Case> cases = {
      {"rwy 7", runways_of({"07", "25"}), "07"},
      {"pista 25l", runways_of({"07R", "25L"}), "25L"},
      {"Runway RWY 07", runways_of({"07"}), "07"},
      {"25 left", runways_of({"25L"}), std::nullopt},
      {"la pista 25", runways_of({"25"}), std::nullopt},
      {"pista 300", runways_of({"30"}), std::nullopt},
      {"pista", runways_of({"05"}), std::nullopt},
      {"05", {}, std::nullopt},
      {"23", runways_of({"05", "23"}), "23"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(runway_in_text(c.text, c.runways), c.found) << c.text;
  }
}

TEST(RadioCallVocabulary, ApproachKindWords) {
  struct Case {
    std::string text;
    std::optional<std::string> kind;
  };
  // The whole text must be one known word once blanks and case are put aside, so "ils 29" gives
  // nothing. GPS is folded into rnav and VOR/DME into vor, while the spelling with a hyphen is not
  // known.
  const std::vector<Case> cases = {
      {"  ILS ", "ils"}, {"GPS", "rnav"},          {"localiser", "loc"}, {"VOR/DME", "vor"},
      {"vor-dme", std::nullopt}, {"visual", "visual"}, {"", std::nullopt},  {"ils 29", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(approach_kind_word(c.text), c.kind) << c.text;
  }
}

TEST(RadioCallVocabulary, ApproachRunwayIsSettledOrAskedFor) {
  // Two ILS runways, with an RNAV approach on one of them. The copy below differs only in the
  // runway in use, so a changed result comes from that alone.
  const auto ils_both = situation_with({{"ils", "11"}, {"ils", "29"}, {"rnav", "29"}}, runways_of({"11", "29"}), "29");
  auto in_use_04 = ils_both;
  in_use_04.runway_in_use = "04";
  const auto ils_11 = situation_with({{"ils", "11"}, {"rnav", "29"}}, runways_of({"11", "29"}), "29");
  // The approach names runway 13, which the aerodrome doesn't have, so it must not be chosen
  // although it is the only ILS.
  const auto unknown_runway = situation_with({{"ils", "13"}}, runways_of({"11", "29"}), "29");

  struct Case {
    std::optional<std::string_view> kind;
    std::optional<std::string_view> runway;
    const AerodromeSituation* situation;
    std::optional<std::string> chosen;  // none: MissingDetail 31
    bool approach = true;               // whether a Request is expected
  };
  // Without a runway, the one in use is taken if it has the approach, otherwise the only runway
  // that has it. With ILS on 11 and 29 and 04 in use there is nothing to choose by, so the pilot
  // is asked. A localizer request accepts the ILS on 11. A visual approach needs no published
  // procedure and may go without a runway, but a runway that is named must exist.
  const std::vector<Case> cases = {
      {"ils", std::nullopt, &ils_both, "29"},
      {"ils", std::nullopt, &in_use_04, std::nullopt, false},
      {"ils", std::nullopt, &ils_11, "11"},
      {"loc", std::nullopt, &ils_11, "11"},
      {"ils", "rwy 11", &ils_both, "11"},
      {"rnav", "11", &ils_both, std::nullopt, false},
      {"ils", "36", &ils_both, std::nullopt, false},
      {"visual", "36", &ils_both, std::nullopt, false},
      {"visual", std::nullopt, &ils_both, std::nullopt, true},
      {"ils", std::nullopt, &unknown_runway, std::nullopt, false},
      {std::nullopt, "29", &ils_both, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The third argument says that the field is in sight. It has no influence on the runway and
    // must come back unchanged in the request.
    const ApproachChoice choice = choose_approach_runway(c.kind, c.runway, true, *c.situation);
    const DelegatedRequest* r = requested(choice);
    const std::string label = std::string(c.kind.value_or("-")) + " " + std::string(c.runway.value_or("-"));
    if (!c.approach) {
      EXPECT_EQ(r, nullptr) << label;
      // Reads as 0 when the choice holds something else, so a wrong outcome shows up as a failed
      // comparison and not as an exception.
      EXPECT_EQ(std::get_if<MissingDetail>(&choice) ? std::get<MissingDetail>(choice).code : 0, 31) << label;
      continue;
    }
    ASSERT_NE(r, nullptr) << label;
    EXPECT_EQ(r->kind, K::Approach) << label;
    EXPECT_EQ(r->approach_kind, std::string(*c.kind)) << label;
    EXPECT_EQ(r->runway, c.chosen) << label;
    EXPECT_TRUE(r->in_sight) << label;
  }
}

TEST(RadioCallVocabulary, ApproachesAreListedInThePilotsLanguage) {
  // The kind gls has no name of its own for the pilot and is listed as visual. RNAV and ILS stay
  // the same in both languages; only the localizer is translated.
  const auto s = situation_with({{"ils", "11"}, {"loc", "29"}, {"rnav", "29"}, {"gls", "35"}}, {}, "");
  EXPECT_EQ(approaches_text(s, Language::English), "ILS 11, localizer 29, RNAV 29, visual 35");
  EXPECT_EQ(approaches_text(s, Language::Spanish), "ILS 11, localizador 29, RNAV 29, visual 35");
  EXPECT_EQ(approaches_text(AerodromeSituation{}, Language::English), "");
}

TEST(RadioCallVocabulary, WhatThePilotOwesAfterAControllerMessage) {
  struct Case {
    std::string id;
    bool readback;
    PilotReply reply;
  };
  // The readback flag matters only for a message without a rule of its own: line-up-wait gives a
  // generic readback with it and nothing without it. A taxi clearance is read back with its own
  // template even when the flag is false. Ids are compared with case, so "Taxi-Clearance" matches
  // no rule.
  const std::vector<Case> cases = {
      {"say-request", false, {PilotReplyKind::RepeatRequest, ""}},
      {"qnh-update", false, {PilotReplyKind::ReadbackWith, "pilot-readback-qnh"}},
      {"squawk-assigned", false, {PilotReplyKind::ReadbackWith, "pilot-readback-squawk"}},
      {"taxi-clearance", false, {PilotReplyKind::ReadbackWith, "pilot-readback-taxi"}},
      {"landing-clearance", true, {PilotReplyKind::ReadbackWith, "pilot-readback-landing"}},
      {"report-position", false, {PilotReplyKind::ReportPosition, ""}},
      {"report-dme", false, {PilotReplyKind::ReportLater, ""}},
      {"say-level", false, {PilotReplyKind::ReportLevel, ""}},
      {"approach-unavailable", false, {PilotReplyKind::PilotAnswers, ""}},
      {"line-up-wait", true, {PilotReplyKind::GenericReadback, ""}},
      {"line-up-wait", false, {PilotReplyKind::NothingOwed, ""}},
      {"Taxi-Clearance", false, {PilotReplyKind::NothingOwed, ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pilot_reply_for_message(c.id, c.readback), c.reply) << c.id;
  }
}

// --- The call as an Intent -----------------------------------------------------------

DelegatedRequest of_kind(K kind) {
  // The remaining fields keep their defaults, so a test sees just what it sets on top.
  DelegatedRequest r;
  r.kind = kind;
  return r;
}

TEST(RadioCallIntent, EveryKindReadsBackWithItsFieldsAndASureCallsign) {
  struct Case {
    DelegatedRequest request;
    IntentKind kind;
    std::function<void(const llm::Intent&)> check;
  };
  // Lets a table row fill in a request's details in place. The request is passed to the setter by
  // reference and returned by value.
  auto with = [](K kind, auto set) {
    DelegatedRequest r = of_kind(kind);
    set(r);
    return r;
  };
  const auto nothing = [](const llm::Intent&) {};
  // The mapping is not one to one. Downwind, final and a plain position report share
  // report_position and differ by its position slot. Zone transit and entry share an intent and
  // are told apart by the entry flag. Wilco and roger both become acknowledge, so that difference
  // is lost in the Intent.
  const std::vector<Case> cases = {
      {of_kind(K::RadioCheck), IntentKind::radio_check, nothing},
      {of_kind(K::Startup), IntentKind::request_startup, nothing},
      {of_kind(K::Taxi), IntentKind::request_taxi, nothing},
      {of_kind(K::ReadyForDeparture), IntentKind::request_takeoff, nothing},
      {of_kind(K::Inbound), IntentKind::request_landing, nothing},
      {of_kind(K::Downwind), IntentKind::report_position,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::ReportPosition>()->position->value, "downwind"); }},
      {of_kind(K::Final), IntentKind::report_position,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::ReportPosition>()->position->value, "final"); }},
      {of_kind(K::TrafficInformation), IntentKind::request_traffic, nothing},
      {of_kind(K::Qnh), IntentKind::request_weather,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::RequestWeather>()->what->value, "qnh"); }},
      {of_kind(K::Wind), IntentKind::request_weather,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::RequestWeather>()->what->value, "wind"); }},
      {with(K::Clearance, [](DelegatedRequest& r) { r.destination = "SAAR"; }), IntentKind::request_clearance,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::RequestClearance>()->destination->value, "SAAR"); }},
      {of_kind(K::TouchAndGo), IntentKind::request_touch_and_go, nothing},
      {with(K::LevelChange, [](DelegatedRequest& r) { r.altitude_ft = 4500; }), IntentKind::request_level_change,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::RequestLevelChange>()->altitude_ft->value, 4500); }},
      {of_kind(K::Vacated), IntentKind::report_vacated, nothing},
      {with(K::RunwayCrossing, [](DelegatedRequest& r) { r.runway = "17"; }), IntentKind::request_runway_crossing,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::RequestRunwayCrossing>()->runway->value, "17"); }},
      {of_kind(K::ZoneTransit), IntentKind::request_zone_transit,
       [](const llm::Intent& i) { EXPECT_FALSE(i.get_if<llm::RequestZoneTransit>()->entry.has_value()); }},
      {of_kind(K::PositionReport), IntentKind::report_position,
       [](const llm::Intent& i) { EXPECT_FALSE(i.get_if<llm::ReportPosition>()->position.has_value()); }},
      {of_kind(K::CloseFlightPlan), IntentKind::flight_plan,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::FlightPlan>()->action->value, "close"); }},
      {with(K::Approach,
            [](DelegatedRequest& r) {
              r.approach_kind = "ils";
              r.runway = "29";
            }),
       IntentKind::request_approach,
       [](const llm::Intent& i) {
         EXPECT_EQ(i.get_if<llm::RequestApproach>()->approach->value, "ils");
         EXPECT_EQ(i.get_if<llm::RequestApproach>()->runway->value, "29");
       }},
      {with(K::Pushback, [](DelegatedRequest& r) { r.with_startup = true; }), IntentKind::request_pushback,
       [](const llm::Intent& i) {
         // Power back is written out as false instead of being left unset, so the reader gets a
         // definite answer.
         EXPECT_FALSE(i.get_if<llm::RequestPushback>()->power_back->value);
         EXPECT_TRUE(i.get_if<llm::RequestPushback>()->with_startup->value);
       }},
      {with(K::Deicing, [](DelegatedRequest& r) { r.again = true; }), IntentKind::request_deicing,
       [](const llm::Intent& i) { EXPECT_TRUE(i.get_if<llm::RequestDeicing>()->again->value); }},
      {of_kind(K::Squawk), IntentKind::request_squawk, nothing},
      {of_kind(K::FrequencyChange), IntentKind::frequency_change, nothing},
      {with(K::Entry, [](DelegatedRequest& r) { r.radial = 270; }), IntentKind::request_zone_transit,
       [](const llm::Intent& i) {
         // Entry is a zone transit with this flag set. The radial is added only when the request
         // has one, as the next row shows.
         EXPECT_TRUE(i.get_if<llm::RequestZoneTransit>()->entry->value);
         EXPECT_EQ(i.get_if<llm::RequestZoneTransit>()->radial->value, 270);
       }},
      {of_kind(K::Entry), IntentKind::request_zone_transit,
       [](const llm::Intent& i) { EXPECT_FALSE(i.get_if<llm::RequestZoneTransit>()->radial.has_value()); }},
      {with(K::RequestCancel, [](DelegatedRequest& r) { r.cancel_target = "approach"; }), IntentKind::cancel,
       [](const llm::Intent& i) { EXPECT_EQ(i.get_if<llm::Cancel>()->what->value, "approach"); }},
      {of_kind(K::SayAgain), IntentKind::say_again, nothing},
      {of_kind(K::Wilco), IntentKind::acknowledge, nothing},
      {of_kind(K::Roger), IntentKind::acknowledge, nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(radio_intent::delegated_kind_name(c.request.kind)));
    const llm::Intent intent = intent_from_radio_intent(c.request, "LV-ABC");
    // Comparing names instead of numbers makes a failure readable. It is an ASSERT because the
    // check that follows dereferences get_if, which is null for any other kind.
    ASSERT_EQ(llm::intent::kind_names[static_cast<std::size_t>(intent.kind())],
              llm::intent::kind_names[static_cast<std::size_t>(c.kind)]);
    EXPECT_EQ(llm::intent::callsign_text(intent), "LV-ABC");
    // The callsign comes from the aircraft itself and not from speech recognition, so it must
    // never be treated as doubtful.
    EXPECT_FALSE(llm::intent::callsign_doubtful(intent));
    c.check(intent);
  }
}

TEST(RadioCallIntent, OutsideWordsSurviveAsTheyAre) {
  DelegatedRequest r = of_kind(K::Clearance);
  // Quotes, a backslash, a non-ASCII letter and a piece of JSON naming another kind. If this text
  // were pasted into JSON without escaping, it could end the string early or change the kind of
  // the Intent.
  r.destination = "Mar \"del\" Plata \\ Ñandú, {\"kind\": \"emergency\"}";
  const std::string callsign = "LV-\"A\\B\"\n}";
  // The callsign goes through the same trial, with a line break and a closing brace added.
  const llm::Intent intent = intent_from_radio_intent(r, callsign);
  ASSERT_EQ(intent.kind(), IntentKind::request_clearance);
  EXPECT_EQ(intent.get_if<llm::RequestClearance>()->destination->value, *r.destination);
  EXPECT_EQ(llm::intent::callsign_text(intent), callsign);
  // Full confidence, where recognised speech would carry a lower figure such as the 0.9 used
  // elsewhere in these tests.
  EXPECT_FLOAT_EQ(intent.get_if<llm::RequestClearance>()->callsign->confidence, 1.0F);
  // And the JSON form reads back to the same Intent.
  const auto again = llm::intent::from_json_text(llm::intent::to_json(intent));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, intent);
}

TEST(RadioCallIntent, BrokenTextIsMadeWellFormedSoTheJsonFormReadsBack) {
  DelegatedRequest r = of_kind(K::Clearance);
  // The byte 0xFF never occurs in UTF-8. The literal is split in two because a hexadecimal escape
  // takes every hex digit after it, and the "a" of "ando" would otherwise become part of it.
  r.destination = "San Fern\xff" "ando";
  const llm::Intent intent = intent_from_radio_intent(r, "LV-\xc3" "ABC");
  ASSERT_EQ(intent.kind(), IntentKind::request_clearance);
  // Each broken byte turns into one replacement character, EF BF BD in UTF-8, and the letters
  // around it stay. In the callsign below, 0xC3 announces a second byte that never comes, and the
  // A behind it must not be swallowed.
  EXPECT_EQ(intent.get_if<llm::RequestClearance>()->destination->value, "San Fern\xef\xbf\xbd" "ando");
  EXPECT_EQ(llm::intent::callsign_text(intent), "LV-\xef\xbf\xbd" "ABC");
  const auto again = llm::intent::from_json_text(llm::intent::to_json(intent));
  ASSERT_TRUE(again.has_value());
  // Equality holds because the text was repaired when the Intent was built and not just when it
  // was written out.
  EXPECT_EQ(*again, intent);
}

// --- A relayed request read as a call --------------------------------------------------

TEST(RadioCallClassify, TheMappingByKindInBothReadings) {
  // Three situations that differ in one step each: on the ground, the same field from the air 4.2
  // NM out, and airborne with a distance of 0.
  AerodromeSituation ground = situation_with({{"ils", "23"}}, runways_of({"05", "23"}), "23");
  ground.on_ground = true;
  AerodromeSituation airborne = ground;
  airborne.on_ground = false;
  airborne.distance_to_field_nm = 4.2;
  AerodromeSituation nowhere = airborne;
  // A distance of exactly 0 in the air stands for a place that is not known, so a position report
  // can't be built from it.
  nowhere.distance_to_field_nm = 0.0;

  // 0.9 is the confidence given to text a recogniser might deliver. The classification below
  // depends on the words.
  const auto text = [](std::string v) { return llm::OptText{llm::TextSlot{std::move(v), 0.9F}}; };
  struct Case {
    std::string label;
    llm::Intent intent;
    const AerodromeSituation* situation;
    std::string reading;  // the kind requested, or the other outcome's name
  };
  llm::RequestTakeoff takeoff_36;
  takeoff_36.runway = text("36");
  llm::RequestTakeoff takeoff_23;
  takeoff_23.runway = text("pista 23");
  llm::RequestLevelChange level_400;
  // The four level requests sit on both sides of the accepted range: 500 and 60000 pass, 400 and
  // 61000 lead to a question about the level.
  level_400.altitude_ft = llm::I32Slot{400, 0.9F};
  llm::RequestLevelChange level_500;
  level_500.altitude_ft = llm::I32Slot{500, 0.9F};
  llm::RequestLevelChange level_60000;
  level_60000.altitude_ft = llm::I32Slot{60000, 0.9F};
  llm::RequestLevelChange level_61000;
  level_61000.altitude_ft = llm::I32Slot{61000, 0.9F};
  llm::ReportPosition short_final;
  // Mixed case and an extra word, to show that "final" is searched for inside the text.
  short_final.position = text("Short FINAL");
  llm::ReportPosition base;
  base.position = text("base leg");
  llm::ReportPosition viento;
  viento.position = text("tramo con el viento");
  llm::RequestZoneTransit entry_0;
  // The entry flag is set, but 0 is not taken as a radial to enter on, so this one is read as a
  // plain zone transit. The copy with 90 becomes an entry.
  entry_0.entry = llm::BoolSlot{true, 0.9F};
  entry_0.radial = llm::U16Slot{0, 0.9F};
  llm::RequestZoneTransit entry_90 = entry_0;
  entry_90.radial = llm::U16Slot{90, 0.9F};
  llm::Cancel cancel_approach;
  cancel_approach.what = text("approach");
  llm::Cancel cancel_other;
  cancel_other.what = text("flight");
  llm::RequestPushback power_back;
  power_back.power_back = llm::BoolSlot{true, 0.9F};
  llm::FlightPlan close;
  close.action = text("close");
  llm::FlightPlan file;
  file.action = text("file");
  llm::RequestWeather wind;
  wind.what = text("wind");
  llm::RequestWeather metar;
  metar.what = text("metar");
  llm::RequestApproach ils;
  ils.approach = text("ILS");
  llm::RequestRunwayCrossing cross_23;
  cross_23.runway = text("23");
  llm::RequestRunwayCrossing cross_none;

  // Several requests depend on where the aircraft is: landing and entry are not offered on the
  // ground. A take-off without a runway goes through, but one with a runway the field lacks asks
  // for it. A crossing always needs its runway. The ILS request names none and gets 23, the only
  // runway with that approach. Base leg is no call of its own, so it becomes a position report
  // when the place is known.
  const std::vector<Case> cases = {
      {"taxi", llm::RequestTaxi{}, &ground, "Taxi"},
      {"takeoff, unknown runway", takeoff_36, &ground, "MissingDetail 3"},
      {"takeoff, runway 23", takeoff_23, &ground, "ReadyForDeparture 23"},
      {"takeoff, no runway", llm::RequestTakeoff{}, &ground, "ReadyForDeparture"},
      {"holding short", llm::ReportHoldingShort{}, &ground, "ReadyForDeparture"},
      {"landing on the ground", llm::RequestLanding{}, &ground, "Unsupported"},
      {"join airborne", llm::RequestJoin{}, &airborne, "Inbound"},
      {"readback", llm::Readback{}, &ground, "Readback"},
      {"short final", short_final, &airborne, "Final"},
      {"viento", viento, &airborne, "Downwind"},
      {"base on the ground", base, &ground, "MissingDetail 30"},
      {"base airborne", base, &airborne, "PositionReport"},
      {"base, place unknown", base, &nowhere, "MissingDetail 30"},
      {"level 400", level_400, &airborne, "MissingDetail 28"},
      {"level 500", level_500, &airborne, "LevelChange"},
      {"level 60000", level_60000, &airborne, "LevelChange"},
      {"level 61000", level_61000, &airborne, "MissingDetail 28"},
      {"entry radial 0", entry_0, &airborne, "ZoneTransit"},
      {"entry radial 90", entry_90, &airborne, "Entry"},
      {"entry on the ground", entry_90, &ground, "Unsupported"},
      {"cancel approach", cancel_approach, &airborne, "RequestCancel approach"},
      {"cancel something else", cancel_other, &airborne, "Unsupported"},
      {"cancel nothing", llm::Cancel{}, &airborne, "Unsupported"},
      {"power back", power_back, &ground, "Unsupported"},
      {"pushback", llm::RequestPushback{}, &ground, "Pushback"},
      {"close plan", close, &airborne, "CloseFlightPlan"},
      {"file plan", file, &ground, "Unsupported"},
      {"wind", wind, &ground, "Wind"},
      {"metar", metar, &ground, "Unsupported"},
      {"ils approach", ils, &airborne, "Approach 23"},
      {"approach without a kind", llm::RequestApproach{}, &airborne, "MissingDetail 31"},
      {"crossing 23", cross_23, &ground, "RunwayCrossing 23"},
      {"crossing unnamed", cross_none, &ground, "MissingDetail 14"},
      {"emergency", llm::Emergency{}, &airborne, "Emergency"},
      {"urgency", llm::Urgency{}, &airborne, "Emergency"},
      {"unrecognised", llm::Intent{}, &airborne, "Unrecognised"},
      {"atis", llm::RequestAtis{}, &ground, "Unsupported"},
      {"acknowledge", llm::Acknowledge{}, &ground, "Roger"},
      {"clearance without destination", llm::RequestClearance{}, &ground, "Clearance"},
  };
  // Flattens an outcome into one string so that a table row can describe it. Runway and cancel
  // target are appended when present, which lets a row check them too.
  const auto name_of = [](const RequestReading& reading) -> std::string {
    if (const DelegatedRequest* r = requested(reading)) {
      std::string out(radio_intent::delegated_kind_name(r->kind));
      if (r->runway) out += " " + *r->runway;
      if (r->cancel_target) out += " " + *r->cancel_target;
      return out;
    }
    if (const auto* m = std::get_if<MissingDetail>(&reading)) return "MissingDetail " + std::to_string(m->code);
    if (std::holds_alternative<Readback>(reading)) return "Readback";
    if (std::holds_alternative<Unsupported>(reading)) return "Unsupported";
    if (std::holds_alternative<Emergency>(reading)) return "Emergency";
    if (std::holds_alternative<Unrecognised>(reading)) return "Unrecognised";
    // The last possible outcome; std::get throws if the reading holds yet another alternative, so
    // a new outcome has to be added above.
    return "UnresolvedPlace " + std::get<UnresolvedPlace>(reading).text;
  };
  for (const auto& c : cases) {
    // The reading is a temporary here. That works because name_of returns a string of its own and
    // keeps no pointer into the reading.
    EXPECT_EQ(name_of(classify_fallback_request(c.intent, *c.situation)), c.reading) << c.label;
  }
  // The details travel with the request.
  const auto level = classify_fallback_request(level_500, airborne);
  // The table compares kinds and runways only, so the altitude and the radial are checked
  // separately. ASSERT guards the dereference that follows.
  ASSERT_NE(requested(level), nullptr);
  EXPECT_EQ(requested(level)->altitude_ft, 500U);
  const auto radial = classify_fallback_request(entry_90, airborne);
  ASSERT_NE(requested(radial), nullptr);
  EXPECT_EQ(requested(radial)->radial, 90);
}

// The readings as the log shows them: the kind names of the log (EntryRequest,
// Cancel), every field of the call in its order, the place as heard quoted.
TEST(RadioCallLogText, ReadingsAndThePlannedCall) {
  // Takes a copy of the call and puts it into a reading the way the classifier would hand it over.
  const auto call = [](DelegatedRequest r) { return RequestReading{Request{std::make_unique<DelegatedRequest>(r)}}; };
  DelegatedRequest entry;
  entry.kind = K::Entry;
  entry.altitude_ft = 1500;
  entry.radial = 270;
  entry.radial_navaid = "SFD";
  entry.local_flight = true;
  DelegatedRequest cancel;
  cancel.kind = K::RequestCancel;
  cancel.cancel_target = "approach";
  cancel.in_sight = true;
  cancel.with_startup = true;
  cancel.again = true;
  cancel.runway = "23";
  // The quotes in the name must come out escaped, so the end of the field stays recognisable in
  // the log.
  cancel.destination = "Don \"Torcuato\"";
  cancel.approach_kind = "ils";
  // The two calls between them set every field once, so both the Some and the None form are seen
  // for the optional ones. Kinds and outcomes have log names that differ from the code's: Entry is
  // EntryRequest, RequestCancel is Cancel and Unrecognised is NotARadioCall. A missing runway
  // carries the number of its kind as the code, as the Taxi row shows. The tab in a place name is
  // written as an escape.
  const std::pair<RequestReading, std::string> cases[] = {
      {call(entry),
       "Call(Planned { call: EntryRequest, runway: None, altitude_ft: Some(1500), destination: None, local: true, "
       "approach: None, in_sight: false, startup: false, again: false, radial: Some(270), navaid: Some(\"SFD\"), "
       "cancel: None })"},
      {call(cancel),
       "Call(Planned { call: Cancel, runway: Some(\"23\"), altitude_ft: None, destination: "
       "Some(\"Don \\\"Torcuato\\\"\"), local: false, approach: Some(\"ils\"), in_sight: true, startup: true, "
       "again: true, radial: None, navaid: None, cancel: Some(\"approach\") })"},
      {MissingDetail{static_cast<std::uint8_t>(K::Taxi)}, "NeedsDetail(Runway(Taxi))"},
      {MissingDetail{MISSING_TAKEOFF_RUNWAY}, "NeedsDetail(Runway(ReadyForDeparture))"},
      {MissingDetail{MISSING_LEVEL}, "NeedsDetail(Level)"},
      {MissingDetail{MISSING_POSITION}, "NeedsDetail(Position)"},
      {MissingDetail{MISSING_APPROACH}, "NeedsDetail(Approach)"},
      {UnresolvedPlace{"villa\tgesell"}, "UnknownPlace(\"villa\\tgesell\")"},
      {Readback{}, "ReadBack"},
      {Unsupported{}, "Unsupported"},
      {Emergency{}, "Emergency"},
      {Unrecognised{}, "NotARadioCall"},
  };
  for (const auto& [reading, text] : cases) {
    EXPECT_EQ(log_text(reading), text);
  }
}

// --- The pilot's call as slots ------------------------------------------------------------

AerodromeSituation sadf_situation() {
  // The base situation for the slot tests: a first contact with the ATIS heard, level at 3000 ft
  // and 5.4 NM from the field. Tests copy it and change one or two fields, so each difference in
  // the slots has a known cause.
  AerodromeSituation s;
  s.station = "San Fernando Tower";
  s.callsign = "LV-ABC";
  s.runway_in_use = "23";
  s.runways = runways_of({"05", "23"});
  s.altitude_ft = 3000.0;
  s.distance_to_field_nm = 5.4;
  s.direction_from_field = "northwest";
  s.first_contact = true;
  s.atis_letter = 'B';
  // Having a letter is not enough; this flag has to be set as well before the pilot may claim the
  // information.
  s.atis_heard = true;
  return s;
}

TEST(RadioCallSlots, TheCallsSlotsBySituationAndKind) {
  const Language en = Language::English;
  const AerodromeSituation s = sadf_situation();

  // On first contact the aircraft type and the ATIS letter are added. The runway in use is known
  // but left out, since assigning it is the controller's part of a taxi clearance.
  const auto taxi = render_delegated_call(of_kind(K::Taxi), s, "Cessna one seventy-two", en);
  EXPECT_EQ(taxi.at("station"), "San Fernando Tower");
  EXPECT_EQ(taxi.at("callsign"), phraseology::operators::spoken_callsign("LV-ABC", en));
  EXPECT_EQ(taxi.at("aircraft"), "Cessna one seventy-two");
  EXPECT_EQ(taxi.at("atis"), phraseology::alphabet::letter_word('B'));
  EXPECT_FALSE(taxi.contains("runway"));
  // After the first contact the type is dropped, and the callsign is said in the form the
  // situation provides instead of being spelled from the registration.
  AerodromeSituation later = s;
  later.first_contact = false;
  later.spoken_callsign = "Alfa Bravo Charlie";
  const auto taxi_later = render_delegated_call(of_kind(K::Taxi), later, "Cessna", en);
  EXPECT_FALSE(taxi_later.contains("aircraft"));
  EXPECT_EQ(taxi_later.at("callsign"), "Alfa Bravo Charlie");
  // An information nobody listened to is not claimed.
  AerodromeSituation unheard = s;
  unheard.atis_heard = false;
  EXPECT_FALSE(render_delegated_call(of_kind(K::Taxi), unheard, "", en).contains("atis"));
  EXPECT_FALSE(render_delegated_call(of_kind(K::Startup), unheard, "", en).contains("atis"));
  // The taxi request says where we are; other calls do not.
  EXPECT_FALSE(taxi.contains("position"));
  AerodromeSituation at_stand = s;
  at_stand.on_ground = true;
  at_stand.ground_position = atc::actual::Stand{"P1"};
  EXPECT_FALSE(render_delegated_call(of_kind(K::Startup), at_stand, "", en).contains("position"));
  // The taxi request and the ready call say where we are, so the controller
  // need not ask before the clearance.
  struct Where {
    K kind;
    atc::ClaimActual at;
    Language language;
    std::string_view said;
  };
  for (const Where& w : std::vector<Where>{
           {K::Taxi, atc::actual::Stand{"P1"}, en, "at stand Papa One"},
           {K::Taxi, atc::actual::Stand{"P1"}, Language::Spanish, "en plataforma Papa Uno"},
           {K::ReadyForDeparture, atc::actual::HoldingPoint{"23"}, en, "at holding point runway two three"},
           {K::ReadyForDeparture, atc::actual::HoldingPoint{"23"}, Language::Spanish,
            "en punto de espera de pista dos tres"},
           {K::ReadyForDeparture, atc::actual::Apron{}, en, "at the apron"},
       }) {
    AerodromeSituation there = s;
    there.on_ground = true;
    there.ground_position = w.at;
    const auto slots = render_delegated_call(of_kind(w.kind), there, "", w.language);
    // Checked first because at() throws on a missing key, which would end the test without telling
    // which row failed.
    ASSERT_TRUE(slots.contains("position")) << w.said;
    EXPECT_EQ(slots.at("position"), w.said);
  }

  const auto departure = render_delegated_call(of_kind(K::ReadyForDeparture), s, "", en);
  // The request names no runway, so the one in use is filled in. The ready call leaves the ATIS
  // letter out although it was heard.
  EXPECT_EQ(departure.at("runway"), phraseology::number::runway_designator("23", en));
  EXPECT_FALSE(departure.contains("atis"));
  AerodromeSituation no_runway = s;
  // A runway in use made of blanks counts as none, so no empty runway is spoken.
  no_runway.runway_in_use = " ";
  EXPECT_FALSE(render_delegated_call(of_kind(K::ReadyForDeparture), no_runway, "", en).contains("runway"));

  DelegatedRequest level = of_kind(K::LevelChange);
  // The direction comes from comparing the request with the present altitude. At the same height,
  // 3000 and 3000, it counts as a climb; from 3001 ft the same request is a descent. Exactly one
  // of the two slots is set.
  level.altitude_ft = 3000;
  const auto at_3000 = render_delegated_call(level, s, "", en);
  EXPECT_EQ(at_3000.at("altitude"), phraseology::number::feet(3000, en));
  EXPECT_TRUE(at_3000.contains("climb"));
  EXPECT_FALSE(at_3000.contains("descend"));
  AerodromeSituation above = s;
  above.altitude_ft = 3001.0;
  const auto at_3001 = render_delegated_call(level, above, "", en);
  EXPECT_TRUE(at_3001.contains("descend"));
  EXPECT_FALSE(at_3001.contains("climb"));
  // Altitudes are spoken in hundreds of feet with 100 as the lowest, so 50 ft is said as 100 and
  // not as zero.
  level.altitude_ft = 50;
  EXPECT_EQ(render_delegated_call(level, s, "", en).at("altitude"), phraseology::number::feet(100, en));

  AerodromeSituation close_in = s;
  // So close to the field a distance and direction would say little, so both are left out
  // together, while the altitude stays.
  close_in.distance_to_field_nm = 0.6;
  const auto report = render_delegated_call(of_kind(K::PositionReport), close_in, "", en);
  EXPECT_FALSE(report.contains("distance"));
  EXPECT_FALSE(report.contains("direction"));
  EXPECT_EQ(report.at("altitude"), phraseology::number::feet(3000, en));
  const auto far = render_delegated_call(of_kind(K::Inbound), s, "", en);
  // 5.4 NM is rounded to five miles. The direction is stored as an English compass word and
  // translated when the slot is written.
  EXPECT_EQ(far.at("distance"), phraseology::number::distance_miles(5, en));
  EXPECT_EQ(far.at("direction"), phraseology::compass_point_word("northwest", en));
  AerodromeSituation parked = s;
  // On the ground the altitude and distance slots disappear, though the situation still holds
  // values for both.
  parked.on_ground = true;
  const auto on_ground = render_delegated_call(of_kind(K::PositionReport), parked, "", en);
  EXPECT_FALSE(on_ground.contains("altitude"));
  EXPECT_FALSE(on_ground.contains("distance"));

  DelegatedRequest entry = of_kind(K::Entry);
  // A radial is always read as three digits, so 45 is padded to "045" before it is turned into
  // words.
  entry.radial = 45;
  entry.radial_navaid = "SNF";
  const auto entering = render_delegated_call(entry, s, "", Language::Spanish);
  EXPECT_EQ(entering.at("radial"), phraseology::number::digit_words("045", Language::Spanish));
  EXPECT_EQ(entering.at("navaid"), phraseology::alphabet::spell("SNF", Language::Spanish));
  EXPECT_TRUE(entering.contains("distance"));

  DelegatedRequest approach = of_kind(K::Approach);
  approach.approach_kind = "gls";
  approach.in_sight = true;
  // The runway in the request wins over the one in use, which is 23 here.
  approach.runway = "05";
  const auto approaching = render_delegated_call(approach, s, "", en);
  EXPECT_EQ(approaching.at("approach"), "visual");
  EXPECT_EQ(approaching.at("in_sight"), "1");
  EXPECT_EQ(approaching.at("runway"), phraseology::number::runway_designator("05", en));
  // The same kind word as in the list of approaches: translated for Spanish, where ILS and RNAV
  // would stay as they are.
  approach.approach_kind = "loc";
  EXPECT_EQ(render_delegated_call(approach, s, "", Language::Spanish).at("approach"), "localizador");

  DelegatedRequest clearance = of_kind(K::Clearance);
  // Whether a flight is local is said in the start-up call but not in the clearance request, even
  // with the flag set.
  clearance.local_flight = true;
  EXPECT_FALSE(render_delegated_call(clearance, s, "", en).contains("local"));
  DelegatedRequest startup = of_kind(K::Startup);
  startup.local_flight = true;
  EXPECT_EQ(render_delegated_call(startup, s, "", en).at("local"), "1");
  AerodromeSituation planned = s;
  // A filed destination overrides the local flag: the call names the place and drops "local", as
  // the two would contradict each other. The name is spoken, not the ident.
  planned.plan_destination = std::pair<std::string, std::string>{"SAZS", "Bariloche"};
  const auto planned_startup = render_delegated_call(startup, planned, "", en);
  EXPECT_EQ(planned_startup.at("destination"), "Bariloche");
  EXPECT_FALSE(planned_startup.contains("local"));

  DelegatedRequest pushback = of_kind(K::Pushback);
  pushback.with_startup = true;
  EXPECT_EQ(render_delegated_call(pushback, s, "", en).at("startup"), "1");
  DelegatedRequest cancel = of_kind(K::RequestCancel);
  cancel.cancel_target = "approach";
  const auto cancelling = render_delegated_call(cancel, s, "", en);
  EXPECT_EQ(cancelling.at("item"), phraseology::cancel_target_phrase("approach", en));
  // With no target the item may be left out or carry a phrase, but an empty phrase must not be
  // sent as a slot.
  EXPECT_FALSE(render_delegated_call(of_kind(K::RequestCancel), s, "", en).contains("item") &&
               phraseology::cancel_target_phrase("", en).empty());
}

// --- The aerodrome situation ---------------------------------------------------------------

constexpr double P1_LAT = -34.45148;
constexpr double P1_LON = -58.59135;

// Loads the San Fernando fixture anew for each test, since contacts, plan and aerodrome are kept
// in the responder and would carry over.
class SadfSituation : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_navigation_data(AVREL_SADF_ROOT, false, StationMemories{"situation", 3, {}},
                                       std::make_shared<test::MapSettings>());
    ASSERT_TRUE(loaded.has_value()) << (loaded ? std::string() : loaded.error());
    // Takes ownership out of the load result. The assertion before it stops SetUp on a failed
    // load, so the test body does not run with a null responder.
    responder_ = std::move(*loaded);
  }
  // A light wind from 230 makes 23 the runway in use. The radio is the one value the tests vary:
  // 121700 is the ground frequency, 120300 the tower, and 0 no station.
  FlightSnapshot parked(std::int32_t com1) const {
    FlightSnapshot s = test::sample_at(P1_LAT, P1_LON, 50400.0, SnapshotWind{230.0, 8.0});
    s.callsign = "LV-ABC";
    s.aircraft_type = "Cessna 172";
    s.com1_khz = com1;
    return s;
  }
  std::unique_ptr<AtcResponder> responder_;
};

TEST_F(SadfSituation, ParkedOnGroundThenTheTowerAfterAnExchange) {
  // The aerodrome is picked when the first simulator state arrives, so before that there is no
  // situation to describe.
  EXPECT_EQ(aerodrome_situation(*responder_), std::nullopt);  // no aerodrome yet
  follow_sim_state(*responder_, parked(121700));
  const auto s = aerodrome_situation(*responder_);
  ASSERT_TRUE(s.has_value());
  // Station codes: 0 is ground, 1 is the tower and 255 stands for none. The circuit leg below uses
  // 255 in the same way.
  EXPECT_EQ(s->com1_station, 0);
  EXPECT_EQ(s->callsign, "LV-ABC");
  EXPECT_EQ(s->aircraft_type, "Cessna 172");
  EXPECT_EQ(s->runways, runways_of({"05", "23"}));
  EXPECT_EQ(s->runway_in_use, "23");
  EXPECT_TRUE(s->on_ground);
  EXPECT_EQ(s->circuit_leg, 255);
  EXPECT_GT(s->distance_to_field_nm, 0.0);
  EXPECT_LT(s->distance_to_field_nm, 1.0);
  EXPECT_TRUE(s->direction_from_field.has_value());
  EXPECT_TRUE(s->first_contact);
  EXPECT_TRUE(s->has_ground_frequency);
  EXPECT_EQ(s->atis_letter, std::nullopt);  // San Fernando has no ATIS here
  EXPECT_EQ(s->radar_unit, std::nullopt);
  EXPECT_EQ(s->last_template, std::nullopt);
  EXPECT_FALSE(s->spoken_callsign.empty());
  const std::string ground_name = s->station;

  // Two messages in a row, to show that the last template is replaced by the newer one.
  note_controller_transmission(*responder_, "LV-ABC, San Fernando Ground, go ahead", "go-ahead", {});
  note_controller_transmission(*responder_, "LV-ABC, taxi", "taxi-clearance", {});
  const auto after = aerodrome_situation(*responder_);
  ASSERT_TRUE(after.has_value());
  EXPECT_FALSE(after->first_contact);
  EXPECT_EQ(after->last_template, "taxi-clearance");

  follow_sim_state(*responder_, parked(120300));
  const auto tower = aerodrome_situation(*responder_);
  ASSERT_TRUE(tower.has_value());
  EXPECT_EQ(tower->com1_station, 1);
  EXPECT_TRUE(tower->first_contact);  // the tower has not been called yet
  // First contact and last template belong to the station on the radio. Having talked to ground
  // leaves both untouched for the tower.
  EXPECT_EQ(tower->last_template, std::nullopt);
  EXPECT_NE(tower->station, ground_name);

  follow_sim_state(*responder_, parked(0));
  EXPECT_EQ(aerodrome_situation(*responder_)->com1_station, 255);
}

TEST_F(SadfSituation, OnlyAnOpenPlanWithADestinationNamesIt) {
  follow_sim_state(*responder_, parked(121700));
  // Writes the plan straight into the controller's state. An aerodrome must exist already, which
  // is why the simulator state is followed first. The lock ends with the lambda, before the
  // situation is read again.
  const auto set_plan = [this](std::optional<atc::FiledFlightPlan> plan) {
    auto guard = responder_->state.lock();
    ASSERT_TRUE(guard && (*guard)->aerodrome);
    (*guard)->aerodrome->controller.flight_plan = std::move(plan);
  };
  atc::FiledFlightPlan plan;
  plan.rules = "vfr";
  plan.destination = atc::AerodromeName{"SADM", "Moron"};
  set_plan(plan);
  EXPECT_EQ(aerodrome_situation(*responder_)->plan_destination,
            (std::pair<std::string, std::string>{"SADM", "Moron"}));
  // The destination is still there, so it is the closed flag alone that hides it. Afterwards the
  // plan is reopened without a destination, which must give nothing either.
  plan.closed = true;
  set_plan(plan);
  EXPECT_EQ(aerodrome_situation(*responder_)->plan_destination, std::nullopt);
  plan.closed = false;
  plan.destination.reset();
  set_plan(plan);
  EXPECT_EQ(aerodrome_situation(*responder_)->plan_destination, std::nullopt);
}

TEST_F(SadfSituation, AirborneOnTheDownwindLeg) {
  // The aircraft is seen parked first, so the aerodrome is already settled when it appears in the
  // air.
  follow_sim_state(*responder_, parked(120300));
  // Abeam the runway in use, 1.2 NM out on the left-hand side, flying the reciprocal.
  const double mid_lat = (-34.458108 + -34.448292) / 2.0;
  const double mid_lon = (-58.596694 + -58.582506) / 2.0;
  // Measured from the north-eastern end towards the south-western one, this is about 230 degrees.
  // Adding 270 gives 140, the left-hand side, and adding 180 gives 50, the heading on the downwind
  // leg. fmod brings the sums back below 360.
  const double runway_heading = navdata::initial_bearing_deg(-34.448292, -58.582506, -34.458108, -58.596694);
  const auto abeam = navdata::destination_point(mid_lat, mid_lon, std::fmod(runway_heading + 270.0, 360.0), 1.2);
  ASSERT_TRUE(abeam.has_value());
  FlightSnapshot flying = parked(120300);
  flying.position = SnapshotPosition{abeam->lat, abeam->lon};
  flying.on_ground = false;
  // Altitude and height above ground are given the same value, which suits a field close to sea
  // level.
  flying.altitude_ft = 1000.0;
  flying.height_agl_ft = 1000.0;
  flying.heading_deg = std::fmod(runway_heading + 180.0, 360.0);
  follow_sim_state(*responder_, flying);
  const auto s = aerodrome_situation(*responder_);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->on_ground);
  // Leg 2 is downwind; a parked aircraft reports 255 instead.
  EXPECT_EQ(s->circuit_leg, 2);
  EXPECT_NEAR(s->distance_to_field_nm, 1.2, 0.2);
  EXPECT_EQ(s->altitude_ft, 1000.0);
}

// The instructor's picture reads the situation every second with less of it
// worked out; what it does read must be what the full situation says, on the
// ground, after exchanges, with a plan, round the circuit and out of it.
TEST_F(SadfSituation, ThePictureDetailSaysWhatTheFullSituationSaysAlongAFlight) {
  // Clears the fields the picture detail does not promise, and compares all others as they are. If
  // the picture stops working out a further field, it has to be cleared here as well, or each step
  // below fails. The situation is taken by value, so the caller's copy stays whole.
  const auto picture_of = [](AerodromeSituation full) {
    full.callsign.clear();
    full.spoken_callsign.clear();
    full.approaches.clear();
    full.runways.clear();
    full.aircraft_type.clear();
    full.ground_position.reset();
    full.direction_from_field.reset();
    return full;
  };
  const auto compare = [&](const std::string& where) {
    const auto full = aerodrome_situation(*responder_);
    const auto picture = aerodrome_situation(*responder_, SituationDetail::picture);
    // Both must agree on whether there is a situation at all. A failure leaves only this lambda,
    // so the later steps of the flight are still compared.
    ASSERT_EQ(full.has_value(), picture.has_value()) << where;
    if (full) {
      EXPECT_EQ(*picture, picture_of(*full)) << where;
    }
  };
  compare("before any aerodrome");
  FlightSnapshot s = parked(121700);
  // One aircraft in the traffic list, with default values, so the comparison also covers a
  // snapshot that isn't empty of traffic.
  s.traffic.push_back(TrafficTarget{});
  follow_sim_state(*responder_, s);
  compare("parked on ground");
  note_controller_transmission(*responder_, "LV-ABC, taxi", "taxi-clearance", {});
  compare("after the taxi clearance");
  {
    auto guard = responder_->state.lock();
    ASSERT_TRUE(guard && (*guard)->aerodrome);
    atc::FiledFlightPlan plan;
    plan.rules = "vfr";
    plan.destination = atc::AerodromeName{"SADM", "Moron"};
    (*guard)->aerodrome->controller.flight_plan = plan;
  }
  s = parked(120300);
  follow_sim_state(*responder_, s);
  compare("on the tower with a plan");
  const double mid_lat = (-34.458108 + -34.448292) / 2.0;
  const double mid_lon = (-58.596694 + -58.582506) / 2.0;
  // From close to the runway to well outside the circuit: four circles of 24 points, 15 degrees
  // apart, 96 positions in all.
  for (const double radius_nm : {0.6, 1.2, 2.5, 12.0}) {
    for (int step = 0; step < 24; ++step) {
      const double bearing = step * 15.0;
      const auto at = navdata::destination_point(mid_lat, mid_lon, bearing, radius_nm);
      ASSERT_TRUE(at.has_value());
      s.position = SnapshotPosition{at->lat, at->lon};
      s.on_ground = false;
      s.altitude_ft = 1000.0;
      s.height_agl_ft = 1000.0;
      // Every third point descends at 500 feet per minute, so both descending and level flight are
      // compared on each circle.
      s.vertical_speed_fpm = step % 3 == 0 ? -500.0 : 0.0;
      s.heading_deg = std::fmod(bearing + 270.0, 360.0);  // round the field, left-hand
      follow_sim_state(*responder_, s);
      compare(fmt::format("{} NM out on bearing {}", radius_nm, bearing));
    }
  }
}

// The path from the environment counts only if it exists; otherwise the directory set at build
// time is used. Whether the data is really there is for the caller to check.
std::filesystem::path realdata_root() {
  if (const char* source = std::getenv("AVREL_SOURCE_DIR")) {
    const auto root = std::filesystem::path(source) / ".." / "shared" / "realdata" / "xplane";
    if (std::filesystem::exists(root)) return root;
  }
  return std::filesystem::path(AVREL_REALDATA_DIR) / "xplane";
}

// The real data is loaded once and shared by the suite. The radio and aerodrome state therefore
// stays from one test to the next, so a test that reads the situation first feeds its own
// snapshot.
class RealDataSituation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const auto root = realdata_root();
    // Leaving early keeps the shared pointer null, and SetUp then skips each test. A load that
    // gives no result ends the same way.
    if (!std::filesystem::exists(root / "Custom Scenery" / "scenery_packs.ini")) return;
    auto loaded = load_navigation_data(root, false, StationMemories{"realdata", 5, {}},
                                       std::make_shared<test::MapSettings>());
    if (loaded) shared_ = std::move(*loaded);
  }
  // Releases the data when the suite ends, so it does not stay loaded while other suites run.
  static void TearDownTestSuite() { shared_.reset(); }
  void SetUp() override {
    if (shared_ == nullptr) GTEST_SKIP() << "the real X-Plane data is not here";
  }
  // As an inline static member it needs no separate definition outside the class.
  static inline std::unique_ptr<AtcResponder> shared_;
};

TEST_F(RealDataSituation, EzeizaOnTheAtisFrequencyAnswersAsGround) {
  FlightSnapshot s = test::sample_at(-34.8222, -58.5358, 43200.0, SnapshotWind{110.0, 10.0});
  s.callsign = "LV-ABC";
  s.com1_khz = 121750;
  follow_sim_state(*shared_, s);
  const auto ground = aerodrome_situation(*shared_);
  ASSERT_TRUE(ground.has_value());
  EXPECT_EQ(ground->com1_station, 0);
  // The list is compared in order, with the two ends of a runway next to each other.
  EXPECT_EQ(ground->runways, runways_of({"11", "29", "17", "35"}));
  EXPECT_TRUE(ground->atis_letter.has_value());

  s.com1_khz = 127800;
  follow_sim_state(*shared_, s);
  const auto atis = aerodrome_situation(*shared_);
  ASSERT_TRUE(atis.has_value());
  // The ATIS is a recording and no station to talk to, so the code is 255. The situation still
  // names a station for the pilot to call, and that is ground, as on its own frequency.
  EXPECT_EQ(atis->com1_station, 255);
  EXPECT_EQ(atis->station, ground->station);

  s.com1_khz = 118600;
  follow_sim_state(*shared_, s);
  // Back on a frequency with a controller the code is set again, so the ATIS left nothing behind.
  EXPECT_EQ(aerodrome_situation(*shared_)->com1_station, 1);
}

TEST_F(RealDataSituation, PlaceNamesAroundAeroparque) {
  const auto* sabe = shared_->airport_index.entry("SABE");
  ASSERT_NE(sabe, nullptr);
  ASSERT_TRUE(sabe->reference.has_value());
  std::vector<std::string> names;
  // Up to 30 aerodromes within 60 NM of Aeroparque, the candidates the heard names are matched
  // against.
  for (const auto& near : shared_->airport_index.nearest(sabe->reference->lat, sabe->reference->lon, 60.0, 30)) {
    names.push_back(near.entry->name);
  }
  // Gives the size of the list when the name is missing. The two assertions below rule that out,
  // so a later match can't agree by accident with "not found".
  const auto index_of = [&names](std::string_view name) {
    return static_cast<std::size_t>(std::find(names.begin(), names.end(), name) - names.begin());
  };
  ASSERT_LT(index_of("San Fernando"), names.size());
  ASSERT_LT(index_of("Ministro Pistarini (Ezeiza)"), names.size());
  // A letter may be missing, and a part of a longer name is enough. Two letters are too little,
  // though "San Fernando" begins with them.
  EXPECT_EQ(radio_intent::closest_place_name("san fernado", names), index_of("San Fernando"));
  EXPECT_EQ(radio_intent::closest_place_name("ezeiza", names), index_of("Ministro Pistarini (Ezeiza)"));
  EXPECT_EQ(radio_intent::closest_place_name("sa", names), std::nullopt);
}

TEST_F(RealDataSituation, TheFirstReadingFindsTheDestinationTheSecondLeavesItToResolve) {
  FlightSnapshot s = test::sample_at(-34.8222, -58.5358, 43200.0, SnapshotWind{110.0, 10.0});
  s.com1_khz = 121750;
  follow_sim_state(*shared_, s);
  const auto situation = aerodrome_situation(*shared_);
  ASSERT_TRUE(situation.has_value());
  llm::RequestClearance clearance;
  clearance.destination = llm::TextSlot{"San Fernando", 0.9F};
  const auto first = classify_pilot_request(clearance, *situation, std::nullopt, *shared_);
  // The first reading has the responder and its airport index, so the spoken name becomes the
  // ident SADF. The second has only the situation and hands the words back for someone else to
  // resolve.
  ASSERT_NE(requested(first), nullptr);
  EXPECT_EQ(requested(first)->kind, K::Clearance);
  EXPECT_EQ(requested(first)->destination, "SADF");
  const auto second = classify_fallback_request(clearance, *situation);
  ASSERT_TRUE(std::holds_alternative<UnresolvedPlace>(second));
  EXPECT_EQ(std::get<UnresolvedPlace>(second).text, "San Fernando");

  clearance.destination = llm::TextSlot{"Nowhere Land", 0.9F};
  const auto unknown = classify_pilot_request(clearance, *situation, std::nullopt, *shared_);
  // A name the index doesn't know ends as an unresolved place in the first reading as well, so no
  // clearance request goes out with a made-up destination.
  ASSERT_TRUE(std::holds_alternative<UnresolvedPlace>(unknown));

  // A report asked for later is answered with wilco, in the first reading only.
  const auto wilco = classify_pilot_request(llm::Acknowledge{}, *situation, "report-leg", *shared_);
  ASSERT_NE(requested(wilco), nullptr);
  EXPECT_EQ(requested(wilco)->kind, K::Wilco);
  // The same acknowledgement after a message that asks for no later report is a plain roger. Only
  // the last template differs between the two calls.
  const auto roger = classify_pilot_request(llm::Acknowledge{}, *situation, "taxi-clearance", *shared_);
  ASSERT_NE(requested(roger), nullptr);
  EXPECT_EQ(requested(roger)->kind, K::Roger);
}

}  // namespace
}  // namespace avrel::core::responder::radio_call
