// The instructor's shared record: its construction, the settings it reads
// afresh on every call, and the small status queries other parts make.

#include <avrel/core/instructor/state.hpp>

#include <avrel/common/log.hpp>
#include <avrel/common/paths.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/copilot/memory.hpp>
#include <avrel/core/efb/efb_knowledge.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>

#include "seams.hpp"

namespace avrel::core::instructor {

namespace logging = common::logging;

namespace {

// Builds the instructor's shared record and answers questions about it. Mode and coaching level
// are parsed from the settings on each call and not kept here, so a change takes effect at the
// next query. The other queries go through the lock of the part they read and copy the answer out;
// when that access fails they fall back to the quiet answer, such as no drill, no quiet period or
// no open exchange. The heartbeat uses these answers to decide whether the instructor may speak
// up.
std::string state_setting(const InstructorState& state, SettingKey key) {
  if (!state.settings) return {};
  return settings::get_value(*state.settings, key);
}

}  // namespace

InstructorMode mode_of(std::string_view setting) noexcept { return copilot::coach::instructor_mode(setting); }

CoachingLevel coaching_level_of(std::string_view setting) noexcept { return copilot::coach::coaching_style(setting); }

// A value from the environment wins as soon as it is present, even an empty one; the documents
// folder is used only when there is none.
std::filesystem::path memory_file_path(const std::optional<std::string>& from_environment) {
  if (from_environment) return common::text::path_of_text(*from_environment);
  return common::paths::documents_dir() / "instructor-memory.txt";
}

// Cleaned before it is cut, so the limit applies to the cleaned text.
std::string shorten_text(std::string_view text, std::size_t max) {
  return core::text::truncate_with_ellipsis(core::text::clean_text(text), max);
}

// A grade that is not recognised is passed on as written, cut to 12, so an odd entry cannot fill a
// whole sentence.
std::string fuel_grade_spoken(std::string_view text) {
  if (auto known = copilot::instructor::fuel_grade_words(text)) return std::string(*known);
  return shorten_text(text, 12);
}

InstructorState::InstructorState(InstructorDeps deps)
    : memory_file(std::move(deps.memory_file)),
      spanish(deps.spanish),
      responder(std::move(deps.responder)),
      pipeline(std::move(deps.pipeline)),
      radio(std::move(deps.radio)),
      intercom(std::move(deps.intercom)),
      recorder(std::move(deps.recorder)),
      settings(std::move(deps.settings)),
      weather(std::move(deps.weather)),
      windy(std::move(deps.windy)),
      search(std::move(deps.search)),
      executor(std::move(deps.executor)),
      clock(deps.clock != nullptr ? *deps.clock : common::system_clock()),
      real_traffic_picture(std::move(deps.real_traffic)),
      overheard(std::move(deps.overheard)),
      coach(CoachPart{std::move(deps.coach)}),
      blocking(deps.blocking),
      model(std::move(deps.model)) {}

std::shared_ptr<InstructorState> new_state(InstructorDeps deps) {
  auto state = std::make_shared<InstructorState>(std::move(deps));
  // The notes are read only for the count in this log line, so the file is not touched here when
  // info logging is off.
  if (logging::enabled(logging::Level::info, LOG_TARGET)) {
    const auto notes = copilot::memory::read_notes(state->memory_file);
    const std::string path = common::text::path_text(state->memory_file);
    logging::info(LOG_TARGET, "instructor memory",
                  {{"channel", "core"}, {"path", path}, {"notes", static_cast<std::uint64_t>(notes.size())}});
  }
  return state;
}

void InstructorState::speak_phrase(std::string_view key, const responder::PhraseSlots& slots) {
  (void)say_coaching_line(*this, key, slots);
}

InstructorMode mode(const InstructorState& state) { return mode_of(state_setting(state, SettingKey::instructor)); }

CoachingLevel coaching_level(const InstructorState& state) {
  return coaching_level_of(state_setting(state, SettingKey::instructor_coaching));
}

bool is_on(const InstructorState& state) { return mode(state) != InstructorMode::off; }

// No text means either that no drill runs or that the coach part could not be reached.
std::optional<std::string> drill_status_text(InstructorState& state) {
  bool running = false;
  if (!state.coach.with([&](CoachPart& c) { running = seams::drill_running(c.state); })) return std::nullopt;
  if (!running) return std::nullopt;
  return std::string("drill in progress");
}

// A quiet period that has run out is not cleared here; its end merely lies in the past and counts
// as not quiet.
bool quiet_in_force(InstructorState& state) {
  bool quiet = false;
  (void)state.quiet_until.with([&](const auto& until) {
    quiet = until && state.clock.now() < *until;
  });
  return quiet;
}

// The query also closes: an exchange idle for exactly the limit or longer is reset here, so asking
// can change the state.
bool exchange_open(InstructorState& state) {
  bool open = false;
  (void)state.delegated.exchange.with([&](std::optional<DelegatedExchange>& exchange) {
    if (!exchange) return;
    const auto now = state.clock.now();
    // An activity stamped ahead of now cannot be aged: the exchange stays open.
    if (exchange->last_activity <= now && now - exchange->last_activity >= EXCHANGE_IDLE_LIMIT) {
      exchange.reset();
      return;
    }
    open = true;
  });
  return open;
}

std::optional<std::string> phrase_text(InstructorState& state, std::string_view key) {
  std::optional<std::string> text;
  (void)state.coach.with([&](const CoachPart& c) {
    // Copied into a string while the coach part is held, so the text returned does not depend on
    // it afterwards.
    if (auto p = copilot::coach::phrase(c.state, key)) text = std::string(*p);
  });
  return text;
}

SpeechStatus speech_status(InstructorState& state) {
  SpeechStatus s;
  if (state.radio && state.radio->shared()) {
    // Without a radio or a quiet time air_clear keeps its default, and on_sample makes its debrief
    // offer only when it is set.
    if (auto quiet = state.radio->shared()->quiet_for_ms()) {
      s.air_clear = true;
      s.quiet_ms = *quiet;
    }
  }
  s.exchange_open = exchange_open(state);
  s.intercom_busy = state.intercom_busy.load() > 0;
  return s;
}

}  // namespace avrel::core::instructor
