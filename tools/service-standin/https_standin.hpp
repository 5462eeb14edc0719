#pragma once
// Test support: the HTTPS stand-in (https_standin.py) serving scripted routes
// on 127.0.0.1 with a throw-away certificate it makes for the host name. A
// client trusts the certificate through its CA file and reaches the stand-in
// through a connect-to entry, so the address keeps a real-looking host name
// while nothing ever leaves the machine. A Windows test program under Wine has
// it started on the Linux side by the stand-in launcher (with_standins.py).

#ifdef _WIN32
#include "standin_base.hpp"

#include <memory>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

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
  // certificate is made for. On Linux `script` may name another copy of the
  // stand-in; on Windows the launcher starts the source tree's.
  explicit HttpsStandIn(const std::string& routes_json, std::string host, std::string script = default_script())
      : host_(std::move(host)) {
    std::random_device rd;
    dir_ = std::filesystem::temp_directory_path() / ("avrel-https-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "routes.json", std::ios::binary) << routes_json;
    start(script, {"--cert", ca_file(), "--key", (dir_ / "key.pem").string(), "--routes",
                   (dir_ / "routes.json").string(), "--log", log_path().string(), "--make-cert", host_});
  }
  ~HttpsStandIn() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  HttpsStandIn(const HttpsStandIn&) = delete;
  HttpsStandIn& operator=(const HttpsStandIn&) = delete;

  static std::string default_script() {
#ifdef _WIN32
    return "tools/service-standin/https_standin.py";  // relative to the launcher's source tree
#else
    const char* root = std::getenv("AVREL_SOURCE_DIR");
    return std::string(root != nullptr ? root : ".") + "/tools/service-standin/https_standin.py";
#endif
  }

  int port() const { return port_; }
  const std::string& host() const { return host_; }
  std::string ca_file() const { return (dir_ / "cert.pem").string(); }
  // Sends the host's port 443 to the stand-in.
  std::string connect_to() const { return host_ + ":443:127.0.0.1:" + std::to_string(port_); }
  std::filesystem::path log_path() const { return dir_ / "requests.log"; }
  // One JSON object per request received, in order.
  std::string log() const {
    std::ifstream in(log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
#ifdef _WIN32
  void start(const std::string& script, const std::vector<std::string>& args) {
    standin_ = std::make_unique<test::PythonStandIn>(script, args, "the HTTPS stand-in");
    port_ = standin_->port();
  }
  void stop() { standin_.reset(); }
#else
  void start(const std::string& script, const std::vector<std::string>& rest) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{"python3", script};
    args.insert(args.end(), rest.begin(), rest.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) throw std::runtime_error("could not start python3");
    FILE* f = fdopen(out[0], "r");
    char line[64] = {};
    if (f == nullptr || fgets(line, sizeof line, f) == nullptr || std::sscanf(line, "port %d", &port_) != 1) {
      if (f != nullptr) fclose(f);
      throw std::runtime_error("the HTTPS stand-in did not report its port");
    }
    fclose(f);
  }
  void stop() {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_t pid_ = 0;
#endif

  std::string host_;
  std::filesystem::path dir_;
#ifdef _WIN32
  std::unique_ptr<test::PythonStandIn> standin_;
#endif
  int port_ = 0;
};

}  // namespace avrel::setup::testing
