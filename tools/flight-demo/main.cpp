// flight-demo: the whole first radio exchange with nothing faked but X-Plane
// and the outside services. The fake host loads the real AvrelATC.xpl, which
// launches the real AvrelCore; the aeroplane stands at San Fernando with COM1
// on the ground frequency; a scripted pilot keys COM1 while the recorded call
// plays into the core's microphone; the controller's answer is played on the
// COM1 bus and written to a WAV file; both sides' logs are printed.
//
//   flight-demo --plugin AvrelATC.xpl --core AvrelCore --service http://127.0.0.1:N
//               --pilot-wav call.wav --xplane-root DIR --assets DIR --out answer.wav
//               [--work DIR] [--language en|es] [--hold-s S] [--expect PHRASE-ID] [--data DIR]
//
// Without --core the plug-in finds its core where it looks for it beside
// itself, and without --assets the core reads the data it ships. --data names
// the data folder when the system chooses it (Windows: the roaming known folder).
//
//   flight-demo --circuit full|short|... ...   the scripted circuit (circuit.cpp, run-flight)
//   flight-demo --list-calls FILE [--language en|es]
//
// --list-calls writes the circuit's calls, one "id<TAB>words" line each, for
// a voice outside the program to render into --recordings DIR/<id>.wav: the
// Windows build flies the circuit from those (tools/flight-demo/windows-circuit).
//
// The services answer from a stand-in on 127.0.0.1 (tools/service-standin);
// nothing leaves the machine and the pilot's own keyring is never asked.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/flight_demo/scripted_flight.hpp>

#include <avrel/platform/environment.hpp>

#include "circuit.hpp"
#include "demo_support.hpp"
#include "quiet_stderr.hpp"

#include <fmt/format.h>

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

using namespace avrel::flight_demo;

constexpr std::string_view kUsage =
    "usage: flight-demo --plugin AvrelATC.xpl --core AvrelCore --service URL --pilot-wav FILE\n"
    "                   --xplane-root DIR --assets DIR --out answer.wav [--work DIR] [--language en|es] [--hold-s S]\n"
    "                   [--expect PHRASE-ID] [--data DIR]\n";

}  // namespace

// The command line as Unicode text (folders under any user's name).
int main() {
  const std::vector<std::string> argv = avrel::platform::environment::arguments();
  const std::size_t argc = argv.size();
  std::map<std::string, std::string> opt{{"--language", "en"}};
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (!arg.starts_with("--") || i + 1 >= argc) {
      std::fputs(kUsage.data(), stderr);
      return 2;
    }
    opt[std::string(arg)] = argv[++i];
  }
  if (opt.contains("--list-calls")) return list_calls(opt["--list-calls"], opt["--language"]);
  if (opt.contains("--circuit")) return fly_circuit(opt);
  for (const char* need : {"--plugin", "--service", "--pilot-wav", "--xplane-root", "--out"}) {
    if (!opt.contains(need)) {
      std::fprintf(stderr, "flight-demo: %s is missing.\n%s", need, kUsage.data());
      return 2;
    }
  }
  const auto call_s = wav_seconds(path_of_text(opt["--pilot-wav"]));
  if (!call_s) {
    std::fprintf(stderr, "flight-demo: %s is not a 16-bit PCM WAV file.\n", opt["--pilot-wav"].c_str());
    return 2;
  }
  fs::path work = opt.contains("--work") ? path_of_text(opt["--work"]) : fs::temp_directory_path() / "avrel-flight";
  const fs::path data = data_folder(opt, work);
  std::error_code ec;
  fs::remove_all(data, ec);  // a fresh data folder every flight
  fs::create_directories(work / "appdata", ec);

  set_core_environment(opt, work, opt["--pilot-wav"]);
  // The core writes its log into the data folder; the plug-in's lines go to X-Plane's log.
  const fs::path core_log = data / "avrel-core.log";
  fs::remove(core_log, ec);

  // The core inherits standard error and writes its log there too; the
  // printout below shows the log file instead, so that stays out of the way.
  const int own_stderr = quiet_stderr(work / "core-stderr.log");

  FakeHost& host = FakeHost::get();
  host.reset();
  host.grant_symbols(true, true);
  host.set_real_time(true);
  host.set_system_path(opt["--xplane-root"]);  // as X-Plane names its own folder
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
    // The answer keeps playing while X-Plane rebuilds its radio bank under it.
    flight.hold_sounds();
    const bool answered = flight.fly_until(
        [&] {
          for (const auto& h : flight.heard()) {
            if (h.bus == 0 && h.spoken()) return true;
          }
          return false;
        },
        20);
    if (!answered) {
      flight.release_sounds();
      say("no answer on the COM1 bus within 20 s of the release");
      status = 1;
    } else {
      const double after = seconds_since(release);
      std::size_t first = 0;
      while (!(flight.heard()[first].bus == 0 && flight.heard()[first].spoken())) ++first;
      double heard_s = 0.0, rest_s = 0.0;
      const std::string wrong = flight.reload_radio_bank_mid_sound(0, heard_s, rest_s);
      if (wrong.empty()) {
        say(fmt::format("X-Plane unloads and loads its radio bank in the middle of the answer: {:.2f} s had been "
                        "heard, the rest ({:.2f} s) plays from there, no freed channel touched",
                        heard_s, rest_s));
      } else {
        say("X-Plane unloads and loads its radio bank in the middle of the answer: " + wrong);
        status = 1;
      }
      flight.until_quiet();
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
      if (!avrel::flight_demo::write_wav(path_of_text(opt["--out"]), answer, static_cast<std::uint32_t>(h.rate_hz))) {
        say(fmt::format("could not write {}", opt["--out"]));
        status = 1;
      } else {
        say(fmt::format("the answer as heard on COM1: {}", path_text(fs::absolute(path_of_text(opt["--out"])))));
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

  restore_stderr(own_stderr);

  std::printf("\n== X-Plane's log (the plug-in's side)\n");
  for (const auto& line : host.log()) std::fputs(line.text.c_str(), stdout);
  std::printf("\n== AvrelCore's log (%s)\n", path_text(core_log).c_str());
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
