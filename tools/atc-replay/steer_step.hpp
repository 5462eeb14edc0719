#pragma once
// The pilot steering the core's instructor by voice, in the replay: the
// core's own instructor state, fed every sample, its lines caught on the
// intercom instead of synthesised. `steer <words>` offers the words to the
// intercom handler's steering slots in their order (EFB messages, guidance,
// debrief and briefing, cancel) and prints which took them, every line said
// or withdrawn, and the instructor's state afterwards:
//   TOOK <slot> | DECLINED
//   INTERCOM <key or -> | <text>
//   STEERED drill=<kind|none> paused=<0|1> deviations_only=<0|1> leg=<s> laps=<n> side=<l|r> quiet=<0|1>
// `steer :start <manoeuvre>`, `:stop`, `:coach <text>`, `:nudge <key> <count>`,
// `:offer` (the debrief offer, 90 s), `:wait <s>`, `:turn <template>` (a
// controller answer recorded), `:tally`, `:efb-reader` (a stand-in EFB message
// reader that is reading) and `:state` drive the rest.
// `:watch` makes this instructor the controller's (its coaching phrases) and
// prints, on every later sample, what the step says and records, and on each
// picture refresh that changed them the situation and the awareness line:
//   intercom | <lane> | <key or -> | <lifetime s> | <text>
//   instructor | <what> | <said>
//   SITUATION stage=<n> com1=<kHz> label=<station|-> leg=<n> aerodrome=<ident|-> runway=<id|-> distance=<nm|->
//   AWARENESS <line | none>

#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/copilot/sample.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/simstate.hpp>

namespace avrel::tools::replay {

class SteerStep {
 public:
  // None of it without the instructor's knowledge files.
  SteerStep(const std::string& instructor_folder, bool spanish, std::shared_ptr<core::responder::AtcResponder> responder,
            const std::vector<std::pair<std::string, std::string>>& settings);
  ~SteerStep();
  SteerStep(const SteerStep&) = delete;
  SteerStep& operator=(const SteerStep&) = delete;

  bool ready() const noexcept;
  // The sample and context of the step's latest picture refresh; none before
  // the first sample.
  std::optional<std::pair<copilot::coach::CoachSample, copilot::facts::CoachContext>> picture();
  // The lines the step gave, once `:watch` was asked; none before.
  std::vector<std::string> sample(const ipc::SimState& sim);
  // The lines printed, each with the replay's clock in front by the caller.
  std::vector<std::string> steer(std::string_view text);

 private:
  std::vector<std::string> watched_lines();
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace avrel::tools::replay
