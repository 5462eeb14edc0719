#pragma once
// Complete, valid snapshot bodies in the plug-in's own forms, for tests that
// need a whole `State` message (or one of its records) and change one thing.
//
// Values. A Put is anything callable with a Writer&; it writes one value.
//   f64(x) integer(n) text(s) boolean(b) nil() array({...}) empty_map()
//     The plug-in's forms: float64 for every float, a fixint for -32..127 and
//     int64 for any other integer, str for text, nil for an absent optional.
//   encode(v)  the plug-in's form of a C++ value (numbers, bool, std::string,
//     FlightPhase, std::optional, std::vector of those).
//
// MapSpec: an ordered map with text keys. It is itself a Put, so maps nest.
//   set(k, v)       replace k's value where it stands, or append k
//   drop(k)         remove k (nothing when absent)
//   add(k, v)       append even when k is there (a duplicate key)
//   add_raw(key, v) append an entry whose key is any Put (integer or bin keys)
//   prepend(k, v)   put k first
//   values(n)       the first n values (all by default), in entry order
//   array_form(n)   a Put writing values(n) as an array
//   bytes()         the encoded map
//   Every modifier returns *this, so edits chain.
//
// Sample<R>: one record as written and as it must decode.
//   map       every field of R present, keys in declaration order (so
//             map.array_form() is R's array form); within a record, numbers
//             and texts differ from field to field and from their defaults,
//             so a name read into the wrong member shows
//   value     what map decodes to
//   expected  the kind R's faults name ("struct Position")
//   fields    per field, in declaration order: key, presence, the type text
//             its faults name ("f32", "a sequence", "struct Weather") and
//             reset(r), which puts that member of r back to its initial value
//             (what an absent optional or defaulted key leaves)
//   To change a nested record, set its key to an edited copy of its sample:
//     auto s = sample_sim_state();
//     s.map.set("aircraft", sample_aircraft().map.set("engines_running", integer(256)));
//
// sample_position() sample_aircraft() sample_radios() sample_wind_layer(i)
// sample_cloud_layer() sample_weather() sample_traffic(i)
// sample_autopilot_status() sample_avionics() sample_fuel_tank(i)
// sample_systems() sample_sim_state()   (i picks one of two distinct elements)
// state_message(): sample_sim_state().map with "type": "State" first, a whole
//   State payload for the message decoder.

#include <avrel/ipc/msgpack_writer.hpp>
#include <avrel/ipc/records.hpp>
#include <avrel/ipc/simstate.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "mp_build.hpp"

namespace avrel::ipc::test {

using Put = std::function<void(Writer&)>;

inline Put f64(double x) {
  return [x](Writer& w) { w.f64(x); };
}
inline Put integer(std::int64_t n) {
  return [n](Writer& w) {
    if (n >= -32 && n <= 127) {
      w.fixint(static_cast<std::int8_t>(n));
    } else {
      w.i64(n);
    }
  };
}
inline Put text(std::string s) {
  return [s = std::move(s)](Writer& w) { w.str(s); };
}
inline Put boolean(bool b) {
  return [b](Writer& w) { w.boolean(b); };
}
inline Put nil() {
  return [](Writer& w) { w.nil(); };
}
inline Put array(std::vector<Put> items) {
  return [items = std::move(items)](Writer& w) {
    w.array_header(items.size());
    for (const auto& p : items) {
      p(w);
    }
  };
}
inline Put empty_map() {
  return [](Writer& w) { w.map_header(0); };
}

class MapSpec {
 public:
  MapSpec& set(const std::string& key, Put value) {
    for (auto& e : entries_) {
      if (e.name && *e.name == key) {
        e.value = std::move(value);
        return *this;
      }
    }
    return add(key, std::move(value));
  }
  MapSpec& drop(std::string_view key) {
    std::erase_if(entries_, [&](const Entry& e) { return e.name && *e.name == key; });
    return *this;
  }
  MapSpec& add(const std::string& key, Put value) {
    entries_.push_back(Entry{key, text(key), std::move(value)});
    return *this;
  }
  MapSpec& add_raw(Put key, Put value) {
    entries_.push_back(Entry{std::nullopt, std::move(key), std::move(value)});
    return *this;
  }
  MapSpec& prepend(const std::string& key, Put value) {
    entries_.insert(entries_.begin(), Entry{key, text(key), std::move(value)});
    return *this;
  }

  void operator()(Writer& w) const {
    w.map_header(entries_.size());
    for (const auto& e : entries_) {
      e.key(w);
      e.value(w);
    }
  }
  // The first n values (all by default), in entry order.
  std::vector<Put> values(std::size_t n = std::numeric_limits<std::size_t>::max()) const {
    std::vector<Put> out;
    for (std::size_t i = 0; i < entries_.size() && i < n; ++i) {
      out.push_back(entries_[i].value);
    }
    return out;
  }
  Put array_form(std::size_t n = std::numeric_limits<std::size_t>::max()) const { return array(values(n)); }
  Bytes bytes() const {
    return build([this](Writer& w) { (*this)(w); });
  }

 private:
  struct Entry {
    std::optional<std::string> name;  // none for a raw key
    Put key;
    Put value;
  };
  std::vector<Entry> entries_;
};

// ---- C++ values in the plug-in's forms -------------------------------------------

inline Put encode(bool b) { return boolean(b); }
inline Put encode(float x) { return f64(static_cast<double>(x)); }
inline Put encode(double x) { return f64(x); }
inline Put encode(const std::string& s) { return text(s); }
inline Put encode(FlightPhase p) { return text(std::string(flight_phase_name(p))); }
template <class I>
requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) Put encode(I n) {
  if constexpr (std::is_unsigned_v<I> && sizeof(I) == 8) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return [n](Writer& w) { w.u64(n); };
    }
  }
  return integer(static_cast<std::int64_t>(n));
}
template <class T>
Put encode(const std::optional<T>& v) {
  return v ? encode(*v) : nil();
}
template <class T>
Put encode(const std::vector<T>& v) {
  std::vector<Put> items;
  for (std::size_t i = 0; i < v.size(); ++i) {
    items.push_back(encode(static_cast<T>(v[i])));
  }
  return array(std::move(items));
}

// The type part of a fault about a field of type T.
template <class T>
struct TypeText;
template <>
struct TypeText<bool> {
  static constexpr std::string_view text = "a boolean";
};
template <>
struct TypeText<float> {
  static constexpr std::string_view text = "f32";
};
template <>
struct TypeText<double> {
  static constexpr std::string_view text = "f64";
};
template <>
struct TypeText<std::uint8_t> {
  static constexpr std::string_view text = "u8";
};
template <>
struct TypeText<std::uint64_t> {
  static constexpr std::string_view text = "u64";
};
template <>
struct TypeText<std::int32_t> {
  static constexpr std::string_view text = "i32";
};
template <>
struct TypeText<std::string> {
  static constexpr std::string_view text = "a string";
};
template <>
struct TypeText<FlightPhase> {
  static constexpr std::string_view text = "string or map";
};
template <class T>
struct TypeText<std::vector<T>> {
  static constexpr std::string_view text = "a sequence";
};
template <class T>
struct TypeText<std::optional<T>> {
  static constexpr std::string_view text = TypeText<T>::text;
};

// ---- samples -------------------------------------------------------------------

template <class R>
struct FieldInfo {
  std::string key;
  Presence presence;
  std::string type;  // as the faults name it
  std::function<void(R&)> reset;
};

template <class R>
struct Sample {
  MapSpec map;
  R value{};
  std::string expected;
  std::vector<FieldInfo<R>> fields;
};

// The element type of a list member: std::vector<T> or std::optional<std::vector<T>>.
template <class M>
struct ListOf;
template <class T>
struct ListOf<std::vector<T>> {
  using type = T;
};
template <class T>
struct ListOf<std::optional<std::vector<T>>> {
  using type = T;
};

template <class R>
class SampleBuilder {
 public:
  explicit SampleBuilder(std::string expected) { s_.expected = std::move(expected); }

  template <class M>
  SampleBuilder& req(const std::string& key, M R::*member, const std::type_identity_t<M>& v) {
    return scalar(key, member, v, Presence::Required);
  }
  template <class M>
  SampleBuilder& opt(const std::string& key, M R::*member, const std::type_identity_t<M>& v) {
    return scalar(key, member, v, Presence::Optional);
  }
  template <class M>
  SampleBuilder& def(const std::string& key, M R::*member, const std::type_identity_t<M>& v) {
    return scalar(key, member, v, Presence::Default);
  }
  // A nested record.
  template <class M>
  SampleBuilder& nested(const std::string& key, M R::*member, Presence p, Sample<M> n) {
    s_.value.*member = n.value;
    return note(key, member, p, n.expected, std::move(n.map));
  }
  // A list of records, held as std::vector<T> or std::optional<std::vector<T>>.
  template <class M, class T = typename ListOf<M>::type>
  SampleBuilder& list(const std::string& key, M R::*member, Presence p,
                      std::type_identity_t<std::vector<Sample<T>>> items) {
    std::vector<T> values;
    std::vector<Put> puts;
    for (auto& item : items) {
      values.push_back(item.value);
      puts.push_back(std::move(item.map));
    }
    s_.value.*member = std::move(values);
    return note(key, member, p, "a sequence", array(std::move(puts)));
  }

  Sample<R> done() { return std::move(s_); }

 private:
  template <class M>
  SampleBuilder& scalar(const std::string& key, M R::*member, const M& v, Presence p) {
    s_.value.*member = v;
    return note(key, member, p, std::string(TypeText<M>::text), encode(v));
  }
  template <class M>
  SampleBuilder& note(const std::string& key, M R::*member, Presence p, std::string type, Put put) {
    s_.map.add(key, std::move(put));
    s_.fields.push_back({key, p, std::move(type), [member](R& r) { r.*member = R{}.*member; }});
    return *this;
  }

  Sample<R> s_;
};

inline Sample<Position> sample_position() {
  using P = Position;
  return SampleBuilder<P>("struct Position")
      .req("latitude_deg", &P::latitude_deg, 47.458056789)  // not a 32-bit value: the field is 64-bit
      .req("longitude_deg", &P::longitude_deg, 8.548055123)
      .req("elevation_m", &P::elevation_m, 432.123456789)
      .req("agl_m", &P::agl_m, 1.5F)
      .req("heading_true_deg", &P::heading_true_deg, 281.5F)
      .req("heading_mag_deg", &P::heading_mag_deg, 278.25F)
      .req("magnetic_variation_deg", &P::magnetic_variation_deg, -3.25F)
      .req("groundspeed_ms", &P::groundspeed_ms, 7.75F)
      .req("indicated_airspeed_kt", &P::indicated_airspeed_kt, 12.5F)
      .req("vertical_speed_fpm", &P::vertical_speed_fpm, -150.0F)
      .req("pitch_deg", &P::pitch_deg, 2.5F)
      .req("roll_deg", &P::roll_deg, -1.25F)
      .opt("track_true_deg", &P::track_true_deg, 280.75F)
      .def("attitude_known", &P::attitude_known, true)
      .opt("slip_deg", &P::slip_deg, 0.125F)
      .opt("load_factor_g", &P::load_factor_g, 1.0625F)
      .opt("flight_time_sec", &P::flight_time_sec, 600.5F)
      .done();
}

inline Sample<Aircraft> sample_aircraft() {
  using A = Aircraft;
  return SampleBuilder<A>("struct Aircraft")
      .req("icao_type", &A::icao_type, "PA34")
      .req("tail_number", &A::tail_number, "HB-LSD")
      .req("on_ground", &A::on_ground, true)
      .req("parking_brake", &A::parking_brake, 0.75F)
      .req("flap_deploy_ratio", &A::flap_deploy_ratio, 0.25F)
      .req("speedbrake_ratio", &A::speedbrake_ratio, 0.125F)
      .req("gear_deployed", &A::gear_deployed, false)
      .req("engines_running", &A::engines_running, std::uint8_t{1})
      .req("total_mass_kg", &A::total_mass_kg, 1843.5F)
      .req("fuel_kg", &A::fuel_kg, 220.25F)
      .def("max_takeoff_mass_kg", &A::max_takeoff_mass_kg, 2073.0F)
      .def("engine_count", &A::engine_count, 2)
      .def("engine_type", &A::engine_type, 0)
      .def("metadata_flags", &A::metadata_flags, aircraft_category::general_aviation | aircraft_category::seaplane)
      .opt("rudder_ratio", &A::rudder_ratio, -0.0625F)
      .done();
}

inline Sample<Radios> sample_radios() {
  using R = Radios;
  return SampleBuilder<R>("struct Radios")
      .req("com1_hz", &R::com1_hz, 118005000)
      .req("com2_hz", &R::com2_hz, 121500000)
      .req("com1_standby_hz", &R::com1_standby_hz, 119100000)
      .req("com2_standby_hz", &R::com2_standby_hz, 124725000)
      .req("transponder_code", &R::transponder_code, 7000)
      .req("transponder_mode", &R::transponder_mode, 2)
      .def("transponder_ident", &R::transponder_ident, true)
      .def("transponder_vfr_default", &R::transponder_vfr_default, 1200)
      .req("audio_com1", &R::audio_com1, true)
      .req("audio_com2", &R::audio_com2, false)
      .req("com1_facility", &R::com1_facility, 5)
      .req("com2_facility", &R::com2_facility, 4)
      .done();
}

inline Sample<WindLayer> sample_wind_layer(int i = 0) {
  using W = WindLayer;
  return SampleBuilder<W>("struct WindLayer")
      .req("altitude_msl_m", &W::altitude_msl_m, i == 0 ? 914.5F : 3048.25F)
      .req("from_deg_true", &W::from_deg_true, i == 0 ? 250.0F : 270.5F)
      .req("speed_kt", &W::speed_kt, i == 0 ? 8.5F : 20.75F)
      .done();
}

inline Sample<CloudLayer> sample_cloud_layer() {
  using C = CloudLayer;
  return SampleBuilder<C>("struct CloudLayer")
      .req("base_msl_m", &C::base_msl_m, 1828.75F)
      .opt("tops_msl_m", &C::tops_msl_m, 2438.5F)
      .req("coverage", &C::coverage, 0.75F)
      .opt("cloud_type", &C::cloud_type, 1.0F)
      .done();
}

inline Sample<Weather> sample_weather() {
  using W = Weather;
  return SampleBuilder<W>("struct Weather")
      .req("visibility_sm", &W::visibility_sm, 10.5F)
      .req("qnh_pa", &W::qnh_pa, 101325.0F)
      .req("wind_speed_kt", &W::wind_speed_kt, 8.5F)
      .req("wind_direction_deg", &W::wind_direction_deg, 250.0F)
      .req("temperature_c", &W::temperature_c, 15.25F)
      .req("dewpoint_c", &W::dewpoint_c, 9.75F)
      .req("precipitation_ratio", &W::precipitation_ratio, 0.375F)
      .def("runway_friction", &W::runway_friction, 2.0F)
      .def("wind_gust_kt", &W::wind_gust_kt, 14.5F)
      .def("ceiling_msl_m", &W::ceiling_msl_m, 1828.75F)
      .list("winds_aloft", &W::winds_aloft, Presence::Default, {sample_wind_layer(0), sample_wind_layer(1)})
      .list("clouds", &W::clouds, Presence::Optional, {sample_cloud_layer()})
      .opt("change_mode", &W::change_mode, 3)
      .done();
}

inline Sample<Traffic> sample_traffic(int i = 0) {
  using T = Traffic;
  return SampleBuilder<T>("struct Traffic")
      .req("latitude_deg", &T::latitude_deg, i == 0 ? 47.5F : 47.375F)
      .req("longitude_deg", &T::longitude_deg, i == 0 ? 8.625F : 8.375F)
      .req("elevation_m", &T::elevation_m, i == 0 ? 1524.5F : 914.25F)
      .req("vertical_speed_fpm", &T::vertical_speed_fpm, i == 0 ? 500.0F : -700.0F)
      .done();
}

inline Sample<AutopilotStatus> sample_autopilot_status() {
  using S = AutopilotStatus;
  // Not realistic mode numbers, but each one distinct.
  return SampleBuilder<S>("struct AutopilotStatus")
      .opt("flight_director", &S::flight_director, 1)
      .opt("heading", &S::heading, 2)
      .opt("nav", &S::nav, 3)
      .opt("approach", &S::approach, 4)
      .opt("glideslope", &S::glideslope, 5)
      .opt("altitude", &S::altitude, 6)
      .opt("vvi", &S::vvi, 7)
      .opt("speed", &S::speed, -8)
      .done();
}

inline Sample<Avionics> sample_avionics() {
  using A = Avionics;
  return SampleBuilder<A>("struct Avionics")
      .req("nav1_hz", &A::nav1_hz, 110300000)
      .req("nav2_hz", &A::nav2_hz, 113900000)
      .req("nav1_obs_deg_mag", &A::nav1_obs_deg_mag, 136.5F)
      .req("nav2_obs_deg_mag", &A::nav2_obs_deg_mag, 224.25F)
      .req("nav1_ident", &A::nav1_ident, "IZH")
      .req("nav2_ident", &A::nav2_ident, "KLO")
      .req("nav1_dme_nm", &A::nav1_dme_nm, 12.5F)
      .req("gps_ident", &A::gps_ident, "GERSA")
      .req("gps_distance_nm", &A::gps_distance_nm, 22.75F)
      .req("gps_bearing_deg_mag", &A::gps_bearing_deg_mag, 45.5F)
      .req("gps_ete_min", &A::gps_ete_min, 9.25F)
      .req("hsi_source", &A::hsi_source, 2)
      .req("autopilot_on", &A::autopilot_on, true)
      .req("flight_director_mode", &A::flight_director_mode, 1)
      .req("heading_bug_deg_mag", &A::heading_bug_deg_mag, 280.5F)
      .req("altitude_bug_ft", &A::altitude_bug_ft, 5000.0F)
      .req("vs_bug_fpm", &A::vs_bug_fpm, 700.0F)
      .req("altimeter_setting_inhg", &A::altimeter_setting_inhg, 29.921875F)
      .req("stall_warning", &A::stall_warning, false)
      .opt("fuel_flow_kg_s", &A::fuel_flow_kg_s, 0.015625F)
      .req("engine1_rpm", &A::engine1_rpm, 2400.0F)
      .req("vne_kt", &A::vne_kt, 194.0F)
      .req("vno_kt", &A::vno_kt, 154.0F)
      .req("vfe_kt", &A::vfe_kt, 108.0F)
      .req("vso_kt", &A::vso_kt, 61.0F)
      .req("gear_retractable", &A::gear_retractable, true)
      .req("sim_speed", &A::sim_speed, 1.0F)
      .opt("hsi_hdef_dots", &A::hsi_hdef_dots, -0.5F)
      .opt("hsi_vdef_dots", &A::hsi_vdef_dots, 0.75F)
      .opt("heading_indicator_deg_mag", &A::heading_indicator_deg_mag, 279.5F)
      .opt("compass_heading_deg_mag", &A::compass_heading_deg_mag, 277.75F)
      .opt("suction_inhg", &A::suction_inhg, 5.125F)
      .nested("autopilot_status", &A::autopilot_status, Presence::Default, sample_autopilot_status())
      .opt("nav1_to_from", &A::nav1_to_from, 3)
      .opt("nav1_bearing_deg_mag", &A::nav1_bearing_deg_mag, 131.5F)
      .opt("nav1_hdef_dots", &A::nav1_hdef_dots, 0.25F)
      .opt("nav1_vdef_dots", &A::nav1_vdef_dots, -0.25F)
      .opt("adf1_khz", &A::adf1_khz, 379)
      .def("adf1_ident", &A::adf1_ident, "TRA")
      .opt("adf1_relative_bearing_deg", &A::adf1_relative_bearing_deg, 15.5F)
      .opt("gps_desired_track_deg_mag", &A::gps_desired_track_deg_mag, 44.5F)
      .opt("gps_hdef_dots", &A::gps_hdef_dots, -0.125F)
      .done();
}

inline Sample<FuelTank> sample_fuel_tank(int i = 0) {
  using F = FuelTank;
  return SampleBuilder<F>("struct FuelTank")
      .req("quantity_kg", &F::quantity_kg, i == 0 ? 60.5F : 59.75F)
      .req("lateral_arm", &F::lateral_arm, i == 0 ? -3.25F : 3.5F)
      .done();
}

inline Sample<Systems> sample_systems() {
  using S = Systems;
  constexpr auto D = Presence::Default;
  return SampleBuilder<S>("struct Systems")
      .opt("elevator_trim_ratio", &S::elevator_trim_ratio, 0.0625F)
      .opt("takeoff_trim_ratio", &S::takeoff_trim_ratio, 0.1875F)
      .def("mixture_ratio", &S::mixture_ratio, {0.875F, 0.8125F})
      .def("engine_running", &S::engine_running, {true, false})
      .def("prop_rpm", &S::prop_rpm, {2350.0F, 0.0F})
      .def("throttle_ratio", &S::throttle_ratio, {0.625F, 0.0F})
      .def("prop_lever_ratio", &S::prop_lever_ratio, {1.0F, 0.5F})
      .def("manifold_pressure_inhg", &S::manifold_pressure_inhg, {24.5F, 29.75F})
      .def("gear_deploy_ratio", &S::gear_deploy_ratio, {1.0F, 0.96875F, 0.9375F})
      .opt("gear_handle_down", &S::gear_handle_down, true)
      .opt("cabin_altitude_ft", &S::cabin_altitude_ft, 1500.0F)
      .opt("cabin_vertical_speed_fpm", &S::cabin_vertical_speed_fpm, -50.0F)
      .opt("cabin_differential_psi", &S::cabin_differential_psi, 0.5F)
      .opt("pitot_heat_on", &S::pitot_heat_on, false)
      .opt("structural_ice_ratio", &S::structural_ice_ratio, 0.03125F)
      .opt("pitot_ice_ratio", &S::pitot_ice_ratio, 0.015625F)
      .opt("ambient_temperature_c", &S::ambient_temperature_c, 12.25F)
      .def("dewpoint_levels_c", &S::dewpoint_levels_c, {9.75F, 5.5F, -2.25F})
      .def("atmosphere_levels_m", &S::atmosphere_levels_m, {0.0F, 1500.0F, 3000.0F})
      .opt("pressure_altitude_ft", &S::pressure_altitude_ft, 1650.0F)
      .def("engine_types", &S::engine_types, {0, 1})
      .def("n1_pct", &S::n1_pct, {80.5F})
      .def("n2_pct", &S::n2_pct, {90.25F})
      .def("itt_deg", &S::itt_deg, {550.5F})
      .opt("itt_is_celsius", &S::itt_is_celsius, true)
      .def("torque_nm", &S::torque_nm, {1200.5F})
      .opt("apu_running", &S::apu_running, false)
      .opt("apu_n1_pct", &S::apu_n1_pct, 0.4375F)
      .def("engine_fire", &S::engine_fire, {false, true})
      .opt("hydraulic_pressure_1", &S::hydraulic_pressure_1, 3000.0F)
      .opt("hydraulic_pressure_2", &S::hydraulic_pressure_2, 2950.5F)
      .list("fuel_tanks", &S::fuel_tanks, D, {sample_fuel_tank(0), sample_fuel_tank(1)})
      .done();
}

inline Sample<SimState> sample_sim_state() {
  using S = SimState;
  constexpr auto R = Presence::Required;
  constexpr auto D = Presence::Default;
  return SampleBuilder<S>("struct SimState")
      .req("tick", &S::tick, std::uint64_t{123456})
      .req("zulu_time_sec", &S::zulu_time_sec, 45296.5F)
      .def("local_time_sec", &S::local_time_sec, 52496.5F)
      .req("paused", &S::paused, false)
      .req("phase", &S::phase, FlightPhase::approach)
      .nested("position", &S::position, R, sample_position())
      .nested("aircraft", &S::aircraft, R, sample_aircraft())
      .nested("radios", &S::radios, R, sample_radios())
      .nested("weather", &S::weather, R, sample_weather())
      .nested("avionics", &S::avionics, D, sample_avionics())
      .nested("systems", &S::systems, D, sample_systems())
      .list("traffic", &S::traffic, R, {sample_traffic(0), sample_traffic(1)})
      .req("frame_ms", &S::frame_ms, 1.75F)
      .done();
}

inline MapSpec state_message() { return sample_sim_state().map.prepend("type", text("State")); }

}  // namespace avrel::ipc::test
