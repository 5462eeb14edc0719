#pragma once
// The core process beside X-Plane ("sidecar" in the log): finding its
// program, handing it a fresh token through an owner-only file, starting it in
// a process group of its own, waiting for it or ending it, and the run files
// it shares with the core.
//
// On Linux the process is started in its own process group, and ending the
// group stands in for a job object: whatever the core started goes with it. A
// crashed simulator cannot end the group, so the core also watches its parent
// and ends itself when the parent is gone. On Windows the job object closes
// with the plug-in, X-Plane crashed or not (platform/process.hpp).

#include <avrel/plugin/ports.hpp>

#include "platform/process.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace avrel::plugin {

// 64 lowercase hexadecimal characters: the top 8 bits of 32 draws of the
// system's non-deterministic random device.
std::string make_session_token();

// Where the core's program may be, in the order they are tried: the plug-in's
// folder inside X-Plane's system folder, the folder of the plug-in's own file,
// then AVREL_CORE_PATH when it is set. Logs the plug-in's reported path.
std::vector<std::string> core_candidates();

class Sidecar final : public SidecarPort {
 public:
  static constexpr int SHUTDOWN_WAIT_MS = 3'000;
  static constexpr int TERMINATE_WAIT_MS = 2'000;

  Sidecar() = default;
  ~Sidecar() override;
  Sidecar(const Sidecar&) = delete;
  Sidecar& operator=(const Sidecar&) = delete;

  bool launch() override;
  bool relaunch() override;
  void stop(bool asked) override;
  bool running() const override;
  std::string socket_path() const override;
  std::string token() const override;
  std::string last_error() const override;

  platform::ProcessId pid() const;  // 0 when no core was started
  std::string token_file_path() const;
  std::string port_file_path() const;

 private:
  bool locate_and_launch(bool search);
  bool prepare_run_files();
  bool write_token();
  bool spawn();
  void terminate(bool asked);
  bool running_locked() const;
  void delete_run_files();

  mutable std::mutex mu_;
  platform::CoreProcess process_;
  std::string run_folder_, socket_path_, port_file_, token_file_;
  std::string token_;
  std::string program_;
  std::string last_error_;
};

}  // namespace avrel::plugin
