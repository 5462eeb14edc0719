// The corpus the programs ship: it loads strictly, and every template id the
// controllers ask for so far renders, with every wording, in both languages
// in the base region and in the Argentine overlay.
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/operators.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "languages.hpp"

namespace avrel::phraseology {
namespace {

using test_languages::EN;
using test_languages::ES;

// The build has to define AVREL_PHRASE_SEED as a string, or this line does not compile. The
// phrase-render test passes the same macro on its command line, so both suites work on one corpus.
const std::filesystem::path kSeed = AVREL_PHRASE_SEED;

// The corpus is loaded on the first call and then shared by all tests here through a const
// reference, so no test can change what another sees. A load failure is reported only in the test
// that happens to call first; later tests get whatever catalog resulted and fail on their own
// lookups.
const Catalog& seed() {
  static const Catalog catalog = [] {
    Catalog c;
    auto r = c.load_dir(kSeed);
    // EXPECT and not ASSERT, because ASSERT leaves with a bare return and this lambda has to
    // return a Catalog. The error is read only when the load failed.
    EXPECT_TRUE(r) << (r ? "" : r.error().describe());
    return c;
  }();
  return catalog;
}

// The fewest slots a controller gives, and every slot it may give.
SlotMap minimal_slots(Language language) {
  // Values go in as spoken words, since a template inserts them as text: LV-ABC becomes "Lima
  // Victor Alfa Bravo Charlie" and runway 13 "one three" or "uno tres". The taxiway names are the
  // same in both languages.
  return {{"callsign", operators::spoken_callsign("LV-ABC", language)},
          {"station", language == Language::Spanish ? "Aeroparque Rodaje" : "Aeroparque Ground"},
          {"runway", number::runway_designator("13", language)},
          {"taxiways", "Alfa, Bravo"}};
}

SlotMap full_slots(Language language) {
  // Building on the minimal map keeps the full one a superset of it. The result is the caller's
  // own copy, which the crossing case below extends with hold_short_more.
  SlotMap slots = minimal_slots(language);
  slots["hold_short"] = number::runway_designator("31", language);
  slots["qnh"] = number::qnh(1013, language);
  slots["squawk"] = number::squawk(4321, language);
  slots["atis"] = "Alfa";
  // These are the letters of RUNWAY, the form speakable_text gives that word in spoken_test.cpp.
  // The Spanish map carries the same text.
  slots["element"] = "Romeo Uniform November Whiskey Alfa Yankee";
  slots["greeting"] = language == Language::Spanish ? "buen día" : "good morning";
  return slots;
}

// Four ids, two languages and three regions make 24 lookups, and each entry found has all its
// wordings rendered twice. Going through collect_templates rather than pick_variant means a rarely
// picked wording cannot hide a mistake.
TEST(SeedCorpus, EveryIdRendersEveryWordingInBothLanguagesAndRegions) {
  const std::vector<std::string_view> ids = {"radio-check", "taxi-clearance", "readback-correct", "say-again"};
  for (const std::string_view id : ids) {
    for (const Language language : {Language::English, Language::Spanish}) {
      for (const std::string_view region : {"_base", "ar", "us"}) {
        // The phraseology is asked for as "ICAO" while the keys checked at the end of this test
        // hold "icao", so the lookup has to bridge that difference in case.
        const Entry* entry = seed().lookup(id, language_code(language), "ICAO", region);
        // ASSERT, because the entry is dereferenced on the next line.
        ASSERT_NE(entry, nullptr) << id << " " << language_code(language) << " " << region;
        for (const Template& wording : entry->collect_templates()) {
          // The minimal map proves that optional slots stand inside conditionals: a wording with
          // {qnh} outside {~ if qnh } fails here with MissingValue. The full map then renders the
          // bodies of those conditionals.
          for (const SlotMap& slots : {minimal_slots(language), full_slots(language)}) {
            auto text = template_::render(wording, slots);
            EXPECT_TRUE(text) << id << ": " << wording.source << ": " << (text ? "" : describe(text.error()));
          }
        }
      }
    }
  }
  // The base wording of every id exists for both languages, so every region finds one.
  for (const std::string_view id : ids) {
    // Searching the entries by exact key bypasses the region fallback of lookup, so this fails if
    // only an overlay holds the wording.
    EXPECT_NE(seed().entries().find(CatalogKey{std::string(id), "en", "icao", "_base"}), seed().entries().end()) << id;
    EXPECT_NE(seed().entries().find(CatalogKey{std::string(id), "es", "icao", "_base"}), seed().entries().end()) << id;
  }
}

// Compares whole sentences, so the order of the clauses and the commas between them are fixed as
// well as the words.
TEST(SeedCorpus, TaxiClearanceReadsAsAControllerSaysIt) {
  const Entry* en = seed().lookup("taxi-clearance", "en", "ICAO", "_base");
  ASSERT_NE(en, nullptr);
  EXPECT_TRUE(en->expects_readback());
  // The constant 0.5 has to select the same wording on every run for one exact sentence to be
  // expected; a corpus edit that changes which wording it selects changes this text too. A failed
  // render becomes "?" and shows up as an ordinary mismatch.
  EXPECT_EQ(template_::render(en->pick_variant(0.5F), full_slots(Language::English)).value_or("?"),
            "Lima Victor Alfa Bravo Charlie, taxi to holding point runway one three via Alfa, Bravo, hold short of "
            "runway three one, information Alfa is current, QNH one zero one three, squawk four three two one.");
  const Entry* ar = seed().lookup("taxi-clearance", "es", "ICAO", "ar");
  ASSERT_NE(ar, nullptr);
  // Lookup may answer with a base entry when a region has none of its own, so the region is
  // checked to prove that the Argentine overlay supplied the wording.
  EXPECT_EQ(ar->region, "ar");
  // With the minimal slots the sentence ends after the taxiways: the hold-short, information, QNH
  // and squawk clauses vanish together with their commas.
  EXPECT_EQ(template_::render(ar->pick_variant(0.5F), minimal_slots(Language::Spanish)).value_or("?"),
            "Lima Victor Alfa Bravo Charlie, ruede al punto de espera pista uno tres por Alfa, Bravo.");
  EXPECT_FALSE(seed().expects_readback("say-again", "es", "ar"));

  // A route crossing further runways holds short of each, in every language and region.
  struct Crossing {
    std::string_view language, region, words;
  };
  // The closing comma and space belong to the expected words, so another clause has to follow the
  // second hold short. The two Spanish rows differ in "fuera de" and "antes de", which makes the
  // "ar" row fail if the base wording answers instead.
  for (const Crossing& k : {Crossing{"en", "_base", "hold short of runway three one, hold short of runway zero four, "},
                            Crossing{"es", "_base", "mantenga fuera de pista tres uno, mantenga fuera de pista cero cuatro, "},
                            Crossing{"es", "ar", "mantenga antes de pista tres uno, mantenga antes de pista cero cuatro, "}}) {
    // The language is derived from the row's code, so the number words in the slots always match
    // the language looked up.
    const Language language = k.language == "es" ? Language::Spanish : Language::English;
    SlotMap slots = full_slots(language);
    slots["hold_short_more"] = number::runway_designator("04", language);
    const Entry* entry = seed().lookup("taxi-clearance", k.language, "ICAO", k.region);
    ASSERT_NE(entry, nullptr) << k.region;
    // Each wording is tried, and they may differ elsewhere in the sentence, so the test searches
    // for the clause instead of comparing the whole text.
    for (const Template& wording : entry->collect_templates()) {
      const auto text = template_::render(wording, slots);
      ASSERT_TRUE(text) << k.region;
      EXPECT_NE(text->find(k.words), std::string::npos) << *text;
    }
  }
}

// Wordings as a controller of the aerodrome's country says them: region "ar"
// for SAEZ, SABE and SADF, "us" for KSFO, KPVD and KSEA, "_base" elsewhere.
TEST(SeedCorpus, WordingsReadAsTheRegionSaysThem) {
  // The callsign is already in spoken form, so the expected sentences can be put together from the
  // same string that fills the slot.
  const std::string cs = "Lima Victor Alfa Bravo Charlie";
  struct Case {
    std::string_view id;
    Language language;
    std::string_view region;
    SlotMap slots;
    std::string want;
  };
  // Slots set to "1" are switches: a conditional asks only whether its slot has a non-blank value,
  // and the "1" itself appears in no expected sentence. Here climb selects the verb, "climb and
  // maintain" in region us and "climb to" in the base.
  const SlotMap climb_en{{"callsign", cs}, {"altitude", number::feet(3000, EN)}, {"climb", "1"}};
  const SlotMap climb_es{{"callsign", cs}, {"altitude", number::feet(3000, ES)}, {"climb", "1"}};
  const SlotMap descend_en{{"callsign", cs}, {"correction", number::feet(2500, EN)}, {"descend", "1"}};
  const SlotMap descend_es{{"callsign", cs}, {"correction", number::feet(2500, ES)}, {"descend", "1"}};
  // Without a climb or descend switch the correction is read alone, as "negative, runway one
  // three".
  const SlotMap runway_en{{"callsign", cs}, {"correction", "runway one three"}};
  const SlotMap traffic_es{{"callsign", cs}, {"oclock", "doce"}, {"distance", number::distance_miles(1, ES)},
                           {"relative", "trescientos pies por debajo"}, {"type_unknown", "1"}};
  // The switch same_level takes the place of the relative height given in the Spanish map above. A
  // distance of 1 also checks the singular, "one mile" and "una milla".
  const SlotMap traffic_en{{"callsign", cs}, {"oclock", "twelve"}, {"distance", number::distance_miles(1, EN)},
                           {"same_level", "1"}, {"type_unknown", "1"}};
  const SlotMap change_es{{"callsign", cs}, {"station", "Aeroparque Torre"}, {"runway", "uno tres"},
                          {"previous", "tres uno"}};
  const SlotMap crossing_es{{"callsign", cs}, {"station", "Ezeiza Torre"}, {"runway", "uno uno"}, {"expedite", "1"}};
  const SlotMap continue_es{{"callsign", cs}, {"station", "San Fernando Torre"}, {"runway", "cinco"}};
  // Serves both the start-up and the taxi request, which differ only in the closing words.
  const SlotMap startup_en{{"station", "Providence Ground"}, {"callsign", cs}, {"atis", "Alfa"},
                           {"aircraft", "Cessna one seventy-two"}};
  const SlotMap startup_es{{"station", "San Fernando Rodaje"}, {"callsign", cs}, {"atis", "Alfa"},
                           {"aircraft", "Cessna ciento setenta y dos"}};
  // The taxi-no-route sentence does not say the taxiways, so the value given for them has to be
  // ignored and not treated as an error.
  const SlotMap taxi_en{{"callsign", cs}, {"station", "Seattle Tacoma Ground"}, {"runway", "one six left"},
                        {"taxiways", "Bravo"}};
  // The numbers become words before they reach the template: visibility 16094 reads "one zero",
  // 4000 "four thousand" and 2992 "two niner niner two". The pressure travels in the slot qnh,
  // although the sentence for region us calls it "Altimeter".
  const SlotMap atis_us{{"station", "Providence"},
                        {"letter", "Alfa"},
                        {"time", "one two zero zero"},
                        {"runway", "one six"},
                        {"visibility", number::visibility_statute(16094)},
                        {"ceiling", number::grouped_words(4000, EN)},
                        {"cover", "broken"},
                        {"qnh", number::altimeter_inhg(2992)}};
  const SlotMap talk_down_en{{"callsign", cs}, {"distance", number::distance_miles(8, EN)}, {"no_acknowledge", "1"},
                             {"begin_descent", "1"}, {"glide_word", "on glide path"}};
  // The land switch adds the landing clearance with its runway, where the English map above
  // instead switches on the descent and no-acknowledge clauses.
  const SlotMap landing_es{{"callsign", cs}, {"distance", number::distance_miles(2, ES)}, {"land", "1"},
                           {"runway", "uno uno"}};
  const SlotMap downwind_us{{"station", "Paine Tower"}, {"callsign", cs}, {"runway", "three four left"}};
  const SlotMap downwind_es{{"station", "San Fernando Torre"}, {"callsign", cs}, {"runway", "dos tres"}};
  // Each row holds its own copy of the slot map, so one map can serve several regions. Rows that
  // share a map show that the region alone changes the wording.
  const std::vector<Case> cases = {
      // The simulated traffic's downwind call says the leg as the tower's own
      // "enter left downwind" does in region us; elsewhere the leg alone.
      {"pilot-downwind-call", EN, "us", downwind_us, "Paine Tower, " + cs + ", left downwind runway three four left."},
      {"pilot-downwind-call", EN, "_base", downwind_us, "Paine Tower, " + cs + ", downwind runway three four left."},
      {"pilot-downwind-call", EN, "ar", downwind_us, "Paine Tower, " + cs + ", downwind runway three four left."},
      {"pilot-downwind-call", ES, "ar", downwind_es,
       "San Fernando Torre, " + cs + ", en el tramo a favor del viento pista dos tres."},
      {"altitude-instruction", EN, "us", climb_en, cs + ", climb and maintain three thousand feet."},
      {"altitude-instruction", EN, "_base", climb_en, cs + ", climb to three thousand feet."},
      {"altitude-instruction", ES, "ar", climb_es, cs + ", ascienda a tres mil pies."},
      {"readback-incorrect", EN, "us", descend_en, cs + ", negative, descend and maintain two thousand five hundred feet."},
      {"readback-incorrect", EN, "_base", descend_en, cs + ", negative, descend to two thousand five hundred feet."},
      {"readback-incorrect", ES, "ar", descend_es, cs + ", negativo, descienda a dos mil quinientos pies."},
      {"readback-incorrect", EN, "us", runway_en, cs + ", negative, runway one three."},
      {"traffic-information", ES, "ar", traffic_es,
       cs + ", tránsito a las doce, una milla, trescientos pies por debajo, tipo no identificado."},
      {"traffic-information", EN, "us", traffic_en, cs + ", traffic twelve o'clock, one mile, same level, type unknown."},
      {"runway-change", ES, "ar", change_es, cs + ", Aeroparque Torre, cambio de pista en uso, de pista tres uno a pista uno tres."},
      {"runway-crossing-approved", ES, "ar", crossing_es,
       cs + ", Ezeiza Torre, cruce pista uno uno sin demora, tránsito en final, notifique libre."},
      {"continue-approach", ES, "ar", continue_es,
       cs + ", San Fernando Torre, continúe aproximación pista cinco, espere autorización para aterrizar en final corta."},
      {"pilot-startup-request", EN, "us", startup_en,
       "Providence Ground, " + cs + ", with information Alfa, Cessna one seventy-two, request start-up."},
      {"pilot-startup-request", ES, "ar", startup_es,
       "San Fernando Rodaje, " + cs + ", con información Alfa, Cessna ciento setenta y dos, solicito puesta en marcha."},
      {"pilot-taxi-request", EN, "_base", startup_en,
       "Providence Ground, " + cs + ", with information Alfa, Cessna one seventy-two, request taxi."},
      {"pilot-taxi-request", ES, "ar", startup_es,
       "San Fernando Rodaje, " + cs + ", con información Alfa, Cessna ciento setenta y dos, solicito rodaje."},
      {"taxi-no-route", EN, "us", taxi_en, cs + ", Seattle Tacoma Ground, runway one six left, taxi."},
      {"atis", EN, "us", atis_us,
       "Providence information Alfa, time one two zero zero. Runway one six. Visibility one zero. Ceiling four thousand "
       "broken. Altimeter two niner niner two. Advise on initial contact you have information Alfa."},
      {"radar-approach-advisory", EN, "us", talk_down_en,
       cs + ", eight miles from touchdown, on glide path, begin descent now, do not acknowledge further transmissions."},
      {"radar-approach-advisory", ES, "ar", landing_es,
       cs + ", a dos millas de la toma de contacto, autorizado a aterrizar pista uno uno."},
  };
  // A lookup that finds nothing ends the whole test, since the entry is needed next, while a wrong
  // sentence is recorded and the remaining rows still run.
  for (const Case& c : cases) {
    const Entry* entry = seed().lookup(c.id, language_code(c.language), "ICAO", c.region);
    ASSERT_NE(entry, nullptr) << c.id << " " << c.region;
    EXPECT_EQ(template_::render(entry->pick_variant(0.5F), c.slots).value_or("?"), c.want)
        << c.id << " " << language_code(c.language) << " " << c.region;
  }
}

}  // namespace
}  // namespace avrel::phraseology
