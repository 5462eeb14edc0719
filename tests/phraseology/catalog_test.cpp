/*
 * Loads phrase templates from fixture folders and from files written on the spot, then checks what
 * the catalog holds and the exact texts of its errors. A file passes from TOML to a record, then
 * through the id, template and condition checks, and is stored under its id, language, standard
 * and region. Loading a folder does this for its files in sorted path order, a later file
 * replacing an earlier one with the same key. A load that fails must leave the catalog as it was,
 * so several tests check the size after a failure.
 */
#include <avrel/phraseology/catalog.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <avrel/common/log.hpp>

#include "../support/temp_dir.hpp"

namespace avrel::phraseology {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// The build must define the macro as the fixture folder's path. Expected messages are built from
// this path too, so they hold wherever the sources lie.
const fs::path kFixtures = AVREL_PHRASE_FIXTURES;

// A scratch folder removed at the end of the test.
class ScratchDir {
 public:
  const fs::path& path() const { return dir_.path(); }
  // Binary mode keeps the bytes as given; text mode on Windows would write each \n as \r\n. The
  // temporary stream closes at the end of its statement, so the file is complete before its path
  // is returned.
  fs::path write(const fs::path& relative, std::string_view text) const {
    const fs::path p = dir_.path() / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }

 private:
  test::TempDir dir_{"phraseology"};
};

std::string minimal(std::string_view id, std::string_view region = "_base", std::string_view standard = "ICAO",
                    std::string_view text = "say {callsign}") {
  return "id = \"" + std::string(id) + "\"\nstandard = \"" + std::string(standard) +
         "\"\nlanguage = \"en\"\nregion = \"" + std::string(region) + "\"\ntemplate = \"" + std::string(text) +
         "\"\nsource = \"test\"\n";
}

// Uses EXPECT because ASSERT returns without a value and cannot stand in a function that returns
// one. If the file loads after all, the error made here has the message "loaded": the caller's
// comparisons then fail in the ordinary way, and error() is not called on a result that holds
// none.
CatalogError parse_fault(std::string_view name) {
  Catalog catalog;
  auto r = catalog.parse_file(kFixtures / "faults" / name);
  EXPECT_FALSE(r) << name;
  EXPECT_TRUE(catalog.empty());
  return r ? CatalogError{CatalogError::Kind::Read, {}, "loaded", {}, {}, {}, {}} : r.error();
}

// The order is part of the message, which is compared as a whole.
const std::string kTopKeys =
    "`id`, `standard`, `language`, `region`, `template`, `readback`, `variants`, `source`, `validated_by`, "
    "`validated_on`";

// Follows the unknown-field message only when the key would be valid at top level: `source` inside
// [readback] gets it, while `note`, valid nowhere, does not.
std::string hint(std::string_view key) {
  return "\nhint: `" + std::string(key) +
         "` is a top-level field, and in TOML a bare key written after a [table] or [[array]] belongs to that table. "
         "Move every top-level key ABOVE [readback] and [[variants]].";
}

TEST(CatalogLoad, GoodCorpusWithOverlayAndIgnoredNames) {
  Catalog catalog;
  ASSERT_TRUE(catalog.load_dir(kFixtures / "good"));
  // taxi-clearance twice (base en, ar es), say-again, a.b; x.TOML, x.toml.bak and .toml ignored.
  ASSERT_EQ(catalog.size(), 4U);
  const Entry* base = catalog.lookup("taxi-clearance", "en", "ICAO", "_base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->path, kFixtures / "good" / "base" / "taxi-clearance.toml");
  EXPECT_EQ(base->readback.mandatory, (std::vector<std::string>{"runway", "holding_point"}));
  EXPECT_EQ(base->readback.expected, (std::vector<std::string>{"route"}));
  EXPECT_EQ(base->readback.optional, (std::vector<std::string>{"callsign"}));
  ASSERT_EQ(base->variants.size(), 2U);
  EXPECT_EQ(base->variants[0].weight, 1.0F);  // an integer weight
  EXPECT_EQ(base->variants[0].when, (std::vector<std::string>{"first-contact"}));
  EXPECT_EQ(base->variants[1].weight, 2.5F);
  EXPECT_TRUE(base->variants[1].when.empty());
  EXPECT_EQ(base->validated_by, "fixture author");
  EXPECT_EQ(base->validated_on, "2026-01-01");

  // The same id as the entry above, held beside it because language and region are part of the
  // key.
  const Entry* ar = catalog.lookup("taxi-clearance", "es", "ICAO", "ar");
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(ar->standard, "icao");  // kept as written, keyed in lower case
  EXPECT_TRUE(ar->variants.empty());
  EXPECT_TRUE(ar->readback.mandatory.empty() && ar->readback.expected.empty() && ar->readback.optional.empty());
  EXPECT_TRUE(ar->validated_by.empty() && ar->validated_on.empty());
  EXPECT_NE(catalog.lookup("a.b", "en", "ICAO", "_base"), nullptr);

  // No entry has the region us, so the answer for taxi-clearance must come from the _base entry.
  // An id that is not in the catalog answers false, not an error.
  EXPECT_TRUE(catalog.expects_readback("taxi-clearance", "en", "us"));
  EXPECT_FALSE(catalog.expects_readback("say-again", "en", "us"));
  EXPECT_FALSE(catalog.expects_readback("nothing-here", "en", "us"));
}

TEST(CatalogLoad, MissingOrEmptyFolderGivesEmptyCatalog) {
  ScratchDir dir;
  // Makes the second folder exist and hold a subfolder, yet no template, so the walk runs and
  // finds nothing.
  dir.write("notes/readme.md", "nothing");
  for (const fs::path& corpus : {dir.path() / "absent", dir.path()}) {
    Catalog catalog;
    // An absent folder is a success here; load_shared_catalog is the one that turns an empty
    // catalog into an error.
    EXPECT_TRUE(catalog.load_dir(corpus)) << corpus;
    EXPECT_TRUE(catalog.empty());
  }
}

TEST(CatalogErrors, RecordFaultsAndHints) {
  struct Case {
    std::string_view file;
    std::string message;  // exact, or a prefix when `prefix` is set
    bool prefix;
  };
  // The type errors are compared by their beginning only, as more text may follow the key name.
  const std::vector<Case> cases = {
      {"no-source.toml", "missing field `source`", false},
      {"template-in-variants.toml", "missing field `template`", false},
      {"no-weight.toml", "missing field `weight`", false},
      {"note.toml", "unknown field `note`, expected one of " + kTopKeys, false},
      {"source-in-readback.toml",
       "unknown field `source`, expected one of `mandatory`, `expected`, `optional`" + hint("source"), false},
      {"source-in-variants.toml", "unknown field `source`, expected one of `weight`, `template`, `when`" + hint("source"),
       false},
      {"weight-string.toml", "invalid type: a string, expected a number for key `weight`", true},
      {"id-type.toml", "invalid type: an integer, expected a string for key `source`", true},
  };
  for (const Case& c : cases) {
    const CatalogError e = parse_fault(c.file);
    EXPECT_EQ(e.kind, CatalogError::Kind::Toml) << c.file;
    if (c.prefix) {
      EXPECT_THAT(e.message, StartsWith(c.message)) << c.file;
    } else {
      EXPECT_EQ(e.message, c.message) << c.file;
    }
    const fs::path path = kFixtures / "faults" / c.file;
    EXPECT_EQ(e.describe(), path.string() + " is not valid TOML: " + e.message);
  }
}

TEST(CatalogErrors, SyntaxFaultsNameTheirPlace) {
  // A key given twice is a syntax fault in TOML, so it is reported with a line like any other and
  // never reaches the field checks that add the hint.
  for (const std::string_view file : {"syntax.toml", "duplicate.toml"}) {
    const CatalogError e = parse_fault(file);
    EXPECT_EQ(e.kind, CatalogError::Kind::Toml) << file;
    EXPECT_THAT(e.message, HasSubstr(" at line ")) << file;
    EXPECT_THAT(e.message, Not(HasSubstr("hint:"))) << file;
  }
  EXPECT_THAT(parse_fault("duplicate.toml").message, HasSubstr("line 6"));
}

TEST(CatalogErrors, ReadIdTemplateAndConditionTexts) {
  const fs::path faults = kFixtures / "faults";
  // The quotes, brackets and order are all part of the message. Matching is by exact case, which
  // is why Busy is refused though busy is listed.
  const std::string conditions = R"(["first-contact", "established", "quiet", "busy", "greeting"])";
  struct Case {
    std::string_view file;
    CatalogError::Kind kind;
    std::string text;
  };
  // The kind tells how far a file got: bytes that are not UTF-8 fail as Read before any TOML is
  // parsed, and the later kinds need a record that was read whole. The id is compared with the
  // file name by exact case. A fault in a variant's template is reported just as one in the main
  // template.
  const std::vector<Case> cases = {
      {"latin1.toml", CatalogError::Kind::Read,
       "could not read " + (faults / "latin1.toml").string() + ": stream did not contain valid UTF-8"},
      {"Taxi-Clearance.toml", CatalogError::Kind::IdMismatch,
       (faults / "Taxi-Clearance.toml").string() + " declares id taxi-clearance but is named Taxi-Clearance"},
      {"unclosed.toml", CatalogError::Kind::Template, (faults / "unclosed.toml").string() + ": unclosed { at byte 5"},
      {"second-variant.toml", CatalogError::Kind::Template,
       (faults / "second-variant.toml").string() +
           ": unclosed {~ if atis } \u2014 every conditional needs a matching {~ endif }"},
      {"endif.toml", CatalogError::Kind::Template,
       (faults / "endif.toml").string() + ": {~ endif } with no matching {~ if }"},
      {"not-a-slot.toml", CatalogError::Kind::Template,
       (faults / "not-a-slot.toml").string() +
           ": {Callsign} is not a slot name \u2014 names are lower-case letters, digits and          underscores, so "
           "this is almost certainly an unclosed brace above it"},
      {"calm.toml", CatalogError::Kind::Condition,
       (faults / "calm.toml").string() + ": variant condition calm is not one of " + conditions},
      {"busy-capital.toml", CatalogError::Kind::Condition,
       (faults / "busy-capital.toml").string() + ": variant condition Busy is not one of " + conditions},
  };
  for (const Case& c : cases) {
    const CatalogError e = parse_fault(c.file);
    EXPECT_EQ(e.kind, c.kind) << c.file;
    EXPECT_EQ(e.describe(), c.text);
  }
  Catalog catalog;
  auto missing = catalog.parse_file(faults / "does-not-exist.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().describe(),
            "could not read " + (faults / "does-not-exist.toml").string() + ": No such file or directory");
}

TEST(CatalogLoad, FirstFaultyFileInPathOrderStopsAndLeavesCatalogUntouched) {
  Catalog catalog;
  // One entry is put in first, so that a catalog left alone can be told from one that was cleared.
  ASSERT_TRUE(catalog.parse_file(kFixtures / "good" / "base" / "say-again.toml"));
  auto r = catalog.load_dir(kFixtures / "two-faulty");
  ASSERT_FALSE(r);
  // Directory iteration has no fixed order, so naming a.toml reliably needs the paths sorted
  // before parsing.
  EXPECT_EQ(r.error().path, kFixtures / "two-faulty" / "a.toml");
  // Nothing of the failed load is kept, and what was there stays.
  EXPECT_EQ(catalog.size(), 1U);

  // A good file before the faulty one is not kept either.
  ScratchDir dir;
  dir.write("a/first.toml", minimal("first"));
  // The unclosed brace makes this file fail after a/first.toml has already parsed, so entries must
  // be gathered aside and stored only once the whole folder is good.
  dir.write("b/second.toml", minimal("second", "_base", "ICAO", "{oops"));
  Catalog fresh;
  ASSERT_FALSE(fresh.load_dir(dir.path()));
  EXPECT_TRUE(fresh.empty());
}

TEST(CatalogLoad, LaterFileInComponentOrderWins) {
  ScratchDir dir;
  dir.write("a/x.toml", minimal("x", "_base", "ICAO", "from a"));
  // Written icao, but the key is in lower case, so this is the same entry as a/x.toml and replaces
  // it.
  dir.write("b/x.toml", minimal("x", "_base", "icao", "from b"));
  // a folder named "a" sorts before the file "a-b.toml" beside it, which comes later.
  dir.write("a-b.toml", minimal("a-b", "_base", "Icao", "top"));
  dir.write("a/a-b.toml", minimal("a-b", "_base", "ICAO", "inside a"));
  // Paths are compared component by component, not as plain strings. In a string '-' (0x2D) sorts
  // before '/' (0x2F), which would put a-b.toml ahead of a/a-b.toml and let "inside a" win; by
  // component, "a" comes before "a-b.toml", so "top" is read later and wins.
  const auto files = list_template_files(dir.path());
  const std::vector<fs::path> expected = {dir.path() / "a" / "a-b.toml", dir.path() / "a" / "x.toml",
                                          dir.path() / "a-b.toml", dir.path() / "b" / "x.toml"};
  EXPECT_EQ(files, expected);

  Catalog catalog;
  ASSERT_TRUE(catalog.load_dir(dir.path()));
  // Four files make two keys, x and a-b.
  EXPECT_EQ(catalog.size(), 2U);
  EXPECT_EQ(catalog.lookup("x", "en", "ICAO", "_base")->compiled.source, "from b");
  EXPECT_EQ(catalog.lookup("a-b", "en", "ICAO", "_base")->compiled.source, "top");
}

// mingw-w64's C++ library (gcc 12) neither makes nor resolves symbolic links:
// its create_symlink answers "Function not implemented".
#ifdef _WIN32
#define SKIP_WITHOUT_SYMBOLIC_LINKS() \
  GTEST_SKIP() << "needs symbolic links, which the Windows build's C++ library does not make"
#else
// A statement that does nothing, so the call still takes its semicolon. This has to be a macro:
// GTEST_SKIP returns from the function it stands in, and inside a helper it would leave only the
// helper.
#define SKIP_WITHOUT_SYMBOLIC_LINKS() static_cast<void>(0)
#endif

TEST(CatalogLoad, FolderLinkLoopsAreWalkedOnce) {
  SKIP_WITHOUT_SYMBOLIC_LINKS();
  ScratchDir dir;
  dir.write("base/radio-check.toml", minimal("radio-check"));
  fs::create_directory_symlink(dir.path(), dir.path() / "base" / "up");       // back to the corpus
  fs::create_directory_symlink(dir.path() / "base", dir.path() / "base" / "self");  // to itself
  // The one file can also be reached as base/self/radio-check.toml and
  // base/up/base/radio-check.toml, and so on without end. It must be listed once, under the path
  // that goes through no link.
  const auto files = list_template_files(dir.path());
  EXPECT_EQ(files, (std::vector<fs::path>{dir.path() / "base" / "radio-check.toml"}));

  // A link to a folder that is not walked otherwise is followed as any folder.
  ScratchDir other;
  // The region ar gives this template a key of its own. With _base it would replace the first one,
  // and the size would not show that the link was followed.
  other.write("ar/radio-check.toml", minimal("radio-check", "ar"));
  fs::create_directory_symlink(other.path() / "ar", dir.path() / "overlay");
  Catalog catalog;
  ASSERT_TRUE(catalog.load_dir(dir.path()));
  EXPECT_EQ(catalog.size(), 2U);
  EXPECT_NE(catalog.lookup("radio-check", "en", "ICAO", "ar"), nullptr);
}

TEST(CatalogLoad, BrokenLinkNamedLikeATemplateIsLoadedAndFails) {
  SKIP_WITHOUT_SYMBOLIC_LINKS();
  ScratchDir dir;
  // The target does not exist, so a test for a regular file, which follows links, says no. The
  // listing must keep the link all the same, or the template would vanish without an error.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "ghost.toml");
  Catalog catalog;
  auto r = catalog.load_dir(dir.path());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CatalogError::Kind::Read);
}

TEST(CatalogLoad, LogsTheLoad) {
  common::logging::Capture capture;
  Catalog catalog;
  ASSERT_TRUE(catalog.load_dir(kFixtures / "good"));
  EXPECT_EQ(capture.count(common::logging::Level::info, "phrase catalog loaded"), 1U);
  ASSERT_FALSE(catalog.load_dir(kFixtures / "two-faulty"));
  EXPECT_EQ(capture.count(common::logging::Level::warn, "phrase catalog load failed"), 1U);
}

TEST(CatalogLoad, SharedCatalogOnlyWhenFullAndNotEmpty) {
  common::logging::Capture capture;
  auto good = load_shared_catalog(kFixtures / "good");
  ASSERT_TRUE(good) << good.error();
  EXPECT_EQ((*good)->size(), 4U);
  EXPECT_EQ(capture.count(common::logging::Level::info, "phraseology corpus"), 1U);

  const fs::path faulty = kFixtures / "two-faulty";
  auto bad = load_shared_catalog(faulty);
  ASSERT_FALSE(bad);
  // The folder's prefix, then the file's own error text. Byte offsets count from 0 at the start of
  // the template text, so this brace is its first character.
  EXPECT_EQ(bad.error(), "phraseology corpus at " + faulty.string() + ": " + (faulty / "a.toml").string() +
                             ": unclosed { at byte 0");
  const fs::path absent = kFixtures / "no-such-folder";
  auto none = load_shared_catalog(absent);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "no templates found under " + absent.string());
}

TEST(CatalogParse, TomlOneOneAndOddValues) {
  ScratchDir dir;
  // TOML 1.1: an inline table over several lines, and \e in a string.
  const auto file = dir.write("v.toml", minimal("v") + "variants = [\n  { weight = 1e60, template = \"x\\e\", when = [] },\n  "
                                                       "{ weight = -1,\n    template = \"y\" },\n]\n");
  // Shared by all the parses below. Only v is good, so the final size of 1 shows that the three
  // faulty files added nothing.
  Catalog catalog;
  auto r = catalog.parse_file(file);
  ASSERT_TRUE(r) << r.error().describe();
  const Entry* e = catalog.lookup("v", "en", "ICAO", "_base");
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(e->variants.size(), 2U);
  EXPECT_GT(e->variants[0].weight, 1e38F);  // too large for a float: the largest one
  // The C++ literal \\e puts \e in the file, which TOML 1.1 reads as the escape character 0x1B.
  EXPECT_EQ(e->variants[0].compiled.source, "x\x1b");
  // A negative weight is kept as written, not raised to zero.
  EXPECT_EQ(e->variants[1].weight, -1.0F);

  // A non-ASCII bare key is a key in TOML 1.1, and so an unknown field here;
  // characters from U+00A1 up outside strings must read safely.
  const auto accented = dir.write("a.toml", minimal("a") + "región = \"ar\"\n");
  auto unknown = catalog.parse_file(accented);
  ASSERT_FALSE(unknown);
  EXPECT_THAT(unknown.error().message, StartsWith("unknown field `región`, expected one of `id`"));
  const auto stray = dir.write("s.toml", minimal("s") + "x = 1 \u024a\n");
  auto syntax = catalog.parse_file(stray);
  ASSERT_FALSE(syntax);
  // Six lines come from minimal, so the appended one is the seventh.
  EXPECT_THAT(syntax.error().message, HasSubstr(" at line 7"));

  // The array itself is valid; its element has the wrong type, and the message names the array's
  // key.
  const auto wrong = dir.write("w.toml", minimal("w") + "[[variants]]\nweight = 1\ntemplate = \"t\"\nwhen = [1]\n");
  auto bad = catalog.parse_file(wrong);
  ASSERT_FALSE(bad);
  EXPECT_THAT(bad.error().message, StartsWith("invalid type: an integer, expected a string for key `when`"));
  EXPECT_EQ(catalog.size(), 1U);
}

}  // namespace
}  // namespace avrel::phraseology
