#pragma once
// The instructor's drills in the replay: `drill start:<id> | stop` and
// `guide pause | resume | deviations | everything | leg=<s> laps=<n> side=<left|right>`
// act on the running drill as the core's instructor does; the instructor's
// step on every sample (coach_step) steps it. Each line the instructor would say prints as
// "COACH key | severity | text"; a guidance outcome as "GUIDE ...".

#include <string>
#include <string_view>
#include <vector>

#include <avrel/copilot/drill.hpp>

namespace avrel::tools::replay {

class DrillStep {
 public:
  explicit DrillStep(copilot::coach::CoachState& state) : state_(state) {}

  // The printed lines of a command, or an error sentence as the only line.
  std::vector<std::string> drill(std::string_view text, const copilot::coach::CoachSample& sample);
  std::vector<std::string> guide(std::string_view text);

 private:
  copilot::coach::CoachState& state_;
};

std::string coach_line_text(const copilot::coach::CoachLine& line);

}  // namespace avrel::tools::replay
