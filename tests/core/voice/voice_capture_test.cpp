// The microphone a WAV file stands in for, the OpenAI base address rules and
// the responder's view of one sample.

#include <avrel/core/voice/voice_microphone.hpp>
#include <avrel/core/voice/voice_wiring.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include <avrel/audio/wav.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/samples.hpp>

namespace avrel::core::voice {
namespace {

namespace fs = std::filesystem;
namespace logging = common::logging;

constexpr std::size_t kClipFrames = 8000;  // half a second at 16,000 Hz

// A file whose every frame is distinct, so a capture shows where in the file it is.
struct CaptureFile {
  fs::path path;
  explicit CaptureFile(std::string_view name) {
    path = fs::temp_directory_path() /
           ("avrel-voice-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + std::string(name));
  }
  ~CaptureFile() {
    std::error_code ec;
    fs::remove(path, ec);
  }
  void write(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  void write_ramp(std::uint32_t rate = 16'000) const {
    std::vector<float> ramp(kClipFrames);
    for (std::size_t i = 0; i < kClipFrames; ++i) ramp[i] = (static_cast<float>(i) - 4000.0F) * 4.0F / 32767.0F;
    write(audio::wav::encode_pcm16(ramp, 1, rate));
  }
};

// Where in the ramp file a captured sample comes from.
long ramp_index(float x) { return std::lround(static_cast<double>(x) * 32768.0 / 4.0) + 4000; }

main::Environment environment_with(std::map<std::string, std::string> vars) {
  main::Environment env;
  env.lookup = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  return env;
}

// Takes transmissions until one holds at least `want` samples (a loaded
// machine may starve the capture thread for a while).
std::vector<float> capture_at_least(Microphone& mic, std::size_t want) {
  std::vector<float> got;
  for (int attempt = 0; attempt < 20 && got.size() < want; ++attempt) {
    mic.begin_transmission();
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + want / 16));
    got = mic.end_transmission();
  }
  return got;
}

TEST(WavMicrophone, PlaysTheFileInRealTimeLoopedUnderItsOwnName) {
  CaptureFile file("radio-check.wav");
  file.write_ramp();
  const auto mic = open_microphone(environment_with({{"AVREL_CAPTURE_WAV", file.path.string()}}));
  ASSERT_TRUE(mic.has_value()) << mic.error();
  EXPECT_EQ((*mic)->device_name, "wav file " + file.path.filename().string());

  // More than the file's length: the capture wraps to the file's start and
  // every sample follows its predecessor in the file, none lost or repeated.
  const std::vector<float> got = capture_at_least(**mic, kClipFrames + 2000);
  ASSERT_GE(got.size(), kClipFrames + 2000);
  bool wrapped = false;
  for (std::size_t i = 1; i < got.size(); ++i) {
    const long prev = ramp_index(got[i - 1]);
    const long here = ramp_index(got[i]);
    ASSERT_EQ(here, (prev + 1) % static_cast<long>(kClipFrames)) << "at " << i;
    wrapped = wrapped || here == 0;
  }
  EXPECT_TRUE(wrapped);
}

// Played once per version: before the file changes the microphone hears
// silence; a new version (renamed into place) is heard from its first frame,
// once, not looped; a version at another rate reopens the device and is
// heard from its start as well.
TEST(WavMicrophone, EachVersionOfAOnceFilePlaysOnceFromItsStart) {
  CaptureFile file("once.wav");
  CaptureFile next("once-next.wav");
  file.write_ramp();
  const auto mic = open_microphone(environment_with({{"AVREL_CAPTURE_WAV", file.path.string()},
                                                     {"AVREL_CAPTURE_WAV_ONCE", "1"}}));
  ASSERT_TRUE(mic.has_value()) << mic.error();
  // The first version plays once and ends: a transmission then hears only
  // silence (a looped file would never fall silent).
  const auto silent = [](const std::vector<float>& got) {
    return std::all_of(got.begin(), got.end(), [](float x) { return x == 0.0F; });
  };
  std::vector<float> quiet;
  for (int attempt = 0; attempt < 30 && (quiet.size() < 4000 || !silent(quiet)); ++attempt) {
    quiet = capture_at_least(**mic, 4000);
  }
  ASSERT_GE(quiet.size(), 4000u);
  EXPECT_TRUE(silent(quiet));

  // Each transmission is held until the version it hears has ended (its
  // last 100 ms silent); a loaded machine may need a longer one, and a new
  // version is then tried once what the cut-short one still plays has ended.
  // The new version goes into place only once the transmission has begun, so
  // none of it can play before.
  const auto heard_from_start = [&](std::uint32_t rate) {
    std::vector<float> got;
    for (int window_ms = 1500; window_ms <= 48'000; window_ms *= 2) {
      std::vector<float> before;
      for (int attempt = 0; attempt < 30 && (before.empty() || !silent(before)); ++attempt) {
        before = capture_at_least(**mic, 1600);
      }
      ASSERT_TRUE(silent(before)) << "the earlier version never ended";
      next.write_ramp(rate);
      (**mic).begin_transmission();
      fs::rename(next.path, file.path);
      std::this_thread::sleep_for(std::chrono::milliseconds(window_ms));
      got = (**mic).end_transmission();
      const bool heard = std::any_of(got.begin(), got.end(), [](float x) { return x != 0.0F; });
      if (heard && got.size() > 1600 && std::all_of(got.end() - 1600, got.end(), [](float x) { return x == 0.0F; })) {
        break;
      }
    }
    // The pre-roll and the time before the change was seen are silent; the
    // ramp then starts at its first frame and ends once.
    const auto first = std::find_if(got.begin(), got.end(), [](float x) { return x != 0.0F; });
    EXPECT_NE(first, got.end());
    if (first == got.end()) return;
    if (rate == 16'000) {
      EXPECT_LE(std::abs(ramp_index(*first)), 2) << ramp_index(*first);
    }
    const std::size_t frames = kClipFrames * 16'000 / rate;
    const auto loud = std::count_if(got.begin(), got.end(), [](float x) { return std::fabs(x) > 0.02F; });
    EXPECT_LE(static_cast<std::size_t>(loud), frames) << "played more than once";
    EXPECT_GE(static_cast<std::size_t>(loud), frames * 8 / 10);
  };
  heard_from_start(16'000);
  heard_from_start(16'000);
  heard_from_start(32'000);
}

TEST(WavMicrophone, AFileAtAnotherRateIsBroughtTo16000) {
  CaptureFile file("wide.wav");
  std::vector<float> tone(48'000);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = 0.3F * std::sin(static_cast<float>(i) * 0.05F);
  file.write(audio::wav::encode_pcm16(tone, 1, 48'000));
  const auto mic = open_wav_microphone(file.path, common::system_clock());
  ASSERT_TRUE(mic.has_value()) << mic.error();
  const auto got = capture_at_least(**mic, 4000);
  EXPECT_GE(got.size(), 4000u);
}

TEST(WavMicrophone, UnusableFilesAreRefusedWithASentence) {
  CaptureFile garbage("garbage.wav");
  garbage.write({'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
  CaptureFile empty("empty.wav");
  empty.write(audio::wav::encode_pcm16(std::vector<float>{}, 1, 16'000));
  struct Case {
    fs::path path;
    std::string starts;
  };
  const std::vector<Case> cases = {
      {"/nonexistent/avrel/missing.wav", "the capture file /nonexistent/avrel/missing.wav could not be read: "},
      {garbage.path, "the capture file " + garbage.path.string() + " is not a usable WAV file: "},
      {empty.path, "the capture file " + empty.path.string() + " holds no audio."},
  };
  for (const auto& c : cases) {
    const auto mic = open_wav_microphone(c.path, common::system_clock());
    ASSERT_FALSE(mic.has_value()) << c.path;
    EXPECT_EQ(mic.error().rfind(c.starts, 0), 0u) << mic.error();
    EXPECT_EQ(mic.error().back(), '.') << mic.error();
  }
}

TEST(OpenAiBaseAddress, PlainHttpOnlyToThisMachine) {
  struct Case {
    std::optional<std::string> value;
    std::string url;  // the address used
    bool plain = false;
    bool refused = false;
  };
  const std::string def(OPENAI_DEFAULT_BASE);
  const std::vector<Case> cases = {
      {std::nullopt, def},
      {"", def},
      {"  ", def},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123", true},
      {" http://127.0.0.1:8123/ ", "http://127.0.0.1:8123", true},
      {"http://127.3.4.5:80", "http://127.3.4.5:80", true},
      {"http://localhost:9000", "http://localhost:9000", true},
      {"HTTP://LocalHost:9000", "http://LocalHost:9000", true},
      {"http://[::1]:9000", "http://[::1]:9000", true},
      {"https://proxy.example.net/openai//", "https://proxy.example.net/openai"},
      {"https://api.openai.com", "https://api.openai.com"},
      {"http://api.openai.com", def, false, true},
      {"http://127.0.0.1.evil.net", def, false, true},
      {"http://128.0.0.1:80", def, false, true},
      {"http://10.0.0.7", def, false, true},
      {"https://user@127.0.0.1", def, false, true},
      {"https://host:port", def, false, true},
      {"https://host/v1?x=1", def, false, true},
      {"ftp://127.0.0.1", def, false, true},
      {"127.0.0.1:8123", def, false, true},
      {"https://", def, false, true},
      {"https://a b", def, false, true},
      {"https://h\xc3\xa9.net", def, false, true},
      {"https://[::1", def, false, true},
  };
  for (const auto& c : cases) {
    const auto check = check_openai_base(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt);
    const std::string what = c.value.value_or("(unset)");
    EXPECT_EQ(check.base.url, c.url) << what;
    EXPECT_EQ(check.base.plain_loopback, c.plain) << what;
    EXPECT_EQ(check.refused, c.refused) << what;
    const bool given = c.value && c.value->find_first_not_of(' ') != std::string::npos;
    EXPECT_EQ(check.base.overridden, given && !c.refused) << what;
    EXPECT_EQ(check.text.empty(), !given) << what;
  }
}

TEST(OpenAiBaseAddress, OneWarningForAnIgnoredValue) {
  logging::Capture capture;
  const auto base = openai_base(environment_with({{"AVREL_OPENAI_API_URL", "http://example.net"}}));
  EXPECT_EQ(base, OpenAiBase{});
  ASSERT_EQ(capture.events().size(), 1u);
  EXPECT_EQ(capture.events()[0].level, logging::Level::warn);
  EXPECT_EQ(capture.events()[0].message,
            "AVREL_OPENAI_API_URL names example.net over plain http, which is allowed only to this machine — the "
            "OpenAI services are reached at https://api.openai.com");
  capture.clear();
  EXPECT_EQ(openai_base(environment_with({})), OpenAiBase{});
  EXPECT_TRUE(capture.events().empty());
}

// The world-data override follows the same rules under its own name; unset
// it leaves every world client at its own address (no URL at all).
TEST(WorldBaseAddress, TheSameRulesUnderItsOwnName) {
  struct Case {
    const char* value;
    std::string url;
    bool plain;
    std::string notice;
  };
  const std::vector<Case> cases = {
      {"http://127.0.0.1:8123/", "http://127.0.0.1:8123", true,
       "AVREL_WORLD_API_URL points weather, winds aloft, airspace, terrain, traffic and the reference search at "
       "http://127.0.0.1:8123"},
      {"https://world.example.net", "https://world.example.net", false,
       "AVREL_WORLD_API_URL points weather, winds aloft, airspace, terrain, traffic and the reference search at "
       "https://world.example.net"},
      {"http://example.net", "", false,
       "AVREL_WORLD_API_URL names example.net over plain http, which is allowed only to this machine — the "
       "world-data services are reached at their own addresses"},
      {"https://user@example.net", "", false,
       "AVREL_WORLD_API_URL carries user information before an @, which hides the real host — the world-data "
       "services are reached at their own addresses"},
  };
  for (const auto& c : cases) {
    logging::Capture capture;
    const auto base = world_base(environment_with({{"AVREL_WORLD_API_URL", c.value}}));
    EXPECT_EQ(base.url, c.url) << c.value;
    EXPECT_EQ(base.plain_loopback, c.plain) << c.value;
    EXPECT_EQ(base.overridden, !c.url.empty()) << c.value;
    ASSERT_EQ(capture.events().size(), 1u) << c.value;
    EXPECT_EQ(capture.events()[0].message, c.notice);
  }
  logging::Capture capture;
  const auto unset = world_base(environment_with({}));
  EXPECT_FALSE(unset.overridden);
  EXPECT_TRUE(unset.url.empty());
  EXPECT_TRUE(capture.events().empty());
}

TEST(OpenAiBaseAddress, TheChatClientFollowsItOnlyWhenItIsOpenAis) {
  using common::credentials::KeySource;
  using common::credentials::ProviderKey;
  using common::credentials::ProviderKeys;
  struct Case {
    std::string provider;
    std::vector<std::string> keys;
    bool openai;
  };
  const std::vector<Case> cases = {
      {"openai", {"openai"}, true},
      {"anthropic", {"openai", "anthropic"}, false},
      {"anthropic", {"openai"}, true},  // falls back to OpenAI
      {"xai", {"xai"}, false},
      {"ollama", {"openai"}, false},
      {"something", {"openai"}, true},
  };
  for (const auto& c : cases) {
    settings::SettingsStore store("/nonexistent/settings.conf",
                                  std::map<SettingKey, std::string>{{SettingKey::llm_provider, c.provider}});
    ProviderKeys keys;
    for (const auto& k : c.keys) keys.emplace(k, ProviderKey{common::secret::SecretString("sk-" + k), KeySource::efb});
    EXPECT_EQ(models_use_openai(store, keys), c.openai) << c.provider;
  }
}

TEST(FlightSnapshotOf, CarriesThePictureInTheControllersTerms) {
  samples::FlightPicture p;
  p.position_valid = true;
  p.latitude_deg = -34.45148;
  p.longitude_deg = -58.59135;
  p.wind_direction_deg = 230.0;
  p.wind_speed_kt = 8.0;
  p.magnetic_variation_deg = -8.5;
  p.phase_word = "goaround";
  p.traffic = {{-34.5, -58.6, 1500.0, -300.0, false}};
  p.traffic_count = 1;
  p.tail_number = "LV-ABC";
  p.icao_type = " c172 ";
  p.icao_type_upper = "C172";
  p.qnh_hpa = 1013;
  p.qnh_inhg_hundredths = 2992;
  p.temperature_c = 21;
  p.dew_point_c = 9;
  p.transponder_on = true;
  p.transponder_code = 7000;
  p.transponder_alt_reporting = true;
  p.com1_khz = 121'700;
  p.on_ground = true;
  p.zulu_time_sec = 50'400.0;
  p.heading_true_deg = 230.0;
  p.height_above_ground_ft = 3.0;
  p.max_takeoff_mass_kg = 1111.0F;
  p.metadata_flags = 1 << 8;
  p.visibility_m = 9'999;
  p.ceiling_ft = 2'500;
  p.local_time_sec = std::numeric_limits<double>::quiet_NaN();
  p.altitude_ft = 10.0;
  p.vertical_speed_fpm = -50.0;
  p.groundspeed_kt = 3.5;
  p.gust_kt = 15;
  p.runway_friction = 2;

  const responder::FlightSnapshot s = flight_snapshot_of(p);
  ASSERT_TRUE(s.position);
  EXPECT_EQ(s.position->latitude_deg, -34.45148);
  EXPECT_EQ(s.wind, (responder::SnapshotWind{230.0, 8.0}));
  EXPECT_EQ(s.magnetic_variation_deg, -8.5);
  EXPECT_EQ(s.phase, "GoAround");
  ASSERT_EQ(s.traffic.size(), 1u);
  EXPECT_EQ(s.traffic[0].lat, -34.5);
  EXPECT_EQ(s.traffic[0].altitude_ft, 1500.0);
  EXPECT_FALSE(s.traffic[0].type);
  EXPECT_EQ(s.traffic_count, 1u);
  EXPECT_EQ(s.callsign, "LV-ABC");
  EXPECT_EQ(s.aircraft_type, " c172 ");
  EXPECT_EQ(s.icao_type, "C172");
  EXPECT_EQ(s.qnh_hpa, 1013);
  EXPECT_EQ(s.altimeter_inhg_hundredths, 2992);
  EXPECT_EQ(s.temperature_c, 21);
  EXPECT_EQ(s.dewpoint_c, 9);
  EXPECT_EQ(s.transponder_code, 7000);
  EXPECT_TRUE(s.altitude_reporting);
  EXPECT_EQ(s.com1_khz, 121'700);
  EXPECT_TRUE(s.on_ground);
  EXPECT_EQ(s.zulu_time_s, 50'400.0);
  EXPECT_EQ(s.heading_deg, 230.0);
  EXPECT_EQ(s.height_agl_ft, 3.0);
  EXPECT_EQ(s.max_takeoff_mass_kg, 1111.0F);
  EXPECT_EQ(s.metadata_flags, 1 << 8);
  EXPECT_EQ(s.visibility_m, 9'999u);
  EXPECT_EQ(s.ceiling_ft, 2'500u);
  EXPECT_EQ(s.local_time_s, 0.0);  // none from the simulator
  EXPECT_EQ(s.altitude_ft, 10.0);
  EXPECT_EQ(s.vertical_speed_fpm, -50.0);
  EXPECT_EQ(s.groundspeed_kt, 3.5);
  EXPECT_EQ(s.wind_gust_kt, 15);
  EXPECT_EQ(s.runway_friction, 2);

  // No position, the transponder off, an unknown phase word, a frequency
  // beyond the signed range.
  p.position_valid = false;
  p.transponder_on = false;
  p.phase_word = "hovering";
  p.com1_khz = 4'000'000'000U;
  const responder::FlightSnapshot t = flight_snapshot_of(p);
  EXPECT_FALSE(t.position);
  EXPECT_FALSE(t.transponder_code);
  EXPECT_EQ(t.phase, "Unknown");
  EXPECT_EQ(t.com1_khz, std::numeric_limits<std::int32_t>::max());
  for (const auto& [word, name] : std::vector<std::pair<std::string, std::string>>{
           {"unknown", "Unknown"}, {"parked", "Parked"}, {"taxi", "Taxi"}, {"takeoff", "Takeoff"},
           {"climb", "Climb"}, {"cruise", "Cruise"}, {"descent", "Descent"}, {"approach", "Approach"},
           {"landing", "Landing"}}) {
    p.phase_word = word;
    EXPECT_EQ(flight_snapshot_of(p).phase, name);
  }
}

// The plug-in's samples before its first weather reading are calm, without
// pressure and without visibility: they carry no wind. Any one weather value
// read makes the wind (even a calm one) known.
TEST(FlightSnapshotOf, ASampleBeforeAnyWeatherReadingHasNoWind) {
  struct Case {
    const char* name;
    double direction;
    double speed;
    std::optional<std::uint16_t> qnh;
    std::optional<std::uint32_t> visibility;
    std::optional<responder::SnapshotWind> wind;
  };
  const Case cases[] = {
      {"nothing read yet", 0.0, 0.0, std::nullopt, std::nullopt, std::nullopt},
      {"calm with a pressure", 0.0, 0.0, 1013, std::nullopt, responder::SnapshotWind{0.0, 0.0}},
      {"calm with a visibility", 0.0, 0.0, std::nullopt, 10'000, responder::SnapshotWind{0.0, 0.0}},
      {"a wind without pressure", 230.0, 8.0, std::nullopt, std::nullopt, responder::SnapshotWind{230.0, 8.0}},
      {"a direction alone", 230.0, 0.0, std::nullopt, std::nullopt, responder::SnapshotWind{230.0, 0.0}},
      {"a speed alone", 0.0, 5.0, std::nullopt, std::nullopt, responder::SnapshotWind{0.0, 5.0}},
  };
  for (const auto& c : cases) {
    samples::FlightPicture p;
    p.wind_direction_deg = c.direction;
    p.wind_speed_kt = c.speed;
    p.qnh_hpa = c.qnh;
    p.qnh_inhg_hundredths = c.qnh ? std::optional<std::uint16_t>(2992) : std::nullopt;
    p.visibility_m = c.visibility;
    EXPECT_EQ(flight_snapshot_of(p).wind, c.wind) << c.name;
  }
}

}  // namespace
}  // namespace avrel::core::voice
