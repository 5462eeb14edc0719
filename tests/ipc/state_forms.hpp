/*
 * Builds the length-prefixed MessagePack bytes of a State message, plus a fully filled snapshot to
 * put in them. Every record type has an `each_field` overload that names its members, and visitors
 * such as `CountFields` and `PluginFormWriter` are run over those lists. `plugin_state_frame` has
 * the writer emit a map header, the type tag and the fields; a field that is itself a record leads
 * back into `each_field`, so the message nests as the structs do. The writer carries a dotted path
 * along this descent and uses it to look up the caller's splices. Header counts are computed
 * before any field is written, so whatever adds a key must also be counted beforehand.
 */
#pragma once
// A `State` message written the way the plug-in writes it, for the peer tests,
// the benchmark and the fuzz seeds.
//
// `each_field(f, r...)` lists a snapshot record's fields in declaration order
// under their wire names and calls f(name, r.member...) for each: with one
// record it drives a writer, with two a field-by-field comparison. The field
// counts are checked against the records' own sizes in peer_state_test.cpp, and
// an omitted field also shows there, since the full sample then fails to
// round-trip.

#include <avrel/ipc/msgpack_writer.hpp>
#include <avrel/ipc/simstate.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace avrel::ipc::test {

// --- the field lists ---------------------------------------------------------------

// Records are passed as const for reading and writing, mutable for clearing.
template <class R, class T>
concept record_of = std::same_as<std::remove_const_t<R>, T>;

// The pack expands inside each call: one record gives f("agl_m", a.agl_m), two give f("agl_m",
// a.agl_m, b.agl_m). The constraint on R is what tells these overloads apart, since their
// parameter lists are otherwise identical. `f` is called as an lvalue throughout, so a visitor
// passed by reference keeps its state from field to field.
template <class F, record_of<Position>... R>
void each_field(F&& f, R&... r) {
  f("latitude_deg", r.latitude_deg...);
  f("longitude_deg", r.longitude_deg...);
  f("elevation_m", r.elevation_m...);
  f("agl_m", r.agl_m...);
  f("heading_true_deg", r.heading_true_deg...);
  f("heading_mag_deg", r.heading_mag_deg...);
  f("magnetic_variation_deg", r.magnetic_variation_deg...);
  f("groundspeed_ms", r.groundspeed_ms...);
  f("indicated_airspeed_kt", r.indicated_airspeed_kt...);
  f("vertical_speed_fpm", r.vertical_speed_fpm...);
  f("pitch_deg", r.pitch_deg...);
  f("roll_deg", r.roll_deg...);
  f("track_true_deg", r.track_true_deg...);
  f("attitude_known", r.attitude_known...);
  f("slip_deg", r.slip_deg...);
  f("load_factor_g", r.load_factor_g...);
  f("flight_time_sec", r.flight_time_sec...);
}

// Fifteen fields are the most a fixmap header can count, so an unmodified Aircraft starts with
// 0x8f. One more field, or one spliced unknown key, moves it to map16.
template <class F, record_of<Aircraft>... R>
void each_field(F&& f, R&... r) {
  f("icao_type", r.icao_type...);
  f("tail_number", r.tail_number...);
  f("on_ground", r.on_ground...);
  f("parking_brake", r.parking_brake...);
  f("flap_deploy_ratio", r.flap_deploy_ratio...);
  f("speedbrake_ratio", r.speedbrake_ratio...);
  f("gear_deployed", r.gear_deployed...);
  f("engines_running", r.engines_running...);
  f("total_mass_kg", r.total_mass_kg...);
  f("fuel_kg", r.fuel_kg...);
  f("max_takeoff_mass_kg", r.max_takeoff_mass_kg...);
  f("engine_count", r.engine_count...);
  f("engine_type", r.engine_type...);
  f("metadata_flags", r.metadata_flags...);
  f("rudder_ratio", r.rudder_ratio...);
}

// A name given here is used twice: as the key in the message and as the last part of the splice
// path, such as "radios.com1_hz". Renaming one changes both.
template <class F, record_of<Radios>... R>
void each_field(F&& f, R&... r) {
  f("com1_hz", r.com1_hz...);
  f("com2_hz", r.com2_hz...);
  f("com1_standby_hz", r.com1_standby_hz...);
  f("com2_standby_hz", r.com2_standby_hz...);
  f("transponder_code", r.transponder_code...);
  f("transponder_mode", r.transponder_mode...);
  f("transponder_ident", r.transponder_ident...);
  f("transponder_vfr_default", r.transponder_vfr_default...);
  f("audio_com1", r.audio_com1...);
  f("audio_com2", r.audio_com2...);
  f("com1_facility", r.com1_facility...);
  f("com2_facility", r.com2_facility...);
}

// Layers are reached through the `winds_aloft` list, and the writer adds no index to the path.
// "weather.winds_aloft.speed_kt" therefore names that field in every layer at once.
template <class F, record_of<WindLayer>... R>
void each_field(F&& f, R&... r) {
  f("altitude_msl_m", r.altitude_msl_m...);
  f("from_deg_true", r.from_deg_true...);
  f("speed_kt", r.speed_kt...);
}

template <class F, record_of<CloudLayer>... R>
void each_field(F&& f, R&... r) {
  f("base_msl_m", r.base_msl_m...);
  f("tops_msl_m", r.tops_msl_m...);
  f("coverage", r.coverage...);
  f("cloud_type", r.cloud_type...);
}

// `winds_aloft` and `clouds` are handed to `f` whole. Walking their elements is left to the
// visitor: the writer does so in its `value` overloads, while `CountFields` counts each list as
// one field.
template <class F, record_of<Weather>... R>
void each_field(F&& f, R&... r) {
  f("visibility_sm", r.visibility_sm...);
  f("qnh_pa", r.qnh_pa...);
  f("wind_speed_kt", r.wind_speed_kt...);
  f("wind_direction_deg", r.wind_direction_deg...);
  f("temperature_c", r.temperature_c...);
  f("dewpoint_c", r.dewpoint_c...);
  f("precipitation_ratio", r.precipitation_ratio...);
  f("runway_friction", r.runway_friction...);
  f("wind_gust_kt", r.wind_gust_kt...);
  f("ceiling_msl_m", r.ceiling_msl_m...);
  f("winds_aloft", r.winds_aloft...);
  f("clouds", r.clouds...);
  f("change_mode", r.change_mode...);
}

// The first three names also occur in Position. They stay distinct in splices because the path
// starts with the parent's key: "traffic.latitude_deg" against "position.latitude_deg".
template <class F, record_of<Traffic>... R>
void each_field(F&& f, R&... r) {
  f("latitude_deg", r.latitude_deg...);
  f("longitude_deg", r.longitude_deg...);
  f("elevation_m", r.elevation_m...);
  f("vertical_speed_fpm", r.vertical_speed_fpm...);
}

// Visited as the single field `autopilot_status` of Avionics, which puts its members two levels
// down, for example "avionics.autopilot_status.nav".
template <class F, record_of<AutopilotStatus>... R>
void each_field(F&& f, R&... r) {
  f("flight_director", r.flight_director...);
  f("heading", r.heading...);
  f("nav", r.nav...);
  f("approach", r.approach...);
  f("glideslope", r.glideslope...);
  f("altitude", r.altitude...);
  f("vvi", r.vvi...);
  f("speed", r.speed...);
}

// With 42 fields this record is past the fixmap limit of 15, so its header is a map16, as are
// those of Position and Systems.
template <class F, record_of<Avionics>... R>
void each_field(F&& f, R&... r) {
  f("nav1_hz", r.nav1_hz...);
  f("nav2_hz", r.nav2_hz...);
  f("nav1_obs_deg_mag", r.nav1_obs_deg_mag...);
  f("nav2_obs_deg_mag", r.nav2_obs_deg_mag...);
  f("nav1_ident", r.nav1_ident...);
  f("nav2_ident", r.nav2_ident...);
  f("nav1_dme_nm", r.nav1_dme_nm...);
  f("gps_ident", r.gps_ident...);
  f("gps_distance_nm", r.gps_distance_nm...);
  f("gps_bearing_deg_mag", r.gps_bearing_deg_mag...);
  f("gps_ete_min", r.gps_ete_min...);
  f("hsi_source", r.hsi_source...);
  f("autopilot_on", r.autopilot_on...);
  f("flight_director_mode", r.flight_director_mode...);
  f("heading_bug_deg_mag", r.heading_bug_deg_mag...);
  f("altitude_bug_ft", r.altitude_bug_ft...);
  f("vs_bug_fpm", r.vs_bug_fpm...);
  f("altimeter_setting_inhg", r.altimeter_setting_inhg...);
  f("stall_warning", r.stall_warning...);
  f("fuel_flow_kg_s", r.fuel_flow_kg_s...);
  f("engine1_rpm", r.engine1_rpm...);
  f("vne_kt", r.vne_kt...);
  f("vno_kt", r.vno_kt...);
  f("vfe_kt", r.vfe_kt...);
  f("vso_kt", r.vso_kt...);
  f("gear_retractable", r.gear_retractable...);
  f("sim_speed", r.sim_speed...);
  f("hsi_hdef_dots", r.hsi_hdef_dots...);
  f("hsi_vdef_dots", r.hsi_vdef_dots...);
  f("heading_indicator_deg_mag", r.heading_indicator_deg_mag...);
  f("compass_heading_deg_mag", r.compass_heading_deg_mag...);
  f("suction_inhg", r.suction_inhg...);
  f("autopilot_status", r.autopilot_status...);
  f("nav1_to_from", r.nav1_to_from...);
  f("nav1_bearing_deg_mag", r.nav1_bearing_deg_mag...);
  f("nav1_hdef_dots", r.nav1_hdef_dots...);
  f("nav1_vdef_dots", r.nav1_vdef_dots...);
  f("adf1_khz", r.adf1_khz...);
  f("adf1_ident", r.adf1_ident...);
  f("adf1_relative_bearing_deg", r.adf1_relative_bearing_deg...);
  f("gps_desired_track_deg_mag", r.gps_desired_track_deg_mag...);
  f("gps_hdef_dots", r.gps_hdef_dots...);
}

template <class F, record_of<FuelTank>... R>
void each_field(F&& f, R&... r) {
  f("quantity_kg", r.quantity_kg...);
  f("lateral_arm", r.lateral_arm...);
}

// Per-engine and per-level lists sit beside scalars here; the overload of `value` chosen for each
// member's type decides its form, so no field needs a special case.
template <class F, record_of<Systems>... R>
void each_field(F&& f, R&... r) {
  f("elevator_trim_ratio", r.elevator_trim_ratio...);
  f("takeoff_trim_ratio", r.takeoff_trim_ratio...);
  f("mixture_ratio", r.mixture_ratio...);
  f("engine_running", r.engine_running...);
  f("prop_rpm", r.prop_rpm...);
  f("throttle_ratio", r.throttle_ratio...);
  f("prop_lever_ratio", r.prop_lever_ratio...);
  f("manifold_pressure_inhg", r.manifold_pressure_inhg...);
  f("gear_deploy_ratio", r.gear_deploy_ratio...);
  f("gear_handle_down", r.gear_handle_down...);
  f("cabin_altitude_ft", r.cabin_altitude_ft...);
  f("cabin_vertical_speed_fpm", r.cabin_vertical_speed_fpm...);
  f("cabin_differential_psi", r.cabin_differential_psi...);
  f("pitot_heat_on", r.pitot_heat_on...);
  f("structural_ice_ratio", r.structural_ice_ratio...);
  f("pitot_ice_ratio", r.pitot_ice_ratio...);
  f("ambient_temperature_c", r.ambient_temperature_c...);
  f("dewpoint_levels_c", r.dewpoint_levels_c...);
  f("atmosphere_levels_m", r.atmosphere_levels_m...);
  f("pressure_altitude_ft", r.pressure_altitude_ft...);
  f("engine_types", r.engine_types...);
  f("n1_pct", r.n1_pct...);
  f("n2_pct", r.n2_pct...);
  f("itt_deg", r.itt_deg...);
  f("itt_is_celsius", r.itt_is_celsius...);
  f("torque_nm", r.torque_nm...);
  f("apu_running", r.apu_running...);
  f("apu_n1_pct", r.apu_n1_pct...);
  f("engine_fire", r.engine_fire...);
  f("hydraulic_pressure_1", r.hydraulic_pressure_1...);
  f("hydraulic_pressure_2", r.hydraulic_pressure_2...);
  f("fuel_tanks", r.fuel_tanks...);
}

// The "type" key is not a member of SimState and so is missing from this list. `state_message`
// writes it separately and adds one to the count for it.
template <class F, record_of<SimState>... R>
void each_field(F&& f, R&... r) {
  f("tick", r.tick...);
  f("zulu_time_sec", r.zulu_time_sec...);
  f("local_time_sec", r.local_time_sec...);
  f("paused", r.paused...);
  f("phase", r.phase...);
  f("position", r.position...);
  f("aircraft", r.aircraft...);
  f("radios", r.radios...);
  f("weather", r.weather...);
  f("avionics", r.avionics...);
  f("systems", r.systems...);
  f("traffic", r.traffic...);
  f("frame_ms", r.frame_ms...);
}

// Counts one level only: a nested record or a list arrives as one argument and adds one. That
// matches a MessagePack map header, which counts the pairs of its own map and not those of maps
// inside it.
struct CountFields {
  std::size_t n = 0;
  template <class T>
  void operator()(std::string_view, const T&) {
    ++n;
  }
};

// Holds for types that have an `each_field` overload, which is how the writer tells records from
// numbers, texts and lists. A new record type gets this by gaining an overload, with no change to
// the writer.
template <class T>
concept snapshot_record = requires(CountFields& c, const T& t) {
  each_field(c, t);
};

// Visits a default-constructed record because the members are only counted, not read. T must
// therefore be default-constructible; absent optionals and empty lists still count as one field
// each.
template <snapshot_record T>
std::size_t field_count() {
  CountFields c;
  const T t{};
  each_field(c, t);
  return c.n;
}

// Matches the exact type only: a const-qualified vector or a reference to one gives false, so
// strip qualifiers before asking. The same holds for `is_opt` below.
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_opt : std::false_type {};
template <class T>
struct is_opt<std::optional<T>> : std::true_type {};

// --- the plug-in's writer ---------------------------------------------------------

// Writes in the plug-in's forms only: fixmap or map16, "type" first, fixints for
// -32..127 and int64 for every other integer, float64 for every float, fixstr /
// str8 / str16, nil for an absent optional. `splices` replaces the value at a
// dotted path ("position.track_true_deg") with raw bytes, so a test can put any
// foreign encoding into a real field of an otherwise valid message.
class PluginFormWriter {
 public:
  using Splices = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;

  // The splice map is kept as a pointer and not copied, so it must outlive the writer. Null means
  // no splices.
  explicit PluginFormWriter(std::vector<std::uint8_t>& out, const Splices* splices = nullptr)
      : w_(out), splices_(splices) {}

  // The header comes first and must already include the type tag and the top-level unknown keys.
  // For a plain snapshot that is 1 + 13 = 14 pairs, the single byte 0x8e; two extra keys make 16
  // and switch to map16. The tag is written directly, not through operator(), so a splice at
  // "type" has no effect.
  void state_message(const SimState& s) {
    map_header(1 + field_count<SimState>() + extra_keys(""));
    text("type");
    text("State");
    each_field(*this, s);
    write_extra_keys("");
  }

  // One snapshot record as a map, with any unknown keys spliced in at its path.
  template <snapshot_record R>
  void record(const R& r) {
    // `path_` is the same here and at the later `write_extra_keys` call because each field
    // restores it. Both calls thus select the same splices, and the announced count matches the
    // keys written.
    map_header(field_count<R>() + extra_keys(path_));
    each_field(*this, r);
    write_extra_keys(path_);
  }

  // Called by `each_field` for each member. The key is written before the splice lookup, so a
  // splice replaces the value and leaves the key in place. Replacing a whole record, say at
  // "position", also means that splices below it, such as "position.agl_m", are never reached.
  template <class T>
  void operator()(std::string_view name, const T& v) {
    text(name);
    const std::string saved = path_;
    path_ = path_.empty() ? std::string(name) : path_ + "." + std::string(name);
    if (const auto* bytes = splice_at(path_)) {
      w_.raw(*bytes);
    } else {
      value(v);
    }
    // Siblings must start from the parent's path again; otherwise the field after "position.agl_m"
    // would be looked up as "position.agl_m.heading_true_deg".
    path_ = saved;
  }

  // An exact non-template match beats the integral template below, which would otherwise accept
  // bool and write it as the number 0 or 1.
  void value(bool b) { w_.boolean(b); }
  // Widening a float to double is exact, so a reader that narrows the value again gets the same
  // number back, even for one like 49312.4F that has no exact binary form.
  void value(float f) { w_.f64(static_cast<double>(f)); }
  void value(double d) { w_.f64(d); }
  void value(const std::string& s) { text(s); }
  void value(FlightPhase p) { text(flight_phase_name(p)); }
  // Every width and signedness goes through int64. An unsigned 64-bit value keeps its meaning only
  // up to 2^63 - 1, because the cast turns larger ones negative.
  template <std::integral I>
  void value(I i) {
    integer(static_cast<std::int64_t>(i));
  }
  // Only an absent optional becomes nil. One that holds an empty list is written as an empty
  // array, the byte 0x90, so a reader can tell the two apart.
  template <class T>
  void value(const std::optional<T>& o) {
    if (o) {
      value(*o);
    } else {
      w_.nil();
    }
  }
  // Elements are written under the list's own path. A splice or unknown key below a list of
  // records is therefore repeated in each element, and has no effect when the list is empty.
  template <class T>
  void value(const std::vector<T>& list) {
    array_header(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      value(static_cast<T>(list[i]));  // a copy also unwraps vector<bool>'s proxy
    }
  }
  template <snapshot_record R>
  void value(const R& r) {
    record(r);
  }

  // A fixint holds its value in one byte: 127 is 0x7f and -32 is 0xe0. 128 and -33 are the first
  // values on either side to take the int64 form.
  void integer(std::int64_t i) {
    if (i >= -32 && i <= 127) {
      w_.fixint(static_cast<std::int8_t>(i));
    } else {
      w_.i64(i);
    }
  }
  // Sizes are in bytes, not characters. Up to 31 the length fits the low five bits of the header,
  // so "State" starts with 0xa0 | 5 = 0xa5. The limits 255 and 65535 are the largest lengths the
  // one-byte and two-byte length fields can hold.
  void text(std::string_view s) {
    if (s.size() <= 31) {
      w_.byte(static_cast<std::uint8_t>(0xa0 | s.size()));
      w_.raw(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    } else if (s.size() <= 0xff) {
      w_.str8(s);
    } else if (s.size() <= 0xffff) {
      w_.str16(s);
    } else {
      throw std::length_error("the plug-in writes no text over 65535 bytes");
    }
  }
  // `n` counts key-value pairs, and the low four bits of a fixmap byte hold at most 15. Past that
  // the count is cast to 16 bits, so it must not exceed 65535.
  void map_header(std::size_t n) {
    if (n <= 15) {
      w_.byte(static_cast<std::uint8_t>(0x80 | n));
    } else {
      w_.map16(static_cast<std::uint16_t>(n));
    }
  }
  // `n` counts elements: 13 wind layers give 0x9d, while the default 63 traffic targets need
  // array16. As with maps, the count must fit in 16 bits.
  void array_header(std::size_t n) {
    if (n <= 15) {
      w_.byte(static_cast<std::uint8_t>(0x90 | n));
    } else {
      w_.array16(static_cast<std::uint16_t>(n));
    }
  }

 private:
  // Null means that no splice exists. A splice with an empty byte vector is still found, and then
  // nothing is written after the key, which is a way to leave a value out on purpose.
  const std::vector<std::uint8_t>* splice_at(std::string_view path) const {
    if (splices_ == nullptr) {
      return nullptr;
    }
    const auto it = splices_->find(path);
    return it == splices_->end() ? nullptr : &it->second;
  }

  // Splices at "<record path>.+<key>" add an unknown key with that value.
  std::size_t extra_keys(std::string_view record_path) const {
    std::size_t n = 0;
    for_extra(record_path, [&](std::string_view, const std::vector<std::uint8_t>&) { ++n; });
    return n;
  }
  void write_extra_keys(std::string_view record_path) {
    for_extra(record_path, [&](std::string_view key, const std::vector<std::uint8_t>& bytes) {
      text(key);
      w_.raw(bytes);
    });
  }
  template <class F>
  void for_extra(std::string_view record_path, F&& f) const {
    if (splices_ == nullptr) {
      return;
    }
    // For the record "position" the prefix is "position.+", so the splice "position.+foo" yields
    // the key "foo". At the top level the path is empty and has no separating dot, so the entry is
    // just "+foo".
    const std::string prefix = record_path.empty() ? std::string("+") : std::string(record_path) + ".+";
    for (const auto& [path, bytes] : *splices_) {
      // A further dot after the prefix disqualifies the entry, so an unknown key's name cannot
      // itself contain a dot.
      if (path.starts_with(prefix) && path.find('.', prefix.size()) == std::string::npos) {
        f(std::string_view(path).substr(prefix.size()), bytes);
      }
    }
  }

  Writer w_;
  const Splices* splices_;
  // Dotted path of the field being written, empty at the top level. While a list is written it
  // stays at the list's path.
  std::string path_;
};

// Puts the payload length in front as four bytes, least significant first, not counting the prefix
// itself. A payload of 300 bytes, 0x12c, gets 2c 01 00 00; an empty one gives just four zero
// bytes.
inline std::vector<std::uint8_t> with_prefix(const std::vector<std::uint8_t>& payload) {
  const auto n = static_cast<std::uint32_t>(payload.size());
  std::vector<std::uint8_t> frame(4 + payload.size());
  for (int i = 0; i < 4; ++i) {
    // The cast keeps the low byte of the shifted length, which gives this order whatever the byte
    // order of the host.
    frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  std::copy(payload.begin(), payload.end(), frame.begin() + 4);
  return frame;
}

// The whole frame of a State message in the plug-in's forms.
inline std::vector<std::uint8_t> plugin_state_frame(const SimState& s,
                                                    const PluginFormWriter::Splices* splices = nullptr) {
  std::vector<std::uint8_t> payload;
  PluginFormWriter(payload, splices).state_message(s);
  return with_prefix(payload);
}

// --- a realistic, completely filled snapshot -----------------------------------------

// An airliner on approach with every optional value present and every list
// filled: `traffic` targets, all 13 wind layers and 3 cloud layers. Values cover
// both integer forms of the plug-in (fixint and int64), negative numbers, a
// negative zero, and texts of every header the plug-in uses.
inline SimState sample_state(std::size_t traffic = 63) {
  SimState s;
  s.tick = 9'007'199'254'740'993ULL;  // above 2^53: must not pass through a double
  s.zulu_time_sec = 49'312.4F;
  s.local_time_sec = 52'912.4F;
  s.paused = false;
  s.phase = FlightPhase::approach;

  auto& p = s.position;
  p.latitude_deg = 53.630389138;
  p.longitude_deg = -9.988228;
  p.elevation_m = 612.3456789012;
  p.agl_m = 598.25F;
  p.heading_true_deg = 232.5F;
  p.heading_mag_deg = 229.75F;
  p.magnetic_variation_deg = -2.75F;
  p.groundspeed_ms = 72.125F;
  p.indicated_airspeed_kt = 141.0F;
  p.vertical_speed_fpm = -712.5F;
  p.pitch_deg = 2.5F;
  // Compares equal to +0.0 under ==, so a lost sign shows only in a comparison of bits or of
  // std::signbit.
  p.roll_deg = -0.0F;
  p.track_true_deg = 231.0F;
  p.attitude_known = true;
  p.slip_deg = 0.125F;
  p.load_factor_g = 1.03125F;
  p.flight_time_sec = 5'423.5F;

  auto& a = s.aircraft;
  a.icao_type = "A320";
  // At 44 bytes this is past the 31-byte fixstr limit.
  a.tail_number = "D-AIZZ Lufthansa City Airlines, second fleet";  // str8
  a.on_ground = false;
  a.parking_brake = 0.0F;
  a.flap_deploy_ratio = 0.625F;
  a.speedbrake_ratio = -0.5F;
  a.gear_deployed = true;
  a.engines_running = 2;
  a.total_mass_kg = 64'850.5F;
  a.fuel_kg = 4'210.25F;
  a.max_takeoff_mass_kg = 78'000.0F;
  a.engine_count = 2;
  a.engine_type = 5;
  a.metadata_flags = aircraft_category::airliner | aircraft_category::general_aviation;
  a.rudder_ratio = -0.03125F;

  auto& r = s.radios;
  r.com1_hz = 118'005'000;
  r.com2_hz = 121'500'000;
  r.com1_standby_hz = 120'805'000;
  r.com2_standby_hz = 136'975'000;
  r.transponder_code = 7000;
  r.transponder_mode = 3;
  r.transponder_ident = true;
  r.transponder_vfr_default = 7000;
  r.audio_com1 = true;
  r.audio_com2 = false;
  // -1 fits a fixint, while the 128 on the next line is the first positive value that does not.
  r.com1_facility = -1;
  r.com2_facility = 128;

  auto& w = s.weather;
  w.visibility_sm = 6.2137F;
  w.qnh_pa = 101'325.0F;
  w.wind_speed_kt = 14.0F;
  w.wind_direction_deg = 250.0F;
  w.temperature_c = -3.5F;
  w.dewpoint_c = -6.25F;
  w.precipitation_ratio = 0.125F;
  w.runway_friction = 2.0F;
  w.wind_gust_kt = 24.0F;
  w.ceiling_msl_m = 1'250.0F;
  // Altitudes run from -50 to 11950, directions from 240 to 330 and speeds from 10 to 49, so each
  // layer differs from the others and a swapped or dropped one shows.
  for (int i = 0; i < 13; ++i) {
    const auto f = static_cast<float>(i);
    w.winds_aloft.push_back({f * 1'000.0F - 50.0F, 240.0F + f * 7.5F, 10.0F + f * 3.25F});
  }
  w.clouds = std::vector<CloudLayer>{
      {1'250.0F, 2'100.0F, 0.75F, 2.0F}, {3'400.5F, 4'800.0F, 0.375F, 1.0F}, {8'900.0F, 9'950.25F, 0.125F, 0.0F}};
  // One below the fixint range, so this small negative number takes the int64 form.
  w.change_mode = -33;

  auto& v = s.avionics;
  v.nav1_hz = 110'300'000;
  v.nav2_hz = 113'750'000;
  v.nav1_obs_deg_mag = 229.0F;
  v.nav2_obs_deg_mag = 45.5F;
  v.nav1_ident = "IHHN";
  v.nav2_ident = "HAM";
  v.nav1_dme_nm = 7.75F;
  v.gps_ident = "DH232";
  v.gps_distance_nm = 3.875F;
  v.gps_bearing_deg_mag = 228.5F;
  v.gps_ete_min = 1.5F;
  v.hsi_source = 0;
  v.autopilot_on = true;
  v.flight_director_mode = 2;
  v.heading_bug_deg_mag = 229.0F;
  v.altitude_bug_ft = 3'000.0F;
  v.vs_bug_fpm = -800.0F;
  v.altimeter_setting_inhg = 29.92F;
  v.stall_warning = false;
  v.fuel_flow_kg_s = 0.4375F;
  v.engine1_rpm = 2'412.5F;
  v.vne_kt = 350.0F;
  v.vno_kt = 320.0F;
  v.vfe_kt = 177.0F;
  v.vso_kt = 113.0F;
  v.gear_retractable = true;
  v.sim_speed = 1.0F;
  v.hsi_hdef_dots = -0.25F;
  v.hsi_vdef_dots = 0.5F;
  v.heading_indicator_deg_mag = 229.5F;
  v.compass_heading_deg_mag = 231.0F;
  v.suction_inhg = 5.0F;
  // Filled by position in declaration order: -1 goes to `vvi` and 1000 to `speed`. Reordering the
  // struct's members would silently move these values.
  v.autopilot_status = {2, 0, 2, 2, 1, 0, -1, 1'000};
  v.nav1_to_from = 1;
  v.nav1_bearing_deg_mag = 230.25F;
  v.nav1_hdef_dots = -0.125F;
  v.nav1_vdef_dots = 0.0625F;
  v.adf1_khz = 379;
  v.adf1_ident = "WSN";
  v.adf1_relative_bearing_deg = -12.5F;
  v.gps_desired_track_deg_mag = 228.0F;
  v.gps_hdef_dots = 0.03125F;

  auto& y = s.systems;
  y.elevator_trim_ratio = -0.125F;
  y.takeoff_trim_ratio = 0.0F;
  y.mixture_ratio = {1.0F, 1.0F};
  y.engine_running = {true, true};
  y.prop_rpm = {0.0F, 0.0F};
  y.throttle_ratio = {0.3125F, 0.3F};
  y.prop_lever_ratio = {1.0F, 1.0F};
  y.manifold_pressure_inhg = {29.5F, 29.25F};
  y.gear_deploy_ratio = {1.0F, 1.0F, 0.875F};
  y.gear_handle_down = true;
  y.cabin_altitude_ft = 1'200.0F;
  y.cabin_vertical_speed_fpm = -300.0F;
  y.cabin_differential_psi = 0.25F;
  y.pitot_heat_on = true;
  y.structural_ice_ratio = 0.0F;
  y.pitot_ice_ratio = 0.015625F;
  y.ambient_temperature_c = -5.5F;
  for (int i = 0; i < 13; ++i) {
    const auto f = static_cast<float>(i);
    y.dewpoint_levels_c.push_back(-6.25F - f * 2.0F);
    y.atmosphere_levels_m.push_back(f * 1'000.0F);
  }
  y.pressure_altitude_ft = 2'010.0F;
  y.engine_types = {5, 5};
  y.n1_pct = {52.5F, 51.75F};
  y.n2_pct = {80.25F, 79.5F};
  y.itt_deg = {612.0F, 608.5F};
  y.itt_is_celsius = true;
  y.torque_nm = {0.0F, 0.0F};
  y.apu_running = false;
  y.apu_n1_pct = 0.0F;
  // The two entries differ, so a reversed list is noticed; `engine_running` with its equal values
  // would not show that.
  y.engine_fire = {false, true};
  y.hydraulic_pressure_1 = 3'000.0F;
  y.hydraulic_pressure_2 = 2'987.5F;
  y.fuel_tanks = {{1'500.25F, -6.5F}, {1'209.75F, 0.0F}, {1'500.25F, 6.5F}};

  // The target's index is worked into all four values, so no two targets are alike. Vertical speed
  // runs from -1920 at index 0 through zero at index 30 to 2048 at index 62. A `traffic` of 0
  // leaves the list empty, and up to 15 targets keep the one-byte array header.
  for (std::size_t i = 0; i < traffic; ++i) {
    const auto f = static_cast<float>(i);
    s.traffic.push_back({53.5F + f * 0.01F, 9.75F - f * 0.015F, 300.0F + f * 150.0F, (f - 30.0F) * 64.0F});
  }
  s.frame_ms = 1.375F;
  return s;
}

}  // namespace avrel::ipc::test
