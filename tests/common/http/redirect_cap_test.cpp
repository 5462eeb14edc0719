// Redirect limits over real TLS: a throw-away certificate trusted through the
// CA file, and a real-looking host sent to 127.0.0.1 through connect-to.
#include <avrel/common/http/client.hpp>

#include <gtest/gtest.h>

#include "https_standin.hpp"
#include "standin_process.hpp"

namespace avrel::common::http {
namespace {

// Wine's Schannel takes any server certificate when the client leaves the
// check to it (no CA file: the system store): curl checks the chain itself
// only against a CA file it is given.
bool schannel_checks_the_system_store() {
#ifdef _WIN32
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
#else
  return true;
#endif
}

TEST(HttpRedirects, TheCapStopsTheChainAndNoCapFollowsIt) {
  setup::testing::HttpsStandIn site("{}", "downloads.example-avrel.test");
  struct Case {
    bool follow;
    std::optional<long> cap;
    int hops;
    std::uint16_t status;  // 0: the exchange fails
  };
  const Case cases[] = {
      {true, 10, 10, 200},       // exactly at the cap
      {true, 10, 11, 0},         // one beyond it
      {true, 0, 1, 0},           // no redirect allowed at all
      {true, std::nullopt, 25, 200},  // no cap: the chain is followed to its end
      {false, 10, 1, 302},       // not following: the redirect itself is the answer
  };
  // Each case on both drivers: the client's own thread and the sender's executor.
  for (const bool on_caller : {false, true}) {
    for (const Case& c : cases) {
      Settings settings;
      settings.drive_on_caller_executor = on_caller;
      settings.follow_redirects = c.follow;
      settings.max_redirects = c.cap;
      settings.ca_file = site.ca_file();
      settings.connect_to = {site.connect_to()};
      settings.no_proxy = true;
      auto client = Client::create(settings).value();
      Request request;
      request.url = "https://" + site.host() + "/hop/" + std::to_string(c.hops);
      // The status is read as soon as the head is in, before the body: it must
      // be the head at the end of the chain, not the first redirect's.
      const auto got = test::run_coroutine([&]() -> asio::awaitable<std::expected<FullResponse, Error>> {
        auto response = co_await client->send(std::move(request));
        if (!response) co_return std::unexpected(response.error());
        const std::uint16_t status = response->status();
        auto body = co_await response->read_all();
        if (!body) co_return std::unexpected(body.error());
        co_return FullResponse{status, std::move(*body)};
      }());
      const std::string label = std::to_string(c.hops) + " hops, cap " + (c.cap ? std::to_string(*c.cap) : "none") +
                                (on_caller ? ", caller's executor" : ", client thread");
      if (c.status == 0) {
        ASSERT_FALSE(got.has_value()) << label;
        EXPECT_EQ(got.error().kind, Error::Kind::Transport) << label;
      } else {
        ASSERT_TRUE(got.has_value()) << label << ": " << got.error().message;
        EXPECT_EQ(got->status, c.status) << label;
        if (c.status == 200) {
          EXPECT_EQ(got->body, "arrived") << label;
        }
      }
    }
  }
}

TEST(HttpRedirects, AnUntrustedCertificateIsRefused) {
  if (!schannel_checks_the_system_store()) {
    GTEST_SKIP() << "Wine's Schannel accepts a certificate the system store does not know";
  }
  setup::testing::HttpsStandIn site("{}", "downloads.example-avrel.test");
  Settings settings;
  settings.connect_to = {site.connect_to()};  // the system store does not know the stand-in's certificate
  settings.no_proxy = true;
  auto client = Client::create(settings).value();
  Request request;
  request.url = "https://" + site.host() + "/hop/0";
  const auto got = test::run_coroutine([&]() -> asio::awaitable<std::expected<FullResponse, Error>> {
    co_return co_await client->fetch(std::move(request));
  }());
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, Error::Kind::Transport);
}

}  // namespace
}  // namespace avrel::common::http
