#pragma once
// Test support: the core's side of one plug-in connection over loopback (its
// outbound queues and writer, with two runtime threads for the core's tasks)
// and a reader thread at the plug-in's end handing each frame's payload, with
// the moment it was read, to `Frames::take`.

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/strand.hpp>

#include <avrel/core/link/outbound.hpp>

namespace avrel::core::testing {

// `Frames` is a base, so it is built before the threads start and outlives
// the reader, which the destructor joins.
template <class Frames>
struct PluginLinkPeer : Frames {
  // Beyond what the core ever frames; a longer prefix ends the reader.
  static constexpr std::uint32_t kLongestFrame = 64U << 20U;

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  asio::io_context peer_io;
  asio::ip::tcp::socket client{peer_io};
  std::shared_ptr<asio::ip::tcp::socket> server;
  outbound::Outbound out;
  std::vector<std::thread> runners;
  std::thread reader;

  // The arguments, if any, are `Frames`'s own.
  template <class... FramesArgs>
  explicit PluginLinkPeer(FramesArgs&&... frames_args) : Frames(std::forward<FramesArgs>(frames_args)...) {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    client.connect(acceptor.local_endpoint());
    auto strand = asio::make_strand(io);
    server = std::make_shared<asio::ip::tcp::socket>(strand);
    acceptor.accept(*server);
    out = outbound::start(server, strand);
    for (int i = 0; i < 2; ++i) runners.emplace_back([this] { io.run(); });
    reader = std::thread([this] { read_frames(); });
  }
  ~PluginLinkPeer() {
    // The writer stops on its strand, and only then are the queues dropped:
    // a stop still queued behind the reset would find a writer already gone.
    std::promise<void> stopped;
    asio::post(server->get_executor(), [this, &stopped] {
      out.writer.stop();
      stopped.set_value();
    });
    stopped.get_future().wait();
    work.reset();
    out = {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io.stop();
    for (auto& t : runners) t.join();
    asio::error_code ignored;
    client.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    reader.join();
  }
  PluginLinkPeer(const PluginLinkPeer&) = delete;
  PluginLinkPeer& operator=(const PluginLinkPeer&) = delete;

 private:
  void read_frames() {
    for (;;) {
      std::array<std::uint8_t, 4> prefix{};
      asio::error_code ec;
      asio::read(client, asio::buffer(prefix), ec);
      if (ec) return;
      const std::uint32_t n = std::uint32_t{prefix[0]} | (std::uint32_t{prefix[1]} << 8U) |
                              (std::uint32_t{prefix[2]} << 16U) | (std::uint32_t{prefix[3]} << 24U);
      if (n > kLongestFrame) return;
      std::vector<std::uint8_t> payload(n);
      asio::read(client, asio::buffer(payload), ec);
      if (ec) return;
      const auto at = std::chrono::steady_clock::now();
      this->take(std::span<const std::uint8_t>(payload), at);
    }
  }
};

}  // namespace avrel::core::testing
