#pragma once
// An order of the Orvane EFB (a live command or a transit step's command)
// turned into the controller's instruction: every field checked for form and
// range, converted and copied, or the whole order refused. Pure: no state, no
// clock, no navigation data; whether the navaid or runway exists is the
// instruction check's to say.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <avrel/atc/instruction.hpp>
#include <avrel/efb/command_request.hpp>

namespace avrel::scenarios::efb_live {

using atc::instruction::Instruction;
using atc::instruction::RefusalCode;

struct CommandRefusal {
  RefusalCode reason = RefusalCode::Invalid;
  std::string detail;  // an English sentence without a final full stop
  bool operator==(const CommandRefusal&) const = default;
};

template <class T>
using Field = std::expected<T, CommandRefusal>;

// The refusal naming a field: "\"altitudeFt\" is missing or out of range".
CommandRefusal field_refusal(std::string_view key);

// The field rules.
Field<std::uint32_t> altitude_ft(double value);
Field<std::uint16_t> whole_number(double value, double lo, double hi, std::string_view key);
Field<std::uint16_t> degrees(double value, std::string_view key);
Field<std::string> navaid_ident(std::string_view value);
Field<std::string> field_ident(std::string_view value, std::string_view key);
// Optional runway: blank counts as absent.
Field<std::optional<std::string>> runway_designator(const std::optional<std::string>& value);
Field<std::string> procedure_name(std::string_view value, std::string_view key);
Field<std::string> aerodrome_ident(std::string_view value);
Field<std::uint16_t> efc_time(std::string_view value);
std::string trimmed_text(std::string_view value);

// The whole translation.
std::expected<Instruction, CommandRefusal> instruction_from_command(const efb::CommandRequest& request);

}  // namespace avrel::scenarios::efb_live
