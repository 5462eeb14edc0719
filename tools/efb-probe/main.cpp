// efb-probe: one call to the Orvane EFB (or a local stand-in) through the EFB
// client, printing the answer's body or the error's exact text.
//
//   efb-probe [--url URL] [--key KEY] get PATH [NAME=VALUE ...]
//   efb-probe [--url URL] [--key KEY] list PATH
//   efb-probe [--url URL] [--key KEY] post PATH
//   efb-probe endpoints
//
// --url goes through the same override check as AVREL_EFB_API_URL; the key
// comes from --key, else AVREL_EFB_API_KEY or ORVANE_EFB_API_KEY.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>

#include "avrel/common/json/writer.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/endpoints.hpp"

namespace client = avrel::efb::client;
namespace json = avrel::common::json;

namespace {

int usage() {
  std::fputs(
      "usage: efb-probe [--url URL] [--key KEY] get PATH [NAME=VALUE ...]\n"
      "       efb-probe [--url URL] [--key KEY] list PATH\n"
      "       efb-probe [--url URL] [--key KEY] post PATH\n"
      "       efb-probe endpoints\n",
      stderr);
  return 2;
}

template <class T>
T run(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(task)); }, asio::detached);
  io.run();
  return std::move(*out);
}

int fail(const avrel::efb::EfbError& e) {
  std::fprintf(stderr, "%s\n", avrel::efb::describe_error(e).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::optional<std::string> url;
  std::optional<std::string> key;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--url" && i + 1 < args.size()) {
      url = std::string(args[++i]);
    } else if (args[i] == "--key" && i + 1 < args.size()) {
      key = std::string(args[++i]);
    } else {
      break;
    }
  }
  if (i >= args.size()) return usage();
  const std::string_view command = args[i++];
  if (command == "endpoints") {
    for (const auto& e : client::ENDPOINTS) {
      std::printf("%-4s %s%s  %s\n", std::string(client::verb_text(e.verb)).c_str(), std::string(e.path).c_str(),
                  e.with_id ? "/<id>" : "", std::string(e.answer).c_str());
    }
    return 0;
  }
  if (i >= args.size()) return usage();
  const std::string path(args[i++]);

  if (url) ::setenv(std::string(client::BASE_URL_VARIABLE).c_str(), url->c_str(), 1);
  if (!key) {
    for (const char* name : {"AVREL_EFB_API_KEY", "ORVANE_EFB_API_KEY"}) {
      if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
        key = v;
        break;
      }
    }
  }
  if (!key) {
    std::fputs("no EFB key given (--key, AVREL_EFB_API_KEY or ORVANE_EFB_API_KEY); sending a placeholder\n", stderr);
    key = "efb-probe-no-key";
  }
  auto built = client::new_client(client::SecretString::take(*key));
  if (!built) return fail(built.error());
  const client::EfbClient& c = **built;
  std::fprintf(stderr, "base %s\n", c.base_url().c_str());

  if (command == "get") {
    client::QueryPairs query;
    for (; i < args.size(); ++i) {
      const auto eq = args[i].find('=');
      if (eq == std::string_view::npos) return usage();
      query.emplace_back(std::string(args[i].substr(0, eq)), std::string(args[i].substr(eq + 1)));
    }
    auto body = run(client::get_whole_body(c, path, std::move(query)));
    if (!body) return fail(body.error());
    std::fwrite(body->data(), 1, body->size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (command == "list") {
    std::size_t n = 0;
    const client::ItemSink sink = [&](const json::Value& item) -> std::optional<std::string> {
      json::Writer w;
      w.value(item);
      std::printf("%s\n", w.take().c_str());
      ++n;
      return std::nullopt;
    };
    auto listed = run(client::list_all_items(c, path, sink));
    if (!listed) return fail(listed.error());
    std::fprintf(stderr, "%zu items\n", n);
    return 0;
  }
  if (command == "post") {
    auto posted = run(client::post_empty(c, path));
    if (!posted) return fail(posted.error());
    std::puts("ok");
    return 0;
  }
  return usage();
}
