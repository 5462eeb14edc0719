// One intercom transmission: whether the instructor listens, the words
// recognised, then the handlers in their fixed order until one takes them.

#include "intercom_detail.hpp"

#include <avrel/audio/activity.hpp>
#include <avrel/audio/chunker.hpp>
#include <avrel/common/log.hpp>
#include <avrel/common/text.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/copilot/guidance_words.hpp>
#include <avrel/copilot/instructor_words.hpp>
#include <avrel/copilot/memory.hpp>
#include <avrel/core/instructor/steering.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/turn_pipeline.hpp>
#include <avrel/platform/thread.hpp>
#include <avrel/session/record.hpp>
#include <avrel/stt/openai.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace words = copilot::instructor;
using namespace std::chrono_literals;

namespace detail {

namespace {

// The model and request are taken by value, so the coroutine frame owns both until the completion
// ends, whatever becomes of the caller's references.
asio::awaitable<CompletionOr> ask(std::shared_ptr<llm::LanguageModel> model, llm::CompletionRequest request) {
  co_return co_await model->complete(request);
}

}  // namespace

// Blocks the calling worker until the model answers. The model is checked before the executor, so
// a state with neither reports no_credential.
CompletionOr complete(InstructorState& state, const std::shared_ptr<llm::LanguageModel>& model,
                      const llm::CompletionRequest& request) {
  if (!model) return std::unexpected(llm::LanguageModelError::no_credential());
  if (!state.executor) return std::unexpected(llm::LanguageModelError::rejected());
  auto answer = wait_on(state, ask(model, request));
  // An empty wait means the task threw or the runtime stopped. Folding it into rejected leaves
  // callers one error type to handle.
  if (!answer) return std::unexpected(llm::LanguageModelError::rejected());
  return std::move(*answer);
}

// Does nothing without a recorder. The stamp is the wall clock at the time of writing, not the
// moment the pilot spoke.
void record_reply(InstructorState& state, std::string_view what, const std::string& heard, const std::string& said) {
  if (!state.recorder) return;
  avrel::session::record::write_record(*state.recorder,
                                       avrel::session::Instructor{state.clock.unix_ms(), std::string(what), heard, said});
}

void say_reply(InstructorState& state, std::string text, common::Instant t0, std::chrono::seconds lifetime) {
  Line line;
  line.text = std::move(text);
  line.lane = audio::Lane::Priority;
  line.lifetime = lifetime;
  line.asked_at = t0;
  speak_line(state, std::move(line));
}

std::string trimmed(std::string_view text) { return std::string(common::text::trim_white_space(text)); }

}  // namespace detail

namespace {

using RecognitionOr = std::expected<stt::Transcript, stt::RecognitionError>;

// Owns the recogniser and the samples in its frame, because the recognition reads them while the
// coroutine is suspended.
asio::awaitable<RecognitionOr> transcribe(std::shared_ptr<stt::Recogniser> recogniser, std::vector<float> samples,
                                          stt::Language language) {
  // No hints: the intercom is plain speech, not phraseology.
  co_return co_await recogniser->transcribe(samples, stt::RecognitionRequest{{}, language});
}

// The running drill is the one asked for: the same kind and, for the kinds
// with a side, the same side.
bool drill_already_running(InstructorState& state, const words::DrillRequest& request) {
  // Stays false unless the callback finds a matching drill, so no drill at all counts as not
  // running.
  bool same = false;
  (void)state.coach.with([&](const CoachPart& c) {
    const auto& drill = c.state.drill;
    if (!drill || drill->kind != request.kind) return;
    const auto k = request.kind;
    // With a left steep turn running, a request for a right one differs and may start; for a kind
    // outside this list the side is ignored and the same kind is enough.
    const bool sided = k == copilot::coach::DrillKind::steep_turn || k == copilot::coach::DrillKind::orbit ||
                       k == copilot::coach::DrillKind::turns_around_a_point ||
                       k == copilot::coach::DrillKind::procedure_turn;
    same = !sided || drill->left == request.left;
  });
  return same;
}

// Returns false for a drill that is already running, so asking for it again does not restart it:
// the words go on to the later handlers and may end up as a question.
bool take_drill(InstructorState& state, const Heard& heard) {
  const auto request = words::drill_request(heard.text);
  if (!request || drill_already_running(state, *request)) return false;
  const std::string command = "start:" + std::string(words::drill_manoeuvre_id(request->kind, request->left));
  logging::info(LOG_TARGET, "drill asked for on the intercom", {{"channel", "atc"}, {"command", command}});
  const auto said = words::split_words(heard.text);
  handle_command(state, command, words::parse_drill_params(said));
  if (request->kind == copilot::coach::DrillKind::holding) {
    // The hold's numbers said with the request apply to the hold just started.
    if (const auto numbers = words::parse_drill_numbers(said)) {
      apply_guidance_change(state, copilot::instructor::GuidanceHold{*numbers}, heard.t0);
    }
  }
  return true;
}

// The words alone decide here; whether a drill is running is not looked at before the command is
// sent.
bool take_stop(InstructorState& state, const Heard& heard) {
  if (!words::asks_to_stop_drill(heard.text)) return false;
  handle_command(state, "stop");
  return true;
}

// With a worker pool the job goes there; a detached thread is used when the state has no pool.
void run_on_worker(InstructorState& state, std::move_only_function<void()> job) {
  if (state.blocking != nullptr && state.blocking->post(std::move(job))) return;
  // The job was given up to post with std::move, so after a refusal it cannot be relied on for a
  // second attempt on a thread.
  if (state.blocking != nullptr) return;  // shutting down: the transmission is dropped
  (void)platform::thread::start_detached(std::move(job));  // no thread to be had: dropped as well
}

}  // namespace

// The first model found wins: the one set on the state, then the voice's instructor model, then
// the voice's general one. The result may be null, which complete() turns into an error.
std::shared_ptr<llm::LanguageModel> language_model(InstructorState& state) {
  if (state.model) return state.model;
  if (!state.pipeline || !state.pipeline->voice) return nullptr;
  if (auto own = state.pipeline->voice->instructor_model.read()) return own;
  return state.pipeline->voice->model.read();
}

// Each handler returns true once it has taken the words, which ends the search, so moving one
// changes what ambiguous words do. The returned names are literals and outlive the call.
std::string_view offer_to_handlers(InstructorState& state, const Heard& heard, std::uint32_t recognition_ms) {
  // Tested first, so a note that mentions a drill or a squawk is stored instead of setting that
  // handler off.
  if (const auto note = words::remember_request(heard.text)) {
    remember_note(state, heard, *note);
    return "memory";
  }
  // A report of a transit run's manoeuvre step.
  if (auto transit = state.transit_reports.get(); transit && transit->hear_intercom(heard.text)) {
    say_phrase(state, "transit-report-heard", heard.t0);
    return "transit";
  }
  if (take_efb_message_command(state, heard)) return "efb-messages";
  if (take_guidance_steering(state, heard)) return "guidance";
  if (take_debrief_or_briefing(state, heard)) return "debrief";
  if (take_drill(state, heard)) return "drill";
  if (take_stop(state, heard)) return "stop";
  if (take_cancel(state, heard)) return "cancel";
  if (take_squawk_question(state, heard)) return "squawk";
  if (take_radio_request(state, heard)) return "radio";
  // The fallback has no refusal: whatever reaches it is treated as taken. It is also the one
  // handler given the recognition time.
  converse(state, heard, recognition_ms);
  return "question";
}

namespace {

bool listening(InstructorState& state) {
  if (mode(state) != InstructorMode::off) return true;
  logging::info(LOG_TARGET, "interphone keyed with the instructor off", {{"channel", "atc"}});
  // Counts a transmission that ends without an answer; failed recognition and empty words add to
  // the same counter.
  state.no_reply->fetch_add(1);
  return false;
}

// Marks the intercom busy for the length of a scope, early returns and exceptions included. It is
// a count and not a flag, so one transmission ending does not clear another's mark. A copy would
// subtract twice, hence the deleted copies.
struct Busy {
  InstructorState& s;
  explicit Busy(InstructorState& state) : s(state) { s.intercom_busy.fetch_add(1); }
  ~Busy() { s.intercom_busy.fetch_sub(1); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
};

// The common path for spoken and ready-made words. Text that is blank after trimming is counted as
// unanswered and gives none, so callers must not count it again.
std::optional<std::string_view> hear_recognised(InstructorState& state, std::string_view text, common::Instant t0,
                                                std::uint32_t recognition_ms) {
  Heard heard{detail::trimmed(text), t0};
  if (heard.text.empty()) {
    state.no_reply->fetch_add(1);
    return std::nullopt;
  }
  logging::info(LOG_TARGET, "interphone", {{"channel", "pilot"}, {"heard", heard.text}});
  return offer_to_handlers(state, heard, recognition_ms);
}

}  // namespace

// Takes words that are already text, so no recognition time is reported and the clock is read here
// as the start of the reply's wait.
std::optional<std::string_view> hear_words(InstructorState& state, std::string_view text) {
  if (!listening(state)) return std::nullopt;
  Busy busy(state);
  return hear_recognised(state, text, state.clock.now(), 0);
}

// Blocks on the recognition, and possibly on a model, so it must run on a worker and not on the
// runtime's threads, which have to finish the work it waits for.
void handle_intercom_transmission(const std::shared_ptr<InstructorState>& shared, std::vector<float> samples) {
  InstructorState& state = *shared;
  if (!listening(state)) return;
  Busy busy(state);
  // Read before trimming and recognition, so the time they take counts as part of the pilot's wait
  // for the reply.
  const common::Instant t0 = state.clock.now();

  const auto range = audio::vad::trim_for_upload(samples);
  // Copies the part worth sending: a start of 1600 and a length of 8000 keep samples 1600 to 9599.
  std::vector<float> trimmed(samples.begin() + static_cast<std::ptrdiff_t>(range.start),
                             samples.begin() + static_cast<std::ptrdiff_t>(range.start + range.length));
  samples = {};
  const auto recogniser = state.pipeline ? state.pipeline->recogniser : nullptr;
  // Begins as an error, so a missing recogniser or executor falls into the same failure branch as
  // a recognition that went wrong.
  RecognitionOr heard_or = std::unexpected(stt::RecognitionError{stt::RecognitionError::Kind::Unreachable, 0, 0,
                                                                 "there is no speech recogniser"});
  if (recogniser && state.executor) {
    auto recognised = detail::wait_on(state, transcribe(recogniser, std::move(trimmed),
                                                        state.spanish ? stt::Language::Spanish : stt::Language::English));
    // Two layers are unpacked: the optional tells whether the task finished, the expected inside
    // it whether the speech was recognised.
    heard_or = recognised ? std::move(*recognised)
                          : RecognitionOr(std::unexpected(stt::RecognitionError{
                                stt::RecognitionError::Kind::Unreachable, 0, 0,
                                "the recognition did not finish before the core stopped"}));
  }
  // A failure is logged and counted, but nothing is said to the pilot.
  if (!heard_or) {
    logging::warn(LOG_TARGET, "instructor: recognition failed",
                  {{"channel", "atc"}, {"error", stt::describe_error(heard_or.error())}});
    state.no_reply->fetch_add(1);
    return;
  }
  if (const auto taken = hear_recognised(state, heard_or->text, t0, heard_or->elapsed_ms)) {
    logging::debug(LOG_TARGET, "intercom words taken", {{"channel", "atc"}, {"handler", *taken}});
  }
}

void start_intercom(std::shared_ptr<InstructorState> state, std::vector<float> samples) {
  if (!state) return;
  // Bound before the capture below empties the shared pointer. The job then holds that pointer,
  // which keeps the state alive while it runs.
  InstructorState& s = *state;
  // The lambda is mutable so that the samples can be moved out of it instead of copied.
  run_on_worker(s, [state = std::move(state), samples = std::move(samples)]() mutable {
    handle_intercom_transmission(state, std::move(samples));
  });
}

// ---- a note to remember ----

void remember_note(InstructorState& state, const Heard& heard, const std::string& note) {
  // Taken before the model is asked, so a slow answer around midnight does not change the note's
  // date.
  const std::string date = copilot::memory::today_text();
  // The pilot's own words are the default; a missing phrase, a failed request or an empty answer
  // all leave them in place.
  std::string to_store = note;
  if (const auto distil = phrase_text(state, "distil-note")) {
    const llm::CompletionRequest request{*distil, {}, {}, note, NOTE_TOKENS, state.spanish};
    const auto answer = detail::complete(state, language_model(state), request);
    if (answer) {
      // Trimmed before and after the quotes go: an answer of " Flare later. " inside quotation
      // marks becomes Flare later. with no spaces. Quotation marks alone shrink to nothing and are
      // not stored.
      std::string_view text = common::text::trim_white_space(answer->text);
      while (!text.empty() && text.front() == '"') text.remove_prefix(1);
      while (!text.empty() && text.back() == '"') text.remove_suffix(1);
      text = common::text::trim_white_space(text);
      if (!text.empty()) {
        logging::info(LOG_TARGET, "the note was distilled before it was stored",
                      {{"channel", "llm"}, {"heard", note}, {"stored", text}});
        // A copy is needed because the view points into the answer, which ends with this block.
        to_store = std::string(text);
      }
    } else {
      logging::warn(LOG_TARGET, "the note could not be distilled — storing the pilot's own words",
                    {{"channel", "llm"}, {"error", llm::describe_error(answer.error())}});
    }
  }
  const std::string path = common::text::path_text(state.memory_file);
  // This worker is a blocking one: the file is written here.
  const auto stored = copilot::memory::remember(state.memory_file, to_store, date);
  std::string said;
  std::string_view what;
  if (stored) {
    logging::info(LOG_TARGET, "instructor remembered", {{"channel", "atc"}, {"note", stored->text}, {"path", path}});
    // Reads back the text that remember() returned, not the text passed to it.
    said = (state.spanish ? "Anotado: " : "Noted: ") + stored->text;
    what = "remember";
  } else {
    logging::warn(LOG_TARGET, "instructor could not write its memory",
                  {{"channel", "atc"}, {"error", stored.error().message}, {"path", path}});
    said = state.spanish ? "No pude guardarlo en mi memoria." : "I could not save that to my memory.";
    what = "remember-failed";
  }
  audio::activity::post("atc", said);
  detail::record_reply(state, what, heard.text, said);
  // Comes last because it moves the text away, after the activity line and the record have used
  // it.
  detail::say_reply(state, std::move(said), heard.t0, 30s);
}

}  // namespace avrel::core::instructor
