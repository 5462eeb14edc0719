// The aerodrome-model helpers: route points, airline numbers, alternates,
// frequencies, the TMA list, knowledge status, code matching, use and control
// with their sources, and the accent folding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "avrel/efb/aerodrome_model.hpp"

namespace {

namespace model = avrel::efb::model;
namespace efb = avrel::efb;

TEST(AerodromeModel, RoutePointsAndCallsigns) {
  struct TokenRow {
    std::string_view token;
    std::optional<std::string> code;
  };
  // A speed and level group is dropped only when complete: a letter, four digits, a letter and
  // three digits. M082F350 is a digit short, N012AF050 has a letter among its digits and K0200 has
  // no level half, so all three pass as ordinary point codes. A slash cuts off whatever follows
  // it: SANTA/N0120F050 leaves SANTA, while /N0120F050 leaves nothing.
  const std::vector<TokenRow> tokens = {
      {"dct", std::nullopt},       {"DCT", std::nullopt},       {"N0120F050", std::nullopt},
      {"K0200A045", std::nullopt}, {"M0820F350", std::nullopt}, {"K0200", "K0200"},
      {"M082F350", "M082F350"},    {"/N0120F050", std::nullopt}, {"abeto", "ABETO"},
      {"SANTA/N0120F050", "SANTA"}, {"  ", std::nullopt},         {"N012AF050", "N012AF050"},
  };
  for (const auto& row : tokens) {
    EXPECT_EQ(model::route_point_code(row.token), row.code) << row.token;
  }

  // An override of nothing but white space counts as unset, so the route rows are used. In each
  // row the airway comes out ahead of its point, hence UW27 before ROSAR, and the dct row adds
  // nothing.
  efb::FlightPlan plan;
  plan.route_override = " \t ";
  plan.route = {{"ROSAR", std::string("UW27")}, {"dct", std::nullopt}, {"SANTA/N0120F050", std::nullopt}};
  EXPECT_EQ(model::route_points(plan), (std::vector<std::string>{"UW27", "ROSAR", "SANTA"}));
  // The bytes C2 A0 are a no-break space in UTF-8 and must separate tokens like a plain one;
  // otherwise abeto and the speed group after it would be read as one token. The route rows are
  // still set here, so this also shows that the override wins.
  plan.route_override = " saez DCT  abeto\xC2\xA0n0120f050 ush ";
  EXPECT_EQ(model::route_points(plan), (std::vector<std::string>{"SAEZ", "ABETO", "USH"}));

  struct IdRow {
    std::optional<std::string> id;
    std::optional<std::string> callsign;
  };
  // The accepted identifications are three letters followed by one to four letters or digits, the
  // first of them a digit. ARG1234 fills all four places, ARG12345 is one too long, and ARGA123
  // and the registration LVABC have a letter where that digit belongs.
  const std::vector<IdRow> ids = {
      {"arg1234", "ARG1234"}, {" AAL12B ", "AAL12B"}, {"LVABC", std::nullopt}, {"AR1234", std::nullopt},
      {"ARG12345", std::nullopt}, {"ARGA123", std::nullopt}, {"ARG-123", std::nullopt}, {"ARG", std::nullopt},
      {"ARG1", "ARG1"}, {"ARG1_2", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& row : ids) {
    efb::FlightPlan p;
    p.aircraft_identification = row.id;
    EXPECT_EQ(model::airline_callsign(p), row.callsign) << row.id.value_or("(none)");
  }

  // A blank first alternate leaves no gap: the second one moves up to the front of the list.
  efb::FlightPlan alt;
  alt.alternate_aerodrome = "  ";
  alt.second_alternate_aerodrome = " sadf ";
  EXPECT_EQ(model::alternate_codes(alt), (std::vector<std::string>{"SADF"}));
  EXPECT_EQ(model::upper_code(std::nullopt), std::nullopt);
}

TEST(AerodromeModel, FrequenciesAndTma) {
  struct Row {
    std::string_view text;
    std::optional<std::uint32_t> khz;
  };
  // The fraction is padded to three digits, so 118,3 gives 118 * 1000 + 300 = 118300, and a fourth
  // decimal is refused even when it is zero. Text after the number may follow, as in 118,30/119,
  // but nothing may precede it, and a second point spoils the whole text. 4294967296 is 2^32, one
  // more than 32 unsigned bits hold, and must yield no frequency.
  const std::vector<Row> rows = {
      {"118,3", 118300},        {"118.300", 118300},       {"121.5 MHz", 121500},     {"118", 118000},
      {"118.", 118000},         {"0118.3", 118300},        {"137.975", 137975},       {" 108.0 ", 108000},
      {"118.3000", std::nullopt}, {"107.9", std::nullopt}, {"138.0", std::nullopt},   {"TWR 118.3", std::nullopt},
      {"118.3.5", std::nullopt}, {"", std::nullopt},        {".5", std::nullopt},      {"4294967296.1", std::nullopt},
      {"118,30/119", 118300},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(model::frequency_text_to_khz(row.text), row.khz) << row.text;
  }

  // A legacy field counts once it is set, even to an empty text, so tma5 still gets its own entry.
  // The id and the display name are made from the field's number.
  efb::Frequencies legacy;
  legacy.tma2 = "119.9";
  legacy.tma5 = "";
  const auto list = model::tma_frequencies(legacy);
  ASSERT_EQ(list.size(), 2U);
  EXPECT_EQ(list[0], (efb::TmaFrequency{"legacy-tma2", "Baires TMA 2", "119.9"}));
  EXPECT_EQ(list[1].id, "legacy-tma5");
  // The copy keeps the legacy texts, so the result can be empty only if the presence of the new
  // list decides, not its length.
  efb::Frequencies modern = legacy;
  modern.tma = std::vector<efb::TmaFrequency>{};
  EXPECT_TRUE(model::tma_frequencies(modern).empty()) << "an empty list still wins over the legacy texts";

  efb::Aerodrome ad;
  // Designators are trimmed and put in upper case, and a taxiway with a blank one is left out.
  ad.taxiways = {{"t1", " a ", {}, {}, {}, {}}, {"t2", "  ", {}, {}, {}, {}}, {"t3", "b2", {}, {}, {}, {}}};
  EXPECT_EQ(model::taxiway_designators(ad), (std::vector<std::string>{"A", "B2"}));

  struct FuelRow {
    efb::AirfieldFuel fuel;
    bool blank;
  };
  // The date of a check says nothing about the fuel itself, and a grade made of spaces is no
  // grade, so both blocks stay blank. Opening hours or a phone number alone are enough to make a
  // block worth showing.
  efb::AirfieldFuel checked;
  checked.checked_on = "2025-01-01";
  efb::AirfieldFuel blank_grade;
  blank_grade.grades = {"  "};
  efb::AirfieldFuel hours;
  hours.hours = "H24";
  efb::AirfieldFuel phone;
  phone.phones = {"+54 11"};
  for (const auto& row : std::vector<FuelRow>{{{}, true}, {checked, true}, {blank_grade, true}, {hours, false}, {phone, false}}) {
    EXPECT_EQ(model::fuel_is_blank(row.fuel), row.blank);
  }
}

TEST(AerodromeModel, KnowledgeUseAndControl) {
  // Status words are compared exactly: Record with a capital is other, not present.
  EXPECT_EQ(model::knowledge_status_kind("record"), model::KnowledgeStatus::present);
  EXPECT_EQ(model::knowledge_status_kind("notams"), model::KnowledgeStatus::present);
  EXPECT_EQ(model::knowledge_status_kind("none"), model::KnowledgeStatus::none);
  EXPECT_EQ(model::knowledge_status_kind("unknown"), model::KnowledgeStatus::unknown);
  EXPECT_EQ(model::knowledge_status_kind("Record"), model::KnowledgeStatus::other);

  struct UseRow {
    std::string_view text;
    std::optional<model::AerodromeUse> use;
  };
  // The whole text must match once trimmed, whatever its case, so "public use" and publica give no
  // use. Públicò stays unmatched although push_folded_char turns ò into o, so this match accepts
  // fewer accents than that folding. The byte FF never occurs in valid UTF-8, and such a text must
  // simply give no use.
  const std::vector<UseRow> uses = {
      {"Público", model::AerodromeUse::public_},   {"PÚBLICO", model::AerodromeUse::public_},
      {"public", model::AerodromeUse::public_},    {"PRIVADO", model::AerodromeUse::private_},
      {" Private ", model::AerodromeUse::private_}, {"Militar", model::AerodromeUse::military},
      {"mil", model::AerodromeUse::military},       {"MILITARY", model::AerodromeUse::military},
      {"publica", std::nullopt},                    {"public use", std::nullopt},
      {"Públicò", std::nullopt},                    {"", std::nullopt},
      {"p\xFFublic", std::nullopt},
  };
  for (const auto& row : uses) {
    EXPECT_EQ(model::aerodrome_use_from_text(row.text), row.use) << row.text;
  }
  EXPECT_EQ(model::controlled_from_text("controlled"), true);
  EXPECT_EQ(model::controlled_from_text("  Non-Controlled \t"), false);
  // A text that is not recognised gives no answer rather than false, so callers can tell "not
  // controlled" from "not known".
  EXPECT_EQ(model::controlled_from_text("NO CONTROLADO"), std::nullopt);

  efb::AerodromeKnowledge k;
  k.ident = "SAEZ";
  k.local_code = "EZE";
  EXPECT_TRUE(model::knowledge_matches_code(k, " saez "));
  EXPECT_TRUE(model::knowledge_matches_code(k, "eze"));
  EXPECT_FALSE(model::knowledge_matches_code(k, "SAE"));
  // A blank code must match nothing.
  EXPECT_FALSE(model::knowledge_matches_code(k, "  "));
  k.icao = "SAEZ";
  EXPECT_TRUE(model::knowledge_matches_code(k, "Saez"));

  // The card has no use but says not controlled; MADHEL gives the use.
  efb::CardBlock card;
  card.updated_at = "2025-01-01";
  card.record.controlled = false;
  k.card = card;
  k.madhel.status = "record";
  k.madhel.fetched_at = "2025-02-02";
  efb::MadhelRecord madhel;
  madhel.condition = "Público";
  madhel.control = "CONTROLLED";
  k.madhel.record = madhel;
  // Use and control are settled separately, each with the source and date it came from. The card's
  // false is an answer, not a gap, so it beats the CONTROLLED in the MADHEL record.
  auto uc = model::aerodrome_use_and_control(k);
  ASSERT_TRUE(uc.use.has_value());
  EXPECT_EQ(uc.use->first, model::AerodromeUse::public_);
  EXPECT_EQ(uc.use->second, model::ClassificationSource{model::FromMadhel{"2025-02-02"}});
  ASSERT_TRUE(uc.controlled.has_value());
  EXPECT_FALSE(uc.controlled->first);
  EXPECT_EQ(uc.controlled->second, model::ClassificationSource{model::FromCard{"2025-01-01"}});

  // A MADHEL block whose status is not a record is skipped: the reference
  // classification answers.
  k.card.reset();
  // The MADHEL record is still filled in here; the status alone must rule it out.
  k.madhel.status = "none";
  efb::ReferenceBlock ref;
  ref.use = "military";
  ref.classification_source = "ref";
  ref.classification_as_of = "2024";
  k.reference = ref;
  uc = model::aerodrome_use_and_control(k);
  EXPECT_EQ(uc.use, (std::pair<model::AerodromeUse, model::ClassificationSource>{
                        model::AerodromeUse::military, model::FromReference{"ref", "2024"}}));
  // The reference block gives only a use, so control stays without any answer.
  EXPECT_FALSE(uc.controlled.has_value());
  // The reverse case: the status promises a record but none is there, and the lookup must move on
  // to the reference.
  k.madhel.status = "record";
  k.madhel.record.reset();
  EXPECT_EQ(model::aerodrome_use_and_control(k).use->second, (model::ClassificationSource{model::FromReference{"ref", "2024"}}));
}

TEST(AerodromeModel, FoldedCharacters) {
  std::string out;
  // Each call appends to the same string, so the output keeps the input's order. Only the listed
  // lower-case letters and the curly apostrophe are replaced; À, Ñ, ã, å and õ come through
  // unchanged. C3 91 is Ñ in UTF-8.
  for (const char32_t c : std::u32string(U"ÀàáâäèéêëìíîïñòóôöùúûüÑ\u2019ãåõxZ")) model::push_folded_char(out, c);
  EXPECT_EQ(out, "Àaaaaeeeeiiiinoooouuuu\xC3\x91'ãåõxZ");
}

}  // namespace
