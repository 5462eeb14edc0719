// The first spoken exchange end to end, in real time: the fake X-Plane host
// loads the real AvrelATC.xpl, which launches the real AvrelCore; the speech
// and model services are the stand-in on 127.0.0.1; the microphone is a WAV
// file played in a loop. The aeroplane stands at San Fernando (SADF) with
// COM1 on its ground frequency, 121.650.
//
// Real processes and real time: every wait is on a condition with a generous
// limit for a loaded machine, and says what did not happen.

#include "process_helpers.hpp"
#include "standin_base.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/flight_demo/scripted_flight.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace {

using avrel::fake_xplane::FakeHost;
using avrel::flight_demo::Heard;
using avrel::plugin::testing::EnvVar;
using avrel::plugin::testing::ScratchDir;
using avrel::plugin::testing::wait_until;
using SteadyClock = std::chrono::steady_clock;

namespace fs = std::filesystem;

constexpr const char* kRadioCheck = "San Fernando Ground, LV-ABC, radio check";
constexpr const char* kRadioCheckSpanish = "San Fernando Superficie, LV-ABC, prueba de radio";
constexpr const char* kTurnNotBuilt = "the voice turn pipeline is not built in this version";

std::string voice_read(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t voice_count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

double voice_seconds_since(SteadyClock::time_point t) {
  return std::chrono::duration<double>(SteadyClock::now() - t).count();
}

// A voiced sound the microphone can hear: harmonics of 140 Hz under a
// syllable-rate envelope, between two pauses, 16-bit mono at 16 kHz.
std::vector<std::int16_t> voice_like_call() {
  constexpr int rate = 16'000;
  std::vector<std::int16_t> out(static_cast<std::size_t>(rate * 3), 0);
  for (int i = rate * 2 / 5; i < rate * 13 / 5; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double envelope = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * 4.0 * t));
    double s = 0.0;
    for (int h = 1; h <= 6; ++h) s += std::sin(2.0 * std::numbers::pi * 140.0 * h * t) / h;
    out[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(9000.0 * envelope * s);
  }
  return out;
}

// Decodes standard Base64 (the stand-in's request log); stops at padding.
std::string voice_base64(const std::string& in) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0, acc = 0;
  for (const char c : in) {
    const int v = value(c);
    if (v < 0) break;
    acc = (acc << 6) | v;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// The suite name carries "e2e" so that `ctest -R e2e` finds its cases in a
// developer tree too, where each case is its own CTest entry.
class Voice_e2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::getenv("AVREL_SOURCE_DIR") == nullptr) ::setenv("AVREL_SOURCE_DIR", AVREL_SOURCE_ROOT, 1);
    suite_dir_ = std::make_unique<ScratchDir>();
    call_wav_ = *suite_dir_ / "pilot.wav";
    avrel::flight_demo::write_wav(call_wav_, voice_like_call(), 16'000);
    try {
      standin_ = std::make_unique<avrel::test::PythonStandIn>(
          "tools/service-standin/service_standin.py", std::vector<std::string>{"--transcript", kRadioCheck},
          "the service stand-in");
    } catch (const std::exception& e) {
      standin_error_ = e.what();
    }
  }
  static void TearDownTestSuite() {
    standin_.reset();
    suite_dir_.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(standin_) << standin_error_;
    standin_->reset();
  }
  void TearDown() override {
    if (host.loaded()) host.unload();
    host.set_real_time(false);
  }

  // The plug-in is loaded and enabled with the core's environment for one
  // language; waits until the core says whether its voice pipeline is ready.
  void start(const std::string& language) {
    const std::pair<const char*, std::optional<std::string>> vars[] = {
        {"APPDATA", dir / "appdata"},
        {"AVREL_CORE_PATH", AVREL_CORE_PROGRAM},
        {"AVREL_LOG_FILE", log_path},
        {"AVREL_UPDATE_SITE", "http://127.0.0.1:9"},  // never the internet
        {"AVREL_EFB_API_URL", "http://127.0.0.1:9"},
        {"XPLANE_ROOT", AVREL_SADF_XPLANE},
        {"AVREL_ASSETS", AVREL_PHRASE_SEED},
        {"AVREL_OPENAI_API_URL", standin_->base()},
        {"AVREL_WORLD_API_URL", standin_->base()},
        {"OPENAI_API_KEY", "sk-standin-e2e"},
        {"AVREL_CAPTURE_WAV", call_wav_},
        {"AVREL_LANGUAGE", language},
        {"AVREL_NETWORK_WEATHER", "off"},
        {"AVREL_REAL_TRAFFIC", "off"},
        {"AVREL_SEED", "42"},
        // Keys come from the environment alone: no keyring, no other provider.
        {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
        {"ANTHROPIC_API_KEY", std::nullopt},
        {"XAI_API_KEY", std::nullopt},
        {"OPENROUTER_API_KEY", std::nullopt},
        {"ORVANE_EFB_API_KEY", std::nullopt},
        {"AVREL_EFB_API_KEY", std::nullopt},
    };
    for (const auto& [name, value] : vars) env_.push_back(std::make_unique<EnvVar>(name, value));
    host.reset();
    host.grant_symbols(true, true);
    host.set_real_time(true);
    avrel::flight_demo::place_at_sadf(host);
    ASSERT_TRUE(host.load(AVREL_PLUGIN_XPL));
    host.enable();
    listener_.skip(host);
    ASSERT_TRUE(fly_until([&] { return status("sidecar_connected") == 1; }, 60'000))
        << "the plug-in never connected to the core; log:\n" << log();
    ASSERT_TRUE(fly_until([&] { return pipeline_answered(1); }, 60'000))
        << "the core never said whether its voice pipeline is ready; log:\n" << log();
  }

  // True once the core has told, this many times, whether its pipeline is ready.
  bool pipeline_answered(std::size_t times) {
    const std::string text = log();
    return voice_count(text, "voice pipeline ready") + voice_count(text, "voice pipeline unavailable") >= times;
  }
  bool voice_turn_missing() { return log().find(kTurnNotBuilt) != std::string::npos; }

  int status(const char* name) { return host.get_int(std::string("avrelatc/status/") + name); }
  std::string log() { return voice_read(log_path); }

  // Frames of 20 ms in real time; every sound the plug-in starts is copied.
  bool fly_until(const std::function<bool()>& condition, int limit_ms) {
    return wait_until(
        [&] {
          const double since_last_frame = voice_seconds_since(last_frame_);
          last_frame_ = SteadyClock::now();
          host.run_frames(1, 0.02F);
          for (auto& h : listener_.take(host)) {
            heard_.push_back(std::move(h));
            heard_at_.push_back(voice_seconds_since(release_));
            longest_frame_s_ = std::max(longest_frame_s_, since_last_frame + voice_seconds_since(last_frame_));
          }
          return condition();
        },
        limit_ms);
  }
  void fly(double seconds) {
    const auto start = SteadyClock::now();
    fly_until([&] { return voice_seconds_since(start) >= seconds; }, 600'000);
  }

  std::vector<Heard> spoken_on_com1() const {
    std::vector<Heard> out;
    for (const auto& h : heard_) {
      if (h.bus == 0 && h.spoken()) out.push_back(h);
    }
    return out;
  }

  // Holds COM1 for 2 s over the looped call, releases, and waits up to the
  // limit for this many spoken transmissions on bus 0. Answers the seconds
  // from the release to the last of them, or nothing.
  std::optional<double> key_com1_and_listen(std::size_t transmissions, int limit_ms) {
    return key_com1_and_listen(transmissions, limit_ms, [&] { return spoken_on_com1().size() >= transmissions; });
  }
  // The same, until `done` says enough was heard.
  std::optional<double> key_com1_and_listen(std::size_t transmissions, int limit_ms, const std::function<bool()>& done) {
    // The microphone's pre-roll fills, and the last answer's later pieces
    // end: a sound heard while keying would pass for this call's answer.
    // Quiet counts from where the last sound heard ends, not from where it
    // began: a streamed answer's next piece starts before the last one ends.
    auto quiet_since = SteadyClock::now();
    const auto take_ends = [&](std::size_t from) {
      for (std::size_t i = from; i < heard_.size(); ++i) {
        const auto ends = release_ + std::chrono::duration_cast<SteadyClock::duration>(
                                         std::chrono::duration<double>(heard_at_[i] + heard_[i].seconds()));
        quiet_since = std::max(quiet_since, ends);
      }
    };
    take_ends(0);
    std::size_t sounds = heard_.size();
    fly_until(
        [&] {
          if (heard_.size() != sounds) {
            quiet_since = std::max(quiet_since, SteadyClock::now());
            take_ends(sounds);
            sounds = heard_.size();
          }
          return voice_seconds_since(quiet_since) >= 1.5;
        },
        20'000);
    heard_.clear();
    heard_at_.clear();
    longest_frame_s_ = 0.0;
    host.command_begin("avrelatc/ptt");
    fly(2.0);
    host.command_end("avrelatc/ptt");
    release_ = SteadyClock::now();
    const bool heard = fly_until(done, limit_ms);
    const double took = voice_seconds_since(release_);
    std::printf("[ heard    ]");
    for (std::size_t i = 0; i < heard_.size(); ++i) {
      std::printf(" bus %d: %.2f s of audio at %.2f s;", heard_[i].bus, heard_[i].seconds(), heard_at_[i]);
    }
    std::printf(" (seconds from the release)\n");
    if (!heard) return std::nullopt;
    std::printf("[ answer   ] %zu spoken transmission(s) on bus 0, the last %.2f s after the release\n", transmissions,
                took);
    return took;
  }

  // What the core asked the stand-in to say, in order.
  std::vector<std::string> spoken_texts() {
    std::vector<std::string> out;
    const auto requests = nlohmann::json::parse(standin_->requests(), nullptr, false);
    if (!requests.is_array()) return out;
    for (const auto& r : requests) {
      if (r.value("path", "") != "/v1/audio/speech") continue;
      const auto body = nlohmann::json::parse(voice_base64(r.value("body", "")), nullptr, false);
      if (body.is_object()) out.push_back(body.value("input", ""));
    }
    return out;
  }
  // Whether the core asked the stand-in to speak a text containing this.
  bool was_said(std::string_view part) {
    const auto said = spoken_texts();
    for (const auto& t : said) std::printf("[ said     ] %s\n", t.c_str());
    return std::any_of(said.begin(), said.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }
  std::size_t transcriptions() {
    const auto requests = nlohmann::json::parse(standin_->requests(), nullptr, false);
    return requests.is_array() ? static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& r) {
      return r.value("path", "") == "/v1/audio/transcriptions";
    }))
                               : 0;
  }

  // Opens a tab of the plug-in's panel from its menu and answers every text drawn.
  std::vector<std::string> panel_texts(const char* tab) {
    EXPECT_TRUE(host.click_menu(host.plugin_name(), tab));
    std::vector<std::string> texts;
    for (std::size_t w = 0; w < host.window_count(); ++w) {
      for (const auto& t : host.draw_window(w)) texts.push_back(t.text);
    }
    return texts;
  }
  // The status that follows an answered turn: aerodrome, station, runway and the turn's latency.
  void expect_status_after_an_answer(const std::string& station) {
    const auto diagnostics = panel_texts("Diagnostics");
    const std::string prefix = "SADF  " + station + "  runway ";
    EXPECT_TRUE(std::any_of(diagnostics.begin(), diagnostics.end(), [&](const std::string& t) { return t.starts_with(prefix); }))
        << "the panel does not show " << prefix;
    EXPECT_TRUE(std::any_of(diagnostics.begin(), diagnostics.end(),
                            [](const std::string& t) { return t.ends_with(" ms to first audio"); }))
        << "the panel shows no latency of the last turn";
  }

  static void expect_audible(const Heard& h) {
    EXPECT_EQ(h.rate_hz, 24'000);
    EXPECT_GT(h.peak(), 2'000) << "the answer is near silence";
    EXPECT_GT(h.rms(), 200.0) << "the answer is near silence";
  }

  void expect_stops_on_disable() {
    host.clear_log();
    const auto before = SteadyClock::now();
    host.disable();
    const double took = voice_seconds_since(before);
    const auto lines = host.log_texts();
    EXPECT_TRUE(std::find(lines.begin(), lines.end(), "sidecar exited on its own") != lines.end())
        << "the core did not leave within 3 s of Shutdown; log:\n" << log();
    EXPECT_LT(took, 3.5);
    EXPECT_NE(log().find("shutdown requested by plugin"), std::string::npos);
    for (const char* file : {"/avrel.token", "/avrel.port", "/avrel.sock"}) EXPECT_FALSE(fs::exists(run + file)) << file;
    host.stop();
  }

  FakeHost& host = FakeHost::get();
  ScratchDir dir;
  std::string log_path = dir / "shared.log";
  std::string run = dir / "appdata/AvrelATC";
  std::vector<std::unique_ptr<EnvVar>> env_;
  avrel::flight_demo::RadioListener listener_;
  std::vector<Heard> heard_;
  std::vector<double> heard_at_;  // seconds from the last release at which each sound started
  // The longest wait between two frames around a sound heard: the plug-in
  // starts a piece in its frame loop, so a gap that long is the test's pace.
  SteadyClock::time_point last_frame_ = SteadyClock::now();
  double longest_frame_s_ = 0.0;
  SteadyClock::time_point release_ = SteadyClock::now();

  static inline std::unique_ptr<avrel::test::PythonStandIn> standin_;
  static inline std::string standin_error_;
  static inline std::unique_ptr<ScratchDir> suite_dir_;
  static inline std::string call_wav_;
};

// Seconds of day of the core's "state" lines ("2026-12-16T10:51:17.765411Z  CORE ...").
std::vector<double> state_line_times(const std::string& log) {
  std::vector<double> out;
  std::size_t at = 0;
  while (at < log.size()) {
    const std::size_t end = std::min(log.find('\n', at), log.size());
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.size() < 27 || line.find("  CORE  ") == std::string::npos || line.find("  state  ") == std::string::npos) {
      continue;
    }
    out.push_back(std::stoi(line.substr(11, 2)) * 3600.0 + std::stoi(line.substr(14, 2)) * 60.0 +
                  std::stod(line.substr(17, 9)));
  }
  return out;
}

// What counts as digital silence inside a transmission: zeros inside one
// sound, or a short gap between two sounds on the bus; the gap the core leaves
// between two transmissions, zeros before or after a sound, other buses and
// overlapping pieces do not.
TEST(DigitalSilence, InsideATransmissionOnly) {
  const auto sound = [](double seconds, int bus = 0) {
    Heard h;
    h.bus = bus;
    h.rate_hz = 24000;
    h.samples.assign(static_cast<std::size_t>(seconds * 24000), 30);
    return h;
  };
  const auto with_zeros = [&](std::size_t from, std::size_t count) {
    Heard h = sound(1.0);
    std::fill_n(h.samples.begin() + static_cast<std::ptrdiff_t>(from), count, std::int16_t{0});
    return h;
  };
  struct Case {
    std::string name;
    std::vector<Heard> sounds;
    std::vector<double> starts;
    bool silent;
  };
  const std::vector<Case> cases = {
      {"pieces 40 ms apart", {sound(1.0), sound(1.0)}, {0.0, 1.04}, true},
      {"a piece under the bridge", {sound(1.0), sound(1.0)}, {0.0, 0.95}, false},
      {"two transmissions", {sound(1.0), sound(1.0)}, {0.0, 1.4}, false},
      {"zeros inside a sound", {with_zeros(12000, 960)}, {0.0}, true},
      {"a few zeros", {with_zeros(12000, 60)}, {0.0}, false},
      {"zeros at the ends", {with_zeros(0, 2400), with_zeros(21600, 2400)}, {0.0, 5.0}, false},
      {"another bus", {sound(1.0), sound(1.0, 2)}, {0.0, 1.04}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!avrel::flight_demo::digital_silence_inside(c.sounds, c.starts, 0).empty(), c.silent) << c.name;
  }
}

TEST_F(Voice_e2e, ReadyThenStateAtFiveHertzAStartUpLogEndingReadyAndTheModelInItsStatus) {
  start("en");
  ASSERT_NE(log().find("voice pipeline ready"), std::string::npos) << "log:\n" << log();
  EXPECT_NE(log().find("handshake accepted"), std::string::npos);
  EXPECT_EQ(status("protocol_version"), 24);

  // The core logs one "state" line for every fifth State: at 5 Hz, one a second.
  ASSERT_TRUE(fly_until([&] { return state_line_times(log()).size() >= 6; }, 30'000)) << "log:\n" << log();
  const auto times = state_line_times(log());
  const double interval = (times.back() - times[times.size() - 5]) / 4.0;
  EXPECT_EQ(status("degraded"), 0) << "the sampler went over its frame budget; State slowed to 2 Hz";
  EXPECT_GT(interval, 0.8) << "five States in less than 0.8 s";
  EXPECT_LT(interval, 1.3) << "five States took " << interval << " s";

  // The start-up log, in its order, ends in "voice pipeline ready".
  const std::string text = log();
  std::size_t at = 0;
  const std::string installation = std::string("X-Plane installation  root=") + AVREL_SADF_XPLANE;
  for (const char* line : {"phraseology corpus", installation.c_str(), "session started",
                           "speech cache", "instructor manoeuvre knowledge loaded", "voice pipeline ready"}) {
    const auto found = text.find(line, at);
    ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order; log:\n" << text;
    at = found;
  }

  // The CoreStatus of the handshake names the language model the core chose.
  const auto settings = panel_texts("Settings");
  EXPECT_TRUE(std::any_of(settings.begin(), settings.end(),
                          [](const std::string& t) { return t.starts_with("In use: openai/") && t.size() > 15; }))
      << "no language model in the status";

  expect_stops_on_disable();
}

TEST_F(Voice_e2e, ARadioCheckIsAnsweredALateOneStoodByAndCalledBackAnOutageAskedToSayAgain) {
  start("en");
  if (voice_turn_missing()) GTEST_SKIP() << "AvrelCore says its voice turn is not built yet";
  ASSERT_NE(log().find("voice pipeline ready"), std::string::npos) << "log:\n" << log();

  // On time: the answer, within 10 s of the release.
  const auto answered = key_com1_and_listen(1, 10'000);
  ASSERT_TRUE(answered) << "no answer on bus 0 within 10 s; log:\n" << log();
  expect_audible(spoken_on_com1().front());
  EXPECT_EQ(transcriptions(), 1U);
  EXPECT_TRUE(was_said("San Fernando Ground")) << "the answer was not the radio check's";
  // A streamed answer arrives as transmissions in a row, each started under
  // the noise bridge that ends the one before: all of it reaches the COM1 bus.
  ASSERT_TRUE(fly_until([&] { return log().find("synthesis streamed") != std::string::npos; }, 15'000));
  const std::string streamed = log().substr(log().rfind("synthesis streamed"));
  // " audio_ms=", not the "first_audio_ms=" before it on the same line.
  const double streamed_s = std::stod(streamed.substr(streamed.find(" audio_ms=") + 10)) / 1000.0;
  auto answer_heard_s = [&] {
    double total = 0.0;
    for (const auto& h : heard_) total += h.bus == 0 && h.seconds() > 0.2 ? h.seconds() : 0.0;
    return total;
  };
  EXPECT_TRUE(fly_until([&] { return answer_heard_s() >= 0.9 * streamed_s; }, 15'000))
      << answer_heard_s() << " s of the answer's " << streamed_s << " s reached the COM1 bus";
  EXPECT_EQ(avrel::flight_demo::digital_silence_inside(heard_, heard_at_, 0, longest_frame_s_), "");
  expect_status_after_an_answer("San Fernando Ground");

  // Late: recognition takes 7 s, so the controller says standby at 6 s and
  // calls back with the answer.
  standin_->reset();
  standin_->script("POST /v1/audio/transcriptions", R"([{"delay_ms": 7000}])");
  // Two sounds longer than a waiting cue, the last one spoken.
  const auto called_back = key_com1_and_listen(2, 30'000, [&] {
    std::size_t n = 0;
    for (const auto& h : heard_) n += h.bus == 0 && h.seconds() > 0.2 ? 1 : 0;
    return n >= 2 && spoken_on_com1().size() >= 1 && heard_.back().spoken();
  });
  ASSERT_TRUE(called_back) << "no call-back on bus 0; log:\n" << log();
  EXPECT_GT(*called_back, 6.0);
  // Past the waiting cues (70 ms each), the first sound on COM1 is the
  // standby at 6 s: the call, or, where it cannot be voiced, the unable tone
  // with the reason logged; then the answer.
  std::vector<std::size_t> said_on_com1;
  for (std::size_t i = 0; i < heard_.size(); ++i) {
    if (heard_[i].bus == 0 && heard_[i].seconds() > 0.2) said_on_com1.push_back(i);
  }
  ASSERT_GE(said_on_com1.size(), 2U) << "nothing was said before the call-back";
  const std::size_t standby = said_on_com1.front(), answer = said_on_com1.back();
  EXPECT_GT(heard_at_[standby], 5.5);
  EXPECT_LT(heard_at_[standby], 9.0);
  expect_audible(heard_[standby]);
  if (!heard_[standby].spoken()) {
    EXPECT_NE(log().find("the controller cannot be voiced — playing the unable tone instead of silence"),
              std::string::npos)
        << "a short sound in place of the standby call, with no reason logged";
  }
  EXPECT_TRUE(heard_[answer].spoken());
  expect_audible(heard_[answer]);
  EXPECT_NE(log().find("calling the pilot back with the answer"), std::string::npos) << log();
  EXPECT_NE(log().find("delivery=CallBack"), std::string::npos) << log();

  // An outage: every transcription fails, in time for the controller to ask
  // the pilot to say again rather than leave silence.
  // Enough failures for every attempt of every turn this case may start: on a
  // slow machine a first attempt can run out of time, the pilot keys again,
  // and a second turn must not find the script spent and answer.
  standin_->reset();
  std::string outage = "[";
  for (int i = 0; i < 40; ++i) outage += i == 0 ? R"({"status": 503})" : R"(, {"status": 503})";
  standin_->script("POST /v1/audio/transcriptions", outage + "]");
  const std::size_t answers_before = voice_count(log(), "answering");
  const auto asked_again = key_com1_and_listen(1, 30'000);
  ASSERT_TRUE(asked_again) << "silence after a transcription outage; log:\n" << log();
  expect_audible(spoken_on_com1().front());
  EXPECT_NE(log().find("the turn failed — the pilot is not left with silence"), std::string::npos) << log();
  EXPECT_EQ(voice_count(log(), "answering"), answers_before) << "an answer was given without a transcript";
  standin_->reset();

  expect_stops_on_disable();
}

TEST_F(Voice_e2e, ARadioCheckInSpanishIsAnsweredInSpanish) {
  start("es");
  if (voice_turn_missing()) GTEST_SKIP() << "AvrelCore says its voice turn is not built yet";
  ASSERT_NE(log().find("voice pipeline ready"), std::string::npos) << "log:\n" << log();
  const std::string text = std::string(R"({"text": ")") + kRadioCheckSpanish + R"("})";
  standin_->script("POST /v1/audio/transcriptions", "[" + text + "," + text + "," + text + "]");

  const auto answered = key_com1_and_listen(1, 10'000);
  ASSERT_TRUE(answered) << "no answer on bus 0 within 10 s; log:\n" << log();
  expect_audible(spoken_on_com1().front());
  EXPECT_TRUE(was_said("San Fernando Rodaje")) << "the answer was not in Spanish";
  expect_status_after_an_answer("San Fernando Rodaje");
  expect_stops_on_disable();
}

// The flight demo's pushback call (run-flight --call): at stand P1 facing
// south-east the ground controller approves the pushback.
TEST_F(Voice_e2e, APushbackRequestAtTheStandIsApproved) {
  start("en");
  if (voice_turn_missing()) GTEST_SKIP() << "AvrelCore says its voice turn is not built yet";
  const std::string text = R"({"text": "San Fernando Ground, LV-ABC, request pushback"})";
  standin_->script("POST /v1/audio/transcriptions", "[" + text + "," + text + "," + text + "]");
  const auto answered = key_com1_and_listen(1, 10'000);
  ASSERT_TRUE(answered) << "no answer on bus 0 within 10 s; log:\n" << log();
  expect_audible(spoken_on_com1().front());
  EXPECT_TRUE(was_said("pushback approved")) << "the answer was not the pushback approval";
  expect_stops_on_disable();
}

TEST_F(Voice_e2e, ACoreKilledMidFlightIsRelaunchedAndAnswersTheNextCall) {
  start("en");
  if (voice_turn_missing()) GTEST_SKIP() << "AvrelCore says its voice turn is not built yet";
  pid_t pid = 0;
  for (const auto& line : host.log_texts()) {
    if (line.starts_with("sidecar launched (pid ")) pid = std::stoi(line.substr(22));
  }
  ASSERT_GT(pid, 0);
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(fly_until([&] { return status("sidecar_connected") == 0; }, 30'000)) << "the link did not notice";
  ASSERT_TRUE(fly_until(
      [&] {
        const auto lines = host.log_texts();
        return std::find(lines.begin(), lines.end(), "sidecar: relaunched (attempt 1 of 5) - reconnecting") != lines.end();
      },
      60'000))
      << "no relaunch; log:\n" << log();
  // The new core starts its log afresh before it listens, so what the log
  // says once the plug-in is connected again is the new core's.
  ASSERT_TRUE(fly_until([&] { return status("sidecar_connected") == 1; }, 60'000))
      << "the link did not reconnect to the new core; log:\n" << log();
  ASSERT_TRUE(fly_until([&] { return pipeline_answered(1); }, 60'000)) << "log:\n" << log();
  ASSERT_NE(log().find("voice pipeline ready"), std::string::npos) << log();

  const auto answered = key_com1_and_listen(1, 10'000);
  ASSERT_TRUE(answered) << "the relaunched core did not answer within 10 s; log:\n" << log();
  expect_audible(spoken_on_com1().front());
  expect_stops_on_disable();
}

}  // namespace
