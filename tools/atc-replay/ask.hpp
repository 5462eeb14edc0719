#pragma once
// A question to the instructor's language model, shown as what the model
// would be given: the FACTS block of the core instructor's picture, as its
// step last refreshed it from the replay's samples, and the system prompt.
// The replay has no weather service: `ask metar <report>` holds the METAR
// the context tells, until the next one.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/navdata/metar.hpp>

namespace avrel::tools::replay {

class AskStep {
 public:
  // The printed lines: "ASK <question>", then "FACTS <line>" and "PROMPT
  // <line>" for each line of the block and the prompt; "METAR held <report>"
  // or an error sentence for an `ask metar` line.
  std::vector<std::string> ask_picture(std::string_view text, const copilot::coach::CoachState& state,
                                       const copilot::coach::CoachSample& sample, copilot::facts::CoachContext context,
                                       std::string_view pilot_name);

 private:
  std::optional<navdata::DecodedMetar> metar_;
};

}  // namespace avrel::tools::replay
