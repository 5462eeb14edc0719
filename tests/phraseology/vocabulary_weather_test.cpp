/*
 * Checks the fixed vocabulary that fills the templates: short keys go in, and the English or
 * Spanish words for them come out. Station names and circuit legs also depend on the region, while
 * the other word tables need at most a key and a language. The weather part builds longer phrases
 * out of coded groups and cloud layers. Throughout, an empty string means that there is nothing to
 * say, so a caller has to test for it before placing the result in a sentence.
 */
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/phraseology/weather.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "languages.hpp"

namespace avrel::phraseology {
namespace {

using test_languages::EN;
using test_languages::ES;

TEST(Vocabulary, StationNamesByRegion) {
  struct Case {
    std::string_view facility;
    std::string_view region;
    std::string english;
    std::string spanish;
  };
  // A region without words of its own takes those of _base, as uy does for ground. Region us
  // changes only the English, giving "Clearance" and "Center" beside the base Spanish. Departure
  // has a Spanish name in ar but none in the base or in cl, where the result is empty. Facility
  // keys match by exact case, so "Tower" finds nothing.
  const std::vector<Case> cases = {
      {"ground", "ar", "Ground", "Rodaje"},         {"ground", "py", "Ground", "Rodaje"},
      {"ground", "pe", "Ground", "Superficie"},     {"ground", "mx", "Ground", "Terrestre"},
      {"ground", "uy", "Ground", "Control Terrestre"}, {"ground", "_base", "Ground", "Control Terrestre"},
      {"delivery", "mx", "Delivery", "Autorización"}, {"delivery", "es", "Delivery", "Autorizaciones"},
      {"delivery", "_base", "Delivery", "Entrega"}, {"delivery", "us", "Clearance", "Entrega"},
      {"approach", "pe", "Approach", "Radar"},
      {"approach", "ar", "Approach", "Aproximación"}, {"departure", "ar", "Departure", "Salida"},
      {"departure", "cl", "Departure", ""},         {"departure", "_base", "Departure", ""},
      {"control", "us", "Center", "Control"},       {"control", "_base", "Control", "Control"},
      {"tower", "ar", "Tower", "Torre"},            {"information", "ar", "Information", "Información"},
      {"Tower", "ar", "", ""},                      {"centre", "ar", "", ""},
      {"ground", "a", "Ground", "Control Terrestre"},  // only two-character keys are regions
  };
  for (const Case& c : cases) {
    // Both languages are checked for every row, because a region may change one and leave the
    // other alone.
    EXPECT_EQ(station_name(c.facility, c.region, EN), c.english) << c.facility << " " << c.region;
    EXPECT_EQ(station_name(c.facility, c.region, ES), c.spanish) << c.facility << " " << c.region;
  }
}

TEST(Vocabulary, WordTablesAndFallbacks) {
  struct Case {
    std::string label;
    // A plain function pointer lets one loop drive all the tables, so only functions with exactly
    // this signature fit in here. Those with other parameters are checked after the loop.
    std::string (*call)(std::string_view, Language);
    std::string_view key;
    std::string english;
    std::string spanish;
  };
  // Unknown keys are treated differently from table to table: "gnss" and "radar" come back as they
  // are, "balloons" becomes the general "activity", and the compass point "up" gives nothing. The
  // key is not always the spoken word: runway ice is asked for as "ice" and spoken "icy", and
  // "icy" as a key finds nothing. The two greeting tables are separate, so "night" is "good
  // evening" in one and "good day" in the other.
  const std::vector<Case> cases = {
      {"facility radar", facility_word, "radar", "radar", "radar"},
      {"facility centre", facility_word, "centre", "Control", "Control"},
      {"facility delivery", facility_word, "delivery", "Delivery", "Autorizaciones"},
      {"compass", compass_point_word, "southwest", "southwest", "sudoeste"},
      {"compass none", compass_point_word, "up", "", ""},
      {"ground loc", ground_location_word, "holding_point", "holding point runway", "punto de espera de pista"},
      {"activity", activity_word, "parachute", "parachute activity", "actividad paracaidista"},
      {"activity other", activity_word, "balloons", "activity", "actividad"},
      {"greeting", greeting_for_part_of_day, "night", "good evening", "buenas noches"},
      {"greeting dawn", greeting_for_part_of_day, "dawn", "good morning", "buen día"},
      {"controller greeting", controller_greeting, "night", "good day", "buenas noches"},
      {"controller greeting noon", controller_greeting, "noon", "", ""},
      {"cancellation", cancellation_phrase, "urgency", "urgency cancelled", "urgencia cancelada"},
      {"cancel target", cancel_target_phrase, "emergency", "distress", "emergencia"},
      {"cancel target none", cancel_target_phrase, "urgency", "", ""},
      {"hold", hold_entry_word, "offset", "offset", "desplazada"},
      {"glide", glide_path_phrase, "well_below", "well below glide path", "muy por debajo de la senda de planeo"},
      {"track", track_phrase, "slightly_left", "slightly left of track", "ligeramente a la izquierda del rumbo"},
      {"approach rnpAr", approach_type_phrase, "rnpAr", "RNP", "RNP"},
      {"approach locBc", approach_type_phrase, "locBc", "localizer back course", "localizador curso posterior"},
      {"approach gnss", approach_type_phrase, "gnss", "gnss", "gnss"},
      {"approach empty", approach_type_phrase, "", "", ""},
      {"ils cat", ils_category_phrase, "catIII", "category three", "categoría tres"},
      {"side", side_word, "right", "right", "derecha"},
      {"traffic", traffic_position_phrase, "on_runway", "traffic on the runway", "tránsito en pista"},
      {"reason", reason_phrase, "sequencing", "for sequencing", "por secuencia de tránsito"},
      {"runway ice", runway_condition_phrase, "ice", "icy", "con hielo"},
      {"runway icy", runway_condition_phrase, "icy", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(c.key, EN), c.english) << c.label;
    EXPECT_EQ(c.call(c.key, ES), c.spanish) << c.label;
  }
  // The key is written "lnavVnav" and the spoken form is in capitals; a key without a word gives
  // an empty string here too.
  EXPECT_EQ(approach_minima_word("lnavVnav"), "LNAV VNAV");
  EXPECT_EQ(approach_minima_word("LPV"), "");
  EXPECT_EQ(surface_word(ES), "superficie");
}

TEST(Vocabulary, HeightsAndCircuitLegs) {
  // Zero counts as above, in both languages.
  EXPECT_EQ(feet_above_below(0, EN), "zero feet above");
  EXPECT_EQ(feet_above_below(0, ES), "cero pies por encima");
  EXPECT_EQ(feet_above_below(-500, EN), "five hundred feet below");
  EXPECT_EQ(feet_above_below(-300, ES), "trescientos pies por debajo");
  // The lowest 32-bit value has no positive counterpart in its own type: its size, 2147483648,
  // fits only once it is unsigned. Negating the int directly would overflow.
  EXPECT_EQ(feet_above_below(INT32_MIN, EN), number::grouped_words(2147483648U, EN) + " feet below");
  struct Case {
    std::string_view key;
    std::string_view region;
    std::string spanish;
  };
  // Spanish says the base leg as "base" in es and pe but as "básico" in ar and the base region,
  // and the downwind leg has a different phrase in each region listed. A capital in the key finds
  // nothing.
  const std::vector<Case> cases = {
      {"base", "es", "base"},           {"base", "pe", "base"},
      {"base", "ar", "básico"},         {"base", "_base", "básico"},
      {"downwind", "es", "viento en cola"}, {"downwind", "pe", "tramo con el viento"},
      {"downwind", "mx", "a favor del viento"}, {"downwind", "ar", "tramo a favor del viento"},
      {"upwind", "ar", "ascenso inicial"}, {"final", "es", "final"}, {"Base", "es", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(circuit_leg_phrase(c.key, c.region, ES), c.spanish) << c.key << " " << c.region;
  }
  // The English word is the plain one even though es has its own Spanish phrase.
  EXPECT_EQ(circuit_leg_phrase("downwind", "es", EN), "downwind");
  // The form without a region gives "básico", the same word as _base above.
  EXPECT_EQ(circuit_leg_phrase_default("base", ES), "básico");
  EXPECT_EQ(circuit_leg_phrase_default("crosswind", EN), "crosswind");
}

TEST(WeatherWording, PresentWeatherGroups) {
  struct Case {
    std::string_view group;
    std::string english;
    std::string spanish;
  };
  // Word order differs by language: the intensity comes first in English and last in Spanish, so
  // +TSRA gives "heavy thunderstorm with rain" and "tormenta con lluvia fuerte". MI, BC and PR all
  // turn fog into "shallow fog", while BL and DR are dropped and leave plain "snow". VC puts "in
  // the vicinity" at the end in both.
  const std::vector<Case> cases = {
      {"+TSRA", "heavy thunderstorm with rain", "tormenta con lluvia fuerte"},
      {"-SHRA", "light rain showers", "chubascos de lluvia débil"},
      {"VCTS", "thunderstorm in the vicinity", "tormenta en las proximidades"},
      {"TS", "thunderstorm", "tormenta"},
      {"FZFG", "freezing fog", "niebla engelante"},
      {"MIFG", "shallow fog", "niebla baja"},
      {"BCFG", "shallow fog", "niebla baja"},
      {"PRFG", "shallow fog", "niebla baja"},
      {"BLSN", "snow", "nieve"},
      {"DRSN", "snow", "nieve"},
      {"GS", "hail", "granizo"},
      {"BR", "mist", "neblina"},
      {"HZ", "haze", "bruma"},
      {"-DZ", "light drizzle", "llovizna débil"},
      {"VCFG", "fog in the vicinity", "niebla en las proximidades"},
      {"FU", "smoke", "humo"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(weather_group_phrase(c.group, EN), c.english) << c.group;
    EXPECT_EQ(weather_group_phrase(c.group, ES), c.spanish) << c.group;
  }
  // A group that cannot be worded in full gives nothing instead of a partial phrase: RASN is not
  // reduced to rain, and a sign or descriptor alone says nothing. Lower case is not accepted.
  for (const std::string_view none : {"VCSH", "SH", "RASN", "SHRASN", "SQ", "FC", "+VCSH", "+", "", "MI", "ra", "-"}) {
    EXPECT_EQ(weather_group_phrase(none, EN), "") << none;
    EXPECT_EQ(weather_group_phrase(none, ES), "") << none;
  }
}

TEST(WeatherWording, CloudLayers) {
  const std::string h2500_en = number::grouped_words(2500, EN);
  const std::string h2500_es = number::grouped_words(2500, ES);
  // The order is amount, cloud type, height. Spanish puts "a" before the height, and English joins
  // it directly.
  EXPECT_EQ(cloud_layer_phrase("scattered", 2500, "TCU", EN), "scattered towering cumulus " + h2500_en + " feet");
  EXPECT_EQ(cloud_layer_phrase("scattered", 2500, "TCU", ES),
            "nubes dispersas cúmulos en desarrollo a " + h2500_es + " pies");
  EXPECT_EQ(cloud_layer_phrase("broken", 1200, std::nullopt, EN), "broken one thousand two hundred feet");
  EXPECT_EQ(cloud_layer_phrase("broken", 1200, std::nullopt, ES), "nubosidad fragmentada a mil doscientos pies");
  EXPECT_EQ(cloud_layer_phrase("few", 3000, "CB", EN), "few cumulonimbus three thousand feet");
  EXPECT_EQ(cloud_layer_phrase("overcast", 800, "CB", ES), "cielo cubierto cumulonimbus a ochocientos pies");
  // Vertical visibility is not a cloud layer, so a cloud type given with it is ignored, and the
  // Spanish leaves out the "a".
  EXPECT_EQ(cloud_layer_phrase("vertical_visibility", 200, "TCU", EN), "vertical visibility two hundred feet");
  EXPECT_EQ(cloud_layer_phrase("vertical_visibility", 200, std::nullopt, ES), "visibilidad vertical doscientos pies");
  // A type other than TCU or CB, such as AC here, is left out, and the rest of the layer is still
  // said.
  EXPECT_EQ(cloud_layer_phrase("few", 1000, "AC", EN), "few one thousand feet");
  // Without a height there is no phrase at all, even for a known amount. The phrase-words case
  // "broken||CB" expects the same empty answer.
  EXPECT_EQ(cloud_layer_phrase("broken", std::nullopt, std::nullopt, EN), "");
  EXPECT_EQ(cloud_layer_phrase("", 1000, std::nullopt, EN), "");
  EXPECT_EQ(cloud_layer_phrase("Few", 1000, std::nullopt, EN), "");
}

}  // namespace
}  // namespace avrel::phraseology
