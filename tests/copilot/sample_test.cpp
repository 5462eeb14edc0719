// The coach sample built from a simulator snapshot, its continuous clock, the
// built-in type notes and the transit coaching vocabulary.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/transit.hpp>
#include <avrel/copilot/type_notes.hpp>

namespace avrel::copilot {
namespace {

// The clock takes a time of day and returns seconds that never run backwards. A forward step of up
// to 60 s is added, counted across midnight; a larger jump or a step back adds nothing, but the
// new time becomes the reference for the next step.
TEST(SampleClock, KeepsRunningAcrossMidnightAndClockChanges) {
  struct Step {
    double zulu;
    double clock;
  };
  struct Row {
    const char* what;
    std::vector<Step> steps;
  };
  // From 86399.8 to 0.0 is 0.2 s across midnight, so the clock reads 86400.0. Set back from 43200
  // to 39600 it holds at 43200, then 39601 adds 1 s to the new reference. A NaN or negative time
  // leaves the reference alone: after 100, both are passed over and 101 still adds 1 s.
  const std::vector<Row> rows = {
      {"across midnight", {{86399.8, 86399.8}, {0.0, 86400.0}, {1.0, 86401.0}}},
      {"the clock set back an hour", {{43200.0, 43200.0}, {39600.0, 43200.0}, {39601.0, 43201.0}}},
      {"forward a day (same time of day)", {{1000.0, 1000.0}, {1000.0, 1000.0}, {1000.5, 1000.5}}},
      {"forward two hours", {{1000.0, 1000.0}, {8200.0, 1000.0}, {8201.0, 1001.0}}},
      {"a pause", {{500.0, 500.0}, {500.0, 500.0}, {500.0, 500.0}, {500.25, 500.25}}},
      {"a step of 60 s counts, one above does not", {{0.0, 0.0}, {60.0, 60.0}, {120.5, 60.0}}},
      {"a time that is not one is skipped",
       {{100.0, 100.0}, {std::numeric_limits<double>::quiet_NaN(), 100.0}, {-1.0, 100.0}, {101.0, 101.0}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new clock for each row, because its first reading sets the clock to that time of day.
    coach::SampleClock clock;
    for (const Step& s : r.steps) EXPECT_DOUBLE_EQ(clock.advance(s.zulu), s.clock) << s.zulu;
  }
}

// A valid state whose odd values each exercise one conversion rule; the edge test below starts
// from it and changes single fields.
ipc::SimState light_single() {
  ipc::SimState st;
  st.zulu_time_sec = 3600.0F;
  st.phase = ipc::FlightPhase::cruise;
  st.position.latitude_deg = -34.45;
  st.position.longitude_deg = -58.59;
  st.position.elevation_m = 1000.0;
  st.position.agl_m = 100.0F;
  st.position.groundspeed_ms = 50.0F;
  // Both headings lie outside 0 to 360, so the sample must wrap them: -10 becomes 350 and 370
  // becomes 10.
  st.position.heading_mag_deg = -10.0F;
  st.position.heading_true_deg = 370.0F;
  st.position.roll_deg = -30.0F;
  st.aircraft.gear_deployed = false;
  st.aircraft.engines_running = 1;
  st.aircraft.max_takeoff_mass_kg = 1111.0F;
  st.aircraft.engine_type = 0;
  st.weather.qnh_pa = 101325.0F;
  st.weather.temperature_c = 15.0F;
  st.avionics.altimeter_setting_inhg = 29.92F;
  st.avionics.fuel_flow_kg_s = 0.01F;
  st.avionics.vne_kt = 163.0F;
  st.avionics.vso_kt = -1.0F;
  st.avionics.gear_retractable = false;
  st.radios.com1_hz = 121650000;
  // The NaN must not spoil the minimum: the lowest ratio expected is 0.8, from the third entry.
  st.systems.mixture_ratio = {1.0F, std::numeric_limits<float>::quiet_NaN(), 0.8F};
  // The second number is the sideways position, negative to the left. So 60 kg is left, 55 kg
  // right, and the 10 kg on the centre line is in neither figure.
  st.systems.fuel_tanks = {{60.0F, -1.2F}, {55.0F, 1.2F}, {10.0F, 0.0F}};
  st.weather.clouds = std::vector<ipc::CloudLayer>{{1000.0F, 2000.0F, 0.5F, std::nullopt}};
  return st;
}

TEST(CoachSampleFromState, ConvertsEveryFieldFromThisSampleAlone) {
  // The clock argument goes into the sample as given, while time comes from the state's zulu time;
  // 90000 is more than a day, so the two cannot be confused.
  const coach::CoachSample s = coach::coach_sample(light_single(), 90000.0);
  EXPECT_DOUBLE_EQ(s.time, 3600.0);
  EXPECT_DOUBLE_EQ(s.clock_s, 90000.0);
  EXPECT_TRUE(s.position_valid);
  EXPECT_EQ(s.phase, "cruise");
  EXPECT_NEAR(s.altitude_ft, 3280.839895, 1e-6);
  // 50 m/s times 1.943844 is 97.1922 kt.
  EXPECT_NEAR(s.groundspeed_kt, 97.1922, 1e-3);
  EXPECT_FLOAT_EQ(s.heading_mag_deg, 350.0);
  EXPECT_FLOAT_EQ(s.heading_true_deg, 10.0);
  EXPECT_DOUBLE_EQ(s.bank_deg, -30.0);
  // 0.01 kg/s times 3600 is 36 kg/h; the tolerance allows for the source being a float.
  EXPECT_NEAR(s.fuel_flow_kg_h, 36.0, 1e-4);
  EXPECT_EQ(s.fuel_left_kg, 60.0);
  EXPECT_EQ(s.fuel_right_kg, 55.0);
  EXPECT_TRUE(s.right_tank_exists);
  EXPECT_NEAR(s.qnh_hpa, 1013.25, 1e-9);
  EXPECT_NEAR(s.altimeter_hpa, 1013.2, 0.01);
  EXPECT_DOUBLE_EQ(s.temperature_c, 15.0);
  // The state has no ambient temperature, so this stays empty and temperature_c above falls back
  // to the weather's 15 degrees.
  EXPECT_FALSE(s.outside_air_temperature_c);
  EXPECT_EQ(s.vne_kt, 163.0);
  EXPECT_EQ(s.vso_kt, 0.0);  // negative: unknown
  EXPECT_EQ(s.com1_khz, 121650U);
  EXPECT_TRUE(s.mtow_known());
  EXPECT_EQ(s.engine_type, 0);
  EXPECT_NEAR(*s.lowest_mixture_ratio, 0.8, 1e-6);
  EXPECT_TRUE(s.gear_down);  // fixed gear, whatever the ratio says
  EXPECT_TRUE(s.engines_running);
  ASSERT_TRUE(s.cloud_layers);
  ASSERT_EQ(s.cloud_layers->size(), 1U);
  EXPECT_NEAR((*s.cloud_layers)[0].base_ft, 3280.84, 0.01);
}

TEST(CoachSampleFromState, EdgesOfTheConversion) {
  ipc::SimState st = light_single();
  // Just past the pole, so the position is invalid while the rest of the sample is still
  // converted.
  st.position.latitude_deg = 91.0;
  st.systems.fuel_tanks = {{10.0F, 0.0F}, {20.0F, 0.7F}};  // a centre tank and a right one
  st.aircraft.max_takeoff_mass_kg = -1.0F;
  st.aircraft.engine_type = -1;
  // When present, the ambient temperature fills both temperature fields and wins over the
  // weather's 15 degrees.
  st.systems.ambient_temperature_c = -5.0F;
  st.weather.precipitation_ratio = std::numeric_limits<float>::infinity();
  // The fixture's gear is not deployed; only on a retractable gear does that make gear_down false.
  st.avionics.gear_retractable = true;
  st.weather.clouds.reset();
  const coach::CoachSample s = coach::coach_sample(st, 0.0);
  EXPECT_FALSE(s.position_valid);
  EXPECT_FALSE(s.fuel_left_kg);
  // With no tank on the left, neither side gets a quantity, although the tank at 0.7 still counts
  // as a right tank.
  EXPECT_FALSE(s.fuel_right_kg);
  EXPECT_TRUE(s.right_tank_exists);
  EXPECT_FALSE(s.mtow_known());
  EXPECT_FALSE(s.engine_type_known());
  EXPECT_EQ(s.outside_air_temperature_c, -5.0);
  EXPECT_EQ(s.temperature_c, -5.0);
  EXPECT_FALSE(s.precipitation_known);
  EXPECT_FALSE(s.gear_down);
  EXPECT_FALSE(s.cloud_layers);
  EXPECT_DOUBLE_EQ(s.altitude_ft, 1000.0 * 3.280839895);  // the other fields are still filled

  st.position.longitude_deg = std::numeric_limits<double>::quiet_NaN();
  // The latitude is made valid again, so only the NaN longitude can cause the failure.
  st.position.latitude_deg = 0.0;
  EXPECT_FALSE(coach::coach_sample(st, 0.0).position_valid);
}

TEST(TypeNotes, SixTypesByTheirDesignator) {
  const facts::TypeNotes cessna = facts::builtin_type_notes(" c172 ");
  EXPECT_EQ(cessna.name, "Cessna 172");
  EXPECT_EQ(cessna.tier, facts::TypeKnowledgeTier::deep);
  EXPECT_EQ(cessna.generic_speeds, (facts::GenericSpeeds{163, 129, 85, 40}));
  EXPECT_EQ(cessna.vocabulary.size(), 4U);

  const facts::TypeNotes boeing = facts::builtin_type_notes("B738");
  EXPECT_EQ(boeing.tier, facts::TypeKnowledgeTier::basic);
  EXPECT_FALSE(boeing.generic_speeds);

  // The designator must match whole: a longer or shorter one is not taken for the C172, and a
  // space inside it is not removed as the outer ones are. A miss equals default-made notes.
  for (const char* unknown : {"C172SP", "C17", "", "DA40", "c1 72"}) {
    const facts::TypeNotes notes = facts::builtin_type_notes(unknown);
    EXPECT_EQ(notes, facts::TypeNotes{}) << unknown;
    EXPECT_EQ(notes.tier, facts::TypeKnowledgeTier::unknown);
  }
  EXPECT_EQ(facts::tier_phrase_key(facts::TypeKnowledgeTier::user_supplied), "tier-user-supplied");
}

TEST(TransitVocabulary, KeysOfStepsManoeuvresAndTechniques) {
  struct Row {
    const char* type;
    const char* kind;
    std::optional<std::string_view> key;
  };
  // Type and kind are matched with their case, so "Qnh" and "ILS" find nothing. The qnh step
  // ignores its kind, and an unknown dmeArc kind falls back to the general arc key, but an
  // approach of unknown kind has no key.
  const std::vector<Row> rows = {
      {"qnh", "whatever", "transit-coach-qnh"},
      {"dmeArc", "join", "transit-coach-dme-arc-join"},
      {"dmeArc", "other", "transit-coach-dme-arc"},
      {"approach", "gls", "transit-coach-approach-precision"},
      {"approach", "ILS", std::nullopt},
      {"approach", "", std::nullopt},
      {"courseReversal", "teardrop", "transit-coach-reversal-base-turn"},
      {"circuit", "joinBase", "transit-coach-circuit-join-base"},
      {"phase", "cruise", std::nullopt},
      {"Qnh", "", std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(transit::coach_phrase_for_step(r.type, r.kind), r.key) << r.type << "/" << r.kind;

  const auto holding = transit::coach_phrase_by_key("transit-coach-holding");
  ASSERT_TRUE(holding);
  EXPECT_EQ(std::vector<std::string_view>(holding->begin(), holding->end()),
            (std::vector<std::string_view>{"navaid", "inbound", "turn", "bank"}));
  // A known phrase without slots gives an empty list, whereas an unknown key on the next line
  // gives no list at all. Callers can tell the two apart.
  EXPECT_TRUE(transit::coach_phrase_by_key("transit-coach-qnh")->empty());
  EXPECT_FALSE(transit::coach_phrase_by_key("transit-coach-nothing"));
  // This count has to change together with the vocabulary.
  EXPECT_EQ(transit::coaching_keys().size(), 66U);

  EXPECT_EQ(transit::manoeuvre_brief_phrase("lazyEight"), "transit-brief-lazy-eight");
  EXPECT_FALSE(transit::manoeuvre_brief_phrase("lazyeight"));
  // The flag picks the takeoff table when true and the landing table when false. A forward slip
  // exists only for landing, so asking for it with true finds nothing.
  EXPECT_EQ(transit::technique_phrase("shortField", true), "transit-technique-takeoff-short-field");
  EXPECT_EQ(transit::technique_phrase("forwardSlip", false), "transit-technique-landing-forward-slip");
  EXPECT_FALSE(transit::technique_phrase("instrument", false));
  EXPECT_FALSE(transit::technique_phrase("forwardSlip", true));
}

TEST(TransitVocabulary, FillPlaceholders) {
  using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;
  struct Row {
    const char* text;
    Pairs values;
    const char* filled;
  };
  // A name without a value keeps its braces, and of two values for one name the first wins. In
  // "{{a}}" the outer braces are kept as text and only the inner "{a}" is replaced, which gives
  // "{x}". The empty name is a name like others, so "{}" can be filled.
  const std::vector<Row> rows = {
      {"Cleared to {limit}", {{"limit", "the field"}}, "Cleared to the field"},
      {"Cleared to {limit}", {}, "Cleared to {limit}"},
      {"{a} and {a}, {b}", {{"a", "x"}, {"a", "y"}}, "x and x, {b}"},
      {"open { brace", {{"brace", "no"}}, "open { brace"},
      {"{}", {}, "{}"},
      {"{}", {{"", "empty"}}, "empty"},
      {"{{a}}", {{"a", "x"}}, "{x}"},
      {"{a}", {{"a", "{a}"}}, "{a}"},  // values are not scanned again
  };
  for (const Row& r : rows) EXPECT_EQ(transit::fill_placeholders(r.text, r.values), r.filled) << r.text;
}

}  // namespace
}  // namespace avrel::copilot
