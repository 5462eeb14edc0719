/*
 * Turns replay script text into commands and flight state in two stages. parse_line splits a line
 * into words, picks the command by the first one and keeps either the free text after it or a list
 * of key=value pairs, without checking what the keys mean. apply_values gives such pairs their
 * meaning and writes them to two pictures of one flight: the responder's snapshot, largely in
 * feet, knots and kilohertz, and the simulator state in its own units. A key that both pictures
 * hold has to update both. Refused text comes back as an error sentence.
 */
#include "script.hpp"

#include <avrel/atc/elapsed.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/navdata/geodesy.hpp>

#include <array>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace avrel::tools::replay {

// The words are views into line, so they are valid only while its text lives. Carriage returns
// count as spaces, which lets scripts with Windows line ends parse alike.
std::vector<std::string_view> script_words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
      ++i;
    }
    const std::size_t b = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      ++i;
    }
    // Trailing blanks make a last pass with nothing between b and i; this test keeps that from
    // becoming an empty word.
    if (i > b) {
      out.push_back(line.substr(b, i - b));
    }
  }
  return out;
}

// Takes the whole text or nothing: "12kt" stops short of the end and is refused. from_chars also
// reads "inf" and "nan", which the isfinite test turns away, so callers can compare ranges without
// thinking of them.
std::optional<double> finite_number(std::string_view text) {
  double v = 0.0;
  const auto* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, v);
  if (ec != std::errc() || p != end || !std::isfinite(v)) {
    return std::nullopt;
  }
  return v;
}

namespace {

// Without a colon the text is a plain count of seconds. With colons, each part multiplies the
// total so far by 60: "12:30:15" goes 12, then 750, then 45015 seconds.
std::optional<double> zulu(std::string_view text) {
  if (text.find(':') == std::string_view::npos) {
    return finite_number(text);
  }
  double total = 0.0;
  int parts = 0;
  while (!text.empty()) {
    const auto colon = text.find(':');
    const auto part = finite_number(text.substr(0, colon));
    if (!part || *part < 0.0) {
      return std::nullopt;
    }
    total = total * 60.0 + *part;
    ++parts;
    text = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  }
  // Three parts are the most a time can have; a fourth would multiply the hours by 60 once more.
  if (parts > 3) {
    return std::nullopt;
  }
  return total;
}

template <class Int>
std::optional<Int> whole(std::optional<double> v, double lo, double hi) {
  // The range is tested before rounding, so with a top of 1100 the value 1100.4 is refused, while
  // 1013.25 passes and becomes 1013. The limits must fit Int.
  if (!v || *v < lo || *v > hi) {
    return std::nullopt;
  }
  return common::saturating_cast<Int>(std::round(*v));
}

std::string bad(std::string_view key, std::string_view value) {
  return "the state value " + std::string(key) + "=" + std::string(value) + " is not understood.";
}

// "lat,lon,alt,vs;lat,lon,alt,vs..." (altitude in feet above sea level, vertical
// speed in feet per minute); "none" is the empty list.
std::optional<std::vector<core::responder::TrafficTarget>> traffic_list(std::string_view text) {
  std::vector<core::responder::TrafficTarget> out;
  // An empty list is a valid answer and differs from nullopt, which means the text was malformed.
  if (text == "none") {
    return out;
  }
  while (!text.empty()) {
    const auto semi = text.find(';');
    const std::string_view one = text.substr(0, semi);
    // Cut off before the fields are read, so the loop always moves on. A semicolon at the very end
    // leaves nothing and ends the loop.
    text = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
    std::array<double, 4> f{};
    std::string_view rest = one;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const auto comma = rest.find(',');
      // The first three fields must be followed by a comma and the fourth must not.
      // "41.3,2.1,3000" fails at the third field, and a fifth value fails at the fourth.
      if ((comma == std::string_view::npos) != (i + 1 == f.size())) {
        return std::nullopt;
      }
      const auto n = finite_number(rest.substr(0, comma));
      if (!n) {
        return std::nullopt;
      }
      f[i] = *n;
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    // One impossible position refuses the whole list, not just that aircraft.
    if (!navdata::checked_position(f[0], f[1])) {
      return std::nullopt;
    }
    core::responder::TrafficTarget t;
    t.lat = f[0];
    t.lon = f[1];
    t.altitude_ft = f[2];
    t.vertical_speed_fpm = f[3];
    out.push_back(t);
  }
  return out;
}

// Feet are divided by this to give metres: alt=1000 becomes 304.8 m.
constexpr double kFeetPerMetre = 3.280839895;

// The snapshot's motion keys, in the simulator's own units.
void mirror_motion(ipc::SimState& sim, std::string_view key, double v) {
  if (key == "alt") {
    sim.position.elevation_m = v / kFeetPerMetre;
  } else if (key == "agl") {
    sim.position.agl_m = static_cast<float>(v / kFeetPerMetre);
  } else if (key == "gs") {
    // 1.943844 knots make one metre per second, so gs=97.1922 is stored as 50.
    sim.position.groundspeed_ms = static_cast<float>(v / 1.943844);
  } else if (key == "hdg") {
    // The script has a single heading, which fills both the magnetic and the true field.
    sim.position.heading_mag_deg = static_cast<float>(v);
    sim.position.heading_true_deg = static_cast<float>(v);
  } else {
    // What is left is "vs": the caller passes only the five motion keys. A sixth key sent here
    // would land in the vertical speed unless it had its own branch.
    sim.position.vertical_speed_fpm = static_cast<float>(v);
  }
}

// The phase by its wire name, any case ("taxi", "Cruise"); unknown otherwise.
ipc::FlightPhase phase_of(std::string_view name) {
  // Walks the enumerators by number, so they must run without gaps from unknown to go_around. A
  // phase added after go_around would not be found.
  for (auto p = static_cast<int>(ipc::FlightPhase::unknown); p <= static_cast<int>(ipc::FlightPhase::go_around); ++p) {
    const auto phase = static_cast<ipc::FlightPhase>(p);
    const std::string_view wire = ipc::flight_phase_name(phase);
    // The sizes are compared first because std::equal takes its length from the wire name alone
    // and could otherwise read past the end of a shorter name.
    if (wire.size() == name.size() &&
        std::equal(wire.begin(), wire.end(), name.begin(), [](char a, char b) { return a == (b | 0x20); })) {
      return phase;
    }
  }
  return ipc::FlightPhase::unknown;
}

std::optional<bool> flag(std::string_view value) {
  if (value == "0" || value == "1") {
    return value == "1";
  }
  return std::nullopt;
}

// The keys only the instructor's sample reads: none for another key, else
// whether the value was understood.
std::optional<bool> apply_sim_only(ipc::SimState& sim, std::string_view key, std::string_view value,
                                   std::optional<double> v) {
  // Writes the field only when the value was a number; the false it returns otherwise becomes the
  // caller's error sentence.
  const auto as_float = [&](float& field) {
    if (!v) {
      return false;
    }
    field = static_cast<float>(*v);
    return true;
  };
  if (key == "com2" || key == "standby" || key == "standby2") {
    if (!v || *v < 0.0) {
      return false;
    }
    // A decimal point marks megahertz, its absence kilohertz. Both "121.5" and "121500" give
    // 121500 kHz and are stored as 121500000 Hz; the rounding removes the small error of the
    // binary fraction.
    const double khz = value.find('.') != std::string_view::npos ? *v * 1000.0 : *v;
    (key == "com2" ? sim.radios.com2_hz : key == "standby" ? sim.radios.com1_standby_hz : sim.radios.com2_standby_hz) =
        common::saturating_cast<std::int32_t>(std::round(khz * 1000.0));
    return true;
  }
  if (key == "audio_com2") {
    if (value != "0" && value != "1") {
      return false;
    }
    sim.radios.audio_com2 = value == "1";
    return true;
  }
  if (key == "bank") {
    // Either angle alone marks the attitude as known; the other angle keeps the value it had.
    sim.position.attitude_known = true;
    return as_float(sim.position.roll_deg);
  }
  if (key == "pitch") {
    sim.position.attitude_known = true;
    return as_float(sim.position.pitch_deg);
  }
  if (key == "ias") return as_float(sim.position.indicated_airspeed_kt);
  if (key == "flaps") return as_float(sim.aircraft.flap_deploy_ratio);
  if (key == "brake") return as_float(sim.aircraft.parking_brake);
  if (key == "fuel") return as_float(sim.aircraft.fuel_kg);
  if (key == "vne") return as_float(sim.avionics.vne_kt);
  if (key == "vno") return as_float(sim.avionics.vno_kt);
  if (key == "vfe") return as_float(sim.avionics.vfe_kt);
  if (key == "vso") return as_float(sim.avionics.vso_kt);
  if (key == "flow") {
    if (!v || *v < 0.0) {
      return false;
    }
    // The script gives the flow per hour and the simulator state holds it per second: flow=36
    // becomes 0.01.
    sim.avionics.fuel_flow_kg_s = static_cast<float>(*v / 3600.0);
    return true;
  }
  if (key == "trim") {
    if (!v) {
      return false;
    }
    sim.systems.elevator_trim_ratio = static_cast<float>(*v);
    return true;
  }
  if (key == "tanks") {
    // The value is "left/right", so v is empty for it and the two halves are parsed here.
    const auto slash = value.find('/');
    const auto left = slash == std::string_view::npos ? std::nullopt : finite_number(value.substr(0, slash));
    const auto right = slash == std::string_view::npos ? std::nullopt : finite_number(value.substr(slash + 1));
    if (!left || !right) {
      return false;
    }
    // Replaces the whole tank list. "40/35" gives 40 paired with -1 for the left side and 35
    // paired with 1 for the right.
    sim.systems.fuel_tanks = {{static_cast<float>(*left), -1.0F}, {static_cast<float>(*right), 1.0F}};
    return true;
  }
  if (key == "stall" || key == "paused") {
    const auto f = flag(value);
    if (!f) {
      return false;
    }
    (key == "stall" ? sim.avionics.stall_warning : sim.paused) = *f;
    return true;
  }
  if (key == "gear") {
    if (value != "up" && value != "down" && value != "fixed") {
      return false;
    }
    // Two facts come from one word: "up" is retractable and not deployed, "down" is retractable
    // and deployed, "fixed" is deployed but not retractable.
    sim.avionics.gear_retractable = value != "fixed";
    sim.aircraft.gear_deployed = value != "up";
    return true;
  }
  if (key == "engines") {
    // The upper limit is the largest value the 8-bit count can hold.
    const auto n = whole<std::uint8_t>(v, 0.0, 255.0);
    if (!n) {
      return false;
    }
    sim.aircraft.engines_running = *n;
    return true;
  }
  // Empty, unlike false, tells apply_values that the key is not one of these and that it should
  // try its own.
  return std::nullopt;
}

}  // namespace

std::expected<std::optional<Command>, std::string> parse_line(std::string_view line) {
  const auto w = script_words(line);
  if (w.empty() || w.front().starts_with('#')) {
    // A blank line or a comment succeeds without a command, so the caller must test the inner
    // optional as well as the expected.
    return std::optional<Command>();
  }
  Command c;
  const std::string_view verb = w.front();
  if (verb == "debrief") {
    if (w.size() > 1) return std::unexpected("debrief takes nothing after it.");
    c.kind = Command::Kind::Debrief;
    return c;
  }
  if (verb == "steer") {
    c.kind = Command::Kind::Steer;
    // Only blanks can stand before the first word, so find returns that word's own position even
    // if it occurs again later.
    const std::string_view after = line.substr(line.find(verb) + verb.size());
    const auto first = after.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::unexpected("steer takes words after it.");
    // The text is cut from the line rather than joined from the words, which keeps its inner
    // spacing. After "steer", "  turn left " has its first letter at 2 and its last at 10, so 10 -
    // 2 + 1 = 9 characters are kept.
    c.text = std::string(after.substr(first, after.find_last_not_of(" \r\t") - first + 1));
    return c;
  }
  if (verb == "brief" || verb == "check") {
    c.kind = verb == "brief" ? Command::Kind::Brief : Command::Kind::Check;
    const std::string_view after = line.substr(line.find(verb) + verb.size());
    const auto first = after.find_first_not_of(" \t");
    // Unlike steer, these two verbs may stand alone, and their text is then empty.
    c.text = first == std::string_view::npos ? std::string() : std::string(after.substr(first, after.find_last_not_of(" \r\t") - first + 1));
    return c;
  }
  if (verb == "say" || verb == "where" || verb == "instruct" || verb == "drill" || verb == "guide" ||
      verb == "recognise" || verb == "relay" || verb == "ask" || verb == "intercom" || verb == "radio" ||
      verb == "controller") {
    // Instruct is the fallback of this chain. A verb added to the condition above without its own
    // link here would be taken as an instruct command.
    c.kind = verb == "say"         ? Command::Kind::Say
             : verb == "where"     ? Command::Kind::Where
             : verb == "drill"     ? Command::Kind::Drill
             : verb == "guide"     ? Command::Kind::Guide
             : verb == "recognise" ? Command::Kind::Recognise
             : verb == "relay"     ? Command::Kind::Relay
             : verb == "ask"       ? Command::Kind::Ask
             : verb == "intercom"  ? Command::Kind::Intercom
             : verb == "radio"     ? Command::Kind::Radio
             : verb == "controller" ? Command::Kind::Controller
                                   : Command::Kind::Instruct;
    const auto at = line.find(verb) + verb.size();
    std::string_view rest = line.substr(at);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) {
      rest.remove_prefix(1);
    }
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ')) {
      rest.remove_suffix(1);
    }
    // The text may be empty here; a command that needs words has to refuse that itself, as
    // relay_call does.
    c.text = std::string(rest);
    return c;
  }
  if (verb == "com1") {
    if (w.size() != 1) {
      return std::unexpected("com1 takes nothing after it.");
    }
    c.kind = Command::Kind::Com1;
    return c;
  }
  if (verb == "reconnect") {
    if (w.size() != 1) {
      return std::unexpected("reconnect takes nothing after it.");
    }
    c.kind = Command::Kind::Reconnect;
    return c;
  }
  if (verb == "unprompted") {
    if (w.size() != 1) {
      return std::unexpected("unprompted takes nothing after it.");
    }
    c.kind = Command::Kind::Unprompted;
    return c;
  }
  if (verb == "chatter") {
    if (w.size() != 2 || w[1] != "downwind") {
      return std::unexpected("chatter takes downwind.");
    }
    c.kind = Command::Kind::Chatter;
    c.text = std::string(w[1]);
    return c;
  }
  if (verb == "situation") {
    if (w.size() != 1) {
      return std::unexpected("situation takes nothing after it.");
    }
    c.kind = Command::Kind::Situation;
    return c;
  }
  if (verb == "coach") {
    if (w.size() != 1) {
      return std::unexpected("coach takes nothing after it.");
    }
    c.kind = Command::Kind::Coach;
    return c;
  }
  if (verb == "mode" || verb == "style") {
    if (w.size() != 2) {
      return std::unexpected(std::string(verb) + " takes one setting.");
    }
    c.kind = verb == "mode" ? Command::Kind::Mode : Command::Kind::Style;
    c.text = std::string(w[1]);
    return c;
  }
  if (verb == "hold") {
    c.kind = Command::Kind::Hold;
    if (w.size() < 2 || w.size() > 3) {
      return std::unexpected("hold takes the seconds and, optionally, the step.");
    }
    const auto seconds = finite_number(w[1]);
    // "hold 30" gives 30 seconds in steps of 0.2. Zero seconds is allowed, but the step must be
    // above zero.
    const auto step = w.size() == 3 ? finite_number(w[2]) : std::optional<double>(0.2);
    if (!seconds || *seconds < 0.0 || !step || *step <= 0.0) {
      return std::unexpected("hold takes a number of seconds and a positive step.");
    }
    c.seconds = *seconds;
    c.step = *step;
    return c;
  }
  if (verb != "state" && verb != "fly" && verb != "context") {
    return std::unexpected("the command " + std::string(verb) + " is not known.");
  }
  // The three verbs left share the key=value form, so one loop reads them all.
  c.kind = verb == "state" ? Command::Kind::State : verb == "fly" ? Command::Kind::Fly : Command::Kind::Context;
  bool have_seconds = false;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const auto eq = w[i].find('=');
    // An equals sign in first place would leave an empty key. An empty value passes here and is
    // judged when the pairs are applied.
    if (eq == std::string_view::npos || eq == 0) {
      return std::unexpected("the word " + std::string(w[i]) + " is not a key=value pair.");
    }
    const auto key = w[i].substr(0, eq);
    const auto value = w[i].substr(eq + 1);
    // For fly these two keys describe the run, not the aircraft, so they are kept out of values.
    // "fly seconds=60 step=0.5 alt=3000" leaves only alt in the list.
    if (c.kind == Command::Kind::Fly && (key == "seconds" || key == "step")) {
      const auto v = finite_number(value);
      if (!v || *v <= 0.0) {
        return std::unexpected(bad(key, value));
      }
      (key == "seconds" ? c.seconds : c.step) = *v;
      have_seconds = have_seconds || key == "seconds";
      continue;
    }
    // Order and repeats are kept; apply_values goes through the list from the front, so the last
    // of two equal keys wins.
    c.values.emplace_back(std::string(key), std::string(value));
  }
  // Only the duration is required; without step= the command keeps its default step.
  if (c.kind == Command::Kind::Fly && !have_seconds) {
    return std::unexpected("fly needs seconds=<n>.");
  }
  return c;
}

// Changes both pictures in place, pair by pair, and stops at the first one it refuses. Pairs
// before that one stay applied, so a caller that needs all or nothing must work on copies.
std::expected<void, std::string> apply_values(core::responder::FlightSnapshot& s, ipc::SimState& sim,
                                              const std::vector<std::pair<std::string, std::string>>& values) {
  for (const auto& [key, value] : values) {
    const auto v = finite_number(value);
    // The simulator-only keys are tried first. A key handled there skips the chain below, so a
    // name must not be used in both places.
    if (auto handled = apply_sim_only(sim, key, value, v)) {
      if (!*handled) {
        return std::unexpected(bad(key, value));
      }
      continue;
    }
    // Works on a copy that starts from the known position, so lat and lon can come in separate
    // pairs or lines. Only the lat and lon branch stores it; other keys do not create a position.
    auto pos = s.position.value_or(core::responder::SnapshotPosition{});
    if (key == "lat" || key == "lon") {
      if (!v) {
        return std::unexpected(bad(key, value));
      }
      (key == "lat" ? pos.latitude_deg : pos.longitude_deg) = *v;
      s.position = pos;
      (key == "lat" ? sim.position.latitude_deg : sim.position.longitude_deg) = *v;
    } else if (key == "alt" || key == "agl" || key == "gs" || key == "hdg" || key == "vs") {
      if (!v) {
        return std::unexpected(bad(key, value));
      }
      // The reference picks the snapshot field, and mirror_motion then writes the same value to
      // the simulator in its units. The last choice is "vs", as the condition above admits no
      // sixth key.
      double& field = key == "alt" ? s.altitude_ft
                      : key == "agl" ? s.height_agl_ft
                      : key == "gs"  ? s.groundspeed_kt
                      : key == "hdg" ? s.heading_deg
                                     : s.vertical_speed_fpm;
      field = *v;
      mirror_motion(sim, key, *v);
    } else if (key == "com1") {
      if (!v || *v < 0.0) {
        return std::unexpected(bad(key, value));
      }
      // The same reading of the decimal point as for com2, but the snapshot holds kilohertz and
      // the simulator hertz: "121.5" is stored as 121500 and 121500000.
      const double khz = value.find('.') != std::string::npos ? *v * 1000.0 : *v;
      s.com1_khz = common::saturating_cast<std::int32_t>(std::round(khz));
      sim.radios.com1_hz = common::saturating_cast<std::int32_t>(std::round(khz * 1000.0));
    } else if (key == "wind") {
      if (value == "none") {
        s.wind.reset();
        continue;
      }
      const auto slash = value.find('/');
      const auto dir = slash == std::string::npos ? std::nullopt : finite_number(std::string_view(value).substr(0, slash));
      const auto spd = slash == std::string::npos ? std::nullopt : finite_number(std::string_view(value).substr(slash + 1));
      if (!dir || !spd || *dir < 0.0 || *dir > 360.0 || *spd < 0.0) {
        return std::unexpected(bad(key, value));
      }
      // 360 is accepted as north and stored as 0, so "360/10" and "0/10" give the same wind.
      s.wind = core::responder::SnapshotWind{std::fmod(*dir, 360.0), *spd};
      sim.weather.wind_direction_deg = static_cast<float>(std::fmod(*dir, 360.0));
      sim.weather.wind_speed_kt = static_cast<float>(*spd);
    } else if (key == "qnh") {
      const auto q = whole<std::uint16_t>(v, 850.0, 1100.0);
      if (!q) {
        return std::unexpected(bad(key, value));
      }
      s.qnh_hpa = q;
      // Hundredths of an inch, rounded down: 1013 / 33.86389 * 100 is about 2991.39 and gives
      // 2991. The added 0.001 keeps a product that falls a hair short of a whole number from
      // losing one.
      s.altimeter_inhg_hundredths = common::saturating_cast<std::uint16_t>(std::floor(*q / 33.86389 * 100.0 + 0.001));
      sim.weather.qnh_pa = static_cast<float>(*q * 100.0);
      sim.avionics.altimeter_setting_inhg = static_cast<float>(*q / 33.86389);
    } else if (key == "zulu") {
      const auto z = zulu(value);
      if (!z) {
        return std::unexpected(bad(key, value));
      }
      // Wraps at midnight: "25:00:00" is 90000 seconds and becomes 3600.
      s.zulu_time_s = std::fmod(*z, atc::common::SECONDS_PER_DAY);
      sim.zulu_time_sec = static_cast<float>(s.zulu_time_s);
    } else if (key == "tail") {
      s.callsign = value;
    } else if (key == "phase") {
      // The snapshot keeps the word as written, while the simulator gets the enumerator. A word
      // that phase_of does not know is not refused; it becomes unknown there.
      s.phase = value;
      sim.phase = phase_of(value);
    } else if (key == "type") {
      s.aircraft_type = value;
      s.icao_type = value;
      sim.aircraft.icao_type = value;
    } else if (key == "ground") {
      if (value != "0" && value != "1") {
        return std::unexpected(bad(key, value));
      }
      s.on_ground = value == "1";
      sim.aircraft.on_ground = s.on_ground;
    } else if (key == "vis") {
      // A value that is not a number from 1 to 10 million empties the snapshot's visibility
      // instead of raising an error.
      s.visibility_m = whole<std::uint32_t>(v, 1.0, 1e7);
      if (s.visibility_m) {
        // Metres to statute miles: vis=8000 gives about 4.97.
        sim.weather.visibility_sm = static_cast<float>(*s.visibility_m / 1609.344);
      }
    } else if (key == "clouds") {
      // The simulator's layers, "base:coverage" in ft above sea level and 0..1
      // of the sky, comma-separated; "none" for a clear sky.
      std::vector<ipc::CloudLayer> layers;
      // The layers are gathered in a local list and stored only after the last one passes, so a
      // bad layer leaves the earlier sky in place. "3000:0.5" becomes a base of 914.4 m with half
      // the sky covered.
      std::string_view rest = value == "none" ? std::string_view() : std::string_view(value);
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        const std::string_view layer = rest.substr(0, comma);
        const auto colon = layer.find(':');
        const auto base = colon == std::string_view::npos ? std::nullopt : finite_number(layer.substr(0, colon));
        const auto cover = colon == std::string_view::npos ? std::nullopt : finite_number(layer.substr(colon + 1));
        if (!base || !cover || *base <= 0.0 || *cover < 0.0 || *cover > 1.0) {
          return std::unexpected(bad(key, value));
        }
        ipc::CloudLayer l;
        l.base_msl_m = static_cast<float>(*base / kFeetPerMetre);
        l.coverage = static_cast<float>(*cover);
        layers.push_back(l);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
      sim.weather.clouds = std::move(layers);
    } else if (key == "ceiling") {
      // As with vis, a value outside the range empties the field. Only the snapshot holds a
      // ceiling; the simulator's layers come from "clouds".
      s.ceiling_ft = whole<std::uint32_t>(v, 1.0, 1e6);
    } else if (key == "cover") {
      // The ceiling's layer: "bkn" broken, "ovc" overcast.
      if (value != "bkn" && value != "ovc") {
        return std::unexpected(bad(key, value));
      }
      s.ceiling_overcast = value == "ovc";
    } else if (key == "temp" || key == "dew") {
      // Both pictures get the rounded figure, so temp=-2.6 is -3 in each.
      const auto t = whole<std::int16_t>(v, -100.0, 100.0);
      if (!t) {
        return std::unexpected(bad(key, value));
      }
      (key == "temp" ? s.temperature_c : s.dewpoint_c) = t;
      (key == "temp" ? sim.weather.temperature_c : sim.weather.dewpoint_c) = static_cast<float>(*t);
    } else if (key == "magvar") {
      if (value == "none") {
        s.magnetic_variation_deg.reset();
        continue;
      }
      // v is empty for text that is not a number, so it must be tested before it is compared.
      if (!v || *v < -180.0 || *v > 180.0) {
        return std::unexpected(bad(key, value));
      }
      s.magnetic_variation_deg = *v;
    } else if (key == "traffic") {
      // Parsed in full before either list is touched, so a malformed value leaves the earlier
      // traffic in both.
      auto traffic = traffic_list(value);
      if (!traffic) {
        return std::unexpected(bad(key, value));
      }
      // The simulator's own list as well, which the proactive loop reads.
      sim.traffic.clear();
      // Must run before the move below, which empties the parsed list. Altitudes go from feet to
      // metres; the climb rate stays in feet per minute.
      for (const auto& t : *traffic) {
        sim.traffic.push_back({static_cast<float>(t.lat), static_cast<float>(t.lon),
                               static_cast<float>(t.altitude_ft / kFeetPerMetre),
                               static_cast<float>(t.vertical_speed_fpm)});
      }
      s.traffic = std::move(*traffic);
      // Counted from the stored list, since traffic has just been moved from.
      s.traffic_count = s.traffic.size();
    } else if (key == "xpdr") {
      // "<code>" replies without altitude, "<code>,alt" with it, "off" not at all.
      if (value == "off") {
        s.transponder_code.reset();
        s.altitude_reporting = false;
        sim.radios.transponder_mode = 0;
        continue;
      }
      const std::string_view text = value;
      const auto comma = text.find(',');
      // The only suffix accepted after the comma is "alt"; any other is refused below.
      const bool alt = comma != std::string_view::npos && text.substr(comma + 1) == "alt";
      const std::string_view digits = text.substr(0, comma);
      // Four digits from 0 to 7 are required, so "7800" and "700" are refused.
      if ((comma != std::string_view::npos && !alt) || digits.size() != 4 ||
          !std::ranges::all_of(digits, [](char d) { return d >= '0' && d <= '7'; })) {
        return std::unexpected(bad(key, value));
      }
      std::uint16_t code = 0;
      // The digits are kept as a decimal number, not converted from octal: "7000" is stored as
      // 7000 and "0021" as 21. The largest code, 7777, fits 16 bits.
      for (const char d : digits) code = static_cast<std::uint16_t>(code * 10 + (d - '0'));
      s.transponder_code = code;
      s.altitude_reporting = alt;
      sim.radios.transponder_code = code;
      sim.radios.transponder_mode = alt ? 3 : 2;  // the simulator's "alt" and "on"
    } else {
      // parse_line lets unknown keys through, so a misspelt one is caught here. A new key needs a
      // branch above or in apply_sim_only.
      return std::unexpected("the state key " + key + " is not known.");
    }
  }
  return {};
}

}  // namespace avrel::tools::replay
