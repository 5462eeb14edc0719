/*
 * Turns one simulator sample or one navigator plan into a framed MessagePack message. An encode
 * function creates a writer, the matching write function sends the whole tree through it, and the
 * bytes are framed only if the writer reports no error. Sections write straight into that one
 * shared writer, depth first, and a container states its size before its contents. Nothing closes
 * a container, so a size that differs from what follows shifts the meaning of the data after it.
 */
#include <avrel/plugin/state_encoding.hpp>

#include <cstring>

namespace avrel::plugin::ipc {
namespace {

using namespace simdata;

// Small helpers over the writer: one call per key/value pair.
struct Map {
  // Borrowed, not owned. Nested Map objects hold the same writer, so a child made while its parent
  // is alive continues the same output, and the parent's next call simply follows the child's last
  // value.
  MapWriter& w;
  // The header goes out at once, so the key of a nested map must be written before its Map is
  // constructed. The entries argument counts key/value pairs, not single items, and must change
  // whenever a field is added or removed.
  Map(MapWriter& writer, std::size_t entries) : w(writer) { w.begin_map(entries); }
  void f(std::string_view k, double v) { w.text(k); w.float64(v); }
  void i(std::string_view k, std::int64_t v) { w.text(k); w.integer(v); }
  void b(std::string_view k, bool v) { w.text(k); w.boolean(v); }
  void t(std::string_view k, std::string_view v) { w.text(k); w.text(v); }
  // strnlen stops at the array size, so an ident that fills the array without a terminator is
  // still read within bounds. A shorter one ends at its first zero byte: 'A', 'B', 0 gives the two
  // characters "AB".
  void t(std::string_view k, const Ident& v) { t(k, std::string_view(v.data(), ::strnlen(v.data(), v.size()))); }
  // An absent value still writes its key, with nil beside it. That keeps the number of pairs
  // fixed, so the constant passed to the Map constructor holds whatever the sample contains.
  void of(std::string_view k, const OptFloat& v) {
    w.text(k);
    v.present ? w.float64(v.value) : w.nil();
  }
  // For integers -1 also means "no value": present with -1 gives nil, while present with 0 gives
  // 0.
  void oi(std::string_view k, const OptInt& v) {
    w.text(k);
    (v.present && v.value != -1) ? w.integer(v.value) : w.nil();
  }
  void ob(std::string_view k, const OptBool& v) {
    w.text(k);
    v.present ? w.boolean(v.value) : w.nil();
  }
  // Writes only the key and hands back the writer. The caller must follow it with exactly one
  // value, be it a scalar, nil, an array or a nested map.
  MapWriter& key(std::string_view k) {
    w.text(k);
    return w;
  }
  // The array is as long as list.count, not N, so unused slots are not sent and an empty list
  // becomes an empty array rather than nil. The count is used as it stands and must not exceed N.
  template <std::size_t N>
  void floats(std::string_view k, const FixedList<float, N>& list) {
    w.text(k);
    w.begin_array(list.count);
    for (std::size_t n = 0; n < list.count; ++n) {
      w.float64(list.items[n]);
    }
  }
  template <std::size_t N>
  void bools(std::string_view k, const FixedList<bool, N>& list) {
    w.text(k);
    w.begin_array(list.count);
    for (std::size_t n = 0; n < list.count; ++n) {
      w.boolean(list.items[n]);
    }
  }
  template <std::size_t N>
  void ints(std::string_view k, const FixedList<std::int32_t, N>& list) {
    w.text(k);
    w.begin_array(list.count);
    for (std::size_t n = 0; n < list.count; ++n) {
      w.integer(list.items[n]);
    }
  }
};

void write_position(MapWriter& w, const PositionSample& p) {
  // Twelve plain numbers, one boolean and four optionals make the 17 pairs.
  Map m(w, 17);
  m.f("latitude_deg", p.latitude_deg);
  m.f("longitude_deg", p.longitude_deg);
  m.f("elevation_m", p.elevation_m);
  m.f("agl_m", p.agl_m);
  m.f("heading_true_deg", p.heading_true_deg);
  m.f("heading_mag_deg", p.heading_mag_deg);
  m.f("magnetic_variation_deg", p.magnetic_variation_deg);
  m.f("groundspeed_ms", p.groundspeed_ms);
  m.f("indicated_airspeed_kt", p.indicated_airspeed_kt);
  m.f("vertical_speed_fpm", p.vertical_speed_fpm);
  m.f("pitch_deg", p.pitch_deg);
  m.f("roll_deg", p.roll_deg);
  m.of("track_true_deg", p.track_true_deg);
  m.b("attitude_known", p.attitude_known);
  m.of("slip_deg", p.slip_deg);
  m.of("load_factor_g", p.load_factor_g);
  m.of("flight_time_sec", p.flight_time_sec);
}

// The type and tail texts come from the caller; the sample supplies the other 13 pairs.
void write_aircraft(MapWriter& w, const AircraftSample& a, std::string_view icao, std::string_view tail) {
  Map m(w, 15);
  m.t("icao_type", icao);
  m.t("tail_number", tail);
  m.b("on_ground", a.on_ground);
  // This is sent as a floating-point number, unlike on_ground and gear_deployed, which are
  // booleans.
  m.f("parking_brake", a.parking_brake);
  m.f("flap_deploy_ratio", a.flap_deploy_ratio);
  m.f("speedbrake_ratio", a.speedbrake_ratio);
  m.b("gear_deployed", a.gear_deployed);
  m.i("engines_running", a.engines_running);
  m.f("total_mass_kg", a.total_mass_kg);
  m.f("fuel_kg", a.fuel_kg);
  m.f("max_takeoff_mass_kg", a.max_takeoff_mass_kg);
  m.i("engine_count", a.engine_count);
  m.i("engine_type", a.engine_type);
  m.i("metadata_flags", a.metadata_flags);
  m.of("rudder_ratio", a.rudder_ratio);
}

void write_radios(MapWriter& w, const RadiosSample& r) {
  Map m(w, 12);
  m.i("com1_hz", r.com1_hz);
  m.i("com2_hz", r.com2_hz);
  m.i("com1_standby_hz", r.com1_standby_hz);
  m.i("com2_standby_hz", r.com2_standby_hz);
  m.i("transponder_code", r.transponder_code);
  m.i("transponder_mode", r.transponder_mode);
  m.b("transponder_ident", r.transponder_ident);
  m.i("transponder_vfr_default", r.transponder_vfr_default);
  m.b("audio_com1", r.audio_com1);
  m.b("audio_com2", r.audio_com2);
  m.i("com1_facility", r.com1_facility);
  m.i("com2_facility", r.com2_facility);
}

void write_weather(MapWriter& w, const WeatherSample& x) {
  // Only this map's own keys count: ten plain numbers plus winds_aloft, clouds and change_mode.
  // The fields of a layer belong to the header of that layer.
  Map m(w, 13);
  m.f("visibility_sm", x.visibility_sm);
  m.f("qnh_pa", x.qnh_pa);
  m.f("wind_speed_kt", x.wind_speed_kt);
  m.f("wind_direction_deg", x.wind_direction_deg);
  m.f("temperature_c", x.temperature_c);
  m.f("dewpoint_c", x.dewpoint_c);
  m.f("precipitation_ratio", x.precipitation_ratio);
  m.f("runway_friction", x.runway_friction);
  m.f("wind_gust_kt", x.wind_gust_kt);
  m.f("ceiling_msl_m", x.ceiling_msl_m);
  // With no layers this yields an empty array, so a reader sees a list here in either case, unlike
  // clouds below.
  m.key("winds_aloft").begin_array(x.winds_aloft.count);
  for (std::size_t n = 0; n < x.winds_aloft.count; ++n) {
    const auto& layer = x.winds_aloft.items[n];
    Map l(w, 3);
    l.f("altitude_msl_m", layer.altitude_msl_m);
    l.f("from_deg_true", layer.from_deg_true);
    l.f("speed_kt", layer.speed_kt);
  }
  m.key("clouds");
  // No cloud layers are sent as nil instead of an empty array, so a reader must accept both nil
  // and a list under this key.
  if (x.clouds.count == 0) {
    w.nil();
  } else {
    w.begin_array(x.clouds.count);
    for (std::size_t n = 0; n < x.clouds.count; ++n) {
      const auto& layer = x.clouds.items[n];
      Map l(w, 4);
      l.f("base_msl_m", layer.base_msl_m);
      // A negative number in the sample stands for "unknown" and becomes nil. The braces build an
      // OptFloat from a present flag and the value: tops of -1 give {false, -1} and so nil, while
      // 0 is kept as a real value.
      l.of("tops_msl_m", {layer.tops_msl_m >= 0, layer.tops_msl_m});
      l.f("coverage", layer.coverage);
      l.of("cloud_type", {layer.cloud_type >= 0, layer.cloud_type});
    }
  }
  m.key("change_mode");
  // Zero is a valid mode and is sent; only negative values turn into nil.
  x.change_mode < 0 ? w.nil() : w.integer(x.change_mode);
}

void write_avionics(MapWriter& w, const AvionicsSample& a) {
  // The nested autopilot_status counts as a single pair among the 42; its eight modes are counted
  // by their own header.
  Map m(w, 42);
  m.i("nav1_hz", a.nav1_hz);
  m.i("nav2_hz", a.nav2_hz);
  m.f("nav1_obs_deg_mag", a.nav1_obs_deg_mag);
  m.f("nav2_obs_deg_mag", a.nav2_obs_deg_mag);
  m.t("nav1_ident", a.nav1_ident);
  m.t("nav2_ident", a.nav2_ident);
  m.f("nav1_dme_nm", a.nav1_dme_nm);
  m.t("gps_ident", a.gps_ident);
  m.f("gps_distance_nm", a.gps_distance_nm);
  m.f("gps_bearing_deg_mag", a.gps_bearing_deg_mag);
  m.f("gps_ete_min", a.gps_ete_min);
  m.i("hsi_source", a.hsi_source);
  m.b("autopilot_on", a.autopilot_on);
  m.i("flight_director_mode", a.flight_director_mode);
  m.f("heading_bug_deg_mag", a.heading_bug_deg_mag);
  m.f("altitude_bug_ft", a.altitude_bug_ft);
  m.f("vs_bug_fpm", a.vs_bug_fpm);
  m.f("altimeter_setting_inhg", a.altimeter_setting_inhg);
  m.b("stall_warning", a.stall_warning);
  m.of("fuel_flow_kg_s", a.fuel_flow_kg_s);
  m.f("engine1_rpm", a.engine1_rpm);
  m.f("vne_kt", a.vne_kt);
  m.f("vno_kt", a.vno_kt);
  m.f("vfe_kt", a.vfe_kt);
  m.f("vso_kt", a.vso_kt);
  m.b("gear_retractable", a.gear_retractable);
  m.f("sim_speed", a.sim_speed);
  m.of("hsi_hdef_dots", a.hsi_hdef_dots);
  m.of("hsi_vdef_dots", a.hsi_vdef_dots);
  m.of("heading_indicator_deg_mag", a.heading_indicator_deg_mag);
  m.of("compass_heading_deg_mag", a.compass_heading_deg_mag);
  m.of("suction_inhg", a.suction_inhg);
  {
    // The key has to come before the Map below, whose constructor writes the nested header
    // immediately. After the eighth mode the next call on m continues the outer map.
    m.key("autopilot_status");
    const auto& s = a.autopilot_status;
    Map ap(w, 8);
    ap.oi("flight_director", s.flight_director);
    ap.oi("heading", s.heading);
    ap.oi("nav", s.nav);
    ap.oi("approach", s.approach);
    ap.oi("glideslope", s.glideslope);
    ap.oi("altitude", s.altitude);
    ap.oi("vvi", s.vvi);
    ap.oi("speed", s.speed);
  }
  m.oi("nav1_to_from", a.nav1_to_from);
  m.of("nav1_bearing_deg_mag", a.nav1_bearing_deg_mag);
  m.of("nav1_hdef_dots", a.nav1_hdef_dots);
  m.of("nav1_vdef_dots", a.nav1_vdef_dots);
  m.oi("adf1_khz", a.adf1_khz);
  m.t("adf1_ident", a.adf1_ident);
  m.of("adf1_relative_bearing_deg", a.adf1_relative_bearing_deg);
  m.of("gps_desired_track_deg_mag", a.gps_desired_track_deg_mag);
  m.of("gps_hdef_dots", a.gps_hdef_dots);
}

void write_systems(MapWriter& w, const SystemsSample& y) {
  // A list counts as one pair however many elements it has, so the 32 does not depend on the
  // number of engines or tanks.
  Map m(w, 32);
  m.of("elevator_trim_ratio", y.elevator_trim_ratio);
  m.of("takeoff_trim_ratio", y.takeoff_trim_ratio);
  // Each list carries its own length. A reader should take the size from the array at hand and not
  // assume that all the engine lists are equally long.
  m.floats("mixture_ratio", y.mixture_ratio);
  m.bools("engine_running", y.engine_running);
  m.floats("prop_rpm", y.prop_rpm);
  m.floats("throttle_ratio", y.throttle_ratio);
  m.floats("prop_lever_ratio", y.prop_lever_ratio);
  m.floats("manifold_pressure_inhg", y.manifold_pressure_inhg);
  m.floats("gear_deploy_ratio", y.gear_deploy_ratio);
  m.ob("gear_handle_down", y.gear_handle_down);
  m.of("cabin_altitude_ft", y.cabin_altitude_ft);
  m.of("cabin_vertical_speed_fpm", y.cabin_vertical_speed_fpm);
  m.of("cabin_differential_psi", y.cabin_differential_psi);
  m.ob("pitot_heat_on", y.pitot_heat_on);
  m.of("structural_ice_ratio", y.structural_ice_ratio);
  m.of("pitot_ice_ratio", y.pitot_ice_ratio);
  m.of("ambient_temperature_c", y.ambient_temperature_c);
  m.ints("engine_types", y.engine_types);
  m.floats("n1_pct", y.n1_pct);
  m.floats("n2_pct", y.n2_pct);
  m.floats("itt_deg", y.itt_deg);
  m.ob("itt_is_celsius", y.itt_is_celsius);
  m.floats("torque_nm", y.torque_nm);
  m.ob("apu_running", y.apu_running);
  m.of("apu_n1_pct", y.apu_n1_pct);
  m.bools("engine_fire", y.engine_fire);
  m.of("hydraulic_pressure_1", y.hydraulic_pressure_1);
  m.of("hydraulic_pressure_2", y.hydraulic_pressure_2);
  m.floats("dewpoint_levels_c", y.dewpoint_levels_c);
  m.floats("atmosphere_levels_m", y.atmosphere_levels_m);
  m.of("pressure_altitude_ft", y.pressure_altitude_ft);
  // The tanks are an array of two-pair maps: three tanks give an array header of 3, then three
  // maps with a quantity and an arm each.
  m.key("fuel_tanks").begin_array(y.fuel_tanks.count);
  for (std::size_t n = 0; n < y.fuel_tanks.count; ++n) {
    Map t(w, 2);
    t.f("quantity_kg", y.fuel_tanks.items[n].quantity_kg);
    t.f("lateral_arm", y.fuel_tanks.items[n].lateral_arm);
  }
}

}  // namespace

// Writes the complete message body, with "type" first so that a reader can tell it from a plan. It
// reports no errors itself; the caller checks the writer afterwards.
void write_state(MapWriter& w, const SimSample& s, std::string_view icao_type, std::string_view tail_number) {
  Map m(w, 14);
  m.t("type", "State");
  m.i("tick", static_cast<std::int64_t>(s.tick));
  m.f("zulu_time_sec", s.zulu_time_sec);
  m.f("local_time_sec", s.local_time_sec);
  m.b("paused", s.paused);
  m.t("phase", phase_name(s.phase));
  // From here on, each key is followed directly by the function that writes its value. Swapping or
  // separating such a pair would attach a section to the wrong key.
  m.key("position");
  write_position(w, s.position);
  m.key("aircraft");
  write_aircraft(w, s.aircraft, icao_type, tail_number);
  m.key("radios");
  write_radios(w, s.radios);
  m.key("weather");
  write_weather(w, s.weather);
  m.key("avionics");
  write_avionics(w, s.avionics);
  m.key("systems");
  write_systems(w, s.systems);
  // The count goes out before the targets, and the loop must then write exactly that many maps.
  m.key("traffic").begin_array(s.traffic.count);
  for (std::size_t n = 0; n < s.traffic.count; ++n) {
    const auto& t = s.traffic.items[n];
    Map x(w, 4);
    x.f("latitude_deg", t.latitude_deg);
    x.f("longitude_deg", t.longitude_deg);
    x.f("elevation_m", t.elevation_m);
    x.f("vertical_speed_fpm", t.vertical_speed_fpm);
  }
  // This still belongs to the outer map and is its 14th pair; the array ended by itself once its
  // last target was written.
  m.f("frame_ms", s.frame_ms);
}

void write_navigator_plan(MapWriter& w, const NavigatorPlanRecord& plan) {
  Map m(w, 3);
  m.t("type", "NavigatorPlan");
  // The limit is applied in 64 bits before the cast, so a huge count cannot wrap to a small one
  // where size_t is narrower. A count of MAX_PLAN_ENTRIES + 5 writes MAX_PLAN_ENTRIES entries.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(plan.count, MAX_PLAN_ENTRIES));
  // Header and loop both use the limited count, not plan.count, because they have to agree.
  m.key("entries").begin_array(count);
  for (std::size_t n = 0; n < count; ++n) {
    const auto& e = plan.entries[n];
    Map x(w, 5);
    x.i("nav_type", e.nav_type);
    x.t("ident", e.ident);
    x.i("altitude_ft", e.altitude_ft);
    x.f("latitude_deg", e.latitude_deg);
    x.f("longitude_deg", e.longitude_deg);
  }
  m.i("active_index", plan.active_index);
}

// An empty vector means that there is nothing to send, so callers need to test for it before using
// the result.
std::vector<std::uint8_t> encode_state(const SimSample& s, std::string_view icao_type, std::string_view tail_number) {
  MsgpackWriter w;
  write_state(w, s, icao_type, tail_number);
  if (!w.ok()) return {};  // an oversized text: no frame rather than a corrupt one
  return frame_message(w.bytes());
}

std::vector<std::uint8_t> encode_navigator_plan(const NavigatorPlanRecord& plan) {
  MsgpackWriter w;
  write_navigator_plan(w, plan);
  // As in encode_state, a writer error gives an empty vector instead of a partly written plan.
  if (!w.ok()) return {};
  return frame_message(w.bytes());
}

}  // namespace avrel::plugin::ipc
