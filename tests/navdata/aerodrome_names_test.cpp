/*
 * Checks the built-in table of Argentine aerodrome names and the lookups on it. A code finds its
 * row, the row gives a short or a full name, and a code with no row gives back the caller's
 * fallback. For an AptAirport the ICAO code is used when present, then the ident, and its own name
 * is the last resort.
 */
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/text.hpp>

#include <gtest/gtest.h>

namespace {

using namespace avrel::navdata;

TEST(AerodromeNames, TableShape) {
  const auto rows = embedded_aerodromes();
  ASSERT_EQ(rows.size(), 157U);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(std::string(rows[i].icao));
    EXPECT_EQ(rows[i].icao.size(), 4U);
    EXPECT_TRUE(rows[i].icao.starts_with("SA"));
    if (i > 0) {
      // Strictly less, so a code given twice fails here as well as rows out of order.
      EXPECT_LT(rows[i - 1].icao, rows[i].icao);
    }
    std::size_t chars = 0;
    for (const char c : rows[i].short_name) {
      // Counts characters, not bytes, by leaving out UTF-8 continuation bytes (10xxxxxx): "Iguazú"
      // is 7 bytes but 6 characters.
      chars += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    EXPECT_GE(chars, 1U);
    EXPECT_LE(chars, 20U);
    EXPECT_TRUE(text::is_valid_utf8(rows[i].full_name));
  }
}

TEST(AerodromeNames, Lookups) {
  struct Case {
    const char* code;
    const char* short_name;
    const char* full_name;
  };
  for (const Case& c : std::vector<Case>{
           {"SAAR", "Rosario", "Rosario — Islas Malvinas"},
           {"SAWH", "Ushuaia", "Ushuaia — Malvinas Argentinas"},
           {"SAZS", "Bariloche", "San Carlos de Bariloche"},
           {"SARI", "Iguazú", "Cataratas del Iguazú"},
           {"SAMQ", "Mendoza Airpark", "Ciudad de Mendoza"},
           {"SAAJ", "Junín", "Junín"},
           {" sabe ", "Aeroparque", nullptr},
           {"saez", "Ezeiza", nullptr},
           {"SARE", "Resistencia", nullptr},
           {"SARR", "Resistencia Aeroclub", nullptr},
           {"SAWO", "Ushuaia Aeroclub", nullptr},
       }) {
    EXPECT_EQ(aerodrome_short_name(c.code, "fallback"), c.short_name) << c.code;
    // Rows with no full name given check the short name alone.
    if (c.full_name != nullptr) {
      EXPECT_EQ(aerodrome_full_name(c.code, "fallback"), c.full_name) << c.code;
    }
  }
  EXPECT_TRUE(aerodrome_full_name("SABE", "").starts_with("Aeroparque — "));
  EXPECT_TRUE(aerodrome_full_name("SAEZ", "").starts_with("Ezeiza — "));
  EXPECT_EQ(aerodrome_short_name("KJFK", "John F Kennedy Intl"), "John F Kennedy Intl");
  EXPECT_EQ(aerodrome_full_name("KJFK", ""), "");
  // A code must match whole: neither the start of SABE nor a longer code finds its row.
  EXPECT_EQ(embedded_aerodrome("SAB"), nullptr);
  EXPECT_EQ(embedded_aerodrome("SABEX"), nullptr);
  // Every row by its own code, and codes before the first, between two rows
  // and after the last found in none.
  for (const EmbeddedAerodrome& row : embedded_aerodromes()) EXPECT_EQ(embedded_aerodrome(row.icao), &row) << row.icao;
  for (const char* code : {"AAAA", "SAAB", "SAZZ", "ZZZZ", ""}) EXPECT_EQ(embedded_aerodrome(code), nullptr) << code;

  AptAirport local;
  local.ident = "AR-0042";
  local.name = "Teniente Luis Candelaria";
  local.icao_code = "SAZS";
  EXPECT_EQ(airport_short_name(local), "Bariloche");
  EXPECT_EQ(airport_full_name(local), "San Carlos de Bariloche");
  // With the code gone the ident is tried; AR-0042 has no row, so the airport's own name is used
  // until the ident becomes SAWH.
  local.icao_code.reset();
  EXPECT_EQ(airport_short_name(local), "Teniente Luis Candelaria");
  local.ident = "SAWH";
  EXPECT_EQ(airport_short_name(local), "Ushuaia");
}

}  // namespace
