#pragma once
// The scripted flight shared by the flight demo and the spoken-exchange tests:
// an aeroplane stopped at stand P1 of San Fernando (SADF) with COM1 on the
// ground frequency 121.650, a listener that copies every sound the plug-in
// starts in the fake host, and a WAV writer for what was heard.

#include <avrel/fake_xplane/fake_xplane.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::flight_demo {

// Stand P1 of the fixture aerodrome, heading 230 into a wind of 230/08, QNH 1013.
inline void place_at_sadf(fake_xplane::FakeHost& host) {
  host.set_double("sim/flightmodel/position/latitude", -34.451480);
  host.set_double("sim/flightmodel/position/longitude", -58.591351);
  host.set_double("sim/flightmodel/position/elevation", 3.0);
  host.set_float("sim/flightmodel/position/y_agl", 0.0F);
  host.set_float("sim/flightmodel/position/psi", 230.0F);
  host.set_float("sim/flightmodel/position/mag_psi", 238.0F);
  host.set_float("sim/flightmodel/position/magnetic_variation", -8.0F);
  host.set_float("sim/flightmodel/position/groundspeed", 0.0F);
  host.set_float("sim/flightmodel/position/indicated_airspeed", 0.0F);
  host.set_int("sim/flightmodel/failures/onground_any", 1);
  host.set_float("sim/flightmodel/controls/parkbrake", 1.0F);
  host.set_ints("sim/flightmodel/engine/ENGN_running", {1});
  host.set_bytes("sim/aircraft/view/acf_ICAO", "C172");
  host.set_bytes("sim/aircraft/view/acf_tailnum", "LV-ABC");
  host.set_int("sim/aircraft/engine/acf_num_engines", 1);
  host.set_int("sim/aircraft2/metadata/is_general_aviation", 1);
  // COM1 on San Fernando Ground, COM2 on its tower; both heard.
  host.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz", 12165);
  host.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 121650);
  host.set_int("sim/cockpit2/radios/actuators/com2_frequency_hz", 12070);
  host.set_int("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 120700);
  host.set_int("sim/cockpit2/radios/actuators/audio_selection_com1", 1);
  host.set_int("sim/cockpit2/radios/actuators/audio_selection_com2", 1);
  host.set_int("sim/cockpit2/radios/actuators/transponder_code", 2000);
  host.set_float("sim/weather/aircraft/qnh_pas", 101300.0F);
  host.set_float("sim/weather/region/sealevel_pressure_pas", 101300.0F);
  host.set_floats("sim/weather/aircraft/wind_speed_kts", {8.0F});
  host.set_floats("sim/weather/aircraft/wind_direction_degt", {230.0F});
  host.set_floats("sim/weather/aircraft/wind_altitude_msl_m", {10.0F});
  host.set_float("sim/weather/aircraft/visibility_reported_sm", 10.0F);
  host.set_float("sim/weather/aircraft/temperature_ambient_deg_c", 18.0F);
  host.set_float("sim/time/zulu_time_sec", 14.0F * 3600.0F);
  host.set_float("sim/time/local_time_sec", 11.0F * 3600.0F);
  host.set_int("sim/time/sim_speed", 1);
}

// One sound the plug-in started, copied when it was first seen (the plug-in
// frees its buffer once the host reports the sound finished).
struct Heard {
  int bus = 0;
  int rate_hz = 0;
  bool loop = false;  // played until stopped (the ATIS broadcast)
  std::vector<std::int16_t> samples;

  double seconds() const { return rate_hz > 0 ? static_cast<double>(samples.size()) / rate_hz : 0.0; }
  int peak() const {
    int p = 0;
    for (const std::int16_t s : samples) p = std::max(p, std::abs(static_cast<int>(s)));
    return p;
  }
  double rms() const {
    if (samples.empty()) return 0.0;
    double sum = 0.0;
    for (const std::int16_t s : samples) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(samples.size()));
  }
  // Spoken transmissions last seconds; the cue tones a few tenths.
  bool spoken() const { return seconds() >= 0.8; }
};

// Digital silence inside one transmission: a run of samples that are exactly
// zero inside a spoken sound, or a gap between two spoken sounds on `bus` (the
// pieces of one streamed transmission) shorter than the 400 ms the core leaves
// between two transmissions. With the radio effect on, the noise bed of a
// transmission never drops to zero, so either is heard as a click. `starts_s`
// gives when each sound started; the first found is described, else empty.
// `frame_s` is the longest frame of the host that drives the plug-in: a piece
// that arrives just after a frame's sampler starts in the next frame and is
// seen at its end, so a gap between two pieces up to two such frames is the
// host's pace, not the radio's (X-Plane's frames are a few tens of
// milliseconds, a sanitized test host's can be far longer).
inline std::string digital_silence_inside(const std::vector<Heard>& sounds, const std::vector<double>& starts_s,
                                          int bus, double frame_s = 0.0) {
  constexpr double kShortestRunS = 0.005;
  constexpr double kBetweenTransmissionsS = 0.3;
  double previous_end = -1.0;
  for (std::size_t i = 0; i < sounds.size() && i < starts_s.size(); ++i) {
    const Heard& h = sounds[i];
    if (h.bus != bus || h.loop || !h.spoken() || h.rate_hz <= 0) continue;
    const auto shortest = static_cast<std::size_t>(kShortestRunS * h.rate_hz);
    const auto first = std::find_if(h.samples.begin(), h.samples.end(), [](std::int16_t s) { return s != 0; });
    const auto last = std::find_if(h.samples.rbegin(), h.samples.rend(), [](std::int16_t s) { return s != 0; }).base();
    std::size_t run = 0;
    for (auto it = first; it < last; ++it) {
      run = *it == 0 ? run + 1 : 0;
      if (run == shortest) {
        const double at = starts_s[i] + static_cast<double>(it - h.samples.begin() - static_cast<std::ptrdiff_t>(run)) / h.rate_hz;
        return "digital silence inside a transmission at " + std::to_string(at) + " s (a run of zeros in one sound)";
      }
    }
    if (previous_end >= 0.0) {
      const double gap = starts_s[i] - previous_end;
      if (gap >= kShortestRunS + 2.0 * frame_s && gap < kBetweenTransmissionsS) {
        return "digital silence inside a transmission at " + std::to_string(previous_end) + " s (" +
               std::to_string(static_cast<int>(gap * 1000.0)) + " ms between two of its pieces)";
      }
    }
    previous_end = std::max(previous_end, starts_s[i] + h.seconds());
  }
  return {};
}

// Copies the sounds started since the last call, then lets the host finish
// them, so that the plug-in sees its transmissions end as in X-Plane. Runs on
// the thread that drives the host, between frames.
class RadioListener {
 public:
  // keep_loops: a looping sound keeps playing (finish_sounds_keeping_loops).
  // finish false: every sound keeps playing (a mixer still reading them).
  std::vector<Heard> take(fake_xplane::FakeHost& host, bool keep_loops = false, bool finish = true) {
    const auto all = host.playbacks();
    std::vector<Heard> out;
    for (std::size_t i = seen_; i < all.size(); ++i) {
      const auto& p = all[i];
      Heard h;
      h.bus = p.bus;
      h.rate_hz = p.freq_hz;
      h.loop = p.loop;
      if (p.buffer != nullptr && p.format == 2 && p.channels == 1) {
        h.samples.resize(p.size / 2);
        std::memcpy(h.samples.data(), p.buffer, h.samples.size() * 2);
      }
      out.push_back(std::move(h));
    }
    seen_ = all.size();
    if (!out.empty() && finish) {
      if (keep_loops) {
        host.finish_sounds_keeping_loops();
      } else {
        host.finish_sounds();
      }
    }
    return out;
  }
  // Forget what is queued in the host now (after a reset or a new load).
  void skip(fake_xplane::FakeHost& host) { seen_ = host.playbacks().size(); }

 private:
  std::size_t seen_ = 0;
};

// A 16-bit mono RIFF/WAVE image.
inline std::vector<std::uint8_t> wav_image(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> out(44 + static_cast<std::size_t>(data_bytes), 0);
  std::size_t at = 0;
  auto put = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at++] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  auto tag = [&](std::string_view t) {
    for (const char c : t) out[at++] = static_cast<std::uint8_t>(c);
  };
  tag("RIFF");
  put(36 + data_bytes, 4);
  tag("WAVE");
  tag("fmt ");
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(rate, 4);
  put(rate * 2, 4);
  put(2, 2);
  put(16, 2);
  tag("data");
  put(data_bytes, 4);
  for (const std::int16_t s : samples) put(static_cast<std::uint16_t>(s), 2);
  return out;
}

inline bool write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  const auto image = wav_image(samples, rate);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  return static_cast<bool>(out);
}

}  // namespace avrel::flight_demo
