// The live report: one state folded into a snapshot, the snapshot and the
// session's values written as the report's JSON, cut to 32000 bytes.
#include "avrel/efb/live_report.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <span>

#include "avrel/common/json/writer.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/common/text.hpp"
#include "avrel/efb/records_time.hpp"

namespace avrel::efb::live {

namespace report_detail {

namespace text = avrel::common::text;
using common::json::Writer;
using OptD = std::optional<double>;

// These factors are multipliers from the unit after PER to the unit before it, so metres times
// FT_PER_M gives feet. Values stay unrounded through the conversion and are rounded once, just
// before they are written.
constexpr double FT_PER_M = 3.280839895;
constexpr double KT_PER_MS = 1.943844;
constexpr double M_PER_SM = 1609.344;
constexpr double HPA_PER_INHG = 33.86388667;

// A rounded negative zero is written as 0.0.
double nz(double v) noexcept { return v == 0.0 ? 0.0 : v; }
double round0(double v) noexcept { return nz(std::round(v)); }
// std::round takes halves away from zero, so 1013.25 becomes 1013.3. A value of -0.04 rounds to
// negative zero, which nz clears.
double round1(double v) noexcept { return nz(std::round(10.0 * v) / 10.0); }
double round2(double v) noexcept { return nz(std::round(100.0 * v) / 100.0); }
// The result lies in [0, 360) for finite input. std::fmod keeps the sign of v, so -10 stays -10
// and needs the added 360 to become 350. A tiny negative value plus 360 can round to exactly 360,
// which the last line folds to 0. NaN passes through as NaN.
double wrap360(double v) noexcept {
  double r = std::fmod(v, 360.0);
  if (r < 0.0) r += 360.0;
  return r >= 360.0 ? 0.0 : r;
}
// The result lies in (-180, 180], the short way round for a difference of headings: 350 gives
// wrap360(530) - 180 = -10. Exactly half a turn is reported as +180, not -180.
double wrap180(double v) noexcept {
  const double r = wrap360(v + 180.0) - 180.0;
  return r == -180.0 ? 180.0 : r;
}
bool finite(double v) noexcept { return std::isfinite(v); }
OptD finite_or_none(double v) {
  if (!finite(v)) return std::nullopt;
  return v;
}
// A missing value and a NaN or infinite one both end up as none, so the helpers applied after this
// one deal only with absent or finite numbers.
OptD opt_f(const std::optional<float>& v) {
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return static_cast<double>(*v);
}
// round(wrap) wrapped again: 359.6 is 0.0.
OptD heading_whole(double v) {
  if (!finite(v)) return std::nullopt;
  return wrap360(round0(wrap360(v)));
}
// The second wrap is needed because rounding can reach the top of the circle: 359.96 rounds to
// 360.0 and must be written as 0.0.
OptD heading_tenth(const OptD& v) {
  if (!v) return std::nullopt;
  return wrap360(round1(wrap360(*v)));
}
// An out-of-range value is dropped, not clamped, and both limits are allowed values. NaN fails
// both comparisons and so passes through; the functions that write the numbers then turn it into
// null.
OptD within(const OptD& v, double lo, double hi) {
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return v;
}
// Unlike within, this pins a large deflection at the end of the scale and does not drop it: 3.2 is
// reported as 2.5, and -4 as -2.5.
OptD dots(const OptD& v) {
  if (!v) return std::nullopt;
  return round2(std::clamp(*v, -2.5, 2.5));
}
OptD negated(const OptD& v) {
  if (!v) return std::nullopt;
  return -*v;
}
OptD map1(const OptD& v) { return v ? OptD(round1(*v)) : std::nullopt; }
OptD map2(const OptD& v) { return v ? OptD(round2(*v)) : std::nullopt; }
OptD map0(const OptD& v) { return v ? OptD(round0(*v)) : std::nullopt; }

// The key is written even when there is no value, so the set of keys stays the same from one
// report to the next. JSON has no form for NaN or infinity, so these become null too.
void num(Writer& w, std::string_view key, const OptD& v) {
  w.key(key);
  if (v && finite(*v)) {
    w.f64(*v);
  } else {
    w.null();
  }
}
void text_or_null(Writer& w, std::string_view key, const std::optional<std::string_view>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}
std::optional<std::string> trimmed_or_none(std::string_view s) {
  const auto t = text::trim_white_space(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}
// The code is an index, so the order of each names array defines what its codes mean: with the
// transponder modes below, 3 gives "alt". A negative code or one past the end gives none.
std::optional<std::string_view> name_of(const std::optional<std::int32_t>& v, std::span<const std::string_view> names) {
  if (!v || *v < 0 || static_cast<std::size_t>(*v) >= names.size()) return std::nullopt;
  return names[static_cast<std::size_t>(*v)];
}
// The test covers ASCII only and does not depend on the locale. Bytes of a multi-byte UTF-8
// character fail it, so ident_of rejects an identifier that contains one.
bool alnum(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}
// Trimmed and upper-cased when 1 to `max` bytes of letters, digits (and '-'
// when allowed); none otherwise.
std::optional<std::string> ident_of(std::string_view raw, std::size_t max, bool dash) {
  const auto t = text::trim_white_space(raw);
  if (t.empty() || t.size() > max) return std::nullopt;
  for (const char c : t) {
    if (!alnum(c) && !(dash && c == '-')) return std::nullopt;
  }
  return upper(t);
}

std::string_view engine_kind(std::int32_t code) noexcept {
  switch (code) {
    case 0:
    case 1:
      return "piston";
    case 2:
    case 8:
    case 9:
    case 10:
      return "turboprop";
    case 3:
      return "electric";
    case 4:
    case 5:
    case 7:
      return "jet";
    default:
      return "other";
  }
}
// True for exactly the codes that engine_kind calls turboprop or jet. The two must change
// together, or an engine could be named a jet while its turbine readings are written as null.
bool is_turbine(std::int32_t code) noexcept {
  return code == 2 || code == 4 || code == 5 || code == 7 || code == 8 || code == 9 || code == 10;
}

// Step 6: the dewpoint at the pressure altitude, from the levels.
double dewpoint_at(const ipc::SimState& s, double temperature_c) {
  const auto& sys = s.systems;
  const OptD pa = opt_f(sys.pressure_altitude_ft);
  std::vector<std::pair<double, double>> levels;
  // The two lists are paired by index, so only the length they share is usable. A pair with a
  // non-finite half is skipped, which keeps NaN out of the sort and the interpolation.
  const std::size_t n = std::min(sys.atmosphere_levels_m.size(), sys.dewpoint_levels_c.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double a = sys.atmosphere_levels_m[i];
    const double d = sys.dewpoint_levels_c[i];
    if (finite(a) && finite(d)) levels.emplace_back(a, d);
  }
  // Without a pressure altitude or any usable level, the weather's own dewpoint is returned as it
  // is, without the limit to the air temperature applied at the end.
  if (!pa || levels.empty()) return s.weather.dewpoint_c;
  // The search below needs the levels in rising altitude; the source order is not relied on.
  std::stable_sort(levels.begin(), levels.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  const double alt_m = *pa * 0.3048;
  double dew = 0.0;
  // Below the lowest level or above the highest, the nearest level's dewpoint is held; nothing is
  // extrapolated.
  if (alt_m <= levels.front().first) {
    dew = levels.front().second;
  } else if (alt_m >= levels.back().first) {
    dew = levels.back().second;
  } else {
    // This finds the first level at or above the aircraft and interpolates linearly from the one
    // below. With 10 °C at 1000 m and 4 °C at 2000 m, a pressure altitude of 4921.26 ft is 1500 m
    // and gives 10 + (4 - 10) * 500 / 1000 = 7 °C.
    for (std::size_t i = 1; i < levels.size(); ++i) {
      if (alt_m <= levels[i].first) {
        const auto& [a0, d0] = levels[i - 1];
        const auto& [a1, d1] = levels[i];
        dew = a1 == a0 ? d0 : d0 + (d1 - d0) * (alt_m - a0) / (a1 - a0);
        break;
      }
    }
  }
  // Dewpoint cannot exceed air temperature, so an interpolated value above it is lowered to it. A
  // non-finite temperature sets no limit.
  return finite(temperature_c) ? std::min(dew, temperature_c) : dew;
}

// The measured ambient temperature wins when present and finite, otherwise the weather's value is
// used. snapshot_of limits the dewpoint with this same function that write_sim reports from, so
// the two written values agree with each other.
double temperature_of(const ipc::SimState& s) {
  if (const OptD t = opt_f(s.systems.ambient_temperature_c)) return *t;
  return s.weather.temperature_c;
}

// Besides filling the transcript array, this is run on single lines by item_sizes to measure them,
// so its output must depend on the line alone.
void write_line(Writer& w, const TranscriptLine& l) {
  w.begin_object();
  w.key("at");
  w.string(l.at);
  w.key("who");
  w.string(EnumTable<LineSpeaker>::names[static_cast<std::size_t>(l.who)]);
  text_or_null(w, "station", l.station ? std::optional<std::string_view>(*l.station) : std::nullopt);
  w.key("text");
  w.string(l.text);
  w.end_object();
}

void write_ack(Writer& w, const CommandAck& a) {
  w.begin_object();
  w.key("commandId");
  w.string(a.command_id);
  w.key("outcome");
  w.string(ack_outcome_text(a.outcome));
  w.key("at");
  w.string(a.at);
  // The three optional texts are left out entirely when absent, whereas a transcript line without
  // a station writes a null.
  if (a.said) {
    w.key("said");
    w.string(*a.said);
  }
  if (a.reason) {
    w.key("reason");
    w.string(*a.reason);
  }
  if (a.detail) {
    w.key("detail");
    w.string(*a.detail);
  }
  w.end_object();
}

// A per-engine array of `count` entries from `values`, each through `f`.
template <class F>
void engine_numbers(Writer& w, std::string_view key, bool lists_on, std::size_t count, const std::vector<float>& values,
                    F f) {
  w.key(key);
  // A single null stands for the whole list when lists are off or the source has no values at all.
  if (!lists_on || values.empty()) {
    w.null();
    return;
  }
  w.begin_array();
  for (std::size_t i = 0; i < count; ++i) {
    // A source shorter than count is padded with null, so that entry i still belongs to engine i:
    // one value for two engines gives that value and then null.
    const OptD v = i < values.size() ? f(static_cast<double>(values[i]), i) : std::nullopt;
    if (v && finite(*v)) {
      w.f64(*v);
    } else {
      w.null();
    }
  }
  w.end_array();
}

// Traffic, clouds and winds must be read from the snapshot's own lists here, because snapshot_of
// empties those lists in the state it stores.
void write_sim(Writer& w, const LiveSnapshot& snap) {
  const ipc::SimState& s = snap.state;
  const auto& p = s.position;
  const auto& a = s.aircraft;
  const auto& r = s.radios;
  const auto& wx = s.weather;
  const auto& av = s.avionics;
  const auto& sys = s.systems;
  w.begin_object();
  w.key("paused");
  w.boolean(s.paused);
  w.key("phase");
  w.string(ipc::flight_phase_name(s.phase));
  w.key("onGround");
  w.boolean(a.on_ground);
  num(w, "latDeg", finite_or_none(p.latitude_deg));
  num(w, "lonDeg", finite_or_none(p.longitude_deg));
  num(w, "altitudeFt", map0(finite_or_none(p.elevation_m * FT_PER_M)));
  num(w, "aglFt", map0(finite_or_none(static_cast<double>(p.agl_m) * FT_PER_M)));
  const double gs_kt = static_cast<double>(p.groundspeed_ms) * KT_PER_MS;
  // The finite test has to come before std::max, because std::max(0.0, NaN) returns 0.0 and would
  // report an unknown speed as standing still. The same holds for the airspeed and wind speed
  // below.
  num(w, "groundspeedKt", finite(gs_kt) ? OptD(round0(std::max(0.0, gs_kt))) : std::nullopt);
  const double ias = p.indicated_airspeed_kt;
  num(w, "indicatedAirspeedKt", finite(ias) ? OptD(round0(std::max(0.0, ias))) : std::nullopt);
  num(w, "headingMagDeg", heading_whole(p.heading_mag_deg));
  num(w, "verticalSpeedFpm", map0(finite_or_none(p.vertical_speed_fpm)));
  num(w, "magneticVariationDeg", map1(snap.magnetic_variation_deg));
  // Integer division drops anything under 1 kHz: 121500000 becomes 121500. A result of zero, as
  // from an untuned radio, is written as null.
  auto khz = [&](std::string_view key, std::int32_t hz) {
    w.key(key);
    const std::int32_t k = hz / 1000;
    if (k == 0) {
      w.null();
    } else {
      w.i64(k);
    }
  };
  khz("com1Khz", r.com1_hz);
  {
    char code[16];
    // Padding to four digits keeps leading zeros, so 21 becomes "0021". A squawk has octal digits
    // only, so 7800 gives null, as do a negative number and one of five digits.
    std::snprintf(code, sizeof code, "%04d", static_cast<int>(r.transponder_code));
    const std::string_view c(code);
    const bool ok = c.size() == 4 && std::all_of(c.begin(), c.end(), [](char ch) { return ch >= '0' && ch <= '7'; });
    text_or_null(w, "squawk", ok ? std::optional<std::string_view>(c) : std::nullopt);
  }
  // The comparison with zero rejects NaN as well as zero and negatives. 101325 Pa is 1013.25 hPa
  // and is written as 1013.3.
  num(w, "qnhHpa", wx.qnh_pa > 0.0F ? OptD(round1(static_cast<double>(wx.qnh_pa) / 100.0)) : std::nullopt);
  num(w, "windFromDeg", finite(wx.wind_direction_deg) ? OptD(wrap360(round0(wx.wind_direction_deg))) : std::nullopt);
  const double wind = wx.wind_speed_kt;
  num(w, "windKt", finite(wind) ? OptD(round0(std::max(0.0, wind))) : std::nullopt);
  const double gust = wx.wind_gust_kt;
  // A gust is reported only when it exceeds the wind by more than 3 kt: with wind at 10, a gust of
  // 13 gives null and 14 is written. NaN in either value also gives null.
  num(w, "gustKt", gust > wind + 3.0 ? OptD(round0(gust)) : std::nullopt);
  num(w, "visibilityM",
      wx.visibility_sm > 0.0F ? OptD(round0(static_cast<double>(wx.visibility_sm) * M_PER_SM)) : std::nullopt);
  num(w, "ceilingFt",
      wx.ceiling_msl_m > 0.0F ? OptD(round0(static_cast<double>(wx.ceiling_msl_m) * FT_PER_M)) : std::nullopt);
  w.key("nav1");
  if (av.nav1_hz == 0) {
    w.null();
  } else {
    w.begin_object();
    // The integer division keeps whole steps of 10 kHz: 111350000 gives 11135, then 111.35 MHz.
    num(w, "mhz", static_cast<double>(av.nav1_hz / 10000) / 100.0);
    // The trimmed string needs a local of its own, because text_or_null takes a view that must
    // stay valid until the text is written.
    const auto ident = trimmed_or_none(av.nav1_ident);
    text_or_null(w, "ident", ident ? std::optional<std::string_view>(*ident) : std::nullopt);
    num(w, "obsDeg", finite(av.nav1_obs_deg_mag) ? OptD(wrap360(round0(av.nav1_obs_deg_mag))) : std::nullopt);
    const double dme = av.nav1_dme_nm;
    num(w, "dmeNm", finite(dme) && dme >= 0.0 ? OptD(round1(dme)) : std::nullopt);
    w.end_object();
  }
  // A setting of 29.92 inHg gives 1013.2 hPa. A result outside 850 to 1100 hPa is taken as
  // unusable and written as null.
  const double alt_hpa = static_cast<double>(av.altimeter_setting_inhg) * HPA_PER_INHG;
  num(w, "altimeterHpa", alt_hpa >= 850.0 && alt_hpa <= 1100.0 ? OptD(round1(alt_hpa)) : std::nullopt);
  // The subtraction is done before rounding, so the result can differ by a foot from altitudeFt
  // minus aglFt: 100.4 and 50.6 are written as 100 and 51, while the ground is 49.8, written as
  // 50.
  num(w, "groundElevationFt",
      map0(finite_or_none(p.elevation_m * FT_PER_M - static_cast<double>(p.agl_m) * FT_PER_M)));
  num(w, "headingTrueDeg", heading_whole(p.heading_true_deg));
  num(w, "temperatureC", map1(finite_or_none(temperature_of(s))));
  num(w, "dewpointC", map1(finite_or_none(snap.dewpoint_c)));
  w.key("windsAloft");
  if (snap.winds_aloft.empty()) {
    w.null();
  } else {
    w.begin_array();
    for (const auto& l : snap.winds_aloft) {
      w.begin_object();
      num(w, "altitudeFt", round0(l.altitude_ft));
      num(w, "fromDegTrue", finite(l.from_deg_true) ? OptD(wrap360(round0(l.from_deg_true))) : std::nullopt);
      num(w, "kt", round0(std::max(0.0, l.speed_kt)));
      w.end_object();
    }
    w.end_array();
  }
  khz("com2Khz", r.com2_hz);
  khz("com1StandbyKhz", r.com1_standby_hz);
  khz("com2StandbyKhz", r.com2_standby_hz);
  static constexpr std::array<std::string_view, 8> modes{"off", "standby", "on", "alt", "test", "ground", "ta_only",
                                                         "ta_ra"};
  text_or_null(w, "transponderMode", name_of(r.transponder_mode, modes));
  // Zero fuel is a real reading and is kept, while a total mass of zero counts as no data.
  // Negative and NaN values give null in both cases.
  num(w, "fuelKg", a.fuel_kg >= 0.0F ? OptD(round0(a.fuel_kg)) : std::nullopt);
  num(w, "totalMassKg", a.total_mass_kg > 0.0F ? OptD(round0(a.total_mass_kg)) : std::nullopt);
  num(w, "flapsRatio",
      finite(a.flap_deploy_ratio) ? OptD(round2(std::clamp(static_cast<double>(a.flap_deploy_ratio), 0.0, 1.0)))
                                  : std::nullopt);
  w.key("gearDown");
  w.boolean(a.gear_deployed);
  w.key("parkingBrake");
  w.boolean(a.parking_brake > 0.5F);
  w.key("enginesRunning");
  w.u64(a.engines_running);
  w.key("autopilotOn");
  w.boolean(av.autopilot_on);
  num(w, "headingBugDeg", finite(av.heading_bug_deg_mag) ? OptD(wrap360(round0(av.heading_bug_deg_mag))) : std::nullopt);
  num(w, "altitudeBugFt", map0(finite_or_none(av.altitude_bug_ft)));
  // Traffic is an array even when nothing is near, unlike windsAloft, where an empty list is
  // written as null.
  w.key("traffic");
  w.begin_array();
  for (const auto& t : snap.traffic) {
    w.begin_object();
    // Five decimals of a degree are about 1.1 m of latitude.
    num(w, "latDeg", nz(std::round(100000.0 * t.latitude_deg) / 100000.0));
    num(w, "lonDeg", nz(std::round(100000.0 * t.longitude_deg) / 100000.0));
    num(w, "altitudeFt", round0(t.altitude_ft));
    num(w, "verticalSpeedFpm", round0(t.vertical_speed_fpm));
    w.end_object();
  }
  w.end_array();
  w.key("cloudLayers");
  // Null means the state carried no cloud data; an empty array means there was data but no layer
  // was kept.
  if (!snap.clouds_present) {
    w.null();
  } else {
    w.begin_array();
    for (const auto& c : snap.clouds) {
      w.begin_object();
      num(w, "baseFt", round0(c.base_ft));
      num(w, "topsFt", map0(c.tops_ft));
      num(w, "coverage", round2(c.coverage));
      num(w, "cloudType", map1(c.cloud_type));
      w.end_object();
    }
    w.end_array();
  }
  // Below 5 kt the direction of travel over the ground says little, so the track is null even if
  // the state has one.
  num(w, "trackTrueDeg", finite(gs_kt) && gs_kt >= 5.0 ? heading_tenth(opt_f(p.track_true_deg)) : std::nullopt);
  const OptD ff = opt_f(av.fuel_flow_kg_s);
  // The limit applies to the hourly figure: 0.5 kg/s is written as 1800, and more than 20000 kg
  // per hour gives null.
  num(w, "fuelFlowKgPerHour", ff && *ff >= 0.0 && *ff * 3600.0 <= 20000.0 ? OptD(round1(*ff * 3600.0)) : std::nullopt);
  num(w, "maxTakeoffMassKg", a.max_takeoff_mass_kg > 0.0F ? OptD(round0(a.max_takeoff_mass_kg)) : std::nullopt);
  num(w, "rollDeg", p.attitude_known ? map1(within(finite_or_none(p.roll_deg), -180.0, 180.0)) : std::nullopt);
  num(w, "pitchDeg", p.attitude_known ? map1(within(finite_or_none(p.pitch_deg), -90.0, 90.0)) : std::nullopt);
  // The report uses the opposite sign to the state for slip, and likewise for the two glideslope
  // deviations below. The rounding that follows also removes the negative zero that negating 0
  // produces.
  num(w, "slipDeg", map1(within(negated(opt_f(p.slip_deg)), -45.0, 45.0)));
  num(w, "turnRateDegPerSec", map1(within(snap.turn_rate_deg_s, -60.0, 60.0)));
  num(w, "loadFactorG", map2(within(opt_f(p.load_factor_g), -10.0, 15.0)));
  // One decision governs the per-engine lists: with an engine count outside 1 to 8 they are all
  // null. Their length comes from this count, not from the length of the source vectors.
  const bool lists_on = a.engine_count >= 1 && a.engine_count <= 8;
  const std::size_t count = lists_on ? static_cast<std::size_t>(a.engine_count) : 0;
  w.key("engineCount");
  if (lists_on) {
    w.i64(a.engine_count);
  } else {
    w.null();
  }
  auto flags = [&](std::string_view key, const std::vector<bool>& values) {
    w.key(key);
    // This is stricter than engine_numbers: with fewer flags than engines the whole list is null,
    // because a boolean entry is never padded here.
    if (!lists_on || values.size() < count) {
      w.null();
      return;
    }
    w.begin_array();
    for (std::size_t i = 0; i < count; ++i) w.boolean(values[i]);
    w.end_array();
  };
  flags("engineRunning", sys.engine_running);
  engine_numbers(w, "propRpm", lists_on, count, sys.prop_rpm,
                 [](double v, std::size_t) { return map0(within(finite_or_none(v), 0.0, 10000.0)); });
  num(w, "rudderRatio", map2(within(opt_f(a.rudder_ratio), -1.0, 1.0)));
  auto ratio = [](double v, std::size_t) { return map2(within(finite_or_none(v), 0.0, 1.0)); };
  engine_numbers(w, "throttleRatio", lists_on, count, sys.throttle_ratio, ratio);
  engine_numbers(w, "propLeverRatio", lists_on, count, sys.prop_lever_ratio, ratio);
  engine_numbers(w, "manifoldPressureInHg", lists_on, count, sys.manifold_pressure_inhg,
                 [](double v, std::size_t) { return map1(within(finite_or_none(v), 0.0, 80.0)); });
  num(w, "cabinAltitudeFt", map0(within(opt_f(sys.cabin_altitude_ft), -2000.0, 60000.0)));
  num(w, "cabinVerticalSpeedFpm", map0(within(opt_f(sys.cabin_vertical_speed_fpm), -20000.0, 20000.0)));
  num(w, "cabinDifferentialPsi", map2(within(opt_f(sys.cabin_differential_psi), -5.0, 20.0)));
  w.key("pitotHeatOn");
  if (sys.pitot_heat_on) {
    w.boolean(*sys.pitot_heat_on);
  } else {
    w.null();
  }
  num(w, "structuralIceRatio", map2(within(opt_f(sys.structural_ice_ratio), 0.0, 1.0)));
  num(w, "pitotIceRatio", map2(within(opt_f(sys.pitot_ice_ratio), 0.0, 1.0)));
  num(w, "headingIndicatorDeg", heading_tenth(opt_f(av.heading_indicator_deg_mag)));
  num(w, "compassHeadingDeg", heading_tenth(opt_f(av.compass_heading_deg_mag)));
  num(w, "suctionInHg", map1(within(opt_f(av.suction_inhg), 0.0, 15.0)));
  static constexpr std::array<std::string_view, 3> director{"off", "on", "autopilot"};
  text_or_null(w, "flightDirector", name_of(av.autopilot_status.flight_director, director));
  {
    static constexpr std::array<std::string_view, 3> mode_names{"off", "armed", "active"};
    const auto& st = av.autopilot_status;
    const std::array<std::pair<std::string_view, std::optional<std::string_view>>, 7> ap{{
        {"heading", name_of(st.heading, mode_names)},
        {"nav", name_of(st.nav, mode_names)},
        {"approach", name_of(st.approach, mode_names)},
        {"glideslope", name_of(st.glideslope, mode_names)},
        {"altitude", name_of(st.altitude, mode_names)},
        {"verticalSpeed", name_of(st.vvi, mode_names)},
        {"speed", name_of(st.speed, mode_names)},
    }};
    w.key("autopilotModes");
    // With none of the seven modes known the whole object is null. With at least one known, all
    // seven keys are written and the unknown ones are null.
    if (std::none_of(ap.begin(), ap.end(), [](const auto& m) { return m.second.has_value(); })) {
      w.null();
    } else {
      w.begin_object();
      for (const auto& [key, value] : ap) text_or_null(w, key, value);
      w.end_object();
    }
  }
  w.key("gearHandleDown");
  if (sys.gear_handle_down) {
    w.boolean(*sys.gear_handle_down);
  } else {
    w.null();
  }
  {
    const auto& gear = sys.gear_deploy_ratio;
    // This list is per gear leg, not per engine, so it passes its own length and its own condition
    // in place of lists_on. No legs, or more than 10, gives null.
    engine_numbers(w, "gearDeployRatio", !gear.empty() && gear.size() <= 10, gear.size(), gear, ratio);
  }
  static constexpr std::array<std::string_view, 3> to_from{"off", "to", "from"};
  text_or_null(w, "nav1ToFrom", name_of(av.nav1_to_from, to_from));
  num(w, "nav1BearingDeg", heading_tenth(opt_f(av.nav1_bearing_deg_mag)));
  num(w, "nav1CdiDots", dots(opt_f(av.nav1_hdef_dots)));
  num(w, "nav1GlideslopeDots", dots(negated(opt_f(av.nav1_vdef_dots))));
  {
    OptD adf_khz;
    if (av.adf1_khz && *av.adf1_khz >= 190 && *av.adf1_khz <= 1750) adf_khz = static_cast<double>(*av.adf1_khz);
    const auto ident = ident_of(av.adf1_ident, 5, false);
    const OptD bearing = heading_tenth(opt_f(av.adf1_relative_bearing_deg));
    w.key("adf1");
    // One usable value out of the three is enough for the object to be written, with the others
    // null. A frequency outside 190 to 1750 kHz counts as missing.
    if (!adf_khz && !ident && !bearing) {
      w.null();
    } else {
      w.begin_object();
      num(w, "khz", adf_khz);
      text_or_null(w, "ident", ident ? std::optional<std::string_view>(*ident) : std::nullopt);
      num(w, "relativeBearingDeg", bearing);
      w.end_object();
    }
  }
  static constexpr std::array<std::string_view, 3> sources{"nav1", "nav2", "gps"};
  text_or_null(w, "hsiSource", name_of(av.hsi_source, sources));
  num(w, "hsiCdiDots", dots(opt_f(av.hsi_hdef_dots)));
  num(w, "hsiGlideslopeDots", dots(negated(opt_f(av.hsi_vdef_dots))));
  {
    const auto waypoint = ident_of(av.gps_ident, 8, true);
    w.key("gps");
    // The waypoint decides whether the object exists: without a valid identifier the distance,
    // bearing and the rest are not reported, even if the state holds numbers for them.
    if (!waypoint) {
      w.null();
    } else {
      w.begin_object();
      w.key("waypoint");
      w.string(*waypoint);
      num(w, "distanceNm", map1(within(finite_or_none(av.gps_distance_nm), 0.0, 20000.0)));
      num(w, "bearingDeg", heading_tenth(finite_or_none(av.gps_bearing_deg_mag)));
      const double ete = av.gps_ete_min;
      // Zero minutes is treated as no estimate, unlike a distance of zero, which is kept.
      num(w, "eteMin", ete > 0.0 && ete <= 6000.0 ? OptD(round1(ete)) : std::nullopt);
      num(w, "desiredTrackDeg", heading_tenth(opt_f(av.gps_desired_track_deg_mag)));
      num(w, "cdiDots", dots(opt_f(av.gps_hdef_dots)));
      w.end_object();
    }
  }
  const auto& types = sys.engine_types;
  w.key("engineKinds");
  if (!lists_on || types.empty()) {
    w.null();
  } else {
    w.begin_array();
    for (std::size_t i = 0; i < count; ++i) {
      if (i < types.size()) {
        w.string(engine_kind(types[i]));
      } else {
        w.null();
      }
    }
    w.end_array();
  }
  bool turbine = false;
  // One turbine engine among those counted is enough. This flag gates the turbine lists, the APU
  // values and the hydraulic pressures, so an aircraft with piston engines only has null for them.
  for (std::size_t i = 0; lists_on && i < count && i < types.size(); ++i) turbine = turbine || is_turbine(types[i]);
  auto turbine_list = [&](std::string_view key, const std::vector<float>& values, double lo, double hi,
                          bool fahrenheit) {
    engine_numbers(w, key, turbine, count, values.empty() ? std::vector<float>{0.0F} : values,
                   [&](double v, std::size_t i) -> OptD {
                     // A non-turbine engine in a mixed set keeps its place in the list as null.
                     // The size test on types must precede the lookup.
                     if (i >= types.size() || !is_turbine(types[i]) || i >= values.size()) return std::nullopt;
                     // The limits are in Celsius, so the conversion comes before the range check:
                     // 1112 °F becomes 600 °C.
                     const double c = fahrenheit ? (v - 32.0) * 5.0 / 9.0 : v;
                     return map1(within(finite_or_none(c), lo, hi));
                   });
  };
  turbine_list("n1Pct", sys.n1_pct, 0.0, 130.0, false);
  turbine_list("n2Pct", sys.n2_pct, 0.0, 130.0, false);
  // Without knowing the unit a number would be ambiguous, so the whole key is null when the state
  // does not say which one applies.
  if (sys.itt_is_celsius) {
    turbine_list("ittC", sys.itt_deg, -60.0, 1500.0, !*sys.itt_is_celsius);
  } else {
    w.key("ittC");
    w.null();
  }
  turbine_list("torqueNm", sys.torque_nm, -1000.0, 200000.0, false);
  w.key("apuRunning");
  if (turbine && sys.apu_running) {
    w.boolean(*sys.apu_running);
  } else {
    w.null();
  }
  {
    OptD apu = within(opt_f(sys.apu_n1_pct), 0.0, 130.0);
    // A zero reading with the APU off is dropped as carrying nothing, but a non-zero one is kept
    // even when it is not flagged as running. Zero with the APU running is written as 0.0.
    if (!turbine || !sys.apu_running || (apu && *apu == 0.0 && !*sys.apu_running)) apu.reset();
    num(w, "apuN1Pct", map1(apu));
  }
  flags("engineFire", sys.engine_fire);
  {
    const OptD h1 = map1(within(opt_f(sys.hydraulic_pressure_1), 0.0, 6000.0));
    const OptD h2 = map1(within(opt_f(sys.hydraulic_pressure_2), 0.0, 6000.0));
    w.key("hydraulicPressurePsi");
    // When only one pressure is usable, both places are still written, so 3000 and a missing
    // second value give 3000 and null, and the position tells which system it is.
    if (!turbine || (!h1 && !h2)) {
      w.null();
    } else {
      w.begin_array();
      for (const OptD& h : {h1, h2}) {
        if (h) {
          w.f64(*h);
        } else {
          w.null();
        }
      }
      w.end_array();
    }
  }
  w.end_object();
}

// The report's text from the given slices of its lines and acknowledgements.
std::string write_with(const LiveReport& report, std::span<const TranscriptLine> lines,
                       std::span<const CommandAck> acks) {
  // Only the two spans supply the transcript and acks; the lists inside report.inputs are not read
  // here. That lets build_report measure everything else by passing empty spans.
  const auto& in = report.inputs;
  const auto& st = report.snapshot.state;
  Writer w;
  w.begin_object();
  w.key("schema");
  w.u64(1);
  w.key("linkVersion");
  w.u64(3);
  w.key("sessionId");
  w.string(in.session_id);
  w.key("sentAt");
  w.string(session::format_utc_ms(in.now_ms));
  w.key("pluginVersion");
  w.string(PLUGIN_VERSION);
  text_or_null(w, "language",
               in.language == "en" || in.language == "es" ? std::optional<std::string_view>(in.language) : std::nullopt);
  w.key("aircraft");
  w.begin_object();
  const auto reg = trimmed_or_none(st.aircraft.tail_number);
  const auto type = trimmed_or_none(st.aircraft.icao_type);
  text_or_null(w, "registration", reg ? std::optional<std::string_view>(*reg) : std::nullopt);
  text_or_null(w, "icaoType", type ? std::optional<std::string_view>(*type) : std::nullopt);
  w.end_object();
  w.key("sim");
  write_sim(w, report.snapshot);
  w.key("aerodrome");
  if (in.aerodrome) {
    w.begin_object();
    w.key("ident");
    w.string(in.aerodrome->first);
    const auto runway = trimmed_or_none(in.aerodrome->second);
    text_or_null(w, "activeRunway", runway ? std::optional<std::string_view>(*runway) : std::nullopt);
    w.end_object();
  } else {
    w.null();
  }
  // A station is reported only together with an aerodrome; without one it is null even when the
  // inputs name a station.
  text_or_null(w, "station",
               in.aerodrome && in.station ? std::optional<std::string_view>(*in.station) : std::nullopt);
  w.key("procedure");
  if (in.procedure) {
    const auto& pr = *in.procedure;
    w.begin_object();
    w.key("kind");
    w.string(pr.kind);
    w.key("navaid");
    w.string(pr.navaid);
    using Whole = std::pair<std::string_view, std::optional<std::uint16_t>>;
    const std::array<Whole, 3> wholes{
        {{"radialDeg", pr.radial_deg}, {"arcNm", pr.arc_nm}, {"reportDmeNm", pr.report_dme_nm}}};
    for (const auto& [key, v] : wholes) {
      w.key(key);
      if (v) {
        w.u64(*v);
      } else {
        w.null();
      }
    }
    w.end_object();
  } else {
    w.null();
  }
  w.key("transcript");
  w.begin_array();
  for (const auto& l : lines) write_line(w, l);
  w.end_array();
  w.key("acks");
  w.begin_array();
  for (const auto& a : acks) write_ack(w, a);
  w.end_array();
  w.end_object();
  return w.take();
}

// Each item goes through a fresh Writer, so its size excludes any separating comma. The arithmetic
// in build_report relies on an item taking the same bytes alone as it does inside the array.
template <class T, class F>
std::vector<std::size_t> item_sizes(const std::vector<T>& items, F write_one) {
  std::vector<std::size_t> sizes;
  sizes.reserve(items.size());
  for (const auto& item : items) {
    Writer w;
    write_one(w, item);
    sizes.push_back(w.text().size());
  }
  return sizes;
}

// The bytes of items written one after another with a comma between them.
std::size_t joined_size(const std::vector<std::size_t>& sizes) {
  // Sizes 10, 20 and 30 give 60 bytes plus 2 commas, 62. The empty case is split off because
  // size() - 1 would wrap around on an unsigned zero.
  std::size_t n = sizes.empty() ? 0 : sizes.size() - 1;
  for (const std::size_t s : sizes) n += s;
  return n;
}

// Leading items to leave out so that `length` fits the cap; `length` shrinks
// by each item and the comma after it (the last one has none).
std::size_t drop_count(std::size_t& length, const std::vector<std::size_t>& sizes) {
  std::size_t dropped = 0;
  // The length must already include these sizes, since it is unsigned and is reduced by them. With
  // a cap of 32000, a length of 32050 and sizes 40, 30 and 50, the first drop leaves 32009 and the
  // second 31978, so 2 is returned.
  while (length > REPORT_BYTE_CAP && dropped < sizes.size()) {
    const bool last = dropped + 1 == sizes.size();
    length -= sizes[dropped] + (last ? 0 : 1);
    ++dropped;
  }
  return dropped;
}

}  // namespace report_detail

using namespace report_detail;

// The limit counts code points, not bytes, and the ellipsis takes one of them: "abcdef" with n = 4
// becomes "abc…". Text that already fits is returned unchanged. Cutting at a recorded code point
// start keeps multi-byte characters whole.
std::string clip_chars(std::string_view t, std::size_t n) {
  std::size_t chars = 0;
  std::size_t cut = 0;  // byte offset after n - 1 characters
  for (std::size_t i = 0; i < t.size();) {
    if (chars + 1 == n) cut = i;
    (void)text::next_code_point(t, i);
    ++chars;
  }
  if (chars <= n) return std::string(t);
  // With n = 0 no cut position is ever recorded, and going on would return a lone ellipsis, one
  // character over the limit.
  if (n == 0) return {};
  std::string out(t.substr(0, cut));
  out += "\u2026";
  return out;
}

std::string_view ack_outcome_text(AckOutcome outcome) noexcept {
  switch (outcome) {
    case AckOutcome::spoken:
      return "spoken";
    case AckOutcome::refused:
      return "refused";
    case AckOutcome::held:
      return "held";
    case AckOutcome::cancelled:
      return "cancelled";
  }
  return "refused";
}

// Trimming comes before clipping, so surrounding white space does not use up the character limit.
TranscriptLine transcript_line(std::uint64_t at_ms, LineSpeaker who, std::optional<std::string> station,
                               std::string_view line) {
  return TranscriptLine{session::format_utc_ms(at_ms), who, std::move(station),
                        clip_chars(text::trim_white_space(line), SAID_CHARS)};
}

CommandAck ack_spoken(std::string_view command_id, std::uint64_t at_ms, std::string_view said) {
  CommandAck a{std::string(command_id), AckOutcome::spoken, session::format_utc_ms(at_ms), std::nullopt, std::nullopt,
               std::nullopt};
  a.said = clip_chars(said, SAID_CHARS);
  return a;
}
// The reason is stored as given, while the detail is trimmed and clipped. A detail that is blank
// after trimming stays unset, so write_ack leaves the key out.
CommandAck ack_refused(std::string_view command_id, std::uint64_t at_ms, std::string_view reason,
                       std::string_view detail) {
  CommandAck a{std::string(command_id), AckOutcome::refused, session::format_utc_ms(at_ms), std::nullopt,
               std::string(reason), std::nullopt};
  const auto d = text::trim_white_space(detail);
  if (!d.empty()) a.detail = clip_chars(d, DETAIL_CHARS);
  return a;
}
CommandAck ack_held(std::string_view command_id, std::uint64_t at_ms) {
  return CommandAck{std::string(command_id), AckOutcome::held, session::format_utc_ms(at_ms), std::nullopt,
                    std::nullopt, std::nullopt};
}
CommandAck ack_cancelled(std::string_view command_id, std::uint64_t at_ms) {
  return CommandAck{std::string(command_id), AckOutcome::cancelled, session::format_utc_ms(at_ms), std::nullopt,
                    std::nullopt, std::nullopt};
}

double LiveSnapshot::altitude_ft() const noexcept { return state.position.elevation_m * FT_PER_M; }

// The memory holds the reference heading and time, so one memory must be passed on from state to
// state in time order. The rate is in degrees per second, positive when the true heading
// increases.
std::optional<double> measure_turn_rate(TurnRateMemory& m, const ipc::SimState& s) {
  const auto& p = s.position;
  // Both headings at exactly zero are read as no heading data. That, a non-finite heading or a
  // missing time clears the memory, so no rate is later computed across the gap.
  const bool has_variation = !(p.heading_true_deg == 0.0F && p.heading_mag_deg == 0.0F);
  const OptD time = opt_f(p.flight_time_sec);
  const double heading = p.heading_true_deg;
  if (!has_variation || !finite(heading) || !time) {
    m = TurnRateMemory{};
    return std::nullopt;
  }
  if (m.heading_and_time) {
    const double dt = *time - m.heading_and_time->second;
    // A clock that runs backwards or a gap of more than 3 s makes the old reference useless;
    // control falls through to start a new one.
    if (dt >= 0.0 && dt <= 3.0) {
      // Under 0.4 s the last rate is repeated and the reference is left alone. It must not move
      // here, or frequent calls would keep dt short for good and no new rate would ever be
      // measured.
      if (dt < 0.4) return m.measured ? OptD(m.rate_deg_s) : std::nullopt;
      // Wrapping handles the pass through north: from 358 to 2 degrees in 0.5 s the difference is
      // -356, which wraps to 4 and gives 8 degrees per second.
      m.rate_deg_s = wrap180(heading - m.heading_and_time->first) / dt;
      m.measured = true;
      m.heading_and_time = {heading, *time};
      return m.rate_deg_s;
    }
  }
  m.heading_and_time = {heading, *time};
  // Clearing this keeps an earlier rate from being returned by a call that follows within 0.4 s of
  // the new reference.
  m.measured = false;
  return std::nullopt;
}

LiveSnapshot snapshot_of(const ipc::SimState& s, std::optional<double> turn_rate_deg_s) {
  LiveSnapshot out;
  const auto& p = s.position;
  if (!(p.heading_true_deg == 0.0F && p.heading_mag_deg == 0.0F)) {
    // True heading minus magnetic, the short way round: true 5 and magnetic 355 give -350, which
    // wraps to 10. The value stays unset when both headings are zero, the same test
    // measure_turn_rate uses.
    out.magnetic_variation_deg = wrap180(static_cast<double>(p.heading_true_deg) - p.heading_mag_deg);
  }
  out.turn_rate_deg_s = turn_rate_deg_s;
  out.dewpoint_c = dewpoint_at(s, temperature_of(s));

  // Traffic within 20 NM, nearest first; longitude differences across 180°
  // are taken the short way round.
  std::vector<std::pair<double, LiveTraffic>> close_by;
  // A degree of latitude is 60 NM, and a degree of longitude shrinks with the cosine of the
  // latitude: at 60° north it is 30 NM. This flat approximation suits the short range used here.
  const double cos_lat = std::cos(p.latitude_deg * 3.14159265358979323846 / 180.0);
  for (const auto& t : s.traffic) {
    // An entry at exactly 0, 0 is treated as an empty slot, not as an aircraft.
    if (t.latitude_deg == 0.0F && t.longitude_deg == 0.0F) continue;
    const double dlat = static_cast<double>(t.latitude_deg) - p.latitude_deg;
    const double dlon = wrap180(static_cast<double>(t.longitude_deg) - p.longitude_deg);
    const double d = std::hypot(60.0 * dlat, 60.0 * dlon * cos_lat);
    // Written as a negated comparison so that a NaN distance is skipped too and never reaches the
    // sort.
    if (!(d <= 20.0)) continue;
    close_by.emplace_back(d, LiveTraffic{t.latitude_deg, t.longitude_deg, static_cast<double>(t.elevation_m) * FT_PER_M,
                                         t.vertical_speed_fpm});
  }
  std::stable_sort(close_by.begin(), close_by.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The cap of 20 keeps the nearest aircraft because the list is already sorted.
  for (std::size_t i = 0; i < close_by.size() && i < 20; ++i) out.traffic.push_back(close_by[i].second);

  if (s.weather.clouds) {
    out.clouds_present = true;
    for (const auto& c : *s.weather.clouds) {
      if (!(std::isfinite(c.coverage) && c.coverage > 0.0F) || !std::isfinite(c.base_msl_m)) continue;
      LiveCloud l;
      l.base_ft = std::max(0.0, static_cast<double>(c.base_msl_m)) * FT_PER_M;
      // Tops are kept only when they lie above the base as clamped to sea level; otherwise they
      // stay unset and are written as null.
      if (const OptD tops = opt_f(c.tops_msl_m); tops && *tops * FT_PER_M > l.base_ft) l.tops_ft = *tops * FT_PER_M;
      l.coverage = std::min(1.0, static_cast<double>(c.coverage));
      l.cloud_type = opt_f(c.cloud_type);
      out.clouds.push_back(l);
    }
    std::stable_sort(out.clouds.begin(), out.clouds.end(),
                     [](const LiveCloud& a, const LiveCloud& b) { return a.base_ft < b.base_ft; });
    // Sorting by base first means the three lowest layers are the ones that stay.
    if (out.clouds.size() > 3) out.clouds.resize(3);
  }
  for (const auto& l : s.weather.winds_aloft) {
    // Altitude and speed are required, but a layer with a non-finite direction is kept and its
    // direction is written as null.
    if (!std::isfinite(l.altitude_msl_m) || !std::isfinite(l.speed_kt)) continue;
    out.winds_aloft.push_back({static_cast<double>(l.altitude_msl_m) * FT_PER_M, l.from_deg_true, l.speed_kt});
  }
  // The state is copied whole and then stripped of the lists already reduced above, so the
  // snapshot does not carry both the raw and the filtered form.
  out.state = s;
  out.state.traffic.clear();
  out.state.weather.clouds.reset();
  out.state.weather.winds_aloft.clear();
  return out;
}

LiveReport build_report(LiveSnapshot snapshot, ReportInputs inputs) {
  LiveReport report{std::move(snapshot), std::move(inputs)};
  auto& in = report.inputs;
  // The length is the report without its two lists plus each item and the
  // commas between them: every byte is written once, not the whole report
  // and then each item again.
  const auto line_sizes = item_sizes(in.transcript, write_line);
  const auto ack_sizes = item_sizes(in.acks, write_ack);
  std::size_t length = write_with(report, {}, {}).size() + joined_size(line_sizes) + joined_size(ack_sizes);
  if (length <= REPORT_BYTE_CAP) return report;
  // Transcript lines are given up first, from the front, so the end of the list survives.
  // drop_count also lowers length, which the next test depends on.
  const std::size_t lines_out = drop_count(length, line_sizes);
  in.transcript.erase(in.transcript.begin(), in.transcript.begin() + static_cast<std::ptrdiff_t>(lines_out));
  // Acknowledgements are touched only when removing every line was not enough, and again the
  // leading ones go first.
  if (length > REPORT_BYTE_CAP && in.transcript.empty()) {
    const std::size_t acks_out = drop_count(length, ack_sizes);
    in.acks.erase(in.acks.begin(), in.acks.begin() + static_cast<std::ptrdiff_t>(acks_out));
  }
  return report;
}

// This writes the lists as they stand and cuts nothing itself; the shortening happens in
// build_report, so lines added to a report afterwards are not counted against the cap.
std::string write_live_report(const LiveReport& report) {
  return write_with(report, report.inputs.transcript, report.inputs.acks);
}

}  // namespace avrel::efb::live
