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

namespace avrel::phraseology {
namespace {

const std::filesystem::path kSeed = AVREL_PHRASE_SEED;

const Catalog& seed() {
  static const Catalog catalog = [] {
    Catalog c;
    auto r = c.load_dir(kSeed);
    EXPECT_TRUE(r) << (r ? "" : r.error().describe());
    return c;
  }();
  return catalog;
}

// The fewest slots a controller gives, and every slot it may give.
SlotMap minimal_slots(Language language) {
  return {{"callsign", operators::spoken_callsign("LV-ABC", language)},
          {"station", language == Language::Spanish ? "Aeroparque Rodaje" : "Aeroparque Ground"},
          {"runway", number::runway_designator("13", language)},
          {"taxiways", "Alfa, Bravo"}};
}

SlotMap full_slots(Language language) {
  SlotMap slots = minimal_slots(language);
  slots["hold_short"] = number::runway_designator("31", language);
  slots["qnh"] = number::qnh(1013, language);
  slots["squawk"] = number::squawk(4321, language);
  slots["atis"] = "Alfa";
  slots["element"] = "Romeo Uniform November Whiskey Alfa Yankee";
  slots["greeting"] = language == Language::Spanish ? "buen día" : "good morning";
  return slots;
}

TEST(SeedCorpus, EveryIdRendersEveryWordingInBothLanguagesAndRegions) {
  const std::vector<std::string_view> ids = {"radio-check", "taxi-clearance", "readback-correct", "say-again"};
  for (const std::string_view id : ids) {
    for (const Language language : {Language::English, Language::Spanish}) {
      for (const std::string_view region : {"_base", "ar", "us"}) {
        const Entry* entry = seed().lookup(id, language_code(language), "ICAO", region);
        ASSERT_NE(entry, nullptr) << id << " " << language_code(language) << " " << region;
        for (const Template& wording : entry->collect_templates()) {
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
    EXPECT_NE(seed().entries().find(CatalogKey{std::string(id), "en", "icao", "_base"}), seed().entries().end()) << id;
    EXPECT_NE(seed().entries().find(CatalogKey{std::string(id), "es", "icao", "_base"}), seed().entries().end()) << id;
  }
}

TEST(SeedCorpus, TaxiClearanceReadsAsAControllerSaysIt) {
  const Entry* en = seed().lookup("taxi-clearance", "en", "ICAO", "_base");
  ASSERT_NE(en, nullptr);
  EXPECT_TRUE(en->expects_readback());
  EXPECT_EQ(template_::render(en->pick_variant(0.5F), full_slots(Language::English)).value_or("?"),
            "Lima Victor Alfa Bravo Charlie, taxi to holding point runway one three via Alfa, Bravo, hold short of "
            "runway three one, information Alfa is current, QNH one zero one three, squawk four three two one.");
  const Entry* ar = seed().lookup("taxi-clearance", "es", "ICAO", "ar");
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(ar->region, "ar");
  EXPECT_EQ(template_::render(ar->pick_variant(0.5F), minimal_slots(Language::Spanish)).value_or("?"),
            "Lima Victor Alfa Bravo Charlie, ruede al punto de espera pista uno tres por Alfa, Bravo.");
  EXPECT_FALSE(seed().expects_readback("say-again", "es", "ar"));

  // A route crossing further runways holds short of each, in every language and region.
  struct Crossing {
    std::string_view language, region, words;
  };
  for (const Crossing& k : {Crossing{"en", "_base", "hold short of runway three one, hold short of runway zero four, "},
                            Crossing{"es", "_base", "mantenga fuera de pista tres uno, mantenga fuera de pista cero cuatro, "},
                            Crossing{"es", "ar", "mantenga antes de pista tres uno, mantenga antes de pista cero cuatro, "}}) {
    const Language language = k.language == "es" ? Language::Spanish : Language::English;
    SlotMap slots = full_slots(language);
    slots["hold_short_more"] = number::runway_designator("04", language);
    const Entry* entry = seed().lookup("taxi-clearance", k.language, "ICAO", k.region);
    ASSERT_NE(entry, nullptr) << k.region;
    for (const Template& wording : entry->collect_templates()) {
      const auto text = template_::render(wording, slots);
      ASSERT_TRUE(text) << k.region;
      EXPECT_NE(text->find(k.words), std::string::npos) << *text;
    }
  }
}

}  // namespace
}  // namespace avrel::phraseology
