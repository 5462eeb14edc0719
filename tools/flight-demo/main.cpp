// flight-demo: the whole first radio exchange with nothing faked but X-Plane
// and the outside services. The fake host loads the real AvrelATC.xpl, which
// launches the real AvrelCore; the aeroplane stands at San Fernando with COM1
// on the ground frequency; a scripted pilot keys COM1 while the recorded call
// plays into the core's microphone; the controller's answer is played on the
// COM1 bus and written to a WAV file; both sides' logs are printed.
//
//   flight-demo --plugin AvrelATC.xpl --core AvrelCore --service http://127.0.0.1:N
//               --pilot-wav call.wav --xplane-root DIR --assets DIR --out answer.wav
//               [--work DIR] [--language en|es] [--hold-s S] [--expect PHRASE-ID]
//
// The services answer from a stand-in on 127.0.0.1 (tools/service-standin);
// nothing leaves the machine and the pilot's own keyring is never asked.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/flight_demo/scripted_flight.hpp>

#include <fmt/format.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;
using avrel::fake_xplane::FakeHost;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kUsage =
    "usage: flight-demo --plugin AvrelATC.xpl --core AvrelCore --service URL --pilot-wav FILE\n"
    "                   --xplane-root DIR --assets DIR --out answer.wav [--work DIR] [--language en|es] [--hold-s S]\n"
    "                   [--expect PHRASE-ID]\n";

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The length of a 16-bit PCM WAV file in seconds, or nothing when it cannot be read.
std::optional<double> wav_seconds(const fs::path& path) {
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

void say(const std::string& line) {
  std::printf("[flight] %s\n", line.c_str());
  std::fflush(stdout);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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
  void fly(double seconds) {
    const auto start = Clock::now();
    do {
      host_.run_frames(1, 0.02F);
      for (auto& h : listener_.take(host_)) {
        heard_.push_back(std::move(h));
        heard_at_.push_back(Clock::now());
      }
    } while (seconds_since(start) < seconds);
  }
  std::vector<avrel::flight_demo::Heard>& heard() { return heard_; }
  void forget() {
    heard_.clear();
    heard_at_.clear();
  }
  // A streamed answer comes as several transmissions in a row: flies until
  // nothing new has started for two seconds.
  void until_quiet() {
    const auto start = Clock::now();
    while (seconds_since(start) < 20 && (heard_at_.empty() || seconds_since(heard_at_.back()) < 2.0)) fly(0.1);
  }
  // COM1 from the start of sound `first` to the end of the last one, each
  // placed at the time it started, the gaps silent.
  std::vector<std::int16_t> com1_from(std::size_t first, int rate) const {
    std::vector<std::int16_t> out;
    for (std::size_t i = first; i < heard_.size(); ++i) {
      if (heard_[i].bus != 0 || heard_[i].rate_hz != rate) continue;
      const double at = std::chrono::duration<double>(heard_at_[i] - heard_at_[first]).count();
      const auto offset = static_cast<std::size_t>(std::max(0.0, at) * rate);
      if (out.size() < offset) out.resize(offset, 0);
      out.insert(out.end(), heard_[i].samples.begin(), heard_[i].samples.end());
    }
    return out;
  }

 private:
  FakeHost& host_;
  avrel::flight_demo::RadioListener listener_;
  std::vector<avrel::flight_demo::Heard> heard_;
  std::vector<Clock::time_point> heard_at_;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> opt{{"--language", "en"}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--") || i + 1 >= argc) {
      std::fputs(kUsage.data(), stderr);
      return 2;
    }
    opt[std::string(arg)] = argv[++i];
  }
  for (const char* need : {"--plugin", "--core", "--service", "--pilot-wav", "--xplane-root", "--assets", "--out"}) {
    if (!opt.contains(need)) {
      std::fprintf(stderr, "flight-demo: %s is missing.\n%s", need, kUsage.data());
      return 2;
    }
  }
  const auto call_s = wav_seconds(opt["--pilot-wav"]);
  if (!call_s) {
    std::fprintf(stderr, "flight-demo: %s is not a 16-bit PCM WAV file.\n", opt["--pilot-wav"].c_str());
    return 2;
  }
  fs::path work = opt.contains("--work") ? fs::path(opt["--work"]) : fs::temp_directory_path() / "avrel-flight";
  const fs::path data = work / "appdata" / "AvrelATC";
  std::error_code ec;
  fs::remove_all(data, ec);  // a fresh data folder every flight
  fs::create_directories(work / "appdata", ec);

  // The core inherits the plug-in's environment, which is this one.
  ::setenv("APPDATA", (work / "appdata").c_str(), 1);
  ::setenv("AVREL_CORE_PATH", opt["--core"].c_str(), 1);
  ::setenv("XPLANE_ROOT", opt["--xplane-root"].c_str(), 1);
  ::setenv("AVREL_ASSETS", opt["--assets"].c_str(), 1);
  ::setenv("AVREL_OPENAI_API_URL", opt["--service"].c_str(), 1);
  ::setenv("AVREL_WORLD_API_URL", opt["--service"].c_str(), 1);
  ::setenv("AVREL_CAPTURE_WAV", opt["--pilot-wav"].c_str(), 1);
  ::setenv("AVREL_LANGUAGE", opt["--language"].c_str(), 1);
  ::setenv("AVREL_UPDATE_SITE", "http://127.0.0.1:9", 1);
  ::setenv("AVREL_EFB_API_URL", "http://127.0.0.1:9", 1);
  ::setenv("AVREL_NETWORK_WEATHER", "off", 1);
  ::setenv("AVREL_REAL_TRAFFIC", "off", 1);
  ::setenv("AVREL_SEED", "42", 1);
  // A key only the stand-in accepts; every other provider and the EFB stay
  // off, and without a session bus the pilot's keyring is never read.
  ::setenv("OPENAI_API_KEY", "sk-standin-flight-demo", 1);
  for (const char* name : {"OPENAIP_API_KEY", "WINDY_API_KEY", "FLIGHTRADAR24_API_KEY", "TAVILY_API_KEY",
                           "ANTHROPIC_API_KEY", "XAI_API_KEY", "OPENROUTER_API_KEY", "AVREL_EFB_API_KEY",
                           "ORVANE_EFB_API_KEY", "DBUS_SESSION_BUS_ADDRESS", "AVREL_LOG_FILE"}) {
    ::unsetenv(name);
  }
  // The core writes its log into the data folder; the plug-in's lines go to X-Plane's log.
  const fs::path core_log = data / "avrel-core.log";
  fs::remove(core_log, ec);

  // The core inherits standard error and writes its log there too; the
  // printout below shows the log file instead, so that stays out of the way.
  const int own_stderr = ::dup(2);
  if (const int quiet = ::open((work / "core-stderr.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); quiet >= 0) {
    ::dup2(quiet, 2);
    ::close(quiet);
  }

  FakeHost& host = FakeHost::get();
  host.reset();
  host.grant_symbols(true, true);
  host.set_real_time(true);
  avrel::flight_demo::place_at_sadf(host);
  say(fmt::format("X-Plane (fake host) loads {}", opt["--plugin"]));
  if (!host.load(opt["--plugin"])) {
    std::fprintf(stderr, "flight-demo: the plug-in at %s could not be loaded and started.\n", opt["--plugin"].c_str());
    return 1;
  }
  host.enable();
  Flight flight(host);
  const auto log_has = [&](std::string_view text) { return read_file(core_log).find(text) != std::string::npos; };

  int status = 0;
  const auto boot = Clock::now();
  if (!flight.fly_until([&] { return host.get_int("avrelatc/status/sidecar_connected") == 1; }, 60)) {
    say("the plug-in never connected to AvrelCore");
    status = 1;
  } else if (!flight.fly_until([&] { return log_has("voice pipeline ready") || log_has("voice pipeline unavailable"); },
                               60) ||
             !log_has("voice pipeline ready")) {
    say(fmt::format("AvrelCore connected after {:.1f} s, but its voice pipeline is not ready (see its log below)",
                    seconds_since(boot)));
    status = 1;
  } else {
    say(fmt::format("AvrelCore connected and its voice pipeline is ready after {:.1f} s", seconds_since(boot)));
    // Let the microphone fill its pre-roll, then key COM1 for the whole call.
    flight.fly(1.5);
    flight.forget();
    const double hold = std::max(2.0, *call_s + 0.3);
    say(fmt::format("the pilot keys COM1 (avrelatc/ptt) and speaks for {:.1f} s", hold));
    host.command_begin("avrelatc/ptt");
    flight.fly(hold);
    host.command_end("avrelatc/ptt");
    const auto release = Clock::now();
    const bool answered = flight.fly_until(
        [&] {
          for (const auto& h : flight.heard()) {
            if (h.bus == 0 && h.spoken()) return true;
          }
          return false;
        },
        20);
    if (!answered) {
      say("no answer on the COM1 bus within 20 s of the release");
      status = 1;
    } else {
      const double after = seconds_since(release);
      flight.until_quiet();
      std::size_t first = 0;
      while (!(flight.heard()[first].bus == 0 && flight.heard()[first].spoken())) ++first;
      const auto& h = flight.heard()[first];
      std::size_t parts = 0;
      for (std::size_t i = first; i < flight.heard().size(); ++i) parts += flight.heard()[i].bus == 0 ? 1U : 0U;
      const auto answer = flight.com1_from(first, h.rate_hz);
      say(fmt::format("the controller answered {:.2f} s after the release: {:.2f} s of audio at {} Hz on bus 0 in {} "
                      "transmission(s), peak {}",
                      after, static_cast<double>(answer.size()) / h.rate_hz, h.rate_hz, parts, h.peak()));
      // What the core heard and said, from its own log.
      const std::string text = read_file(core_log);
      for (const std::string_view key : {"  recognised  heard=", "  answering  text="}) {
        if (const auto at = text.find(key); at != std::string::npos) {
          const auto from = at + key.size();
          const auto to = text.find("\" ", from + 1);
          say(fmt::format("{}: {}", key.find("heard") != std::string_view::npos ? "AvrelCore heard" : "the controller said",
                          text.substr(from, to == std::string::npos ? std::string::npos : to + 1 - from)));
        }
      }
      // The phrase the controller chose, from the session record's last turn.
      std::string phrase;
      for (const auto& entry : fs::directory_iterator(data / "sessions", ec)) {
        const std::string records = read_file(entry.path());
        constexpr std::string_view key = "\"template\":\"";
        if (const auto at = records.rfind(key); at != std::string::npos) {
          const auto from = at + key.size();
          phrase = records.substr(from, records.find('"', from) - from);
        }
      }
      say(fmt::format("the controller's phrase: {}", phrase.empty() ? std::string("(no turn recorded)") : phrase));
      if (opt.contains("--expect") && phrase != opt["--expect"]) {
        say(fmt::format("the phrase expected was {}", opt["--expect"]));
        status = 1;
      }
      if (!avrel::flight_demo::write_wav(opt["--out"], answer, static_cast<std::uint32_t>(h.rate_hz))) {
        say(fmt::format("could not write {}", opt["--out"]));
        status = 1;
      } else {
        say(fmt::format("the answer as heard on COM1: {}", fs::absolute(opt["--out"]).string()));
      }
    }
  }
  const auto stopping = Clock::now();
  host.disable();
  say(fmt::format("X-Plane disables the plug-in: AvrelCore asked to shut down, gone after {:.2f} s",
                  seconds_since(stopping)));
  host.stop();
  host.unload();
  for (const char* file : {"avrel.token", "avrel.port", "avrel.sock"}) {
    if (fs::exists(data / file)) {
      say(fmt::format("run file {} was left behind", file));
      status = 1;
    }
  }

  if (own_stderr >= 0) {
    ::dup2(own_stderr, 2);
    ::close(own_stderr);
  }

  std::printf("\n== X-Plane's log (the plug-in's side)\n");
  for (const auto& line : host.log()) std::fputs(line.text.c_str(), stdout);
  std::printf("\n== AvrelCore's log (%s)\n", core_log.c_str());
  // One "state" line a second (every fifth State): the first is shown, the rest counted.
  std::size_t states = 0;
  std::istringstream lines(read_file(core_log));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("  state  ") != std::string::npos && states++ > 0) continue;
    std::printf("%s\n", line.c_str());
  }
  if (states > 1) std::printf("(and %zu more \"state\" lines, one for every five State messages)\n", states - 1);
  std::printf("\n== flight demo: %s\n", status == 0 ? "ok" : "FAILED");
  return status;
}
