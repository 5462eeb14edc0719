#pragma once
// The instructor's side of the pilot's EFB: the voice the message reader
// speaks with, the inbox and ground-school course it keeps (each once), its
// per-sample part of them, and the words of the calls it offers to make.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

// The instructor's words for a call it may make for the pilot, under the
// coach's lock; none when the phrase is missing or the lock is poisoned.
std::optional<std::string> expected_call_phrase(InstructorState& state, responder::radio_intent::DelegatedKind kind);

}  // namespace avrel::core::instructor
