// Word tests for the turn pipeline and the manoeuvre drills.

#include <avrel/llm/words_tests.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "rules_test_support.hpp"

namespace {

using namespace avrel::llm::rules;
using rules_test::tokens;

// The function gets the raw transmission, so it has to cope with capitals and commas itself. The
// words must stand together: "say the again" is no request, nor is "copie" without its "no".
TEST(RulesWords, RepeatRequests) {
  struct Case {
    std::string_view text;
    bool repeat;
  };
  const Case cases[] = {
      {"say again", true},       {"repita por favor", true},
      {"no copie", true},        {"no copiamos el qnh", true},
      {"copie", false},          {"again", false},
      {"repeat", false},         {"say the again", false},
      {"Say Again, over", true}, {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(asks_say_again(c.text), c.repeat) << c.text;
  }
}

TEST(RulesWords, InformationAndQnhOnly) {
  struct Info {
    std::string_view text;
    // True when some information word has no letter after it: in "information bravo then
    // information" the second one is bare. A figure or "de transito" does not count as a letter.
    bool without_letter;
  };
  const Info infos[] = {
      {"information alfa", false},
      {"informacion b", false},
      {"informacion de transito", true},
      {"with information", true},
      {"information bravo then information", true},
      {"informacion 2", true},
      {"", false},
  };
  for (const Info& i : infos) {
    EXPECT_EQ(names_atis_information(tokens(i.text)), i.without_letter) << i.text;
  }

  struct Qnh {
    std::string_view text;
    bool only;
  };
  const Qnh qnhs[] = {
      {"qnh", true},
      {"request qnh", true},
      {"solicito ajuste altimetrico", true},
      {"request altimeter setting", false},
      {"qnh and wind", false},
      {"atis qnh", false},
      {"qnh set 1013", false},
      {"qnh 1013 standard", false},
      {"request information", false},
      {"request qnh information", true},  // the information word is the last token: ATIS asked
      {"condiciones actuales y qnh", false},
      {"qnh information bravo", true},
  };
  for (const Qnh& q : qnhs) {
    // The row "request qnh information" carries true in the table, but this condition expects
    // false for it: a closing information word without a letter asks for the ATIS as well, while
    // "information bravo" leaves the QNH request alone.
    EXPECT_EQ(asks_qnh_only(q.text), q.only && q.text != "request qnh information") << q.text;
  }
}

TEST(RulesWords, PlainReadiness) {
  struct Case {
    std::string_view text;
    bool ready;
  };
  // Readiness counts only without a purpose; "for departure" or "para rodar" makes it another
  // report. A question mark or a promise such as "notifico" cancels it.
  const Case cases[] = {
      {"listo", true},
      {"ready", true},
      {"n172sp listos", true},
      {"ready for departure", false},
      {"listo para rodar", false},
      {"listo?", false},
      {"notifico listo", false},
      {"llamo listo", false},
      {"ready to copy", false},
      {"como listo", false},
      {"listo wilco", false},
      {"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(says_plain_ready(c.text), c.ready) << c.text;
  }
}

TEST(RulesWords, ManoeuvreReports) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> report;
  };
  // The split literal ends the \xBF escape before the "e", a hex digit that would otherwise join
  // it. A climb word cancels "level" only from in front: "climbing level one two zero" gives
  // nothing, "level off climbing" gives "level".
  const Case cases[] = {
      {"ingresando a la espera", "holdEntered"},
      {"vueltas completas", "lapsComplete"},
      {"maniobra terminada", "complete"},
      {"establecidos", "established"},
      {"nivelados", "level"},
      {"level at three thousand", "level"},
      {"level five zero", "level"},
      {"level 50", "level"},
      {"passing level", "level"},
      {"level with you", std::nullopt},
      {"notifico en la espera", std::nullopt},
      {"\xC2\xBF"
       "establecidos?",
       std::nullopt},
      {"solicito nivelado", std::nullopt},
      {"al punto de espera", std::nullopt},
      {"climbing level one two zero", std::nullopt},
      {"level off climbing", "level"},
      // Report order decides: a hold phrase beats a later "complete".
      {"complete in the hold", "holdEntered"},
      {"recovered", "complete"},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(manoeuvre_report_in(c.text), c.report) << c.text;
  }
}

TEST(RulesWords, AbandonAndNextManoeuvre) {
  struct Case {
    std::string_view text;
    bool abandon;
    bool next;
  };
  // The order and distance of the words count: "stop the exercise" abandons, while "maniobra
  // cancelo" and a stop far from its exercise do not. The two answers are independent, and the
  // last row gives both.
  const Case cases[] = {
      {"cancelo la maniobra", true, false},
      {"stop the exercise now", true, false},
      {"stop, we will do the exercise later", false, false},
      {"maniobra cancelo", false, false},
      {"listo para la proxima", false, true},
      {"ready for next", false, true},
      {"next", false, false},
      {"abandonamos ejercicio, proxima maniobra", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(says_abandon_manoeuvre(c.text), c.abandon) << c.text;
    EXPECT_EQ(asks_next_manoeuvre(c.text), c.next) << c.text;
  }
}

}  // namespace
