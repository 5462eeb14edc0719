// The instructor's side of the pilot's EFB messages and ground-school course.

#include <avrel/core/instructor/efb_features.hpp>

#include <utility>

#include <avrel/audio/radio.hpp>
#include <avrel/copilot/coach.hpp>
#include <avrel/copilot/expected_calls.hpp>
#include <avrel/core/instructor/steering.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/voice/expected_calls.hpp>

namespace avrel::core::instructor {

namespace {

// The calls the controller's side relays and the calls the instructor words
// are one list: the relayed calls' names are the first 27 phrase ids.
constexpr bool same_call_ids() {
  // Constant evaluation rejects an out-of-range index, so besides a differing name, a relayed list
  // longer than the phrase list also stops the build. The phrase list may be longer, since only
  // its leading part is compared.
  for (std::size_t i = 0; i < kRelayedCallNames.size(); ++i) {
    if (kRelayedCallNames[i] != copilot::instructor::kExpectedCallPhraseIds[i]) return false;
  }
  return true;
}
static_assert(same_call_ids());
// expected_call_phrase below hands a DelegatedKind on as a bare number, so a kind added without
// its phrase id has to stop the build. This compares counts only, not order.
static_assert(responder::radio_intent::DELEGATED_KIND_COUNT == copilot::instructor::kExpectedCallPhraseIds.size());

// Lets the inbox's reader speak through the instructor without keeping the instructor alive. Each
// method locks the weak pointer anew and holds the state only for that call; once the state is
// gone, the voice reports no text, no speech, switched off and a default status.
class StateVoice final : public efb_messages::InstructorVoice {
 public:
  explicit StateVoice(std::weak_ptr<InstructorState> state) : state_(std::move(state)) {}

  std::optional<std::string> phrase_text(std::string_view key) override {
    auto s = state_.lock();
    // The namespace prefix is needed: inside the class the plain name finds this member and hides
    // the free function. is_on and speech_status below do the same.
    return s ? instructor::phrase_text(*s, key) : std::nullopt;
  }
  efb_messages::Completion speak(std::string text, bool chatter, std::chrono::nanoseconds limit) override {
    auto s = state_.lock();
    std::shared_ptr<audio::PlayedSlot> slot;
    if (s) {
      // Chatter goes to the background lane and anything else to the priority lane. The cast cuts
      // off whatever part of the limit audio::Duration cannot hold.
      slot = speak_message(*s, std::move(text), chatter ? audio::Lane::Background : audio::Lane::Priority,
                           std::chrono::duration_cast<audio::Duration>(limit));
    }
    // No slot: the line was never queued, the same as a dropped answer.
    return [slot]() -> std::optional<std::optional<bool>> {
      // The outer optional is set and the inner one is empty, so the caller gets a reply at once
      // that carries no bool. A std::nullopt here would leave the outer one empty, which is a
      // different answer.
      if (!slot) return std::optional<bool>();
      return slot->outcome();
    };
  }
  bool is_on() override {
    auto s = state_.lock();
    return s && instructor::is_on(*s);
  }
  efb_messages::SpeechStatus speech_status() override {
    efb_messages::SpeechStatus out;
    auto s = state_.lock();
    if (!s) return out;
    // Two types share this name: the unqualified one is the instructor's, the one returned is the
    // inbox's. The fields are copied one by one, and air_clear becomes radio_idle.
    const SpeechStatus now = instructor::speech_status(*s);
    out.radio_idle = now.air_clear;
    out.quiet_ms = now.quiet_ms;
    out.exchange_open = now.exchange_open;
    out.intercom_busy = now.intercom_busy;
    return out;
  }

 private:
  std::weak_ptr<InstructorState> state_;
};

}  // namespace

// The voice takes no share in the state's ownership, so the caller must keep the state alive for
// as long as speech is wanted.
std::shared_ptr<efb_messages::InstructorVoice> efb_voice(const std::shared_ptr<InstructorState>& state) {
  return std::make_shared<StateVoice>(state);
}

namespace {

// The pilot's words about the messages steer the inbox's reader.
class InboxControl final : public EfbMessageControl {
 public:
  // The methods dereference the inbox unchecked, so it must not be null; attach_efb_inbox turns a
  // null one away before it builds this.
  explicit InboxControl(efb_messages::SharedInbox inbox) : inbox_(std::move(inbox)) {}
  bool reading_with_more() override { return efb_messages::reading_now(*inbox_); }
  void read_now() override { efb_messages::request_read(*inbox_); }
  void skip_current() override { efb_messages::skip_current(*inbox_); }
  bool stop_reading() override { return efb_messages::stop_reading(*inbox_); }
  bool setting_on() override { return efb_messages::enabled(*inbox_); }

 private:
  efb_messages::SharedInbox inbox_;
};

}  // namespace

void attach_efb_inbox(InstructorState& state, efb_messages::SharedInbox inbox) {
  // A refused set ends the call here, before a second control is stored or a second reader is
  // started.
  if (!inbox || !state.efb_inbox.set(inbox)) return;
  (void)state.efb_messages.set(std::make_shared<InboxControl>(inbox));
  // Unlike shared_from_this, which throws, this gives an empty pointer when no shared_ptr owns the
  // state. The inbox and its control then stay attached, but no reader is started.
  auto shared = state.weak_from_this().lock();
  if (!shared || !state.executor) return;
  // The inbox is moved only here, in its last use; the stored slot and the control above took
  // copies.
  runtime::spawn(state.executor, efb_messages::run_reader(efb_voice(shared), std::move(inbox)));
}

void attach_ground_school(InstructorState& state, efb_ground_school::SharedState ground_school) {
  if (ground_school) (void)state.ground_school.set(std::move(ground_school));
}

void efb_on_sample(InstructorState& state, const ipc::SimState& sample) {
  if (auto inbox = state.efb_inbox.get()) efb_messages::note_flight(*inbox, sample);
  if (auto course = state.ground_school.get()) {
    std::optional<asio::any_io_executor> executor;
    // An empty executor is passed on as no executor, so the callee need not test for one that is
    // present but unusable.
    if (state.executor) executor = state.executor;
    // Milliseconds are cut to whole seconds: 1999 ms gives 1.
    efb_ground_school::start_if_due(course, state.clock.unix_ms() / 1000, executor);
  }
}

std::optional<std::string> expected_call_phrase(InstructorState& state, responder::radio_intent::DelegatedKind kind) {
  // Stays empty if the coach record's callback does not run, so a caller cannot tell that from a
  // call without a phrase.
  std::optional<std::string> text;
  (void)state.coach.with([&](const CoachPart& c) {
    text = copilot::instructor::expected_call_phrase(c.state, static_cast<std::uint8_t>(kind));
  });
  return text;
}

copilot::instructor::WhichCall which_call_for(InstructorState& state,
                                              const std::vector<responder::radio_intent::DelegatedKind>& kinds) {
  // This general question with no kinds is the answer when the callback below does not run, so the
  // caller has something to ask either way.
  copilot::instructor::WhichCall asked{"delegated-what", std::nullopt, std::nullopt, {}};
  (void)state.coach.with([&](const CoachPart& c) { asked = copilot::instructor::which_call_question(c.state, kinds); });
  return asked;
}

avrel::efb::ground_school::SharedProgress ground_school_course(InstructorState& state) {
  const auto course_state = state.ground_school.get();
  return course_state ? efb_ground_school::current_progress(course_state) : nullptr;
}

std::optional<copilot::coach::PhraseLine> debrief_study_line(const avrel::efb::ground_school::GroundSchoolProgress* course,
                                                             const copilot::coach::FlightDebrief& debrief,
                                                             bool spanish) {
  // ground_school_course gives null when no course is attached, and the debrief then simply has no
  // study line.
  if (course == nullptr) return std::nullopt;
  std::vector<std::string> ids;
  for (const auto& f : debrief.findings) ids.push_back(f.id);
  std::vector<copilot::coach::Lesson> lessons;
  for (auto& l : avrel::efb::ground_school::lessons_for_findings(*course, ids, spanish, 2)) {
    // The title is moved out of the temporary result, which lives until the loop ends.
    lessons.push_back({std::move(l.title), l.completed});
  }
  return copilot::coach::debrief_study_lines(lessons);
}

void refresh_ground_school_soon(InstructorState& state) {
  if (const auto course_state = state.ground_school.get()) {
    efb_ground_school::refresh_soon(course_state, state.clock.unix_ms() / 1000);
  }
}

}  // namespace avrel::core::instructor
