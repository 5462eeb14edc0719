#pragma once
// The last touches to a rendered answer: on first contact the controller
// introduces its station (with a greeting when one is due) unless the answer
// already names it; and an answer that repeats word for word what the
// station last said becomes the already-advised form, unless that last answer
// never reached the pilot because the standby rule dropped it.

#include <optional>
#include <string>
#include <string_view>

#include <avrel/atc/response.hpp>
#include <avrel/core/voice/render_turn.hpp>

namespace avrel::core::pipeline {

// The text introduced, or unchanged when no introduction applies or renders.
std::string introduce_station(const RenderServices& services, std::string text, const atc::ControllerResponse& decision,
                              const Ambience& ambience, std::string_view language);

// The already-advised form of the text, or none to keep the text.
std::optional<std::string> already_advised(const RenderServices& services, std::string_view text,
                                           std::string_view language, std::string_view template_id);

}  // namespace avrel::core::pipeline
