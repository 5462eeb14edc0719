// The outbound queues and the writer over a real loopback connection whose
// reader stalls: the bound of 512, priority overtaking between whole frames,
// refusals after a failed write, and the final message's time limit.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/outbound.hpp>

#include "../support/session_peer.hpp"

namespace {

using namespace avrel;
namespace logging = common::logging;
using core::test::Peer;
constexpr std::string_view kDropWarning = "the plugin is not keeping up; dropping a message rather than blocking";

ipc::CoreToPlugin chunk(std::uint32_t seq, std::size_t bytes) { return ipc::AudioChunk{seq, std::vector<std::uint8_t>(bytes, 7)}; }

// A writer on one end of a loopback connection and a test peer on the other.
struct Link {
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{io.get_executor()};
  std::thread runner;
  std::unique_ptr<Peer> peer;
  std::shared_ptr<asio::ip::tcp::socket> socket;
  core::outbound::Outbound out;

  explicit Link(int peer_receive_buffer) {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
    peer = std::make_unique<Peer>(acceptor.local_endpoint().port(), peer_receive_buffer);
    auto strand = asio::make_strand(io);
    socket = std::make_shared<asio::ip::tcp::socket>(strand);
    acceptor.accept(*socket);
    socket->set_option(asio::socket_base::send_buffer_size(4096));
    out = core::outbound::start(socket, strand);
    runner = std::thread([this] { io.run(); });
  }
  ~Link() {
    // A copy of the handle: `out` is cleared below while the stop may still run.
    asio::post(socket->get_executor(), [writer = out.writer]() mutable { writer.stop(); });
    work.reset();
    out = {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io.stop();
    runner.join();
  }
  void wait_until_taken() {
    for (int i = 0; i < 500 && out.main.queued() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST(Outbound, StalledReaderDropsThe513thAndPriorityOvertakes) {
  logging::Capture capture;
  Link link(4096);
  // A frame far larger than both socket buffers keeps the writer in its write.
  ASSERT_TRUE(link.out.main.try_send(chunk(0, 2'000'000)));
  link.wait_until_taken();
  ASSERT_EQ(link.out.main.queued(), 0u);
  for (std::uint32_t seq = 1; seq <= 513; ++seq) core::outbound::send_to_plugin(link.out.main, chunk(seq, 16));
  EXPECT_EQ(link.out.main.queued(), 512u);
  EXPECT_EQ(capture.count(logging::Level::warn, kDropWarning), 1u);
  ASSERT_TRUE(link.out.priority.try_send(ipc::SimWrite{"sim/weather/rain", -1, 500}));

  // Drained: the big frame whole, then the simulator write, then 1..512 in order.
  auto first = link.peer->next(std::chrono::seconds(20));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, "AudioChunk");
  EXPECT_EQ(first->field("sequence")->as<std::uint32_t>(), 0u);
  auto second = link.peer->next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->type, "SimWrite");
  EXPECT_EQ(second->field("dataref")->as<std::string>(), "sim/weather/rain");
  for (std::uint32_t seq = 1; seq <= 512; ++seq) {
    auto m = link.peer->next();
    ASSERT_TRUE(m) << seq;
    ASSERT_EQ(m->type, "AudioChunk");
    ASSERT_EQ(m->field("sequence")->as<std::uint32_t>(), seq);
  }
  EXPECT_FALSE(link.peer->next(std::chrono::milliseconds(100)));  // the 513th never comes
}

// Drops that stop within a second of the first line still reach the log: by
// the writer's end every drop is counted in one of the lines.
TEST(Outbound, DropsThatStopMidSecondAreCountedByTheWritersEnd) {
  logging::Capture capture;
  Link link(4096);
  ASSERT_TRUE(link.out.main.try_send(chunk(0, 2'000'000)));
  link.wait_until_taken();
  ASSERT_EQ(link.out.main.queued(), 0u);
  for (std::uint32_t seq = 1; seq <= 552; ++seq) core::outbound::send_to_plugin(link.out.main, chunk(seq, 16));
  const auto dropped = [&] {
    std::uint64_t n = 0;
    for (const auto& e : capture.events()) {
      if (e.message != kDropWarning) continue;
      const auto at = e.fields.find("dropped=");
      if (at != std::string::npos) n += std::stoull(e.fields.substr(at + 8));
    }
    return n;
  };
  EXPECT_GE(dropped(), 1u) << "the first drop at once";
  for (std::uint32_t seq = 0; seq <= 512; ++seq) ASSERT_TRUE(link.peer->next(std::chrono::seconds(20))) << seq;
  asio::post(link.socket->get_executor(), [writer = link.out.writer]() mutable { writer.stop(); });
  for (int i = 0; i < 500 && !link.out.writer.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(link.out.writer.finished());
  EXPECT_EQ(dropped(), 40u);
}

TEST(Outbound, AfterAFailedWriteEverySendIsRefusedAndLogged) {
  logging::Capture capture;
  Link link(4096);
  link.peer->close();
  // Writing to a peer that is gone fails sooner or later.
  for (std::uint32_t seq = 0; seq < 200 && !link.out.writer.finished(); ++seq) {
    (void)link.out.main.try_send(chunk(seq, 65536));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (int i = 0; i < 500 && !link.out.writer.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(link.out.writer.finished());
  EXPECT_EQ(capture.count(logging::Level::warn, "writing to the plugin failed; closing the write side"), 1u);
  const auto before = capture.count(logging::Level::warn, kDropWarning);
  core::outbound::send_to_plugin(link.out.main, ipc::Pong{5});
  EXPECT_EQ(capture.count(logging::Level::warn, kDropWarning), before + 1);
  EXPECT_TRUE(link.out.main.is_closed());
  EXPECT_FALSE(link.out.priority.try_send(ipc::SimRestore{}));
}

TEST(Outbound, FinalMessageGivesUpAfterTwoSecondsWhenNothingCanBeWritten) {
  Link link(4096);
  ASSERT_TRUE(link.out.main.try_send(chunk(0, 2'000'000)));
  link.wait_until_taken();
  auto sender = link.out.main;
  auto writer = link.out.writer;
  const auto started = std::chrono::steady_clock::now();
  auto done = asio::co_spawn(link.socket->get_executor(),
                             core::outbound::send_final_and_close(sender, writer, ipc::Error{ipc::ErrorCode::Malformed, "x", false}),
                             asio::use_future);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  for (int i = 0; i < 200 && !writer.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(writer.finished());
  EXPECT_FALSE(static_cast<bool>(sender));
}

TEST(Outbound, FinalMessageIsWrittenBeforeTheClose) {
  Link link(0);
  auto sender = link.out.main;
  auto writer = link.out.writer;
  core::outbound::send_to_plugin(sender, ipc::Pong{1});
  auto done = asio::co_spawn(
      link.socket->get_executor(),
      core::outbound::send_final_and_close(sender, writer, ipc::Error{ipc::ErrorCode::BadToken, "token mismatch", false}),
      asio::use_future);
  ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto pong = link.peer->next();
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->type, "Pong");
  auto error = link.peer->next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->type, "Error");
  EXPECT_EQ(error->field("code")->as<std::string>(), "bad_token");
  EXPECT_EQ(error->field("recoverable")->as<bool>(), false);
}

}  // namespace

namespace {

// The session's immediate writes: while the writer is idle a frame goes onto
// the socket at once; the frame the socket only took part of is finished by
// the writer before anything else, so the peer still reads whole frames in
// the order they were accepted.
TEST(Outbound, ImmediateWritesStayWholeAndInOrderWhenTheSocketFills) {
  Link link(4096);
  std::promise<std::uint32_t> accepted;
  asio::post(link.socket->get_executor(), [&] {
    std::uint32_t n = 0;
    for (std::uint32_t seq = 0; seq < 800; ++seq) n += link.out.main.try_send_now(chunk(seq, 3000)) ? 1U : 0U;
    accepted.set_value(n);
  });
  const std::uint32_t taken = accepted.get_future().get();
  // Some went out at once, then the queue filled up behind the stalled reader.
  EXPECT_GT(taken, 512u);
  EXPECT_LT(taken, 800u);
  std::uint32_t expected = 0;
  for (; expected < taken; ++expected) {
    auto m = link.peer->next(std::chrono::seconds(20));
    ASSERT_TRUE(m) << expected;
    ASSERT_EQ(m->type, "AudioChunk");
    ASSERT_EQ(m->field("sequence")->as<std::uint32_t>(), expected);
    ASSERT_EQ(m->field("pcm")->via.bin.size, 3000u);
  }
  EXPECT_FALSE(link.peer->next(std::chrono::milliseconds(200)));
}

}  // namespace
