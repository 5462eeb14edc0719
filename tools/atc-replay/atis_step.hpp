#pragma once
// The ATIS step of the replay: after every sample the ATIS state sees the
// sample and its tasks run out; the recordings are rendered, not spoken (a
// sentence is 240 samples per character), and what reaches the plug-in is
// printed one line per message, the chunks counted and checked in sequence.

#include <memory>
#include <string>
#include <vector>

#include <avrel/common/clock.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/phraseology/catalog.hpp>


namespace avrel::tools::replay {

class AtisStep {
 public:
  AtisStep(std::shared_ptr<core::responder::AtcResponder> responder,
           std::shared_ptr<const phraseology::Catalog> catalog, bool spanish, common::Clock& clock);
  ~AtisStep();
  AtisStep(const AtisStep&) = delete;
  AtisStep& operator=(const AtisStep&) = delete;

  void sample(const ipc::SimState& state);
  // A new plug-in session.
  void reconnect();
  // The lines to print since the last call.
  std::vector<std::string> take_lines();

  struct Parts;

 private:
  std::unique_ptr<Parts> parts_;
};

}  // namespace avrel::tools::replay
