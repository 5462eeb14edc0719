// Aerodromes named in a question, over the real X-Plane data with a small
// world gazetteer beside it: parked at Ezeiza, the pilot asks about SAEZ,
// AEP (Aeroparque's IATA code) and SUMU (Montevideo, not in the pilot's
// data). Skipped without the real data.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/instructor/intercom.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/navdata/gazetteer.hpp>

namespace avrel::core::instructor {
namespace {

namespace logging = common::logging;
namespace gz = navdata::gazetteer;

// Parks a pilot at Ezeiza on the real navigation data, hangs a three-airport gazetteer on the
// responder and puts questions to reference_aerodromes, radio_directory_block and
// named_place_lines. All three read the same state, so the order of the steps matters: the log
// capture is opened before the calls whose messages are checked, and the EFB link joins the
// session only after the first directory block has been compared. The rest of the expected text
// shows which source won for each aerodrome, the pilot's own data or the gazetteer.
class RealDataResponderSettings final : public responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// The environment variable, read at run time, wins over the path compiled in as
// AVREL_REALDATA_DIR. A variable that is set but empty counts as unset.
std::filesystem::path named_realdata_root() {
  if (const char* source = std::getenv("AVREL_SOURCE_DIR"); source != nullptr && *source != '\0') {
    return std::filesystem::path(source) / ".." / "shared" / "realdata" / "xplane";
  }
  return std::filesystem::path(AVREL_REALDATA_DIR) / "xplane";
}

// Latitude and longitude are signed degrees, south and west negative. The strings are taken by
// value and moved into the row.
gz::GazetteerAirport gazetteer_row(std::string ident, std::string name, double lat, double lon, std::string iata,
                             std::string city, std::string country, std::int32_t elevation) {
  gz::GazetteerAirport a;
  a.ident = std::move(ident);
  a.name = std::move(name);
  a.column_2 = "large_airport";
  a.lat = lat;
  a.lon = lon;
  a.has_position = true;
  a.code = std::move(iata);
  a.municipality = std::move(city);
  a.column_6 = std::move(country);
  a.elevation_ft = elevation;
  return a;
}

std::shared_ptr<gz::Gazetteer> small_gazetteer() {
  auto g = std::make_shared<gz::Gazetteer>();
  g->airports = {gazetteer_row("SABE", "Jorge Newbery Airpark", -34.5592, -58.4156, "AEP", "Buenos Aires", "AR", 18),
                 gazetteer_row("SAEZ", "Ministro Pistarini International Airport", -34.8222, -58.5358, "EZE",
                         "Buenos Aires", "AR", 67),
                 gazetteer_row("SUMU", "Carrasco International Airport", -34.8384, -56.0308, "MVD", "Montevideo", "UY", 105)};
  // Each number is a position in the airports list above: AEP gives 0, which is SABE. Reordering
  // those rows without changing these numbers would tie the codes to the wrong fields.
  g->codes = {{"AEP", 0}, {"EZE", 1}, {"MVD", 2}};
  // The second runway differs from the first in length and in its last flag, and the expectations
  // below list only 06/24.
  g->runways = {{"SUMU", "06/24", 3200, 45, "ASP", true, false}, {"SUMU", "01/19", 2200, 45, "ASP", true, true}};
  g->frequencies = {{"SUMU", "TWR", "Carrasco Tower", 118.1}, {"SUMU", "APP", "Carrasco Approach", 119.2}};
  return g;
}

TEST(NamedAerodromesRealData, SaezAepAndACodeNotInThePilotsData) {
  const auto root = named_realdata_root();
  // The scenery list serves as the marker that the data is installed; without it the test skips
  // instead of failing.
  if (!std::filesystem::exists(root / "Custom Scenery" / "scenery_packs.ini")) {
    GTEST_SKIP() << "no real X-Plane data at " << root;
  }
  logging::Capture log;
  auto loaded = responder::load_navigation_data(root, false, responder::StationMemories{"session-1", 1, {}},
                                                std::make_shared<RealDataResponderSettings>());
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // Ownership moves out of the load result here, so the responder is reached through controller
  // from now on.
  std::shared_ptr<responder::AtcResponder> controller = std::move(*loaded);
  // SAEZ and SABE are in the gazetteer too, so their absence from the references below shows that
  // the pilot's data takes precedence, not that the gazetteer lacks them.
  controller->set_gazetteer(small_gazetteer());
  InstructorDeps deps;
  deps.responder = controller;
  deps.memory_file = "/nonexistent/instructor-memory.txt";
  auto state = new_state(std::move(deps));
  (void)state->view.with([](ViewPart& v) {
    copilot::coach::CoachSample s;
    s.position_valid = true;
    // Distances and bearings in the directory start from this point, the same coordinates as the
    // gazetteer's SAEZ row. The block still puts SAEZ 1 nm away, because it measures to another
    // position for the field.
    s.latitude_deg = -34.8222;
    s.longitude_deg = -58.5358;
    v.sample = s;
  });

  const std::string question = "What is the tower at SAEZ, and at AEP? And SUMU?";
  const auto references = reference_aerodromes(*state, question, navdata::LatLon{-34.8222, -58.5358});
  ASSERT_EQ(references.size(), 1U);
  EXPECT_EQ(references[0].icao, "SUMU");
  EXPECT_EQ(references[0].iata, "MVD");
  EXPECT_EQ(references[0].runways, (std::vector<std::string>{"06/24"}));
  EXPECT_EQ(references[0].frequencies, (std::vector<std::string>{"TWR 118.100", "APP 119.200"}));
  ASSERT_TRUE(references[0].distance_nm.has_value());
  // Both fields lie near 34.83 south, so 2.505 degrees of longitude x 60 x cos 34.83 (0.821) comes
  // to about 123.4 nm, within the tolerance.
  EXPECT_NEAR(*references[0].distance_nm, 123.5, 0.5);

  // Gathers the fields of each event whose message matches exactly, in log order. Comparing the
  // whole vector therefore also proves that the message was logged just once.
  const auto said_in_log = [&log](std::string_view message) {
    std::vector<std::string> fields;
    for (const auto& e : log.events()) {
      if (e.message == message) fields.push_back(e.fields);
    }
    return fields;
  };
  EXPECT_EQ(said_in_log("named aerodrome is in the pilot's own data — the reference is not consulted"),
            (std::vector<std::string>{"icao=SAEZ"}));
  // AEP is an IATA code, so it is first turned into SABE; this message keeps both the identifier
  // and what the pilot said.
  EXPECT_EQ(said_in_log("the pilot's own data has this aerodrome — the reference is not consulted"),
            (std::vector<std::string>{"icao=SABE said=AEP"}));

  // The named ones first (words such as THE or AND are no codes), then
  // those in range.
  const auto block = radio_directory_block(*state, question);
  ASSERT_TRUE(block.has_value());
  // SUMU is listed at 123 nm because it was named, ahead of the unnamed SADS at 6 nm and SADF at
  // 22 nm. Its frequencies carry the world reference tag but its aids do not, as the gazetteer
  // above supplies no aids. The last line has no newline at its end.
  const std::string expected =
      "RADIO DIRECTORY — every aerodrome in radio range and the ones the pilot named, with every frequency and aid "
      "known. Untagged frequencies are the simulator's own; [EFB card], [EFB reference] and [world reference] mark "
      "the source, and you say which when you quote one. When the pilot asks for a frequency of a field listed here, "
      "GIVE IT; never say you do not have it.\n"
      "SAEZ Ministro Pistarini (Ezeiza) (IATA EZE), Buenos Aires, 1 nm bearing 339 true: atis 127.800, ground "
      "121.750, tower 118.600, approach 119.900; aids ILS PC rwy 11 110.10, ILS EZ rwy 35 108.70, NDB A 237, NDB C "
      "305, VOR EZE 116.50, DME EZE 116.50\n"
      "SABE Aeroparque Jorge Newbery (IATA AEP), Buenos Aires, 17 nm bearing 020 true: atis 127.600, delivery "
      "129.300, ground 121.900, tower 118.850, approach 118.850; aids ILS AE rwy 13 109.50, NDB P 280, NDB N 375\n"
      "SUMU Carrasco International Airport (IATA MVD), Montevideo, 123 nm bearing 091 true: tower 118.100 [world "
      "reference], approach 119.200 [world reference]; aids ILS IMVD rwy 19 111.10, ILS ICAR rwy 24 109.90, NDB AR "
      "260, VOR CRR 116.90\n"
      "SADS Aeroclub Argentino, 6 nm bearing 329 true: tower 118.100\n"
      "SADF San Fernando, 22 nm bearing 354 true: ground 121.650, tower 120.700, tower 119.000; aids VOR FDO 114.40";
  EXPECT_EQ(*block, expected);

  // The EFB flight plans' aerodromes come after the named ones, before those in range.
  auto link = std::make_shared<efb::EfbLink>();
  link->knowledge = efb_knowledge::new_store(nullptr, nullptr, std::nullopt);
  // SCTE is neither named nor near, so only the plan can bring it in; SAEZ tests a plan aerodrome
  // that the question already names.
  link->knowledge->plan_aerodromes = {"SCTE", "SAEZ"};
  (void)state->efb_session.set(link);
  const auto with_plans = radio_directory_block(*state, question);
  ASSERT_TRUE(with_plans.has_value());
  // SAEZ, already named, once.
  const std::string scte =
      "SCTE El Tepual, 793 nm bearing 236 true: unicom 128.300, ground 121.900, tower 118.100, approach 123.700, "
      "departure 126.900; aids ILS IMON rwy 35 110.10, NDB ON 305, NDB TEP 400, VOR MON 115.70\n";
  std::string planned = expected;
  // The inserted line ends in a newline, so SADS still starts its own line. If the text searched
  // for were missing from the block, insert would throw.
  planned.insert(planned.find("SADS Aeroclub"), scte);
  EXPECT_EQ(*with_plans, planned);

  // Here the field is found by one word of its name instead of a code, and the elevation of 105 ft
  // is the gazetteer's.
  EXPECT_EQ(named_place_lines(*state, "how far is Carrasco?"),
            (std::vector<std::string>{"SUMU Carrasco International Airport (Montevideo, UY) — WORLD REFERENCE, not "
                                      "simulator data: runways 06/24, elevation 105 ft"}));
  // The name matches the gazetteer's row as well, but 66 ft is the installation's elevation, where
  // the gazetteer has 67, so the figures show which source answered.
  EXPECT_EQ(named_place_lines(*state, "what about Ministro Pistarini?"),
            (std::vector<std::string>{"SAEZ Ezeiza — Ministro Pistarini — from the pilot's own installation: runways "
                                      "11/29, 17/35, elevation 66 ft, tower 118.600"}));
}

}  // namespace
}  // namespace avrel::core::instructor
