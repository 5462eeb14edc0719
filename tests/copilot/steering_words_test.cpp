// The pilot's words that steer the guidance and the EFB message read-out.

#include <avrel/copilot/efb_message_words.hpp>
#include <avrel/copilot/guidance_words.hpp>

#include <gtest/gtest.h>

namespace avrel::copilot::instructor {
namespace {

std::string name_of(const std::optional<GuidanceWords>& w) {
  return w ? std::string(guidance_words_name(*w)) : std::string("none");
}

TEST(GuidanceWords, ClassifiesTheUtterances) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"Shut up", "stop-quiet"},
      {"cállate por favor", "stop-quiet"},
      {"that's enough", "stop"},
      {"Stop", "stop"},
      {"ya está", "stop"},
      {"Don't stop", "none"},  // a negation
      {"no pares", "none"},
      {"stop and go", "none"},
      {"full stop", "none"},
      {"parada completa", "none"},
      {"What do I do now, stop?", "none"},  // a question word first
      {"pause", "pause"},
      {"hold on", "pause"},
      {"hold on a second", "none"},  // "hold on" is only the whole utterance
      {"resume", "resume"},
      {"sigamos", "resume"},
      {"deviations only", "deviations-only"},
      {"solo los desvíos", "deviations-only"},
      {"talk me through everything", "everything"},
      {"entrada directa", "entry-request"},
      {"entrada", "none"},
      {"legs of 2 minutes", "hold-change"},
      {"three laps", "hold-change"},
      {"2 minutes", "none"},  // no leg word
      {"make it right", "none"},  // no turn word
      {"right turns", "hold-change"},
      {"let's do a steep turn to the right", "none"},  // another drill asked for, not a hold's side
      {"hagamos un viraje escarpado a la izquierda", "none"},
      {"let's do a holding with right turns", "hold-change"},
      {"", "none"},
  };
  for (const auto& [said, expected] : cases) EXPECT_EQ(name_of(classify_guidance_words(said)), expected) << said;
}

TEST(GuidanceWords, ReadsHoldNumbers) {
  struct Case {
    std::string_view said;
    std::optional<double> leg;
    std::optional<std::uint8_t> laps;
    TurnSide side;
  };
  const std::vector<Case> cases = {
      {"legs of 90 seconds", 90.0, std::nullopt, TurnSide::none},
      {"legs of one minute and a half", 90.0, std::nullopt, TurnSide::none},
      {"un minuto y medio por tramo", 90.0, std::nullopt, TurnSide::none},
      {"half a minute legs", 30.0, std::nullopt, TurnSide::none},
      {"2,5 minutos por pierna", 150.0, std::nullopt, TurnSide::none},
      {"tramos de 2 minutos, tres vueltas", 120.0, 3, TurnSide::none},
      {"right turns", std::nullopt, std::nullopt, TurnSide::right},
  };
  for (const auto& c : cases) {
    const auto w = classify_guidance_words(c.said);
    ASSERT_TRUE(w && std::holds_alternative<GuidanceHold>(*w)) << c.said;
    const HoldRequest& h = std::get<GuidanceHold>(*w).hold;
    EXPECT_EQ(h.leg_seconds, c.leg) << c.said;
    EXPECT_EQ(h.laps, c.laps) << c.said;
    EXPECT_EQ(h.side, c.side) << c.said;
  }
  // A fraction or more than 255 laps is no lap count, and then nothing was given.
  EXPECT_EQ(parse_drill_numbers(split_words("1.5 laps")), std::nullopt);
  EXPECT_EQ(parse_drill_numbers(split_words("300 laps")), std::nullopt);
  // Both sides named is no side.
  EXPECT_EQ(parse_drill_numbers(split_words("left and right turns")), std::nullopt);
}

TEST(GuidanceWords, SplitsAtEverythingButLettersDigitsAndADecimalMark) {
  EXPECT_EQ(split_words("don't stop"), (std::vector<std::string>{"don", "t", "stop"}));
  EXPECT_EQ(split_words("2,5 min. ¡Ñandú!"), (std::vector<std::string>{"2.5", "min", "ñandu"}));
  EXPECT_EQ(split_words("a,b 3, 4"), (std::vector<std::string>{"a", "b", "3", "4"}));
  EXPECT_TRUE(split_words(" ,.; ").empty());
}

std::string efb_name(const std::optional<EfbMessageWords>& w) {
  return w ? std::string(efb_message_words_name(*w)) : std::string("none");
}

TEST(EfbMessageWords, PhrasesAlwaysShortRepliesOnlyWhileReading) {
  struct Case {
    std::string_view said;
    std::string_view idle;     // nothing being read
    std::string_view reading;  // a read-out with messages waiting
  };
  const std::vector<Case> cases = {
      {"Read my messages", "read-messages", "read-messages"},
      {"¿Tengo mensajes?", "read-messages", "read-messages"},
      {"stop reading", "stop-reading", "stop-reading"},
      {"next message", "next-message", "next-message"},
      {"Skip", "none", "next-message"},
      {"saltealo por favor", "none", "next-message"},
      {"Ok, para por favor", "none", "stop-reading"},
      {"ya está", "none", "stop-reading"},
      {"para en el siguiente punto", "none", "none"},  // not every word is a stop word or filler
      {"please", "none", "none"},                      // only fillers
      {"unreadable messages", "none", "none"},         // "read messages" is not a word run here
  };
  for (const auto& c : cases) {
    EXPECT_EQ(efb_name(classify_efb_message_words(c.said, false)), c.idle) << c.said;
    EXPECT_EQ(efb_name(classify_efb_message_words(c.said, true)), c.reading) << c.said;
  }
}

}  // namespace
}  // namespace avrel::copilot::instructor
