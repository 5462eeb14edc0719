// The instructor's picture at Ezeiza filled from the real X-Plane files and a
// real METAR, told through the shipped fact templates in both languages.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include <avrel/copilot/picture_facts.hpp>
#include <avrel/navdata/airport_index.hpp>
#include <avrel/navdata/data_folders.hpp>
#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/metar.hpp>

namespace avrel::copilot::facts {
namespace {

namespace fs = std::filesystem;

// AVREL_REALDATA names another copy of the real data folder.
std::optional<fs::path> realdata_folder() {
  // The order is the priority: the named folder first, then the one beside the source tree. A
  // variable set to an empty string counts as unset.
  std::vector<fs::path> candidates;
  if (const char* real = std::getenv("AVREL_REALDATA"); real != nullptr && *real != '\0') candidates.emplace_back(real);
  if (const char* source = std::getenv("AVREL_SOURCE_DIR"); source != nullptr && *source != '\0') {
    candidates.push_back(fs::path(source) / ".." / "shared" / "realdata");
  }
  for (const fs::path& c : candidates) {
    // With an error code, is_regular_file answers false for a path it cannot read instead of
    // throwing. Both files are required, so a folder with the scenery list but no METAR is passed
    // over and the next one is tried.
    std::error_code ec;
    if (fs::is_regular_file(c / "xplane" / "Custom Scenery" / "scenery_packs.ini", ec) &&
        fs::is_regular_file(c / "metar" / "metar.txt", ec)) {
      return c;
    }
  }
  return std::nullopt;
}

// The line of the METAR file that starts with these words.
std::string metar_line(const fs::path& file, std::string_view start) {
  // The first match wins. An unreadable file and a missing line both give an empty string, which
  // the fact block test catches by comparing the whole report.
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(start)) return line;
  }
  return {};
}

// A newline at the end of the block adds no empty line, but an empty line inside it is kept and
// would be compared.
std::vector<std::string> lines_of(const std::string& block) {
  std::vector<std::string> lines;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Magnetic variation (true minus magnetic) the aircraft is given near Ezeiza.
constexpr double VARIATION = -8.0;

// Builds the picture anew for each test. The order in SetUp matters: the aircraft is placed from
// the airport's reference point, and the aerodrome and navaid facts are then measured from the
// aircraft. The record, the lists and the position stay in members so that the tests can work out
// the same figures by another route.
class EzeizaPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto folder = realdata_folder();
    // A skip or a failed ASSERT in SetUp also keeps the test body from running, so the bodies can
    // rely on everything set here.
    if (!folder) GTEST_SKIP() << "the real data folder was not found (set AVREL_REALDATA); these checks are skipped.";
    const fs::path root = *folder / "xplane";
    auto scenery = navdata::apt_dat_files(root);
    ASSERT_TRUE(scenery) << scenery.error().message;
    auto index = navdata::AirportIndex::build(*scenery);
    ASSERT_TRUE(index) << index.error().message;
    auto record = index->load_airport("SAEZ");
    // Loading can fail, or succeed without finding the airport. Both layers are tested before the
    // double dereference below.
    ASSERT_TRUE(record && *record) << "SAEZ is not in the real scenery";
    airport_ = std::move(**record);
    const auto* entry = index->entry("SAEZ");
    ASSERT_TRUE(entry != nullptr && entry->reference);
    // 6 NM south-east of the aerodrome, inbound at 2000 ft.
    const auto at = navdata::destination_point(entry->reference->lat, entry->reference->lon, 135.0, 6.0);
    ASSERT_TRUE(at);
    aircraft_ = *at;
    lists_ = navdata::load_navigation_lists(root);
    // The time group is part of the search, so a SAEZ report from another hour is not taken.
    raw_metar_ = metar_line(*folder / "metar" / "metar.txt", "SAEZ 231100Z");

    sample_.position_valid = true;
    sample_.latitude_deg = aircraft_.lat;
    sample_.longitude_deg = aircraft_.lon;
    sample_.altitude_ft = 2000;
    sample_.height_above_ground_ft = 1940;
    sample_.indicated_airspeed_kt = 95;
    sample_.groundspeed_kt = 100;
    sample_.vertical_speed_fpm = -300;
    sample_.heading_mag_deg = 315;
    // 315 magnetic with a variation of -8 is 307 true.
    sample_.heading_true_deg = 307;
    sample_.phase = "approach";
    sample_.wind_from_deg = 130;
    sample_.wind_kt = 6;
    sample_.visibility_sm = 6.2;
    sample_.qnh_hpa = 1024;
    sample_.altimeter_hpa = 1024;
    sample_.temperature_c = 12;
    sample_.fuel_kg = 90;
    sample_.fuel_flow_kg_h = 25;
    context_.aerodrome = aerodrome_from_record(airport_, aircraft_.lat, aircraft_.lon);
    // Adds the runway and its true heading, which the runway wind line needs to split the wind. A
    // wind of 6 kt that is 30 degrees off the runway gives 5.2 kt along it and 3 kt across.
    set_runway_in_use(*context_.aerodrome, airport_, "11");
    // The expected blocks list eight navaids, the farthest at 18.1 NM, so it is the count and not
    // the 80 NM that ends the list.
    const auto nearby = navdata::nearby_navaids(lists_.navaids, aircraft_.lat, aircraft_.lon, 80.0, 8, VARIATION);
    context_.navaids = navaid_facts(nearby);
    context_.metar = navdata::decode_metar(raw_metar_);
  }

  // The FACTS block through the shipped templates.
  std::string block(coach::Language language) const {
    const char* root = std::getenv("AVREL_SOURCE_DIR");
    const auto assets = fs::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
    const auto tables = coach::load_callouts(assets, language);
    EXPECT_TRUE(tables) << tables.error().describe();
    // After a failed load the block is empty, and the caller's comparison then reports its
    // expected lines as missing.
    return tables ? build_facts(sample_, context_, *tables, {}) : std::string();
  }

  navdata::AptAirport airport_;
  navdata::LatLon aircraft_;
  navdata::NavigationLists lists_;
  std::string raw_metar_;
  CoachSample sample_;
  CoachContext context_;
};

TEST_F(EzeizaPicture, TheAerodromeRecordGivesItsRunwaysAndFrequencies) {
  const CoachAerodrome& a = *context_.aerodrome;
  EXPECT_EQ(a.icao, "SAEZ");
  EXPECT_EQ(a.elevation_ft, 66);
  // Both ends of one runway, then both ends of the next, in the order of the record.
  EXPECT_EQ(a.runways, (std::vector<std::string>{"11", "29", "17", "35"}));
  EXPECT_EQ(a.tower_khz, 118600U);
  EXPECT_EQ(a.ground_khz, 121750U);
  EXPECT_EQ(a.atis_khz, 127800U);
  EXPECT_NEAR(a.distance_nm, 6.0, 0.05);
  // SetUp went out from the field on 135, so the way back is 315. The tolerance leaves room for
  // the slight change of bearing along a great circle.
  EXPECT_NEAR(a.bearing_deg, 315.0, 0.5);
  // The longest runway is the great circle between its ends.
  double longest = 0.0;
  for (const auto& r : airport_.runways) {
    longest = std::max(longest, navdata::distance_m(r.ends[0].lat, r.ends[0].lon, r.ends[1].lat, r.ends[1].lon));
  }
  // Whole metres, the 3284 of the fact block.
  EXPECT_EQ(a.longest, static_cast<std::int32_t>(std::lround(longest)));

  CoachAerodrome in_use = a;
  set_runway_in_use(in_use, airport_, "29");
  ASSERT_TRUE(in_use.runway_heading_deg);
  // The true asks for the second end of the first runway, which is 29.
  EXPECT_NEAR(*in_use.runway_heading_deg, navdata::runway_true_heading(airport_.runways[0], true), 1e-9);
  // No such runway at this airport. The name is kept as given, but the heading left from 29 has to
  // go, or the wind would be split for a runway that is not the one named.
  set_runway_in_use(in_use, airport_, "05");
  EXPECT_EQ(in_use.runway, "05");
  EXPECT_FALSE(in_use.runway_heading_deg);
}

TEST_F(EzeizaPicture, NavaidRadialsComeFromTheGeodesy) {
  std::vector<std::string> idents;
  for (const NavaidFact& n : context_.navaids) {
    idents.push_back(n.ident);
    // Turns the kind as text back into the kind of the navigation list; text other than NDB and
    // DME is taken for a VOR. EZE has a VOR/DME and a DME on the same 116.50, so ident and
    // frequency alone would not tell the two apart.
    const auto kind = n.kind == "NDB"   ? navdata::NavaidKind::Ndb
                      : n.kind == "DME" ? navdata::NavaidKind::StandaloneDme
                                        : navdata::NavaidKind::Vor;
    const auto earth = std::find_if(lists_.navaids.begin(), lists_.navaids.end(), [&](const navdata::EarthNavaid& e) {
      return e.ident == n.ident && e.frequency_khz == n.frequency_khz && e.kind == kind;
    });
    ASSERT_NE(earth, lists_.navaids.end()) << n.ident;
    // A station's own slaved variation goes before the one given for the aircraft. From a true
    // bearing of 132 the radial is 140 with -8, but 139 with -7.
    const double v = earth->slaved_variation.value_or(VARIATION);
    // From the station to the aircraft, since a radial runs outwards. The other direction would
    // give the course to the station.
    const double radial = navdata::initial_bearing_deg(earth->latitude, earth->longitude, aircraft_.lat, aircraft_.lon);
    // Compares round the circle: a bearing of 355 with -8 comes to 363, which is the same as a
    // radial of 3. A plain difference would be off by 360.
    EXPECT_NEAR(std::remainder(n.radial_deg - (radial - v), 360.0), 0.0, 1e-9) << n.ident;
    EXPECT_NEAR(n.distance_nm, navdata::distance_nm(aircraft_.lat, aircraft_.lon, earth->latitude, earth->longitude),
                1e-9);
  }
  // The loop above would pass on an empty list, so four stations are asked for by name.
  for (const char* ident : {"EZE", "A", "C", "OA"}) {
    EXPECT_NE(std::find(idents.begin(), idents.end(), ident), idents.end()) << ident;
  }
}

TEST_F(EzeizaPicture, TheFactBlockInBothLanguages) {
  // The expected lines quote this one report, so a data folder with another one stops here instead
  // of failing further down.
  ASSERT_EQ(raw_metar_, "SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000");
  struct Case {
    coach::Language language;
    std::vector<std::string> expected;
  };
  // Figures that can be followed by hand: the descent aims 1000 ft above the field, 66 + 1000 =
  // 1066, so 2000 ft loses 934, which at 3 NM per thousand is 2.8, shown as 3. Five times 100 kt
  // is 500 ft/min. 90 kg at 25 kg/h is 3.6 h, or 216 minutes. Scattered cloud is no ceiling. The
  // density altitude is negative because 12 degrees and 1024 hPa make the air denser than
  // standard.
  const std::vector<Case> cases = {
      {coach::Language::English,
          {
           "POSITION: 6.0 NM south-east of SAEZ (Ezeiza — Ministro Pistarini), SAEZ bears 315 from the aircraft.",
           "ALTITUDE: 2000 ft, 1940 ft above the ground.",
           "AIRSPEED: 95 kt indicated, 100 kt over the ground.",
           "HEADING: 315 magnetic.",
           "VERTICAL SPEED: -300 ft/min.",
           "PHASE OF FLIGHT: approach.",
           "WIND (simulator, at the aircraft): 130 degrees at 6 kt.",
           "RUNWAY WIND on 11: headwind 5 kt, crosswind 3 kt from the right.",
           "PRESSURE: QNH 1024 hPa, altimeter set to 1024 hPa.",
           "VISIBILITY: 6.2 statute miles.",
           "METAR: SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000; no ceiling.",
           "WINDS ALOFT: unknown (unknown).",
           "AIRPORT: SAEZ Ezeiza — Ministro Pistarini, elevation 66 ft, runway in use 11, runways 11, 29, 17, 35, longest 3284 m, tower 118.600, ground 121.750, ATIS 127.800.",
           "NEARBY AERODROMES: none known.",
           "AIRSPACE: none known around the aircraft.",
           "NAVAIDS: OA MINISTRO PISTARINI NDB NDB 270 kHz, 2.6 NM, on radial 089, course to it 269, no DME; A MINISTRO PISTARINI NDB NDB 237 kHz, 4.2 NM, on radial 135, course to it 315, no DME; EZE EZEIZA VOR-DME VOR/DME 116.50, 5.4 NM, on radial 139, course to it 319, DME; EZE EZEIZA DME DME 116.50, 5.4 NM, on radial 140, course to it 320, DME; C MINISTRO PISTARINI NDB NDB 305 kHz, 6.8 NM, on radial 134, course to it 314, no DME; OC MINISTRO PISTARINI NDB NDB 330 kHz, 10.0 NM, on radial 126, course to it 306, no DME; ILM QUILMES NDB NDB 210 kHz, 14.8 NM, on radial 233, course to it 053, no DME; PAL EL PALOMAR VOR-DME VOR/DME 115.20, 18.1 NM, on radial 161, course to it 341, DME.",
           "DESCENT to SAEZ: from 2000 ft to 1066 ft loses 934 ft, about 3 NM at three per thousand, 500 ft/min at this ground speed; 6.0 NM to go.",
           "FUEL: 90 kg, flow 25.0 kg/h, endurance 216 minutes (3 h 36 min).",
           "DENSITY ALTITUDE at SAEZ: -638 ft.",
           "AIRCRAFT: unknown, a type the instructor does not know.",
           "SPEEDS: unknown for this aircraft."}},
      {coach::Language::Spanish,
          {
           "POSICIÓN: 6.0 NM al sureste de SAEZ (Ezeiza — Ministro Pistarini); SAEZ está al 315 desde el avión.",
           "ALTITUD: 2000 ft, 1940 ft sobre el terreno.",
           "VELOCIDAD: 95 kt indicados, 100 kt sobre el terreno.",
           "RUMBO: 315 magnético.",
           "VELOCIDAD VERTICAL: -300 ft/min.",
           "FASE DEL VUELO: aproximación.",
           "VIENTO (simulador, en el avión): 130 grados, 6 kt.",
           "VIENTO EN LA PISTA 11: de frente 5 kt, cruzado 3 kt desde la derecha.",
           "PRESIÓN: QNH 1024 hPa, altímetro en 1024 hPa.",
           "VISIBILIDAD: 6.2 millas terrestres.",
           "METAR: SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000; sin techo.",
           "VIENTOS EN ALTURA: desconocidos.",
           "AEROPUERTO: SAEZ Ezeiza — Ministro Pistarini, elevación 66 ft, pista en uso 11, pistas 11, 29, 17, 35, la más larga 3284 m, torre 118.600, superficie 121.750, ATIS 127.800.",
           "AERÓDROMOS CERCANOS: no se conoce ninguno.",
           "ESPACIO AÉREO: no se conoce ninguno alrededor del avión.",
           "RADIOAYUDAS: OA MINISTRO PISTARINI NDB NDB 270 kHz, 2.6 NM, en el radial 089, curso hacia ella 269, sin DME; A MINISTRO PISTARINI NDB NDB 237 kHz, 4.2 NM, en el radial 135, curso hacia ella 315, sin DME; EZE EZEIZA VOR-DME VOR/DME 116.50, 5.4 NM, en el radial 139, curso hacia ella 319, con DME; EZE EZEIZA DME DME 116.50, 5.4 NM, en el radial 140, curso hacia ella 320, con DME; C MINISTRO PISTARINI NDB NDB 305 kHz, 6.8 NM, en el radial 134, curso hacia ella 314, sin DME; OC MINISTRO PISTARINI NDB NDB 330 kHz, 10.0 NM, en el radial 126, curso hacia ella 306, sin DME; ILM QUILMES NDB NDB 210 kHz, 14.8 NM, en el radial 233, curso hacia ella 053, sin DME; PAL EL PALOMAR VOR-DME VOR/DME 115.20, 18.1 NM, en el radial 161, curso hacia ella 341, con DME.",
           "DESCENSO a SAEZ: de 2000 ft a 1066 ft son 934 ft, unas 3 NM a tres por mil, 500 ft/min a esta velocidad; faltan 6.0 NM.",
           "COMBUSTIBLE: 90 kg, consumo 25.0 kg/h, autonomía 216 minutos (3 h 36 min).",
           "ALTITUD DE DENSIDAD en SAEZ: -638 ft.",
           "AVIÓN: desconocido, un tipo que el instructor no conoce.",
           "VELOCIDADES: desconocidas para este avión."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(phraseology::language_code(c.language));
    const auto lines = lines_of(block(c.language));
    // Runs to the longer of the two lists with an empty string for a missing line, so lost and
    // extra lines fail too. EXPECT lets the loop go on, and one run shows all the lines that
    // differ.
    for (std::size_t i = 0; i < std::max(lines.size(), c.expected.size()); ++i) {
      EXPECT_EQ(i < lines.size() ? lines[i] : "", i < c.expected.size() ? c.expected[i] : "") << "line " << i + 1;
    }
  }
}

// What the kept records give is what the record gives made afresh: seen again
// from elsewhere, and after any change to what a record's view is made of.
navdata::AptAirport kept_fixture() {
  // The cases below change this record by index: runway 0 goes from 05 to 23, and the frequencies
  // are tower, ground and ATIS in that order. A new order here means new indexes there.
  navdata::AptAirport a;
  a.ident = "SADF";
  a.icao_code = "SADF";
  a.name = "San Fernando";
  a.elevation_ft = 10;
  a.transition_alt = 3000;
  navdata::AptRunway r;
  r.ends = {navdata::AptRunwayEnd{"05", -34.4600, -58.6000, 0.0}, navdata::AptRunwayEnd{"23", -34.4480, -58.5800, 0.0}};
  a.runways.push_back(r);
  a.frequencies = {{"TWR", 119'350, navdata::FrequencyKind::tower},
                   {"GND", 121'700, navdata::FrequencyKind::ground},
                   {"ATIS", 127'800, navdata::FrequencyKind::atis}};
  return a;
}

// Alike to the bit, a number that is not one alike to another.
bool alike(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
// Two empty values are alike, an empty one and a number are not. The values are read once both are
// known to be present.
bool alike(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || alike(*a, *b));
}

// The doubles go through alike because a runway end that is not a number can carry over into the
// distance, the bearing or the heading, and EXPECT_EQ fails on two NaNs. A field added to
// CoachAerodrome needs a line here, or a stale copy of it would go unnoticed.
void expect_same(const CoachAerodrome& got, const CoachAerodrome& want, const std::string& what) {
  EXPECT_EQ(got.icao, want.icao) << what;
  EXPECT_EQ(got.name, want.name) << what;
  EXPECT_TRUE(alike(got.elevation_ft, want.elevation_ft)) << what << ": elevation_ft";
  EXPECT_TRUE(alike(got.distance_nm, want.distance_nm)) << what << ": distance_nm";
  EXPECT_TRUE(alike(got.bearing_deg, want.bearing_deg)) << what << ": bearing_deg";
  EXPECT_TRUE(alike(got.runway_heading_deg, want.runway_heading_deg)) << what << ": runway_heading_deg";
  EXPECT_EQ(got.runway, want.runway) << what;
  EXPECT_EQ(got.tower_khz, want.tower_khz) << what;
  EXPECT_EQ(got.ground_khz, want.ground_khz) << what;
  EXPECT_EQ(got.atis_khz, want.atis_khz) << what;
  EXPECT_EQ(got.transition_ft, want.transition_ft) << what;
  EXPECT_EQ(got.runways, want.runways) << what;
  EXPECT_EQ(got.longest, want.longest) << what;
}

// Each case first stores the plain fixture seen from one place, then asks with the changed record
// from another and compares that with a view made from nothing. The ident stays SADF in all the
// cases, so a store that looked at the ident alone would hand back the old view.
TEST(KeptAerodromeRecords, GiveWhatTheRecordMadeAfreshGives) {
  struct Case {
    const char* what;
    std::function<void(navdata::AptAirport&)> change;
    std::string runway_in_use;
  };
  // In the first case just the viewpoint moves, and distance and bearing have to follow. The last
  // two leave the record alone and change the runway asked for: the heading stored for 05 is not
  // that of 23, and with no runway there must be none. A new input to the view needs a case of its
  // own.
  const Case cases[] = {
      {"nothing changed", [](navdata::AptAirport&) {}, "05"},
      {"the name", [](navdata::AptAirport& a) { a.name = "Aeropuerto San Fernando"; }, "05"},
      {"the ICAO code", [](navdata::AptAirport& a) { a.icao_code.reset(); }, "05"},
      {"the elevation", [](navdata::AptAirport& a) { a.elevation_ft = 11; }, "05"},
      {"the transition altitude", [](navdata::AptAirport& a) { a.transition_alt = 4000; }, "05"},
      {"a runway end's name", [](navdata::AptAirport& a) { a.runways[0].ends[1].designator = "24"; }, "05"},
      {"a runway end's place", [](navdata::AptAirport& a) { a.runways[0].ends[0].lat = -34.4610; }, "05"},
      {"a runway end not a number", [](navdata::AptAirport& a) { a.runways[0].ends[0].lon = std::nan(""); }, "05"},
      {"a second runway", [](navdata::AptAirport& a) { a.runways.push_back(a.runways[0]); }, "05"},
      {"no runway", [](navdata::AptAirport& a) { a.runways.clear(); }, ""},
      {"the tower's frequency", [](navdata::AptAirport& a) { a.frequencies[0].khz = 118'100; }, "05"},
      {"no ground frequency", [](navdata::AptAirport& a) { a.frequencies.erase(a.frequencies.begin() + 1); }, "05"},
      {"the ATIS frequency", [](navdata::AptAirport& a) { a.frequencies[2].khz = 127'850; }, "05"},
      {"a tower in place", [](navdata::AptAirport& a) { a.tower = navdata::AptTower{-34.4530, -58.5900, 60.0}; },
       "05"},
      {"the runway in use", [](navdata::AptAirport&) {}, "23"},
      {"no runway in use", [](navdata::AptAirport&) {}, ""},
  };
  const navdata::BearingPoint first = navdata::bearing_point(-34.50, -58.70);
  const navdata::BearingPoint second = navdata::bearing_point(-34.40, -58.50);
  for (const Case& c : cases) {
    // New for each case, so that what one case stored cannot affect the next.
    KeptAerodromeRecords kept;
    const navdata::AptAirport before = kept_fixture();
    (void)kept.seen_from(before, first, "05");
    navdata::AptAirport after = before;
    c.change(after);
    CoachAerodrome want = aerodrome_from_record(after, second.lat, second.lon);
    // An empty name stands for no runway in use, and the view then stays as aerodrome_from_record
    // made it.
    if (!c.runway_in_use.empty()) set_runway_in_use(want, after, c.runway_in_use);
    expect_same(kept.seen_from(after, second, c.runway_in_use), want, c.what);
  }
}

}  // namespace
}  // namespace avrel::copilot::facts
