#include <avrel/setup/ollama_probe.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace avrel::setup {
namespace {

using namespace std::chrono_literals;

// A one-answer HTTP server on 127.0.0.1: reads the request head, writes the
// canned answer (or nothing, when silent) and closes.
class StandIn {
 public:
  explicit StandIn(std::string answer, bool silent = false) : answer_(std::move(answer)), silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "stand-in could not listen";
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~StandIn() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string request() const { return request_; }

 private:
  void serve() {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c < 0) return;
    char buf[4096];
    while (request_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(c, buf, sizeof buf);
      if (n <= 0) break;
      request_.append(buf, static_cast<std::size_t>(n));
    }
    if (silent_) {
      while (!stop_) std::this_thread::sleep_for(10ms);
    } else {
      (void)!::write(c, answer_.data(), answer_.size());
    }
    ::close(c);
  }
  std::string answer_;
  bool silent_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::string request_;
};

std::string http_answer(int status, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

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
  const auto refused = ollama_probe::list_models({closed_base, 3000ms});
  ASSERT_TRUE(std::holds_alternative<ollama_probe::NotRunning>(refused));
  EXPECT_FALSE(std::get<ollama_probe::NotRunning>(refused).text.empty());

  StandIn silent("", true);
  const auto timed_out = ollama_probe::list_models({silent.base(), 300ms});
  EXPECT_TRUE(std::holds_alternative<ollama_probe::NotRunning>(timed_out));
}

}  // namespace
}  // namespace avrel::setup
