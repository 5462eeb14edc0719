// The built-in English and Spanish tables, their line rules and filling.
#include <avrel/ipc/settings.hpp>
#include <avrel/setup/ui/strings.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace avrel::setup::ui {
namespace {

// Builds the key set both tables must have, independently of the tables themselves. A new fixed
// text, provider or option value has to be added here as well as to both tables; settings come in
// by themselves through all_keys().
std::set<std::string> expected_keys() {
  std::vector<std::string> keys{
      "APP_TITLE", "UI_LANGUAGE", "DISCLAIMER", "CANCEL", "CALLSIGN_HINT", "PILOT_NAME_HINT", "DOCS_URL",
      "UPDATE_AVAILABLE", "UPDATE_DOWNLOAD", "UPDATE_NOW", "UPDATE_LATER", "UPDATE_DOWNLOADING", "UPDATE_INSTALLING",
      "UPDATE_RESTARTING", "UPDATE_DONE_APP", "UPDATE_UP_TO_DATE", "UPDATE_UNREACHABLE", "UPDATE_MANUAL",
      "UPDATE_FINDER", "UPDATE_VERIFY_FAILED", "UPDATE_DOWNLOAD_FAILED", "UPDATE_FAILED", "PLUGIN_WAITING",
      "PLUGIN_UPDATING", "PLUGIN_READY", "NAV_ACCOUNT", "NAV_SETTINGS", "NAV_XPLANE", "NAV_HELP", "LAUNCH_BUTTON",
      "LAUNCH_READY", "LAUNCH_CLOSE", "LAUNCH_STARTED", "LAUNCH_FAILED", "BLOCK_NO_XPLANE", "BLOCK_NOT_INSTALLED",
      "BLOCK_OUTDATED", "BLOCK_RUNNING", "ACCOUNT_TITLE", "ACCOUNT_INTRO", "ACCOUNT_SIGN_UP", "ACCOUNT_OPEN_API",
      "ACCOUNT_STORED", "ACCOUNT_KEY_LABEL", "ACCOUNT_SAVE", "ACCOUNT_KEY_HELP", "ACCOUNT_UNLINK", "ACCOUNT_UNLINKED",
      "KEYS_TITLE", "KEYS_HELP", "KEYS_OPEN", "EFB_STORE_FAILED", "SETTINGS_TITLE", "SETTINGS_INTRO", "SETTINGS_FILE",
      "SETTINGS_SAVED", "SETTINGS_SAVE_FAILED", "SETTINGS_REFUSED", "GROUP_VOICE", "GROUP_MODEL", "GROUP_INSTRUCTOR",
      "GROUP_WEATHER", "GROUP_EFB", "GROUP_DIAG", "GROUP_FLIGHT", "HELP_TITLE", "HELP_DOCS", "HELP_LOGS",
      "HELP_SUPPORT_DIR", "HELP_DISCLAIMER_TITLE", "HELP_CHECK_UPDATES", "HELP_VERSION", "MODEL_AUTO",
      "MODEL_OTHER_HINT", "MODEL_OLLAMA_NOTE", "OLLAMA_TEST", "OLLAMA_EMPTY", "OLLAMA_OK", "OLLAMA_NOT_RUNNING",
      "OLLAMA_UNEXPECTED", "XP_TITLE", "XP_INTRO", "XP_NONE", "XP_CHOOSE", "XP_RESCAN", "XP_NONE_FOUND",
      "XP_NOT_XPLANE", "XP_PLUGIN", "XP_STATE_NONE", "XP_STATE_UNKNOWN", "XP_STATE_INSTALLED", "XP_PAYLOAD_VERSION",
      "XP_PAYLOAD_MISSING", "XP_INSTALL", "XP_UPDATE", "XP_REPAIR", "XP_UNINSTALL", "XP_RUNNING", "XP_WORKING",
      "XP_DONE_INSTALL", "XP_DONE_SIGNATURE", "XP_DONE_UNINSTALL", "XP_IO_ERROR", "CONFIRM_TITLE", "CONFIRM_BODY",
      "CONFIRM_REMOVE_DATA", "CONFIRM_REMOVE", "UPDATE_CHECK_BROKE_OFF", "UPDATE_CHECK_STATUS",
      "UPDATE_CHECK_NOT_A_LIST", "UPDATE_UNVERIFIED"};
  for (const char* p : {"openai", "openaip", "windy", "flightradar24", "tavily", "anthropic", "xai", "openrouter"}) {
    keys.push_back(std::string("KEY_USE_") + p);
  }
  // Each setting needs a label and a help text, so adding one setting asks for two new keys in
  // each table and raises the expected total by two.
  for (const auto& info : ipc::settings::all_keys()) {
    keys.push_back("LBL_" + std::string(info.name));
    keys.push_back("HELP_" + std::string(info.name));
  }
  // The option values are written out rather than taken from the settings, so a value added there
  // is not expected until it is listed here. Names are joined as they stand: region with _base
  // gives OPT_region__base, with two underscores.
  const std::vector<std::pair<std::string, std::vector<std::string>>> options{
      {"language", {"en", "es"}},
      {"region", {"auto", "_base", "ar", "cl", "uy", "py", "bo", "pe", "ec", "co", "ve", "mx", "es", "us"}},
      {"radio_effect", {"on", "off"}}, {"wait_tone", {"on", "off"}}, {"network_weather", {"on", "off"}},
      {"visual_debug", {"on", "off"}}, {"atis_source", {"sim", "real"}},
      {"llm_provider", {"openai", "ollama", "anthropic", "xai", "openrouter"}},
      {"instructor", {"off", "quiet", "on", "proactive"}}, {"instructor_coaching", {"subtle", "full", "off"}},
      {"traffic", {"off", "quiet", "normal", "busy"}}, {"data_source", {"sim", "both", "efb"}},
      {"efb_sync", {"stats", "full"}}, {"efb_live", {"off", "on"}},
      {"operator", {"auto", "ga", "airline", "military"}}, {"instructor_radio", {"on", "off"}},
      {"efb_messages", {"on", "off"}}, {"real_traffic", {"on", "off"}}};
  for (const auto& [setting, values] : options) {
    for (const auto& v : values) keys.push_back("OPT_" + setting + "_" + v);
  }
  // The set drops repeats, so a key listed twice by mistake shows up only as a total that is too
  // low.
  return {keys.begin(), keys.end()};
}

// Collects the names alone; the texts are not looked at. Being ordered sets, two results compare
// equal whatever order the tables keep.
std::set<std::string> keys_of(UiLanguage language) {
  std::set<std::string> keys;
  for (const auto& [k, v] : strings::table(language)) keys.emplace(k);
  return keys;
}

TEST(StringTables, BothTablesHoldExactlyTheSameKeySet) {
  const auto expected = expected_keys();
  // Checks the list before it is used as the measure: a name lost or doubled in expected_keys()
  // stops the test here, rather than being blamed on the tables.
  ASSERT_EQ(expected.size(), 230u);
  // Set equality works both ways, so a key missing from a table fails and so does a leftover key
  // that nothing expects.
  EXPECT_EQ(keys_of(UiLanguage::En), expected);
  EXPECT_EQ(keys_of(UiLanguage::Es), expected);
}

TEST(StringTables, TellingRowsInBothLanguages) {
  struct Row {
    const char* key;
    const char* en;
    const char* es;
  };
  // These rows are compared to the letter, so rewording one of them in a table means changing it
  // here too. They include accents, the ellipsis character, holes and a key with a double
  // underscore, which a wrong encoding or a wrong split of the line would spoil.
  const Row rows[] = {
      {"UPDATE_DOWNLOADING", "Downloading… {} of {} MB", "Descargando… {} de {} MB"},
      {"NAV_SETTINGS", "How AvrelATC starts", "Cómo arranca AvrelATC"},
      {"BLOCK_OUTDATED", "The installed plugin is older than this version. Update it first.",
       "El plugin instalado es más antiguo que esta versión. Actualízalo primero."},
      {"SETTINGS_SAVED", "Saved.", "Guardado."},
      {"CONFIRM_TITLE", "Remove AvrelATC from this X-Plane?", "¿Quitar AvrelATC de este X-Plane?"},
      {"OPT_region__base", "ICAO standard", "Estándar OACI"},
      {"XP_NONE_FOUND", "No X-Plane 12 installation was found. Use Choose folder… to point to it.",
       "No se encontró ninguna instalación de X-Plane 12. Usa Elegir carpeta… para indicarla."},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(strings::text(UiLanguage::En, row.key), row.en) << row.key;
    EXPECT_EQ(strings::text(UiLanguage::Es, row.key), row.es) << row.key;
  }
  EXPECT_TRUE(strings::text(UiLanguage::En, "DOCS_URL").ends_with("/en/docs/avrelatc/"));
  EXPECT_TRUE(strings::text(UiLanguage::Es, "DOCS_URL").ends_with("/docs/avrelatc/"));
  // Needed beside the check above, because an address ending in /en/docs/avrelatc/ also ends in
  // /docs/avrelatc/ and would pass as the Spanish one.
  EXPECT_FALSE(strings::text(UiLanguage::Es, "DOCS_URL").ends_with("/en/docs/avrelatc/"));
}

TEST(StringTables, LineRules) {
  struct Case {
    const char* name;
    std::string table;
    std::string key;
    // No value means the key must be absent from the table; an empty string means it must be
    // present with an empty text.
    std::optional<std::string> text;
  };
  // The first equals sign splits a line and later ones belong to the text, so KEY=a=b # c gives
  // "a=b # c". A hash starts a comment only as the first character after any blanks. In the
  // backslash case the table holds two characters, a backslash and an n, which become one line
  // break. The case where the later line wins also ends without a line break, so the last line
  // must be read without one.
  const Case cases[] = {
      {"blanks around the equals sign", "  KEY  =  some text  \n", "KEY", "some text"},
      {"indented comment", "   # KEY=hidden\n", "KEY", std::nullopt},
      {"no equals sign", "KEY text\n", "KEY", std::nullopt},
      {"hash and equals after the first equals", "KEY=a=b # c\n", "KEY", "a=b # c"},
      {"empty text is found", "KEY=\n", "KEY", ""},
      {"backslash n", "KEY=one\\ntwo\n", "KEY", "one\ntwo"},
      {"CR LF", "KEY=text\r\nOTHER=x\r\n", "KEY", "text"},
      {"later line wins", "KEY=first\nKEY=second", "KEY", "second"},
      {"Unicode white space trimmed", "KEY=\u00A0text\u2003\n", "KEY", "text"},
  };
  for (const auto& c : cases) {
    // A fresh table for each case: parse_table adds to the table it is given and the cases share
    // the name KEY, so an entry left from an earlier case would break those that expect none.
    strings::Table table;
    strings::parse_table(c.table, table);
    auto it = table.find(c.key);
    if (c.text) {
      // Stops the test here, since the next line would otherwise dereference the end iterator.
      ASSERT_NE(it, table.end()) << c.name;
      EXPECT_EQ(it->second, *c.text) << c.name;
    } else {
      EXPECT_EQ(it, table.end()) << c.name;
    }
  }
}

TEST(StringTables, LookupFallsBackToEnglishThenToTheKey) {
  // Every Spanish text exists, so the fallback is checked through a key in neither.
  EXPECT_EQ(strings::text(UiLanguage::Es, "NO_SUCH_KEY_1"), "NO_SUCH_KEY_1");
  // A key not asked for before, so this lookup is the first to meet it. The addresses are
  // compared, not the words: repeated lookups of an unknown key must hand out the same characters.
  std::string_view first = strings::text(UiLanguage::En, "NO_SUCH_KEY_2");
  std::string_view again = strings::text(UiLanguage::En, "NO_SUCH_KEY_2");
  EXPECT_EQ(first.data(), again.data());  // stored once
  EXPECT_TRUE(strings::has_text(UiLanguage::Es, "OPT_region__base"));
  // text() cannot tell a missing key from a real text, as it would answer "OPT_region_zz" here;
  // has_text() is the way to ask.
  EXPECT_FALSE(strings::has_text(UiLanguage::En, "OPT_region_zz"));
}

TEST(StringTables, Fill) {
  struct Case {
    std::string_view text;
    std::vector<std::string_view> args;
    std::string expected;
  };
  // Holes are filled from left to right. A hole without an argument stays as {}, and arguments
  // left over are ignored. Inserted text is not searched for holes again: with the arguments {}
  // and x, "Setup {} ({})" becomes "Setup {} (x)", whereas a second look at the result would put x
  // into the first place and leave the brackets unfilled.
  const Case cases[] = {
      {"Downloading… {} of {} MB", {"1.5"}, "Downloading… 1.5 of {} MB"},
      {"Downloading… {} of {} MB", {"1.5", "3.0", "9"}, "Downloading… 1.5 of 3.0 MB"},
      {"{} is not a value this setting accepts.", {"{}"}, "{} is not a value this setting accepts."},
      {"AvrelATC Setup {} ({})", {"{}", "x"}, "AvrelATC Setup {} (x)"},
      {"no holes", {"a"}, "no holes"},
  };
  for (const auto& c : cases) EXPECT_EQ(strings::fill(c.text, c.args), c.expected) << c.text;
}

}  // namespace
}  // namespace avrel::setup::ui
