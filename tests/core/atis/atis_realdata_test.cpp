// The ATIS stations on the real X-Plane data and the shipped gazetteer.
#include <avrel/core/atis/atis.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <asio/io_context.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/gazetteer.hpp>

namespace avrel::core::atis {
namespace {

namespace fs = std::filesystem;

// Answers every key with an empty string, so the load draws on no stored settings.
class RealSettings final : public responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// AVREL_REALDATA_XPLANE names another copy of the data.
fs::path realdata_root() {
  // A variable that is set but empty counts as unset and falls back to the compiled-in path.
  if (const char* p = std::getenv("AVREL_REALDATA_XPLANE"); p != nullptr && *p != '\0') return p;
  return AVREL_ATIS_REALDATA;
}

TEST(AtisRealData, SourcesAtHeathrowSanFranciscoKeyWestAndWestport) {
  const fs::path root = realdata_root();
  // Skips instead of failing, since the real data may not be on the machine running the tests.
  if (!fs::exists(root / "Custom Scenery" / "scenery_packs.ini")) GTEST_SKIP() << "no real X-Plane data at " << root;
  common::logging::Capture log;
  auto loaded = responder::load_navigation_data(root, false, {}, std::make_shared<RealSettings>());
  ASSERT_TRUE(loaded) << loaded.error();
  std::shared_ptr<responder::AtcResponder> r(std::move(*loaded));
  r->set_gazetteer(std::make_shared<navdata::gazetteer::Gazetteer>(
      navdata::gazetteer::Gazetteer::load(AVREL_ATIS_GAZETTEER)));
  asio::io_context io;
  // Only the responder and the executor are supplied: the look-up is called directly, and io is
  // never run.
  auto state = new_state({r, nullptr, nullptr, nullptr, io.get_executor(), nullptr, nullptr});

  struct Case {
    const char* ident;
    std::vector<std::uint32_t> khz;  // empty: no ATIS station
    // Part of the logged fields. A value with spaces is quoted, so KSFO's two frequencies need
    // quotes and KEYW's single one does not.
    std::string logged;
  };
  // At EGLL the sources differ: apt.dat's 128.075 is kept and the gazetteer's 121.935 is only
  // logged as disagreeing.
  for (const Case& c : {Case{"EGLL", {128075}, "disagreeing=\"gazetteer (OurAirports) says 121.935"},
                        Case{"KSFO", {118850, 135450}, "frequencies=\"118.850, 135.450\""},
                        Case{"KEYW", {119675}, "frequencies=119.675"}, Case{"KWST", {}, ""}}) {
    SCOPED_TRACE(c.ident);
    const auto* entry = r->airport_index.entry(c.ident);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->reference);
    // Drops what loading and earlier cases logged, so the line found below comes from this
    // look-up.
    log.clear();
    const auto list = resolve_frequencies(*state, entry->reference->lat, entry->reference->lon);
    const atc::AtisStation* found = nullptr;
    for (const auto& s : list) {
      // Points into list, which must therefore stay alive and unchanged until the checks are done.
      if (s.name == c.ident) found = &s;
    }
    if (c.khz.empty()) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->frequencies_khz, c.khz);
    EXPECT_EQ(found->source, 0);
    std::string line;
    for (const auto& e : log.events()) {
      // One look-up can log several stations around the point, so the line is picked by aerodrome
      // as well as by message.
      if (e.message == "ATIS frequency resolved" && e.fields.find("aerodrome=" + std::string(c.ident)) != std::string::npos) {
        line = e.fields;
      }
    }
    EXPECT_NE(line.find("source=\"simulator apt.dat\""), std::string::npos) << line;
    EXPECT_NE(line.find(c.logged), std::string::npos) << line;
    // The same place again logs nothing new.
    log.clear();
    (void)resolve_frequencies(*state, entry->reference->lat, entry->reference->lon);
    EXPECT_EQ(log.count(common::logging::Level::info, "ATIS frequency resolved"), 0U);
  }
}

}  // namespace
}  // namespace avrel::core::atis
