#include <avrel/plugin/sidecar.hpp>

#include <avrel/plugin/host.hpp>

#include "platform/files.hpp"
#include "platform/token_file.hpp"
#include "xplm/xplm.hpp"

#include <cstdlib>
#include <random>

namespace avrel::plugin {
namespace {

using platform::CORE_BESIDE_PLUGIN;

std::string folder_of(const std::string& path) {
  const auto at = path.find_last_of("/\\");
  return at == std::string::npos ? std::string(".") : path.substr(0, at);
}

}  // namespace

std::string make_session_token() {
  static constexpr char HEX[] = "0123456789abcdef";
  std::random_device device;
  std::string token;
  token.reserve(64);
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t draw = device();
    const std::uint32_t top = draw >> 24;
    token.push_back(HEX[top >> 4]);
    token.push_back(HEX[top & 0xF]);
  }
  return token;
}

std::vector<std::string> core_candidates() {
  std::vector<std::string> out;
  char buffer[1024] = {};
  XPLMGetSystemPath(buffer);
  std::string system(buffer);
  if (!system.empty() && (system.back() == '/' || system.back() == '\\')) system.pop_back();
  const std::string sep(1, platform::PATH_SEPARATOR);
  out.push_back(system + sep + "Resources" + sep + "plugins" + sep + "AvrelATC" + CORE_BESIDE_PLUGIN);

  char own[1024] = {};
  XPLMGetPluginInfo(XPLMGetMyID(), nullptr, own, nullptr, nullptr);
  log("locating sidecar — plugin reports its path as \"%s\"", own);
  if (own[0] != '\0') out.push_back(host::strip_path_components(own, 2) + CORE_BESIDE_PLUGIN);

  if (std::string overridden; platform::environment_variable("AVREL_CORE_PATH", overridden)) out.push_back(overridden);
  return out;
}

Sidecar::~Sidecar() {
  std::lock_guard lock(mu_);
  terminate(false);
}

bool Sidecar::launch() {
  std::lock_guard lock(mu_);
  return locate_and_launch(true);
}

bool Sidecar::relaunch() {
  std::lock_guard lock(mu_);
  if (program_.empty()) {
    last_error_ = "cannot relaunch: the sidecar was never located";
    return false;
  }
  terminate(false);
  return locate_and_launch(false);
}

void Sidecar::stop(bool asked) {
  std::lock_guard lock(mu_);
  terminate(asked);
}

bool Sidecar::running() const {
  std::lock_guard lock(mu_);
  return running_locked();
}

std::string Sidecar::socket_path() const {
  std::lock_guard lock(mu_);
  return socket_path_;
}
std::string Sidecar::token() const {
  std::lock_guard lock(mu_);
  return token_;
}
std::string Sidecar::last_error() const {
  std::lock_guard lock(mu_);
  return last_error_;
}
platform::ProcessId Sidecar::pid() const {
  std::lock_guard lock(mu_);
  return process_.id();
}
std::string Sidecar::token_file_path() const {
  std::lock_guard lock(mu_);
  return token_file_;
}
std::string Sidecar::port_file_path() const {
  std::lock_guard lock(mu_);
  return port_file_;
}

bool Sidecar::locate_and_launch(bool search) {
  if (process_.started() && running_locked()) return true;
  if (process_.started()) process_.forget();  // a dead core's handles go before a new one is started
  last_error_.clear();
  if (!prepare_run_files()) return false;
  if (!write_token()) return false;
  if (search) {
    program_.clear();
    const std::vector<std::string> candidates = core_candidates();
    for (const std::string& candidate : candidates) {
      if (host::is_file(candidate)) {
        log("sidecar found at %s", candidate.c_str());
        program_ = candidate;
        break;
      }
      log("  not here: %s", candidate.c_str());
    }
  }
  if (program_.empty()) {
    last_error_ = std::string(platform::CORE_PROGRAM_NAME) +
                  " not found — see the candidate paths logged above; set AVREL_CORE_PATH to override";
    return false;
  }
  // The link reads the port file before each connect: one from an earlier core must not be found.
  host::delete_file(port_file_);
  return spawn();
}

bool Sidecar::prepare_run_files() {
  run_folder_ = host::run_folder();
  if (!host::ensure_folder(run_folder_)) {
    last_error_ = "could not create " + run_folder_;
    return false;
  }
  const std::string sep(1, platform::PATH_SEPARATOR);
  socket_path_ = run_folder_ + sep + "avrel.sock";
  port_file_ = folder_of(socket_path_) + sep + "avrel.port";
  token_file_ = run_folder_ + sep + "avrel.token";
  return true;
}

bool Sidecar::write_token() {
  token_ = make_session_token();
  auto written = platform::write_token_file(token_file_, token_);
  if (!written) {
    last_error_ = written.error();
    return false;
  }
  return true;
}

bool Sidecar::spawn() {
  auto started = process_.start(program_, socket_path_, token_file_);
  if (!started) {
    last_error_ = started.error();
    return false;
  }
  log("sidecar launched (pid %lu) — %s", static_cast<unsigned long>(process_.id()), program_.c_str());
  return true;
}

bool Sidecar::running_locked() const { return process_.started() && !process_.wait_exit(0); }

void Sidecar::delete_run_files() {
  for (const std::string* path : {&token_file_, &socket_path_, &port_file_}) {
    if (!path->empty()) host::delete_file(*path);
  }
}

void Sidecar::terminate(bool asked) {
  if (!process_.started()) {
    delete_run_files();
    return;
  }
  if (asked && process_.wait_exit(SHUTDOWN_WAIT_MS)) {
    log("sidecar exited on its own");
  } else {
    log("terminating sidecar");
    process_.kill();
    if (!process_.wait_exit(TERMINATE_WAIT_MS)) {
      log("WARNING: the sidecar did not exit within %d ms of %s", TERMINATE_WAIT_MS, platform::TERMINATE_CALL);
    }
  }
  process_.forget();
  delete_run_files();
  log("sidecar terminated");
}

}  // namespace avrel::plugin
