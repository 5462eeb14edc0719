/*
 * Encodes sample snapshots to MessagePack, parses the bytes into a Tree and checks what the record
 * readers make of it: the exact value, or the exact fault text. check_table derives the general
 * rules of a record from its sample's field list and runs them on that record alone. The SimState
 * tests then decode whole snapshots to pin literal values, defaults, particular faults and the
 * looser forms that are accepted. Their tables start from a fresh full sample per row and apply
 * one edit, so a result can be traced to that edit.
 */
#include <avrel/ipc/simstate.hpp>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mp_build.hpp"
#include "simstate_fixture.hpp"

namespace avrel::ipc {
namespace {

using test::array;
using test::boolean;
using test::empty_map;
using test::f64;
using test::integer;
using test::MapSpec;
using test::nil;
using test::Put;
using test::text;

// Reads any single type with read_value, without a snapshot around it. Put is a plain callable, so
// a MapSpec, an array form or a lone scalar can all be passed.
template <class R>
std::expected<R, std::string> read_as(const Put& put) {
  const Tree tree = test::tree_of(test::build(put));
  R out{};
  if (auto r = read_value(tree.root(), out); !r) {
    return std::unexpected(r.error());
  }
  return out;
}

// Goes through deserialize_sim_state, the entry point for a whole snapshot, where read_as calls
// read_value directly. The map carries no "type" key.
std::expected<SimState, std::string> decode(const MapSpec& map) {
  const Tree tree = test::tree_of(map.bytes());
  return deserialize_sim_state(tree.root());
}

// A successful decode becomes "(decoded)", which equals none of the expected fault texts. One
// string comparison thus catches both a wrong fault and input that should have failed but did not.
template <class R>
std::string fault_of(const std::expected<R, std::string>& r) {
  return r ? std::string("(decoded)") : r.error();
}

// Non-fatal, so one fault does not hide the rest of a table.
template <class R>
void expect_decodes(const std::expected<R, std::string>& got, const R& want, const std::string& what) {
  if (!got) {
    ADD_FAILURE() << what << ": " << got.error();
    return;
  }
  EXPECT_TRUE(*got == want) << what << ": decoded to another value";
}

// Every rule that follows from a record's field table, checked field by field
// against the sample's own account of presence and type: both forms, the
// record's kind and length texts, each key absent, each value nil, and the
// array form cut short before each position.
template <class R>
void check_table(const test::Sample<R>& s) {
  SCOPED_TRACE(s.expected);
  // The fault texts quote the number of fields, so it comes from the sample's list instead of
  // being written out per record.
  const std::size_t n = s.fields.size();
  const std::string count = std::to_string(n);

  expect_decodes(read_as<R>(s.map), s.value, "map form");
  expect_decodes(read_as<R>(s.map.array_form()), s.value, "array form");

  EXPECT_EQ(fault_of(read_as<R>(nil())), "invalid type: unit value, expected " + s.expected);
  EXPECT_EQ(fault_of(read_as<R>(integer(7))), "invalid type: integer `7`, expected " + s.expected);
  // One value too many has its own wording, which gives the field count but not the record's name.
  // For Position, 18 values give "invalid length 18, expected 17 elements in sequence".
  auto longer = s.map.values();
  longer.push_back(nil());
  EXPECT_EQ(fault_of(read_as<R>(array(longer))),
            "invalid length " + std::to_string(n + 1) + ", expected " + count + " elements in sequence");

  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = s.fields[i];
    SCOPED_TRACE(f.key);
    // The sample with only this field back at its initial value. An absent key that is tolerated
    // and a nil that is accepted must both decode to exactly this, with the other fields
    // untouched.
    R without = s.value;
    f.reset(without);

    // drop and set edit in place, so they work on a copy; the next check needs the full map again.
    auto absent = read_as<R>(MapSpec(s.map).drop(f.key));
    // Optional and Default fields both tolerate an absent key.
    if (f.presence == Presence::Required) {
      EXPECT_EQ(fault_of(absent), "missing field `" + f.key + "`");
    } else {
      expect_decodes(absent, without, "absent key");
    }

    auto given_nil = read_as<R>(MapSpec(s.map).set(f.key, nil()));
    // Nil divides the kinds differently from absence: only Optional takes it. A Default field may
    // be left out, but an explicit nil is a type fault, so max_takeoff_mass_kg as nil gives
    // "expected f32".
    if (f.presence == Presence::Optional) {
      expect_decodes(given_nil, without, "nil");
    } else {
      EXPECT_EQ(fault_of(given_nil), "invalid type: unit value, expected " + f.type);
    }

    // An array of the first i values: the first required position past its end
    // fails; without one, every later field is none or its default.
    auto prefix = read_as<R>(s.map.array_form(i));
    // The fault reports the position of the missing required field, not the length of the array.
    // Radios cut to 6 values lacks positions 6 and 7, which have defaults, and fails at audio_com1
    // with "invalid length 8, expected struct Radios with 12 elements".
    std::size_t first_required = i;
    while (first_required < n && s.fields[first_required].presence != Presence::Required) {
      ++first_required;
    }
    if (first_required < n) {
      EXPECT_EQ(fault_of(prefix), "invalid length " + std::to_string(first_required) + ", expected " + s.expected +
                                      " with " + count + " elements");
    } else {
      // Nothing required lies past the cut, so the fields from i on fall back and those before it
      // keep the sample's values. For AutopilotStatus, where all fields are optional, this already
      // holds at i = 0.
      R expected = s.value;
      for (std::size_t k = i; k < n; ++k) {
        s.fields[k].reset(expected);
      }
      expect_decodes(prefix, expected, "array of " + std::to_string(i));
    }
  }
}

// A record's rules are checked only if its sample is listed here. Nested records get their own
// call because the outer record's table treats them as a single field.
TEST(SimStateRecords, FollowTheirFieldTables) {
  check_table(test::sample_position());
  check_table(test::sample_aircraft());
  check_table(test::sample_radios());
  check_table(test::sample_wind_layer());
  check_table(test::sample_cloud_layer());
  check_table(test::sample_weather());
  check_table(test::sample_traffic());
  check_table(test::sample_autopilot_status());
  check_table(test::sample_avionics());
  check_table(test::sample_fuel_tank());
  check_table(test::sample_systems());
  check_table(test::sample_sim_state());
}

// Anchors the sample against literal values, so the table test above does not
// rest on the sample alone.
TEST(SimState, SampleSnapshotDecodes) {
  auto s = decode(test::sample_sim_state().map);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->tick, 123456u);
  EXPECT_EQ(s->phase, FlightPhase::approach);
  EXPECT_EQ(s->position.latitude_deg, 47.458056789);
  EXPECT_EQ(s->position.heading_mag_deg, 278.25F);
  EXPECT_EQ(s->aircraft.tail_number, "HB-LSD");
  EXPECT_EQ(s->radios.com1_hz, 118005000);
  ASSERT_EQ(s->weather.winds_aloft.size(), 2u);
  // The second element differs from the first, so reading index 1 shows that list order survives.
  // The same goes for fuel_tanks and traffic below.
  EXPECT_EQ(s->weather.winds_aloft[1].from_deg_true, 270.5F);
  EXPECT_EQ(s->avionics.autopilot_status.speed, -8);
  EXPECT_EQ(s->avionics.adf1_ident, "TRA");
  ASSERT_EQ(s->systems.fuel_tanks.size(), 2u);
  EXPECT_EQ(s->systems.fuel_tanks[1].lateral_arm, 3.5F);
  EXPECT_EQ(s->systems.engine_fire, (std::vector<bool>{false, true}));
  ASSERT_EQ(s->traffic.size(), 2u);
  EXPECT_EQ(s->traffic[1].vertical_speed_fpm, -700.0F);
  EXPECT_EQ(s->frame_ms, 1.75F);
}

// check_table takes its fallback values from R{} itself, so it would follow a changed initial
// value without complaint. The literals here pin what an absent key means.
TEST(SimState, AbsentDefaultedKeysTakeTheirValues) {
  auto m = test::sample_sim_state().map;
  // Both records are dropped whole, which tests the default of the key in the snapshot; the edits
  // below drop keys inside records that stay present.
  m.drop("local_time_sec").drop("avionics").drop("systems");
  m.set("position", test::sample_position().map.drop("attitude_known"));
  m.set("aircraft", test::sample_aircraft()
                        .map.drop("max_takeoff_mass_kg")
                        .drop("engine_count")
                        .drop("engine_type")
                        .drop("metadata_flags")
                        .drop("rudder_ratio"));
  m.set("radios", test::sample_radios().map.drop("transponder_ident").drop("transponder_vfr_default"));
  auto weather = test::sample_weather().map;
  for (const char* key : {"runway_friction", "wind_gust_kt", "ceiling_msl_m", "winds_aloft", "clouds", "change_mode"}) {
    weather.drop(key);
  }
  m.set("weather", weather);

  auto s = decode(m);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->local_time_sec, 0.0F);
  EXPECT_FALSE(s->position.attitude_known);
  // Defaults are not uniform: these four and runway_friction and ceiling_msl_m fall back to -1,
  // while local_time_sec, wind_gust_kt and transponder_vfr_default fall back to 0.
  EXPECT_EQ(s->aircraft.max_takeoff_mass_kg, -1.0F);
  EXPECT_EQ(s->aircraft.engine_count, -1);
  EXPECT_EQ(s->aircraft.engine_type, -1);
  EXPECT_EQ(s->aircraft.metadata_flags, -1);
  EXPECT_FALSE(s->aircraft.rudder_ratio);
  EXPECT_FALSE(s->radios.transponder_ident);
  EXPECT_EQ(s->radios.transponder_vfr_default, 0);
  EXPECT_EQ(s->weather.runway_friction, -1.0F);
  EXPECT_EQ(s->weather.wind_gust_kt, 0.0F);
  EXPECT_EQ(s->weather.ceiling_msl_m, -1.0F);
  EXPECT_TRUE(s->weather.winds_aloft.empty());
  EXPECT_FALSE(s->weather.clouds);
  EXPECT_FALSE(s->weather.change_mode);
  // The all-default records: zeros (nav1_dme_nm 0, not the no-DME -1), empty
  // texts and lists, every optional none.
  EXPECT_EQ(s->avionics.nav1_dme_nm, 0.0F);
  EXPECT_EQ(s->avionics.nav1_ident, "");
  EXPECT_EQ(s->avionics.nav1_hz, 0);
  EXPECT_FALSE(s->avionics.fuel_flow_kg_s);
  EXPECT_FALSE(s->avionics.autopilot_status.flight_director);
  // Covers the fields not named above. The literal checks come first because this comparison alone
  // would accept whatever Avionics{} holds.
  EXPECT_TRUE(s->avionics == Avionics{});
  EXPECT_TRUE(s->systems.mixture_ratio.empty());
  EXPECT_FALSE(s->systems.gear_handle_down);
  EXPECT_TRUE(s->systems == Systems{});
}

// The function changes a full snapshot map in place; what labels the row in a failure.
struct Edit {
  const char* what;
  std::function<void(MapSpec&)> edit;
};

struct FaultCase {
  Edit edit;
  std::string fault;
};

TEST(SimState, FaultsEndTheWholeSnapshot) {
  using namespace test;
  // These helpers return an edit that swaps one key inside a nested record and puts the edited
  // record back in its place. The edit runs later, in the loop, so it captures by value; key is
  // kept as a pointer, which is fine for the string literals passed here.
  auto aircraft = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("aircraft", sample_aircraft().map.set(key, v)); };
  };
  auto radios = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("radios", sample_radios().map.set(key, v)); };
  };
  auto weather = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("weather", sample_weather().map.set(key, v)); };
  };
  auto avionics = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("avionics", sample_avionics().map.set(key, v)); };
  };
  auto systems = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("systems", sample_systems().map.set(key, v)); };
  };
  auto set = [](const char* key, Put v) { return [=](MapSpec& m) { m.set(key, v); }; };
  const auto position_values = sample_position().map.values();
  // The first n values by position, padded with 0.5 beyond the 17 that exist. 11 stops just before
  // roll_deg, the last required field, and 18 is one too many.
  auto position_array = [&](std::size_t n) {
    auto v = position_values;
    v.resize(n, f64(0.5));
    return array(v);
  };

  // When several fields are missing, the first in declaration order is named: tick before
  // frame_ms. In short arrays, optional positions are passed over, so a cloud of one value and a
  // cloud of two both fail at length 2, where coverage belongs, and avionics of 19 fails at 20
  // because position 19 is the optional fuel flow. A key of a bad type is reported as such, even
  // though tick is missing as well.
  const FaultCase cases[] = {
      {{"no frame_ms", [](MapSpec& m) { m.drop("frame_ms"); }}, "missing field `frame_ms`"},
      {{"no tick nor frame_ms", [](MapSpec& m) { m.drop("frame_ms").drop("tick"); }}, "missing field `tick`"},
      {{"tick twice, same value", [](MapSpec& m) { m.add("tick", integer(123456)); }}, "duplicate field `tick`"},
      {{"tick as float", set("tick", f64(1.0))}, "invalid type: floating point `1.0`, expected u64"},
      {{"uint16 key", [](MapSpec& m) { m.drop("tick").add_raw([](Writer& w) { w.u16(0); }, integer(1)); }},
       "invalid type: integer `0`, expected field identifier"},
      {{"phase capitalised", set("phase", text("Approach"))},
       "unknown variant `Approach`, expected one of `unknown`, `parked`, `taxi`, `takeoff`, `climb`, `cruise`, "
       "`descent`, `approach`, `landing`, `go_around`"},
      {{"phase index 10", set("phase", [](Writer& w) { w.map_header(1), w.fixint(10), w.nil(); })},
       "invalid value: integer `10`, expected variant index 0 <= i < 10"},
      {{"phase bare index", set("phase", integer(7))}, "invalid type: integer `7`, expected string or map"},
      {{"position of 11", set("position", position_array(11))},
       "invalid length 11, expected struct Position with 17 elements"},
      {{"position of 18", set("position", position_array(18))}, "invalid length 18, expected 17 elements in sequence"},
      {{"engines_running 256", aircraft("engines_running", integer(256))}, "invalid value: integer `256`, expected u8"},
      {{"on_ground 1", aircraft("on_ground", integer(1))}, "invalid type: integer `1`, expected a boolean"},
      {{"max_takeoff_mass_kg nil", aircraft("max_takeoff_mass_kg", nil())}, "invalid type: unit value, expected f32"},
      {{"com1_hz 3e9", radios("com1_hz", integer(3000000000))}, "invalid value: integer `3000000000`, expected i32"},
      {{"winds_aloft a map", weather("winds_aloft", empty_map())}, "invalid type: map, expected a sequence"},
      {{"change_mode 2.0", weather("change_mode", f64(2.0))}, "invalid type: floating point `2.0`, expected i32"},
      {{"cloud of one", weather("clouds", array({array({f64(1000.0)})}))},
       "invalid length 2, expected struct CloudLayer with 4 elements"},
      {{"cloud of two", weather("clouds", array({array({f64(1000.0), nil()})}))},
       "invalid length 2, expected struct CloudLayer with 4 elements"},
      {{"wind layer without speed",
        weather("winds_aloft", array({sample_wind_layer(0).map, sample_wind_layer(1).map.drop("speed_kt")}))},
       "missing field `speed_kt`"},
      {{"traffic without vertical speed",
        set("traffic", array({sample_traffic(0).map, sample_traffic(1).map.drop("vertical_speed_fpm")}))},
       "missing field `vertical_speed_fpm`"},
      {{"avionics nil", set("avionics", nil())}, "invalid type: unit value, expected struct Avionics"},
      {{"avionics of 19", set("avionics", sample_avionics().map.array_form(19))},
       "invalid length 20, expected struct Avionics with 42 elements"},
      {{"nav1_hz 3e9", avionics("nav1_hz", [](Writer& w) { w.u32(3000000000u); })},
       "invalid value: integer `3000000000`, expected i32"},
      {{"adf1_khz 379.0", avionics("adf1_khz", f64(379.0))}, "invalid type: floating point `379.0`, expected i32"},
      {{"stall_warning 0", avionics("stall_warning", integer(0))}, "invalid type: integer `0`, expected a boolean"},
      {{"autopilot_status nil", avionics("autopilot_status", nil())},
       "invalid type: unit value, expected struct AutopilotStatus"},
      {{"systems nil", set("systems", nil())}, "invalid type: unit value, expected struct Systems"},
      {{"engine_running [1]", systems("engine_running", array({integer(1)}))},
       "invalid type: integer `1`, expected a boolean"},
      {{"engine_types [2.0]", systems("engine_types", array({integer(0), f64(2.0)}))},
       "invalid type: floating point `2.0`, expected i32"},
      {{"fuel tank without arm", systems("fuel_tanks", array({sample_fuel_tank().map.drop("lateral_arm")}))},
       "missing field `lateral_arm`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit.what);
    // Built anew for each row, so edits do not pile up.
    auto m = sample_sim_state().map;
    c.edit.edit(m);
    EXPECT_EQ(fault_of(decode(m)), c.fault);
  }
}

// check receives the decoded snapshot and runs only when decoding succeeded.
struct AcceptCase {
  Edit edit;
  std::function<void(const SimState&)> check;
};

TEST(SimState, LenientFormsAreAccepted) {
  using namespace test;
  auto avionics = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("avionics", sample_avionics().map.set(key, v)); };
  };
  auto systems = [](const char* key, Put v) {
    return [=](MapSpec& m) { m.set("systems", sample_systems().map.set(key, v)); };
  };
  auto set = [](const char* key, Put v) { return [=](MapSpec& m) { m.set(key, v); }; };
  const SimState sample = sample_sim_state().value;
  // Compares the whole snapshot, so a looser form must give the same values as the usual one and
  // disturb no other field. The lambda holds its own copy of the sample.
  auto unchanged = [sample](const SimState& s) { EXPECT_TRUE(s == sample); };

  // Leniency runs one way for numbers: integers are accepted for float fields, as in zulu_time_sec
  // and mixture_ratio, while a float for an integer field is a fault even when whole, as the table
  // above shows with 379.0 and 2.0.
  const AcceptCase cases[] = {
      {{"unknown keys at every level, any value",
        [](MapSpec& m) {
          m.add("extra", MapSpec().add("inner", array({empty_map(), nil(), array({})})));
          m.add_raw(integer(13), array({integer(1)}));               // index past the fields
          m.add_raw([](Writer& w) { w.u64(99); }, text("ignored"));  // 64-bit index past the fields
          // Names match by exact case. Were this key taken for latitude_deg, it would be a
          // duplicate and its text a type fault.
          m.set("position", sample_position().map.add("Latitude_deg", text("case matters")));
          m.set("weather", sample_weather().map.set(
                               "winds_aloft", array({sample_wind_layer(0).map.add("gust", MapSpec().add("a", nil())),
                                                     sample_wind_layer(1).map})));
          // FuelTank has two fields, at indices 0 and 1, so integer key 2 is the first one
          // ignored.
          m.set("systems",
                sample_systems().map.set("fuel_tanks", array({sample_fuel_tank(0).map.add("name", text("left")),
                                                              sample_fuel_tank(1).map.add_raw(integer(2), nil())})));
        }},
       unchanged},
      {{"fixint key selects its field", [](MapSpec& m) { m.drop("tick").add_raw(integer(0), integer(123456)); }},
       unchanged},
      {{"bin key names its field",
        [](MapSpec& m) {
          // Static because the writer lambda runs when the map is encoded, after this edit has
          // returned; a local array would be gone by then.
          static const std::uint8_t name[] = {'t', 'i', 'c', 'k'};
          m.drop("tick").add_raw([](Writer& w) { w.bin(name); }, integer(123456));
        }},
       unchanged},
      {{"tick at the top of u64", set("tick", [](Writer& w) { w.u64(std::numeric_limits<std::uint64_t>::max()); })},
       [](const SimState& s) { EXPECT_EQ(s.tick, std::numeric_limits<std::uint64_t>::max()); }},
      {{"integer time", set("zulu_time_sec", integer(3600))},
       [](const SimState& s) { EXPECT_EQ(s.zulu_time_sec, 3600.0F); }},
      {{"phase as a one-entry map by name",
        set("phase", [](Writer& w) { w.map_header(1), w.str("approach"), w.nil(); })},
       unchanged},
      {{"phase as a one-entry map by index", set("phase", [](Writer& w) { w.map_header(1), w.fixint(7), w.nil(); })},
       unchanged},
      {{"com1_hz -1", [](MapSpec& m) { m.set("radios", sample_radios().map.set("com1_hz", integer(-1))); }},
       [](const SimState& s) { EXPECT_EQ(s.radios.com1_hz, -1); }},
      {{"clouds empty", [](MapSpec& m) { m.set("weather", sample_weather().map.set("clouds", array({}))); }},
       [](const SimState& s) {
         // An empty list is not the same as an absent one: the optional must hold a value.
         // Dropping the key leaves it empty, as the defaults test expects.
         ASSERT_TRUE(s.weather.clouds);
         EXPECT_TRUE(s.weather.clouds->empty());
       }},
      {{"change_mode -1", [](MapSpec& m) { m.set("weather", sample_weather().map.set("change_mode", integer(-1))); }},
       [](const SimState& s) { EXPECT_EQ(s.weather.change_mode, -1); }},
      {{"nav1_hz as uint32", avionics("nav1_hz", [](Writer& w) { w.u32(110300000u); })}, unchanged},
      {{"nav1_hz -1", avionics("nav1_hz", integer(-1))}, [](const SimState& s) { EXPECT_EQ(s.avionics.nav1_hz, -1); }},
      {{"autopilot_status empty map", avionics("autopilot_status", empty_map())},
       [](const SimState& s) { EXPECT_TRUE(s.avionics.autopilot_status == AutopilotStatus{}); }},
      {{"autopilot_status short array", avionics("autopilot_status", array({integer(2), nil(), integer(1)}))},
       [](const SimState& s) {
         // Three values fill flight_director, heading and nav in order. The nil leaves heading
         // none, and the five fields past the end stay none too.
         AutopilotStatus expected;
         expected.flight_director = 2;
         expected.nav = 1;
         EXPECT_TRUE(s.avionics.autopilot_status == expected);
       }},
      {{"avionics of 27", set("avionics", sample_avionics().map.array_form(27))},
       [](const SimState& s) {
         // sim_speed is at position 26 and is the last required field, so 27 values are the
         // shortest avionics array that decodes.
         EXPECT_EQ(s.avionics.sim_speed, 1.0F);
         EXPECT_FALSE(s.avionics.hsi_hdef_dots);
         EXPECT_TRUE(s.avionics.autopilot_status == AutopilotStatus{});
         EXPECT_EQ(s.avionics.adf1_ident, "");
         EXPECT_FALSE(s.avionics.gps_hdef_dots);
       }},
      {{"systems empty map", set("systems", empty_map())},
       [](const SimState& s) { EXPECT_TRUE(s.systems == Systems{}); }},
      {{"systems empty array", set("systems", array({}))},
       [](const SimState& s) { EXPECT_TRUE(s.systems == Systems{}); }},
      {{"mixture as integers", systems("mixture_ratio", array({integer(1), integer(0)}))},
       [](const SimState& s) {
         EXPECT_EQ(s.systems.mixture_ratio, (std::vector<float>{1.0F, 0.0F}));
       }},
      {{"fuel tank as an array", systems("fuel_tanks", array({array({integer(50), f64(-2.5)})}))},
       [](const SimState& s) {
         ASSERT_EQ(s.systems.fuel_tanks.size(), 1u);
         EXPECT_EQ(s.systems.fuel_tanks[0].quantity_kg, 50.0F);
         EXPECT_EQ(s.systems.fuel_tanks[0].lateral_arm, -2.5F);
       }},
      {{"no traffic", set("traffic", array({}))}, [](const SimState& s) { EXPECT_TRUE(s.traffic.empty()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit.what);
    auto m = sample_sim_state().map;
    c.edit.edit(m);
    auto s = decode(m);
    if (!s) {
      // Records the failure and moves on, since *s must not be read without a value and the
      // remaining rows should still run.
      ADD_FAILURE() << s.error();
      continue;
    }
    // An ASSERT inside a check leaves only that lambda, so the loop goes on to the next row.
    c.check(*s);
  }
}

TEST(FlightPhase, TenNamesInOrder) {
  // The position in this list is both the enumerator's value and the index accepted on the wire,
  // so reordering the phases would change what an index decodes to.
  const char* names[] = {"unknown", "parked",  "taxi",     "takeoff", "climb",
                         "cruise",  "descent", "approach", "landing", "go_around"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(names[i]);
    const auto phase = static_cast<FlightPhase>(i);
    EXPECT_EQ(flight_phase_name(phase), names[i]);
    auto by_name = read_as<FlightPhase>(text(names[i]));
    ASSERT_TRUE(by_name) << by_name.error();
    EXPECT_EQ(*by_name, phase);
    // Index as a 64-bit integer with an empty map as content, where the table of lenient forms
    // uses a fixint with nil. Both shapes must select the same phase.
    auto by_index = read_as<FlightPhase>([i](Writer& w) { w.map_header(1), w.u64(i), w.map_header(0); });
    ASSERT_TRUE(by_index) << by_index.error();
    EXPECT_EQ(*by_index, phase);
  }
}

}  // namespace
}  // namespace avrel::ipc
