// Calls whose words also carry another kind's signal: the fast path gives the
// right kind or declines, never a wrong kind, both on the recogniser's text and
// after the transcript normaliser. The calls are written after the standard
// phrases of ICAO Doc 9432, CAP 413, the FAA AIM and the Argentine phraseology
// manual, with the slips a recogniser makes (accents kept, "insight", spelt-out
// letters and numbers, a callsign in words).

#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/stt/normalise.hpp>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rules_test_support.hpp"

namespace {

using namespace avrel::llm;
using rules_test::flag;
using rules_test::text;

constexpr bool EN = false;
constexpr bool ES = true;

struct Call {
  bool spanish;
  std::string_view heard;  // as the recogniser writes it
  std::string_view kind;   // the right kind; "none" where any kind would be a guess
};

// San Fernando (runways 05/23) and a second field with 09/27, 11/29, as the
// responder would hand the normaliser its words.
avrel::stt::Vocabulary aerodrome(bool spanish) {
  avrel::stt::Vocabulary v;
  v.callsign = spanish ? "LV-ABC" : "N172SP";
  v.runways = {"05", "23", "09", "27", "11", "29"};
  v.taxiways = {"A", "B", "C", "D"};
  v.frequencies_khz = {118100, 121600, 121650};
  return v;
}

std::string normalised(const Call& c) {
  const auto language = c.spanish ? avrel::stt::Language::Spanish : avrel::stt::Language::English;
  return avrel::stt::normalise::normalise_transcript(c.heard, language, aerodrome(c.spanish)).text;
}

// Right or declined, raw and normalised, with the callsign the controller knows.
void expect_right_or_declined(std::span<const Call> calls) {
  for (const Call& c : calls) {
    const std::string_view callsign = c.spanish ? "LV-ABC" : "N172SP";
    for (const std::string& form : {std::string(c.heard), normalised(c)}) {
      const std::optional<Intent> got = rules::classify_fast_path(form, c.spanish, callsign);
      if (got) {
        EXPECT_EQ(intent::kind_name(*got), c.kind) << "\"" << form << "\" (heard \"" << c.heard << "\")";
      }
    }
  }
}

TEST(RulesDeclines, ReadBacksOfApprovalsAndClearances) {
  const Call calls[] = {
      {EN, "Start up approved, N172SP.", "readback"},
      {EN, "Push back approved, facing south, N172SP.", "readback"},
      {EN, "Pushback approved face east, November one seven two sierra papa.", "readback"},
      {EN, "Start up and push back approved, tail west, N172SP.", "readback"},
      {EN, "Cleared ILS approach runway two seven, maintain three thousand feet until established, N172SP.",
       "readback"},
      {EN, "Cleared ILS approach runway 27, descend to altitude 3000 feet, N172SP.", "readback"},
      {EN, "Contact tower one one eight decimal one, good day, N172SP.", "readback"},
      {EN, "Tower on 118.1, thanks, so long, N172SP.", "readback"},
      {ES, "Puesta en marcha aprobada, LV-ABC.", "readback"},
      {ES, "Remolque aprobado, cara al norte, LV-ABC.", "readback"},
      {ES, "Puesta en marcha y remolque aprobados, nariz al sur, Lima Victor Alfa Bravo Charlie.", "readback"},
      {ES, "Autorizado aproximación ILS pista uno uno, mantener tres mil pies hasta establecido, LV-ABC.",
       "readback"},
      {ES, "Contacto torre uno uno ocho coma uno, hasta luego, LV-ABC.", "readback"},
      {ES, "Torre 118.1, buen día y gracias, LV-ABC.", "readback"},
      {ES, "Uno dos uno seis, hasta la vuelta, LV-ABC.", "readback"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, PromisesToCallLater) {
  const Call calls[] = {
      {EN, "Wilco, will call ready for departure, N172SP.", "acknowledge"},
      {EN, "Roger, will call for start up, N172SP.", "acknowledge"},
      {EN, "Will call you for push back, N172SP.", "acknowledge"},
      {EN, "N172SP, we'll call you back for taxi.", "acknowledge"},
      {ES, "Notificaré listo para puesta en marcha, LV-ABC.", "acknowledge"},
      {ES, "Notificaremos listos para rodar, LV-ABC.", "acknowledge"},
      {ES, "Vuelvo a llamar para puesta en marcha, LV-ABC.", "acknowledge"},
      {ES, "Lo llamo para el remolque, LV-ABC.", "acknowledge"},
      {ES, "Recibido, vuelvo con usted para autorización de ruta, LV-ABC.", "acknowledge"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, HazardAndWeatherReports) {
  const Call calls[] = {
      {EN, "N172SP, flock of birds on short final runway 27.", "report_hazard"},
      {EN, "N172SP, wind shear on final runway two seven, loss of fifteen knots.", "report_hazard"},
      {EN, "N172SP, windshear on final, airspeed loss twenty knots, going on.", "report_hazard"},
      {EN, "N172SP, birds on the runway, we're on final.", "report_hazard"},
      {EN, "N172SP, severe turbulence at four thousand feet over the lake.", "report_hazard"},
      {EN, "N172SP on downwind, moderate turbulence.", "report_hazard"},
      {ES, "LV-ABC, bandada de pájaros en final pista 29.", "report_hazard"},
      {ES, "LV-ABC, cizalladura en final corta pista 11, pérdida de 15 nudos.", "report_hazard"},
      {ES, "LV-ABC, cizalladura en final, perdida de quince nudos de velocidad.", "report_hazard"},
      {ES, "LV-ABC, aves en la cabecera de la 23, estamos en final.", "report_hazard"},
      {ES, "LV-ABC en basica, turbulencia fuerte.", "report_hazard"},
      {ES, "LV-ABC turbulencia severa sobre la laguna a 3000 pies.", "report_hazard"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, ReadabilityReplies) {
  const Call calls[] = {
      {EN, "N172SP, I read you loud and clear.", "acknowledge"},
      {EN, "Read you five, N172SP.", "acknowledge"},
      {EN, "N172SP, reading you five by five.", "acknowledge"},
      {EN, "Five by five, N172SP.", "acknowledge"},
      {ES, "LV-ABC, lo copio fuerte y claro.", "acknowledge"},
      {ES, "Lo escucho cinco, LV-ABC.", "acknowledge"},
      {ES, "LV-ABC, lo recibo cinco por cinco.", "acknowledge"},
      // Readability given and a check asked back: either would be a guess.
      {ES, "Lo copio cinco, ¿me copia usted?", "none"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, TrafficReports) {
  const Call calls[] = {
      {EN, "N172SP, traffic in sight.", "report_traffic"},
      {EN, "N172SP, traffic is in sight.", "report_traffic"},
      {EN, "N172SP, have the Cessna in sight, number two.", "report_traffic"},
      {EN, "N172SP, negative contact.", "report_traffic"},
      {EN, "N172SP, traffic insight, will follow.", "report_traffic"},
      {ES, "LV-ABC, tránsito a la vista.", "report_traffic"},
      {ES, "LV-ABC, tengo a la vista el tránsito.", "report_traffic"},
      {ES, "LV-ABC, tengo el Cessna a la vista, número dos.", "report_traffic"},
      {ES, "LV-ABC, tráfico a la vista, lo sigo.", "report_traffic"},
      {ES, "LV-ABC, negativo contacto.", "report_traffic"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, SpecificRequestsShadowedByAGeneralWord) {
  const Call calls[] = {
      {EN, "N172SP request special V F R departure.", "request_special_vfr"},
      {EN, "N172SP, request special VFR clearance to leave the zone to the north.", "request_special_vfr"},
      {EN, "N172SP request class bravo clearance, northbound.", "request_zone_transit"},
      {EN, "N172SP, request transit of the class Charlie airspace at 2500 feet.", "request_zone_transit"},
      {EN, "N172SP approaching clearance limit, request further clearance.", "request_instructions"},
      {EN, "N172SP, request further instructions, approaching the clearance limit.", "request_instructions"},
      {EN, "N172SP, request departure clearance, information Bravo.", "request_clearance"},
      {EN, "N172SP, de-icing complete, ready for departure.", "none"},
      {EN, "N172SP de-icing finished, ready.", "none"},
      {EN, "N172SP, deicing complete.", "none"},
      {ES, "LV-ABC, solicito autorización VFR especial para abandonar la zona.", "request_special_vfr"},
      {ES, "LV-ABC, solicito permiso de transito por el ctr rumbo norte.", "request_zone_transit"},
      {ES, "LV-ABC, solicito permiso de tránsito por su zona a 2000 pies.", "request_zone_transit"},
      {ES, "LV-ABC llegando al límite de autorización, solicito autorización posterior.", "request_instructions"},
      {ES, "LV-ABC solicito autorizacion de salida informacion charlie.", "request_clearance"},
      {ES, "LV-ABC, deshielo terminado, listos.", "none"},
      {ES, "LV-ABC, finalizado el deshielo, listos para despegar.", "none"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, CompoundRequests) {
  const Call calls[] = {
      {EN, "N172SP request taxi and a squawk code.", "none"},
      {EN, "N172SP request start and push.", "none"},
      {EN, "N172SP, request start up and taxi.", "none"},
      {EN, "N172SP, request start up and push back.", "request_pushback"},
      {ES, "LV-ABC, solicito rodaje y código transpondedor.", "none"},
      {ES, "LV-ABC solicito rodaje y transponder.", "none"},
      {ES, "LV-ABC, solicito puesta en marcha y rodaje.", "none"},
      {ES, "LV-ABC, solicito puesta en marcha y remolque.", "request_pushback"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, TheSpanishGroundStationWord) {
  const Call calls[] = {
      {ES, "Rodaje, LV-ABC, solicito información ATIS.", "request_atis"},
      {ES, "Rodaje San Fernando, LV-ABC, solicito puesta en marcha.", "request_startup"},
      {ES, "San Fernando Rodaje, LV-ABC en plataforma, solicito puesta en marcha.", "request_startup"},
      {ES, "Rodaje, LV-ABC, solicito autorización de ruta a Rosario.", "request_clearance"},
      {ES, "Rodaje, LV-ABC, solicito rodaje.", "request_taxi"},
      // Read-backs that begin with the same word and a runway.
      {ES, "Rodaje pista 23 por alfa, LV-ABC.", "readback"},
      {ES, "Rodaje a pista 05 vía bravo, mantener fuera de pista 05, LV-ABC.", "readback"},
      {ES, "Rodar a punto de espera pista 23 por calle charlie, LV-ABC.", "readback"},
      // The instructor's taxi read-back for the pilot, as its template words it.
      {ES, "Rodamos al punto de espera pista dos tres vía Bravo, Alfa, Lima Victor Alfa Bravo Charlie.", "readback"},
      {ES, "Rodamos al punto de espera pista 23 vía B A, LV-ABC.", "readback"},
  };
  expect_right_or_declined(calls);
}

TEST(RulesDeclines, ReadBacksThatCarryReportWords) {
  const Call calls[] = {
      {EN, "Taxi to holding point runway 27 via alpha, holding short of runway 27, squawk 4521, QNH 1013, N172SP.",
       "readback"},
      {EN, "Holding short of runway two seven, squawk four five two one, QNH one zero one three, N172SP.", "readback"},
      {EN, "Join left downwind runway 27, N172SP.", "readback"},
      {EN, "Join right base runway 09, report final, N172SP.", "readback"},
      {EN, "Level 5000, N172SP.", "report_level"},
      {EN, "N172SP, level three thousand.", "report_level"},
      {ES, "Rodaje a punto de espera pista 23 por alfa, manteniendo fuera de pista 23, transpondedor 4521, QNH 1013, "
           "LV-ABC.",
       "readback"},
      {ES, "Mantenemos fuera de pista 05, transpondedor 2713, qnh 1015, LV-ABC.", "readback"},
      {ES, "A básica derecha pista 05, notifico final, LV-ABC.", "readback"},
      {ES, "Ingreso viento en cola pista 23, LV-ABC.", "readback"},
      {ES, "LV-ABC nivelado a 3000 pies.", "report_level"},
      {ES, "Nivel 090, LV-ABC.", "report_level"},
  };
  expect_right_or_declined(calls);
}

// Read-backs the keyword rules took for another kind: a taxi instruction read
// back is no taxi request, a runway and its hold short no holding report.
TEST(RulesDeclines, ReadBacksThatSoundLikeRequests) {
  const Call calls[] = {
      {ES, "Rodaje a pista 13, LV-ABC.", "readback"},
      {ES, "Ruedo a pista 13, LV-ABC.", "readback"},
      {EN, "Taxi to runway 28R, N172SP.", "readback"},
      {ES, "Pista 05, mantenemos fuera de pista 23, LV-ABC.", "readback"},
      {EN, "Runway 05, holding short of runway 23, N172SP.", "readback"},
  };
  expect_right_or_declined(calls);
}

// The read-back reader takes runways, hold shorts, codes and QNH only: a
// read-back that also says a level, heading, radial or frequency is left to
// the model rather than judged on the items the reader took.
TEST(RulesDeclines, ReadBacksWithItemsTheReaderDoesNotTake) {
  for (const Call& c : std::initializer_list<Call>{
           {EN, "Climbing to 5500, QNH 1013, N172SP.", "none"},
           {EN, "Runway 28R, heading 270, N172SP.", "none"},
           {EN, "Runway 23, radial 100, N172SP.", "none"},
           {EN, "Ground 121.7, N172SP.", "none"},
           {ES, "Ascendiendo a 5500, QNH 1013, LV-ABC.", "none"},
           {ES, "Pista 23, 4500 pies, QNH 1013, LV-ABC.", "none"},
       }) {
    const std::string_view callsign = c.spanish ? "LV-ABC" : "N172SP";
    for (const std::string& form : {std::string(c.heard), normalised(c)}) {
      const std::optional<Intent> got = rules::classify_fast_path(form, c.spanish, callsign);
      EXPECT_FALSE(got && got->get_if<Readback>() != nullptr) << "\"" << form << "\" -> " << intent::kind_name(*got);
    }
  }
}

TEST(RulesDeclines, PositionReportsThatNameARunwayOrTaxiway) {
  const Call calls[] = {
      {EN, "N172SP, downwind runway 27.", "report_position"},
      {EN, "N172SP, left base runway 09.", "report_position"},
      {EN, "N172SP, vacated runway 27 via alpha.", "report_vacated"},
      {EN, "N172SP, clear of runway 27 at charlie.", "report_vacated"},
      {ES, "LV-ABC, en final pista 23.", "report_position"},
      {ES, "LV-ABC, tramo con el viento pista 05.", "report_position"},
      {ES, "LV-ABC, pista 23 libre por calle bravo.", "report_vacated"},
      {ES, "LV-ABC, liberamos la pista 23 por alfa.", "report_vacated"},
      {ES, "LV-ABC, libre de pista 05 por charlie.", "report_vacated"},
  };
  expect_right_or_declined(calls);
}

// Where a call carries a figure, a kind that drops it is as wrong as another
// kind: the QNH confirmed, the destination of a clearance.
TEST(RulesDeclines, FiguresAreKeptOrTheCallDeclined) {
  struct Figure {
    bool spanish;
    std::string_view heard;
    Intent kept;
  };
  const Figure figures[] = {
      {EN, "Confirm QNH 1013.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {EN, "Confirm QNH is 1013.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {EN, "Confirm 1013 QNH.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {EN, "QNH 1013.", Readback{{}, {element::QnhHpa{1013}}}},
      {ES, "Confirmo QNH uno cero uno tres.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {ES, "Confirme QNH 1013.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {ES, "Solicito confirmar QNH 1015.", RequestWeather{{}, text("qnh"), {}, U16Slot{1015, 0.9F}}},
      {EN, "Request clearance to Rosario.", RequestClearance{{}, text("rosario")}},
      {ES, "Solicito autorización de ruta a Córdoba.", RequestClearance{{}, text("córdoba")}},
      {ES, "Solicito autorizacion a cordoba.", RequestClearance{{}, text("cordoba")}},
      {EN, "Request IFR clearance San Fernando.", RequestClearance{{}, text("san fernando")}},
      // A QNH the pilot says he has is confirmed or corrected, not taken as read back.
      {ES, "Tengo QNH 1013.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {EN, "We have QNH 1013.", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
  };
  for (const Figure& f : figures) {
    const Call call{f.spanish, f.heard, ""};
    for (const std::string& form : {std::string(f.heard), normalised(call)}) {
      const std::optional<Intent> got = rules::classify_fast_path(form, f.spanish, std::nullopt);
      if (got) {
        EXPECT_EQ(*got, f.kept) << form;
      }
    }
  }
}

// The guards decline only where another signal stands beside the words: the
// plain calls still classify, with their slots.
TEST(RulesDeclines, ThePlainCallsStillClassify) {
  struct Plain {
    bool spanish;
    std::string_view heard;
    Intent expected;
  };
  const Plain plain[] = {
      {ES, "solicito remolque", RequestPushback{{}, flag(false), flag(false)}},
      {EN, "request start up and push back", RequestPushback{{}, flag(false), flag(true)}},
      {EN, "request deicing", RequestDeicing{{}, flag(false)}},
      {EN, "holding short", ReportHoldingShort{}},
      {ES, "mantengo fuera de pista 29", ReportHoldingShort{}},
      {ES, "mantenemos fuera de pista 05 transpondedor 2713 qnh 1015",
       Readback{{}, {element::HoldShort{"05"}, element::Squawk{2713}, element::QnhHpa{1015}}}},
      {EN, "radio check how do you read", RadioCheck{}},
      {ES, "torre san fernando L V A B C buenas tardes", InitialContact{}},
      {ES, "hasta luego", FrequencyChange{}},
      {EN, "leaving the frequency", FrequencyChange{}},
      {EN, "reporting severe turbulence", ReportHazard{{}, text("turbulence"), text("severe")}},
      {EN, "request departure from runway 27", RequestTakeoff{{}, text("27")}},
      {EN, "request takeoff clearance runway 27", RequestTakeoff{{}, text("27")}},
      {ES, "solicito rodaje para pista 11", RequestTaxi{{}, text("11")}},
      {ES, "rodaje a plataforma", RequestTaxi{}},
      {ES, "L V A B C listo para copiar", RequestClearance{}},
      {EN, "ready to copy ifr clearance", RequestClearance{}},
      {ES, "aerodromo a la vista solicito aterrizaje", RequestLanding{}},
      {EN, "downwind runway 27", ReportPosition{{}, text("downwind")}},
      {EN, "runway 27 squawk 4521", Readback{{}, {element::Runway{"27"}, element::Squawk{4521}}}},
      {ES, "nivelados", ReportManoeuvre{{}, text("level")}},
      {ES, "confirmo qnh 1013", RequestWeather{{}, text("qnh"), {}, U16Slot{1013, 0.9F}}},
      {ES, "estoy perdido", ReportLost{{}, flag(false), {}}},
  };
  for (const Plain& p : plain) {
    EXPECT_EQ(rules::classify_fast_path(p.heard, p.spanish, std::nullopt), std::optional<Intent>(p.expected))
        << p.heard;
  }
}

}  // namespace
