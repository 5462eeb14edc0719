/*
 * Pins down the settings schema: key names and their order, defaults, environment variables, the
 * values each key accepts, and the text helpers for trimming, the format marker and migration.
 * Most tests walk a table of inputs and expected results, using `key_index` to get from a name to
 * a `SettingKey` and `value_is_accepted` to judge a value. The tests share no state and can run in
 * any order.
 */
#include <avrel/ipc/settings.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace settings = avrel::ipc::settings;
using settings::SettingKey;

namespace {

// The row number is the expected `index_of` result, so the table must follow the order of the
// schema; a new key needs its row at the matching place.
TEST(SettingsSchema, TwentySixKeysInTheirFixedOrderWithDefaultsAndVariables) {
  struct Row {
    const char* name;
    const char* def;
    const char* env;
  };
  const Row rows[] = {
      {"language", "en", "AVREL_LANGUAGE"},
      {"region", "auto", "AVREL_REGION"},
      {"voice", "marin", "OPENAI_TTS_VOICE"},
      {"speech_rate", "1.15", "AVREL_SPEECH_RATE"},
      {"radio_effect", "on", "AVREL_RADIO_EFFECT"},
      {"atis_source", "sim", "AVREL_ATIS_SOURCE"},
      {"llm_provider", "openai", "AVREL_LLM_PROVIDER"},
      {"ollama_model", "llama3.1", "OLLAMA_MODEL"},
      {"llm_model", "auto", "AVREL_LLM_MODEL"},
      {"instructor_model", "auto", "AVREL_INSTRUCTOR_MODEL"},
      {"instructor", "on", "AVREL_INSTRUCTOR"},
      {"instructor_voice", "cedar", "AVREL_INSTRUCTOR_VOICE"},
      {"traffic", "quiet", "AVREL_TRAFFIC"},
      {"network_weather", "on", "AVREL_NETWORK_WEATHER"},
      {"visual_debug", "off", "AVREL_VISUAL_DEBUG"},
      {"wait_tone", "on", "AVREL_WAIT_TONE"},
      {"data_source", "both", "AVREL_DATA_SOURCE"},
      {"efb_sync", "stats", "AVREL_EFB_SYNC"},
      {"efb_live", "off", "AVREL_EFB_LIVE"},
      {"pilot_name", "", "AVREL_PILOT_NAME"},
      {"instructor_radio", "on", "AVREL_INSTRUCTOR_RADIO"},
      {"real_traffic", "on", "AVREL_REAL_TRAFFIC"},
      {"efb_messages", "on", "AVREL_EFB_MESSAGES"},
      {"operator", "auto", "AVREL_OPERATOR"},
      {"callsign", "", "AVREL_CALLSIGN"},
      {"instructor_coaching", "subtle", "AVREL_INSTRUCTOR_COACHING"},
  };
  // Adding or removing a key without touching this table fails at compile time, and the loop below
  // can't run past its end.
  static_assert(std::size(rows) == settings::SETTING_COUNT);
  for (std::size_t i = 0; i < settings::SETTING_COUNT; ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto key = settings::key_index(rows[i].name);
    // The key is dereferenced from here on, so a name that is not found has to end the test.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(settings::index_of(*key), i);
    EXPECT_EQ(settings::key_name(*key), rows[i].name);
    EXPECT_EQ(settings::default_value(*key), rows[i].def);
    EXPECT_EQ(settings::env_var(*key), rows[i].env);
    EXPECT_TRUE(settings::value_is_accepted(*key, settings::default_value(*key))) << "the default is accepted";
  }
  // Lookup is exact: no case folding and no trimming. `operator_` is only the C++ spelling, since
  // `operator` is a keyword; the setting itself is called `operator`.
  for (const char* not_a_key : {"Language", " traffic", "traffic ", "", "operator_", "LANGUAGE"}) {
    EXPECT_FALSE(settings::key_index(not_a_key).has_value()) << not_a_key;
  }
}

struct ValueCase {
  SettingKey key;
  // An owning string, because some cases are assembled at run time from repeated letters.
  std::string value;
  bool accepted;
};

TEST(SettingsSchema, AcceptedValuesPerKey) {
  const std::string letters96(96, 'm');
  // Fixed choices match exactly, case and spaces included. Model names are limited to 96
  // characters and refuse empty text, spaces, `+` and non-ASCII letters. Callsigns and pilot names
  // may be empty, but otherwise need more than punctuation; their limits are 24 and 32, and for
  // pilot names the count is in characters, not bytes. Some literals are split in two because a
  // hex escape would swallow a following letter such as `a` or `A`.
  const ValueCase cases[] = {
      {SettingKey::language, "es", true},
      {SettingKey::language, "EN", false},
      {SettingKey::language, "en ", false},
      {SettingKey::radio_effect, "On", false},
      {SettingKey::radio_effect, "off", true},
      {SettingKey::region, "_base", true},
      {SettingKey::region, "br", false},
      {SettingKey::voice, "shimmer", true},
      {SettingKey::instructor_voice, "ballad", true},
      {SettingKey::voice, "Marin", false},
      {SettingKey::llm_provider, "ollama", true},
      {SettingKey::llm_provider, "gemini", false},
      {SettingKey::instructor, "proactive", true},
      {SettingKey::traffic, "loud", false},
      {SettingKey::efb_sync, "off", true},
      {SettingKey::efb_sync, "full", true},
      {SettingKey::efb_live, "stats", false},
      {SettingKey::data_source, "efb", true},
      {SettingKey::operator_, "military", true},
      {SettingKey::instructor_coaching, "full", true},
      {SettingKey::atis_source, "real", true},
      // model names
      {SettingKey::llm_model, "openai/gpt-6-luna", true},
      {SettingKey::ollama_model, "llama3.1:8b", true},
      {SettingKey::instructor_model, "auto", true},
      {SettingKey::llm_model, "my model", false},
      {SettingKey::llm_model, "", false},
      {SettingKey::llm_model, letters96, true},
      {SettingKey::llm_model, letters96 + "m", false},
      {SettingKey::llm_model, "mod\xc3\xa9le", false},
      {SettingKey::llm_model, "a+b", false},
      // callsign
      {SettingKey::callsign, "", true},
      {SettingKey::callsign, "LV-ABC", true},
      {SettingKey::callsign, "N123 AB", true},
      {SettingKey::callsign, "\xc3\x91" "and\xc3\xba 1", true},  // Ñandú 1
      {SettingKey::callsign, "---", false},
      {SettingKey::callsign, "AB_C", false},
      {SettingKey::callsign, std::string(24, 'A'), true},
      {SettingKey::callsign, std::string(25, 'A'), false},
      {SettingKey::callsign, "\xd9\xa3\xd9\xa4", true},  // Arabic-Indic digits are Numeric
      {SettingKey::callsign, "AB\xff", false},
      // pilot name
      {SettingKey::pilot_name, "", true},
      {SettingKey::pilot_name, "O'Brien", true},
      {SettingKey::pilot_name, "Ana Mar\xc3\xad" "a", true},
      {SettingKey::pilot_name, "J. R. Smith", true},
      {SettingKey::pilot_name, "D\xe2\x80\x99" "Angelo", true},
      {SettingKey::pilot_name, "R2D2", false},
      {SettingKey::pilot_name, "Jo+Ann", false},
      {SettingKey::pilot_name, "-- .", false},
      {SettingKey::pilot_name, std::string(32, 'z'), true},
      {SettingKey::pilot_name, std::string(33, 'z'), false},
      {SettingKey::pilot_name, std::string(31, 'z') + "\xc3\xa9", true},  // 32 characters, 33 bytes
  };
  for (const ValueCase& c : cases) {
    EXPECT_EQ(settings::value_is_accepted(c.key, c.value), c.accepted)
        << settings::key_name(c.key) << " = \"" << c.value << "\"";
  }
}

TEST(SettingsSchema, SpeechRateFollowsTheNumberGrammarNotStrtof) {
  const std::pair<const char*, bool> cases[] = {
      {"0.8", true},   {"2", true},       {"2.0", true},    {"1.15", true},  {"+1.5", true},    {".9", true},
      {"1.", true},    {"8e-1", true},    {"0.2E+1", true}, {"2.01", false}, {"0.79", false},   {"fast", false},
      {" 1.2", false}, {"1.2 ", false},   {"nan", false},   {"", false},     {"infinity", false}, {"0x1p0", false},
      {"1e", false},   {"1e+", false},    {".", false},     {"+", false},    {"-1.0", false},   {"1,5", false},
      {"1e999", false}, {"0.80000001", true}, {"2.0000001", true}, {"2.000001", false},
  };
  for (const auto& [text, accepted] : cases) {
    EXPECT_EQ(settings::value_is_accepted(SettingKey::speech_rate, text), accepted) << text;
  }
}

// Only the ends of a line are trimmed, which also takes care of the carriage return in CRLF files.
// What remains must equal the marker exactly, so a missing space after `#`, another number or
// trailing text means no match.
TEST(SettingsSchema, FormatMarkerIsFoundOnAnyLineTrimmed) {
  const std::pair<const char*, bool> cases[] = {
      {"language=es\n  # settings-format: 2  ", true},
      {"# settings-format: 2\r\nlanguage=es\r\n", true},
      {"\xe2\x80\x83# settings-format: 2\xc2\xa0\n", true},  // Unicode spaces trimmed too
      {"# settings-format: 1\n", false},
      {"#settings-format: 2\n", false},
      {"# settings-format: 2 x\n", false},
      {"", false},
  };
  for (const auto& [text, found] : cases) {
    EXPECT_EQ(settings::has_format_marker(text), found) << text;
  }
}

// An empty result means the stored value needs no change. `sim` has to stay untouched for
// `atis_source`, where it is the default. The old value is trimmed before it is compared.
TEST(SettingsSchema, OnlyDataSourceSimMigrates) {
  EXPECT_EQ(settings::migrated_value(SettingKey::data_source, " sim "), std::optional<std::string>("both"));
  EXPECT_EQ(settings::migrated_value(SettingKey::data_source, "sim"), std::optional<std::string>("both"));
  EXPECT_EQ(settings::migrated_value(SettingKey::data_source, "efb"), std::nullopt);
  EXPECT_EQ(settings::migrated_value(SettingKey::atis_source, "sim"), std::nullopt);
}

// U+3000 and U+2028 count as white space, but the byte order mark U+FEFF does not. Inner spaces
// are kept, and a byte that is not valid UTF-8 stays in place without stopping the trimming of the
// space after it.
TEST(SettingsSchema, TrimRemovesUnicodeWhiteSpaceButNotAByteOrderMark) {
  EXPECT_EQ(settings::trim_white_space(" \t\xe3\x80\x80 x y\r\n\xe2\x80\xa8"), "x y");
  EXPECT_EQ(settings::trim_white_space("\xef\xbb\xbflanguage"), "\xef\xbb\xbflanguage");
  EXPECT_EQ(settings::trim_white_space("   "), "");
  EXPECT_EQ(settings::trim_white_space("\xff "), "\xff");
}

}  // namespace
