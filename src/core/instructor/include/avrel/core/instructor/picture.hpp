#pragma once
// The parts of the instructor's picture that come from the controller's
// clearance and procedure, the pilot's EFB aerodrome knowledge and the
// ground-school course: each copied as its owner holds it, never derived a
// second time.

#include <optional>

#include <avrel/atc/common.hpp>
#include <avrel/copilot/facts.hpp>
#include <avrel/core/efb/efb_knowledge.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/efb/ground_school.hpp>

namespace avrel::core::instructor {

// The slot "altitude" read as a number sets the cleared altitude when above
// 0; the slot "sid", trimmed, sets the SID when not empty. Missing or
// unusable slots leave what is held.
void cleared_values(ClearancePart& clearance, const atc::TextMap& slots);

// The procedure the controller assigned as the fact sheet tells it.
copilot::facts::ProcedureFact procedure_fact(const responder::AssignedProcedure& procedure);

// One EFB aerodrome card as the fact sheet tells it.
copilot::facts::EfbAerodromeFact efb_aerodrome_fact(const efb_knowledge::AerodromeFacts& facts);

// The course as the fact sheet tells it; none without lessons.
std::optional<copilot::facts::GroundSchoolFact> ground_school_fact(
    const avrel::efb::ground_school::LessonOverview& overview);

// Refresh steps, under the `view` lock. The clearance: cleared on a landing,
// then read from the controller's open procedures; the context gets the
// cleared altitude.
void refresh_clearance(InstructorState& state, copilot::facts::CoachContext& context, bool landed);
// The EFB knowledge of the context's aerodrome and the plan aerodromes, and
// the service's fetches when due; the course when the ground school is attached.
void refresh_efb_knowledge(InstructorState& state, copilot::facts::CoachContext& context,
                           const copilot::coach::CoachSample& sample);
void refresh_ground_school(InstructorState& state, copilot::facts::CoachContext& context);

}  // namespace avrel::core::instructor
