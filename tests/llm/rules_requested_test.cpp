// Requested kinds, and the call-up, acknowledgement and squawk-request tests.

#include <avrel/llm/rules_callup.hpp>
#include <avrel/llm/rules_requested.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "rules_test_support.hpp"

namespace {

using namespace avrel::llm;
using namespace avrel::llm::rules;
using rules_test::tokens;
using K = IntentKind;

std::vector<IntentKind> kinds_of(std::string_view text, bool asks) {
  const RequestedKinds kinds = requested_kinds(tokens(text), asks);
  return std::vector<IntentKind>(kinds.begin(), kinds.end());
}

TEST(RulesRequested, KindsInTheirFixedOrder) {
  struct Case {
    std::string_view text;
    bool asks;
    std::vector<IntentKind> kinds;
  };
  const Case cases[] = {
      {"", true, {}},
      {"solicito rodaje", true, {K::request_taxi}},
      {"rodaje", false, {}},
      {"rodaje a plataforma", false, {K::request_taxi}},
      {"vuelvo listo para rodar", false, {}},
      {"vuelvo listo rodaje pista", false, {K::request_taxi}},
      {"puesta en marcha", false, {}},
      {"para puesta en marcha", false, {K::request_startup}},
      {"notifico listo para puesta en marcha", false, {}},
      {"listo para despegar", false, {K::request_takeoff}},
      {"listo para despegar permiso de transito", false, {K::request_clearance}},
      {"solicito rodaje salida", true, {K::request_taxi}},
      {"solicito rodaje salida en condiciones", true, {K::request_taxi}},  // taxi word: not ready
      {"solicito salida", true, {K::request_takeoff}},
      {"incorporarme al circuito", false, {K::request_join}},
      {"incorporarme al circuito", true, {K::request_join}},
      {"rodaje incorporarme al circuito", false, {}},
      // The station named at the head asks for nothing.
      {"san fernando rodaje lv abc solicito puesta en marcha", true, {K::request_startup}},
      {"rodaje lv abc solicito rodaje", true, {K::request_taxi}},
      {"paine clearance n172sp request start up", true, {K::request_startup}},
      {"aerodromo a la vista", false, {K::request_landing}},
      {"request full stop", true, {K::request_landing}},
      {"listo para copiar", false, {K::request_clearance}},
      {"ready to copy", false, {}},
      {"ready to copy", true, {K::request_clearance}},
      {"atis", false, {K::request_atis}},
      {"informacion", false, {K::request_atis}},
      {"solicito informacion de transito", true, {}},
      {"solicito atis copiado", true, {}},
      {"solicito meteo", true, {K::request_atis}},
      {"solicito puesta en marcha y despegue", true, {K::request_startup, K::request_takeoff}},
      {"say again request taxi and takeoff clearance atis",
       true,
       {K::say_again, K::request_taxi, K::request_takeoff, K::request_clearance, K::request_atis}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kinds_of(c.text, c.asks), c.kinds) << c.text << " asks=" << c.asks;
  }
}

TEST(RulesCallup, InitialContact) {
  const std::optional<std::string_view> own = "N172SP";
  const OptText slot = rules_test::text("N172SP");
  struct Case {
    std::string_view text;
    bool contact;
    std::optional<char32_t> letter;
  };
  const Case cases[] = {
      {"torre buenas tardes n172sp", true, std::nullopt},
      {"torre n172sp informacion bravo", true, U'B'},
      {"torre n172sp information k", true, U'K'},
      {"torre n172sp informacion", false, std::nullopt},
      {"n172sp", false, std::nullopt},
      {"torre n172sp solicito rodaje", false, std::nullopt},
      {"rodaje n172sp", true, std::nullopt},
      {"torre n172sp uno dos tres", true, std::nullopt},
      {"torre n172sp volando sobre el lago azul", false, std::nullopt},
      {"torre n172sp volando sobre lago", true, std::nullopt},  // three stray words are tolerated
      {"tower n172sp on 118.3", false, std::nullopt},
      {"good morning", false, std::nullopt},
      {"ground cessna x", true, std::nullopt},
      // The controller's own delivery names, a request word after the callsign.
      {"ezeiza autorizaciones n172sp", true, std::nullopt},
      {"paine clearance n172sp", true, std::nullopt},
      {"n172sp autorizacion de ruta", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<Intent> got = initial_contact(tokens(c.text), own, slot);
    ASSERT_EQ(got.has_value(), c.contact) << c.text;
    if (got) {
      const auto* contact = got->get_if<InitialContact>();
      ASSERT_NE(contact, nullptr);
      EXPECT_EQ(contact->callsign, slot);
      EXPECT_EQ(contact->atis_letter.has_value(), c.letter.has_value()) << c.text;
      if (contact->atis_letter && c.letter) {
        EXPECT_EQ(contact->atis_letter->value, *c.letter);
        EXPECT_EQ(contact->atis_letter->confidence, 0.9F);
      }
    }
  }
}

TEST(RulesCallup, Acknowledgement) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> callsign;
    bool ack;
  };
  const Case cases[] = {
      {"roger", "N172SP", true},
      {"copy", "N172SP", false},
      {"ok", "N172SP", false},
      {"copy n172sp", "N172SP", true},
      {"gracias n172sp", "N172SP", true},
      {"copy n172sp", std::nullopt, false},
      {"roger runway 27", "N172SP", false},
      {"wilco 2 alfa", std::nullopt, true},
      {"n172sp", "N172SP", false},
      {"alfa bravo 27", std::nullopt, false},
      {"", "N172SP", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_acknowledgement(tokens(c.text), c.callsign), c.ack) << c.text;
  }
}

TEST(RulesCallup, SquawkRequest) {
  struct Case {
    std::string_view text;
    bool asks;
  };
  const Case cases[] = {
      {"request squawk", true},
      {"request squawk 4521", false},
      {"confirm squawk 4521", true},
      {"que codigo transponder", true},
      {"request code", true},
      {"solicito codigo de transpondedor", true},
      {"necesito el codigo del qnh", false},
      {"request taxi and squawk", false},
      {"squawk 4521", false},     // a read-back: no asking word
      {"dame codigo de", false},  // "codigo de" at the end
      {"dame codigo de respuesta", false},
      {"squawk 4521?", true},
      {"request squawk information atis", true},  // ATIS kinds do not count
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asks_squawk(tokens(c.text), c.text), c.asks) << c.text;
  }
}

}  // namespace
