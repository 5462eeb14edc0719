// The world cache's typed operations: each record kind round-trips under its
// namespace inside the stored-time wrapper; what does not read is a miss.

#include <avrel/world/world_cache.hpp>

#include <cmath>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <gtest/gtest.h>

#include "world_test_support.hpp"

namespace avrel::world {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
namespace wc = world_cache;

// Each test gets its own directory. dir_ must stay declared before cache_, which is built from its
// path and is destroyed first.
class TypedCache : public ::testing::Test {
 protected:
  test::TempDir dir_;
  common::cache::WorldCache cache_{dir_.path()};
};

TEST_F(TypedCache, EveryRecordKindRoundTripsUnderItsNamespace) {
  // Covers text outside ASCII and an empty last member, both of which must come back unchanged.
  const std::vector<Passage> passages = {{"Ezeiza", "anac.gob.ar", "https://anac.gob.ar/x", "Runway 11/29 ..."},
                                         {"Ñandú", "a.b", "https://a.b", ""}};
  const Elevation elevation{67.5};
  Volume v;
  v.name = "BUENOS AIRES CTR";
  v.kind = 4;
  v.lower = {0, 1, 0};
  v.upper = {3000, 1, 1};
  v.boundary = {{-34.8, -58.6}, {-34.7, -58.4}, {-34.9, -58.3}};
  const WindsAloft winds{{{3000, 270, 15, 10}, {6000, 280, 25, -2}}, "gfs"};

  // Every record has its own stored time. Three kinds use the key SAEZ, so they would overwrite
  // one another if the namespace did not separate them.
  ASSERT_TRUE(wc::write_reference(cache_, "saez runways", passages, 11));
  ASSERT_TRUE(wc::write_elevation(cache_, "-34.82_-58.54", elevation, 12));
  ASSERT_TRUE(wc::write_airspace(cache_, "SAEZ", {v}, 13));
  ASSERT_TRUE(wc::write_winds_aloft(cache_, "SAEZ", winds, 14));
  ASSERT_TRUE(wc::write_busyness(cache_, "SAEZ", Busyness{42}, 15));

  EXPECT_EQ(wc::read_reference(cache_, "saez runways")->value, passages);
  EXPECT_EQ(wc::read_reference(cache_, "saez runways")->at_unix_s, 11U);
  EXPECT_EQ(wc::read_elevation(cache_, "-34.82_-58.54")->value, elevation);
  EXPECT_EQ(wc::read_airspace(cache_, "SAEZ")->value, std::vector<Volume>{v});
  EXPECT_EQ(wc::read_winds_aloft(cache_, "SAEZ")->value, winds);
  EXPECT_EQ(wc::read_busyness(cache_, "SAEZ")->value.count, 42U);
  EXPECT_EQ(wc::read_busyness(cache_, "SAEZ")->at_unix_s, 15U);

  // A space or a dot in a key becomes an underscore in the file name, while minus signs stay:
  // -34.82 turns into -34_82.
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "reference" / "saez_runways.json"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "terrain" / "-34_82_-58_54.json"));
  // Compares the whole text and so fixes the format on disk; a change to it would make existing
  // cache files unreadable.
  EXPECT_EQ(test::read_file(dir_.path() / "terrain" / "-34_82_-58_54.json"),
            R"({"stored_at_unix_s":12,"value":{"feet":67.5}})");
}

TEST_F(TypedCache, WhatDoesNotReadIsAMiss) {
  logging::Capture capture;
  EXPECT_FALSE(wc::read_elevation(cache_, "never"));
  // A file that is simply absent is an ordinary miss and logs nothing, unlike the damaged files
  // below.
  EXPECT_TRUE(capture.events().empty());

  struct Case {
    const char* ns;
    const char* content;
  };
  // In order: no wrapper, a null number, a passage lacking one member, an object where a list
  // belongs, and extra text after a complete value.
  const std::vector<Case> cases = {
      {"terrain", "{}"},
      {"terrain", R"({"stored_at_unix_s":1,"value":{"feet":null}})"},
      {"reference", R"({"stored_at_unix_s":1,"value":[{"title":"t","domain":"d","url":"u"}]})"},
      {"airspace", R"({"stored_at_unix_s":1,"value":{"name":"x"}})"},
      {"airspace", R"({"stored_at_unix_s":1,"value":[]} trailing)"},
  };
  for (const auto& c : cases) {
    // The log count below is per case, so earlier events must go first.
    capture.clear();
    // Written past the cache, straight to the file that key "k" maps to, since the typed writers
    // would not produce such content.
    test::write_file(dir_.path() / c.ns / "k.json", c.content);
    bool hit = false;
    // Each namespace has its own typed reader, so the case picks the one to call.
    if (std::string(c.ns) == "terrain") hit = wc::read_elevation(cache_, "k").has_value();
    if (std::string(c.ns) == "reference") hit = wc::read_reference(cache_, "k").has_value();
    if (std::string(c.ns) == "airspace") hit = wc::read_airspace(cache_, "k").has_value();
    EXPECT_FALSE(hit) << c.content;
    EXPECT_EQ(capture.count(logging::Level::debug, "cache file did not parse and is treated as a miss"), 1U)
        << c.content;
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / c.ns / "k.json"));  // left in place
  }
  // A non-finite elevation is written as null, which does not read back.
  ASSERT_TRUE(wc::write_elevation(cache_, "nan", Elevation{std::nan("")}, 1));
  // The write reported success, so the loss shows only on reading.
  EXPECT_FALSE(wc::read_elevation(cache_, "nan"));
}

}  // namespace
}  // namespace avrel::world
