#pragma once
// The situation an instruction the controller decides on its own (the
// standby path, the EFB live link, transit runs) is checked against: one
// pass over the responder's state under its lock, then the files and the
// controller's world outside it.

#include <avrel/atc/instruction.hpp>
#include <avrel/core/responder/responder.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::core::responder {

// What the pilot's EFB aerodrome knowledge says of an aerodrome; the core
// implements it over its knowledge store.
class EfbLinkShare {
 public:
  virtual ~EfbLinkShare() = default;
  // The name of the source that marks the aerodrome as not controlled;
  // none when nothing does. Cheap and non-blocking: called under the state lock.
  virtual std::optional<std::string> uncontrolled_source(std::string_view ident) const = 0;
  // The frequencies the knowledge holds for the first aerodrome matching one
  // of the names (ident, then IATA code); empty when it knows none. Called
  // while the radio directory is rebuilt.
  virtual std::vector<directory::EfbFrequency> frequencies(std::span<const std::string> names) const {
    (void)names;
    return {};
  }
};

// The context for `instruction`, or the one sentence that says why no
// controller can give it. The magnetic variation is left for the caller.
// Takes the state lock once and reads files only after releasing it.
std::expected<atc::instruction::InstructionContext, std::string> controller_context(
    AtcResponder& responder, const atc::instruction::Instruction& instruction);

}  // namespace avrel::core::responder
