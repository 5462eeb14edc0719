#pragma once
// Test support: the HTTPS stand-in (https_standin.py) serving scripted routes
// on 127.0.0.1 with a throw-away certificate it makes for the host name. A
// client trusts the certificate through its CA file and reaches the stand-in
// through a connect-to entry, so the address keeps a real-looking host name
// while nothing ever leaves the machine. A Windows test program under Wine has
// it started on the Linux side by the stand-in launcher (with_standins.py).

#include "standin_base.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#endif

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace avrel::setup::testing {

#ifndef _WIN32
// Runs a program (no shell) with its output discarded; its exit status, or -1.
inline int run_quietly(std::vector<std::string> args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
#endif

class HttpsStandIn {
 public:
  // `routes_json` is the stand-in's route table; `host` the name the
  // certificate is made for; `script` as PythonStandIn takes it (the
  // launcher of a Windows test program starts only the source tree's).
  explicit HttpsStandIn(const std::string& routes_json, std::string host, const std::string& script = default_script())
      : host_(std::move(host)) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("avrel-https-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "routes.json", std::ios::binary) << routes_json;
    standin_ = std::make_unique<test::PythonStandIn>(
        script,
        std::vector<std::string>{"--cert", ca_file(), "--key", (dir_ / "key.pem").string(), "--routes",
                                 (dir_ / "routes.json").string(), "--log", log_path().string(), "--make-cert", host_},
        "the HTTPS stand-in");
  }
  ~HttpsStandIn() {
    standin_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  // The source tree's stand-in, relative to AVREL_SOURCE_DIR.
  static std::string default_script() { return "tools/service-standin/https_standin.py"; }

  int port() const { return standin_->port(); }
  const std::string& host() const { return host_; }
  std::string ca_file() const { return (dir_ / "cert.pem").string(); }
  // Sends the host's port 443 to the stand-in.
  std::string connect_to() const { return host_ + ":443:127.0.0.1:" + std::to_string(port()); }
  std::filesystem::path log_path() const { return dir_ / "requests.log"; }
  // One JSON object per request received, in order.
  std::string log() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string host_;
  std::filesystem::path dir_;
  std::unique_ptr<test::PythonStandIn> standin_;
};

}  // namespace avrel::setup::testing
