#pragma once
// One controller instruction of a replay script, end to end in text: the
// instruction read from "Kind field=value ...", the responder's controller
// context with the snapshot's magnetic variation, check and render, the
// phrase catalog. Prints "template | slots | read-back | text | track" or
// "refused <word> | <sentence>".

#include <avrel/atc/instruction.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::tools::replay {

// "Holding navaid=EZE inbound_course_deg=110 turn=right leg_minutes=1";
// field names as the instruction spells them, enum values by their names
// (turn=left, approach=ils, point=dme, ...); an omitted field is absent.
std::expected<atc::instruction::Instruction, std::string> parse_instruction(std::string_view text);

struct InstructOutcome {
  std::string line;
  std::optional<atc::instruction::RadarApproachPlan> radar_approach;
  std::optional<atc::ControllerResponse> response;  // the instruction as given, when not refused
  std::string said;                                 // its words
};

InstructOutcome answer_instruct(core::responder::AtcResponder& responder, const phraseology::Catalog& catalog,
                                std::string_view text, bool spanish);

// A radar advisory rendered: "mark 80 | slots | text", the completion, or
// empty when there is nothing to say; `said` holds the words alone.
struct RadarLine {
  std::string text;
  std::string said;
};
RadarLine radar_line(const atc::instruction::RadarAdvisory& advisory, const phraseology::Catalog& catalog,
                     std::string_view region, bool spanish);

}  // namespace avrel::tools::replay
