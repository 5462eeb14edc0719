// The fast-path classifier, its operation-call stage and the classification
// from the expected next call: kinds, slots and the tie-breaks of rule order.

#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/classify_operation.hpp>
#include <avrel/phraseology/vocabulary.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rules_test_support.hpp"

namespace {

using namespace avrel::llm;
using namespace avrel::llm::rules;
using rules_test::flag;
using rules_test::text;
using rules_test::tokens;

const OptText kNoCallsign;

struct Case {
  std::string_view transcript;
  std::optional<Intent> expected;
  bool spanish = false;
};

void expect_cases(std::span<const Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(classify_fast_path(c.transcript, c.spanish, std::nullopt), c.expected) << c.transcript;
  }
}

TEST(RulesFastPath, CancelAndEmergencies) {
  const Case cases[] = {
      {"", std::nullopt},
      {"?? ..", std::nullopt},
      {"cancelo la solicitud", Cancel{{}, text("request")}},
      {"cancel mayday", Cancel{{}, text("emergency")}},
      {"mayday sin efecto", Cancel{{}, text("emergency")}},
      {"cancelo el plan de vuelo", std::nullopt},
      {"cancel flight plan", std::nullopt},
      {"mayday mayday estoy perdido", ReportLost{{}, flag(true), {}}},
      {"estoy perdido", ReportLost{{}, flag(false), {}}},
      {"mayday estoy perdido falla de motor", Emergency{{}, text("engine_failure")}},
      {"lost communications", std::nullopt},
      {"perdido contacto", std::nullopt},
      {"i am lost no gps", ReportLost{{}, flag(false), {}}},
      {"ya me ubique", ReportLost{{}, {}, flag(true)}},
      {"estoy perdido ya me ubique", ReportLost{{}, {}, flag(true)}},
      {"pan pan pan pan medical", Urgency{{}, text("medical")}},
      {"pan pan mayday", Emergency{{}, std::nullopt}},
      {"emergencia", std::nullopt},
      {"declaro emergencia", Emergency{{}, std::nullopt}},
      {"mayday fuel", Fuel{{}, flag(true), {}}},
      {"minimum fuel", Fuel{{}, flag(false), {}}},
      {"estamos perdidos combustible de emergencia", Fuel{{}, flag(true), {}}},
      {"mayday mayday mayday engine failure fire", Emergency{{}, text("engine_failure")}},
  };
  expect_cases(cases);
}

TEST(RulesFastPath, EarlyRulesBeforeAnyQuestionTest) {
  const Case cases[] = {
      {"going around windshear", GoAround{{}, text("windshear")}},
      {"going around", GoAround{{}, std::nullopt}},
      {"solicito prioridad pasajero indispuesto", RequestPriority{{}, text("passenger")}},
      {"\xC2\xBFme escucha?", RadioCheck{}},
      {"radio check how do you read", RadioCheck{}},
      {"toque y motor", RequestTouchAndGo{{}, false}},
      {"parada y despegue", RequestTouchAndGo{{}, true}},
      {"autorizado toque y motor", std::nullopt},
      {"aterrizando pista 29", RequestLanding{{}, text("29")}},
      {"autorizado a aterrizar", std::nullopt},
      {"en punto de espera sin condiciones", ReportPosition{{}, text("holding_point")}},
      {"en que radial ingreso", RequestProcedure{}},
      {"intenciones de arribo a la 11", RequestLanding{{}, text("11")}},
      {"intenciones de arribo posterior", std::nullopt},
      {"solicito descender a nivel 045", RequestLevelChange{{}, I32Slot{4500, 0.9F}}},
      {"request descent 3000", RequestLevelChange{{}, I32Slot{3000, 0.9F}}},
      {"pista libre", ReportVacated{}},
      {"hasta luego", FrequencyChange{}},
      {"roger", Acknowledge{}},
      {"ok", std::nullopt},
      {"hay trafico", RequestTraffic{}},
      {"maniobra terminada", ReportManoeuvre{{}, text("complete")}},
      {"establecidos radial 230", ReportPosition{{}, text("radial")}},
      {"establecidos", ReportManoeuvre{{}, text("established")}},
  };
  expect_cases(cases);
}

TEST(RulesFastPath, RequestsAndDeclines) {
  std::string long_request = "solicito rodaje";
  for (int i = 0; i < 23; ++i) {
    long_request += " bla";
  }
  const Case cases[] = {
      {long_request, std::nullopt},
      {"solicito rodaje y despegue", std::nullopt},
      {"solicito rodaje despegue", RequestTakeoff{}},
      {"solicito rodaje pista 11", RequestTaxi{{}, text("11")}},
      {"request taxi then takeoff", std::nullopt},
      {"solicito informacion atis", RequestAtis{}},
      {"solicito atis puesta en marcha", RequestStartup{}},
      {"solicito aterrizaje completo", RequestLanding{}},
      {"request landing runway 27 left", RequestLanding{{}, text("27L")}},
      {"request join left base runway 27", std::nullopt},  // "join" alone names no circuit
      {"request to join the circuit left base runway 27", RequestJoin{{}, text("27"), text("base")}},
      {"say again", SayAgain{}},
      {"listo para despegar pista veintisiete", RequestTakeoff{{}, text("27")}, true},
      {"listo para despegar pista veintisiete", RequestTakeoff{}, false},
      {"que pista", std::nullopt},
      {"118.3", std::nullopt},
      {"solicito algo", std::nullopt},
      {"en basica", ReportPosition{{}, text("base")}},
      {"notifico en basica", std::nullopt},
      {"runway 27 squawk 4521", Readback{{}, {element::Runway{"27"}, element::Squawk{4521}}}},
      // The Spanish flag reaches the runway readers of every stage.
      {"solicito cruzar pista veintisiete", RequestRunwayCrossing{{}, text("27")}, true},
      {"pista veintisiete transpondedor 4521", Readback{{}, {element::Runway{"27"}, element::Squawk{4521}}}, true},
      {"pista veintisiete transpondedor 4521", Readback{{}, {element::Squawk{4521}}}, false},
  };
  expect_cases(cases);
}

// A route clearance asked for, with or without the station's name, with the
// accent recognition writes or without, to a place or to none: the place is
// the clearance's destination; more than a place goes to the model.
TEST(RulesFastPath, ARouteClearanceRequestAndItsPlace) {
  struct Asked {
    std::string_view transcript;
    bool spanish;
    std::optional<std::string_view> destination;  // none: no place said
    bool declined = false;
  };
  for (const Asked& a : std::initializer_list<Asked>{
           {"lv-abc request clearance", false, std::nullopt},
           {"san fernando ground lv-abc request clearance", false, std::nullopt},
           {"lv-abc request route clearance", false, std::nullopt},
           {"lv-abc request clearance to rosario", false, "rosario"},
           {"san fernando delivery lv-abc request clearance to rosario", false, "rosario"},
           {"request clearance to rosario lv-abc", false, "rosario"},
           {"request clearance to san fernando please", false, "san fernando"},
           {"rodaje lv-abc solicito autorizacion de ruta", true, std::nullopt},
           {"rodaje lv-abc solicito autorización de ruta", true, std::nullopt},
           {"rodaje lv-abc solicito autorización de ruta a rosario", true, "rosario"},
           {"solicito autorización de ruta hacia san fernando lv-abc", true, "san fernando"},
           {"lv-abc request clearance to rosario via delta", false, std::nullopt, true},
           {"lv-abc request clearance to enter the zone", false, std::nullopt, true},
           {"lv-abc request clearance to the limit", false, std::nullopt, true},
           {"lv-abc request clearance to hold", false, std::nullopt, true},
           {"lv-abc solicito autorización para orbitar", true, std::nullopt, true},
       }) {
    const std::optional<Intent> got = classify_fast_path(a.transcript, a.spanish, "LV-ABC");
    if (a.declined) {
      EXPECT_FALSE(got.has_value()) << a.transcript;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << a.transcript;
    const auto* clearance = got->get_if<RequestClearance>();
    ASSERT_NE(clearance, nullptr) << a.transcript;
    if (a.destination) {
      EXPECT_EQ(clearance->destination, text(*a.destination)) << a.transcript;
    } else {
      EXPECT_FALSE(clearance->destination.has_value()) << a.transcript;
    }
  }
}

TEST(RulesFastPath, CallsignSlotAndInitialContact) {
  const std::optional<Intent> contact = classify_fast_path("torre n172sp informacion bravo", true, "N172SP");
  ASSERT_TRUE(contact.has_value());
  EXPECT_EQ(*contact, Intent(InitialContact{text("N172SP"), CharSlot{U'B', 0.9F}}));

  // Every kind produced, also from the operation and call-up stages, carries the slot.
  for (std::string_view t : {"roger", "solicito rodaje", "solicito qnh", "tengo el transito", "request squawk"}) {
    const std::optional<Intent> got = classify_fast_path(t, false, "LV-ABC");
    ASSERT_TRUE(got.has_value()) << t;
    EXPECT_EQ(intent::callsign_slot(*got), text("LV-ABC")) << t;
  }
  const std::optional<Intent> without = classify_fast_path("solicito rodaje", false, std::nullopt);
  ASSERT_TRUE(without.has_value());
  EXPECT_FALSE(intent::callsign_slot(*without).has_value());
}

// Every ground, tower and delivery name the controller gives itself, in each
// language and region form, leads a call as a pilot says it ("San Fernando
// Rodaje, LV-ABC, solicito puesta en marcha") without being heard as a
// request of its own.
TEST(RulesFastPath, TheStationsOwnNameLeadsTheCall) {
  using avrel::phraseology::Language;
  struct Body {
    bool spanish;
    std::string_view words;
    std::string_view kind;
  };
  const Body bodies[] = {
      {true, "LV-ABC", "initial_contact"},
      {true, "LV-ABC, solicito puesta en marcha", "request_startup"},
      {true, "LV-ABC, información Bravo, solicito puesta en marcha", "request_startup"},
      {true, "LV-ABC, solicito rodaje", "request_taxi"},
      {true, "LV-ABC, solicito información ATIS", "request_atis"},
      {true, "LV-ABC, solicito código de transponder", "request_squawk"},
      {true, "LV-ABC, listo para copiar", "request_clearance"},
      {true, "LV-ABC, con información Bravo", "initial_contact"},
      {true, "LV-ABC, en plataforma 3, solicito remolque", "request_pushback"},
      {true, "LV-ABC, en punto de espera pista 23, listo", "request_takeoff"},
      {true, "LV-ABC, solicito cruzar pista 05", "request_runway_crossing"},
      {true, "LV-ABC, prueba de radio", "radio_check"},
      {false, "N172SP", "initial_contact"},
      {false, "N172SP, request start-up", "request_startup"},
      {false, "N172SP, information Bravo, request start-up", "request_startup"},
      {false, "N172SP, request taxi", "request_taxi"},
      {false, "N172SP, request squawk", "request_squawk"},
      {false, "N172SP, request IFR clearance", "request_clearance"},
      {false, "N172SP, ready to copy", "request_clearance"},
      {false, "N172SP, request push back", "request_pushback"},
      {false, "N172SP, holding point runway 27, ready for departure", "request_takeoff"},
      {false, "N172SP, request to cross runway 27", "request_runway_crossing"},
  };
  for (const std::string_view region : {"ar", "py", "pe", "co", "ve", "ec", "mx", "cl", "uy", "es", "us", "gb", ""}) {
    for (const std::string_view facility : {"ground", "tower", "delivery"}) {
      for (const Body& b : bodies) {
        const Language language = b.spanish ? Language::Spanish : Language::English;
        for (const std::string& name :
             {avrel::phraseology::station_name(facility, region, language),
              avrel::phraseology::facility_word(facility, language)}) {
          for (const std::string& lead : {name, "San Fernando " + name}) {
            const std::string call = lead + ", " + std::string(b.words);
            const std::optional<Intent> got = classify_fast_path(call, b.spanish, b.spanish ? "LV-ABC" : "N172SP");
            EXPECT_EQ(got ? intent::kind_name(*got) : "none", b.kind) << call << " (region " << region << ")";
          }
        }
      }
    }
  }
}

TEST(RulesOperation, OperationCalls) {
  struct OpCase {
    std::string_view transcript;
    std::optional<Intent> expected;
  };
  const OpCase cases[] = {
      {"", std::nullopt},
      {"no tengo el transito", ReportTraffic{{}, flag(false)}},
      {"tengo el transito", ReportTraffic{{}, flag(true)}},
      {"abandonando la zona", ReportLeavingZone{}},
      {"vfr especial", RequestSpecialVfr{}},
      {"svfr", RequestSpecialVfr{}},
      {"especial vfr", std::nullopt},
      {"alejando por el radial 230", ReportPosition{{}, text("radial")}},
      {"solicito alejando por el radial 230", std::nullopt},
      {"wilco alejando por el radial 230", std::nullopt},
      {"solicito inversion de curso por derecha", RequestDeviation{{}, text("right"), {}, text("course_reversal")}},
      {"solicito ingresar por el radial 240, 3500 pies",
       RequestZoneTransit{{}, I32Slot{3500, 0.9F}, flag(true), U16Slot{240, 0.9F}}},
      {"solicito ingresar por el radial 240 3500", RequestZoneTransit{{}, {}, flag(true), U16Slot{240, 0.9F}}},
      {"solicito cruzar la zona", RequestZoneTransit{}},
      {"solicito cruzar la zona a 2500 pies radial 090",
       RequestZoneTransit{{}, I32Slot{2500, 0.9F}, {}, U16Slot{90, 0.9F}}},
      {"solicito cruzar pista 09", RequestRunwayCrossing{{}, text("09")}},
      {"cruce de la zona", std::nullopt},
      {"sin intenciones de aterrizar", RequestZoneTransit{}},
      {"solicito pushback", RequestPushback{{}, flag(false), flag(false)}},
      {"power back y puesta en marcha", RequestPushback{{}, flag(true), flag(true)}},
      {"solicito deshielo nuevamente", RequestDeicing{{}, flag(true)}},
      {"holding short", ReportHoldingShort{}},
      {"request holding short", std::nullopt},
      {"plan de vuelo destino cordoba", std::nullopt},
      {"cierro plan de vuelo", FlightPlan{{}, text("close")}},
      {"solicito plan de vuelo", FlightPlan{{}, text("file")}},
      {"solicito plan de vuelo ifr", FlightPlan{{}, text("file"), text("ifr")}},
      {"modificar plan de vuelo", std::nullopt},
      {"solicito aproximacion ils pista 11", RequestApproach{{}, text("ils"), text("11")}},
      {"aerodromo a la vista", std::nullopt},
      {"solicito qnh", RequestWeather{{}, text("qnh")}},
      {"qnh 1013", std::nullopt},
      {"confirmo qnh 1013", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {"solicito informacion atis y qnh", std::nullopt},
      {"solicito metar", std::nullopt},
      {"listo qnh 1013", std::nullopt},  // only a ready word asked, and the value is given
      {"listo qnh", RequestWeather{{}, text("qnh")}},
      {"hay actividad de paracaidistas", RequestActivityInfo{{}, text("parachute")}},
      {"turbulencia moderada, reportamos", ReportHazard{{}, text("turbulence"), text("moderate")}},
      {"turbulencia leve a severa reportamos", ReportHazard{{}, text("turbulence"), text("light")}},
      {"solicito turbulencia", std::nullopt},
      {"solicito desvio a la derecha a las 2", RequestDeviation{{}, text("right"), U8Slot{2, 0.9F}}},
      {"solicito desvio a las 13 izquierda a las 11", RequestDeviation{{}, text("left"), U8Slot{11, 0.9F}}},
      {"alcanzado nivel 070", ReportLevel{{}, I32Slot{7000, 0.9F}}},
      {"alcanzado 070", std::nullopt},
  };
  for (const OpCase& c : cases) {
    EXPECT_EQ(classify_operation(tokens(c.transcript), c.transcript, false, kNoCallsign), c.expected) << c.transcript;
  }
  const std::optional<Intent> with = classify_operation(tokens("svfr"), "svfr", false, text("N1"));
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(intent::callsign_slot(*with), text("N1"));
}

TEST(RulesExpected, ScoresOnlyTheExpectedKinds) {
  using Kinds = std::vector<std::string_view>;
  const OptText cs = TextSlot{"N172SP", kExpectedCallsignConfidence};
  struct ExpCase {
    std::string_view transcript;
    Kinds expected_kinds;
    std::optional<Intent> expected;
  };
  const ExpCase cases[] = {
      {"rodaje", {"request_taxi"}, RequestTaxi{cs, {}}},
      {"rodaje despegue despegar", {"request_taxi"}, RequestTaxi{cs, {}}},
      {"listo para rodar", {"request_taxi", "request_takeoff"}, std::nullopt},
      {"listo para despegar pista 27", {"request_takeoff"}, RequestTakeoff{cs, text("27")}},
      {"how do you read", {"radio_check"}, RadioCheck{cs}},
      {"request squawk code", {"request_squawk", "radio_check"}, RequestSquawk{cs}},
      {"qnh y viento", {"request_weather"}, RequestWeather{cs, text("wind")}},
      {"altimetro", {"request_weather"}, RequestWeather{cs, text("qnh")}},
      {"toque y parada completa", {"request_touch_and_go"}, RequestTouchAndGo{cs, false}},
      {"toque stop", {"request_touch_and_go"}, RequestTouchAndGo{cs, true}},
      {"solicito ingresar directo a final", {"request_join"}, RequestJoin{cs, {}, text("straight_in")}},
      {"directo a final", {"request_join"}, std::nullopt},
      {"rodaje", {}, std::nullopt},
      {"", {"request_taxi"}, std::nullopt},
      {"torre n172sp", {"initial_contact"}, std::nullopt},
      {"autorizacion a cordoba", {"request_clearance"}, RequestClearance{cs, {}}},
      {"pista libre", {"report_vacated"}, ReportVacated{cs}},
      {"marcha", {"request_startup"}, RequestStartup{cs}},
      {"transito", {"request_traffic"}, RequestTraffic{cs}},
      {"aterrizaje pista veintinueve", {"request_landing"}, RequestLanding{cs, {}}},
  };
  for (const ExpCase& c : cases) {
    EXPECT_EQ(classify_from_expected(c.transcript, false, "N172SP", c.expected_kinds), c.expected) << c.transcript;
  }
  // The callsign slot's confidence is the single-precision product, not 0.81.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kExpectedCallsignConfidence), 0x3F4F5C28U);
  const std::optional<Intent> spanish =
      classify_from_expected("aterrizaje pista veintinueve", true, std::string_view(""), Kinds{"request_landing"});
  EXPECT_EQ(spanish, Intent(RequestLanding{TextSlot{"", kExpectedCallsignConfidence}, text("29")}));
  EXPECT_EQ(classify_from_expected("rodaje", false, std::nullopt, Kinds{"request_taxi"}), Intent(RequestTaxi{}));
}

}  // namespace
