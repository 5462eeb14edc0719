#pragma once
// The radio calls the instructor makes for the pilot, in text:
//   recognise <words>                 the intercom words read as a request
//   situation                         the aerodrome situation the instructor reads
//   relay <Kind> [field=value ...]    the call's slots, then the controller's
//                                     answer to its Intent, as `say` prints it
// relay fields: runway destination navaid altitude_ft approach cancel radial
// (values) and local in_sight startup again (0/1).

#include <avrel/core/responder/responder.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <expected>
#include <string>
#include <string_view>

namespace avrel::tools::replay {

std::string recognise_line(std::string_view words);
std::string situation_line(core::responder::AtcResponder& responder);

struct RelayOutcome {
  std::string slots;   // "name=value, ..."
  std::string answer;  // as `say` prints it
};
// The error sentence names an unknown kind or field.
std::expected<RelayOutcome, std::string> relay_call(core::responder::AtcResponder& responder,
                                                    const phraseology::Catalog& catalog, std::string_view text,
                                                    bool spanish);

}  // namespace avrel::tools::replay
