// One scripted conversation with the fixture aerodrome, call by call, with
// the exact answers: template id, slots and read-back items.
#include <avrel/atc/common.hpp>
#include <avrel/atc/ground.hpp>

#include <gtest/gtest.h>

#include <functional>

#include "conversation.hpp"

namespace avrel::atc::testing {
namespace {

using llm::element::HoldShort;
using llm::element::QnhHpa;
using llm::element::Runway;
using llm::element::Squawk;

struct Want {
  std::string_view template_id;
  std::string_view station;
  TextMap slots;
  TextMap readback;
  std::optional<FollowOnClause> follow_on = std::nullopt;
};

struct Step {
  std::string_view what;
  Call call;
  std::optional<Want> want;
  // Runs before the call (a new flight, the wind, the seed).
  std::function<void(AerodromeController&)> before = nullptr;
};

void run_script(Language language, const std::vector<Step>& steps) {
  AerodromeController c = fixture_controller(language);
  for (const Step& s : steps) {
    if (s.before) {
      s.before(c);
    }
    const auto got = answer_call(c, s.call);
    if (!s.want) {
      EXPECT_FALSE(got) << s.what << ": " << describe(got);
      continue;
    }
    ASSERT_TRUE(got) << s.what;
    const Want& w = *s.want;
    EXPECT_EQ(got->template_id, w.template_id) << s.what << ": " << describe(got);
    EXPECT_EQ(got->station, w.station) << s.what;
    EXPECT_EQ(got->slots, w.slots) << s.what << ": " << describe(got);
    EXPECT_EQ(got->readback, w.readback) << s.what << ": " << describe(got);
    EXPECT_EQ(got->follow_on, w.follow_on) << s.what << ": " << describe(got);
  }
}

// A new flight at the same aerodrome: the controller as the responder creates it.
std::function<void(AerodromeController&)> new_flight(Language language, std::uint64_t seed) {
  return [language, seed](AerodromeController& c) {
    c = fixture_controller(language);
    c.flight_seed = seed;
  };
}

llm::Intent readback(std::vector<llm::ReadbackElement> elements) {
  return llm::Readback{.callsign = text("LV-ABC"), .elements = std::move(elements)};
}

TEST(Conversation, English) {
  const Language en = Language::English;
  const std::uint64_t no_radial = seed_offered("departure", false);
  const std::uint64_t radial = seed_offered("departure", true);
  const std::string cs = "Lima Victor Alfa Bravo Charlie";
  const std::string wind10 = "wind three six zero degrees one zero knots";
  const std::vector<Step> steps = {
      {"first contact at the stand names the stand as X-Plane does not",
       {kGate10, true, AerodromeStation::Ground, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield ground, LV-ABC at gate 10"},
       Want{"initial-contact", "Testfield Ground", {{"callsign", cs}, {"station", "Testfield Ground"}}, {}},
       new_flight(en, no_radial)},
      {"taxi request: merged taxiways, the crossing as hold short, ATIS, QNH and the derived code",
       {kGate10, true, AerodromeStation::Ground, llm::RequestTaxi{.callsign = text("LV-ABC")},
        "LV-ABC request taxi"},
       Want{"taxi-clearance",
            "Testfield Ground",
            {{"atis", "Alfa"},
             {"callsign", cs},
             {"hold_short", "zero niner"},
             {"qnh", "QNH one zero one three"},
             {"runway", "three six"},
             {"squawk", "two seven one three"},
             {"station", "Testfield Ground"},
             {"taxiways", "Charlie, Alfa, Bravo"}},
            {{"hold_short", "09"}, {"qnh", "1013"}, {"runway", "36"}, {"squawk", "2713"}}}},
      {"a wrong code read back is corrected",
       {kGate10, true, AerodromeStation::Ground,
        readback({Runway{"36"}, HoldShort{"09"}, Squawk{2731}}), "runway 36 hold short 09 squawk 2731"},
       Want{"readback-incorrect", "Testfield Ground",
            {{"callsign", cs}, {"correction", "two seven one three"}}, {}}},
      {"read back again, hold short with the other end of the same runway",
       {kGate10, true, AerodromeStation::Ground,
        readback({Runway{"36"}, HoldShort{"27"}, Squawk{2713}, QnhHpa{1013}}), "runway 36 hold short 27 squawk 2713"},
       Want{"readback-correct", "Testfield Ground", {{"callsign", cs}}, {}}},
      {"words after the clearance that hear none of its values",
       {kGate10, true, AerodromeStation::Ground, {}, "LV-ABC roger", Path::WordReadback},
       std::nullopt},
      {"words after the clearance that hear one of them",
       {kGate10, true, AerodromeStation::Ground, {}, "three six, squawk 2713, LV-ABC", Path::WordReadback},
       Want{"readback-correct", "Testfield Ground", {{"callsign", cs}}, {}}},
      {"a holding-point report from the stand is corrected",
       {kGate10, true, AerodromeStation::Tower, llm::ReportPosition{.callsign = text("LV-ABC")},
        "LV-ABC holding point runway 36 ready"},
       Want{"position-incorrect", "Testfield Tower", {{"callsign", cs}, {"position", "stand One Zero"}}, {}}},
      {"takeoff from runway 18 with 15 knots of tailwind is refused",
       {kHoldingPoint, true, AerodromeStation::Tower,
        llm::RequestTakeoff{.callsign = text("LV-ABC"), .runway = text("18")}, "LV-ABC ready runway 18"},
       Want{"runway-request-tailwind",
            "Testfield Tower",
            {{"active", "three six"},
             {"callsign", cs},
             {"runway", "one eight"},
             {"tailwind", "one five"},
             {"wind", "wind three six zero degrees one five knots"}},
            {}},
       [](AerodromeController& c) { c.wind_speed_kt = 15; }},
      {"takeoff clearance at the holding point, this flight offered no radial",
       {kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = text("LV-ABC")},
        "LV-ABC ready for departure"},
       Want{"takeoff-clearance", "Testfield Tower", {{"callsign", cs}, {"runway", "three six"}, {"wind", wind10}},
            {{"runway", "36"}}},
       [](AerodromeController& c) { c.wind_speed_kt = 10; }},
      {"the same for a flight offered the departure radial",
       {kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = text("LV-ABC")},
        "LV-ABC ready for departure"},
       Want{"takeoff-clearance",
            "Testfield Tower",
            {{"callsign", cs}, {"runway", "three six"}, {"wind", wind10}},
            {{"radial", "345"}, {"runway", "36"}},
            FollowOnClause{"departure-radial",
                           {{"dme", "eight"},
                            {"frequency", "one one three decimal one"},
                            {"navaid", "Tango Foxtrot Delta"},
                            {"radial", "three four five"},
                            {"reason", "to join the route"}}}},
       [radial](AerodromeController& c) { c.flight_seed = radial; }},
      {"an emergency lined up on the runway",
       {kOnRunway36, true, AerodromeStation::Tower, llm::Emergency{.callsign = text("LV-ABC")},
        "mayday mayday mayday LV-ABC engine fire"},
       Want{"emergency-ground", "Testfield Tower",
            {{"callsign", cs}, {"on_runway", "1"}, {"station", "Testfield Tower"}}, {}}},
      {"an arriving flight's first call, airborne: ATIS and QNH",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield tower, LV-ABC, 10 miles east, 3000 feet"},
       Want{"initial-contact", "Testfield Tower",
            {{"atis", "Alfa"}, {"callsign", cs}, {"qnh", "QNH one zero one three"}, {"station", "Testfield Tower"}},
            {{"qnh", "1013"}}},
       new_flight(en, no_radial)},
      {"a second first call gives neither",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield tower, LV-ABC"},
       Want{"initial-contact", "Testfield Tower", {{"callsign", cs}, {"station", "Testfield Tower"}}, {}}},
      {"another flight says it has information bravo while joining",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestJoin{.callsign = text("LV-ABC"), .runway = {}, .leg = text("downwind")},
        "Testfield tower LV-ABC information bravo request join downwind"},
       Want{"circuit-join",
            "Testfield Tower",
            {{"callsign", cs},
             {"leg", "downwind"},
             {"report", "downwind"},
             {"runway", "three six"},
             {"side", "left"},
             {"station", "Testfield Tower"}},
            {{"leg", "downwind"}, {"runway", "36"}, {"side", "left"}}},
       new_flight(en, no_radial)},
      {"so its first call gets no ATIS",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield tower, LV-ABC"},
       Want{"initial-contact", "Testfield Tower", {{"callsign", cs}, {"station", "Testfield Tower"}}, {}}},
      {"a claim of 3 miles out when 10 miles east is corrected",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::ReportPosition{.callsign = text("LV-ABC")},
        "LV-ABC 3 miles out"},
       Want{"position-incorrect", "Testfield Tower", {{"callsign", cs}, {"position", "one zero miles east"}}, {}}},
      {"final reported to the tower: landing clearance",
       {{-34.02, -58.0}, false, AerodromeStation::Tower,
        llm::ReportPosition{.callsign = text("LV-ABC"), .position = text("final")}, "LV-ABC final runway 36"},
       Want{"landing-clearance", "Testfield Tower", {{"callsign", cs}, {"runway", "three six"}, {"wind", wind10}},
            {{"runway", "36"}}}},
  };
  run_script(en, steps);
}

TEST(Conversation, Spanish) {
  const Language es = Language::Spanish;
  const std::uint64_t no_radial = seed_offered("departure", false);
  const std::uint64_t radial = seed_offered("departure", true);
  const std::string cs = "Lima Victor Alfa Bravo Charlie";
  const std::string wind10 = "viento tres seis cero grados uno cero nudos";
  const std::vector<Step> steps = {
      {"primer contacto en el puesto",
       {kGate10, true, AerodromeStation::Ground, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield superficie, LV-ABC en el puesto 10"},
       Want{"initial-contact", "Testfield Rodaje", {{"callsign", cs}, {"station", "Testfield Rodaje"}}, {}},
       new_flight(es, no_radial)},
      {"pedido de rodaje",
       {kGate10, true, AerodromeStation::Ground, llm::RequestTaxi{.callsign = text("LV-ABC")},
        "LV-ABC solicito rodaje"},
       Want{"taxi-clearance",
            "Testfield Rodaje",
            {{"atis", "Alfa"},
             {"callsign", cs},
             {"hold_short", "cero nueve"},
             {"qnh", "QNH uno cero uno tres"},
             {"runway", "tres seis"},
             {"squawk", "dos siete uno tres"},
             {"station", "Testfield Rodaje"},
             {"taxiways", "Charlie, Alfa, Bravo"}},
            {{"hold_short", "09"}, {"qnh", "1013"}, {"runway", "36"}, {"squawk", "2713"}}}},
      {"colación con el código equivocado",
       {kGate10, true, AerodromeStation::Ground,
        readback({Runway{"36"}, HoldShort{"09"}, Squawk{2731}}), "pista 36 mantener fuera de 09 código 2731"},
       Want{"readback-incorrect", "Testfield Rodaje", {{"callsign", cs}, {"correction", "dos siete uno tres"}}, {}}},
      {"colación correcta",
       {kGate10, true, AerodromeStation::Ground,
        readback({Runway{"36"}, HoldShort{"27"}, Squawk{2713}}), "pista 36 mantener fuera de 27 código 2713"},
       Want{"readback-correct", "Testfield Rodaje", {{"callsign", cs}}, {}}},
      {"palabras que no oyen ningún valor",
       {kGate10, true, AerodromeStation::Ground, {}, "recibido LV-ABC", Path::WordReadback},
       std::nullopt},
      {"palabras que oyen uno",
       {kGate10, true, AerodromeStation::Ground, {}, "tres seis, código 2713, LV-ABC", Path::WordReadback},
       Want{"readback-correct", "Testfield Rodaje", {{"callsign", cs}}, {}}},
      {"punto de espera notificado desde el puesto",
       {kGate10, true, AerodromeStation::Tower, llm::ReportPosition{.callsign = text("LV-ABC")},
        "LV-ABC en punto de espera pista 36 listos"},
       Want{"position-incorrect", "Testfield Torre", {{"callsign", cs}, {"position", "plataforma Uno Cero"}}, {}}},
      {"despegue por la 18 con viento de cola",
       {kHoldingPoint, true, AerodromeStation::Tower,
        llm::RequestTakeoff{.callsign = text("LV-ABC"), .runway = text("18")}, "LV-ABC listos pista 18"},
       Want{"runway-request-tailwind",
            "Testfield Torre",
            {{"active", "tres seis"},
             {"callsign", cs},
             {"runway", "uno ocho"},
             {"tailwind", "uno cinco"},
             {"wind", "viento tres seis cero grados uno cinco nudos"}},
            {}},
       [](AerodromeController& c) { c.wind_speed_kt = 15; }},
      {"autorización de despegue sin radial",
       {kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = text("LV-ABC")},
        "LV-ABC listos para despegar"},
       Want{"takeoff-clearance", "Testfield Torre", {{"callsign", cs}, {"runway", "tres seis"}, {"wind", wind10}},
            {{"runway", "36"}}},
       [](AerodromeController& c) { c.wind_speed_kt = 10; }},
      {"autorización de despegue con radial",
       {kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = text("LV-ABC")},
        "LV-ABC listos para despegar"},
       Want{"takeoff-clearance",
            "Testfield Torre",
            {{"callsign", cs}, {"runway", "tres seis"}, {"wind", wind10}},
            {{"radial", "345"}, {"runway", "36"}},
            FollowOnClause{"departure-radial",
                           {{"dme", "ocho"},
                            {"frequency", "uno uno tres decimal uno"},
                            {"navaid", "Tango Foxtrot Delta"},
                            {"radial", "tres cuatro cinco"},
                            {"reason", "para incorporación a la ruta"}}}},
       [radial](AerodromeController& c) { c.flight_seed = radial; }},
      {"emergencia en la pista",
       {kOnRunway36, true, AerodromeStation::Tower, llm::Emergency{.callsign = text("LV-ABC")},
        "mayday mayday mayday LV-ABC fuego en motor"},
       Want{"emergency-ground", "Testfield Torre",
            {{"callsign", cs}, {"on_runway", "1"}, {"station", "Testfield Torre"}}, {}}},
      {"primer llamado en vuelo",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield torre, LV-ABC, 10 millas al este, 3000 pies"},
       Want{"initial-contact", "Testfield Torre",
            {{"atis", "Alfa"}, {"callsign", cs}, {"qnh", "QNH uno cero uno tres"}, {"station", "Testfield Torre"}},
            {{"qnh", "1013"}}},
       new_flight(es, no_radial)},
      {"otro vuelo con información bravo pide circuito",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestJoin{.callsign = text("LV-ABC"), .runway = {}, .leg = text("downwind")},
        "Testfield torre LV-ABC con información bravo solicito ingresar al circuito"},
       Want{"circuit-join",
            "Testfield Torre",
            {{"callsign", cs},
             {"leg", "tramo a favor del viento"},
             {"report", "tramo a favor del viento"},
             {"runway", "tres seis"},
             {"side", "izquierda"},
             {"station", "Testfield Torre"}},
            {{"leg", "downwind"}, {"runway", "36"}, {"side", "left"}}},
       new_flight(es, no_radial)},
      {"su primer llamado no lleva ATIS",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::InitialContact{.callsign = text("LV-ABC")},
        "Testfield torre, LV-ABC"},
       Want{"initial-contact", "Testfield Torre", {{"callsign", cs}, {"station", "Testfield Torre"}}, {}}},
      {"3 millas dichas a 10 millas al este",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::ReportPosition{.callsign = text("LV-ABC")},
        "LV-ABC a 3 millas de la pista"},
       Want{"position-incorrect", "Testfield Torre", {{"callsign", cs}, {"position", "uno cero millas este"}}, {}}},
      {"final notificada a la torre",
       {{-34.02, -58.0}, false, AerodromeStation::Tower,
        llm::ReportPosition{.callsign = text("LV-ABC"), .position = text("final")}, "LV-ABC en final pista 36"},
       Want{"landing-clearance", "Testfield Torre", {{"callsign", cs}, {"runway", "tres seis"}, {"wind", wind10}},
            {{"runway", "36"}}}},
  };
  run_script(es, steps);
}

}  // namespace
}  // namespace avrel::atc::testing
