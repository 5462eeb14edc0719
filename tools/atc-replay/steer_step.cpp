// The core's instructor state inside the replay, spoken through a silent
// voice onto a list instead of the radio.

#include "steer_step.hpp"

#include <fmt/format.h>

#include <fstream>

#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>

#include <avrel/audio/clock.hpp>
#include <avrel/copilot/instructor.hpp>
#include <avrel/copilot/knowledge.hpp>
#include <avrel/core/instructor/intercom_slots.hpp>
#include <avrel/core/instructor/steering.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/voice/pipeline_speak.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/session/record.hpp>

namespace avrel::tools::replay {
namespace {

using namespace std::chrono_literals;
namespace instructor = core::instructor;
namespace coach = copilot::coach;

// A tenth of a second of silence for every line: the replay prints the text.
class SilentVoice final : public tts::Voice {
 public:
  std::string name() const override { return "replay"; }
  std::string model() const override { return "silent"; }
  asio::awaitable<void> warm_up() override { co_return; }
  asio::awaitable<bool> check() override { co_return true; }
  asio::awaitable<std::expected<tts::SynthesisStats, tts::SynthesisError>> synthesize_streamed(
      tts::SpeechRequest request, tts::Sink sink) override {
    // The whole buffer goes to the sink in one call before the coroutine returns. 2400 samples for
    // a tenth of a second means 24000 samples per second, the same length whatever the text, so a
    // long line takes no more audio than a short one.
    const std::vector<float> audio(2400, 0.0F);
    sink(audio);
    co_return tts::SynthesisStats{tts::count_characters(request.text), 100, 0, 0, 0};
  }
  bool is_local() const override { return true; }
  std::vector<tts::VoiceEntry> voices() const override { return {}; }
  asio::awaitable<std::expected<tts::Synthesis, tts::SynthesisError>> synthesize(tts::SpeechRequest) override {
    co_return tts::Synthesis{std::vector<float>(2400, 0.0F), 0, 0};
  }
};

// An EFB message reader that is reading two messages.
struct ReplayReader final : instructor::EfbMessageControl {
  // Starts true and is cleared by stop_reading, so a script can see the instructor deal both with
  // a busy reader and with one already stopped.
  bool reading = true;
  // Not owned. It points at the step's reader_lines and must be set before the reader is handed to
  // the instructor's state, since the commands write through it unchecked.
  std::vector<std::string>* out = nullptr;
  bool reading_with_more() override { return reading; }
  void read_now() override { out->emplace_back("EFB-READER read_now"); }
  void skip_current() override { out->emplace_back("EFB-READER skip_current"); }
  bool stop_reading() override {
    out->emplace_back("EFB-READER stop_reading");
    // The answer is whether there was anything to stop: the first call gives true, a second one
    // false, though both leave a line in the output.
    const bool was = reading;
    reading = false;
    return was;
  }
  bool setting_on() override { return true; }
};

// These names appear in the STEERED line of the replay's output, so changing one changes the text
// of every script that runs that drill.
std::string_view kind_name(coach::DrillKind kind) {
  switch (kind) {
    case coach::DrillKind::steep_turn: return "steep-turn";
    case coach::DrillKind::orbit: return "orbit";
    case coach::DrillKind::slow_flight: return "slow-flight";
    case coach::DrillKind::straight_and_level: return "straight-and-level";
    case coach::DrillKind::turns_around_a_point: return "turns-around-a-point";
    case coach::DrillKind::course_reversal: return "course-reversal";
    case coach::DrillKind::procedure_turn: return "procedure-turn";
    case coach::DrillKind::holding: return "holding";
  }
  // Reached by a kind the switch does not list, which then still prints as a plain word.
  return "drill";
}

// The instructor's records as the session file would get them.
struct RecordTap final : ::avrel::session::RecordSink {
  // Guards lines: send and take both hold it, so a record lands either in the current take or in
  // the next one, never half in each.
  std::mutex m;
  std::vector<std::string> lines;
  bool send(const ::avrel::session::Record& record) override {
    if (const auto* i = std::get_if<::avrel::session::Instructor>(&record)) {
      std::lock_guard lock(m);
      lines.push_back(fmt::format("instructor | {} | {}", i->what, i->said));
    }
    // Records of other kinds are accepted and dropped; the caller sees the same answer either way.
    return true;
  }
  std::vector<std::string> take() {
    std::lock_guard lock(m);
    // Swapping in an empty list under the lock hands each line out exactly once.
    return std::exchange(lines, {});
  }
};

// Values that are absent print as a dash. With no aerodrome the line ends "aerodrome=- runway=-
// distance=-"; with one 3.14 miles away and no runway it ends "runway=- distance=3.1".
std::string situation_line(const copilot::instructor::Situation& s) {
  const auto* a = s.aerodrome ? &*s.aerodrome : nullptr;
  return fmt::format("SITUATION stage={} com1={} label={} leg={} aerodrome={} runway={} distance={}", s.stage,
                     s.com1_khz, s.com1_label.value_or("-"), s.circuit_leg, a ? a->ident : "-",
                     a && a->runway ? *a->runway : "-", a ? fmt::format("{:.1f}", a->distance_nm) : "-");
}

}  // namespace

// The order of the members matters: radio is built from clock, so clock must be declared before
// it, and io is declared first so that it is destroyed last.
struct SteerStep::Parts {
  asio::io_context io;
  // Simulated time. Within this step it moves only through run, so a script gives the same timing
  // however fast the machine is.
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  std::shared_ptr<audio::RadioShared> radio = std::make_shared<audio::RadioShared>(clock);
  // Shared with the intercom callback, which keeps its own reference, so the list lives as long as
  // either holder does.
  std::shared_ptr<std::vector<audio::Transmission>> heard = std::make_shared<std::vector<audio::Transmission>>();
  std::filesystem::path record_file;
  std::shared_ptr<instructor::InstructorState> state;
  std::vector<std::string> reader_lines;
  std::shared_ptr<core::responder::AtcResponder> responder;
  std::shared_ptr<::avrel::session::Recorder> recorder;
  std::shared_ptr<RecordTap> tap;  // set by `:watch`
  std::string last_picture;

  // Moves the clock on by d while the work queued on io gets its turn. Until something calls this,
  // handlers on that executor stay pending.
  void run(audio::Duration d) { clock.run_for(io, d); }
  // Lets two simulated seconds pass first, so that speech a command has just queued reaches the
  // list. Reader lines come before intercom lines whatever their order in time.
  std::vector<std::string> drain() {
    run(2s);
    std::vector<std::string> out = std::move(reader_lines);
    // A moved-from vector has no promised content, so it is emptied before the reader writes to it
    // again.
    reader_lines.clear();
    for (const auto& tx : *heard) out.push_back(fmt::format("INTERCOM {} | {}", tx.key.value_or("-"), tx.text));
    heard->clear();
    return out;
  }
  // Without a drill this gives "STEERED drill=none quiet=0". A left-hand hold with 60-second legs
  // and 2 laps gives "STEERED drill=holding paused=0 deviations_only=0 leg=60 laps=2 side=l
  // quiet=0".
  std::string state_line() {
    std::string drill = "none";
    std::string rest;
    (void)state->coach.with([&](const instructor::CoachPart& c) {
      if (!c.state.drill) return;
      const auto& d = *c.state.drill;
      drill = std::string(kind_name(d.kind));
      rest = fmt::format(" paused={} deviations_only={}", d.guidance_paused ? 1 : 0, d.deviations_only ? 1 : 0);
      if (d.kind == coach::DrillKind::holding) {
        rest += fmt::format(" leg={} laps={} side={}", d.hold.leg_seconds, d.hold.laps,
                            d.hold.side == coach::HoldSide::left ? "l" : "r");
      }
    });
    return fmt::format("STEERED drill={}{} quiet={}", drill, rest, instructor::quiet_in_force(*state) ? 1 : 0);
  }
};

// Builds the instructor's state with its outside edges replaced: a silent voice, a simulated
// clock, a list in place of the intercom and a temporary record file.
SteerStep::SteerStep(const std::string& folder, bool spanish, std::shared_ptr<core::responder::AtcResponder> responder,
                     const std::vector<std::pair<std::string, std::string>>& settings)
    : parts_(std::make_unique<Parts>()) {
  auto knowledge =
      coach::load_instructor_knowledge(folder, spanish ? coach::Language::Spanish : coach::Language::English);
  // Leaves state null, which is what ready reports. The other methods then do nothing, and steer
  // answers with a refusal.
  if (!knowledge) return;
  std::map<core::settings::SettingKey, std::string> values;
  for (const auto& [key, value] : settings) {
    // A key that is not a known setting is skipped without a message; when a key comes twice, the
    // later value wins.
    if (auto k = ipc::settings::key_index(key)) values[*k] = value;
  }
  auto store = std::make_shared<core::settings::SettingsStore>("/nonexistent/settings.conf", std::move(values));
  auto turn = std::make_shared<core::TurnPipeline>(1);
  turn->voice = std::make_shared<core::Pipeline>(std::make_shared<SilentVoice>(), parts_->clock,
                                                 parts_->disk.get_executor(), core::VoiceSettings{}, spanish);
  // The process id keeps replays running side by side from sharing a record.
  parts_->record_file = std::filesystem::temp_directory_path() / fmt::format("atc-replay-steer-{}.jsonl", ::getpid());
  // Clears a leftover from an earlier process with the same id. This has to come before the
  // recorder is created on that path.
  std::filesystem::remove(parts_->record_file);
  auto recorder = std::make_shared<::avrel::session::Recorder>(parts_->record_file);
  turn->recorder = recorder;
  parts_->recorder = recorder;
  // Copied here because the argument is moved into deps below; :watch needs this reference to
  // connect the responder.
  parts_->responder = responder;
  instructor::InstructorDeps deps;
  // The starting mode is read from the store, so the store has to be filled before this point.
  deps.coach = coach::install_manoeuvres(
      coach::CoachState(knowledge->callouts, coach::instructor_mode(store->value(core::settings::SettingKey::instructor))),
      knowledge->manoeuvres);
  deps.responder = std::move(responder);
  deps.pipeline = turn;
  deps.radio = audio::radio::start(parts_->radio, false, parts_->io.get_executor());
  // Captures the list alone, not the step, so the callback stays valid wherever the state keeps
  // it.
  deps.intercom = [heard = parts_->heard](audio::Transmission tx) { heard->push_back(std::move(tx)); };
  deps.recorder = recorder;
  deps.settings = store;
  deps.spanish = spanish;
  deps.executor = parts_->io.get_executor();
  deps.memory_file = "/nonexistent/instructor-memory.txt";
  // A plain pointer into parts_, so Parts has to outlive whatever uses the state.
  deps.clock = &parts_->clock;
  parts_->state = instructor::new_state(std::move(deps));
}

SteerStep::~SteerStep() {
  // A step whose parts have been moved away has nothing to wind down.
  if (!parts_) return;
  // The state is let go first and the clock run on afterwards, so handlers still waiting on a
  // timer come due while io and clock exist.
  parts_->state.reset();
  parts_->run(200s);
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove(parts_->record_file, ec);
}

bool SteerStep::ready() const noexcept { return parts_ && parts_->state; }

// Each sample moves simulated time on by 1.2 seconds, 200 ms before it and one second after. Lines
// are returned only once :watch has set the tap.
std::vector<std::string> SteerStep::sample(const ipc::SimState& sim) {
  if (!ready()) return {};
  auto& p = *parts_;
  // What came between samples (a coaching phrase of the controller's answer).
  std::vector<std::string> out;
  if (p.tap) out = watched_lines();
  p.run(200ms);
  // Taken before on_sample is called: true when the count so far is 0, 5, 10 and so on. Only those
  // samples may print the situation.
  const bool refresh = p.state->sample_count.load() % 5 == 0;
  instructor::on_sample(*p.state, sim);
  p.run(1s);
  if (!p.tap) {
    // The step's own callouts belong to the coach's lines, printed elsewhere.
    p.heard->clear();
    return out;
  }
  for (auto& line : watched_lines()) out.push_back(std::move(line));
  if (refresh) {
    // Copied out first, so that the access to the coach's part below is not nested inside the
    // access to this one.
    std::optional<copilot::instructor::Situation> situation;
    (void)p.state->situation.with([&](const auto& kept) { situation = kept; });
    if (situation) {
      std::optional<std::string> awareness;
      (void)p.state->coach.with(
          [&](const instructor::CoachPart& c) { awareness = copilot::instructor::awareness_line(*situation, c.state.tables); });
      // A refresh that changed nothing prints nothing: the script stays readable.
      std::string picture = situation_line(*situation) + "\nAWARENESS " + awareness.value_or("none");
      // Compares the printed text, not the values: a distance going from 3.14 to 3.12 is no
      // change, while a new awareness line alone prints both lines again.
      if (picture != p.last_picture) {
        out.push_back(situation_line(*situation));
        out.push_back("AWARENESS " + awareness.value_or("none"));
        p.last_picture = std::move(picture);
      }
    }
  }
  return out;
}

// Returns copies of the sample and its context, or nothing while the instructor is not ready or
// has not kept a sample yet.
std::optional<std::pair<copilot::coach::CoachSample, copilot::facts::CoachContext>> SteerStep::picture() {
  if (!ready()) return std::nullopt;
  std::optional<std::pair<copilot::coach::CoachSample, copilot::facts::CoachContext>> out;
  (void)parts_->state->view.with([&](const instructor::ViewPart& view) {
    if (view.sample) out.emplace(*view.sample, view.context);
  });
  return out;
}

// Needs the tap to be set. Intercom lines come first and records after them, and both lists are
// emptied, so nothing is printed twice.
std::vector<std::string> SteerStep::watched_lines() {
  auto& p = *parts_;
  std::vector<std::string> out;
  for (const auto& tx : *p.heard) {
    // The fields are lane, key, lifetime and text. The lifetime is cut to whole seconds, so 1.9
    // seconds prints as 1.
    out.push_back(fmt::format("intercom | {} | {} | {} | {}", audio::lane_name(tx.lane), tx.key.value_or("-"),
                              std::chrono::duration_cast<std::chrono::seconds>(tx.lifetime).count(), tx.text));
  }
  p.heard->clear();
  for (auto& line : p.tap->take()) out.push_back(std::move(line));
  return out;
}

// Text that matches one of the verbs below drives the state directly; anything else is offered to
// the slots as the pilot's words. A verb that takes an argument needs the space after it, so a
// bare ":start" goes to the slots too.
std::vector<std::string> SteerStep::steer(std::string_view text) {
  std::vector<std::string> out;
  if (!ready()) return {"REFUSED steer needs --instructor."};
  auto& state = *parts_->state;
  // The verb is given without its trailing space, and all blanks after it are dropped: ":nudge
  // key 3" leaves "key 3".
  const auto rest_after = [&](std::string_view verb) {
    std::string_view r = text.substr(verb.size());
    while (!r.empty() && r.front() == ' ') r.remove_prefix(1);
    return std::string(r);
  };
  // The drain comes first, so the state line shows the drill and quiet setting after the two
  // seconds have passed.
  const auto finish = [&] {
    for (auto& line : parts_->drain()) out.push_back(std::move(line));
    out.push_back(parts_->state_line());
    return out;
  };
  if (text.starts_with(":start ")) {
    // ":start holding" becomes the command "start:holding".
    instructor::handle_command(state, "start:" + rest_after(":start"));
    return finish();
  }
  if (text == ":stop") {
    instructor::handle_command(state, "stop");
    return finish();
  }
  if (text.starts_with(":coach ")) {
    instructor::say_transit_coaching(state, rest_after(":coach"), std::nullopt);
    return finish();
  }
  if (text.starts_with(":nudge ")) {
    const std::string args = rest_after(":nudge");
    const auto space = args.find(' ');
    const std::string key = args.substr(0, space);
    // "key 3" gives a count of 3; a key on its own gives 0, and the substr above then takes the
    // whole text.
    const auto count = space == std::string::npos ? 0U : static_cast<std::uint32_t>(std::stoul(args.substr(space + 1)));
    instructor::coach_transit(state, key, count);
    return finish();
  }
  if (text == ":offer") {
    (void)state.debrief_offer_until.with([&](auto& until) { until = parts_->clock.now() + 90s; });
    return finish();
  }
  if (text.starts_with(":wait ")) {
    // finish adds its own two seconds, so ":wait 10" moves the clock on by 12.
    parts_->run(std::chrono::seconds(std::stoul(rest_after(":wait"))));
    return finish();
  }
  if (text == ":efb-reader") {
    // Each use installs a fresh reader that is reading again, even after an earlier one was
    // stopped.
    auto reader = std::make_shared<ReplayReader>();
    reader->out = &parts_->reader_lines;
    (void)state.efb_messages.set(reader);
    return finish();
  }
  if (text.starts_with(":turn ")) {
    // A controller's answer as the session record keeps it.
    ::avrel::session::Turn turn;
    // Stamped from the simulated clock, the one the instructor's state was given, so the turn lies
    // on the same time line.
    turn.at_ms = parts_->clock.unix_ms();
    turn.template_id = rest_after(":turn");
    // Straight into the file: the recorder's own writes reach it only within a second.
    std::ofstream(parts_->record_file, std::ios::app) << ::avrel::session::record::encode_record(turn);
    // Returns nothing to print and lets no time pass, unlike the verbs that end in finish.
    return out;
  }
  if (text == ":tally") {
    const auto t = instructor::read_radio_tally(state);
    out.push_back(fmt::format("TALLY turns={} correct={} incorrect={} say_again={} position={}", t.turns,
                              t.correct_readbacks, t.wrong_readbacks, t.say_again, t.position_corrections));
    return out;
  }
  if (text == ":state") return finish();
  if (text == ":watch") {
    // A second :watch keeps the first tap, and with it any lines not yet printed.
    if (!parts_->tap) {
      parts_->tap = std::make_shared<RecordTap>();
      ::avrel::session::record_set_mirror(*parts_->recorder, parts_->tap);
      // The responder is tied to this instructor only from here on; without :watch this step
      // leaves it alone.
      if (parts_->responder) parts_->responder->set_instructor(parts_->state);
    }
    out.push_back("WATCHING the instructor's step");
    return out;
  }
  const instructor::Heard heard{std::string(text), parts_->clock.now()};
  using Slot = bool (*)(instructor::InstructorState&, const instructor::Heard&);
  // The order is the order of asking, and the names are what the TOOK line prints.
  const std::pair<std::string_view, Slot> slots[] = {
      {"efb-messages", &instructor::take_efb_message_command},
      {"guidance", &instructor::take_guidance_steering},
      {"debrief-or-briefing", &instructor::take_debrief_or_briefing},
      {"cancel", &instructor::take_cancel},
  };
  std::string took = "DECLINED";
  for (const auto& [name, slot] : slots) {
    // The first slot to return true ends the search, so words that two slots could take go to the
    // earlier one and the later is not called.
    if (slot(state, heard)) {
      took = fmt::format("TOOK {}", name);
      break;
    }
  }
  // The verdict is put ahead of whatever was spoken, since finish appends the intercom lines after
  // it.
  out.push_back(took);
  return finish();
}

}  // namespace avrel::tools::replay
