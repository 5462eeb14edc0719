#include <avrel/platform/stop_request.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace {

using avrel::platform::stop_request::Kind;
using avrel::platform::stop_request::Listener;
using avrel::platform::stop_request::send_to_self;

struct Delivery {
  std::error_code refused;  // set when the system would not send a request
  std::vector<std::expected<Kind, std::error_code>> taken;
};

// Sends the requests, then takes as many from the listener as were sent; each
// result in the order taken.
Delivery deliver(const std::vector<Kind>& sent) {
  asio::io_context io;
  Listener listener(io.get_executor());
  Delivery d;
  for (Kind k : sent) {
    if (auto r = send_to_self(k); !r) {
      d.refused = r.error();
      return d;
    }
  }
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        for (std::size_t i = 0; i < sent.size(); ++i) d.taken.push_back(co_await listener.next());
      },
      asio::detached);
  // The console's handler thread delivers on Windows: run until every request has come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (d.taken.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
    io.run_one_for(std::chrono::milliseconds(100));
  }
  return d;
}

TEST(StopRequest, EachRequestSentBeforeTheWaitArrivesAsItsKind) {
  // Requests of both kinds waiting together all arrive; in which order is the system's.
  const std::vector<std::vector<Kind>> cases = {{Kind::interrupt}, {Kind::terminate}, {Kind::terminate, Kind::interrupt}};
  for (const auto& sent : cases) {
    const Delivery d = deliver(sent);
#ifdef _WIN32
    // Wine gives a program started without a terminal no console to send events to.
    if (d.refused) GTEST_SKIP() << "needs a console to send control events to: " << d.refused.message();
#endif
    ASSERT_FALSE(d.refused) << d.refused.message();
    ASSERT_EQ(d.taken.size(), sent.size());
    std::vector<Kind> kinds;
    for (const auto& t : d.taken) {
      ASSERT_TRUE(t.has_value()) << t.error().message();
      kinds.push_back(*t);
    }
    std::vector<Kind> expected = sent;
    std::sort(kinds.begin(), kinds.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kinds, expected) << "a case of " << sent.size() << " requests";
  }
}

}  // namespace
