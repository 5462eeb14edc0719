#pragma once
// What the flight demo's two flights share: files and WAV lengths, the
// printed lines, and the host flown frame by frame in real time with every
// sound the plug-in starts copied as it starts.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/flight_demo/scripted_flight.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/platform/environment.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace avrel::flight_demo {

// Paths from the command line and the options are UTF-8 text, made and shown
// as such (never through the ANSI code page on Windows).
using common::text::path_of_text;
using common::text::path_text;

namespace fs = std::filesystem;
using fake_xplane::FakeHost;
using Clock = std::chrono::steady_clock;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);  // a WAV file as it is, also on Windows
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The length of a 16-bit PCM WAV file in seconds, or nothing when it cannot be read.
inline std::optional<double> wav_seconds(const fs::path& path) {
  const std::string bytes = read_file(path);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return v;
  };
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return std::nullopt;
  std::uint32_t byte_rate = 0;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt " && at + 8 + 12 <= bytes.size()) byte_rate = u32(at + 8 + 8);
    if (id == "data") {
      if (byte_rate == 0) return std::nullopt;
      const std::uint64_t present = std::min<std::uint64_t>(size, bytes.size() - at - 8);
      return static_cast<double>(present) / byte_rate;
    }
    at += 8 + static_cast<std::size_t>(size) + (size & 1U);
  }
  return std::nullopt;
}

inline void say(const std::string& line) {
  std::printf("[flight] %s\n", line.c_str());
  std::fflush(stdout);
}

inline double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

class Flight {
 public:
  explicit Flight(FakeHost& host) : host_(host) {}

  // Flies frames of 20 ms in real time until the condition holds.
  bool fly_until(const std::function<bool()>& condition, double limit_s) {
    const auto start = Clock::now();
    while (!condition()) {
      if (seconds_since(start) > limit_s) return false;
      fly(0.02);
    }
    return true;
  }
  // Runs before every frame (the scripted pilot moving the aeroplane).
  void on_frame(std::function<void()> f) { on_frame_ = std::move(f); }
  // A looping sound (the ATIS broadcast) keeps playing instead of being finished at once.
  void keep_loops(bool keep) { keep_loops_ = keep; }
  // Every sound keeps playing, copied but not finished, until release_sounds().
  void hold_sounds() { hold_ = true; }
  void release_sounds() {
    hold_ = false;
    if (keep_loops_) {
      host_.finish_sounds_keeping_loops();
    } else {
      host_.finish_sounds();
    }
  }
  // X-Plane rebuilds its radio bank (a headset plugged in) while the spoken
  // sound last started on `bus` plays, held: the plug-in must let go of the
  // bank's channels without touching them (the strict host ends the program if
  // one is given back) and, once the bank is back, play the sound's rest from
  // where it was. The copy of the held sound keeps what was heard before the
  // unload, the rest is heard as its own sound. What went wrong, or empty;
  // `heard_s` and `rest_s` split the sound at the unload.
  std::string reload_radio_bank_mid_sound(int bus, double& heard_s, double& rest_s) {
    const auto before = host_.playbacks();
    std::size_t held = before.size();
    for (std::size_t i = before.size(); i-- > 0;) {
      const auto& p = before[i];
      if (p.bus == bus && !p.loop && !p.done && p.freq_hz > 0 && p.format == 2 && p.channels == 1 &&
          static_cast<double>(p.size / 2) >= 0.8 * p.freq_hz) {
        held = i;
        break;
      }
    }
    if (held == before.size()) {
      release_sounds();
      return "no spoken sound was playing on the bus";
    }
    const fake_xplane::Playback was = before[held];
    const auto* start = static_cast<const std::int16_t*>(was.buffer);
    const std::size_t samples = was.size / 2;
    fly(0.4);  // a part of it heard
    host_.unload_sound_bank(1);
    fly(0.5);
    host_.load_sound_bank(1);
    fly(0.1);
    const auto after = host_.playbacks();
    std::size_t rest = after.size();
    for (std::size_t i = before.size(); i < after.size(); ++i) {
      const auto* b = static_cast<const std::int16_t*>(after[i].buffer);
      if (after[i].bus == bus && !after[i].loop && b > start && b < start + samples) {
        rest = i;
        break;
      }
    }
    std::string wrong;
    std::size_t from = 0;
    if (!after[held].freed) {
      wrong = "the unload left the sound's channel playing";
    } else if (rest == after.size()) {
      wrong = "the sound's rest was not played once the bank was back";
    } else {
      from = static_cast<std::size_t>(static_cast<const std::int16_t*>(after[rest].buffer) - start);
      if (after[rest].size / 2 != samples - from || after[rest].freq_hz != was.freq_hz) {
        wrong = "the rest played is not the sound from where it was to its end";
      }
    }
    if (wrong.empty()) {
      // The held sound's copy keeps what was heard of it.
      for (std::size_t i = heard_.size(); i-- > 0;) {
        if (heard_[i].bus == bus && !heard_[i].loop && heard_[i].samples.size() == samples) {
          heard_[i].samples.resize(from);
          break;
        }
      }
      heard_s = static_cast<double>(from) / was.freq_hz;
      rest_s = static_cast<double>(samples - from) / was.freq_hz;
    }
    release_sounds();
    return wrong;
  }
  Clock::time_point heard_at(std::size_t i) const { return heard_at_[i]; }
  void fly(double seconds) {
    const auto start = Clock::now();
    do {
      const auto frame_start = Clock::now();
      // The pace counts the time between frames too: a host thread the
      // machine did not run for a while starts no sound either.
      if (frames_started_) {
        longest_pace_s_ = std::max(longest_pace_s_, std::chrono::duration<double>(frame_start - last_frame_start_).count());
      }
      frames_started_ = true;
      last_frame_start_ = frame_start;
      if (on_frame_) on_frame_();
      host_.run_frames(1, 0.02F);
      for (auto& h : listener_.take(host_, keep_loops_, !hold_)) {
        heard_.push_back(std::move(h));
        heard_at_.push_back(Clock::now());
        heard_frame_s_.push_back(std::max(longest_pace_s_, seconds_since(frame_start)));
        longest_pace_s_ = 0.0;
      }
    } while (seconds_since(start) < seconds);
  }
  std::vector<Heard>& heard() { return heard_; }
  void forget() {
    heard_.clear();
    heard_at_.clear();
    heard_frame_s_.clear();
  }
  // A streamed answer comes as several transmissions in a row: flies until
  // nothing new has started for two seconds.
  void until_quiet() {
    const auto start = Clock::now();
    while (seconds_since(start) < 20 && (heard_at_.empty() || seconds_since(heard_at_.back()) < 2.0)) fly(0.1);
  }
  // COM1 from the start of sound `first` to the end of the last one, each
  // placed at the time it started, the gaps silent.
  std::vector<std::int16_t> com1_from(std::size_t first, int rate) const { return bus_from(first, rate, 0); }
  // The same on any bus, up to sound `end` (all when not given).
  // Digital silence inside a transmission on `bus` from sound `first` on
  // (digital_silence_inside), or empty.
  std::string silence_inside(std::size_t first, int bus) const {
    if (first >= heard_.size()) return {};
    const std::vector<Heard> sounds(heard_.begin() + static_cast<std::ptrdiff_t>(first), heard_.end());
    std::vector<double> starts;
    double frame_s = 0.0;
    for (std::size_t i = first; i < heard_at_.size(); ++i) {
      starts.push_back(std::chrono::duration<double>(heard_at_[i] - heard_at_[first]).count());
      frame_s = std::max(frame_s, heard_frame_s_[i]);
    }
    return digital_silence_inside(sounds, starts, bus, frame_s);
  }
  std::vector<std::int16_t> bus_from(std::size_t first, int rate, int bus,
                                     std::size_t end = static_cast<std::size_t>(-1)) const {
    std::vector<std::int16_t> out;
    for (std::size_t i = first; i < heard_.size() && i < end; ++i) {
      if (heard_[i].bus != bus || heard_[i].rate_hz != rate || heard_[i].loop) continue;
      const double at = std::chrono::duration<double>(heard_at_[i] - heard_at_[first]).count();
      const auto offset = static_cast<std::size_t>(std::max(0.0, at) * rate);
      if (out.size() < offset) out.resize(offset, 0);
      out.insert(out.end(), heard_[i].samples.begin(), heard_[i].samples.end());
    }
    return out;
  }

 private:
  FakeHost& host_;
  RadioListener listener_;
  std::function<void()> on_frame_;
  bool keep_loops_ = false;
  bool hold_ = false;
  std::vector<Heard> heard_;
  std::vector<Clock::time_point> heard_at_;
  // The host's longest frame, start to start, since the sound before each one was heard.
  std::vector<double> heard_frame_s_;
  Clock::time_point last_frame_start_{};
  bool frames_started_ = false;
  double longest_pace_s_ = 0.0;
};

// The data folder the core keeps its log, records and settings in: --data
// when the system chooses it (Windows: the roaming known folder), else the
// one the demo hands the core under the work folder.
inline fs::path data_folder(const std::map<std::string, std::string>& opt, const fs::path& work) {
  const auto data = opt.find("--data");
  return data != opt.end() ? path_of_text(data->second) : work / "appdata" / "AvrelATC";
}

// The environment the plug-in hands to the core it starts: every service on
// the stand-in, the microphone a WAV file, nothing that leaves the machine.
inline void set_core_environment(const std::map<std::string, std::string>& opt, const fs::path& work,
                                 const std::string& capture_wav) {
  namespace env = avrel::platform::environment;
  // The core inherits the plug-in's environment, which is this one. Without
  // --core the plug-in finds its core where it looks for it in X-Plane; without
  // --assets the core reads the data it ships.
  // With --data (the folder the system chooses for the plug-in) the core is
  // told the same folder, as the system tells it on a pilot's machine.
  const auto data = opt.find("--data");
  env::set_variable("APPDATA", data != opt.end() ? path_text(path_of_text(data->second).parent_path())
                                                 : path_text(work / "appdata"));
  const auto set_or_clear = [&](const char* name, const char* option) {
    if (const auto it = opt.find(option); it != opt.end()) {
      env::set_variable(name, it->second);
    } else {
      env::unset_variable(name);
    }
  };
  set_or_clear("AVREL_CORE_PATH", "--core");
  set_or_clear("AVREL_ASSETS", "--assets");
  env::set_variable("XPLANE_ROOT", opt.at("--xplane-root"));
  env::set_variable("AVREL_OPENAI_API_URL", opt.at("--service"));
  env::set_variable("AVREL_WORLD_API_URL", opt.at("--service"));
  env::set_variable("AVREL_CAPTURE_WAV", capture_wav);
  env::set_variable("AVREL_LANGUAGE", opt.at("--language"));
  env::set_variable("AVREL_UPDATE_SITE", "http://127.0.0.1:9");
  env::set_variable("AVREL_EFB_API_URL", "http://127.0.0.1:9");
  env::set_variable("AVREL_NETWORK_WEATHER", "off");
  env::set_variable("AVREL_REAL_TRAFFIC", "off");
  env::set_variable("AVREL_SEED", "42");
  // A key only the stand-in accepts; every other provider and the EFB stay
  // off, and without a session bus the pilot's keyring is never read.
  env::set_variable("OPENAI_API_KEY", "sk-standin-flight-demo");
  for (const char* name : {"OPENAIP_API_KEY", "WINDY_API_KEY", "FLIGHTRADAR24_API_KEY", "TAVILY_API_KEY",
                           "ANTHROPIC_API_KEY", "XAI_API_KEY", "OPENROUTER_API_KEY", "AVREL_EFB_API_KEY",
                           "ORVANE_EFB_API_KEY", "DBUS_SESSION_BUS_ADDRESS", "AVREL_LOG_FILE"}) {
    env::unset_variable(name);
  }
}

}  // namespace avrel::flight_demo
