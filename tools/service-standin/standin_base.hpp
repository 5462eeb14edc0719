#pragma once
// Test support shared by the stand-ins: runs a Python stand-in script on a
// free port of 127.0.0.1 for the life of the object, and talks to its control
// routes through a small blocking HTTP/1.1 exchange of its own (independent of
// the client under test).
//
// A Windows test program under Wine cannot start python3: there the test
// driver runs it beside tools/service-standin/with_standins.py, and the
// stand-in is started and stopped through that launcher over loopback.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <filesystem>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

#ifndef _WIN32
extern char** environ;
#endif

namespace avrel::test {

// The length type of send and recv: int on Windows, size_t elsewhere.
#ifdef _WIN32
using SocketLength = int;
#else
using SocketLength = std::size_t;
#endif

namespace standin_detail {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket NO_SOCKET = INVALID_SOCKET;
inline void close_socket(Socket s) { ::closesocket(s); }
#else
using Socket = int;
inline constexpr Socket NO_SOCKET = -1;
inline void close_socket(Socket s) { ::close(s); }
#endif

// One HTTP/1.1 request to 127.0.0.1:`port` on a connection of its own; the
// whole reply, or none when the port cannot be reached.
inline std::optional<std::string> loopback_exchange(int port, const std::string& request) {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return std::nullopt;
#endif
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd == NO_SOCKET) return std::nullopt;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close_socket(fd);
    return std::nullopt;
  }
  std::size_t sent = 0;
  while (sent < request.size()) {
    const auto n = ::send(fd, request.data() + sent, static_cast<SocketLength>(request.size() - sent), 0);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string reply;
  char buf[65536];
  while (true) {
    const auto n = ::recv(fd, buf, static_cast<SocketLength>(sizeof buf), 0);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  close_socket(fd);
  return reply;
}

inline std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
      continue;
    }
    out.push_back(c);
  }
  return out + "\"";
}

// The number after `"key":` in a small JSON reply; -1 when there is none.
inline long json_number(const std::string& reply, const std::string& key) {
  const std::size_t at = reply.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::strtol(reply.c_str() + at + key.size() + 3, nullptr, 10);
}

#ifdef _WIN32
// A path of this Windows program in the form the Linux stand-in opens
// (Wine's own conversion); any other argument as it is.
inline std::string for_the_linux_side(const std::string& arg) {
  const bool windows_path = arg.size() > 2 && arg[1] == ':' && (arg[2] == '\\' || arg[2] == '/');
  if (!windows_path) return arg;
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  if (found == nullptr) return arg;
  char* unix_name = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(found))(std::filesystem::path(arg).c_str());
  if (unix_name == nullptr) return arg;
  std::string out = unix_name;
  ::HeapFree(::GetProcessHeap(), 0, unix_name);
  return out;
}
#endif

}  // namespace standin_detail

class PythonStandIn {
 public:
  // `script` is relative to the source tree (AVREL_SOURCE_DIR; on Linux an
  // absolute path names another copy); `what` names the stand-in in the
  // exceptions a broken test set-up throws.
  PythonStandIn(const std::string& script, std::vector<std::string> extra_args, std::string what)
      : what_(std::move(what)) {
#ifdef _WIN32
    const char* launcher = std::getenv("AVREL_STANDIN_LAUNCHER");
    char token[64] = {};
    if (launcher == nullptr || std::sscanf(launcher, "%d %63s", &launcher_port_, token) != 2) {
      throw std::runtime_error(what_ + " needs the stand-in launcher of the test driver "
                               "(tools/service-standin/with_standins.py), which this run has not");
    }
    launcher_token_ = token;
    std::string args = "[\"--port\",\"0\"";
    for (const std::string& a : extra_args) args += "," + standin_detail::json_text(standin_detail::for_the_linux_side(a));
    args += "]";
    const std::string reply = launch("/start", "{\"script\":" + standin_detail::json_text(script) + ",\"args\":" + args + "}");
    id_ = standin_detail::json_number(reply, "id");
    port_ = static_cast<int>(standin_detail::json_number(reply, "port"));
    if (id_ <= 0 || port_ <= 0) throw std::runtime_error(what_ + " was not started by the launcher: " + reply);
#else
    const char* root = std::getenv("AVREL_SOURCE_DIR");
    const std::string path = script.starts_with("/") ? script : std::string(root != nullptr ? root : ".") + "/" + script;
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
#endif
  }
  ~PythonStandIn() { stop(); }
  PythonStandIn(const PythonStandIn&) = delete;
  PythonStandIn& operator=(const PythonStandIn&) = delete;

  int port() const { return port_; }
#ifndef _WIN32
  pid_t pid() const { return pid_; }
#endif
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
    const std::string req = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::optional<std::string> reply = standin_detail::loopback_exchange(port_, req);
    if (!reply) throw std::runtime_error("cannot reach " + what_);
    const std::size_t split = reply->find("\r\n\r\n");
    return split == std::string::npos ? std::string() : reply->substr(split + 4);
  }

 private:
#ifdef _WIN32
  // One request to the launcher; the body of its reply.
  std::string launch(const std::string& path, const std::string& body) const {
    const std::string req = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nX-Launcher-Token: " +
                            launcher_token_ + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::string reply = standin_detail::loopback_exchange(launcher_port_, req).value_or("");
    const std::size_t split = reply.find("\r\n\r\n");
    return split == std::string::npos ? std::string() : reply.substr(split + 4);
  }
  void stop() {
    if (id_ <= 0) return;
    (void)launch("/stop", "{\"id\":" + std::to_string(id_) + "}");
    id_ = 0;
  }

  std::string what_;
  int launcher_port_ = 0;
  std::string launcher_token_;
  long id_ = 0;
  int port_ = 0;
#else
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
#endif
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
