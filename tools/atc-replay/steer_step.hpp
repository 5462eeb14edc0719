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

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  void sample(const ipc::SimState& sim);
  // The lines printed, each with the replay's clock in front by the caller.
  std::vector<std::string> steer(std::string_view text);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace avrel::tools::replay
