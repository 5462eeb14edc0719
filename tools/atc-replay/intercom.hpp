#pragma once
// The pilot's words on the intercom, handled by the core's own instructor:
// `intercom <words> [=> model answer]` prints the handler that took them,
// every line the instructor says and the memory file's notes after a note.
// The language model answers every request of the line with the scripted
// answer; without one it fails, as a model that is not reached.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <avrel/common/clock.hpp>
#include <avrel/copilot/state.hpp>
#include <avrel/core/instructor/state.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/simstate.hpp>

namespace avrel::tools::replay {

class ReplayModel;

class IntercomStep {
 public:
  IntercomStep(std::shared_ptr<core::responder::AtcResponder> responder, copilot::coach::CoachState coach,
               bool spanish, common::Clock& clock, std::filesystem::path memory_file);
  ~IntercomStep();
  IntercomStep(const IntercomStep&) = delete;
  IntercomStep& operator=(const IntercomStep&) = delete;

  // The printed lines of one `intercom` line, after the latest sample.
  std::vector<std::string> hear(std::string_view line, const ipc::SimState& sample, std::string_view mode);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread runner_;
  std::shared_ptr<ReplayModel> model_;
  std::shared_ptr<core::settings::SettingsStore> settings_;
  std::shared_ptr<std::vector<std::string>> said_ = std::make_shared<std::vector<std::string>>();
  std::shared_ptr<core::instructor::InstructorState> state_;
};

}  // namespace avrel::tools::replay
