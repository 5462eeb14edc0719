#pragma once
// The instructor's side of the pilot's EFB: the voice the message reader
// speaks with, the inbox and ground-school course it keeps (each once), its
// per-sample part of them, and the words of the calls it offers to make.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <avrel/copilot/debrief.hpp>
#include <avrel/copilot/expected_calls.hpp>
#include <avrel/core/efb/efb_ground_school.hpp>
#include <avrel/core/efb/efb_messages.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/responder/radio_intent.hpp>
#include <avrel/ipc/simstate.hpp>

namespace avrel::core::instructor {

// The reader's voice over the instructor's phrases, speech and radio.
std::shared_ptr<efb_messages::InstructorVoice> efb_voice(const std::shared_ptr<InstructorState>& state);

// Keeps the first inbox and only then starts its reader; a later one is dropped.
void attach_efb_inbox(InstructorState& state, efb_messages::SharedInbox inbox);
// Keeps the first course state; a later one is dropped.
void attach_ground_school(InstructorState& state, efb_ground_school::SharedState ground_school);

// Every sample: the reader's flight sample and a ground-school fetch when due.
void efb_on_sample(InstructorState& state, const ipc::SimState& sample);

// The ground-school course when the pilot's EFB holds one and its data is
// not "sim".
avrel::efb::ground_school::SharedProgress ground_school_course(InstructorState& state);
// The "debrief-study" line: the course's first two lessons for the findings
// of the flight; none without a course or a lesson.
std::optional<copilot::coach::PhraseLine> debrief_study_line(const avrel::efb::ground_school::GroundSchoolProgress* course,
                                                             const copilot::coach::FlightDebrief& debrief,
                                                             bool spanish);
// After a debrief: the course asked for again soon, so lessons the pilot
// opens are seen.
void refresh_ground_school_soon(InstructorState& state);

// The instructor's words for a call it may make for the pilot, under the
// coach's lock; none when the phrase is missing or the lock is poisoned.
std::optional<std::string> expected_call_phrase(InstructorState& state, responder::radio_intent::DelegatedKind kind);
// The question back when the pilot's words do not say which call: the texts
// of the kinds given, in order, under one hold of the coach's lock;
// "delegated-what" on a poisoned lock.
copilot::instructor::WhichCall which_call_for(InstructorState& state,
                                              const std::vector<responder::radio_intent::DelegatedKind>& kinds);

}  // namespace avrel::core::instructor
