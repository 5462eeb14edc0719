/*
 * Turns debriefs and findings into JSON text and into the findings of a session summary. The three
 * writers append to the caller's string and never clear it, and the full debrief and the single
 * finding share finding_into, so a finding has the same shape in both.
 */
#include <avrel/copilot/debrief_records.hpp>

#include <avrel/common/json/writer.hpp>
#include <avrel/efb/session_build.hpp>

namespace avrel::copilot::debrief_records {
namespace {

namespace json = common::json;

// Writes one complete object into a writer that may be in the middle of an array. Slot values are
// written as strings even when they hold digits.
void finding_into(json::Writer& writer, const coach::FlightFinding& finding) {
  writer.begin_object();
  writer.key("id");
  writer.string(finding.id);
  writer.key("rank");
  writer.string(coach::rank_name(finding.rank));
  writer.key("slots");
  writer.begin_object();
  for (const auto& [name, value] : finding.slots) {
    writer.key(name);
    writer.string(value);
  }
  writer.end_object();
  writer.end_object();
}

}  // namespace

void write_debrief(const coach::FlightDebrief& debrief, std::string& out) {
  json::Writer writer;
  writer.begin_object();
  writer.key("airborneMinutes");
  writer.u64(debrief.airborne_minutes);
  writer.key("takeoffs");
  writer.u64(debrief.takeoffs);
  writer.key("landings");
  writer.u64(debrief.landings);
  writer.key("findings");
  writer.begin_array();
  for (const coach::FlightFinding& finding : debrief.findings) {
    finding_into(writer, finding);
  }
  writer.end_array();
  writer.end_object();
  out += writer.text();
}

void write_finding(const coach::FlightFinding& finding, std::string& out) {
  json::Writer writer;
  finding_into(writer, finding);
  out += writer.text();
}

// The result is a bare JSON string with its quotes, not an object.
void write_finding_rank(coach::FindingRank rank, std::string& out) {
  json::Writer writer;
  writer.string(coach::rank_name(rank));
  out += writer.text();
}

std::vector<efb::session::DebriefFinding> summary_findings(std::span<const coach::FlightFinding> findings) {
  std::vector<efb::session::DebriefFinding> out;
  for (const coach::FlightFinding& finding : findings) {
    std::string rank(coach::rank_name(finding.rank));
    // A finding that does not pass is left out without notice, so the result can be shorter than
    // the input; the others keep their order.
    if (!is_valid_finding(finding.id, rank)) {
      continue;
    }
    // The rank is moved only now because the check above still reads it.
    efb::session::DebriefFinding kept{finding.id, std::move(rank), {}};
    for (const auto& [name, value] : finding.slots) {
      kept.slots.emplace(name, value);
    }
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace avrel::copilot::debrief_records
