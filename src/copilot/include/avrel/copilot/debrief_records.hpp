#pragma once
// The flight debrief in its two written forms: the compact JSON object the
// instructor writes when it gives the debrief, and the findings of the
// session summary sent to the EFB service.

#include <span>
#include <string>
#include <vector>

#include <avrel/copilot/debrief.hpp>
#include <avrel/efb/session_build.hpp>
#include <avrel/efb/session_snapshot.hpp>

namespace avrel::copilot::debrief_records {

// {"airborneMinutes":..,"takeoffs":..,"landings":..,"findings":[..]}, no white space.
void write_debrief(const coach::FlightDebrief& debrief, std::string& out);
// {"id":..,"rank":..,"slots":{..}}; the slots as texts, in name order.
void write_finding(const coach::FlightFinding& finding, std::string& out);
void write_finding_rank(coach::FindingRank rank, std::string& out);

// The summary's own test of a finding, the one the upload applies too.
using avrel::efb::session::is_valid_finding;

// The findings the summary may carry, in order: one that is not a valid
// finding (an id other than "fd-", then lower-case letters, digits and
// hyphens, at most 43 bytes) is left out without a word.
std::vector<efb::session::DebriefFinding> summary_findings(std::span<const coach::FlightFinding> findings);

}  // namespace avrel::copilot::debrief_records
