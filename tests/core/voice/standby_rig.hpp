#pragma once
// Test support for the standby rule: a turn context in virtual time with a
// scripted voice, scripted work, scripted short calls and waiting
// instructions, and the transmissions the radio player took, read from its
// "no plugin connected" lines (no plug-in is attached).

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/voice/standby.hpp>

#include "speak_harness.hpp"

namespace avrel::core::testing {

using namespace std::chrono_literals;
namespace logging = common::logging;

inline atc::ControllerResponse standby_call(std::string id, std::string callsign = "LV-ABC",
                                            std::string station = "Ezeiza Ground") {
  atc::ControllerResponse r;
  r.template_id = std::move(id);
  r.station = std::move(station);
  r.slots["callsign"] = std::move(callsign);
  return r;
}

// The responder's short calls from a script; none where a reply is unset.
struct ScriptedCalls final : ShortCalls {
  std::optional<atc::ControllerResponse> standby = standby_call("standby");
  std::optional<atc::ControllerResponse> say_again = standby_call("say-again");
  std::optional<atc::ControllerResponse> say_request = standby_call("say-request");
  std::vector<std::string> noted;

  std::optional<atc::ControllerResponse> standby_reply() override { return standby; }
  std::optional<atc::ControllerResponse> say_again_reply() override { return say_again; }
  std::optional<atc::ControllerResponse> say_request_reply() override { return say_request; }
  void note_controller_transmission(std::string_view said, std::string_view, const atc::TextMap&,
                                    const atc::TextMap&) override {
    noted.emplace_back(said);
  }
};

// The instruction checks from a script.
struct ScriptedWaiting final : WaitInstructions {
  std::optional<StandbySituation> situation = StandbySituation{};
  std::expected<std::vector<Instruction>, std::string> candidates = std::vector<Instruction>{};
  std::vector<std::string> refused;       // debug texts the checks refuse
  std::vector<std::string> impossible;    // debug texts whose context says no
  std::vector<std::string> throwing;      // debug texts whose context check throws
  double zulu_s = 43'200.0;
  std::optional<std::optional<CircuitLeg>> leg_seen;

  std::optional<StandbySituation> standby_situation(std::optional<CircuitLeg> leg) override {
    leg_seen = leg;
    return situation;
  }
  std::expected<std::vector<Instruction>, std::string> standby_instructions(const StandbySituation&) override {
    return candidates;
  }
  std::expected<ControllerContext, std::string> controller_context(const Instruction& c) override {
    const std::string shown = debug_text(c);
    if (std::ranges::find(throwing, shown) != throwing.end()) {
      throw std::runtime_error("the controller's world could not be read");
    }
    if (std::ranges::find(impossible, shown) != impossible.end()) {
      return std::unexpected(std::string("there is no tower here."));
    }
    ControllerContext context;
    context.station = "Ezeiza Ground";
    context.region = "ar";
    return context;
  }
  responder::FlightSnapshot flight_snapshot() override {
    responder::FlightSnapshot s;
    s.zulu_time_s = zulu_s;
    return s;
  }
  std::expected<atc::ControllerResponse, InstructionRefusal> check_and_render(
      const Instruction& c, const ControllerContext&, const responder::FlightSnapshot&) override {
    const std::string shown = debug_text(c);
    if (std::ranges::find(refused, shown) != refused.end()) {
      return std::unexpected(InstructionRefusal{"the aeroplane is airborne", atc::instruction::RefusalCode::Airborne});
    }
    namespace ins = atc::instruction;
    std::string id = std::holds_alternative<ins::HoldPosition>(c) ? "hold-position"
                     : std::holds_alternative<ins::Heading>(c)    ? "keep-heading"
                     : std::holds_alternative<ins::Holding>(c)    ? "hold-at"
                                                                  : "orbit";
    return standby_call(std::move(id));
  }
  std::optional<PlaceDistance> distance_to_place(std::string_view name) override {
    if (name == "ROSAR") {
      return PlaceDistance{12.0, -34.5, -58.25};
    }
    return std::nullopt;
  }
};

// One transmission the player took: speaker and text.
struct Heard {
  std::string speaker;
  std::string text;
  friend bool operator==(const Heard&, const Heard&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Heard& h) { return os << h.speaker << ": " << h.text; }

// The value of `name=` in a captured field text (quoted or bare).
inline std::string field_of(const std::string& fields, const std::string& name) {
  const std::string key = name + "=";
  std::size_t at = fields.find(key);
  while (at != std::string::npos && at != 0 && fields[at - 1] != ' ') {
    at = fields.find(key, at + 1);
  }
  if (at == std::string::npos) {
    return {};
  }
  at += key.size();
  if (at < fields.size() && fields[at] == '"') {
    const std::size_t end = fields.find('"', at + 1);
    return fields.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
  }
  const std::size_t end = fields.find(' ', at);
  return fields.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

struct StandbyRig {
  asio::io_context io;
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  logging::Capture log;
  std::shared_ptr<ScriptedVoice> network = std::make_shared<ScriptedVoice>("openai", clock);
  std::shared_ptr<ScriptedVoice> system = std::make_shared<ScriptedVoice>("system", clock);
  std::shared_ptr<ScriptedCalls> calls = std::make_shared<ScriptedCalls>();
  std::shared_ptr<ScriptedWaiting> waiting = std::make_shared<ScriptedWaiting>();
  std::shared_ptr<TurnContext> ctx = std::make_shared<TurnContext>();
  std::vector<std::uint32_t> published;
  audio::Instant epoch;
  std::shared_ptr<audio::RadioShared> radio_shared = std::make_shared<audio::RadioShared>(clock);

  explicit StandbyRig(bool with_system = false) {
    auto turn = std::make_shared<TurnPipeline>(7);
    turn->voice = std::make_shared<Pipeline>(network, clock, disk.get_executor());
    if (with_system) {
      pipeline::set_system_voice(*turn->voice, system);
    }
    ctx->pipeline = turn;
    ctx->radio = audio::radio::start(radio_shared, false, io.get_executor());
    ctx->calls = calls;
    ctx->waiting = waiting;
    ctx->executor = io.get_executor();
    ctx->render = [](const atc::ControllerResponse& r) -> std::expected<std::string, std::string> {
      if (r.template_id == "unrenderable") {
        return std::unexpected(std::string("no template unrenderable for en/_base"));
      }
      return r.template_id + " " + r.slots.at("callsign");
    };
    ctx->publish_status = [this](std::uint32_t ms) { published.push_back(ms); };
    epoch = clock.now();
  }

  // Every task runs to its end while the runtime is still there: the last
  // radio handle then closes the queues and the player ends normally.
  ~StandbyRig() {
    ctx->outage_watch.store(false);
    ctx.reset();
    clock.run_for(io, 700s);
  }
  StandbyRig(const StandbyRig&) = delete;
  StandbyRig& operator=(const StandbyRig&) = delete;

  // Work that answers after `delay`.
  void script_work(audio::Duration delay, TurnAnswer answer) {
    ctx->work = [this, delay, answer](std::vector<float>, audio::Instant) { return work_after(clock, delay, answer); };
  }
  static asio::awaitable<TurnAnswer> work_after(audio::Clock& clock, audio::Duration delay, TurnAnswer answer) {
    co_await clock.sleep_for(delay);
    co_return answer;
  }
  // The pilot keys the channel again at `at` after the start.
  void press_at(audio::Duration at, ipc::PttChannel channel) {
    asio::co_spawn(io, press_later(clock, at, ctx, channel), asio::detached);
  }
  static asio::awaitable<void> press_later(audio::Clock& clock, audio::Duration at, std::shared_ptr<TurnContext> ctx,
                                           ipc::PttChannel channel) {
    co_await clock.sleep_for(at);
    ctx->press_counter(channel).fetch_add(1);
  }

  void start_turn(ipc::PttChannel channel = ipc::PttChannel::Com1) {
    asio::co_spawn(io, standby::run_turn(std::vector<float>(1600, 0.0F), channel, ctx), asio::detached);
  }
  // Runs a task to its end in virtual time (1 ms steps, at most `limit`).
  template <class T>
  std::optional<T> run(asio::awaitable<T> task, audio::Duration limit = 600s) {
    return run_in_virtual_time(io, clock, std::move(task), limit);
  }
  void run(asio::awaitable<void> task, audio::Duration limit = 600s) {
    auto done = std::make_shared<bool>(false);
    asio::co_spawn(io, std::move(task), [done](std::exception_ptr) { *done = true; });
    run_while_pending(done, limit);
  }
  void run_while_pending(const std::shared_ptr<bool>& done, audio::Duration limit) {
    const audio::Instant end = clock.now() + limit;
    while (!*done && clock.now() < end) {
      clock.run_for(io, 1ms);
    }
  }
  // Runs virtual time up to `t` after the rig was made.
  void run_until(audio::Duration t) {
    const audio::Instant target = epoch + t;
    if (clock.now() < target) {
      clock.run_for(io, target - clock.now());
    }
  }

  // A voice whose probes keep failing (a script's last answer repeats as true).
  void speech_stays_down() { network->checks.assign(100, false); }
  // Runs in 1 ms steps until n transmissions were taken (the waiting
  // instruction's check runs on a real pool thread), at most `limit`.
  void run_until_heard(std::size_t n, audio::Duration limit) {
    const audio::Instant end = clock.now() + limit;
    while (heard().size() < n && clock.now() < end) {
      clock.run_for(io, 1ms);
    }
  }

  std::vector<Heard> heard() const {
    std::vector<Heard> out;
    for (const auto& e : log.events()) {
      if (e.message == "no plugin connected — transmission not played") {
        out.push_back({field_of(e.fields, "speaker"), field_of(e.fields, "text")});
      }
    }
    return out;
  }
  std::size_t lines(std::string_view message) const {
    std::size_t n = 0;
    for (const auto& e : log.events()) {
      n += e.message == message ? 1U : 0U;
    }
    return n;
  }
  std::vector<std::string> fields_of(std::string_view message) const {
    std::vector<std::string> out;
    for (const auto& e : log.events()) {
      if (e.message == message) {
        out.push_back(e.fields);
      }
    }
    return out;
  }
};

inline TurnAnswer spoken_answer(std::string said = "LV-ABC, taxi to holding point runway 11") {
  turn::Answer a;
  a.said = std::move(said);
  a.samples = speech_like({300});
  a.template_id = "taxi-clearance";
  a.timings.recognition_ms = 700;
  a.timings.classify_ms = 200;
  a.timings.first_audio_ms = 300;
  return a;
}

}  // namespace avrel::core::testing
