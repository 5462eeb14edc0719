#include "avrel/common/manifest.hpp"

#include <gtest/gtest.h>

namespace avrel::common::manifest {
namespace {

TEST(ReadManifest, Shapes) {
  struct Case {
    const char* text;
    std::uint32_t schema;
    std::optional<std::string> version;  // none: no release
  };
  const Case cases[] = {
      {"{}", 0, std::nullopt},
      {" {\"schema\": 1, \"avrelatc\": null} ", 1, std::nullopt},
      {R"({"schema": 4294967295})", 4294967295U, std::nullopt},
      {R"({"schema": 1, "AvrelATC": {"version": "9.9.9"}})", 1, std::nullopt},  // other letter case: skipped
      {R"({"schema": 1, "other": [1, {"x": null}], "avrelatc": {"version": "2.42.0", "extra": {"a": [1]}}})", 1,
       "2.42.0"},
      {R"([1, null])", 1, std::nullopt},
      {R"([1, ["2.42.0"]])", 1, "2.42.0"},
      {R"([0, {"version": "1.0.0"}])", 0, "1.0.0"},
  };
  for (const auto& c : cases) {
    const auto m = read_manifest(c.text);
    ASSERT_TRUE(m) << c.text << ": " << m.error().text();
    EXPECT_EQ(m->schema, c.schema) << c.text;
    EXPECT_EQ(m->avrelatc ? std::optional(m->avrelatc->version) : std::nullopt, c.version) << c.text;
  }
}

TEST(ReadManifest, Failures) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"{", ""},
      {"null", "expected struct Manifest"},
      {"\"text\"", "expected struct Manifest"},
      {R"({"schema": null})", "invalid type: unit value, expected u32"},
      {R"({"schema": 1.0})", "expected u32"},
      {R"({"schema": "1"})", "expected u32"},
      {R"({"schema": -1})", "invalid value"},
      {R"({"schema": 4294967296})", "invalid value"},
      {R"({"schema": 1e0})", "expected u32"},
      {R"({"schema": 1, "schema": 1})", "duplicate field `schema`"},
      {R"({"avrelatc": 5})", "expected struct Release"},
      {R"({"avrelatc": {}})", "missing field `version`"},
      {R"({"avrelatc": {"version": null}})", "expected a string"},
      {R"({"avrelatc": {"version": 2}})", "expected a string"},
      {R"({"avrelatc": {"version": "1.0.0", "display": 3}})", ""},
      {R"({"avrelatc": {"version": "1.0.0", "downloads": null}})", ""},
      {R"({"avrelatc": {"version": "1.0.0", "downloads": []}})", ""},
      {R"({"avrelatc": {"version": "1.0.0", "signature": "x"}})", "expected struct SignatureField"},
      {R"({"avrelatc": {"version": "1.0.0", "signature": {"value": null}}})", "expected a string"},
      {R"({"avrelatc": {"version": "1.0.0", "signature": {"key": 1}}})", "expected a string"},
      {R"({"avrelatc": {"version": "1.0.0", "version": "1.0.1"}})", "duplicate field `version`"},
      {R"([1])", "invalid length 1, expected struct Manifest with 2 elements"},
      {R"([])", "invalid length 1, expected struct Manifest with 2 elements"},
      {R"([1, null, 3])", ""},
      {R"([1, []])", "invalid length 0, expected struct Release with 4 elements"},
      {R"([1, ["1.0.0", null, {}, null, 5]])", ""},
      {R"({} x)", ""},
  };
  for (const auto& [text, part] : cases) {
    const auto m = read_manifest(text);
    ASSERT_FALSE(m) << text;
    EXPECT_NE(m.error().text().find(part), std::string::npos) << text << ": " << m.error().text();
    EXPECT_TRUE(m.error().place.has_value()) << text;  // line and column of the fault
  }
}

// The exact refusal texts of the downloads map and the optional release: both
// programs and their tests read them byte for byte.
TEST(ReadManifest, DownloadsAndReleaseRefusalTexts) {
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  const std::pair<std::string, std::string> manifests[] = {
      // downloads: anything but an object, wherever the release stands
      {R"({"avrelatc": {"version": "1", "downloads": null}})",
       "invalid type: unit value, expected a map at line 1 column 47"},
      {R"({"avrelatc": {"version": "1", "downloads": ["x"]}})",
       "invalid type: sequence, expected a map at line 1 column 44"},
      {R"({"avrelatc": {"version": "1", "downloads": "x"}})",
       "invalid type: string \"x\", expected a map at line 1 column 46"},
      {R"({"avrelatc": {"version": "1", "downloads": 5}})",
       "invalid type: integer `5`, expected a map at line 1 column 44"},
      {R"({"avrelatc": {"version": "1", "downloads": 1.5}})",
       "invalid type: floating point `1.5`, expected a map at line 1 column 46"},
      {R"({"avrelatc": {"version": "1", "downloads": true}})",
       "invalid type: boolean `true`, expected a map at line 1 column 47"},
      {R"({"avrelatc": {"version": "1", "downloads": )", "EOF while parsing a value at line 1 column 43"},
      {R"([1, ["1", null, 5]])", "invalid type: integer `5`, expected a map at line 1 column 17"},
      // downloads: malformed inside, or given twice
      {R"({"avrelatc": {"version": "1", "downloads": {5: {}}}})", "key must be a string at line 1 column 45"},
      {R"({"avrelatc": {"version": "1", "downloads": {"windows" {}}}})", "expected `:` at line 1 column 55"},
      {R"({"avrelatc": {"version": "1", "downloads": {"windows": {},}}})", "trailing comma at line 1 column 59"},
      {R"({"avrelatc": {"version": "1", "downloads": {"windows": tru}}})", "expected ident at line 1 column 59"},
      {R"({"avrelatc": {"version": "1", "downloads": {"windows": {})",
       "EOF while parsing an object at line 1 column 57"},
      {R"({"avrelatc": {"version": "1", "downloads": {"w": )" + deep + "}}}",
       "recursion limit exceeded at line 1 column 174"},
      {R"({"avrelatc": {"version": "1", "downloads": {}, "downloads": {}}})",
       "duplicate field `downloads` at line 1 column 59"},
      // the release: a bad literal, other kinds, given twice, cut short
      {R"({"avrelatc": nul})", "expected ident at line 1 column 17"},
      {R"({"avrelatc": nope})", "expected ident at line 1 column 15"},
      {R"({"avrelatc": false})", "invalid type: boolean `false`, expected struct Release at line 1 column 18"},
      {R"({"avrelatc": 2.5})", "invalid type: floating point `2.5`, expected struct Release at line 1 column 16"},
      {R"({"avrelatc": null, "avrelatc": null})", "duplicate field `avrelatc` at line 1 column 30"},
      {R"({"avrelatc": )", "EOF while parsing a value at line 1 column 13"},
      // positional: only an array release without its version names the length
      {R"([1, [5]])", "invalid type: integer `5`, expected a string at line 1 column 6"},
      {R"([1, [null]])", "invalid type: unit value, expected a string at line 1 column 9"},
      {R"([1, {}])", "missing field `version` at line 1 column 6"},
      {R"([1, nul])", "expected ident at line 1 column 8"},
  };
  for (const auto& [text, expected] : manifests) {
    const auto m = read_manifest(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(m.error().text(), expected) << text;
  }

  const std::pair<std::string, std::string> releases[] = {
      {"[]", "invalid length 0, expected struct Release with 4 elements at line 1 column 0"},
      {R"(  [ ])", "invalid length 0, expected struct Release with 4 elements at line 1 column 2"},
      {"{}", "missing field `version` at line 1 column 2"},
      {"null", "invalid type: unit value, expected struct Release at line 1 column 4"},
      {R"(["1", null, null])", "invalid type: unit value, expected a map at line 1 column 16"},
      {R"(["1", null, {"a": 1} x])", "expected `,` or `]` at line 1 column 22"},
  };
  for (const auto& [text, expected] : releases) {
    const auto r = read_release(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(), expected) << text;
  }
}

TEST(ReadRelease, FieldsAndDefaults) {
  const auto only_version = read_release(R"({"version": "2.42.0"})");
  ASSERT_TRUE(only_version);
  EXPECT_EQ(*only_version, (Release{"2.42.0", std::nullopt, {}, std::nullopt}));

  const auto full = read_release(R"({
      "display": "AvrelATC 2.42",
      "version": "2.42.0",
      "downloads": {"windows": {"url": "a"}, "linux": "text", "mac": 5, "windows": {"url": "b"}},
      "signature": {"algorithm": "ed25519", "key": "00ff"}})");
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->display, "AvrelATC 2.42");
  ASSERT_EQ(full->downloads.size(), 3U);
  EXPECT_EQ(full->downloads.at("windows").find("url")->as_string(), "b");  // the later one
  EXPECT_TRUE(full->downloads.at("linux").is_string());
  EXPECT_EQ(full->signature, (SignatureField{"ed25519", "00ff", ""}));

  const auto positional = read_release(R"(["2.42.0", null, {}, ["ed25519", "k", "v"]])");
  ASSERT_TRUE(positional) << positional.error().text();
  EXPECT_EQ(positional->signature, (SignatureField{"ed25519", "k", "v"}));

  EXPECT_EQ(read_signature(R"(["a"])").value(), (SignatureField{"a", "", ""}));
  EXPECT_FALSE(read_signature(R"(["a", "b", "c", "d"])"));
  EXPECT_FALSE(read_signature("7"));
}

TEST(DownloadViews, EveryEntryMustBeComplete) {
  const auto views = [](const char* downloads) {
    const auto r = read_release(std::string(R"({"version": "1.0.0", "downloads": )") + downloads + "}");
    EXPECT_TRUE(r) << downloads;
    return r ? download_views(*r) : std::nullopt;
  };
  const auto good = views(R"({"windows": {"url": "u", "sha256": "s", "bytes": 12, "x": 1}, "linux": {"url": "l",
                             "sha256": "t", "bytes": 0}})");
  ASSERT_TRUE(good);
  ASSERT_EQ(good->size(), 2U);
  EXPECT_EQ((*good)[0].platform, "linux");  // platform byte order
  EXPECT_EQ((*good)[1].bytes, 12U);
  EXPECT_TRUE(views("{}") && views("{}")->empty());

  for (const char* bad : {
           R"({"windows": "text"})",
           R"({"windows": {"url": "u", "sha256": "s"}})",
           R"({"windows": {"url": "u", "bytes": 1}})",
           R"({"windows": {"url": 1, "sha256": "s", "bytes": 1}})",
           R"({"windows": {"url": "u", "sha256": "s", "bytes": -1}})",
           R"({"windows": {"url": "u", "sha256": "s", "bytes": 1.0}})",
           R"({"windows": {"url": "u", "sha256": "s", "bytes": 1e3}})",
           R"({"windows": {"url": "u", "sha256": "s", "bytes": "12"}})",
           R"({"windows": {"url": "u", "sha256": "s", "bytes": 1}, "linux": {"url": "u", "bytes": 1}})",
       }) {
    EXPECT_FALSE(views(bad)) << bad;
  }
}

}  // namespace
}  // namespace avrel::common::manifest
