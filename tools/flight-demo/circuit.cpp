// The circuit at San Fernando (SADF), flown by a small kinematic pilot in the
// fake X-Plane host: the aeroplane's position, heading, speeds and height are
// set before every frame, so the plug-in samples a moving aeroplane and sends
// it to the core at 5 Hz. Between two radio exchanges the pilot's time runs
// `--time-scale` times as fast as the clock (the simulator's clock with it);
// during an exchange it runs at the clock's pace.
//
// Every call is a recording (espeak-ng through say_wav.py) renamed over the
// core's capture file just before the pilot keys, so the microphone plays it
// once from its start (AVREL_CAPTURE_WAV_ONCE). The call file tells the
// service stand-in which call is being made; it answers with the call's words
// only when the upload is that recording as spoken.

#include "circuit.hpp"

#include <avrel/phraseology/spoken.hpp>

#include "demo_support.hpp"
#include "python_out.hpp"
#include "quiet_stderr.hpp"

#include <fmt/ranges.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <sstream>
#include <string_view>
#include <thread>

namespace {

using namespace avrel::flight_demo;

constexpr double kEarthM = 6'371'000.0;
constexpr double kFieldM = 3.0;  // San Fernando's elevation
constexpr double kKt = 0.514444;
constexpr int kBusCom1 = 0;
constexpr int kBusIntercom = 7;

struct LatLon {
  double lat = 0, lon = 0;
};

double rad(double d) { return d * std::numbers::pi / 180.0; }
double deg(double r) { return r * 180.0 / std::numbers::pi; }

LatLon moved(LatLon p, double bearing_deg, double metres) {
  const double d = metres / kEarthM;
  const double la = rad(p.lat), lo = rad(p.lon), b = rad(bearing_deg);
  const double la2 = std::asin(std::sin(la) * std::cos(d) + std::cos(la) * std::sin(d) * std::cos(b));
  const double lo2 = lo + std::atan2(std::sin(b) * std::sin(d) * std::cos(la), std::cos(d) - std::sin(la) * std::sin(la2));
  return {deg(la2), deg(lo2)};
}
double distance_m(LatLon a, LatLon b) {
  const double dla = rad(b.lat - a.lat), dlo = rad(b.lon - a.lon);
  const double h = std::sin(dla / 2) * std::sin(dla / 2) +
                   std::cos(rad(a.lat)) * std::cos(rad(b.lat)) * std::sin(dlo / 2) * std::sin(dlo / 2);
  return 2 * kEarthM * std::asin(std::sqrt(h));
}
double bearing_deg(LatLon a, LatLon b) {
  const double y = std::sin(rad(b.lon - a.lon)) * std::cos(rad(b.lat));
  const double x = std::cos(rad(a.lat)) * std::sin(rad(b.lat)) -
                   std::sin(rad(a.lat)) * std::cos(rad(b.lat)) * std::cos(rad(b.lon - a.lon));
  return std::fmod(deg(std::atan2(y, x)) + 360.0, 360.0);
}
double turn_between(double from, double to) { return std::remainder(to - from, 360.0); }

// The fixture's runway 23 and its taxi network.
const LatLon kThreshold23{-34.448292, -58.582506};
const LatLon kThreshold05{-34.458108, -58.596694};
constexpr double kRunwayHeading = 230.0;
// A point of the left-hand circuit: metres along the take-off direction from
// the threshold of 23, and metres to its left (south-east).
LatLon circuit_point(double along, double left) {
  return moved(moved(kThreshold23, kRunwayHeading, along), kRunwayHeading - 90.0, left);
}
// Stand P1 to the holding point of 23: taxiway B, then A north-east.
const std::vector<LatLon> kTaxiOut = {
    {-34.451778, -58.591047}, {-34.452076, -58.590744}, {-34.452374, -58.590440}, {-34.451761, -58.589554},
    {-34.451147, -58.588667}, {-34.450534, -58.587780}, {-34.449920, -58.586894}, {-34.449307, -58.586007},
    {-34.448693, -58.585120}, {-34.448080, -58.584234}, {-34.447466, -58.583347}, {-34.447879, -58.582927}};
// The holding point of 05 back to stand P1: taxiway A south-west, then B.
const std::vector<LatLon> kTaxiBack = {
    {-34.456669, -58.596647}, {-34.456055, -58.595760}, {-34.455442, -58.594874}, {-34.454828, -58.593987},
    {-34.454215, -58.593100}, {-34.453601, -58.592214}, {-34.452988, -58.591327}, {-34.452374, -58.590440},
    {-34.452076, -58.590744}, {-34.451778, -58.591047}, {-34.451480, -58.591351}};
const LatLon kHold05{-34.457695, -58.597114};

// One leg of the pilot's plan: to a point at a speed and a height above the field.
struct Leg {
  LatLon to;
  double speed_ms = 0;
  double height_m = 0;
  bool ground = true;
  std::string name;
};

// The kinematic pilot: turns toward the next point (rate-limited), speeds up
// or slows down, climbs or descends at a plain rate, and writes the result
// into the host's datarefs.
class Pilot {
 public:
  LatLon at{-34.451480, -58.591351};
  double heading = 230.0, speed = 0.0, height = 0.0, vs_fpm = 0.0;
  bool ground = true;
  double field_m = kFieldM;
  std::vector<Leg> legs;
  std::string last_leg;

  bool idle() const { return legs.empty(); }
  void follow(const std::vector<LatLon>& points, double speed_ms, std::string name) {
    for (const auto& p : points) legs.push_back({p, speed_ms, 0.0, true, name});
  }
  void step(double dt) {
    if (legs.empty()) {
      // Stops on the ground; holds its heading and height in the air.
      if (ground) speed = std::max(0.0, speed - 3.0 * dt);
      vs_fpm = 0;
      move(dt);
      return;
    }
    const Leg& leg = legs.front();
    const double want = bearing_deg(at, leg.to);
    const double rate = leg.ground ? 90.0 : 10.0;  // degrees a second
    const double turn = std::clamp(turn_between(heading, want), -rate * dt, rate * dt);
    heading = std::fmod(heading + turn + 360.0, 360.0);
    const double accel = leg.ground ? 2.0 : 1.0;
    speed += std::clamp(leg.speed_ms - speed, -accel * dt, accel * dt);
    const double climb_ms = 3.6;  // about 700 ft a minute
    const double dh = std::clamp(leg.height_m - height, -climb_ms * dt, climb_ms * dt);
    vs_fpm = dt > 0 ? dh / dt * 196.85 : 0;
    height += dh;
    ground = leg.ground && height < 0.5;
    move(dt);
    // In the air a point is passed within a turn's width of it.
    if (distance_m(at, leg.to) < std::max(leg.ground ? 12.0 : 200.0, speed * dt * 1.5)) {
      last_leg = leg.name;
      legs.erase(legs.begin());
    }
  }
  void apply(FakeHost& host) const {
    host.set_double("sim/flightmodel/position/latitude", at.lat);
    host.set_double("sim/flightmodel/position/longitude", at.lon);
    host.set_double("sim/flightmodel/position/elevation", field_m + height);
    host.set_float("sim/flightmodel/position/y_agl", static_cast<float>(height));
    host.set_float("sim/flightmodel/position/psi", static_cast<float>(heading));
    host.set_float("sim/flightmodel/position/mag_psi", static_cast<float>(std::fmod(heading + 8.0, 360.0)));
    host.set_float("sim/flightmodel/position/groundspeed", static_cast<float>(speed));
    host.set_float("sim/flightmodel/position/indicated_airspeed", static_cast<float>(speed / kKt));
    host.set_float("sim/flightmodel/position/vh_ind_fpm", static_cast<float>(vs_fpm));
    host.set_int("sim/flightmodel/failures/onground_any", ground ? 1 : 0);
    host.set_float("sim/flightmodel/controls/parkbrake", speed < 0.1 && ground ? 1.0F : 0.0F);
  }

 private:
  void move(double dt) { at = moved(at, heading, speed * dt); }
};

struct Words {
  std::string en, es;
  const std::string& in(bool spanish) const { return spanish ? es : en; }
};

// One call: its words, what the language model answers for it (the intent,
// or the instructor's answer), and the templates an answer may come with.
struct Call {
  std::string id;
  Words words;
  std::string llm;  // JSON text, or empty
  bool intercom = false;
  std::vector<std::string> expect;  // empty: any answer
};

// The circuit's calls, in the order they are made; "position" and "final"
// only when the controller asks where the aeroplane is or has not cleared it
// to land by itself. The instructor's answer to the intercom question is in
// the pilot's language.
std::vector<Call> circuit_calls(bool es) {
  return {
      {"radio-check", {"San Fernando Ground, LV-ABC, radio check", "San Fernando Superficie, LV-ABC, prueba de radio"},
       R"({"kind":"radio_check","callsign":"LV-ABC"})", false, {"radio-check"}},
      {"taxi-request",
       {"San Fernando Ground, LV-ABC, at stand P1, request taxi",
        "San Fernando Superficie, LV-ABC, en plataforma P1, solicito rodaje"},
       R"({"kind":"request_taxi","callsign":"LV-ABC","position":"stand P1"})", false, {}},
      {"position", {"LV-ABC at stand P1", "LV-ABC en plataforma P1"},
       R"({"kind":"report_position","callsign":"LV-ABC","position":"stand P1"})", false, {}},
      {"wrong-readback",
       {"Taxi to holding point runway 05 via Bravo, Alfa, LV-ABC",
        "Rodar a punto de espera pista 05 vía Bravo, Alfa, LV-ABC"},
       R"({"kind":"readback","callsign":"LV-ABC","elements":[{"element":"runway","value":"05"}]})", false,
       {"readback-incorrect"}},
      {"taxi-readback",
       {"Taxi to holding point runway 23 via Bravo, Alfa, hold short of runway 23, QNH 1013, squawk 2713, LV-ABC",
        "Rodar a punto de espera pista 23 vía Bravo, Alfa, mantener fuera de pista 23, QNH 1013, código 2713, LV-ABC"},
       R"({"kind":"readback","callsign":"LV-ABC","elements":[{"element":"runway","value":"23"},{"element":"hold_short","value":"23"},{"element":"qnh_hpa","value":1013},{"element":"squawk","value":2713}]})",
       false, {"readback-correct"}},
      {"intercom", {"What is the circuit height here?", "¿Cuál es la altura del circuito acá?"},
       es ? "El circuito en San Fernando es a mil pies sobre el aeródromo."
          : "The circuit at San Fernando is flown at one thousand feet above the field.",
       true, {}},
      {"ready",
       {"San Fernando Tower, LV-ABC, holding point runway 23, ready for departure",
        "San Fernando Torre, LV-ABC, punto de espera pista 23, listo para despegar"},
       R"({"kind":"request_takeoff","callsign":"LV-ABC","runway":"23"})", false, {"takeoff-clearance"}},
      {"takeoff-readback", {"Cleared for take-off runway 23, LV-ABC", "Autorizado a despegar pista 23, LV-ABC"},
       R"({"kind":"readback","callsign":"LV-ABC","elements":[{"element":"runway","value":"23"}]})", false,
       {"readback-correct"}},
      {"downwind",
       {"San Fernando Tower, LV-ABC, downwind runway 23", "San Fernando Torre, LV-ABC, tramo a favor del viento pista 23"},
       R"({"kind":"report_position","callsign":"LV-ABC","position":"downwind runway 23"})", false, {}},
      {"final", {"San Fernando Tower, LV-ABC, final runway 23", "San Fernando Torre, LV-ABC, final pista 23"},
       R"({"kind":"report_position","callsign":"LV-ABC","position":"final runway 23"})", false, {}},
      {"landing-readback", {"Cleared to land runway 23, LV-ABC", "Autorizado a aterrizar pista 23, LV-ABC"},
       R"({"kind":"readback","callsign":"LV-ABC","elements":[{"element":"runway","value":"23"}]})", false,
       {"readback-correct"}},
      {"vacated", {"San Fernando Tower, LV-ABC, runway vacated", "San Fernando Torre, LV-ABC, pista libre"},
       R"({"kind":"report_vacated","callsign":"LV-ABC"})", false, {}},
      {"taxi-back",
       {"San Fernando Ground, LV-ABC, runway 23 vacated, request taxi to stand P1",
        "San Fernando Superficie, LV-ABC, pista 23 libre, solicito rodaje a plataforma P1"},
       R"({"kind":"request_taxi","callsign":"LV-ABC","destination":"stand P1"})", false, {}},
  };
}

// The circuit's call `id`; the ids are this file's own, so one not in the
// table is a fault of the demo itself.
const Call& circuit_call(const std::vector<Call>& calls, std::string_view id) {
  for (const auto& c : calls) {
    if (c.id == id) return c;
  }
  std::fprintf(stderr, "flight-demo: the circuit has no call %.*s.\n", static_cast<int>(id.size()), id.data());
  std::abort();
}

// One line of the summary.
struct Row {
  std::string step, heard_ok, templ, text;
  double first_audio_s = -1;
  bool ok = false;
};

std::string json_text(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// The value of "key":"..." in a JSON line (escapes kept as written).
std::string field_of(std::string_view line, std::string_view key) {
  const std::string marker = "\"" + std::string(key) + "\":\"";
  const auto at = line.find(marker);
  if (at == std::string_view::npos) return {};
  std::string out;
  for (std::size_t i = at + marker.size(); i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    out += line[i];
  }
  return out;
}

// Renames `next` over `file`. Under Wine a file cannot be replaced while any
// handle is open on it (the core looks at its capture file every 20 ms), on
// Windows not while a reader holds it without delete sharing: a refused
// rename is tried again for a moment before it counts as failed.
bool replace_file(const fs::path& next, const fs::path& file) {
  std::error_code ec;
  for (int tries = 0; tries < 200; ++tries) {
    fs::rename(next, file, ec);
    if (!ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::fprintf(stderr, "flight-demo: %s could not be renamed over %s: %s.\n", path_text(next).c_str(),
               path_text(file).c_str(), ec.message().c_str());
  return false;
}

class Circuit {
 public:
  Circuit(std::map<std::string, std::string>& opt, FakeHost& host, Flight& flight)
      : opt_(opt), host_(host), flight_(flight), spanish_(opt["--language"] == "es"),
        out_(opt["--out-dir"]), data_(data_folder(opt, opt["--work"])), scale_(std::stod(opt["--time-scale"])),
        calls_(circuit_calls(spanish_)) {
    if (opt_["--circuit"] == "atis") {
      // Ezeiza's apron, 20 m above the sea.
      pilot_.at = {-34.8180, -58.5530};
      pilot_.heading = 110.0;
      pilot_.field_m = 20.0;
    }
    flight_.on_frame([this] { frame(); });
  }

  int fly(bool short_circuit);
  int fly_efb();
  int fly_atis();
  int fly_chatter();
  int fly_transit();
  int fly_intercom();

 private:
  // ---- time and the pilot ----
  void frame() {
    const double dt = 0.02 * (talking_ ? 1.0 : scale_);
    pilot_.step(dt);
    pilot_.apply(host_);
    zulu_ += dt;
    host_.set_float("sim/time/zulu_time_sec", static_cast<float>(zulu_));
    host_.set_float("sim/time/local_time_sec", static_cast<float>(zulu_ - 3 * 3600.0));
  }
  bool fly_legs(double limit_s) {
    const bool done = flight_.fly_until([&] { return pilot_.idle(); }, limit_s);
    if (!done) fail("the pilot did not reach the end of the route");
    return done;
  }
  // Flies on, asking `condition` every half second (each ask a request to a
  // stand-in), until it holds or `limit_s` of wall time has passed.
  bool fly_polling(const std::function<bool()>& condition, double limit_s) {
    const auto start = Clock::now();
    while (!condition()) {
      if (seconds_since(start) > limit_s) return false;
      flight_.fly(0.5);
    }
    return true;
  }
  void tune_com1(int khz) {
    host_.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz_833", khz);
    host_.set_int("sim/cockpit2/radios/actuators/com1_frequency_hz", khz / 10);
    say(fmt::format("COM1 on {}.{:03}", khz / 1000, khz % 1000));
    flight_.fly(1.0);
  }

  // ---- the ATIS ----
  // Tunes COM1 to the ATIS, waits for its broadcast to loop on the COM1 bus
  // (kept as `wav`), then tunes `away_khz`, which must stop it.
  bool listen_to_atis(int atis_khz, int away_khz, const std::string& wav) {
    flight_.keep_loops(true);
    const std::size_t before = flight_.heard().size();
    tune_com1(atis_khz);
    std::size_t loop_at = 0;
    const bool looped = flight_.fly_until(
        [&] {
          for (std::size_t i = before; i < flight_.heard().size(); ++i) {
            if (flight_.heard()[i].loop && flight_.heard()[i].bus == kBusCom1) {
              loop_at = i;
              return true;
            }
          }
          return false;
        },
        60);
    Row row{"atis", "-", looped ? "atis-broadcast" : "", "", -1, false};
    row.ok = looped;
    if (looped) {
      const auto& h = flight_.heard()[loop_at];
      row.text = fmt::format("{:.1f} s looped on bus {}", h.seconds(), h.bus);
      say(fmt::format("[atis] the ATIS loops on the COM1 bus: {:.1f} s at {} Hz", h.seconds(), h.rate_hz));
      write_wav(out_ / wav, h.samples, static_cast<std::uint32_t>(h.rate_hz));
      say(fmt::format("[atis] kept as {}", path_text(fs::absolute(out_ / wav))));
      flight_.fly(3.0);
      // X-Plane rebuilds its radio bank (a headset plugged in): the channel
      // goes, and the broadcast must loop again once the bank is back.
      host_.unload_sound_bank(1);
      flight_.fly(0.5);
      host_.load_sound_bank(1);
      const std::size_t gone = loop_at;
      const bool again = flight_.fly_until(
          [&] {
            for (std::size_t i = gone + 1; i < flight_.heard().size(); ++i) {
              if (flight_.heard()[i].loop && flight_.heard()[i].bus == kBusCom1) {
                loop_at = i;
                return true;
              }
            }
            return false;
          },
          10);
      say(again ? "[atis] the radio bank unloaded and loaded again: the ATIS loops again on COM1"
                : "[atis] the radio bank unloaded and loaded again, and the ATIS was not heard again");
      if (!again) fail("the ATIS did not loop again after the radio bank reloaded");
      flight_.fly(1.0);
    } else {
      say("[atis] no ATIS broadcast looped on COM1 within 60 s");
      fail("the ATIS was not heard");
    }
    rows_.push_back(row);
    tune_com1(away_khz);
    // Off the ATIS frequency the broadcast is stopped.
    if (looped) {
      const auto playbacks = host_.playbacks();
      const bool stopped = loop_at < playbacks.size() && (playbacks[loop_at].stopped || playbacks[loop_at].done);
      say(stopped ? "[atis] tuned away: the broadcast stopped" : "[atis] tuned away, but the broadcast still loops");
      if (!stopped) fail("the ATIS kept looping off its frequency");
    }
    flight_.keep_loops(false);
    return looped && !failed();
  }

  // ---- the chatter dropped at a key press ----
  static std::int64_t chatter_wall_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  // The traffic's lines recorded before the press that never went on the
  // air, beside the core's own account of what it dropped.
  void chatter_dropped_at_the_key(std::size_t records_before, std::int64_t keyed_ms) {
    const std::string log = read_file(data_ / "avrel-core.log");
    std::istringstream lines(log);
    std::string dropped_line;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("dropped the chatter that was waiting") != std::string::npos) dropped_line = line;
    }
    std::size_t never = 0;
    const auto all = records();
    for (std::size_t i = records_before; i < all.size(); ++i) {
      const std::string speaker = field_of(all[i], "speaker");
      const auto at = all[i].find("\"at_ms\":");
      if (!speaker.starts_with("phantom-") || at == std::string::npos) continue;
      if (std::strtoll(all[i].c_str() + at + 8, nullptr, 10) > keyed_ms) continue;
      const std::string said = field_of(all[i], "said");
      if (log.find("text=\"" + said + "\"") != std::string::npos) continue;
      ++never;
      say(fmt::format("[chatter] dropped at the key, never on the air: {} \"{}\"", field_of(all[i], "template"), said));
    }
    if (dropped_line.empty() || never == 0) {
      fail("the chatter waiting when the pilot keyed was not dropped");
      return;
    }
    say("AvrelCore: " + dropped_line.substr(dropped_line.find("the pilot keyed")));
    rows_.push_back(Row{"chatter-dropped", "-", "", fmt::format("{} line(s) dropped at the key", never), -1, true});
  }

  // ---- the records the core wrote ----
  std::vector<std::string> records() const {
    std::vector<std::string> lines;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data_ / "sessions", ec)) {
      std::istringstream in(read_file(entry.path()));
      for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> verdicts() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(opt_["--call-file"] + ".heard"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Records with a template (turns and the controller's own calls) after the first `from`.
  std::vector<std::string> said_since(std::size_t from) const {
    std::vector<std::string> out;
    const auto all = records();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (!field_of(all[i], "template").empty() || !field_of(all[i], "what").empty()) out.push_back(all[i]);
    }
    return out;
  }

  // ---- one call ----
  fs::path recording(const Call& call) {
    const fs::path wav = out_ / fmt::format("{:02}-{}-pilot.wav", ++count_, call.id);
    if (opt_.contains("--recordings")) {
      // Rendered beforehand, one file a call (the Windows programs cannot start the pilot's voice).
      std::error_code ec;
      fs::copy_file(path_of_text(opt_["--recordings"]) / (call.id + ".wav"), wav, fs::copy_options::overwrite_existing, ec);
      if (ec) fail(fmt::format("the pilot's call {} has no recording in {}", call.id, opt_["--recordings"]));
      return wav;
    }
    const std::string cmd = fmt::format("python3 '{}' '{}' '{}' --voice {} --rate 185 >/dev/null", opt_["--say"], path_text(wav),
                                        call.words.in(spanish_), spanish_ ? "es" : "en");
    if (std::system(cmd.c_str()) != 0) fail("the pilot's call could not be recorded with espeak-ng");
    return wav;
  }
  // The capture file for the core: the recording as spoken, or, with
  // --capture-fault, the fault a broken capture would bring.
  void put_on_microphone(const fs::path& wav) {
    std::string bytes = read_file(wav);
    const std::string fault = opt_["--capture-fault"];
    if (fault == "wrong-rate" && bytes.size() > 44) {
      // The device says 22,050 Hz for samples taken at 16,000.
      const std::uint32_t rate = 22'050, byte_rate = rate * 2;
      for (std::size_t i = 0; i < 4; ++i) {
        bytes[24 + i] = static_cast<char>((rate >> (8 * i)) & 0xFF);
        bytes[28 + i] = static_cast<char>((byte_rate >> (8 * i)) & 0xFF);
      }
    } else if (fault == "cut-tail" && bytes.size() > 44) {
      // The last 300 ms of speech lost: silence from there on.
      auto sample = [&](std::size_t i) {
        return static_cast<std::int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                         (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
      };
      const std::size_t n = (bytes.size() - 44) / 2;
      std::size_t last = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (std::abs(sample(i)) > 600) last = i;
      }
      for (std::size_t i = last > 4800 ? last - 4800 : 0; i < n; ++i) bytes[44 + 2 * i] = bytes[45 + 2 * i] = 0;
    }
    const fs::path mic = path_of_text(opt_["--capture"]);
    fs::path next = mic;
    next += ".next";
    std::ofstream(next, std::ios::binary | std::ios::trunc) << bytes;
    if (!replace_file(next, mic)) fail("the pilot's call could not be put on the core's microphone");
  }
  // The call file names the call being made for the service stand-in.
  void tell_standin(const Call& c, const fs::path& wav) {
    const std::string json = fmt::format(R"({{"step":{},"text":{},"wav":{},"llm":{}}})", json_text(c.id),
                                         json_text(c.words.in(spanish_)), json_text(path_text(fs::absolute(wav))),
                                         c.llm.empty() ? "null" : json_text(c.llm));
    const fs::path next = opt_["--call-file"] + ".next";
    std::ofstream(next, std::ios::trunc) << json;
    if (!replace_file(next, opt_["--call-file"])) fail("the call file for the stand-in could not be written");
  }

  // Makes the call and waits for the answer; the answer's record and whether it came.
  bool call(const Call& c, std::string* template_out = nullptr) {
    wait_for_quiet(1.0);
    const fs::path wav = recording(c);
    const auto call_s = wav_seconds(wav).value_or(2.0);
    tell_standin(c, wav);
    const std::size_t records_before = records().size();
    const std::size_t verdicts_before = verdicts().size();
    talking_ = true;
    const std::size_t sounds_before = flight_.heard().size();
    std::printf("\n");
    say(fmt::format("[{}] the pilot on {}: \"{}\"", c.id, c.intercom ? "the intercom" : "COM1", c.words.in(spanish_)));
    put_on_microphone(wav);
    const char* command = c.intercom ? "avrelatc/interphone" : "avrelatc/ptt";
    host_.command_begin(command);
    // Released 0.3 s after the speech ends (the recording ends 0.5 s after it).
    flight_.fly(std::max(0.5, call_s - 0.2));
    host_.command_end(command);
    const auto release = Clock::now();
    const int bus = c.intercom ? kBusIntercom : kBusCom1;
    // The radio check's answer keeps playing while X-Plane rebuilds its radio bank under it.
    const bool reload_mid_answer = c.id == "radio-check";
    if (reload_mid_answer) flight_.hold_sounds();
    std::size_t first = sounds_before;
    bool answered = false;
    // Heard as noise, the call gets no answer: a few seconds are enough to show it.
    const auto noise_heard = [&] {
      const auto v = verdicts();
      return v.size() > verdicts_before && v.back().find("\"ok\":false") != std::string::npos &&
             seconds_since(release) > 4.0;
    };
    flight_.fly_until(
        [&] {
          for (std::size_t i = sounds_before; i < flight_.heard().size(); ++i) {
            if (flight_.heard()[i].bus == bus && flight_.heard()[i].spoken() && !flight_.heard()[i].loop &&
                flight_.heard_at(i) >= release) {
              first = i;
              answered = true;
              return true;
            }
          }
          return noise_heard();
        },
        25);
    std::string reload_wrong;
    if (reload_mid_answer && answered) {
      double heard_s = 0.0, rest_s = 0.0;
      reload_wrong = flight_.reload_radio_bank_mid_sound(bus, heard_s, rest_s);
      say(reload_wrong.empty()
              ? fmt::format("X-Plane unloads and loads its radio bank in the middle of the answer: {:.2f} s had been "
                            "heard, the rest ({:.2f} s) plays from there, no freed channel touched",
                            heard_s, rest_s)
              : "X-Plane unloads and loads its radio bank in the middle of the answer: " + reload_wrong);
    } else if (reload_mid_answer) {
      flight_.release_sounds();
    }
    // What is on the air first may be the tower's own call (a read-back
    // asked for while the pilot spoke): the recogniser's verdict on the
    // pilot's call can still be on its way.
    flight_.fly_until([&] { return verdicts().size() > verdicts_before; }, 15);
    Row row{c.id, "", "", "", -1, false};
    const auto v = verdicts();
    if (v.size() > verdicts_before) {
      const std::string& last = v.back();
      const bool ok = last.find("\"ok\":true") != std::string::npos;
      row.heard_ok = ok ? "ok" : "noise";
      say(fmt::format("the stand-in's recogniser: {}", ok ? "the call as spoken (" + field_of(last, "facts") + ")"
                                                           : "NOT the call: " + field_of(last, "reason")));
    } else {
      row.heard_ok = "none";
      say("the stand-in's recogniser was not asked");
    }
    if (answered) {
      row.first_audio_s = std::chrono::duration<double>(flight_.heard_at(first) - release).count();
      wait_for_quiet(1.0);
    }
    talking_ = false;
    const auto said = said_since(records_before);
    for (const auto& r : said) {
      if (!field_of(r, "speaker").empty()) continue;  // the controller's own calls, shown below
      const std::string heard = field_of(r, "heard");
      if (!heard.empty()) say(fmt::format("AvrelCore heard: \"{}\"", heard));
      const std::string t = field_of(r, "template").empty() ? field_of(r, "what") : field_of(r, "template");
      say(fmt::format("answer: {} \"{}\"", t, field_of(r, "said")));
      if (row.templ.empty()) {
        row.templ = t;
        row.text = field_of(r, "said");
      }
    }
    std::string click;  // digital silence inside a transmission heard on COM1
    if (!answered) {
      say(fmt::format("no answer on the {} bus within 25 s of the release", c.intercom ? "intercom" : "COM1"));
    } else {
      say(fmt::format("first audio {:.2f} s after the release", row.first_audio_s));
      const auto& h = flight_.heard()[first];
      const fs::path answer = out_ / fmt::format("{:02}-{}-answer.wav", count_, c.id);
      write_wav(answer, flight_.bus_from(first, h.rate_hz, bus), static_cast<std::uint32_t>(h.rate_hz));
      if (!c.intercom) {
        click = flight_.silence_inside(first, bus);
        if (!click.empty()) say(fmt::format("the COM1 recording {} holds {}", path_text(answer), click));
      }
    }
    row.ok = answered && row.heard_ok == "ok" && click.empty() && reload_wrong.empty() &&
             (c.expect.empty() ||
              std::find(c.expect.begin(), c.expect.end(), row.templ) != c.expect.end());
    if (answered && !row.ok && row.heard_ok == "ok") {
      say(fmt::format("the answer expected was one of: {}", fmt::join(c.expect, ", ")));
    }
    if (template_out != nullptr) *template_out = row.templ;
    rows_.push_back(row);
    note_own_calls();
    if (!row.ok) fail(fmt::format("step {} did not go as it should", c.id));
    return row.ok;
  }

  // Prints the controller's own calls recorded since the last look, each a
  // row of the summary; their templates are kept.
  void note_own_calls() {
    const auto all = records();
    for (std::size_t i = own_seen_; i < all.size(); ++i) {
      if (field_of(all[i], "speaker").empty()) continue;
      const auto t = field_of(all[i], "template");
      say(fmt::format("[own call] the {} calls unasked: {} \"{}\"", field_of(all[i], "speaker"), t,
                      field_of(all[i], "said")));
      own_.push_back(t);
      rows_.push_back(Row{"(own call)", "-", t, field_of(all[i], "said"), -1, true});
    }
    own_seen_ = all.size();
  }
  bool own_call_came(const std::string& t) const { return std::find(own_.begin(), own_.end(), t) != own_.end(); }
  // Flies on until nothing has been heard for `quiet_s` (a transmission in
  // progress is not talked over).
  void wait_for_quiet(double quiet_s) {
    const auto start = Clock::now();
    while (seconds_since(start) < 40 && Clock::now() < on_air_until() + std::chrono::duration<double>(quiet_s)) {
      flight_.fly(0.1);
    }
    note_own_calls();
  }
  // When the last sound heard ends on the air (each played at its own length
  // from the moment it started; the fake host hands it back at once).
  Clock::time_point on_air_until() const {
    Clock::time_point until{};
    const auto& h = flight_.heard();
    for (std::size_t i = 0; i < h.size(); ++i) {
      if (h[i].loop) continue;
      until = std::max(until, flight_.heard_at(i) + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(h[i].seconds())));
    }
    return until;
  }

  void fail(const std::string& why) {
    if (failure_.empty()) failure_ = why;
  }
  bool failed() const { return !failure_.empty(); }

  std::map<std::string, std::string>& opt_;
  FakeHost& host_;
  Flight& flight_;
  bool spanish_;
  fs::path out_, data_;
  double scale_;
  std::vector<Call> calls_;
  Pilot pilot_;
  double zulu_ = 14.0 * 3600.0;
  bool talking_ = false;
  int count_ = 0;
  std::size_t own_seen_ = 0;
  std::vector<std::string> own_;
  std::vector<Row> rows_;
  std::string failure_;

 public:
  const std::string& failure() const { return failure_; }
  void print_summary() const;
};

void Circuit::print_summary() const {
  std::printf("\n== the circuit, step by step\n");
  std::printf("%-16s %-6s %-26s %8s  %s\n", "step", "heard", "answer", "audio s", "text");
  for (const auto& r : rows_) {
    std::printf("%-16s %-6s %-26s %8s  %s%s\n", r.step.c_str(), r.heard_ok.c_str(),
                (r.templ.empty() ? "-" : r.templ).c_str(),
                r.first_audio_s >= 0 ? fmt::format("{:.2f}", r.first_audio_s).c_str() : "-", r.text.c_str(),
                r.ok ? "" : "   <- FAILED");
  }
}

// Posts into the EFB stand-in's live mailbox.
bool efb_post(const std::string& efb, const std::string& json) {
  return python_out("import sys, urllib.request as u\n"
                    "u.urlopen(u.Request(sys.argv[1] + \"/_standin/live\", data=sys.argv[2].encode(), method=\"POST\"),"
                    " timeout=5).read()",
                    {efb, json})
      .has_value();
}

// The acknowledgement the EFB stand-in holds for a command, as one compact
// JSON line; empty while there is none.
std::string efb_ack(const std::string& efb, const std::string& id) {
  return python_out("import json, sys, urllib.request as u\n"
                    "box = json.load(u.urlopen(sys.argv[1] + \"/_standin/live\", timeout=5))\n"
                    "acks = [a for a in box[\"acks\"] if a.get(\"commandId\") == sys.argv[2]]\n"
                    "print(json.dumps(acks[0], separators=(\",\", \":\"), ensure_ascii=False) if acks else \"\", end=\"\")",
                    {efb, id})
      .value_or("");
}

// The EFB's live link: the aeroplane in the air on the downwind leg with
// COM1 on the tower, the EFB posts an altitude instruction; the controller
// speaks it on COM1 and the EFB gets it back as a spoken acknowledgement
// carrying the same words. Parked, the same instruction would be refused.
int Circuit::fly_efb() {
  const std::string efb = opt_["--efb"];
  const std::string id = "demo-altitude";
  flight_.fly(1.5);
  tune_com1(120'700);
  // The clock's own pace throughout: the EFB's commands age by the wall clock.
  talking_ = true;
  pilot_.at = circuit_point(2000, 1500);
  pilot_.heading = std::fmod(kRunwayHeading + 180.0, 360.0);
  pilot_.speed = 46.0;
  pilot_.height = 305.0;
  pilot_.ground = false;
  pilot_.legs.push_back({circuit_point(-1000, 1500), 46.0, 305, false, "downwind"});
  host_.set_int("sim/cockpit2/radios/actuators/transponder_code", 2713);
  host_.set_int("sim/cockpit2/radios/actuators/transponder_mode", 3);
  say("the aeroplane is airborne on the downwind leg of runway 23 at 1,000 ft, squawking 2713 mode C");
  // A few reports go out airborne, and the tower's own calls on joining are
  // over, before the EFB instructs: what COM1 carries next is its words.
  flight_.fly(3.0);
  wait_for_quiet(2.0);
  const std::size_t records_before = records().size();
  const std::size_t sounds_before = flight_.heard().size();
  std::printf("\n");
  const std::string command =
      fmt::format(R"({{"commands":[{{"id":"{}","request":{{"kind":"altitude","altitudeFt":3000}}}}]}})", id);
  if (!efb_post(efb, command)) {
    fail("the EFB stand-in did not take the command");
    return 1;
  }
  say(fmt::format("[efb] the EFB posts {} into the live mailbox: climb to 3,000 ft", id));
  const auto posted = Clock::now();
  std::string said;
  std::size_t first = 0;
  const bool heard = flight_.fly_until(
      [&] {
        if (said.empty()) {
          const auto all = records();
          for (std::size_t i = records_before; i < all.size(); ++i) {
            if (field_of(all[i], "speaker") == "efb") said = field_of(all[i], "said");
          }
        }
        for (std::size_t i = sounds_before; i < flight_.heard().size(); ++i) {
          if (flight_.heard()[i].bus == kBusCom1 && flight_.heard()[i].spoken() && !flight_.heard()[i].loop) {
            first = i;
            return !said.empty();
          }
        }
        return false;
      },
      30);
  Row row{"efb-altitude", "-", "", said, -1, false};
  if (!heard) {
    say("[efb] no \"efb\" transmission on the COM1 bus within 30 s of the post");
    fail("the EFB's instruction was not heard on COM1");
    rows_.push_back(row);
    return 1;
  }
  row.first_audio_s = std::chrono::duration<double>(flight_.heard_at(first) - posted).count();
  wait_for_quiet(1.0);
  const auto& h = flight_.heard()[first];
  const auto audio = flight_.bus_from(first, h.rate_hz, kBusCom1);
  const fs::path wav = out_ / "01-efb-altitude-answer.wav";
  write_wav(wav, audio, static_cast<std::uint32_t>(h.rate_hz));
  say(fmt::format("[efb] the controller on COM1, {:.2f} s after the post: \"{}\" ({:.2f} s at {} Hz, peak {}): {}",
                  row.first_audio_s, said, static_cast<double>(audio.size()) / h.rate_hz, h.rate_hz, h.peak(),
                  path_text(fs::absolute(wav))));
  // The acknowledgement reaches the EFB with the next report.
  std::string ack;
  fly_polling([&] { return !(ack = efb_ack(efb, id)).empty(); }, 60);
  const std::string outcome = field_of(ack, "outcome");
  say(fmt::format("[efb] the EFB's acknowledgement: {}", ack.empty() ? "(none within 60 s)" : ack));
  row.templ = outcome.empty() ? "(no ack)" : "ack " + outcome;
  row.heard_ok = "-";
  row.ok = outcome == "spoken" && field_of(ack, "said") == said;
  rows_.push_back(row);
  if (!row.ok) fail("the EFB did not get a spoken acknowledgement with the words heard on COM1");
  return row.ok ? 0 : 1;
}

// At Ezeiza on the real scenery: COM1 on its ATIS, 127.800, loops the
// recorded broadcast on the COM1 bus; back on the ground frequency, 121.750,
// the broadcast stops.
int Circuit::fly_atis() {
  flight_.fly(1.5);
  tune_com1(121'750);
  std::printf("\n");
  const bool ok = listen_to_atis(127'800, 121'750, "atis.wav");
  flight_.fly(1.0);
  // The core's own account: tuned, on air, stopped.
  std::istringstream lines(read_file(data_ / "avrel-core.log"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("ATIS: ") != std::string::npos) say("AvrelCore: " + line);
  }
  return ok && !failed() ? 0 : 1;
}

// Parked at San Fernando with COM1 on the tower and a busy frequency: the
// simulated traffic talks there by itself. Its first exchange on the COM1 bus
// is kept as a WAV file, with the lines the core recorded for it and the
// density feed it asked. The pilot keys while the exchange's later lines wait
// for clear air: those are dropped, never said.
int Circuit::fly_chatter() {
  flight_.fly(1.5);
  tune_com1(120'700);
  std::printf("\n");
  say(fmt::format("parked at stand P1, listening to the tower with the simulator's clock {}x as fast", scale_));
  const std::size_t sounds_before = flight_.heard().size();
  const std::size_t records_before = records().size();
  const auto tuned = Clock::now();
  std::size_t first = 0;
  const bool heard = flight_.fly_until(
      [&] {
        for (std::size_t i = sounds_before; i < flight_.heard().size(); ++i) {
          if (flight_.heard()[i].bus == kBusCom1 && flight_.heard()[i].spoken() && !flight_.heard()[i].loop) {
            first = i;
            return true;
          }
        }
        return false;
      },
      60);
  if (!heard) {
    say("[chatter] no transmission on the COM1 bus within 60 s");
    fail("no traffic was heard on the frequency");
    rows_.push_back(Row{"chatter", "-", "", "", -1, false});
    return 1;
  }
  const double after = seconds_since(tuned);
  // The pilot keys while the rest of the exchange waits for clear air: that
  // chatter is dropped, never said over the pilot's call or after it.
  say(fmt::format("[chatter] the traffic is heard on the COM1 bus {:.1f} s after tuning", after));
  flight_.fly(1.5);
  const std::int64_t keyed_ms = chatter_wall_ms();
  say("[chatter] the pilot keys COM1 for 1.5 s while the traffic talks");
  host_.command_begin("avrelatc/ptt");
  flight_.fly(1.5);
  host_.command_end("avrelatc/ptt");
  // The whole exchange: until the frequency has been quiet for 2 s.
  const auto start = Clock::now();
  while (seconds_since(start) < 40 && Clock::now() < on_air_until() + std::chrono::seconds(2)) flight_.fly(0.1);
  const auto& h = flight_.heard()[first];
  const auto audio = flight_.bus_from(first, h.rate_hz, kBusCom1);
  const fs::path wav = out_ / "chatter.wav";
  write_wav(wav, audio, static_cast<std::uint32_t>(h.rate_hz));
  std::size_t transmissions = 0;
  for (std::size_t i = first; i < flight_.heard().size(); ++i) {
    transmissions += flight_.heard()[i].bus == kBusCom1 && flight_.heard()[i].spoken() ? 1U : 0U;
  }
  say(fmt::format("[chatter] on the COM1 bus until the frequency fell quiet: {} transmission(s), {:.2f} s at {} Hz, "
                  "peak {}: {}",
                  transmissions, static_cast<double>(audio.size()) / h.rate_hz, h.rate_hz, h.peak(),
                  path_text(fs::absolute(wav))));
  bool pilot = false, controller = false;
  const auto all = records();
  for (std::size_t i = records_before; i < all.size(); ++i) {
    const std::string speaker = field_of(all[i], "speaker");
    if (!speaker.starts_with("phantom-")) continue;
    pilot = pilot || speaker == "phantom-pilot";
    controller = controller || speaker == "phantom-controller";
    say(fmt::format("[chatter] {} {} \"{}\"", speaker, field_of(all[i], "template"), field_of(all[i], "said")));
    rows_.push_back(Row{speaker, "-", field_of(all[i], "template"), field_of(all[i], "said"), -1, true});
  }
  own_seen_ = all.size();  // the traffic's lines are not the controller's own calls
  // How busy it is comes from the live-traffic density.
  const std::string asked =
      python_out("import json, sys, urllib.request as u\n"
                 "log = json.load(u.urlopen(sys.argv[1] + \"/_standin/requests\", timeout=5))\n"
                 "print(sum(1 for r in log if r.get(\"path\", \"\").startswith(\"/api/live/flight-positions/light\")), end=\"\")",
                 {opt_["--service"]})
          .value_or("?");
  say(fmt::format("[chatter] the density feed was asked {} time(s) at the stand-in's Flightradar24 route", asked));
  if (!pilot || !controller) fail("the traffic's exchange was not recorded as a pilot's and a controller's lines");
  chatter_dropped_at_the_key(records_before, keyed_ms);
  if (asked == "0" || asked == "?") fail("the density feed was never asked");
  return failed() ? 1 : 0;
}

int Circuit::fly(bool short_circuit) {
  const auto& step = [&](std::string_view id) -> const Call& { return circuit_call(calls_, id); };
  flight_.fly(1.5);

  if (!short_circuit) {
    // Parked: the ATIS on COM1, heard as the broadcast loops on the COM1 bus.
    listen_to_atis(127'250, 121'650, "00-atis.wav");
    flight_.fly(0.5);
    if (failed()) return 1;

    if (!call(step("radio-check"))) return 1;
  } else {
    tune_com1(121'650);
  }

  std::string t;
  if (!call(step("taxi-request"), &t)) return 1;
  if (t == "report-position") {
    if (!call(step("position"), &t)) return 1;
  }
  // A wrong read-back, corrected by the controller.
  if (!short_circuit && !call(step("wrong-readback"), &t)) return 1;
  if (!call(step("taxi-readback"))) return 1;

  host_.set_int("sim/cockpit2/radios/actuators/transponder_code", 2713);
  // Taxi to the holding point of 23.
  say("the pilot taxis to the holding point of runway 23 via B and A, squawking 2713");
  pilot_.follow(kTaxiOut, 12.0, "taxi");
  if (!short_circuit) {
    // On the way, a question to the instructor on the intercom.
    flight_.fly(4.0);
    if (!call(step("intercom"))) return 1;
  }
  if (!fly_legs(120)) return 1;
  flight_.fly(1.0);

  tune_com1(120'700);
  if (!call(step("ready"))) return 1;
  if (!short_circuit && !call(step("takeoff-readback"))) return 1;

  // The take-off and the left-hand circuit at 1,000 ft, the whole plan at
  // once; the calls are made as the legs are passed.
  say("the pilot sets mode C, lines up and takes off on runway 23, then flies a left-hand circuit at 1,000 ft");
  host_.set_int("sim/cockpit2/radios/actuators/transponder_mode", 3);
  pilot_.legs.push_back({kThreshold23, 4.0, 0, true, "line-up"});
  pilot_.legs.push_back({circuit_point(450, 0), 33.0, 0, true, "roll"});
  pilot_.legs.push_back({circuit_point(2600, 0), 38.0, 150, false, "climb"});
  pilot_.legs.push_back({circuit_point(3000, 1500), 45.0, 305, false, "crosswind"});
  pilot_.legs.push_back({circuit_point(1500, 1500), 46.0, 305, false, "downwind"});
  pilot_.legs.push_back({circuit_point(-1000, 1500), 46.0, 305, false, "late-downwind"});
  pilot_.legs.push_back({circuit_point(-2200, 1500), 40.0, 200, false, "base-turn"});
  pilot_.legs.push_back({circuit_point(-2400, 0), 36.0, 150, false, "base"});
  pilot_.legs.push_back({circuit_point(-400, 0), 33.0, 20, false, "final"});
  pilot_.legs.push_back({circuit_point(60, 0), 30.0, 0, false, "flare"});
  pilot_.legs.push_back({circuit_point(1500, 0), 10.0, 0, true, "rollout"});
  if (!short_circuit) {
    pilot_.legs.push_back({kThreshold05, 10.0, 0, true, "backtrack"});
    pilot_.legs.push_back({kHold05, 6.0, 0, true, "vacate"});
  }
  const auto passed = [&](const std::string& name) {
    for (const auto& l : pilot_.legs) {
      if (l.name == name) return false;
    }
    return true;
  };
  if (!flight_.fly_until([&] { return passed("downwind"); }, 120)) {
    fail("the pilot never reached the downwind leg");
    return 1;
  }
  if (!call(step("downwind"))) return 1;
  if (!flight_.fly_until([&] { return passed("base"); }, 120)) {
    fail("the pilot never turned final");
    return 1;
  }
  // On final the controller clears the aeroplane to land by itself; the
  // pilot calls only when it has not within a few seconds.
  flight_.fly_until(
      [&] {
        note_own_calls();
        return own_call_came("landing-clearance");
      },
      8);
  if (own_call_came("landing-clearance")) {
    say("the controller cleared the aeroplane to land unasked: no final call needed");
  } else if (!call(step("final"))) {
    return 1;
  }
  if (!short_circuit && !call(step("landing-readback"))) return 1;
  if (!fly_legs(180)) return 1;
  if (short_circuit) {
    say("landed: the roll-out ends on runway 23");
    return 0;
  }
  say("landed and off the runway at the holding point of 05");

  if (!call(step("vacated"))) return 1;
  tune_com1(121'650);
  if (!call(step("taxi-back"))) return 1;
  say("the pilot taxis back to stand P1");
  pilot_.follow(kTaxiBack, 12.0, "taxi-back");
  if (!fly_legs(120)) return 1;
  say("parked at stand P1");
  return 0;
}


// ---- a transit run armed in the EFB ----

// Posts a JSON body to one of the EFB stand-in's control routes.
bool efb_post_to(const std::string& efb, const std::string& route, const std::string& json) {
  return python_out("import sys, urllib.request as u\n"
                    "u.urlopen(u.Request(sys.argv[1] + sys.argv[2], data=sys.argv[3].encode(), method=\"POST\"),"
                    " timeout=5).read()",
                    {efb, route, json})
      .has_value();
}

// The run the EFB stand-in last stored (with `id`, that one), as the facts
// the demo checks: id, status, currentStepIndex, abortReason, language, each
// step's status, completedBy and said, and the pilot's transcript lines.
std::map<std::string, std::string> efb_stored_run(const std::string& efb, const std::string& id) {
  const auto out = python_out(
      "import json, sys, urllib.request as u\n"
      "runs = json.load(u.urlopen(sys.argv[1] + \"/_standin/runs\", timeout=5))\n"
      "ids = [k for k in runs if isinstance(runs[k], dict) and (k == sys.argv[2] or not sys.argv[2])]\n"
      "if ids:\n"
      "  k = ids[-1]\n"
      "  r = runs[k]\n"
      "  facts = {\"id\": k, \"status\": r.get(\"status\"), \"step\": r.get(\"currentStepIndex\", 0),\n"
      "           \"abortReason\": r.get(\"abortReason\"), \"language\": r.get(\"language\")}\n"
      "  for i, s in enumerate(r.get(\"steps\") or []):\n"
      "    for f in (\"status\", \"completedBy\", \"said\"):\n"
      "      facts[\"steps.%d.%s\" % (i, f)] = s.get(f)\n"
      "  lines = r.get(\"transcript\") or []\n"
      "  facts[\"lines\"] = len(lines)\n"
      "  facts[\"pilot\"] = \" | \".join(l.get(\"text\", \"\") for l in lines if l.get(\"who\") == \"pilot\")\n"
      "  for key, value in facts.items():\n"
      "    print(\"%s=%s\" % (key, \"\" if value is None else str(value).replace(\"\\n\", \" \")))\n",
      {efb, id});
  std::map<std::string, std::string> facts;
  std::istringstream in(out.value_or(""));
  for (std::string line; std::getline(in, line);) {
    if (const auto eq = line.find('='); eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

// Parked at San Fernando with COM1 on the tower and a novice's transit plan
// armed in the EFB: the pilot's request starts the run and is answered by one
// "transit-said" transmission (the clearance and its squawk), then the
// instructor coaches on the intercom; the read-back moves the run to its QNH
// step with its report request; the EFB's visibility drop is written into the
// simulator and its abort puts it back (TransitEnded); the last run the EFB
// stored is aborted "efb" with the pilot's words in its transcript.
int Circuit::fly_transit() {
  const std::string efb = opt_["--efb"];
  const std::string visibility = "sim/weather/region/visibility_reported_sm";
  host_.set_float(visibility, 10.0F);
  flight_.fly(1.5);
  tune_com1(120'700);
  // The EFB's commands and the run's reports age by the wall clock.
  talking_ = true;
  const auto log_has = [&](std::string_view text) {
    return read_file(data_ / "avrel-core.log").find(text) != std::string_view::npos;
  };
  std::printf("\n");
  say("[transit] the EFB has armed the plan tp-sadf-novice (a route clearance, then the QNH reported)");
  if (!flight_.fly_until([&] { return log_has("transit: waiting for the pilot to call"); }, 60)) {
    fail("the armed run never waited for the pilot's call");
    return 1;
  }
  say("[transit] AvrelCore: \"transit: waiting for the pilot to call\"");
  talking_ = false;

  // The request: one transit-said answer on COM1, then the coaching on the intercom.
  const std::size_t sounds_before = flight_.heard().size();
  const std::size_t records_before = records().size();
  if (!call({"transit-request",
             {"San Fernando Tower, LV-ABC, request transit", "Torre San Fernando, LV-ABC, solicito tránsito"},
             R"({"kind":"request_clearance","callsign":"LV-ABC"})", false, {}}))
    return 1;
  // The turn's answer (the coaching's own record may come first): one
  // transit-said transmission with the clearance's squawk.
  std::size_t answers = 0;
  std::string clearance;
  for (const auto& r : said_since(records_before)) {
    if (!field_of(r, "speaker").empty() || field_of(r, "template").empty()) continue;
    ++answers;
    if (field_of(r, "template") == "transit-said") clearance = field_of(r, "said");
  }
  const std::string squawk = spanish_ ? "cuatro cinco dos uno" : "four five two one";
  rows_.back().templ = clearance.empty() ? "(no transit-said)" : "transit-said";
  rows_.back().text = clearance;
  rows_.back().ok = answers == 1 && clearance.find(squawk) != std::string::npos;
  if (!rows_.back().ok) {
    fail("the request was not answered by one transit-said clearance with its squawk");
    return 1;
  }
  // Until the read-back the pilot is in the exchange: the clock runs at its
  // own pace, so a loaded machine's slower coaching and EFB report do not
  // age the clearance faster than a pilot would.
  talking_ = true;
  std::size_t coached = 0;
  const bool coaching = flight_.fly_until(
      [&] {
        for (std::size_t i = sounds_before; i < flight_.heard().size(); ++i) {
          if (flight_.heard()[i].bus == kBusIntercom && flight_.heard()[i].spoken()) {
            coached = i;
            return true;
          }
        }
        return false;
      },
      20);
  Row coach_row{"coaching", "-", "intercom", "", -1, coaching};
  {
    std::istringstream lines(read_file(data_ / "avrel-core.log"));
    for (std::string line; std::getline(lines, line);) {
      if (line.find("instructor: transit coaching") == std::string::npos) continue;
      const auto at = line.find("text=");
      coach_row.text = at == std::string::npos ? line : line.substr(at + 5);
    }
  }
  if (coaching) {
    const auto& h = flight_.heard()[coached];
    const fs::path wav = out_ / "02-transit-coaching.wav";
    write_wav(wav, h.samples, static_cast<std::uint32_t>(h.rate_hz));
    say(fmt::format("[transit] the instructor on the intercom (bus {}): {} ({:.2f} s): {}", h.bus, coach_row.text,
                    h.seconds(), path_text(fs::absolute(wav))));
  } else {
    say("[transit] no coaching on the intercom within 20 s of the answer");
    fail("the novice was not coached on the intercom");
  }
  rows_.push_back(coach_row);
  wait_for_quiet(1.0);
  std::map<std::string, std::string> run;
  fly_polling([&] { return (run = efb_stored_run(efb, "")).count("id") != 0; }, 60);
  const std::string id = run.count("id") != 0 ? run["id"] : "";
  say(fmt::format("[transit] the EFB stored the run {}: {}", id.empty() ? "(none)" : id, run["status"]));
  if (id.empty() || run["status"] != "in_progress") {
    fail("the EFB did not get the run in progress");
    return 1;
  }

  // The read-back completes the clearance; the QNH step comes with its report request.
  if (!call({"transit-readback",
             {"Cleared to San Fernando, squawk 4521, LV-ABC", "Autorizado a San Fernando, código 4521, LV-ABC"},
             R"({"kind":"readback","callsign":"LV-ABC","elements":[{"element":"squawk","value":4521}]})", false,
             {"readback-correct"}}))
    return 1;
  const std::string report = spanish_ ? "Notifique" : "Report";
  fly_polling(
      [&] {
        run = efb_stored_run(efb, id);
        return run["step"] == "1" && run["steps.1.status"] == "active" && !run["steps.1.said"].empty();
      },
      60);
  Row qnh_row{"qnh-step", "-", "step " + run["step"], run["steps.1.said"], -1, false};
  qnh_row.ok = run["steps.0.status"] == "done" && run["steps.0.completedBy"] == "readback" && run["step"] == "1" &&
               run["steps.1.said"].find(report) != std::string::npos;
  say(fmt::format("[transit] the run moved on: clearance {} by {}, step {} \"{}\"", run["steps.0.status"],
                  run["steps.0.completedBy"], run["step"], run["steps.1.said"]));
  rows_.push_back(qnh_row);
  if (!qnh_row.ok) {
    fail("the read-back did not move the run to its QNH step with a report request");
    return 1;
  }
  wait_for_quiet(1.0);

  // The EFB's emergency: the visibility written into the simulator.
  talking_ = true;
  const float clear = host_.get_float(visibility);
  std::printf("\n");
  say(fmt::format("[transit] the EFB posts transitEmergency visibilityDrop (the visibility is {:.1f} sm)", clear));
  efb_post(efb, R"({"commands": [{"id": "cmd-visibility-drop", "request": {"kind": "transitEmergency", "runId": ")" +
                    id + R"(", "emergency": "visibilityDrop"}}]})");
  std::string ack;
  const bool dropped = flight_.fly_until(
      [&] {
        if (ack.empty()) ack = efb_ack(efb, "cmd-visibility-drop");
        return !ack.empty() && host_.get_float(visibility) < clear;
      },
      20);
  Row drop_row{"efb-visibility", "-", "ack " + field_of(ack, "outcome"),
               fmt::format("visibility {:.1f} -> {:.2f} sm", clear, host_.get_float(visibility)), -1, false};
  drop_row.ok = dropped && field_of(ack, "outcome") == "spoken";
  say(fmt::format("[transit] the EFB's acknowledgement: {}; {}", ack.empty() ? "(none)" : ack, drop_row.text));
  rows_.push_back(drop_row);
  if (!drop_row.ok) {
    fail("the visibility drop was not acknowledged and written into the simulator");
    return 1;
  }

  // The EFB's abort: the run ends, the simulator is put back, the last report aborted "efb".
  say("[transit] the EFB posts transitAbort");
  efb_post(efb, R"({"commands": [{"id": "cmd-abort-run", "request": {"kind": "transitAbort", "runId": ")" + id +
                    R"("}}]})");
  ack.clear();
  const bool restored = flight_.fly_until(
      [&] {
        if (ack.empty()) ack = efb_ack(efb, "cmd-abort-run");
        return !ack.empty() && host_.get_float(visibility) == clear;
      },
      20);
  fly_polling([&] { return (run = efb_stored_run(efb, id))["status"] == "aborted"; }, 60);
  Row abort_row{"efb-abort", "-", "ack " + field_of(ack, "outcome"),
                fmt::format("visibility back to {:.1f} sm; run {} by {}, {} transcript lines", host_.get_float(visibility),
                            run["status"], run["abortReason"], run["lines"]),
                -1, false};
  const std::string callsign_heard = "lv-abc";
  abort_row.ok = restored && field_of(ack, "outcome") == "spoken" && run["status"] == "aborted" &&
                 run["abortReason"] == "efb" && run["language"] == opt_["--language"] &&
                 run["pilot"].find(callsign_heard) != std::string::npos;
  say(fmt::format("[transit] the EFB's acknowledgement: {}; {}", ack.empty() ? "(none)" : ack, abort_row.text));
  say(fmt::format("[transit] the pilot's words in the run's transcript: {}", run["pilot"]));
  rows_.push_back(abort_row);
  talking_ = false;
  if (!abort_row.ok) fail("the abort did not put the simulator back or the EFB's last report is not aborted \"efb\"");
  return failed() ? 1 : 0;
}

// ---- the instructor on the intercom: notes to remember, a radio call made for the pilot ----

// The notes a memory file holds: its lines that are neither comments nor blank.
std::vector<std::string> memory_notes(const fs::path& file) {
  std::vector<std::string> notes;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.front() != '#') notes.push_back(line);
  }
  return notes;
}

// A note line as the memory file keeps it: "YYYY-MM-DD text".
bool dated_line(const std::string& line, const std::string& text) {
  if (line.size() < 11 || line[4] != '-' || line[7] != '-' || line[10] != ' ') return false;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return line.substr(11) == text;
}

// What the stand-in's speech route was asked to say `text` with: its voice,
// speed and instructions, as one line; empty when it was never asked.
std::string speech_request_for(const std::string& service, const std::string& text) {
  return python_out("import base64, json, sys, urllib.request as u\n"
                    "log = json.load(u.urlopen(sys.argv[1] + \"/_standin/requests\", timeout=5))\n"
                    "for r in log:\n"
                    "    if r.get(\"path\") != \"/v1/audio/speech\": continue\n"
                    "    b = json.loads(base64.b64decode(r.get(\"body\") or \"\") or b\"{}\")\n"
                    "    if b.get(\"input\") == sys.argv[2]:\n"
                    "        print(\"voice=%s speed=%s instructions=%s\" % (b.get(\"voice\"), b.get(\"speed\"),"
                    " b.get(\"instructions\")), end=\"\")\n"
                    "        break",
                    {service, text})
      .value_or("");
}

// Parked at stand P1 with COM1 on ground, the pilot keys the interphone:
// notes for the instructor to remember (one, one the model distils into two
// lines, two at once), each confirmed on the intercom bus and filed in the
// memory file; then a radio call the instructor makes for the pilot, heard on
// the COM1 bus in the pilot voice, with the controller's answer after it.
int Circuit::fly_intercom() {
  const bool es = spanish_;
  const fs::path memory = opt_["--memory"];
  const std::string noted = es ? "Anotado: " : "Noted: ";
  flight_.fly(1.5);
  tune_com1(121'650);
  std::printf("\n");
  say(fmt::format("parked at stand P1, COM1 on ground; the instructor's memory file: {}", path_text(memory)));

  // The file after each note: every line dated, the texts as expected.
  const auto file_holds = [&](const std::vector<std::string>& texts) {
    const auto notes = memory_notes(memory);
    for (const auto& n : notes) say(fmt::format("[memory] {}", n));
    bool ok = notes.size() == texts.size();
    for (std::size_t i = 0; ok && i < texts.size(); ++i) ok = dated_line(notes[i], texts[i]);
    if (!ok) say(fmt::format("[memory] expected {} dated line(s): {}", texts.size(), fmt::join(texts, " | ")));
    return ok;
  };
  std::vector<std::string> filed;

  // One note, distilled by the model: "Noted: …" on the intercom, one dated line.
  const std::string fuel = es ? "La tapa de combustible está dura." : "The fuel cap is stiff.";
  if (!call({"note", {"Remember this: the fuel cap is stiff", "Recordá esto: la tapa de combustible está dura"}, fuel,
             true, {"remember"}}))
    return 1;
  filed.push_back(fuel);
  if (rows_.back().text != noted + fuel) fail("the note's confirmation is not the stored note");
  if (!file_holds(filed)) fail("the note was not filed as one dated line");

  // The model answers with two lines: the file still gets one.
  const std::string brake = es ? "El freno izquierdo tira.\nRevisarlo antes de rodar." : "The left brake pulls.\nCheck it before taxiing.";
  const std::string brake_line = es ? "El freno izquierdo tira. Revisarlo antes de rodar." : "The left brake pulls. Check it before taxiing.";
  if (!call({"two-line-note", {"Remember that the left brake pulls", "Acordate de que el freno izquierdo tira"}, brake,
             true, {"remember"}}))
    return 1;
  filed.push_back(brake_line);
  if (rows_.back().text != noted + brake_line) fail("the two-line note's confirmation is not one line");
  if (!file_holds(filed)) fail("the two-line note was not filed as one dated line");
  if (failed()) return 1;

  // Two notes at once: the first one's distillation is held back by the
  // model stand-in until the second has been said and distilled (however
  // slowly a loaded machine says it), and a second more while it is stored.
  const std::string oil = es ? "Aceite: seis cuartos." : "Oil: six quarts.";
  const std::string flaps = es ? "Los flaps chillan al bajarlos." : "The flaps squeal going down.";
  const std::string script =
      fmt::format(R"({{"route": "POST /v1/chat/completions", "answers": [{{"content": {}, "hold_until_next": true, "delay_ms": 1000}}, {{"content": {}}}]}})",
                  json_text(oil), json_text(flaps));
  if (!python_out("import sys, urllib.request as u\n"
                  "u.urlopen(u.Request(sys.argv[1] + \"/_standin/script\", data=sys.argv[2].encode(), method=\"POST\"),"
                  " timeout=5).read()",
                  {opt_["--service"], script})) {
    fail("the model stand-in did not take its script");
    return 1;
  }
  const std::vector<Call> pair = {
      {"note-at-once-1", {"Remember this: the oil takes six quarts", "Recordá esto: el aceite lleva seis cuartos"}, "", true, {}},
      {"note-at-once-2", {"Remember this: the flaps squeal going down", "Recordá esto: los flaps chillan al bajarlos"}, "", true, {}}};
  wait_for_quiet(1.0);
  const std::size_t records_before = records().size();
  talking_ = true;
  for (const auto& c : pair) {
    const fs::path wav = recording(c);
    const std::size_t verdicts_before = verdicts().size();
    tell_standin(c, wav);
    std::printf("\n");
    say(fmt::format("[{}] the pilot on the intercom: \"{}\"", c.id, c.words.in(spanish_)));
    put_on_microphone(wav);
    host_.command_begin("avrelatc/interphone");
    flight_.fly(std::max(0.5, wav_seconds(wav).value_or(2.0) - 0.2));
    host_.command_end("avrelatc/interphone");
    // The next note is said as soon as this one has been heard.
    if (!flight_.fly_until([&] { return verdicts().size() > verdicts_before; }, 15)) {
      fail(fmt::format("step {}: the recogniser was not asked", c.id));
      return 1;
    }
    const bool ok = verdicts().back().find("\"ok\":true") != std::string::npos;
    say(fmt::format("the stand-in's recogniser: {}", ok ? "the call as spoken" : "NOT the call"));
    if (!ok) fail(fmt::format("step {}: the recogniser heard noise", c.id));
  }
  std::vector<std::string> confirmations;
  flight_.fly_until(
      [&] {
        confirmations.clear();
        const auto all = records();
        for (std::size_t i = records_before; i < all.size(); ++i) {
          if (field_of(all[i], "what") == "remember") confirmations.push_back(field_of(all[i], "said"));
        }
        return confirmations.size() >= 2;
      },
      90);
  wait_for_quiet(1.0);
  talking_ = false;
  for (const auto& c : confirmations) say(fmt::format("answer: remember \"{}\"", c));
  // The second was stored while the first was still being distilled.
  const bool both = confirmations == std::vector<std::string>{noted + flaps, noted + oil};
  rows_.push_back(Row{"notes-at-once", "ok", "remember x2", fmt::format("{}", fmt::join(confirmations, " / ")), -1, both});
  filed.push_back(flaps);
  filed.push_back(oil);
  if (!both) fail("two notes at once were not both confirmed, the second first");
  if (!file_holds(filed)) fail("two notes at once were not both kept");
  own_seen_ = records().size();
  if (failed()) return 1;

  // A radio call made for the pilot: the instructor calls ground in the pilot
  // voice on COM1 and the controller answers there; the chain goes on until
  // the controller's answer `last` (each step a record and a COM1 sound).
  struct Said {
    std::string speaker, templ, text;
  };
  const auto ask_for_call = [&](const Call& ask, const std::string& last, std::size_t transmissions) {
    std::printf("\n");
    const std::size_t before = records().size();
    const std::size_t sounds_before = flight_.heard().size();
    const fs::path wav = recording(ask);
    tell_standin(ask, wav);
    talking_ = true;
    say(fmt::format("[{}] the pilot on the intercom: \"{}\"", ask.id, ask.words.in(spanish_)));
    put_on_microphone(wav);
    host_.command_begin("avrelatc/interphone");
    flight_.fly(std::max(0.5, wav_seconds(wav).value_or(2.0) - 0.2));
    host_.command_end("avrelatc/interphone");
    const auto release = Clock::now();
    std::vector<Said> chain;
    std::size_t com1 = 0;
    const bool done = flight_.fly_until(
        [&] {
          chain.clear();
          const auto all = records();
          for (std::size_t i = before; i < all.size(); ++i) {
            Said r{field_of(all[i], "speaker"), field_of(all[i], "template"), field_of(all[i], "said")};
            if (r.speaker == "instructor-on-radio" || (r.speaker.empty() && !r.templ.empty() && !chain.empty())) {
              chain.push_back(std::move(r));
            }
          }
          com1 = 0;
          for (std::size_t i = sounds_before; i < flight_.heard().size(); ++i) {
            com1 += flight_.heard()[i].bus == kBusCom1 && flight_.heard()[i].spoken() ? 1U : 0U;
          }
          return !chain.empty() && chain.back().speaker.empty() && chain.back().templ == last && com1 >= transmissions;
        },
        40);
    // The last answer heard out, and whatever the instructor says after it
    // (on COM1 and the intercom).
    const auto quiet_until = [&] {
      Clock::time_point until{};
      for (std::size_t i = sounds_before; i < flight_.heard().size(); ++i) {
        const auto& h = flight_.heard()[i];
        if (h.loop || (h.bus != kBusCom1 && h.bus != kBusIntercom)) continue;
        until = std::max(until, flight_.heard_at(i) + std::chrono::duration_cast<Clock::duration>(
                                                            std::chrono::duration<double>(h.seconds())));
      }
      return until;
    };
    const auto quiet_from = Clock::now();
    while (seconds_since(quiet_from) < 20 && Clock::now() < quiet_until() + std::chrono::milliseconds(1500)) flight_.fly(0.1);
    talking_ = false;
    own_seen_ = records().size();
    const bool heard_ok = verdicts().back().find("\"ok\":true") != std::string::npos;
    say(fmt::format("the stand-in's recogniser: {}", heard_ok ? "the call as spoken" : "NOT the call"));
    std::size_t first = sounds_before;
    while (first < flight_.heard().size() && !(flight_.heard()[first].bus == kBusCom1 && flight_.heard()[first].spoken())) {
      ++first;
    }
    double after = -1;
    if (first < flight_.heard().size()) {
      after = std::chrono::duration<double>(flight_.heard_at(first) - release).count();
      const auto& h = flight_.heard()[first];
      const fs::path kept = out_ / fmt::format("{:02}-{}-com1.wav", count_, ask.id);
      write_wav(kept, flight_.bus_from(first, h.rate_hz, kBusCom1), static_cast<std::uint32_t>(h.rate_hz));
      say(fmt::format("[{}] the COM1 bus from {:.2f} s after the release, {} transmission(s): {}", ask.id, after, com1,
                      path_text(fs::absolute(kept))));
    }
    bool voiced = true;
    for (std::size_t i = 0; i < chain.size(); ++i) {
      const auto& r = chain[i];
      say(fmt::format("[{}] {} on COM1: {} \"{}\"", ask.id, r.speaker.empty() ? "the controller" : r.speaker, r.templ, r.text));
      rows_.push_back(Row{i == 0 ? ask.id : r.speaker.empty() ? "(controller)" : "(instructor)", i == 0 ? (heard_ok ? "ok" : "noise") : "-",
                          r.templ, r.text, i == 0 ? after : -1, true});
      if (r.speaker.empty()) continue;
      // The pilot voice is what the voice service is asked for, with the
      // words as the core prepares them for it ("QNH" said as letters).
      const auto language = spanish_ ? avrel::phraseology::Language::Spanish : avrel::phraseology::Language::English;
      const std::string voice = speech_request_for(
          opt_["--service"], avrel::phraseology::spoken::for_synthesis(
                                 avrel::phraseology::spoken::speakable_text(r.text, language), language));
      say(fmt::format("[{}] the voice asked for it: {}", ask.id, voice.empty() ? "(none)" : voice));
      if (voice.find("instructions=Speak as a pilot making a radio call") == std::string::npos) {
        voiced = false;
        rows_.back().ok = false;
      }
    }
    if (!done) fail(fmt::format("step {}: the chain did not reach the controller's {} on COM1", ask.id, last));
    if (!heard_ok) fail(fmt::format("step {}: the recogniser heard noise", ask.id));
    if (!voiced) fail(fmt::format("step {}: the instructor's calls were not asked in the pilot voice", ask.id));
    if (!done) rows_.push_back(Row{ask.id, heard_ok ? "ok" : "noise", "", "", after, false});
    return std::pair{chain, sounds_before};
  };
  const auto templates = [](const std::vector<Said>& chain) {
    std::vector<std::string> out;
    for (const auto& r : chain) out.push_back((r.speaker.empty() ? "controller " : "instructor ") + r.templ);
    return out;
  };
  const Call ask{"ask-taxi", {"Ask ground for taxi", "Pedile rodaje a superficie"},
                 R"({"kind":"readback","callsign":"LV-ABC","elements":[{"element":"runway","value":"23"}]})", true, {}};

  // The call says where the aeroplane is (stand P1), so ground clears it at
  // once: the instructor reads the clearance back in the pilot voice (with the
  // hold-short), and the controller's "read-back correct" ends the chain.
  // Where the rules leave the read-back to the model, the stand-in reads it as one.
  const auto chain = ask_for_call(ask, "readback-correct", 4).first;
  if (failed()) return 1;
  if (templates(chain) != std::vector<std::string>{"instructor pilot-taxi-request", "controller taxi-clearance",
                                                   "instructor pilot-readback-taxi", "controller readback-correct"}) {
    fail("the instructor's taxi request was not cleared, read back and found correct");
    return 1;
  }
  const std::string where = spanish_ ? "en plataforma Papa Uno" : "at stand Papa One";
  if (chain.front().text.find(where) == std::string::npos) {
    fail("the instructor's taxi request did not say where the aeroplane is");
    return 1;
  }
  return 0;
}

}  // namespace

int list_calls(const std::string& file, const std::string& language) {
  if (language != "en" && language != "es") {
    std::fprintf(stderr, "flight-demo: the language is en or es.\n");
    return 2;
  }
  std::ofstream out(path_of_text(file), std::ios::binary | std::ios::trunc);
  for (const auto& c : circuit_calls(language == "es")) out << c.id << '\t' << c.words.in(language == "es") << '\n';
  out.close();
  if (!out) {
    std::fprintf(stderr, "flight-demo: could not write %s.\n", file.c_str());
    return 1;
  }
  return 0;
}

int fly_circuit(std::map<std::string, std::string>& opt) {
  namespace env = avrel::platform::environment;
  opt.try_emplace("--time-scale", "6");
  opt.try_emplace("--capture-fault", "none");
  for (const char* need : {"--plugin", "--service", "--xplane-root", "--out-dir", "--call-file", "--capture", "--work"}) {
    if (!opt.contains(need)) {
      std::fprintf(stderr, "flight-demo: %s is missing for the circuit.\n", need);
      return 2;
    }
  }
  if (!opt.contains("--say") && !opt.contains("--recordings")) {
    std::fprintf(stderr, "flight-demo: the circuit needs --say (the pilot's voice) or --recordings (its calls rendered).\n");
    return 2;
  }
  const std::string& mode = opt["--circuit"];
  if (mode != "full" && mode != "short" && !can_run_python()) {
    std::fprintf(stderr, "flight-demo: the %s flight asks its stand-ins through python3, which this build cannot start; "
                 "only the full and the short circuit fly here.\n", mode.c_str());
    return 2;
  }
  const fs::path work = opt["--work"];
  const fs::path data = data_folder(opt, work);
  std::error_code ec;
  fs::remove_all(data, ec);
  fs::create_directories(work / "appdata", ec);
  fs::create_directories(opt["--out-dir"], ec);
  // The microphone starts with a moment of silence.
  write_wav(path_of_text(opt["--capture"]), std::vector<std::int16_t>(1600, 0), 16'000);
  set_core_environment(opt, work, opt["--capture"]);
  env::set_variable("AVREL_CAPTURE_WAV_ONCE", "1");
  if (opt.contains("--efb")) {
    // The EFB stand-in on 127.0.0.1, with the live link switched on.
    env::set_variable("AVREL_EFB_API_URL", opt["--efb"]);
    env::set_variable("AVREL_EFB_API_KEY", "efb-standin-flight-demo");
    fs::create_directories(data, ec);
    std::ofstream(data / "settings.conf")
        << "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\nefb_live = on\n";
    // Reports every second, so the acknowledgement comes back soon after the words.
    if (!efb_post(opt["--efb"], R"({"pollMs": 1000})")) {
      std::fprintf(stderr, "flight-demo: the EFB stand-in at %s did not answer.\n", opt["--efb"].c_str());
      return 1;
    }
  }
  if (opt["--circuit"] == "transit") {
    // The EFB's plans and its arm: a novice's plan at San Fernando, the
    // route clearance (read back) and the QNH (reported).
    fs::create_directories(data, ec);
    std::ofstream(data / "settings.conf") << "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\n"
                                             "efb_live = on\nefb_sync = full\nlanguage = "
                                          << opt["--language"] << "\n";
    const std::string plans =
        R"({"plans": [{"id": "tp-sadf-novice", "name": "San Fernando circuit", "departure": "SADF", )"
        R"("destination": "SADF", "pilotLevel": "novice", "steps": [)"
        R"({"id": "st-clearance", "action": {"kind": "clearance", "limit": "SADF", "squawk": "4521"}}, )"
        R"({"id": "st-qnh", "action": {"kind": "command", "command": {"kind": "qnh"}}, "completion": "report"}]}]})";
    if (!opt.contains("--efb") || !efb_post_to(opt["--efb"], "/_standin/plans", plans) ||
        !efb_post(opt["--efb"],
                  R"({"pollMs": 1000, "transit": {"planId": "tp-sadf-novice", "armedAt": "2026-03-02T08:00:00.000Z"}})")) {
      std::fprintf(stderr, "flight-demo: the EFB stand-in did not take the transit plan and its arm.\n");
      return 1;
    }
  }
  if (opt["--circuit"] == "chatter") {
    // A busy frequency whose level comes from the live-traffic density: 35
    // flights around the field, counted at the stand-in's Flightradar24 route.
    env::set_variable("AVREL_REAL_TRAFFIC", "on");
    env::set_variable("FLIGHTRADAR24_API_KEY", "fr24-standin-flight-demo");
    // The radio queue's account of the chatter dropped at a key press.
    env::set_variable("AVREL_LOG", "info,AvrelCore::radio=debug");
    fs::create_directories(data, ec);
    std::ofstream(data / "settings.conf")
        << "# settings-format: 2\nnetwork_weather = off\nreal_traffic = on\ntraffic = busy\n";
    if (!python_out("import sys, urllib.request as u\n"
                    "u.urlopen(u.Request(sys.argv[1] + \"/_standin/script\", data=sys.argv[2].encode(), method=\"POST\"),"
                    " timeout=5).read()",
                    {opt["--service"],
                     R"({"route": "GET /api/live/flight-positions/light", "answers": [{"count": 35}, {"count": 35}, {"count": 35}]})"})) {
      std::fprintf(stderr, "flight-demo: the service stand-in at %s did not answer.\n", opt["--service"].c_str());
      return 1;
    }
  }
  if (opt["--circuit"] == "intercom") {
    // The instructor's notes go to a memory file of the flight's own, empty at the start.
    const fs::path memory = work / "instructor-memory.txt";
    fs::remove(memory, ec);
    env::set_variable("AVREL_MEMORY_FILE", path_text(memory));
    opt["--memory"] = path_text(memory);
    fs::create_directories(data, ec);
    std::ofstream(data / "settings.conf")
        << "# settings-format: 2\nnetwork_weather = off\nreal_traffic = off\ntraffic = off\ninstructor_radio = on\n";
  }
  const fs::path core_log = data / "avrel-core.log";

  const int own_stderr = quiet_stderr(work / "core-stderr.log");
  FakeHost& host = FakeHost::get();
  host.reset();
  host.grant_symbols(true, true);
  host.set_real_time(true);
  place_at_sadf(host);
  say(fmt::format("X-Plane (fake host) loads {}", opt["--plugin"]));
  if (!host.load(opt["--plugin"])) {
    std::fprintf(stderr, "flight-demo: the plug-in at %s could not be loaded and started.\n", opt["--plugin"].c_str());
    return 1;
  }
  host.enable();
  Flight flight(host);
  const auto log_has = [&](std::string_view text) { return read_file(core_log).find(text) != std::string::npos; };
  int status = 0;
  std::string failure;
  const auto boot = Clock::now();
  Circuit circuit(opt, host, flight);
  if (!flight.fly_until([&] { return host.get_int("avrelatc/status/sidecar_connected") == 1; }, 60) ||
      !flight.fly_until([&] { return log_has("voice pipeline ready") || log_has("voice pipeline unavailable"); }, 60) ||
      !log_has("voice pipeline ready")) {
    say("AvrelCore did not connect with its voice pipeline ready (see its log)");
    status = 1;
  } else {
    say(fmt::format("AvrelCore connected and its voice pipeline is ready after {:.1f} s", seconds_since(boot)));
    status = mode == "efb"       ? circuit.fly_efb()
             : mode == "atis"    ? circuit.fly_atis()
             : mode == "chatter" ? circuit.fly_chatter()
             : mode == "transit" ? circuit.fly_transit()
             : mode == "intercom" ? circuit.fly_intercom()
                                 : circuit.fly(mode == "short");
    if (status == 0 && !circuit.failure().empty()) status = 1;
    failure = circuit.failure();
  }
  host.disable();
  host.stop();
  host.unload();
  restore_stderr(own_stderr);
  circuit.print_summary();
  if (status != 0) {
    std::printf("\n== the last lines of AvrelCore's log (%s)\n", path_text(core_log).c_str());
    std::istringstream lines(read_file(core_log));
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) {
      if (line.find("  state  ") == std::string::npos) all.push_back(line);
    }
    for (std::size_t i = all.size() > 60 ? all.size() - 60 : 0; i < all.size(); ++i) std::printf("%s\n", all[i].c_str());
  }
  const std::string flown = opt["--circuit"] == "efb"       ? "EFB live link"
                            : opt["--circuit"] == "atis"    ? "ATIS at Ezeiza"
                            : opt["--circuit"] == "chatter" ? "traffic chatter"
                            : opt["--circuit"] == "transit" ? "transit run"
                            : opt["--circuit"] == "intercom" ? "the instructor on the intercom"
                                                            : opt["--circuit"] + " circuit";
  std::printf("\n== flight demo (%s, %s): %s%s\n", flown.c_str(), opt["--language"].c_str(),
              status == 0 ? "ok" : "FAILED", failure.empty() ? "" : (": " + failure).c_str());
  return status;
}
