/*
 * Checks how ollama_probe reads a model list and how it tells apart the outcomes of asking a
 * server for one. The parser gets plain strings, while the network cases call list_models against
 * a small local server that the test itself starts. That server answers from a second thread,
 * keeps the request it was sent and is stopped by its destructor, so its scope decides how long
 * the port stays open. The result is a variant, and a test first checks which alternative it holds
 * before reading names or text from it.
 */
#include <avrel/setup/ollama_probe.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <asio.hpp>

namespace avrel::setup {
namespace {

using namespace std::chrono_literals;

// A one-answer HTTP server on 127.0.0.1: reads the request head, writes the
// canned answer (or nothing, when silent) and closes.
class StandIn {
 public:
  explicit StandIn(std::string answer, bool silent = false) : answer_(std::move(answer)), silent_(silent) {
    std::error_code ec;
    acceptor_.open(asio::ip::tcp::v4(), ec);
    // Port 0 lets the system pick a free port; the real number is read back below and goes into
    // base().
    if (!ec) acceptor_.bind({asio::ip::address_v4::loopback(), 0}, ec);
    if (!ec) acceptor_.listen(4, ec);
    if (ec) ADD_FAILURE() << "stand-in could not listen: " << ec.message();
    port_ = acceptor_.local_endpoint(ec).port();
    // Started in the body, not in the member initialisers: request_ is declared after thread_ and
    // would not be built yet when serve() appends to it.
    thread_ = std::thread([this] { serve(); });
  }
  ~StandIn() {
    // Set before the poke, so that serve() finds it once accept returns and leaves without waiting
    // for a request. Otherwise the join below could hang.
    stop_ = true;
    // A connection of our own ends an accept that nobody else answered.
    if (!accepted_) {
      asio::ip::tcp::socket poke(io_);
      std::error_code ec;
      poke.connect({asio::ip::address_v4::loopback(), port_}, ec);
    }
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string request() const { return request_; }

 private:
  void serve() {
    asio::ip::tcp::socket c(io_);
    std::error_code ec;
    acceptor_.accept(c, ec);
    accepted_ = true;
    if (ec || stop_) return;
    char buf[4096];
    // A read may deliver only part of the head, so pieces are collected until the blank line that
    // ends it, or until the client closes.
    while (request_.find("\r\n\r\n") == std::string::npos) {
      const std::size_t n = c.read_some(asio::buffer(buf), ec);
      if (ec || n == 0) break;
      request_.append(buf, n);
    }
    // A silent server keeps the connection open without a byte until the destructor sets stop_, so
    // the client can only run into its own timeout.
    if (silent_) {
      while (!stop_) std::this_thread::sleep_for(10ms);
    } else {
      asio::write(c, asio::buffer(answer_), ec);
    }
    c.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    c.close(ec);
  }
  // Declared before acceptor_, which is built on it and must be destroyed first.
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_};
  std::string answer_;
  bool silent_;
  std::uint16_t port_ = 0;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string request_;
};

std::string http_answer(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A missing "models" key means an empty list, but a key that is present with the wrong type,
// twice, or with a nameless entry rejects the whole body.
TEST(ModelList, SortedDeduplicatedAndStrict) {
  struct Case {
    std::string body;
    std::optional<std::vector<std::string>> expected;
  };
  const Case cases[] = {
      {R"({"models":[{"name":"llama3.1","size":1},{"name":"gemma"},{"name":"llama3"},{"name":"gemma"}]})",
       std::vector<std::string>{"gemma", "llama3", "llama3.1"}},
      {R"({"other":[1,2]})", std::vector<std::string>{}},
      {R"( {"models":[]} )", std::vector<std::string>{}},
      {R"({"models":[{"size":1}]})", std::nullopt},
      {R"({"models":{"name":"x"}})", std::nullopt},
      {R"({"models":null})", std::nullopt},
      {R"({"models":[{"name":1}]})", std::nullopt},
      {R"({"models":[{"name":"a","name":"b"}]})", std::nullopt},
      {R"({"models":[],"models":[]})", std::nullopt},
      {R"({"models":[]} x)", std::nullopt},
      {R"([])", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ollama_probe::parse_model_list(c.body), c.expected) << c.body;
}

TEST(OllamaProbe, ListsTheServersModels) {
  StandIn server(http_answer(200, R"({"models":[{"name":"qwen2"},{"name":"llama3.1"},{"name":"qwen2"}]})"));
  const auto result = ollama_probe::list_models({server.base(), 3000ms});
  ASSERT_TRUE(std::holds_alternative<ollama_probe::Models>(result));
  EXPECT_EQ(std::get<ollama_probe::Models>(result).names, (std::vector<std::string>{"llama3.1", "qwen2"}));
  EXPECT_TRUE(server.request().starts_with("GET /api/tags HTTP/1.1\r\n")) << server.request();
  EXPECT_EQ(server.request().find("Authorization"), std::string::npos);
}

TEST(OllamaProbe, UnexpectedAnswers) {
  const std::pair<std::string, std::string> cases[] = {
      {http_answer(500, R"({"models":[]})"), "HTTP 500"},
      {http_answer(404, "not found"), "HTTP 404"},
      {http_answer(200, R"({"models":"none"})"), "not a model list"},
  };
  for (const auto& [answer, text] : cases) {
    // A new server for each case, since one accepts a single connection.
    StandIn server(answer);
    const auto result = ollama_probe::list_models({server.base(), 3000ms});
    ASSERT_TRUE(std::holds_alternative<ollama_probe::UnexpectedAnswer>(result)) << text;
    EXPECT_EQ(std::get<ollama_probe::UnexpectedAnswer>(result).text, text);
  }
}

TEST(OllamaProbe, NoServerOrSilentServerIsNotRunning) {
  std::string closed_base;
  {
    StandIn gone(http_answer(200, "{}"));
    closed_base = gone.base();
    // Wake the stand-in so that it closes its port.
    (void)ollama_probe::list_models({closed_base, 3000ms});
  }
  // The block's end has destroyed the acceptor, so nothing listens on that port any more.
  const auto refused = ollama_probe::list_models({closed_base, 3000ms});
  ASSERT_TRUE(std::holds_alternative<ollama_probe::NotRunning>(refused));
  EXPECT_FALSE(std::get<ollama_probe::NotRunning>(refused).text.empty());

  StandIn silent("", true);
  const auto timed_out = ollama_probe::list_models({silent.base(), 300ms});
  EXPECT_TRUE(std::holds_alternative<ollama_probe::NotRunning>(timed_out));
}

}  // namespace
}  // namespace avrel::setup
