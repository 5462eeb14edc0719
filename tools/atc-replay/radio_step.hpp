#pragma once
// The pilot's words to the instructor on the intercom, through the
// instructor's two radio slots alone (the squawk question, then the radio
// request) with the instructor's real state; its transmissions in the pilot
// voice, the controller's answers and its own phrases printed in text:
//   radio <words>                         the words offered to the two slots
//   radio <words> => <intent JSON>        the same, the language model reading
//                                         a relayed request as that answer
//   controller <template> [slot=value ...]   the controller speaks by itself
//   com1                                  the pilot keys COM1
// Lines: "PILOT-VOICE template | text", "CONTROLLER template | slots |
// read-back | text", "INSTRUCTOR key | text", "INTERCOM not handled".

#include <avrel/core/instructor/state.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace avrel::tools::replay {

struct RadioSettings {
  std::string instructor = "on";
  std::string instructor_radio = "on";
};

class RadioStep {
 public:
  // `print` takes each line without its clock.
  RadioStep(const std::filesystem::path& knowledge, bool spanish, std::shared_ptr<core::responder::AtcResponder> r,
               const phraseology::Catalog& catalog, common::Clock& clock, const RadioSettings& settings,
               std::function<void(const std::string&)> print);
  void sample(const ipc::SimState& sim);
  void words(std::string_view words);
  void controller(std::string_view text);
  void com1();
  void set(std::string_view key, std::string value);
  ~RadioStep();
  RadioStep(const RadioStep&) = delete;
  RadioStep& operator=(const RadioStep&) = delete;

 private:
  class ScriptedReading;
  // The model's reading runs as a task, as in the core.
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread runner_;
  std::shared_ptr<ScriptedReading> model_;
  std::shared_ptr<core::instructor::InstructorState> state_;
  std::shared_ptr<core::responder::AtcResponder> r_;
  const phraseology::Catalog& catalog_;
  bool spanish_;
  std::function<void(const std::string&)> print_;
};

}  // namespace avrel::tools::replay
