#include <avrel/common/http/client.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../../support/scoped_env.hpp"
#include "standin_process.hpp"

namespace avrel::common::http {
namespace {

using namespace std::chrono_literals;
using test::run_coroutine;
using test::ScopedEnv;
using test::StandIn;

// Every exchange runs against both drivers: the client's own thread (false)
// and the executor of the coroutine that sends (true).
class DriverTest : public ::testing::TestWithParam<bool> {
 protected:
  static std::shared_ptr<Client> client_with(Settings settings) {
    settings.drive_on_caller_executor = GetParam();
    return Client::create(std::move(settings)).value();
  }
  static std::shared_ptr<Client> local_client(Settings settings = {}) {
    settings.allow_plain_http_to_loopback = true;
    return client_with(std::move(settings));
  }
};

std::string driver_name(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "CallerExecutor" : "ClientThread";
}

#define AVREL_DRIVER_SUITE(name)  \
  class name : public DriverTest {}; \
  INSTANTIATE_TEST_SUITE_P(Drivers, name, ::testing::Bool(), driver_name)

AVREL_DRIVER_SUITE(HttpScheme);
AVREL_DRIVER_SUITE(HttpExchange);
AVREL_DRIVER_SUITE(HttpStream);
AVREL_DRIVER_SUITE(HttpBackPressure);
AVREL_DRIVER_SUITE(HttpTimeouts);
AVREL_DRIVER_SUITE(HttpCancel);
AVREL_DRIVER_SUITE(HttpContextGone);

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// One whole exchange, the body read to its end.
std::expected<FullResponse, Error> fetch(Client& client, Request request) {
  return run_coroutine([&]() -> asio::awaitable<std::expected<FullResponse, Error>> {
    co_return co_await client.fetch(std::move(request));
  }());
}

struct Streamed {
  std::uint16_t status = 0;
  std::vector<std::string> pieces;
  std::optional<Error> error;
};

Streamed stream(Client& client, Request request) {
  return run_coroutine([&]() -> asio::awaitable<Streamed> {
    Streamed out;
    auto response = co_await client.send(std::move(request));
    if (!response) {
      out.error = response.error();
      co_return out;
    }
    out.status = response->status();
    while (true) {
      auto piece = co_await response->next_piece();
      if (!piece) {
        out.error = piece.error();
        break;
      }
      if (!*piece) break;
      out.pieces.push_back(**piece);
    }
    co_return out;
  }());
}

nlohmann::json log_of(StandIn& s) { return nlohmann::json::parse(s.requests()); }

TEST_P(HttpScheme, PlainHttpIsRefusedOutsideTheLoopbackAllowance) {
  auto strict = client_with({});
  auto local = local_client();
  struct Row {
    Client* client;
    const char* url;
    std::optional<Error::Kind> refusal;
  };
  const std::vector<Row> rows{
      {strict.get(), "http://127.0.0.1:1/v1/models", Error::Kind::Refused},
      {strict.get(), "http://example.com/", Error::Kind::Refused},
      {strict.get(), "https://api.example.com/v1/models", std::nullopt},
      {strict.get(), "ftp://example.com/", Error::Kind::Refused},
      {strict.get(), "not a url", Error::Kind::InvalidRequest},
      {local.get(), "http://127.0.0.1:1/", std::nullopt},
      {local.get(), "http://127.10.0.3:1/", std::nullopt},
      {local.get(), "http://localhost:1/", std::nullopt},
      {local.get(), "http://[::1]:1/", std::nullopt},
      {local.get(), "http://10.0.0.1/", Error::Kind::Refused},
      {local.get(), "http://127.0.0.1.example.com/", Error::Kind::Refused},
  };
  for (const auto& row : rows) {
    const auto checked = row.client->check_url(row.url);
    EXPECT_EQ(checked.has_value(), !row.refusal) << row.url;
    if (!checked && row.refusal) {
      EXPECT_EQ(checked.error().kind, *row.refusal) << row.url;
    }
  }
  // And sending refuses before any connection is tried.
  const auto sent = fetch(*strict, get("http://127.0.0.1:1/"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind, Error::Kind::Refused);
  EXPECT_EQ(sent.error().message, "plain http to 127.0.0.1 is refused; only https is allowed.");
}

// A client lets an address on the origin it last let through pass without a
// second parse: every answer must still be the one a first look gives.
TEST_P(HttpScheme, AnAddressOnAnOriginAlreadyLetThroughIsJudgedAsOnFirstSight) {
  struct Row {
    bool local;
    std::string passed;  // let through just before
    std::string url;
  };
  const std::string local_origin = "http://127.0.0.1:1/";
  const std::string remote_origin = "https://api.example.com/";
  const std::vector<Row> rows{
      {true, local_origin + "v1/me", local_origin + "v1/me?cursor=a%2Fb&limit=50"},
      {true, local_origin + "v1/me", local_origin + "v1/../x/./y#part"},
      {true, local_origin + "v1/me", local_origin + "%zz%"},
      {true, local_origin + "v1/me", local_origin + "a b"},
      {true, local_origin + "v1/me", local_origin + "a\x01"},
      {true, local_origin + "v1/me", local_origin + "a\x7F"},
      {true, local_origin + "v1/me", local_origin + "\xC3\xA9t\xC3\xA9"},
      {true, local_origin + "v1/me", local_origin + std::string("a\0 b", 4)},
      {true, local_origin + "v1/me", "http://127.0.0.1:1@example.com/"},
      {true, local_origin + "v1/me", "http://127.0.0.1:10/"},
      {true, local_origin + "v1/me", "http://127.0.0.1:1?/"},
      {true, "http://127.0.0.1:1?q=/", "http://127.0.0.1:1?q=/x"},
      {false, remote_origin + "v1/models", remote_origin + "v1/models/x?y=z"},
      {false, remote_origin + "v1/models", "http://api.example.com/v1/models"},
      {false, remote_origin + "v1/models", remote_origin + std::string(70 * 1024, 'a')},
  };
  for (const Row& row : rows) {
    const auto make = [&] { return row.local ? local_client() : client_with({}); };
    const auto first = make()->check_url(row.url);
    auto warmed = make();
    ASSERT_TRUE(warmed->check_url(row.passed)) << row.passed;
    const auto again = warmed->check_url(row.url);
    ASSERT_EQ(again.has_value(), first.has_value()) << row.url;
    if (!first) {
      EXPECT_EQ(again.error().kind, first.error().kind) << row.url;
      EXPECT_EQ(again.error().message, first.error().message) << row.url;
    }
  }
}

TEST_P(HttpExchange, GetPostAndConnectionReuse) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  standin.script("GET /v1/models", R"([{"status": 503, "body": "busy", "content_type": "text/plain"}])");
  const auto busy = fetch(*client, get(standin.base() + "/v1/models"));
  ASSERT_TRUE(busy) << busy.error().message;
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body, "busy");

  Request post;
  post.method = Method::Post;
  post.url = standin.base() + "/v1/audio/transcriptions";
  post.body = "{}";
  post.content_type = "application/json";
  post.bearer.emplace("sk-test");
  post.headers.emplace_back("X-Probe", "1");
  const auto posted = fetch(*client, std::move(post));
  ASSERT_TRUE(posted) << posted.error().message;
  EXPECT_EQ(posted->status, 200);
  EXPECT_EQ(nlohmann::json::parse(posted->body)["text"], "radio check");

  const auto log = log_of(standin);
  ASSERT_EQ(log.size(), 2u);
  // One connection carried both requests.
  EXPECT_EQ(log[0]["peer"], log[1]["peer"]);
  std::map<std::string, std::string> headers;
  for (const auto& h : log[1]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["Authorization"], "Bearer sk-test");
  EXPECT_EQ(headers["Accept"], "*/*");
  EXPECT_EQ(headers["X-Probe"], "1");
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_FALSE(headers.contains("User-Agent"));
}

// Exchanges in flight at once, from coroutines on two threads with a context
// each: every one is resumed on its own context with its own answer.
TEST_P(HttpExchange, ConcurrentRequestsFromTwoContextsAllComplete) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  constexpr int COROUTINES = 8;
  constexpr int EACH = 3;
  const auto run_context = [&](int& completed) {
    asio::io_context io;
    const std::thread::id runner = std::this_thread::get_id();
    for (int c = 0; c < COROUTINES; ++c) {
      asio::co_spawn(
          io,
          [&, c]() -> asio::awaitable<void> {
            for (int i = 0; i < EACH; ++i) {
              const std::string id = "m" + std::to_string(c) + "-" + std::to_string(i);
              auto got = co_await client->fetch(get(standin.base() + "/v1/models/" + id));
              if (got && got->status == 200 && got->body.find(id) != std::string::npos &&
                  std::this_thread::get_id() == runner) {
                ++completed;
              }
            }
          },
          asio::detached);
    }
    io.run();
  };
  int first = 0;
  int second = 0;
  std::thread other([&] { run_context(second); });
  run_context(first);
  other.join();
  EXPECT_EQ(first, COROUTINES * EACH);
  EXPECT_EQ(second, COROUTINES * EACH);
}

// Asked outside the coroutine: clang keeps a thread-local's address across a
// co_await, which would read the call stack of the thread the coroutine left.
template <class Strand>
[[gnu::noinline]] bool on_strand(const Strand& strand) {
  return strand.running_in_this_thread();
}

// Coroutines on strands of one context run by two threads: every exchange
// completes, and each coroutine goes on on its own strand, never inline on
// another strand's turn.
TEST_P(HttpExchange, CoroutinesOnStrandsOfASharedContextStayOnTheirStrands) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  constexpr int STRANDS = 4;
  constexpr int EACH = 5;
  asio::io_context io(2);
  std::atomic<int> completed{0};
  std::atomic<int> off_strand{0};
  for (int s = 0; s < STRANDS; ++s) {
    const auto strand = asio::make_strand(io);
    asio::co_spawn(
        strand,
        [&, strand, s]() -> asio::awaitable<void> {
          for (int i = 0; i < EACH; ++i) {
            const std::string id = "s" + std::to_string(s) + "-" + std::to_string(i);
            auto got = co_await client->fetch(get(standin.base() + "/v1/models/" + id));
            if (!on_strand(strand)) ++off_strand;
            if (got && got->status == 200 && got->body.find(id) != std::string::npos) ++completed;
          }
        },
        asio::detached);
  }
  std::thread other([&] { io.run(); });
  io.run();
  other.join();
  EXPECT_EQ(completed.load(), STRANDS * EACH);
  EXPECT_EQ(off_strand.load(), 0);
}

// A PUT carries its body like a POST, and the verb does not stick to the
// requests that follow it on the same client.
TEST_P(HttpExchange, PutSendsItsBodyAndTheVerbDoesNotLeak) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();

  Request put;
  put.method = Method::Put;
  put.url = standin.base() + "/v1/plugin/sessions/abc";
  put.body = R"({"v":1})";
  put.content_type = "application/json";
  ASSERT_TRUE(fetch(*client, std::move(put)));
  Request post;
  post.method = Method::Post;
  post.url = standin.base() + "/v1/plugin/sessions/abc";
  post.body = "{}";
  post.content_type = "application/json";
  ASSERT_TRUE(fetch(*client, std::move(post)));
  ASSERT_TRUE(fetch(*client, get(standin.base() + "/v1/models")));

  const auto log = log_of(standin);
  ASSERT_EQ(log.size(), 3u);
  const char* methods[] = {"PUT", "POST", "GET"};
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(log[i]["method"], methods[i]) << i;
  std::map<std::string, std::string> headers;
  for (const auto& h : log[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["Content-Type"], "application/json");
  EXPECT_EQ(headers["Content-Length"], "7");
  EXPECT_FALSE(headers.contains("Expect"));
  EXPECT_EQ(log[0]["body"], "eyJ2IjoxfQ==");  // base64 of {"v":1}
}

TEST_P(HttpExchange, HeaderInjectionIsRefusedBeforeSending) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  std::vector<Request> bad(9);
  for (auto& r : bad) r.url = standin.base() + "/v1/models";
  bad[0].headers.emplace_back("X-A", "one\r\nX-Injected: yes");
  bad[1].bearer.emplace("sk-good\r\nX-Injected: yes");
  bad[2].headers.emplace_back("Bad Name", "v");
  bad[3].headers.emplace_back("X-A", "one\nX-Injected: yes");
  bad[4].headers.emplace_back("X-A", std::string("one\0two", 7));
  bad[5].secret_headers.emplace_back("x-api-key", secret::SecretString("sk-good\rX-Injected: yes"));
  bad[6].secret_headers.emplace_back("x-api-key", secret::SecretString("sk-good\nX-Injected: yes"));
  bad[7].secret_headers.emplace_back("x-api-key", secret::SecretString(std::string_view("sk-good\0", 8)));
  bad[8].secret_headers.emplace_back("x-api key", secret::SecretString("sk-good"));
  for (auto& r : bad) {
    const auto sent = fetch(*client, std::move(r));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, Error::Kind::InvalidRequest);
    EXPECT_THAT(sent.error().message, ::testing::Not(::testing::HasSubstr("sk-good")));
  }
  EXPECT_TRUE(log_of(standin).empty());
}

TEST_P(HttpExchange, SecretHeadersAreSentAndLeaveTheRequest) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  Request r = get(standin.base() + "/v1/models");
  r.headers.emplace_back("anthropic-version", "2023-06-01");
  r.secret_headers.emplace_back("x-api-key", secret::SecretString("sk-ant-secret"));
  const auto sent = fetch(*client, std::move(r));
  ASSERT_TRUE(sent) << sent.error().message;
  // The next request of the client (on a reused request handle) carries none of them.
  ASSERT_TRUE(fetch(*client, get(standin.base() + "/v1/models")));
  const auto log = log_of(standin);
  ASSERT_EQ(log.size(), 2u);
  std::map<std::string, std::string> headers;
  for (const auto& h : log[0]["headers"]) headers[h[0]] = h[1];
  EXPECT_EQ(headers["x-api-key"], "sk-ant-secret");
  EXPECT_EQ(headers["anthropic-version"], "2023-06-01");
  EXPECT_FALSE(headers.contains("Authorization"));
  std::map<std::string, std::string> next;
  for (const auto& h : log[1]["headers"]) next[h[0]] = h[1];
  EXPECT_FALSE(next.contains("x-api-key"));
  EXPECT_FALSE(next.contains("anthropic-version"));
  EXPECT_EQ(next["Accept"], "*/*");
}

TEST_P(HttpExchange, NoProxyIgnoresTheEnvironmentsProxy) {
  StandIn& standin = test::shared_standin();
  // A proxy nobody listens on: a request that goes through it fails.
  const ScopedEnv proxy("http_proxy", "http://127.0.0.1:1");
  const ScopedEnv all("ALL_PROXY", "http://127.0.0.1:1");
  const ScopedEnv bypass("no_proxy", std::nullopt);
  const ScopedEnv bypass_upper("NO_PROXY", std::nullopt);
  struct Row {
    bool no_proxy;
    bool reaches_standin;
  };
  for (const Row row : {Row{false, false}, Row{true, true}}) {
    Settings settings;
    settings.no_proxy = row.no_proxy;
    auto client = local_client(settings);
    const auto sent = fetch(*client, get(standin.base() + "/v1/models"));
    EXPECT_EQ(sent.has_value(), row.reaches_standin) << "no_proxy " << row.no_proxy;
  }
  EXPECT_EQ(log_of(standin).size(), 1u);
}

TEST_P(HttpExchange, PathAsIsKeepsDotSegments) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  struct Row {
    bool as_is;
    const char* path_seen;
  };
  for (const Row row : {Row{false, "/v1/models/gpt-x"}, Row{true, "/v1/models/./gpt-x"}}) {
    standin.reset();
    Request r = get(standin.base() + "/v1/models/./gpt-x");
    r.path_as_is = row.as_is;
    const auto sent = fetch(*client, std::move(r));
    ASSERT_TRUE(sent) << sent.error().message;
    const auto log = log_of(standin);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], row.path_seen);
  }
}

// Once its origin has been let through, a client hands libcurl an address
// already taken apart: the peer must still get the target the parse gives.
// A request handle keeps the address it carried; a row that repeats the one
// before it goes out on that, and the row after must not.
TEST_P(HttpExchange, OnAKnownOriginTheTargetGoesAsTheParseLeavesIt) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  ASSERT_TRUE(fetch(*client, get(standin.base() + "/v1/models")));
  struct Row {
    bool as_is;
    const char* written;
    const char* seen;
  };
  const std::vector<Row> rows{
      {false, "/v1/me?cursor=a/b&limit=50", "/v1/me?cursor=a/b&limit=50"},
      {false, "/v1/me?cursor=a/b&limit=50", "/v1/me?cursor=a/b&limit=50"},
      {false, "/v1/me?cursor=a/b&limit=5", "/v1/me?cursor=a/b&limit=5"},
      {false, "/v1/me?a?b=/c", "/v1/me?a?b=/c"},
      {false, "/v1/me?cursor=a%2Fb", "/v1/me?cursor=a%2Fb"},
      {true, "/v1/a%2Fb", "/v1/a%2Fb"},
      {true, "/v1/models/./gpt-x?x=1", "/v1/models/./gpt-x?x=1"},
      {true, "/v1/models/./gpt-x?x=1", "/v1/models/./gpt-x?x=1"},
      {false, "/v1/models/./gpt-x?x=1", "/v1/models/gpt-x?x=1"},
      {false, "/v1/models/./gpt-x?x=1", "/v1/models/gpt-x?x=1"},
      {true, "/v1/models/./gpt-x?x=1", "/v1/models/./gpt-x?x=1"},
      {false, "/v1/models/../gpt-x", "/v1/gpt-x"},
      {true, "/v1/me#part", "/v1/me"},
      {false, "/?q=1", "/?q=1"},
      {false, "/", "/"},
  };
  for (const Row& row : rows) {
    standin.reset();
    Request r = get(standin.base() + row.written);
    r.path_as_is = row.as_is;
    const auto sent = fetch(*client, std::move(r));
    ASSERT_TRUE(sent) << row.written << ": " << sent.error().message;
    const auto log = log_of(standin);
    ASSERT_EQ(log.size(), 1u) << row.written;
    EXPECT_EQ(log[0]["path"], row.seen) << row.written;
  }
}

TEST_P(HttpExchange, AConnectionIdleTooLongIsNotReused) {
  StandIn& standin = test::shared_standin();
  Settings settings;
  settings.idle_connection_kept = 1s;
  auto client = local_client(settings);
  ASSERT_TRUE(fetch(*client, get(standin.base() + "/v1/models")));
  ASSERT_TRUE(fetch(*client, get(standin.base() + "/v1/models")));
  // The lifetime is counted in whole seconds of idleness.
  std::this_thread::sleep_for(2200ms);
  ASSERT_TRUE(fetch(*client, get(standin.base() + "/v1/models")));
  const auto log = log_of(standin);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0]["peer"], log[1]["peer"]);
  EXPECT_NE(log[1]["peer"], log[2]["peer"]);
}

TEST_P(HttpStream, PiecesArriveAsSentAndABreakKeepsWhatCame) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  standin.script("GET /v1/models",
                 R"([{"pieces": [[1,2,3],[4],[5,6]], "piece_delay_ms": 60},
                     {"pieces": [[1,2],[3,4],[5,6],[7,8]], "break_after": 2, "piece_delay_ms": 60}])");
  const Streamed whole = stream(*client, get(standin.base() + "/v1/models"));
  EXPECT_FALSE(whole.error);
  EXPECT_THAT(whole.pieces, ::testing::ElementsAre("\x01\x02\x03", "\x04", std::string("\x05\x06")));

  const Streamed broken = stream(*client, get(standin.base() + "/v1/models"));
  ASSERT_TRUE(broken.error);
  EXPECT_EQ(broken.error->kind, Error::Kind::Transport);
  EXPECT_THAT(broken.pieces, ::testing::ElementsAre("\x01\x02", "\x03\x04"));
}

// A body is held for a reader that does not take it only up to the bound:
// the transfer pauses (and is not timed out while it waits for the reader),
// then goes on as the reader drains it (into one reused buffer), every byte
// in order.
TEST_P(HttpBackPressure, AnUnreadBodyStaysBoundedAndArrivesWhole) {
  StandIn& standin = test::shared_standin();
  Settings settings;
  settings.max_buffered_body = 64 * 1024;
  settings.read_timeout = 700ms;
  auto client = local_client(settings);
  std::string body(2 * 1024 * 1024, ' ');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + (i / 1000 + i) % 26);
  standin.script("GET /v1/models", R"([{"body": ")" + body + R"("}, {"body": ")" + body + R"("}])");
  // At most the bound plus one piece of libcurl's (16 KiB) is ever held.
  const std::size_t most = settings.max_buffered_body + 16 * 1024;

  struct Seen {
    std::size_t held_while_idle = 0;
    std::size_t held_at_most = 0;
    std::optional<Error> error;
    std::string received;
  };
  const Seen seen = run_coroutine([&]() -> asio::awaitable<Seen> {
    Seen out;
    auto response = co_await client->send(get(standin.base() + "/v1/models"));
    if (!response) {
      out.error = response.error();
      co_return out;
    }
    // Longer than the read limit without reading a byte.
    asio::steady_timer idle(co_await asio::this_coro::executor, 1500ms);
    co_await idle.async_wait(asio::use_awaitable);
    out.held_while_idle = response->buffered();
    // One buffer for the whole body: its storage goes back to the client and
    // carries later pieces, which must not mix with the ones before.
    std::string piece = "left over";
    while (true) {
      out.held_at_most = std::max(out.held_at_most, response->buffered());
      auto more = co_await response->next_piece_into(piece);
      if (!more) {
        out.error = more.error();
        break;
      }
      if (!*more) break;
      out.received += piece;
    }
    if (!piece.empty()) out.error = Error{Error::Kind::Transport, "the buffer was not emptied at the end"};
    co_return out;
  }());
  ASSERT_FALSE(seen.error) << seen.error->message;
  EXPECT_GT(seen.held_while_idle, 0u);
  EXPECT_LE(seen.held_while_idle, most);
  EXPECT_LE(seen.held_at_most, most);
  EXPECT_EQ(seen.received.size(), body.size());
  EXPECT_TRUE(seen.received == body);

  // A response dropped while paused is let go of at once; the client goes on.
  const bool dropped = run_coroutine([&]() -> asio::awaitable<bool> {
    auto response = co_await client->send(get(standin.base() + "/v1/models"));
    if (!response) co_return false;
    asio::steady_timer idle(co_await asio::this_coro::executor, 200ms);
    co_await idle.async_wait(asio::use_awaitable);
    co_return response->buffered() <= most;
  }());
  EXPECT_TRUE(dropped);
  standin.script("GET /v1/models", R"([{"body": "next"}])");
  const auto next = fetch(*client, get(standin.base() + "/v1/models"));
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->body, "next");
}

// The context that ran an exchange runs out of work once the exchange has
// ended: no wait of the client (a timeout left over from a finished request,
// a check of the read limit) holds `run()` back until it expires.
TEST_P(HttpBackPressure, AContextRunsOutOfWorkOnceItsExchangeEnds) {
  StandIn& standin = test::shared_standin();
  Settings settings;
  settings.max_buffered_body = 16 * 1024;
  auto client = local_client(settings);
  const std::string body(256 * 1024, 'b');
  struct Row {
    const char* name;
    std::string answers;
  };
  const std::vector<Row> rows{
      {"a small answer", R"([{"body": "small"}])"},
      {"a body paused for its reader", R"([{"body": ")" + body + R"("}])"},
  };
  for (const Row& row : rows) {
    standin.script("GET /v1/models", row.answers);
    Request r = get(standin.base() + "/v1/models");
    r.timeout = 8s;
    const auto started = std::chrono::steady_clock::now();
    const auto got = run_coroutine([&]() -> asio::awaitable<std::expected<std::size_t, Error>> {
      auto response = co_await client->send(std::move(r));
      if (!response) co_return std::unexpected(response.error());
      // Slower than the client, so that the transfer pauses.
      asio::steady_timer pause(co_await asio::this_coro::executor, 100ms);
      co_await pause.async_wait(asio::use_awaitable);
      auto all = co_await response->read_all();
      if (!all) co_return std::unexpected(all.error());
      co_return all->size();
    }());
    ASSERT_TRUE(got) << row.name << ": " << got.error().message;
    EXPECT_GT(*got, 0u) << row.name;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << row.name;
  }
}

TEST_P(HttpTimeouts, ReadConnectAndOverallLimits) {
  StandIn& standin = test::shared_standin();
  Settings quick;
  quick.read_timeout = 400ms;
  auto client = local_client(quick);

  // No head within the read limit.
  standin.script("GET /v1/models", R"([{"hang": true, "hang_ms": 3000}])");
  const auto started = std::chrono::steady_clock::now();
  const auto no_head = fetch(*client, get(standin.base() + "/v1/models"));
  ASSERT_FALSE(no_head);
  EXPECT_EQ(no_head.error().kind, Error::Kind::Timeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);

  // The body stops between two pieces.
  standin.script("GET /v1/models", R"([{"pieces": [[1,2],[3,4],[5,6]], "stall_after": 1, "hang_ms": 3000}])");
  const Streamed stalled = stream(*client, get(standin.base() + "/v1/models"));
  ASSERT_TRUE(stalled.error);
  EXPECT_EQ(stalled.error->kind, Error::Kind::Timeout);
  EXPECT_THAT(stalled.pieces, ::testing::ElementsAre("\x01\x02"));

  // A request's own overall limit, shorter than the read limit of the client.
  auto patient = local_client();
  standin.script("GET /v1/models", R"([{"hang": true, "hang_ms": 3000}])");
  Request limited = get(standin.base() + "/v1/models");
  limited.timeout = 300ms;
  const auto overall = fetch(*patient, std::move(limited));
  ASSERT_FALSE(overall);
  EXPECT_EQ(overall.error().kind, Error::Kind::Timeout);
  // The client's next request has no limit of its own: the last one's does not carry over.
  standin.script("GET /v1/models", R"([{"delay_ms": 600}])");
  const auto unlimited = fetch(*patient, get(standin.base() + "/v1/models"));
  EXPECT_TRUE(unlimited) << unlimited.error().message;

  // Nobody listens: the connection is refused.
  const auto refused = fetch(*client, get("http://127.0.0.1:1/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::Transport);
  EXPECT_FALSE(refused.error().message.empty());
}

TEST_P(HttpCancel, ACancelledWaitAbandonsTheExchange) {
  using namespace asio::experimental::awaitable_operators;
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  standin.script("GET /v1/models", R"([{"hang": true, "hang_ms": 3000}])");
  // The wait is cancelled once the stand-in holds the request: cancelled any
  // sooner (a slow first connection), the hanging answer would go to the next one.
  std::chrono::steady_clock::time_point cancelled_at;
  const bool cancel_won = run_coroutine([&]() -> asio::awaitable<bool> {
    auto once_heard = [&]() -> asio::awaitable<void> {
      asio::steady_timer pause(co_await asio::this_coro::executor);
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (log_of(standin).empty() && std::chrono::steady_clock::now() < deadline) {
        pause.expires_after(20ms);
        co_await pause.async_wait(asio::use_awaitable);
      }
      cancelled_at = std::chrono::steady_clock::now();
    };
    auto result = co_await (client->send(get(standin.base() + "/v1/models")) || once_heard());
    co_return result.index() == 1;
  }());
  const auto ended_after = std::chrono::steady_clock::now() - cancelled_at;
  ASSERT_TRUE(cancel_won);
  ASSERT_EQ(log_of(standin).size(), 1u);
  // Well before the server's answer would have ended the wait.
  EXPECT_LT(ended_after, 2000ms);
  // The client goes on serving.
  const auto next = fetch(*client, get(standin.base() + "/v1/models"));
  ASSERT_TRUE(next) << next.error().message;
  EXPECT_EQ(next->status, 200);
}

// The last owner lets go of the client while a request waits for its head:
// the request ends at once as shut down, resumed on its own context, and the
// client's remains are not touched afterwards.
TEST_P(HttpCancel, AClientDestroyedUnderAWaitingRequestEndsIt) {
  StandIn& standin = test::shared_standin();
  standin.script("GET /v1/models", R"([{"hang": true, "hang_ms": 3000}])");
  auto client = local_client();
  asio::io_context io;
  std::optional<std::expected<Response, Error>> got;
  const auto started = std::chrono::steady_clock::now();
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { got.emplace(co_await client->send(get(standin.base() + "/v1/models"))); },
      asio::detached);
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer pause(co_await asio::this_coro::executor);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (log_of(standin).empty() && std::chrono::steady_clock::now() < deadline) {
          pause.expires_after(20ms);
          co_await pause.async_wait(asio::use_awaitable);
        }
        client.reset();
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(got.has_value());
  ASSERT_FALSE(got->has_value());
  EXPECT_EQ(got->error().kind, Error::Kind::Cancelled);
  EXPECT_EQ(got->error().message, "the HTTP client was shut down");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
}

// A context destroyed while one of its coroutines waits on the client (for a
// head, or for the next piece of a response that drains when dropped): the
// waiting coroutine is let go with its context, and the answers that arrive
// afterwards are not delivered to the freed context. The client serves on.
TEST_P(HttpContextGone, AWaitingCoroutineIsLetGoWithItsContext) {
  StandIn& standin = test::shared_standin();
  auto client = local_client();
  struct Row {
    const char* name;
    const char* answers;
    bool drain;
    bool reads_a_piece_first;
  };
  const std::vector<Row> rows{
      // Slow enough that a loaded machine does not see the answer before the context goes.
      {"waiting for the head", R"([{"body": "late", "delay_ms": 1000}])", false, false},
      {"waiting for a piece of a drained body", R"([{"pieces": [[1],[2],[3],[4]], "piece_delay_ms": 400}])",
       true, true},
  };
  for (const Row& row : rows) {
    standin.reset();
    standin.script("GET /v1/models", row.answers);
    bool frame_released = false;
    bool completed = false;
    bool read_a_piece = false;
    {
      asio::io_context io;
      struct FrameMark {
        bool* released;
        ~FrameMark() { *released = true; }
      };
      asio::co_spawn(
          io,
          [&]() -> asio::awaitable<void> {
            const FrameMark mark{&frame_released};
            Request r = get(standin.base() + "/v1/models");
            r.drain_when_dropped = row.drain;
            auto response = co_await client->send(std::move(r));
            if (response && row.reads_a_piece_first) {
              auto piece = co_await response->next_piece();
              read_a_piece = piece && *piece;
              [[maybe_unused]] auto rest = co_await response->read_all();
            }
            completed = true;
          },
          asio::detached);
      // Until the request is at the stand-in (and, for the drained body, its
      // first piece has been read); then the context goes with the coroutine parked.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      const auto parked = [&] { return row.reads_a_piece_first ? read_a_piece : log_of(standin).size() == 1; };
      while (!parked() && std::chrono::steady_clock::now() < deadline) io.run_one_for(20ms);
      ASSERT_TRUE(parked()) << row.name;
      EXPECT_FALSE(frame_released) << row.name;
    }
    EXPECT_TRUE(frame_released) << row.name;
    EXPECT_FALSE(completed) << row.name;
  }
  // Answers longer in coming than the ones left behind above: by the time this
  // one is in, the client's thread has had those as well.
  standin.script("GET /v1/models", R"([{"body": "after", "delay_ms": 1500}])");
  const auto after = fetch(*client, get(standin.base() + "/v1/models/after"));
  ASSERT_TRUE(after) << after.error().message;
  EXPECT_EQ(after->body, "after");
}

TEST(HttpText, KeysPathsAndErrorBodies) {
  struct KeyRow {
    std::string key;
    bool usable;
  };
  const std::vector<KeyRow> keys{
      {"sk-abc", true},       {"  sk-abc  ", true}, {"", false},          {"   ", false},
      {"\xE2\x80\x83", false}, {"sk\r\nX: y", false}, {"sk\tabc", false}, {std::string("sk\0a", 4), false},
      {"sk\x7f", false},       {"sk\xC2\x85", false}, {"sk-é", true},
  };
  for (const auto& row : keys) EXPECT_EQ(usable_key(row.key), row.usable) << row.key;

  EXPECT_EQ(encode_path_segment("gpt-4o-mini-transcribe"), "gpt-4o-mini-transcribe");
  EXPECT_EQ(encode_path_segment("../a b?c#d/é"), "..%2Fa%20b%3Fc%23d%2F%C3%A9");

  EXPECT_EQ(error_message_of_body(R"({"error": {"message": "bad model", "code": 1}})"), "bad model");
  EXPECT_EQ(error_message_of_body(R"({"error": {"message": ""}})"), "");
  EXPECT_EQ(error_message_of_body(R"({"error": "plain"})"), R"({"error": "plain"})");
  EXPECT_EQ(error_message_of_body(R"({"error": {"message": 5}})"), R"({"error": {"message": 5}})");
  EXPECT_EQ(error_message_of_body(std::string(300, 'x')), std::string(200, 'x'));
  std::string accented;
  for (int i = 0; i < 250; ++i) accented += "é";
  EXPECT_EQ(error_message_of_body(accented).size(), 400u);  // 200 characters of two bytes

  EXPECT_EQ(lossy_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), "\xEF\xBF\xBD");           // a cut sequence is one replacement
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

}  // namespace
}  // namespace avrel::common::http
