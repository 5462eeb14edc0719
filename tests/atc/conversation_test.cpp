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
            {{"callsign", cs}, {"correction", "squawk two seven one three"}}, {}}},
      {"read back again, hold short with the other end of the same runway",
       {kGate10, true, AerodromeStation::Ground,
        readback({Runway{"36"}, HoldShort{"27"}, Squawk{2713}, QnhHpa{1013}}), "runway 36 hold short 27 squawk 2713"},
       Want{"readback-correct", "Testfield Ground", {{"callsign", cs}}, {}}},
      {"words after the clearance that hear none of its values",
       {kGate10, true, AerodromeStation::Ground, {}, "LV-ABC roger", Path::WordReadback},
       std::nullopt},
      {"words after the clearance that hear one of them",
       {kGate10, true, AerodromeStation::Ground, {}, "three six, hold short 27, QNH 1013, squawk 2713, LV-ABC",
        Path::WordReadback},
       Want{"readback-correct", "Testfield Ground", {{"callsign", cs}}, {}}},
      {"words after the clearance that leave its hold short out",
       {kGate10, true, AerodromeStation::Ground, {}, "three six, QNH 1013, squawk 2713, LV-ABC", Path::WordReadback},
       Want{"readback-incomplete", "Testfield Ground",
            {{"callsign", cs}, {"missing", "the hold short instruction"}},
            {}}},
      {"words after the clearance that leave its QNH out",
       {kGate10, true, AerodromeStation::Ground, {}, "three six, hold short 27, squawk 2713, LV-ABC", Path::WordReadback},
       Want{"readback-incomplete", "Testfield Ground", {{"callsign", cs}, {"missing", "the QNH"}}, {}}},
      {"a holding-point report from the stand is corrected",
       {kGate10, true, AerodromeStation::Tower, llm::ReportPosition{.callsign = text("LV-ABC")},
        "LV-ABC holding point runway 36 ready"},
       Want{"position-incorrect", "Testfield Tower", {{"callsign", cs}, {"position", "gate one zero"}}, {}}},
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
      {"the same for a flight offered the departure radial: the instruction is part of the clearance",
       {kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = text("LV-ABC")},
        "LV-ABC ready for departure"},
       Want{"takeoff-clearance",
            "Testfield Tower",
            {{"callsign", cs},
             {"dme", "eight"},
             {"frequency", "one one three decimal one"},
             {"navaid", "Tango Foxtrot Delta"},
             {"radial", "three four five"},
             {"reason", "to join the route"},
             {"runway", "three six"},
             {"wind", wind10}},
            {{"radial", "345"}, {"runway", "36"}}},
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
       Want{"readback-incorrect", "Testfield Rodaje", {{"callsign", cs}, {"correction", "código dos siete uno tres"}}, {}}},
      {"colación correcta",
       {kGate10, true, AerodromeStation::Ground,
        readback({Runway{"36"}, HoldShort{"27"}, Squawk{2713}, QnhHpa{1013}}),
        "pista 36 mantener fuera de 27 QNH 1013 código 2713"},
       Want{"readback-correct", "Testfield Rodaje", {{"callsign", cs}}, {}}},
      {"palabras que no oyen ningún valor",
       {kGate10, true, AerodromeStation::Ground, {}, "recibido LV-ABC", Path::WordReadback},
       std::nullopt},
      {"palabras que oyen uno",
       {kGate10, true, AerodromeStation::Ground, {}, "tres seis, fuera de 27, QNH 1013, código 2713, LV-ABC",
        Path::WordReadback},
       Want{"readback-correct", "Testfield Rodaje", {{"callsign", cs}}, {}}},
      {"palabras sin el mantener fuera",
       {kGate10, true, AerodromeStation::Ground, {}, "tres seis, QNH 1013, código 2713, LV-ABC", Path::WordReadback},
       Want{"readback-incomplete", "Testfield Rodaje",
            {{"callsign", cs}, {"missing", "la instrucción de mantener fuera de pista"}}, {}}},
      {"palabras sin el QNH",
       {kGate10, true, AerodromeStation::Ground, {}, "tres seis, fuera de 27, código 2713, LV-ABC", Path::WordReadback},
       Want{"readback-incomplete", "Testfield Rodaje", {{"callsign", cs}, {"missing", "el QNH"}}, {}}},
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
            {{"callsign", cs},
             {"dme", "ocho"},
             {"frequency", "uno uno tres decimal uno"},
             {"navaid", "Tango Foxtrot Delta"},
             {"radial", "tres cuatro cinco"},
             {"reason", "para incorporación a la ruta"},
             {"runway", "tres seis"},
             {"wind", wind10}},
            {{"radial", "345"}, {"runway", "36"}}},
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

// The ground and runway answers, the held requests released on the
// controller's own initiative, approaches and deviations, in both languages.
// `w` picks the English or the Spanish words of a slot.
std::vector<Step> runway_script(Language language) {
  const bool es = language == Language::Spanish;
  const auto w = [es](std::string_view en, std::string_view sp) { return std::string(es ? sp : en); };
  const std::string cs = "Lima Victor Alfa Bravo Charlie";
  // Want holds the station as a view: literals outlive the script.
  const std::string_view ground = es ? "Testfield Rodaje" : "Testfield Ground";
  const std::string_view tower = es ? "Testfield Torre" : "Testfield Tower";
  const std::string r36 = w("three six", "tres seis");
  const std::string r09 = w("zero niner", "cero nueve");
  const std::string on_final = w("traffic on final", "tránsito en final");
  const std::string east = w("east", "este");
  const std::string go_around_feet = w("one thousand one hundred feet", "mil cien pies");
  const std::string downwind = w("downwind", "tramo a favor del viento");
  const std::string wind10 = w("wind three six zero degrees one zero knots", "viento tres seis cero grados uno cero nudos");
  const auto text_slot = [](std::string v) { return std::optional<llm::TextSlot>(text(std::move(v))); };
  const auto yes = std::optional<llm::BoolSlot>(llm::BoolSlot{true, 0.9F});
  const llm::Intent pushback = llm::RequestPushback{.callsign = text("LV-ABC")};
  const Point final36{-34.0293, -58.0};                     // 2 NM out on final 36
  const TrafficTarget behind = target_at({-34.00237, -58.002}, 0.0);  // 100 m north of gate 10
  const TrafficTarget final09_near = target_at({-34.0, -58.0401}, 500.0);  // 1.5 NM out on final 09
  const TrafficTarget final09_far = target_at({-34.0, -58.0703}, 800.0);   // 3 NM out
  const TrafficTarget final36_far = target_at({-34.046, -58.0}, 800.0);    // 3 NM out on final 36
  const TrafficTarget on_runway36 = target_at({-33.99, -58.0}, 0.0);
  const auto approaches = [](AerodromeController& c) {
    using K = navdata::cifp::AltitudeConstraint::Kind;
    auto leg = [](K kind, std::int32_t feet) {
      navdata::cifp::CifpLeg l;
      l.altitude = {kind, feet, 0};
      return l;
    };
    auto approach = [](std::string ident, std::vector<navdata::cifp::CifpLeg> legs) {
      return navdata::cifp::CifpProcedure{std::move(ident), "", {{"", std::move(legs)}},
                                          navdata::cifp::ProcedureKind::Approach};
    };
    ground::set_procedures(c, {approach("R36", {leg(K::At, 2500)}),
                               approach("I36", {leg(K::AtOrBelow, 5000), leg(K::At, 3000)}),
                               approach("D18", {leg(K::At, 2000)})});
  };
  const Want ils36{"approach-clearance",
                   tower,
                   {{"altitude", w("three thousand feet", "tres mil pies")},
                    {"approach", "ILS"},
                    {"callsign", cs},
                    {"runway", r36},
                    {"station", std::string(tower)}},
                   {{"altitude", "3000"}, {"runway", "36"}}};
  return {
      {"pushback with start-up at the stand, the runway to the left of the nose",
       {kGate10, true, AerodromeStation::Ground,
        llm::RequestPushback{.callsign = text("LV-ABC"), .with_startup = yes}, "request pushback and start up"},
       Want{"pushback-approved", ground,
            {{"callsign", cs}, {"facing", east}, {"startup", "1"}, {"station", std::string(ground)}}, {}},
       new_flight(language, seed_offered("departure", false))},
      {"a ground target 100 m away holds the pushback",
       {kGate10, true, AerodromeStation::Ground, pushback, "request pushback", Path::Decide, {{behind}, 1000.0}},
       Want{"pushback-hold", ground, {{"callsign", cs}, {"station", std::string(ground)}}, {}}},
      {"the target has gone, but the hold is only 10 s old",
       {kGate10, true, AerodromeStation::Ground, {}, "", Path::Release, {{}, 1010.0}}, std::nullopt},
      {"at 20 s the held pushback is granted now",
       {kGate10, true, AerodromeStation::Ground, {}, "", Path::Release, {{}, 1020.0}},
       Want{"pushback-approved", ground, {{"callsign", cs}, {"facing", east}, {"now", "1"}, {"station", std::string(ground)}}, {}}},
      {"power back is refused",
       {kGate10, true, AerodromeStation::Ground,
        llm::RequestPushback{.callsign = text("LV-ABC"), .power_back = yes}, "request power back"},
       Want{"powerback-refused", ground, {{"callsign", cs}, {"station", std::string(ground)}}, {}}},
      {"first de-icing",
       {kGate10, true, AerodromeStation::Ground, llm::RequestDeicing{.callsign = text("LV-ABC")}, "request de-icing"},
       Want{"deicing-instruction", ground, {{"callsign", cs}, {"first", "1"}, {"station", std::string(ground)}}, {}}},
      {"a stand the aerodrome does not have",
       {kGate10, true, AerodromeStation::Ground, llm::RequestTaxi{.callsign = text("LV-ABC")},
        "request taxi to stand 99"},
       Want{"taxi-to-stand", ground, {{"callsign", cs}, {"no_stand", "1"}, {"station", std::string(ground)}}, {}}},
      {"crossing runway 09 with nobody about",
       {kTaxiA, true, AerodromeStation::Ground,
        llm::RequestRunwayCrossing{.callsign = text("LV-ABC"), .runway = text_slot("9")}, "request cross runway 9"},
       Want{"runway-crossing-approved", ground, {{"callsign", cs}, {"runway", r09}, {"station", std::string(ground)}},
            {{"runway", "09"}}}},
      {"runway vacated after the crossing",
       {kTaxiA, true, AerodromeStation::Ground, llm::ReportVacated{.callsign = text("LV-ABC")}, "runway vacated"},
       Want{"runway-crossing-vacated", ground, {{"callsign", cs}, {"station", std::string(ground)}}, {}}},
      {"traffic 1.5 NM out on final 09 holds the crossing",
       {kTaxiA, true, AerodromeStation::Ground,
        llm::RequestRunwayCrossing{.callsign = text("LV-ABC"), .runway = text_slot("09")}, "request cross runway 09",
        Path::Decide, {{final09_near}, 2000.0}},
       Want{"runway-crossing-hold", ground,
            {{"callsign", cs}, {"reason", on_final}, {"runway", r09}, {"station", std::string(ground)}}, {{"hold_short", "09"}}}},
      {"traffic still on final, even 3 NM out: still held",
       {kTaxiA, true, AerodromeStation::Ground, {}, "", Path::Release, {{final09_far}, 2020.0}}, std::nullopt},
      {"final clear: the crossing is granted now",
       {kTaxiA, true, AerodromeStation::Ground, {}, "", Path::Release, {{}, 2030.0}},
       Want{"runway-crossing-approved", ground, {{"callsign", cs}, {"now", "1"}, {"runway", r09}, {"station", std::string(ground)}},
            {{"runway", "09"}}}},
      {"vacated after the released crossing",
       {kTaxiA, true, AerodromeStation::Ground, llm::ReportVacated{.callsign = text("LV-ABC")}, "runway vacated"},
       Want{"runway-crossing-vacated", ground, {{"callsign", cs}, {"station", std::string(ground)}}, {}}},
      {"ready at the holding point with traffic 3 NM out on final",
       {kHoldingPoint, true, AerodromeStation::Tower, llm::RequestTakeoff{.callsign = text("LV-ABC")},
        "ready for departure", Path::Decide, {{final36_far}, 3000.0}},
       Want{"hold-short-traffic", tower, {{"callsign", cs}, {"reason", on_final}, {"runway", r36}, {"station", std::string(tower)}},
            {{"hold_short", "36"}}}},
      {"the final clears: the held takeoff is cleared",
       {kHoldingPoint, true, AerodromeStation::Tower, {}, "", Path::Release, {{}, 3025.0}},
       Want{"takeoff-clearance", tower, {{"callsign", cs}, {"runway", r36}, {"wind", wind10}}, {{"runway", "36"}}}},
      {"landing request on final with a target on the runway",
       {final36, false, AerodromeStation::Tower, llm::RequestLanding{.callsign = text("LV-ABC")}, "request landing",
        Path::Decide, {{on_runway36}, 3900.0}},
       Want{"continue-approach", tower, {{"callsign", cs}, {"on_runway", "1"}, {"runway", r36}, {"station", std::string(tower)}},
            {}}},
      {"still occupied: the tower sends it around",
       {final36, false, AerodromeStation::Tower, {}, "", Path::GoAroundInstruction, {{on_runway36}, 4000.0}},
       Want{"go-around-instruction", tower,
            {{"altitude", go_around_feet}, {"callsign", cs}, {"report", downwind}, {"station", std::string(tower)}},
            {{"altitude", "1100"}}}},
      {"not again within a minute",
       {final36, false, AerodromeStation::Tower, {}, "", Path::GoAroundInstruction, {{on_runway36}, 4030.0}},
       std::nullopt},
      {"the pilot's going-around answers the tower's own call",
       {final36, false, AerodromeStation::Tower, llm::GoAround{.callsign = text("LV-ABC")}, "going around",
        Path::Decide, {{}, 4031.0}},
       std::nullopt},
      {"a second report is a go-around of its own, in a gusty wind",
       {final36, false, AerodromeStation::Tower, llm::GoAround{.callsign = text("LV-ABC")}, "going around",
        Path::Decide, {{}, 4032.0, 0.0, std::nullopt, 0.0, std::nullopt, 18}},
       Want{"go-around-acknowledged", tower,
            {{"altitude", go_around_feet},
             {"callsign", cs},
             {"report", downwind},
             {"station", std::string(tower)},
             {"wind", w("wind three six zero degrees one zero knots, gusting one eight knots",
                        "viento tres seis cero grados uno cero nudos, ráfagas uno ocho nudos")}},
            {{"altitude", "1100"}}}},
      {"touch-and-go with two aircraft in the circuit",
       {final36, false, AerodromeStation::Tower, llm::RequestTouchAndGo{.callsign = text("LV-ABC")},
        "request touch and go"},
       Want{"touch-and-go", tower,
            {{"callsign", cs}, {"refused", "1"}, {"runway", r36}, {"touch", "1"}, {"traffic", "2"}, {"wind", wind10}},
            {{"runway", "36"}}},
       [](AerodromeController& c) { c.traffic_count = 2; }},
      {"stop-and-go with the circuit empty",
       {final36, false, AerodromeStation::Tower, llm::RequestTouchAndGo{.callsign = text("LV-ABC"), .stop = true},
        "request stop and go"},
       Want{"touch-and-go", tower, {{"approved", "1"}, {"callsign", cs}, {"runway", r36}, {"stop", "1"}, {"wind", wind10}},
            {{"runway", "36"}}},
       [](AerodromeController& c) { c.traffic_count = 0; }},
      {"vacated to the tower: over to ground on its own frequency",
       {kOnRunway36, true, AerodromeStation::Tower, llm::ReportVacated{.callsign = text("LV-ABC")}, "runway vacated"},
       Want{"runway-vacated", tower,
            {{"callsign", cs}, {"frequency", w("one two one decimal niner", "uno dos uno decimal nueve")},
             {"service", w("Ground", "Rodaje")}},
            {{"frequency", "121900"}}}},
      {"the runway in use changes while airborne",
       {kAirborne10NmEast, false, AerodromeStation::Tower, {}, "36", Path::RunwayChange},
       Want{"runway-change", tower,
            {{"callsign", cs}, {"previous", r36}, {"runway", w("one eight", "uno ocho")}, {"station", std::string(tower)}},
            {{"runway", "18"}}},
       [](AerodromeController& c) { ground::set_runway_in_use(c, "18"); }},
      {"ILS: the first constrained leg at 3000 ft after one at or below",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestApproach{.callsign = text("LV-ABC"), .approach = text_slot("ils"), .runway = text_slot("36")},
        "request ILS runway 36"},
       ils36,
       [approaches](AerodromeController& c) {
         ground::set_runway_in_use(c, "36");
         approaches(c);
       }},
      {"no NDB: the ILS is offered",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestApproach{.callsign = text("LV-ABC"), .approach = text_slot("ndb"), .runway = text_slot("36")},
        "request NDB approach runway 36"},
       Want{"approach-unavailable", tower,
            {{"approach", "NDB"}, {"callsign", cs}, {"offered", "ILS"}, {"runway", r36}, {"station", std::string(tower)}}, {}}},
      {"roger: the offered approach is cleared",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::Acknowledge{.callsign = text("LV-ABC")}, "roger"},
       ils36},
      {"roger again: nothing is offered any more",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::Acknowledge{.callsign = text("LV-ABC")}, "roger"},
       std::nullopt},
      {"visual approach with 4999 m visibility",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestApproach{.callsign = text("LV-ABC"), .approach = text_slot("visual")}, "request visual approach"},
       Want{"visual-approach-unable", tower, {{"callsign", cs}, {"runway", r36}, {"station", std::string(tower)}}, {}},
       [](AerodromeController& c) { c.weather.visibility_m = 4999; }},
      {"visual approach with 5000 m and a ceiling 1500 ft above the field",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestApproach{.callsign = text("LV-ABC"), .approach = text_slot("visual")}, "request visual approach",
        Path::Decide, {{}, 0.0, 0.0, std::nullopt, 0.0, 1566}},
       Want{"visual-approach-clearance", tower, {{"callsign", cs}, {"runway", r36}, {"station", std::string(tower)}},
            {{"runway", "36"}}},
       [](AerodromeController& c) { c.weather.visibility_m = 5000; }},
      {"course reversal to the right, heading 093 true, variation 7 west",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestDeviation{.callsign = text("LV-ABC"), .direction = text_slot("right"),
                              .reason = text_slot("course_reversal")},
        "request course reversal right", Path::Decide, {{}, 0.0, 93.0, -7.0}},
       Want{"course-reversal-approved", tower,
            {{"callsign", cs}, {"heading", w("two eight zero", "dos ocho cero")}, {"side", w("right", "derecha")},
             {"station", std::string(tower)}},
            {{"heading", "280"}}}},
      {"deviation away from weather at 3 o'clock: 30 degrees left",
       {kAirborne10NmEast, false, AerodromeStation::Tower,
        llm::RequestDeviation{.callsign = text("LV-ABC"), .oclock = llm::U8Slot{3, 0.9F}},
        "request deviation for weather at 3 o'clock", Path::Decide, {{}, 0.0, 93.0, -7.0}},
       Want{"deviation-approved", tower,
            {{"callsign", cs}, {"heading", w("zero seven zero", "cero siete cero")}, {"side", w("left", "izquierda")},
             {"station", std::string(tower)}},
            {{"heading", "70"}}}},
      {"deviation without a direction",
       {kAirborne10NmEast, false, AerodromeStation::Tower, llm::RequestDeviation{.callsign = text("LV-ABC")},
        "request deviation", Path::Decide, {{}, 0.0, 93.0, -7.0}},
       Want{"deviation-say-direction", tower, {{"callsign", cs}, {"station", std::string(tower)}}, {}}},
      {"a held special VFR request is granted when no local traffic is about",
       {kAirborne10NmEast, false, AerodromeStation::Tower, {}, "", Path::Release, {{}, 5020.0}},
       Want{"special-vfr-approved", tower, {{"callsign", cs}, {"now", "1"}, {"station", std::string(tower)}}, {}},
       [](AerodromeController& c) { c.held_request = HeldRequest{held::SpecialVfr{}, AerodromeStation::Tower, 5000.0}; }},
  };
}

TEST(Conversation, RunwayAndGroundEnglish) { run_script(Language::English, runway_script(Language::English)); }
TEST(Conversation, RunwayAndGroundSpanish) { run_script(Language::Spanish, runway_script(Language::Spanish)); }


}  // namespace
}  // namespace avrel::atc::testing
