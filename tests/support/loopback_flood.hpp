#pragma once
// Another local program's flood of the core's port from the moment its port
// file appears: connections held without a word, or each one reopened as
// soon as the core closes it, until the flood is destroyed. POSIX sockets:
// the Linux test programs that drive a core, the Windows one under Wine too
// (Wine's loopback is the machine's).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"

namespace avrel::test {

// How long the flood cases run: AVREL_E2E_FLOOD_SESSIONS sessions (2 unless
// told) with AVREL_E2E_FLOOD_SECONDS of flood in each that watches a link
// (8 unless told, 5 at least); the figures take 10 sessions of 30 s.
struct FloodRun {
  int sessions;
  std::chrono::seconds span;
};
inline FloodRun flood_run() {
  const auto whole = [](const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
  };
  return {std::max(1, whole("AVREL_E2E_FLOOD_SESSIONS", 2)),
          std::chrono::seconds(std::max(5, whole("AVREL_E2E_FLOOD_SECONDS", 8)))};
}

// A log's size for the flood's bytes a minute: 0 while it is not there.
inline std::uintmax_t log_size(const std::filesystem::path& file) {
  std::error_code ec;
  const auto n = std::filesystem::file_size(file, ec);
  return ec ? 0 : n;
}

class LoopbackFlood {
 public:
  LoopbackFlood(std::filesystem::path port_file, bool reopen, std::size_t count = 300)
      : thread_([this, port_file = std::move(port_file), reopen, count] { run(port_file, reopen, count); }) {}
  ~LoopbackFlood() {
    {
      std::lock_guard lock(stop_mu_);
      stop_.store(true);
    }
    stop_cv_.notify_all();
    thread_.join();
    for (const int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  LoopbackFlood(const LoopbackFlood&) = delete;
  LoopbackFlood& operator=(const LoopbackFlood&) = delete;

  // Connects made so far, reopens included.
  std::size_t opened() const { return opened_.load(); }
  // Whether the first `count` connects have all been made (or tried).
  bool whole() const { return whole_.load(); }

 private:
  int open_one() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port_);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0) {
      opened_.fetch_add(1);
      return fd;
    }
    if (fd >= 0) ::close(fd);
    return -1;
  }
  static std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void run(const std::filesystem::path& port_file, bool reopen, std::size_t count) {
    // The port file, written whole once the core listens (or the case ends first).
    const bool listening = eventually(
        [&] {
          if (stop_.load()) return true;
          const std::string text = read_text(port_file);
          if (text.empty() || text.back() != '\n') return false;
          port_ = static_cast<std::uint16_t>(std::stoi(text));
          return true;
        },
        std::chrono::seconds(120), std::chrono::milliseconds(1));
    if (!listening || port_ == 0) return;
    for (std::size_t i = 0; i < count && !stop_.load(); ++i) fds_.push_back(open_one());
    whole_.store(true);
    if (!reopen) {
      // Held without a word until the flood ends.
      std::unique_lock lock(stop_mu_);
      stop_cv_.wait(lock, [&] { return stop_.load(); });
      return;
    }
    while (!stop_.load()) {
      std::vector<pollfd> polled;
      for (const int fd : fds_) polled.push_back({fd, POLLIN, 0});
      if (::poll(polled.data(), polled.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < polled.size(); ++i) {
        char byte = 0;
        if (polled[i].fd < 0 || polled[i].revents == 0 || ::recv(polled[i].fd, &byte, 1, MSG_DONTWAIT) > 0) continue;
        ::close(fds_[i]);
        fds_[i] = open_one();
      }
    }
  }

  std::mutex stop_mu_;
  std::condition_variable stop_cv_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> whole_{false};
  mutable std::atomic<std::size_t> opened_{0};
  std::uint16_t port_ = 0;
  std::vector<int> fds_;
  std::thread thread_;
};

}  // namespace avrel::test
