#pragma once
// The replay's `unprompted` line: the controller's own calls asked once, in
// the order the proactive loop asks them, without the loop itself.

#include <string>
#include <vector>

#include <avrel/core/responder/responder.hpp>
#include <avrel/phraseology/catalog.hpp>

namespace avrel::tools::replay {

// One line per call given, "<call> | template | slots | read-back | text"
// (the call as noted with the controller), or the one line "none".
std::vector<std::string> unprompted_lines(core::responder::AtcResponder& responder, const phraseology::Catalog& catalog,
                                          bool spanish);

}  // namespace avrel::tools::replay
