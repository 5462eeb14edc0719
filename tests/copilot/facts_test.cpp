/*
 * Checks the text block that build_facts makes from a flight sample and a context: which lines
 * appear, in what order, and how their numbers are written. Most tests render through echo
 * templates that print their own key and the slots they received, then pick a line by key and
 * compare it as a whole, so an extra or lost listed slot fails as surely as a wrong value. A few
 * tests call the slot and item functions directly. The last test swaps in the shipped English and
 * Spanish templates and uses the echo output as the measure of how many lines there should be.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <avrel/copilot/facts.hpp>
#include <avrel/navdata/metar.hpp>

namespace avrel::copilot::facts {
namespace {

// Every key the builder may ask for.
const std::vector<std::string> FACT_KEYS = {
    "position", "position-unknown", "surface", "transponder", "transponder-unassigned", "altitude", "airspeed",
    "heading", "vertical-speed", "phase", "wind", "runway-wind", "runway-wind-unknown", "pressure", "visibility",
    "metar", "metar-unknown", "taf", "winds-aloft-sim", "winds-aloft-real", "winds-aloft-real-ahead", "winds-aloft",
    "winds-aloft-unknown", "airport", "airport-unknown", "nearby", "nearby-none", "reference-aerodrome",
    "efb-aerodrome", "efb-classification", "efb-fuel", "efb-madhel-status", "efb-madhel", "efb-madhel-none",
    "efb-madhel-unavailable", "efb-notams", "efb-notams-none", "efb-notams-unavailable", "efb-disagree-frequency",
    "efb-disagree-taxiways", "efb-area-frequencies", "efb-profile", "ground-school", "transit", "airspace",
    "airspace-none", "navaids", "navaids-none", "procedure", "real-traffic", "real-traffic-none", "overheard",
    "descent", "fuel", "density-altitude", "density-altitude-unknown", "aircraft", "speeds", "speeds-unknown",
    "nearby-item", "airspace-item", "navaid-item", "real-traffic-item", "overheard-item", "winds-aloft-sim-layer",
    "winds-aloft-real-layer", "now-navaid", "now-turn-performance", "now-pivotal-altitude", "guidance"};

// Every slot name any of them carries, flags and the procedure kinds included.
const std::vector<std::string> SLOT_NAMES = {
    "compass", "distance_nm", "icao", "name", "bearing", "surface", "code", "mode", "assigned", "vfr", "altitude",
    "agl", "ias", "gs", "heading", "vs", "phase", "direction", "speed", "runway", "headwind", "tailwind",
    "crosswind", "left", "right", "qnh", "altimeter", "pressure", "mismatch", "visibility", "raw", "age", "ceiling",
    "no_ceiling", "taf", "layers", "here", "source", "run", "valid", "levels", "distance", "level", "temperature",
    "model", "reason", "elevation", "tower", "ground", "atis", "transition", "runways", "longest", "list", "iata",
    "municipality", "country", "frequencies", "ident", "card_date", "taxiways", "notes", "no_card", "private",
    "use_by_madhel", "use_by_card", "use_by_reference", "use_date", "controlled", "uncontrolled",
    "control_by_card", "control_by_madhel", "apron", "stand", "taxiway", "other", "control_by_reference", "control_date", "fuel", "checked", "status",
    "fetched", "revised", "text", "total", "shown", "items", "service", "efb", "sim", "registration", "takeoff",
    "takeoff_weight", "landing", "landing_weight", "fuel_grade", "tas", "completed", "next", "done", "started",
    "todo", "plan", "active", "said", "awaited", "emergency", "novice", "expert", "class", "floor", "kind",
    "frequency", "khz", "radial", "inbound", "has_dme", "no_dme", "dme_arc", "navaid", "arc", "dme", "type",
    "oclock", "on_ground", "relative", "in_simulator", "ago", "target", "airport", "lose", "rate", "togo",
    "fuel_kg", "flow", "endurance", "endurance_hm", "value", "tier", "vne", "vno", "vfe", "vso", "pivotal",
    "difference", "climb", "descend", "medium_bank", "steep_bank", "medium_g", "steep_g", "standard_rate_bank",
    "steep_radius", "steep_stall", "drill", "paused", "deviations_only", "hold", "leg", "laps", "laps_done",
    "minutes"};

// Templates that echo their key and every slot they were given, so a line
// shows exactly what the builder passed.
CalloutTables echo_tables(std::vector<std::string> dropped = {}) {
  // The tables are written as TOML text and parsed, so the templates pass through the same parser
  // as any callout file. The callouts section stays empty because the fact lines need none of it.
  std::ostringstream toml;
  toml << "[callouts]\n[facts]\n";
  for (const auto& key : FACT_KEYS) {
    // A dropped key gets no template at all, which is how a test simulates an incomplete table.
    if (std::find(dropped.begin(), dropped.end(), key) != dropped.end()) continue;
    toml << '"' << key << "\" = \"" << key;
    // A slot prints only when the builder supplied it, so a missing slot leaves no trace in the
    // line. The print order is that of SLOT_NAMES, not the order in which the builder sets them:
    // reordering that list changes the expected strings, and a slot absent from it is never shown.
    for (const auto& slot : SLOT_NAMES) toml << "{~ if " << slot << " } " << slot << "={" << slot << "}{~ endif }";
    toml << "\"\n";
  }
  // These words are looked up while slots are being filled. There is deliberately no "tier-deep"
  // entry here: one case below relies on the key itself appearing when the word is missing.
  toml << "[phrases]\ncompass-n = \"N\"\ncompass-ne = \"NE\"\ncompass-e = \"E\"\ncompass-se = \"SE\"\n"
          "compass-s = \"S\"\ncompass-sw = \"SW\"\ncompass-w = \"W\"\ncompass-nw = \"NW\"\n"
          "tier-basic = \"outline\"\nspeeds-from-aircraft = \"aircraft\"\nspeeds-generic = \"generic\"\n";
  auto tables = coach::parse_callouts(toml.str(), coach::Language::English);
  EXPECT_TRUE(tables.has_value()) << (tables ? "" : tables.error().describe());
  return *tables;
}

// getline drops the line breaks, and an empty block gives an empty list rather than one empty
// line.
std::vector<std::string> lines_of(const std::string& block) {
  std::vector<std::string> lines;
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> keys_of(const std::string& block) {
  std::vector<std::string> keys;
  // A line with no slots has no space; find then returns npos and substr takes the whole line,
  // which is the key.
  for (const auto& line : lines_of(block)) keys.push_back(line.substr(0, line.find(' ')));
  return keys;
}

// The line of the key ("" when none).
std::string line_of(const std::string& block, std::string_view key) {
  for (const auto& line : lines_of(block)) {
    // The key must be the whole line or be followed by a space. Without that, asking for "metar"
    // could return the "metar-unknown" line. The first match wins, and since a miss gives "",
    // comparing with "" is how tests assert that a line is absent.
    if (line == key || line.starts_with(std::string(key) + " ")) return line;
  }
  return {};
}

std::string build(const CoachSample& sample, const CoachContext& context, const CalloutTables& tables) {
  // The empty last argument means no manoeuvres are offered to the builder.
  return build_facts(sample, context, tables, {});
}

// A field with frequencies and runway names but no runway in use and no runway heading. Tests that
// need wind components add both, and those that want round heights set the elevation to 0, since
// 66 ft would shift the results.
CoachAerodrome saez() {
  CoachAerodrome a;
  a.icao = "SAEZ";
  a.name = "Ministro Pistarini";
  a.elevation_ft = 66;
  a.distance_nm = 12.4;
  a.bearing_deg = 90;
  a.runways = {"11", "29", "17", "35"};
  a.tower_khz = 118600;
  a.ground_khz = 121750;
  a.atis_khz = 127800;
  return a;
}

TEST(FactSheet, EmptyContextGivesTheFixedSequence) {
  const auto tables = echo_tables();
  const std::string block = build({}, {}, tables);
  // These 20 lines are what remains when nothing is known: the "-unknown" and "-none" forms stand
  // in for missing data, while topics such as the surface, the transponder and the EFB stay
  // silent. The shipped templates are later held to the same count.
  const std::vector<std::string> expected = {
      "position-unknown", "altitude", "airspeed", "heading", "vertical-speed", "phase", "wind",
      "runway-wind-unknown", "pressure", "visibility", "metar-unknown", "winds-aloft-unknown", "airport-unknown",
      "nearby-none", "airspace-none", "navaids-none", "fuel", "density-altitude-unknown", "aircraft",
      "speeds-unknown"};
  EXPECT_EQ(keys_of(block), expected);
  EXPECT_EQ(line_of(block, "phase"), "phase phase=unknown");
  // The sign is written even for zero, so a climb and a descent can't be confused.
  EXPECT_EQ(line_of(block, "vertical-speed"), "vertical-speed vs=+0");
  // With a flow of 0 there is no endurance to work out, so both endurance slots are left out.
  EXPECT_EQ(line_of(block, "fuel"), "fuel fuel_kg=0 flow=0.0");
  EXPECT_EQ(line_of(block, "winds-aloft-unknown"), "winds-aloft-unknown reason=unknown");
  EXPECT_FALSE(block.ends_with("\n"));
}

TEST(FactSheet, MissingTemplatesAreSkippedAndTheRestKeepTheirOrder) {
  // One key comes from the measured values and one from the fallback lines, so skipping is tested
  // for both sorts. With "altitude" gone, "airspeed" moves up to directly follow
  // "position-unknown".
  const auto tables = echo_tables({"altitude", "metar-unknown"});
  const auto keys = keys_of(build({}, {}, tables));
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "altitude"), 0);
  EXPECT_EQ(keys.front(), "position-unknown");
  EXPECT_EQ(keys[1], "airspeed");
  EXPECT_EQ(keys.back(), "speeds-unknown");
}

TEST(FactSheet, FlightLinesAndTheirNumberForms) {
  const auto tables = echo_tables();
  struct Case {
    std::function<void(CoachSample&, CoachContext&)> set;
    std::string key;
    std::string line;
  };
  // Each row changes a default sample and context and names the one line to look at. In the first
  // row the bearing of 90 runs from the aircraft to the field, so the aircraft is west of it and
  // the compass word comes from the reciprocal, 270.
  const Case cases[] = {
      {[](CoachSample&, CoachContext& c) { c.aerodrome = saez(); }, "position",
       "position compass=W distance_nm=12 icao=SAEZ name=Ministro Pistarini bearing=090"},
      {[](CoachSample&, CoachContext& c) {
         c.aerodrome = saez();
         // 337.5 is the exact edge between north-west and north and must wrap round to N instead
         // of running past the last compass word. The bearing itself rounds to 158.
         c.aerodrome->bearing_deg = 157.5;  // reciprocal 337.5: north again
         // Shorter distances keep one decimal, 7.46 giving 7.5, while the 12.4 of the row before
         // is written as 12.
         c.aerodrome->distance_nm = 7.46;
       },
       "position", "position compass=N distance_nm=7.5 icao=SAEZ name=Ministro Pistarini bearing=158"},
      {[](CoachSample& s, CoachContext&) { s.heading_mag_deg = 359.6; }, "heading", "heading heading=000"},
      {[](CoachSample& s, CoachContext&) { s.vertical_speed_fpm = -0.4; }, "vertical-speed", "vertical-speed vs=+0"},
      {[](CoachSample& s, CoachContext&) { s.vertical_speed_fpm = -299.5; }, "vertical-speed",
       "vertical-speed vs=-300"},
      {[](CoachSample& s, CoachContext&) { s.altitude_ft = -0.3; }, "altitude", "altitude altitude=0 agl=0"},
      {[](CoachSample&, CoachContext& c) {
         c.squawk = 7000;
         // Mode 9 has no wording, so the mode slot is left out and no number is shown in its
         // place.
         c.transponder_mode = 9;
         // The highest code a transponder can show is 7777, so 12000 is capped to that value.
         c.vfr_squawk = 12000;
       },
       "transponder-unassigned", "transponder-unassigned code=7000 vfr=7777"},
      {[](CoachSample&, CoachContext& c) {
         // Codes are padded to four digits: 700 reads 0700.
         c.squawk = 700;
         c.transponder_mode = 3;
         // An assigned code is what selects the "transponder" key over "transponder-unassigned".
         c.assigned_squawk = 4521;
         c.vfr_squawk = 7000;
       },
       "transponder", "transponder code=0700 mode=altitude, mode C assigned=4521 vfr=7000"},
      // The surface in slots a language words itself.
      {[](CoachSample&, CoachContext& c) { c.surface = "on the apron"; }, "surface",
       "surface surface=on the apron apron=1"},
      {[](CoachSample&, CoachContext& c) { c.surface = "on runway 27L"; }, "surface",
       "surface surface=on runway 27L runway=27L"},
      {[](CoachSample&, CoachContext& c) { c.surface = "at stand 12"; }, "surface",
       "surface surface=at stand 12 stand=12"},
      {[](CoachSample&, CoachContext& c) { c.surface = "on taxiway A"; }, "surface",
       "surface surface=on taxiway A taxiway=A"},
      {[](CoachSample&, CoachContext& c) { c.surface = "in the grass"; }, "surface",
       "surface surface=in the grass other=1"},
      {[](CoachSample& s, CoachContext&) {
         // 45 kg at 30 kg/h is 1.5 hours: 90 minutes in one slot and "1 h 30 min" in the other.
         s.fuel_kg = 45;
         s.fuel_flow_kg_h = 30;
       },
       "fuel", "fuel fuel_kg=45 flow=30.0 endurance=90 endurance_hm=1 h 30 min"},
      {[](CoachSample& s, CoachContext&) {
         // 20 kg at 30 kg/h is 40 minutes; below an hour the hours part is dropped from the text.
         s.fuel_kg = 20;
         s.fuel_flow_kg_h = 30;
       },
       "fuel", "fuel fuel_kg=20 flow=30.0 endurance=40 endurance_hm=40 min"},
      {[](CoachSample& s, CoachContext& c) {
         // The target is 1000 ft above the field, so 1500 ft leaves 500 to lose. At three miles
         // per thousand feet that takes 1.5 NM, shown as 2, and a groundspeed of 100 kt gives a
         // rate of 500. The "togo" slot is the distance to the field, not to the point where the
         // descent starts.
         c.aerodrome = saez();
         c.aerodrome->elevation_ft = 0;
         s.altitude_ft = 1500;
         s.groundspeed_kt = 100;
       },
       "descent", "descent altitude=1500 distance=2 target=1000 airport=SAEZ lose=500 rate=500 togo=12.4"},
      {[](CoachSample& s, CoachContext& c) {
         c.aerodrome = saez();
         c.aerodrome->elevation_ft = 0;
         // 833 ft to lose needs 2.499 NM, just under the half, so it still rounds to 2. The
         // groundspeed is left at 0, and so the rate is 0 while the line is still written.
         s.altitude_ft = 1833;
       },
       "descent", "descent altitude=1833 distance=2 target=1000 airport=SAEZ lose=833 rate=0 togo=12.4"},
      {[](CoachSample& s, CoachContext&) { s.vne_kt = 150; }, "speeds", "speeds source=aircraft vne=150"},
      {[](CoachSample&, CoachContext& c) {
         // With no limits from the aircraft itself, the type's own figures are used and the source
         // says "generic". In the row before, one limit from the aircraft is enough to switch the
         // source, and the unset ones are left out.
         c.aircraft_type = "C172";
         c.tier = TypeKnowledgeTier::deep;
       },
       "speeds", "speeds source=generic vne=163 vno=129 vfe=85 vso=40"},
      {[](CoachSample&, CoachContext& c) { c.tier = TypeKnowledgeTier::basic; }, "aircraft",
       "aircraft type=unknown tier=outline"},
      {[](CoachSample&, CoachContext& c) { c.tier = TypeKnowledgeTier::deep; }, "aircraft",
       "aircraft type=unknown tier=tier-deep"},  // a missing tier word is its key
  };
  for (const auto& c : cases) {
    // A new sample and context for each row keep one row's settings from leaking into the next.
    CoachSample sample;
    CoachContext context;
    c.set(sample, context);
    EXPECT_EQ(line_of(build(sample, context, tables), c.key), c.line);
  }
  CoachSample sample;
  CoachContext context;
  context.aerodrome = saez();
  context.aerodrome->elevation_ft = 0;
  // 1400 ft leaves 400 ft above the target and gives no line, whereas the 500 ft of the case above
  // does.
  sample.altitude_ft = 1400;
  EXPECT_EQ(line_of(build(sample, context, tables), "descent"), "");
  // The height would now justify a descent line, so being on the ground is the one thing that
  // holds it back.
  sample.altitude_ft = 5000;
  sample.on_ground = true;
  EXPECT_EQ(line_of(build(sample, context, tables), "descent"), "");
  // Overhead the field at 2,500 ft: the descent is flown in the circuit, not planned.
  sample.on_ground = false;
  sample.altitude_ft = 2500;
  context.aerodrome->distance_nm = 0.1;
  EXPECT_EQ(line_of(build(sample, context, tables), "descent"), "");
  // At 3.5 NM the line returns, although losing 1500 ft needs 4.5 NM: being too close for the
  // usual slope does not silence it, only being practically overhead does.
  context.aerodrome->distance_nm = 3.5;
  EXPECT_NE(line_of(build(sample, context, tables), "descent"), "");
  // A code of 0 counts as no transponder data, so the line is left out and "0000" is not shown.
  context.squawk = 0;
  EXPECT_EQ(line_of(build(sample, context, tables), "transponder-unassigned"), "");
}

TEST(FactSheet, WeatherLines) {
  const auto tables = echo_tables();
  struct Case {
    std::function<void(CoachSample&, CoachContext&)> set;
    std::string key;
    std::string line;
  };
  // Runway wind needs both the runway's name and its heading, so the two are set together here.
  const auto on_runway = [](CoachContext& c, double heading) {
    c.aerodrome = saez();
    c.aerodrome->runway = "24";
    c.aerodrome->runway_heading_deg = heading;
  };
  const Case cases[] = {
      {[&](CoachSample& s, CoachContext& c) {
         // The wind comes from 30 degrees to the right of the runway: 20 x cos 30 is 17.3, shown
         // as 17 of headwind, and 20 x sin 30 is 10 of crosswind. The next row mirrors it to the
         // left.
         on_runway(c, 240);
         s.wind_from_deg = 270;
         s.wind_kt = 20;
       },
       "runway-wind", "runway-wind runway=24 headwind=17 crosswind=10 right=1"},
      {[&](CoachSample& s, CoachContext& c) {
         on_runway(c, 240);
         s.wind_from_deg = 210;
         s.wind_kt = 20;
       },
       "runway-wind", "runway-wind runway=24 headwind=17 crosswind=10 left=1"},
      {[&](CoachSample& s, CoachContext& c) {
         on_runway(c, 240);
         // 60 is exactly opposite 240, so all 20 kt are tailwind. The crosswind is 0, yet a side
         // slot is still passed, and the expected line fixes it as left.
         s.wind_from_deg = 60;
         s.wind_kt = 20;
       },
       "runway-wind", "runway-wind runway=24 tailwind=20 crosswind=0 left=1"},
      {[&](CoachSample&, CoachContext& c) {
         on_runway(c, 240);
         // The runway is still named, but without its heading no angle can be worked out, so the
         // line must turn into the unknown form.
         c.aerodrome->runway_heading_deg.reset();
       },
       "runway-wind-unknown", "runway-wind-unknown"},
      {[](CoachSample& s, CoachContext&) {
         s.qnh_hpa = 1013.4;
         // The settings differ by 1.9 hPa, which is not reported. The difference of 3 in the next
         // row is, and adds the mismatch slot.
         s.altimeter_hpa = 1011.5;
       },
       "pressure", "pressure qnh=1013 altimeter=1012"},
      {[](CoachSample& s, CoachContext&) {
         s.qnh_hpa = 1013.0;
         s.altimeter_hpa = 1010.0;
       },
       "pressure", "pressure qnh=1013 altimeter=1010 mismatch=3"},
      {[](CoachSample&, CoachContext& c) {
         // The ceiling is the lowest broken or overcast layer, not the first one listed: BKN025
         // comes earlier, but OVC018 is lower and gives 1800. FEW012 is lower still and does not
         // count.
         c.metar = navdata::decode_metar("SAEZ 231100Z 13006KT 9999 FEW012 BKN025 OVC018 12/08 Q1024");
         c.metar_age = 14;
       },
       "metar", "metar raw=SAEZ 231100Z 13006KT 9999 FEW012 BKN025 OVC018 12/08 Q1024 age=14 ceiling=1800"},
      {[](CoachSample&, CoachContext& c) {
         // Three layers go in and two come out, the one at 30000 ft being left out. The wind at
         // the aircraft is not set, hence here=unknown.
         c.sim_wind_layers = {{3000, 270, 15}, {18000, 280, 40}, {30000, 290, 80}};
       },
       "winds-aloft-sim",
       "winds-aloft-sim layers=winds-aloft-sim-layer altitude=3000 direction=270 speed=15; winds-aloft-sim-layer "
       "altitude=18000 direction=280 speed=40 here=unknown"},
      {[](CoachSample&, CoachContext& c) {
         RealWinds w;
         w.source = "GFS";
         // Times are seconds since the epoch. The three whole days drop out and leave 06:00 and
         // 09:00, written as a bare hour for the run and as hours and minutes for the validity.
         w.run_time = 6 * 3600 + 86400 * 3;
         w.valid_time = 9 * 3600 + 86400 * 3;
         // A layer is given as altitude, pressure, direction, speed and temperature. The 34000 ft
         // level is left out of the list while 28000 ft stays.
         w.levels = {{18000, 500, 270, 30, -21}, {28000, 330, 270, 50, -40}, {34000, 250, 270, 70, -50}};
         w.here = RealWindLayer{18000, 500, 270, 30, -21};
         w.distance = 12;
         c.real_winds = w;
       },
       "winds-aloft-real",
       "winds-aloft-real here=winds-aloft-real-layer altitude=18000 direction=270 speed=30 pressure=500 "
       "temperature=-21 source=GFS run=06Z valid=0900Z levels=winds-aloft-real-layer altitude=18000 direction=270 "
       "speed=30 pressure=500 temperature=-21; winds-aloft-real-layer altitude=28000 direction=270 speed=50 "
       "pressure=330 temperature=-40 distance=12"},
  };
  for (const auto& c : cases) {
    CoachSample sample;
    CoachContext context;
    c.set(sample, context);
    EXPECT_EQ(line_of(build(sample, context, tables), c.key), c.line);
  }
  // Density altitude at 0 ft, 1013.25 hPa: 0 at 15 degrees, 1200 at 25.
  for (const auto& [temperature, expected] : {std::pair{"15", "0"}, std::pair{"25", "1200"}}) {
    CoachContext context;
    context.aerodrome = saez();
    context.aerodrome->elevation_ft = 0;
    // This report has no pressure group, so the pressure has to come from the sample's QNH. At
    // 1013.25 hPa and elevation 0 the pressure altitude is 0, which leaves temperature as the one
    // influence.
    context.metar = navdata::decode_metar(std::string("XXXX 231100Z 13006KT 9999 ") + temperature + "/08");
    // Without a decoded report there would be no temperature, and the comparison below would fail
    // for a misleading reason.
    ASSERT_TRUE(context.metar);
    CoachSample sample;
    sample.qnh_hpa = 1013.25;
    EXPECT_EQ(line_of(build(sample, context, tables), "density-altitude"),
              std::string("density-altitude icao=SAEZ value=") + expected);
  }
}

TEST(FactSheet, RealMetarsThroughTheDecoder) {
  const auto tables = echo_tables();
  CoachContext context;
  context.aerodrome = saez();
  context.metar = navdata::decode_metar("SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000");
  ASSERT_TRUE(context.metar);
  const std::string block = build({}, context, tables);
  // Scattered cloud is no ceiling, and this is said outright with a flag. No age was set, so that
  // slot is missing.
  EXPECT_EQ(line_of(block, "metar"), "metar raw=SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000 no_ceiling=1");
  // The sample is empty, so the 1024 hPa come from the report. That is 10.75 above standard, at 27
  // ft each about 290 ft, which puts the field's 66 ft at a pressure altitude of -224. There the
  // standard is 15.4 degrees; 12 is 3.4 colder and takes off another 413 ft, giving -638.
  EXPECT_EQ(line_of(block, "density-altitude"), "density-altitude icao=SAEZ value=-638");
  EXPECT_EQ(line_of(block, "airport"),
            "airport icao=SAEZ name=Ministro Pistarini elevation=66 tower=118.600 ground=121.750 atis=127.800 "
            "runways=11, 29, 17, 35");
  // A report in the North American style, with statute miles and inches of mercury, must give its
  // ceiling in feet just the same.
  context.metar = navdata::decode_metar("KABI 180752Z 14006KT 10SM BKN008 09/08 A3006 RMK AO2 SLP173 T00890078");
  ASSERT_TRUE(context.metar);
  EXPECT_TRUE(line_of(build({}, context, tables), "metar").ends_with(" ceiling=800"));
}

TEST(FactSheet, PlacesNavaidsAndTraffic) {
  const auto tables = echo_tables();
  CoachContext c;
  // 12.5 NM is written as 13. Of the three optional frequencies the tower alone is set, and the
  // others leave no slot.
  c.nearby = {{"SADF", "San Fernando", 12.5, {"05", "23"}, 120700, std::nullopt, std::nullopt}};
  // The VOR's frequency is stored in kHz and shown in MHz, while the NDB keeps its 237 and gets
  // the khz flag so a template can name the unit. A radial of 359.7 reads 360, unlike a heading,
  // where 359.6 reads 000.
  c.navaids = {{"EZE", "Ezeiza", "VOR-DME", 116500, 7.26, 359.7, 92.5, true},
               {"A", "Ezeiza", "NDB", 237, 3.0, 5.2, 185.2, false}};
  // Radials wrap at 360, so 372 becomes 012. The kind is passed as a flag slot under its own name,
  // which lets a template test for it.
  c.procedure = ProcedureFact{"dme_arc", "EZE", 372, 116500, std::uint16_t{12}, std::nullopt};
  c.real_traffic = {{"ARG1234", std::nullopt, 4.0, 359.6, 12, false, true, 3000, 0}};
  c.overheard = {{30, "atc", "cleared to land"}, {45, "pilot", "ready"}};
  std::string block = build({}, c, tables);
  EXPECT_EQ(line_of(block, "nearby"),
            "nearby list=nearby-item distance_nm=13 icao=SADF name=San Fernando tower=120.700 runways=05, 23");
  EXPECT_EQ(line_of(block, "navaids"),
            "navaids list=navaid-item name=Ezeiza distance=7.3 ident=EZE kind=VOR-DME frequency=116.50 radial=360 "
            "inbound=092 has_dme=1; navaid-item name=Ezeiza distance=3.0 ident=A kind=NDB frequency=237 khz=1 "
            "radial=005 inbound=185 no_dme=1");
  EXPECT_EQ(line_of(block, "procedure"), "procedure frequency=116.50 radial=012 dme_arc=1 navaid=EZE arc=12");
  EXPECT_EQ(line_of(block, "overheard"),
            "overheard list=overheard-item text=cleared to land kind=atc ago=30 | overheard-item text=ready "
            "kind=pilot ago=45");
  EXPECT_EQ(line_of(block, "real-traffic"), "");  // the feature is off: not a word about it
  EXPECT_EQ(line_of(block, "real-traffic-none"), "");
  // Traffic has three outcomes: switched off it gives no line, switched on with records it lists
  // them, and switched on without any it says there are none.
  c.real_traffic_on = true;
  block = build({}, c, tables);
  EXPECT_EQ(line_of(block, "real-traffic"),
            "real-traffic list=real-traffic-item bearing=000 altitude=3000 distance=4.0 ident=ARG1234 oclock=12 "
            "relative=+0 in_simulator=1");
  c.real_traffic.clear();
  EXPECT_EQ(line_of(build({}, c, tables), "real-traffic-none"), "real-traffic-none");
}

// Decimals round as the exact value written out does: halves that are exact
// go to the even digit, near-halves by the side they lie on, large values and
// small negatives as well.
TEST(FactSheet, DecimalFormsRoundAsTheExactValue) {
  const auto tables = echo_tables();
  // 0.25 is an exact half and goes to the even 0.2. The double nearest 0.35 lies just below it and
  // gives 0.3, while the one for 0.45 lies just above and gives 0.5. A negative that rounds to
  // zero loses its sign: -0.04 reads 0.0. Multiplying by ten and rounding would get several of
  // these wrong.
  const std::vector<std::pair<double, std::string_view>> visibilities = {
      {0.25, "0.2"},   {0.35, "0.3"},  {0.45, "0.5"},       {0.95, "0.9"},         {9.96, "10.0"},
      {-0.06, "-0.1"}, {-0.05, "-0.1"}, {-0.04, "0.0"},     {0.049999, "0.0"},     {1234.55, "1234.5"},
      {2e6, "2000000.0"}};
  for (const auto& [value, text] : visibilities) {
    CoachSample s;
    s.visibility_sm = value;
    EXPECT_EQ(line_of(build(s, {}, tables), "visibility"), "visibility visibility=" + std::string(text)) << value;
  }
  // A VHF navaid's MHz with two decimals.
  const std::vector<std::pair<std::uint32_t, std::string_view>> frequencies = {
      {112125, "112.12"}, {117375, "117.38"}, {116505, "116.50"}, {135995, "136.00"}, {108000, "108.00"}};
  for (const auto& [khz, text] : frequencies) {
    EXPECT_EQ(navaid_slots(NavaidFact{"X", "X", "VOR", khz, 1.0, 0.0, 0.0, true}).at("frequency"), text) << khz;
  }
}

// A list's items are written over one map kept from item to item: each must
// read as if it had a map of its own, whatever the item before it carried.
TEST(FactSheet, ListItemsReadAsFreshWhateverTheItemBeforeThem) {
  const auto tables = echo_tables();
  const NearbyAerodromeFact full_nearby{"SADF", "San Fernando", 12.5, {"05", "23"}, 120700, 121800, 126000};
  const NearbyAerodromeFact bare_nearby{"SADL", "La Plata", 4.3, {}, std::nullopt, std::nullopt, std::nullopt};
  const NavaidFact vor{"EZE", "Ezeiza", "VOR-DME", 116500, 7.26, 359.7, 92.5, true};
  const NavaidFact ndb{"A", "Ezeiza", "NDB", 237, 3.0, 5.2, 185.2, false};
  const RealTrafficFact full_traffic{"LV-ABC", std::string("C152"), 2.5, 90.0, 3, true, true, 1500, -200};
  const RealTrafficFact bare_traffic{"LV-XYZ", std::nullopt, 6.0, 180.0, 6, false, false, std::nullopt, std::nullopt};
  CoachContext c;
  // The full, bare, full order tests both directions: the bare item must not inherit slots from
  // the full one before it, and the last must get all of its own back.
  c.nearby = {full_nearby, bare_nearby, full_nearby};
  c.navaids = {vor, ndb, vor};
  c.real_traffic_on = true;
  c.real_traffic = {full_traffic, bare_traffic, full_traffic};
  const std::string block = build({}, c, tables);
  // Builds the expected list by rendering each record through its own item function and joining
  // the results with the list's separator. A record that gives no text appears as "(none)", so a
  // missing item template can't pass as an empty string.
  const auto fresh = [](const auto& records, const auto& text_of, std::string_view separator) {
    std::string out;
    for (const auto& r : records) {
      if (!out.empty()) out += separator;
      out += text_of(r).value_or("(none)");
    }
    return out;
  };
  EXPECT_EQ(line_of(block, "nearby"),
            "nearby list=" + fresh(c.nearby, [&](const auto& n) { return nearby_item_text(tables, n); }, ", "));
  EXPECT_EQ(line_of(block, "navaids"),
            "navaids list=" + fresh(c.navaids, [&](const auto& n) { return navaid_item_text(tables, n); }, "; "));
  EXPECT_EQ(line_of(block, "real-traffic"),
            "real-traffic list=" +
                fresh(c.real_traffic, [&](const auto& r) { return real_traffic_item_text(tables, r); }, "; "));
  // The bare items on their own maps carry none of the optional slots.
  EXPECT_EQ(nearby_item_text(tables, bare_nearby), "nearby-item distance_nm=4.3 icao=SADL name=La Plata");
  EXPECT_EQ(real_traffic_item_text(tables, bare_traffic), "real-traffic-item bearing=180 distance=6.0 ident=LV-XYZ oclock=6");
}

TEST(FactSheet, EfbLines) {
  const auto tables = echo_tables();
  CoachContext c;
  // An aerodrome with neither a card nor any other data gives its own line with no_card and
  // nothing else.
  EfbAerodromeFact bare;
  bare.ident = "SAxx";
  bare.name = "Estancia";
  EfbAerodromeFact full;
  full.ident = "SADF";
  full.has_card = true;
  full.card_frequencies = {"120.700"};
  full.use = "private";
  full.use_source = ClassificationSource::madhel;
  // False is a statement, not missing data: it yields the "uncontrolled" flag. Use and control
  // each name their own source, here two different ones.
  full.controlled = false;
  full.control_source = ClassificationSource::card;
  full.madhel_state = KnowledgeState::present;  // with an empty text: no line
  full.notams_state = KnowledgeState::present;
  full.notams_text = "RWY 05 CLSD";
  full.notams_total = 12;
  full.notams_shown = 5;
  // Two disagreements are stored but one line is expected: the taxiway one lists nothing and is
  // skipped.
  full.disagreements = {FrequencyDisagreement{"TWR", "120.700", "120.750"}, TaxiwayDisagreement{}};
  c.efb_aerodromes = {bare, full};
  // A name made of blanks counts as no name, so the label falls back to "APP"; "Baires Info"
  // replaces "INFO". Hours, when known, follow after a comma.
  c.area_frequencies = {{"APP", "119.900", "approach", std::string("  "), std::nullopt},
                        {"INFO", "126.500", "information", std::string("Baires Info"), std::string("H24")}};
  // Quantities keep one decimal unless it is zero: 385.02 m reads "385 m" and 385.4 m stays as it
  // is. Unset ones leave no slot.
  c.efb_profile = EfbProfileFact{"LV-ABC", Quantity{385.02, "m"}, std::nullopt, Quantity{385.4, "m"}, std::nullopt, std::nullopt, 110.0};
  c.ground_school = GroundSchoolFact{2, 10, std::string("Winds"), {"A", "B"}, {}, {}};
  c.transit = TransitFact{"Norte", 1, 5, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, true};
  const std::string block = build({}, c, tables);
  // The lines of one aerodrome stay together and follow the order in which the aerodromes were
  // given. The area frequencies, the profile, ground school and transit come after them.
  const std::vector<std::string> efb = {
      "efb-aerodrome name=Estancia ident=SAxx no_card=1",
      "efb-aerodrome frequencies=120.700 ident=SADF",
      "efb-classification ident=SADF private=1 use_by_madhel=1 uncontrolled=1 control_by_card=1",
      "efb-notams ident=SADF total=12 shown=5 items=RWY 05 CLSD",
      "efb-disagree-frequency ident=SADF service=TWR efb=120.700 sim=120.750",
      "efb-area-frequencies items=APP 119.900 (approach); Baires Info 126.500 (information), H24",
      "efb-profile registration=LV-ABC takeoff=385 m landing=385.4 m tas=110",
      "ground-school total=10 completed=2 next=\u00ABWinds\u00BB done=\u00ABA\u00BB \u00B7 \u00ABB\u00BB",
      "transit total=5 done=1 plan=\u00ABNorte\u00BB novice=yes",
  };
  std::vector<std::string> got;
  for (const auto& line : lines_of(block)) {
    // The filter takes whole groups by prefix, so an unexpected line in one of them fails the
    // comparison too.
    if (line.starts_with("efb") || line.starts_with("ground-school") || line.starts_with("transit")) got.push_back(line);
  }
  EXPECT_EQ(got, efb);
  // They sit between the named aerodromes and the airspaces.
  const auto keys = keys_of(block);
  // The index is one past "transit", which pins where the group ends: the airspace line must
  // follow at once.
  EXPECT_EQ(keys[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), "transit") - keys.begin()) + 1],
            "airspace-none");
}

TEST(FactSheet, GuidanceSlots) {
  DrillGuidanceFact d;
  d.kind = DrillKind::turns_around_a_point;
  d.left = true;
  d.elapsed_s = 89;
  // The maps are compared whole, so extra slots fail. Turning left adds no slot for this drill,
  // and 89 seconds count as 1 minute.
  EXPECT_EQ(guidance_slots(d), (SlotMap{{"drill", "turns-around-a-point"}, {"minutes", "1"}}));
  d.kind = DrillKind::holding;
  d.paused = true;
  // The hold brings its own direction: false here means right, although the drill's own left flag
  // is still set. Leg length and laps come from the hold too, while laps_done is the drill's.
  d.hold = HoldFact{60, false, 3};
  d.laps_done = 1;
  EXPECT_EQ(guidance_slots(d), (SlotMap{{"drill", "holding"},
                                        {"paused", "1"},
                                        {"hold", "1"},
                                        {"leg", "60"},
                                        {"right", "1"},
                                        {"laps", "3"},
                                        {"laps_done", "1"},
                                        {"minutes", "1"}}));
}

}  // namespace
}  // namespace avrel::copilot::facts

namespace avrel::copilot::facts {
namespace {

// Sets nearly every topic at once, so that as many templates as possible are used in one block.
// Values that later assertions quote word for word, such as the field's frequencies, the METAR and
// the navaids, can't be changed here alone.
CoachContext rich_context() {
  CoachContext c;
  c.aerodrome = saez();
  c.aerodrome->runway = "11";
  c.aerodrome->runway_heading_deg = 110;
  c.aerodrome->transition_ft = 3000;
  c.aerodrome->longest = 3300;
  c.surface = "on taxiway A";
  c.squawk = 7000;
  c.transponder_mode = 3;
  c.assigned_squawk = 4521;
  c.vfr_squawk = 7000;
  c.metar = navdata::decode_metar("SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000");
  c.metar_age = 20;
  c.taf = "TAF SAEZ 231100Z 2312/2412 13008KT 9999 SCT030";
  c.sim_wind_layers = {{3000, 270, 15}};
  c.sim_wind_here = SimWindLayer{2500, 260, 12};
  RealWinds w;
  w.source = "GFS";
  w.levels = {{5000, 850, 270, 20, 5}};
  w.here = w.levels[0];
  // The wind further along repeats the level used at the aircraft, as it is the presence of the
  // line that matters here.
  w.ahead = std::pair{30, w.levels[0]};
  c.real_winds = w;
  c.point_forecast = PointForecast{"ICON", 2500, 260, 14, 9};
  c.nearby = {{"SADF", "San Fernando", 12.5, {"05", "23"}, 120700, std::nullopt, std::nullopt}};
  c.reference_aerodromes = {{"SABE", "AEP", "Aeroparque", "Buenos Aires", "AR", 18, {"13", "31"}, {}, 14.2}};
  c.airspaces = {{"C", "TMA Baires", 1000, 10000}};
  c.navaids = {{"EZE", "Ezeiza", "VOR-DME", 116500, 7.26, 359.7, 92.5, true},
               {"A", "Ezeiza", "NDB", 237, 3.0, 5.2, 185.2, false}};
  c.procedure = ProcedureFact{"arc", "EZE", 110, 116500, std::uint16_t{12}, std::nullopt};
  c.real_traffic_on = true;
  c.real_traffic = {{"ARG1234", std::string("B738"), 4.0, 30, 1, false, true, 3000, 500}};
  c.overheard = {{30, "atc", "cleared to land"}, {45, "pilot", "ready"}};
  EfbAerodromeFact e;
  e.ident = "SADF";
  e.has_card = true;
  e.use = "private";
  e.use_source = ClassificationSource::madhel;
  // No source is set for the control status, and the English text then says it comes from
  // reference data, whereas the use names MADHEL.
  e.controlled = false;
  e.fuel = "100LL";
  e.madhel_status = "operativo";
  e.madhel_state = KnowledgeState::present;
  e.madhel_text = "AD privado";
  e.notams_state = KnowledgeState::none;
  e.disagreements = {FrequencyDisagreement{"TWR", "120.700", "120.750"}, TaxiwayDisagreement{{"B"}}};
  c.efb_aerodromes = {e};
  c.area_frequencies = {{"APP", "119.900", "approach", std::nullopt, std::nullopt}};
  c.efb_profile = EfbProfileFact{"LV-ABC", Quantity{385, "m"}, std::nullopt, std::nullopt, std::nullopt, "100LL", 110.0};
  c.ground_school = GroundSchoolFact{2, 10, std::string("Winds"), {"A"}, {"B"}, {"C"}};
  c.transit = TransitFact{"Norte", 1, 5, std::string("taxi"), std::nullopt, std::nullopt, std::nullopt, std::nullopt, false};
  c.aircraft_type = "C172";
  c.tier = TypeKnowledgeTier::deep;
  return c;
}

TEST(ShippedFacts, EveryLineOfARichContextRendersInBothLanguages) {
  // The assets are read from disk, so the test needs the source tree: the environment variable
  // names its root, and without it the working directory is taken.
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  const auto assets = std::filesystem::path(root != nullptr ? root : ".") / "data" / "assets" / "instructor";
  CoachSample sample;
  sample.altitude_ft = 3500;
  sample.groundspeed_kt = 90;
  sample.indicated_airspeed_kt = 90;
  sample.fuel_kg = 100;
  sample.fuel_flow_kg_h = 30;
  sample.qnh_hpa = 1024;
  sample.altimeter_hpa = 1024;
  coach::Manoeuvre holding{"holding-entry", {"hold"}, "Entering a hold.", "Pick the entry.", std::nullopt,
                           std::nullopt, "AIM 5-3-8"};
  // The list holds references, not copies, so the manoeuvre must outlive it and the calls that use
  // it.
  const std::vector<std::reference_wrapper<const Manoeuvre>> manoeuvres = {std::cref(holding)};
  // The echo tables have a template for each known key, so this block shows how many lines the
  // builder emits for these inputs.
  const auto echo = build_facts(sample, rich_context(), echo_tables(), manoeuvres);
  for (const auto language : {coach::Language::English, coach::Language::Spanish}) {
    SCOPED_TRACE(phraseology::language_code(language));
    const auto tables = coach::load_callouts(assets, language);
    ASSERT_TRUE(tables) << tables.error().describe();
    // Checks the whole key list by name, which also covers templates that the rich context never
    // reaches.
    for (const auto& key : FACT_KEYS) EXPECT_TRUE(tables->facts.contains(key)) << key;
    const auto shipped = build_facts(sample, rich_context(), *tables, manoeuvres);
    // The same inputs must give as many lines as the echo did. A missing template would make the
    // count smaller, and a line break inside a template would make it larger.
    EXPECT_EQ(lines_of(shipped).size(), lines_of(echo).size()) << shipped;
    for (const auto& line : lines_of(shipped)) {
      if (line.find("Ezeiza NDB") != std::string::npos) {
        // The unit is checked in both languages, since a template that ignored the khz flag would
        // present 237 as if it were MHz.
        EXPECT_NE(line.find("237 kHz"), std::string::npos) << line;
      }
    }
    const auto empty = build_facts({}, {}, *tables, {});
    // The same 20 lines as in the fixed sequence for an empty context.
    EXPECT_EQ(lines_of(empty).size(), 20U) << empty;
    EXPECT_NE(empty.find(language == coach::Language::English ? "METAR: unknown." : "METAR: desconocido."),
              std::string::npos);
  }
  const auto english = coach::load_callouts(assets, coach::Language::English);
  ASSERT_TRUE(english);
  const auto block = build_facts(sample, rich_context(), *english, {});
  // Quoting full sentences catches what counting lines can't: the wording, the units, the order of
  // the parts and the punctuation between optional ones.
  EXPECT_NE(block.find("AIRPORT: SAEZ Ministro Pistarini, elevation 66 ft, runway in use 11, runways 11, 29, 17, 35, "
                       "longest 3300 m, tower 118.600, ground 121.750, ATIS 127.800, transition altitude 3000 ft."),
            std::string::npos)
      << block;
  EXPECT_NE(block.find("METAR: SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000 (20 minutes old); no "
                       "ceiling."),
            std::string::npos);
  EXPECT_NE(block.find("NAVAIDS: EZE Ezeiza VOR-DME 116.50, 7.3 NM, on radial 360, course to it 092, DME; A Ezeiza "
                       "NDB 237 kHz, 3.0 NM, on radial 005, course to it 185, no DME."),
            std::string::npos);
  // The same -638 ft as through the echo templates, now with a sample whose QNH agrees with the
  // report's 1024.
  EXPECT_NE(block.find("DENSITY ALTITUDE at SAEZ: -638 ft."), std::string::npos);
  EXPECT_NE(block.find("EFB CLASSIFICATION SADF: PRIVATE (use from MADHEL) NOT CONTROLLED (from reference data)."),
            std::string::npos);
}

}  // namespace
}  // namespace avrel::copilot::facts
