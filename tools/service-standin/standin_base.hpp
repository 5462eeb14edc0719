#pragma once
// Test support shared by the stand-ins: runs a Python stand-in script on a
// free port of 127.0.0.1 for the life of the object, and talks to its control
// routes through a small blocking HTTP/1.1 exchange of its own (independent of
// the client under test).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace avrel::test {

class PythonStandIn {
 public:
  // `script` is relative to the source tree (AVREL_SOURCE_DIR); `what` names
  // the stand-in in the exceptions a broken test set-up throws.
  PythonStandIn(const std::string& script, std::vector<std::string> extra_args, std::string what)
      : what_(std::move(what)) {
    const char* root = std::getenv("AVREL_SOURCE_DIR");
    const std::string path = std::string(root != nullptr ? root : ".") + "/" + script;
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args{"python3", path, "--port", "0"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int rc = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      throw std::runtime_error("could not start python3");
    }
    FILE* f = fdopen(out[0], "r");
    char line[128] = {};
    if (f == nullptr || fgets(line, sizeof line, f) == nullptr || std::sscanf(line, "port %d", &port_) != 1) {
      if (f != nullptr) fclose(f);
      stop();
      throw std::runtime_error(what_ + " did not report its port");
    }
    fclose(f);
  }
  ~PythonStandIn() { stop(); }
  PythonStandIn(const PythonStandIn&) = delete;
  PythonStandIn& operator=(const PythonStandIn&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Queues answers (a JSON array text) for a route such as "GET /v1/me".
  void script(const std::string& route, const std::string& answers_json) {
    exchange("POST", "/_standin/script", "{\"route\":\"" + route + "\",\"answers\":" + answers_json + "}");
  }
  void reset() { exchange("POST", "/_standin/reset", "{}"); }
  // The request log as JSON text.
  std::string requests() { return exchange("GET", "/_standin/requests", ""); }

  // One request on a connection of its own; answers the body of the reply.
  std::string exchange(const std::string& method, const std::string& path, const std::string& body) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(fd);
      throw std::runtime_error("cannot reach " + what_);
    }
    const std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t sent = 0;
    while (sent < req.size()) {
      const ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, 0);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    char buf[65536];
    while (true) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    const std::size_t split = reply.find("\r\n\r\n");
    return split == std::string::npos ? std::string() : reply.substr(split + 4);
  }

 private:
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
  }

  std::string what_;
  pid_t pid_ = 0;
  int port_ = 0;
};

// The stand-ins log request bodies in base64 (standard alphabet, padded);
// this reads them back. Anything outside the alphabet, the padding among it,
// is passed over.
inline std::string base64_decode(std::string_view in) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve(in.size() / 4 * 3);
  std::uint32_t bits = 0;
  unsigned count = 0;
  for (const char ch : in) {
    const std::size_t v = alphabet.find(ch);
    if (v == std::string_view::npos) continue;
    bits = ((bits << 6U) | static_cast<std::uint32_t>(v)) & 0xFFFFFFU;
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFFU));
    }
  }
  return out;
}

}  // namespace avrel::test
