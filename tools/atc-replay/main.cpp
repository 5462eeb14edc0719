// atc-replay <xplane-root> <script> [--set key=value]... [--spanish] [--phrases <corpus>]
//            [--instructor <folder>] [--proactive]
// Loads the controller's world from an X-Plane folder, runs the script's
// samples through the per-sample update in virtual time, and prints every
// log event and activity line as it happens, one per line. A `say` line is
// answered by the controller and printed as "template | slots | read-back | text";
// an `instruct` line is checked and rendered as the controller's own
// instruction, and a radar approach it starts is talked down on every
// later sample ("RADAR" lines); the instruction and the talk-down's calls
// are noted as the core notes a call it puts on the air, so the controller
// keeps their read-backs and the proactive loop's watcher knows of them.
// Beside the controller's snapshot it keeps the simulator state the plug-in
// would send, and from it the instructor's sample and clock (`coach` prints
// them). --instructor loads the instructor's knowledge files from the folder
// as the core's start-up does and prints the line the core logs; with it,
// `brief` and `check` print the instructor's takeoff briefing and its check of
// the pilot's, one "key | slots | text" a line.
// --proactive runs the proactive loop after every sample, as the core's sample
// worker does, and prints each call it says as
// "unprompted | speaker | template | text"; with `--set traffic=busy` (or
// quiet, normal) the simulated traffic's lines too, as "phantom-pilot" and
// "phantom-controller" (a `chatter downwind` line makes the next exchange an
// aircraft's downwind call). --real-traffic <file> gives the loop's real-traffic
// picture from an answer file in the ADS-B aggregator's shape.
// --gazetteer <folder> loads the world gazetteer the core ships (its three
// files) for the instructor's look-ups; without it an empty one stands.

#include <avrel/atc/elapsed.hpp>
#include <avrel/audio/activity.hpp>
#include <avrel/audio/nonreentrant.hpp>
#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <avrel/copilot/debrief.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/core/ambient/ambient.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/messages.hpp>
#include <avrel/navdata/gazetteer.hpp>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <string>

#include "instruct.hpp"
#include "phrase_corpus.hpp"
#include "real_traffic_step.hpp"
#include "atis_step.hpp"
#include "coach_step.hpp"
#include "ask.hpp"
#include "drill_step.hpp"
#include "relay.hpp"
#include "brief.hpp"
#include "say.hpp"
#include "steer_step.hpp"
#include "radio_step.hpp"
#include "script.hpp"
#include "unprompted_step.hpp"
#include "intercom.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

namespace logging = avrel::common::logging;
namespace responder = avrel::core::responder;
using avrel::tools::replay::Command;

class Settings final : public responder::ResponderSettings {
 public:
  std::map<std::string, std::string, std::less<>> values;
  std::string get_value(std::string_view key) const override {
    const auto it = values.find(key);
    return it == values.end() ? std::string() : it->second;
  }
};

std::string_view level_name(logging::Level l) {
  switch (l) {
    case logging::Level::trace:
      return "TRACE";
    case logging::Level::debug:
      return "DEBUG";
    case logging::Level::info:
      return "INFO";
    case logging::Level::warn:
      return "WARN";
    case logging::Level::error:
      return "ERROR";
  }
  return "INFO";
}

class Printer {
 public:
  explicit Printer(const logging::Capture& capture) : capture_(capture) {}
  void flush(double zulu) {
    const auto events = capture_.events();
    for (std::size_t i = printed_; i < events.size(); ++i) {
      const auto& e = events[i];
      if (e.level < logging::Level::info) {
        continue;
      }
      fmt::print("{} {} {} {}{}{}\n", clock_text(zulu), level_name(e.level), e.target, e.message,
                 e.fields.empty() ? "" : "  ", e.fields);
    }
    printed_ = events.size();
    for (const auto& line : activity) {
      fmt::print("{} ACTIVITY {}\n", clock_text(zulu), line);
    }
    activity.clear();
  }
  static std::string clock_text(double zulu) {
    const auto s = static_cast<long>(std::floor(std::fmod(std::max(zulu, 0.0), 86400.0)));
    return fmt::format("{:02}:{:02}:{:02}Z", s / 3600, (s / 60) % 60, s % 60);
  }
  std::vector<std::string> activity;

 private:
  const logging::Capture& capture_;
  std::size_t printed_ = 0;
};

// The proactive loop's voice in text: each call rendered as the replay
// renders answers, noted with the controller, and printed at once.
class ReplayVoice final : public avrel::core::ambient::UnpromptedVoice {
 public:
  ReplayVoice(responder::AtcResponder& r, const avrel::phraseology::Catalog& catalog, bool spanish)
      : r_(r), catalog_(catalog), spanish_(spanish) {}
  void speak_proactive(avrel::atc::ControllerResponse response) override {
    auto text = avrel::tools::replay::render_response(r_, catalog_, response, spanish_);
    if (!text) {
      fmt::print("{} unprompted | tower | {} | [{}]\n", Printer::clock_text(zulu), response.template_id, text.error());
      return;
    }
    responder::note_controller_transmission(r_, *text, response.template_id, response.slots, response.readback);
    fmt::print("{} unprompted | tower | {} | {}\n", Printer::clock_text(zulu), response.template_id, *text);
  }
  void speak_exchange(std::vector<avrel::core::ambient::PhantomLine> lines) override {
    for (const auto& l : lines) {
      const avrel::atc::ControllerResponse line{l.template_id, l.station, std::nullopt, l.slots, {}, std::nullopt};
      auto text = avrel::tools::replay::render_response(r_, catalog_, line, l.spanish);
      fmt::print("{} unprompted | {} | {} | {}\n", Printer::clock_text(zulu),
                 l.controller ? "phantom-controller" : "phantom-pilot", l.template_id,
                 text ? *text : "[" + text.error() + "]");
    }
  }
  double zulu = 0.0;

 private:
  responder::AtcResponder& r_;
  const avrel::phraseology::Catalog& catalog_;
  bool spanish_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr,
               "usage: atc-replay <xplane-root> <script> [--set key=value]... [--spanish] [--phrases <corpus>] "
               "[--instructor <folder>] [--proactive] [--gazetteer <folder>]\n");
    return 2;
  }
  auto settings = std::make_shared<Settings>();
  bool spanish = false;
  bool proactive = false;
  std::string phrases = avrel::tools::replay::default_phrase_corpus();
  std::optional<std::string> instructor;
  std::optional<std::string> real_traffic_file;
  std::optional<std::string> gazetteer_folder;
  for (int i = 3; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--spanish") {
      spanish = true;
    } else if (a == "--proactive") {
      proactive = true;
    } else if (a == "--phrases" && i + 1 < argc) {
      phrases = argv[++i];
    } else if (a == "--instructor" && i + 1 < argc) {
      instructor = argv[++i];
    } else if (a == "--gazetteer" && i + 1 < argc) {
      gazetteer_folder = argv[++i];
    } else if (a == "--real-traffic" && i + 1 < argc) {
      real_traffic_file = argv[++i];
    } else if (a == "--set" && i + 1 < argc) {
      const std::string_view kv = argv[++i];
      const auto eq = kv.find('=');
      if (eq == std::string_view::npos) {
        fmt::print(stderr, "atc-replay: --set takes key=value.\n");
        return 2;
      }
      settings->values[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    } else {
      fmt::print(stderr, "atc-replay: the option {} is not known.\n", a);
      return 2;
    }
  }
  auto catalog = avrel::phraseology::load_shared_catalog(phrases);
  if (!catalog) {
    fmt::print(stderr, "atc-replay: {}\n", catalog.error());
    return 1;
  }
  std::ifstream script(argv[2]);
  if (!script) {
    fmt::print(stderr, "atc-replay: could not open the script {}.\n", argv[2]);
    return 1;
  }

  logging::Capture capture;
  Printer printer(capture);
  avrel::common::ManualClock clock;
  avrel::audio::activity::set_clock(clock);
  avrel::audio::activity::set_enabled(true);
  avrel::audio::activity::attach_session([&](avrel::ipc::CoreToPlugin& m) {
    if (const auto* a = std::get_if<avrel::ipc::Activity>(&m)) {
      printer.activity.push_back(a->kind + " " + a->text);
    }
    return avrel::audio::SendOutcome::Sent;
  });

  std::optional<avrel::copilot::coach::CoachState> coach_state;
  // The controller's answers as the debrief counts them.
  avrel::copilot::coach::RadioTally radio_tally;
  // The last briefing data `brief` gave (the instructor's state is the coach step's).
  std::optional<avrel::copilot::briefing::TakeoffBriefingData> briefing_data;
  if (instructor) {
    namespace coach = avrel::copilot::coach;
    auto knowledge = coach::load_instructor_knowledge(
        *instructor, spanish ? coach::Language::Spanish : coach::Language::English);
    if (knowledge) {
      coach_state = coach::install_manoeuvres(
          coach::CoachState(knowledge->callouts, coach::instructor_mode(settings->get_value("instructor"))),
          knowledge->manoeuvres);
      coach_state->style = coach::coaching_style(settings->get_value("instructor_coaching"));
      logging::info("AvrelCore", "instructor manoeuvre knowledge loaded",
                    {{"channel", "core"}, {"count", knowledge->manoeuvres.manoeuvres.size()}});
    } else {
      logging::warn("AvrelCore", "voice pipeline unavailable — the controller cannot answer",
                    {{"channel", "session"}, {"reason", knowledge.error()}});
    }
  }

  auto loaded = responder::load_navigation_data(argv[1], spanish, responder::StationMemories{"replay", 1, {}},
                                                settings, clock);
  printer.flush(0);
  if (!loaded) {
    fmt::print("WARN voice pipeline unavailable — the controller cannot answer  reason={}\n", loaded.error());
    return 1;
  }
  std::shared_ptr<responder::AtcResponder> shared_responder(std::move(*loaded));
  if (gazetteer_folder) {
    shared_responder->set_gazetteer(std::make_shared<avrel::navdata::gazetteer::Gazetteer>(
        avrel::navdata::gazetteer::Gazetteer::load(*gazetteer_folder)));
  }
  auto& r = *shared_responder;
  avrel::tools::replay::AtisStep atis(shared_responder, *catalog, spanish, clock);
  // With the instructor's knowledge, every sample also goes through its step.
  std::optional<avrel::tools::replay::CoachStep> coach_step;
  std::optional<avrel::tools::replay::DrillStep> drills;
  if (coach_state) {
    coach_step.emplace(std::move(*coach_state), r.airport_index);
    drills.emplace(coach_step->state());
  }
  // The core's own instructor state for `steer`, beside the coach step; made
  // at the first `steer`, so scripts without one print nothing of it.
  std::unique_ptr<avrel::tools::replay::SteerStep> steer_step;
  auto replay_voice = std::make_shared<ReplayVoice>(r, **catalog, spanish);
  std::unique_ptr<avrel::core::ambient::Ambient> ambient;
  std::optional<avrel::tools::replay::RealTrafficStep> real_traffic_step;
  if (proactive) {
    avrel::core::ambient::AmbientParts parts;
    parts.responder = shared_responder;
    parts.voice = replay_voice;
    parts.spanish = spanish;
    parts.traffic_setting = [settings] { return settings->get_value("traffic"); };
    if (real_traffic_file) {
      auto step = avrel::tools::replay::RealTrafficStep::load(*real_traffic_file, clock);
      if (!step) {
        fmt::print(stderr, "atc-replay: {}\n", step.error());
        return 1;
      }
      real_traffic_step.emplace(std::move(*step));
      parts.real_traffic = real_traffic_step->picture();
      parts.real_traffic_on = [] { return true; };
    }
    ambient = std::make_unique<avrel::core::ambient::Ambient>(std::move(parts));
  }

  responder::FlightSnapshot snapshot;
  avrel::ipc::SimState sim;
  // The instructor on the radio for the pilot (`radio`, `controller`, `com1`),
  // with the instructor's own state: made at the first of those lines (with
  // the latest sample), so other instructor scripts print nothing of it.
  std::optional<avrel::tools::replay::RadioStep> radio_step;
  avrel::ipc::SimState radio_seen;
  const auto start_radio_step = [&] {
    if (radio_step || !instructor) return;
    avrel::tools::replay::RadioSettings chosen;
    if (const auto v = settings->get_value("instructor"); !v.empty()) chosen.instructor = v;
    if (const auto v = settings->get_value("instructor_radio"); !v.empty()) chosen.instructor_radio = v;
    radio_step.emplace(*instructor, spanish, shared_responder, **catalog, clock, chosen,
                       [&printer, &snapshot](const std::string& out) {
                         printer.flush(snapshot.zulu_time_s);
                         fmt::print("{} {}\n", Printer::clock_text(snapshot.zulu_time_s), out);
                       });
    radio_step->sample(radio_seen);
  };
  avrel::copilot::coach::SampleClock coach_clock;
  avrel::copilot::coach::CoachSample coach_sample;
  avrel::tools::replay::AskStep ask_step;
  // A memory file of our own making (no AVREL_MEMORY_FILE) lasts as long as the run.
  struct RemovedAtExit {
    std::filesystem::path path;
    ~RemovedAtExit() {
      std::error_code gone;
      if (!path.empty()) std::filesystem::remove(path, gone);
    }
  } own_memory;
  // The core's instructor on the intercom, made at the first `intercom` line.
  std::unique_ptr<avrel::tools::replay::IntercomStep> intercom;
  std::string intercom_mode = settings->get_value("instructor");
  double last_zulu = 0.0;
  bool have_time = false;
  // The radar approach being talked down, with what the caller keeps between advisories.
  std::optional<avrel::atc::instruction::RadarApproachPlan> radar;
  bool radar_started = false;
  std::uint32_t radar_mark = 0;
  // A call the core puts on the air outside a turn (an instruction, the
  // talk-down's calls), kept as its transmission keeps it: the controller
  // holds its read-back items and the proactive loop's watcher hears it.
  auto on_air = [&](const avrel::atc::ControllerResponse& said, const std::string& text) {
    responder::note_controller_transmission(r, text, said.template_id, said.slots, said.readback);
    if (ambient) avrel::core::ambient::note_controller_transmission(ambient->state(), said.template_id);
  };
  auto talk_down = [&](const responder::FlightSnapshot& s) {
    if (!radar || !s.position) {
      return;
    }
    const auto advisory = avrel::atc::instruction::radar_approach_advisory(
        *radar, s.position->latitude_deg, s.position->longitude_deg, s.altitude_ft, s.on_ground, radar_started,
        radar_mark);
    using Kind = avrel::atc::instruction::RadarAdvisory::Kind;
    if (advisory.kind == Kind::Advisory) {
      radar_started = true;
      radar_mark = advisory.distance_mark;
    }
    if (advisory.kind != Kind::Nothing) {
      const auto region = responder::phraseology_region(r).value_or("_base");
      const auto line = avrel::tools::replay::radar_line(advisory, **catalog, region, spanish);
      fmt::print("{} RADAR {}\n", Printer::clock_text(s.zulu_time_s), line.text.empty() ? "ended" : line.text);
      if (advisory.response) on_air(*advisory.response, line.said);
    }
    if (advisory.kind == Kind::Completed || advisory.kind == Kind::Ended) {
      radar.reset();
    }
  };
  // `chatter downwind`: the rotation the generator was set to and the chance
  // of a special exchange it had, given back once that exchange is decided.
  struct ScriptedChatter {
    std::uint64_t rotation = 0;
    double special_probability = 0.0;
  };
  std::optional<ScriptedChatter> scripted_chatter;
  // The generator of the watched aerodrome under the loop's lock, or none.
  const auto with_generator = [&](const auto& use) {
    if (!ambient) return false;
    auto guard = avrel::audio::nonreentrant::lock(ambient->state().core);
    if (!guard || !(*guard)->loop || !(*guard)->loop->watch) return false;
    use(**guard, (*guard)->loop->watch->traffic);
    return true;
  };
  auto sample = [&](const responder::FlightSnapshot& s) {
    // The simulator state follows the snapshot's clock and flown path.
    sim.zulu_time_sec = static_cast<float>(s.zulu_time_s);
    if (s.position) {
      sim.position.latitude_deg = s.position->latitude_deg;
      sim.position.longitude_deg = s.position->longitude_deg;
    }
    sim.position.elevation_m = s.altitude_ft / 3.280839895;
    sim.position.agl_m = static_cast<float>(s.height_agl_ft / 3.280839895);
    coach_sample = avrel::copilot::coach::coach_sample(sim, coach_clock.advance(s.zulu_time_s));
    if (have_time) {
      const double dt = avrel::atc::common::elapsed_s(s.zulu_time_s, last_zulu);
      clock.advance(std::chrono::duration_cast<avrel::common::Duration>(std::chrono::duration<double>(dt)));
    }
    have_time = true;
    last_zulu = s.zulu_time_s;
    responder::follow_sim_state(r, s);
    if (ambient) {
      sim.aircraft.tail_number = s.callsign;
      printer.flush(s.zulu_time_s);
      replay_voice->zulu = s.zulu_time_s;
      if (real_traffic_step) real_traffic_step->sample();
      avrel::core::ambient::tick(*ambient, sim);
      if (scripted_chatter) {
        with_generator([&](auto&, avrel::atc::traffic::SimulatedTraffic& traffic) {
          if (traffic.rotation == scripted_chatter->rotation) return;
          traffic.special_probability = scripted_chatter->special_probability;
          scripted_chatter.reset();
        });
      }
    }
    atis.sample(sim);
    printer.flush(s.zulu_time_s);
    talk_down(s);
    for (const auto& out : atis.take_lines()) {
      fmt::print("{} ATIS-OUT {}\n", Printer::clock_text(s.zulu_time_s), out);
    }
    if (coach_step) {
      for (const auto& out : coach_step->sample(coach_sample)) {
        fmt::print("{} {}\n", Printer::clock_text(s.zulu_time_s), out);
      }
      printer.flush(s.zulu_time_s);
    }
    if (steer_step) {
      const auto watched = steer_step->sample(sim);
      printer.flush(s.zulu_time_s);
      for (const auto& out : watched) fmt::print("{} {}\n", Printer::clock_text(s.zulu_time_s), out);
    }
    radio_seen = sim;
    radio_seen.aircraft.tail_number = s.callsign;
    if (radio_step) {
      radio_step->sample(radio_seen);
      printer.flush(s.zulu_time_s);
    }
  };

  std::string line;
  int number = 0;
  while (std::getline(script, line)) {
    ++number;
    auto parsed = avrel::tools::replay::parse_line(line);
    if (!parsed) {
      fmt::print(stderr, "atc-replay: line {}: {}\n", number, parsed.error());
      return 1;
    }
    if (!*parsed) {
      continue;
    }
    const Command& c = **parsed;
    switch (c.kind) {
      case Command::Kind::State: {
        if (auto ok = avrel::tools::replay::apply_values(snapshot, sim, c.values); !ok) {
          fmt::print(stderr, "atc-replay: line {}: {}\n", number, ok.error());
          return 1;
        }
        sample(snapshot);
        break;
      }
      case Command::Kind::Hold: {
        const auto steps = static_cast<long>(std::floor(c.seconds / c.step + 1e-9));
        for (long k = 0; k < steps; ++k) {
          // The simulator's clock stands while it is paused.
          if (!sim.paused) {
            snapshot.zulu_time_s = std::fmod(snapshot.zulu_time_s + c.step, avrel::atc::common::SECONDS_PER_DAY);
          }
          sample(snapshot);
        }
        break;
      }
      case Command::Kind::Fly: {
        responder::FlightSnapshot target = snapshot;
        if (auto ok = avrel::tools::replay::apply_values(target, sim, c.values); !ok) {
          fmt::print(stderr, "atc-replay: line {}: {}\n", number, ok.error());
          return 1;
        }
        const responder::FlightSnapshot from = snapshot;
        const auto steps = std::max(1L, static_cast<long>(std::floor(c.seconds / c.step + 1e-9)));
        for (long k = 1; k <= steps; ++k) {
          const double f = static_cast<double>(k) / static_cast<double>(steps);
          responder::FlightSnapshot s = target;
          if (from.position && target.position) {
            s.position->latitude_deg =
                from.position->latitude_deg + f * (target.position->latitude_deg - from.position->latitude_deg);
            s.position->longitude_deg =
                from.position->longitude_deg + f * (target.position->longitude_deg - from.position->longitude_deg);
          }
          s.altitude_ft = from.altitude_ft + f * (target.altitude_ft - from.altitude_ft);
          s.height_agl_ft = from.height_agl_ft + f * (target.height_agl_ft - from.height_agl_ft);
          s.zulu_time_s = std::fmod(from.zulu_time_s + static_cast<double>(k) * c.step, avrel::atc::common::SECONDS_PER_DAY);
          sample(s);
        }
        snapshot = target;
        snapshot.zulu_time_s = std::fmod(from.zulu_time_s + static_cast<double>(steps) * c.step,
                                         avrel::atc::common::SECONDS_PER_DAY);
        break;
      }
      case Command::Kind::Brief:
      case Command::Kind::Check: {
        const std::string when = Printer::clock_text(snapshot.zulu_time_s);
        const bool brief = c.kind == Command::Kind::Brief;
        fmt::print("{} {} {}\n", when, brief ? "BRIEF" : "CHECK", c.text);
        if (brief) {
          auto data = avrel::tools::replay::parse_briefing_data(c.text);
          if (!data) {
            fmt::print("{} REFUSED {}\n", when, data.error());
            break;
          }
          briefing_data = std::move(*data);
        }
        if (!coach_step || !briefing_data) {
          fmt::print("{} REFUSED {}\n", when, coach_step ? "no brief line came first." : "brief and check need --instructor.");
          break;
        }
        const auto lines = brief ? avrel::tools::replay::brief_in_replay(coach_step->state(), *briefing_data)
                                 : avrel::tools::replay::check_in_replay(coach_step->state(), c.text, *briefing_data);
        printer.flush(snapshot.zulu_time_s);
        for (const std::string& l : lines) fmt::print("{} {} {}\n", when, brief ? "BRIEFING" : "CHECKED", l);
        break;
      }
      case Command::Kind::Steer: {
        const std::string when = Printer::clock_text(snapshot.zulu_time_s);
        fmt::print("{} STEER {}\n", when, c.text);
        if (!instructor) {
          fmt::print("{} REFUSED steer needs --instructor.\n", when);
          break;
        }
        if (!steer_step) {
          std::vector<std::pair<std::string, std::string>> steer_settings(settings->values.begin(),
                                                                          settings->values.end());
          steer_step = std::make_unique<avrel::tools::replay::SteerStep>(*instructor, spanish, shared_responder,
                                                                         steer_settings);
          steer_step->sample(sim);  // the aircraft as the last sample left it
        }
        const auto lines = steer_step->steer(c.text);
        printer.flush(snapshot.zulu_time_s);
        for (const auto& out : lines) fmt::print("{} {}\n", when, out);
        break;
      }
      case Command::Kind::Debrief: {
        const std::string when = Printer::clock_text(snapshot.zulu_time_s);
        fmt::print("{} DEBRIEF\n", when);
        if (!coach_step) {
          fmt::print("{} REFUSED debrief needs --instructor.\n", when);
          break;
        }
        namespace coach = avrel::copilot::coach;
        const coach::CoachState& state = coach_step->state();
        const auto debrief = coach::flight_debrief_findings(state.stats, radio_tally);
        for (const coach::PhraseLine& said : coach::render_flight_debrief(debrief, state.language())) {
          const auto rendered = coach::render_callout(state, said.key, said.slots, coach::Severity::information);
          fmt::print("{} DEBRIEFED {} | {}\n", when, said.key, rendered ? rendered->text : "[no such phrase]");
        }
        break;
      }
      case Command::Kind::Reconnect: {
        atis.reconnect();
        fmt::print("{} RECONNECT the plug-in connected again\n", Printer::clock_text(snapshot.zulu_time_s));
        break;
      }
      case Command::Kind::Coach: {
        const auto& cs = coach_sample;
        fmt::print(
            "{} COACH clock={:.1f} time={:.1f} phase={} bank={:.0f} pitch={:.0f} flaps={:.2f} brake={:.2f} "
            "fuel={:.0f} flow={:.1f} tanks={} vne={:.0f} vno={:.0f} vfe={:.0f} vso={:.0f} stall={} gear={} "
            "engines={} paused={} trim={}\n",
            Printer::clock_text(snapshot.zulu_time_s), cs.clock_s, cs.time, cs.phase, cs.bank_deg, cs.pitch_deg,
            cs.flap_ratio, cs.parking_brake_ratio, cs.fuel_kg, cs.fuel_flow_kg_h,
            cs.fuel_left_kg ? fmt::format("{:.0f}/{:.0f}", *cs.fuel_left_kg, *cs.fuel_right_kg) : "none", cs.vne_kt,
            cs.vno_kt, cs.vfe_kt, cs.vso_kt, cs.stall_warning ? 1 : 0, cs.gear_down ? "down" : "up",
            cs.engines_running ? 1 : 0, cs.paused ? 1 : 0,
            cs.elevator_trim_ratio ? fmt::format("{:.2f}", *cs.elevator_trim_ratio) : "none");
        break;
      }
      case Command::Kind::Mode:
      case Command::Kind::Style:
      case Command::Kind::Context: {
        if (!coach_step) {
          fmt::print(stderr, "atc-replay: line {}: the instructor's lines need --instructor.\n", number);
          return 1;
        }
        if (c.kind == Command::Kind::Mode) {
          coach_step->set_mode(c.text);
          intercom_mode = c.text;
        } else if (c.kind == Command::Kind::Style) {
          coach_step->set_style(c.text);
        } else if (auto ok = coach_step->set_context(c.values); !ok) {
          fmt::print(stderr, "atc-replay: line {}: {}\n", number, ok.error());
          return 1;
        }
        break;
      }
      case Command::Kind::Where: {
        const auto* entry = r.airport_index.entry(c.text);
        if (entry == nullptr || entry->file >= r.airport_index.files.size()) {
          fmt::print("{} WHERE {} is not in the scenery\n", Printer::clock_text(snapshot.zulu_time_s), c.text);
        } else {
          fmt::print("{} WHERE {} from {}\n", Printer::clock_text(snapshot.zulu_time_s), entry->ident,
                     r.airport_index.files[entry->file].path.string());
        }
        break;
      }
      case Command::Kind::Instruct: {
        auto outcome = avrel::tools::replay::answer_instruct(r, **catalog, c.text, spanish);
        fmt::print("{} INSTRUCT {}\n", Printer::clock_text(snapshot.zulu_time_s), c.text);
        printer.flush(snapshot.zulu_time_s);
        fmt::print("{} ANSWER {}\n", Printer::clock_text(snapshot.zulu_time_s), outcome.line);
        if (outcome.response) on_air(*outcome.response, outcome.said);
        if (outcome.radar_approach) {
          radar = std::move(outcome.radar_approach);
          radar_started = false;
          radar_mark = 0;
        }
        break;
      }
      case Command::Kind::Drill:
      case Command::Kind::Guide: {
        if (!drills) {
          fmt::print(stderr, "atc-replay: line {}: the instructor's lines need --instructor.\n", number);
          return 1;
        }
        const auto lines =
            c.kind == Command::Kind::Drill ? drills->drill(c.text, coach_sample) : drills->guide(c.text);
        fmt::print("{} {} {}\n", Printer::clock_text(snapshot.zulu_time_s),
                   c.kind == Command::Kind::Drill ? "DRILL" : "GUIDE-ASK", c.text);
        for (const auto& out : lines) fmt::print("{} {}\n", Printer::clock_text(snapshot.zulu_time_s), out);
        break;
      }
      case Command::Kind::Recognise: {
        fmt::print("{} RECOGNISE {}  {}\n", Printer::clock_text(snapshot.zulu_time_s), c.text,
                   avrel::tools::replay::recognise_line(c.text));
        break;
      }
      case Command::Kind::Unprompted: {
        for (const auto& out : avrel::tools::replay::unprompted_lines(r, **catalog, spanish)) {
          printer.flush(snapshot.zulu_time_s);
          fmt::print("{} UNPROMPTED {}\n", Printer::clock_text(snapshot.zulu_time_s), out);
        }
        break;
      }
      case Command::Kind::Chatter: {
        // The rotation's first kind is the downwind call; no special exchange
        // is drawn in its place, and it falls due on the next sample.
        const bool set =
            !settings->get_value("traffic").empty() &&
            with_generator([&](avrel::core::ProactiveCore& core, avrel::atc::traffic::SimulatedTraffic& traffic) {
              if (!scripted_chatter) scripted_chatter = ScriptedChatter{0, traffic.special_probability};
              traffic.rotation = (traffic.rotation + 4) / 5 * 5;
              scripted_chatter->rotation = traffic.rotation;
              traffic.special_probability = 0.0;
              traffic.next_due = core.last_now;
            });
        if (!set) {
          fmt::print(stderr,
                     "atc-replay: line {}: chatter needs --proactive, a traffic setting and an aerodrome watched.\n",
                     number);
          return 1;
        }
        fmt::print("{} CHATTER {}\n", Printer::clock_text(snapshot.zulu_time_s), c.text);
        break;
      }
      case Command::Kind::Situation: {
        fmt::print("{} SITUATION {}\n", Printer::clock_text(snapshot.zulu_time_s),
                   avrel::tools::replay::situation_line(r));
        break;
      }
      case Command::Kind::Relay: {
        auto outcome = avrel::tools::replay::relay_call(r, **catalog, c.text, spanish);
        if (!outcome) {
          fmt::print(stderr, "atc-replay: line {}: {}\n", number, outcome.error());
          return 1;
        }
        fmt::print("{} RELAY {}  slots: {}\n", Printer::clock_text(snapshot.zulu_time_s), c.text, outcome->slots);
        printer.flush(snapshot.zulu_time_s);
        fmt::print("{} ANSWER {}\n", Printer::clock_text(snapshot.zulu_time_s), outcome->answer);
        break;
      }
      case Command::Kind::Radio:
      case Command::Kind::Controller:
      case Command::Kind::Com1: {
        start_radio_step();
        if (!radio_step) {
          fmt::print(stderr, "atc-replay: line {}: the instructor's lines need --instructor.\n", number);
          return 1;
        }
        const std::string when = Printer::clock_text(snapshot.zulu_time_s);
        if (c.kind == Command::Kind::Radio) {
          fmt::print("{} INTERCOM {}\n", when, c.text);
          radio_step->words(c.text);
        } else if (c.kind == Command::Kind::Controller) {
          radio_step->controller(c.text);
        } else {
          fmt::print("{} COM1 the pilot keys COM1\n", when);
          radio_step->com1();
        }
        printer.flush(snapshot.zulu_time_s);
        break;
      }
      case Command::Kind::Intercom: {
        if (!coach_step) {
          fmt::print(stderr, "atc-replay: line {}: the instructor's lines need --instructor.\n", number);
          return 1;
        }
        if (!intercom) {
          const char* kept = std::getenv("AVREL_MEMORY_FILE");
          std::filesystem::path memory =
              kept != nullptr ? std::filesystem::path(kept)
                              : std::filesystem::temp_directory_path() /
                                    ("atc-replay-memory-" + std::to_string(::getpid()) + ".txt");
          if (kept == nullptr) {
            std::error_code gone;
            std::filesystem::remove(memory, gone);
            own_memory.path = memory;
          }
          intercom = std::make_unique<avrel::tools::replay::IntercomStep>(shared_responder, coach_step->state(),
                                                                          spanish, clock, memory);
        }
        const auto lines = intercom->hear(c.text, sim, intercom_mode);
        printer.flush(snapshot.zulu_time_s);
        for (const auto& out : lines) fmt::print("{} {}\n", Printer::clock_text(snapshot.zulu_time_s), out);
        break;
      }
      case Command::Kind::Ask: {
        if (!coach_step) {
          fmt::print(stderr, "atc-replay: line {}: the instructor's lines need --instructor.\n", number);
          return 1;
        }
        // The core instructor's own picture, refreshed by its step from the samples so far.
        if (!steer_step) {
          std::vector<std::pair<std::string, std::string>> steer_settings(settings->values.begin(),
                                                                          settings->values.end());
          steer_step = std::make_unique<avrel::tools::replay::SteerStep>(*instructor, spanish, shared_responder,
                                                                         steer_settings);
          (void)steer_step->sample(sim);
        }
        auto picture = steer_step->picture();
        const auto lines = picture ? ask_step.ask_picture(c.text, coach_step->state(), picture->first,
                                                          std::move(picture->second), settings->get_value("pilot_name"))
                                   : std::vector<std::string>{"ASK " + c.text,
                                                              "REFUSED the instructor has no picture before a sample."};
        for (const auto& out : lines) {
          fmt::print("{} {}\n", Printer::clock_text(snapshot.zulu_time_s), out);
        }
        break;
      }
      case Command::Kind::Say: {
        const auto outcome = avrel::tools::replay::answer_say(r, **catalog, c.text, spanish);
        fmt::print("{} SAY {}  normalised={} kind={}\n", Printer::clock_text(snapshot.zulu_time_s), c.text,
                   outcome.normalised, outcome.kind);
        printer.flush(snapshot.zulu_time_s);
        fmt::print("{} ANSWER {}\n", Printer::clock_text(snapshot.zulu_time_s), outcome.line);
        if (const std::string_view id = std::string_view(outcome.line).substr(0, outcome.line.find(' ')); id != "none") {
          radio_tally.count_turn(id);
          // As the core's turn: the quiet rule and the loop's watcher hear the answer.
          if (ambient) avrel::core::ambient::note_controller_transmission(ambient->state(), id);
        }
        break;
      }
    }
  }
  avrel::audio::activity::detach_session();
  return 0;
}
