// Any SimSample the sampler could hold (any floats, NaN and infinities
// included, any counts up to the arrays' sizes) must encode into a State that
// the core's reader accepts, with the counts and the tick it was written with.
// The version dataref's reader is driven with the offsets and sizes another
// plug-in might pass.

#include <avrel/ipc/codec.hpp>
#include <avrel/plugin/state_encoding.hpp>
#include <avrel/plugin/status.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using namespace avrel::plugin;

struct Source {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  template <class T>
  T take() {
    T v{};
    if (at + sizeof(T) <= size) {
      std::memcpy(&v, data + at, sizeof(T));
      at += sizeof(T);
    }
    return v;
  }
  // Fills a trivially copyable object from the input, as far as it reaches.
  template <class T>
  void fill(T& object) {
    static_assert(std::is_trivially_copyable_v<T>);
    const std::size_t n = std::min(sizeof(T), size - std::min(at, size));
    std::memcpy(reinterpret_cast<unsigned char*>(&object), data + at, n);
    at += n;
  }
};

template <class List>
void bound(List& list) {
  list.count %= list.items.size() + 1;
}

void sanitise(simdata::SimSample& s) {
  bound(s.weather.winds_aloft);
  bound(s.weather.clouds);
  bound(s.systems.mixture_ratio);
  bound(s.systems.engine_running);
  bound(s.systems.prop_rpm);
  bound(s.systems.throttle_ratio);
  bound(s.systems.prop_lever_ratio);
  bound(s.systems.manifold_pressure_inhg);
  bound(s.systems.gear_deploy_ratio);
  bound(s.systems.engine_types);
  bound(s.systems.n1_pct);
  bound(s.systems.n2_pct);
  bound(s.systems.itt_deg);
  bound(s.systems.torque_nm);
  bound(s.systems.engine_fire);
  bound(s.systems.dewpoint_levels_c);
  bound(s.systems.atmosphere_levels_m);
  bound(s.systems.fuel_tanks);
  bound(s.traffic);
  s.phase = static_cast<simdata::FlightPhase>(static_cast<std::uint8_t>(s.phase) % 12);
  s.aircraft.engines_running = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.aircraft.engines_running) % 17);  // a count of at most 16
  s.tick &= 0x7fff'ffff'ffff'ffffULL;  // the link's tick is unsigned; the writer keeps it below 2^63
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Source in{data, size};
  const int offset = in.take<int>();
  const int max = in.take<int>();
  char out[16];
  const int copied = status::read_version(nullptr, out, offset, max % 17);
  if (copied < 0 || copied > 9) std::abort();

  simdata::SimSample sample;
  in.fill(sample);
  // A bool holding anything but 0 or 1 is undefined to read; the sampler never makes one.
  auto fix_bools = [](auto& list) {
    for (auto& b : list.items) b = (reinterpret_cast<unsigned char&>(b) & 1) != 0;
  };
  sanitise(sample);
  fix_bools(sample.systems.engine_running);
  fix_bools(sample.systems.engine_fire);
  for (bool* b : {&sample.paused, &sample.position.attitude_known, &sample.position.track_true_deg.present,
                  &sample.position.slip_deg.present, &sample.position.load_factor_g.present,
                  &sample.position.flight_time_sec.present, &sample.aircraft.on_ground,
                  &sample.aircraft.gear_deployed, &sample.aircraft.rudder_ratio.present,
                  &sample.radios.transponder_ident, &sample.radios.audio_com1, &sample.radios.audio_com2,
                  &sample.avionics.autopilot_on, &sample.avionics.stall_warning,
                  &sample.avionics.fuel_flow_kg_s.present, &sample.avionics.gear_retractable,
                  &sample.avionics.hsi_hdef_dots.present, &sample.avionics.hsi_vdef_dots.present,
                  &sample.avionics.heading_indicator_deg_mag.present, &sample.avionics.compass_heading_deg_mag.present,
                  &sample.avionics.suction_inhg.present, &sample.avionics.autopilot_status.flight_director.present,
                  &sample.avionics.autopilot_status.heading.present, &sample.avionics.autopilot_status.nav.present,
                  &sample.avionics.autopilot_status.approach.present,
                  &sample.avionics.autopilot_status.glideslope.present,
                  &sample.avionics.autopilot_status.altitude.present, &sample.avionics.autopilot_status.vvi.present,
                  &sample.avionics.autopilot_status.speed.present, &sample.avionics.nav1_to_from.present,
                  &sample.avionics.nav1_bearing_deg_mag.present, &sample.avionics.nav1_hdef_dots.present,
                  &sample.avionics.nav1_vdef_dots.present, &sample.avionics.adf1_khz.present,
                  &sample.avionics.adf1_relative_bearing_deg.present,
                  &sample.avionics.gps_desired_track_deg_mag.present, &sample.avionics.gps_hdef_dots.present,
                  &sample.systems.elevator_trim_ratio.present, &sample.systems.takeoff_trim_ratio.present,
                  &sample.systems.gear_handle_down.present, &sample.systems.gear_handle_down.value,
                  &sample.systems.cabin_altitude_ft.present, &sample.systems.cabin_vertical_speed_fpm.present,
                  &sample.systems.cabin_differential_psi.present, &sample.systems.pitot_heat_on.present,
                  &sample.systems.pitot_heat_on.value, &sample.systems.structural_ice_ratio.present,
                  &sample.systems.pitot_ice_ratio.present, &sample.systems.ambient_temperature_c.present,
                  &sample.systems.pressure_altitude_ft.present, &sample.systems.itt_is_celsius.present,
                  &sample.systems.itt_is_celsius.value, &sample.systems.apu_running.present,
                  &sample.systems.apu_running.value, &sample.systems.apu_n1_pct.present,
                  &sample.systems.hydraulic_pressure_1.present, &sample.systems.hydraulic_pressure_2.present}) {
    *b = (reinterpret_cast<unsigned char&>(*b) & 1) != 0;
  }
  // Identifiers are short texts ending in a zero inside their 16 bytes; letters
  // keep them valid UTF-8 so every input reaches the core's whole reading.
  for (auto* id : {&sample.avionics.nav1_ident, &sample.avionics.nav2_ident, &sample.avionics.gps_ident,
                   &sample.avionics.adf1_ident}) {
    (*id)[simdata::IDENT_BYTES - 1] = '\0';
    for (char& c : *id) {
      if (c == '\0') break;
      c = static_cast<char>('A' + static_cast<unsigned char>(c) % 26);
    }
  }

  const auto frame = ipc::encode_state(sample, "C172", "N1");
  auto decoded = avrel::ipc::codec::decode_frame(frame);
  if (!decoded || !decoded->has_value()) {
    // The core must take whatever the plug-in writes.
    std::fprintf(stderr, "the core refused the State: %s\n",
                 decoded ? "incomplete" : avrel::ipc::codec::describe_codec_error(decoded.error()).c_str());
    std::abort();
  }
  const auto* state = std::get_if<avrel::ipc::State>(&(*decoded)->message);
  if (state == nullptr || state->state->tick != sample.tick || state->state->traffic.size() != sample.traffic.count ||
      state->state->systems.fuel_tanks.size() != sample.systems.fuel_tanks.count) {
    std::abort();
  }
  return 0;
}
