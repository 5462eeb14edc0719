// download-figure: times the update download (download_update: the size and
// SHA-256 checked while it streams, the file written and read back) of one
// offered file, as many times as asked, and prints one line per run:
//
//   download-figure --url URL --bytes N --sha256 HEX --folder DIR
//                   [--connect-to HOST:443:127.0.0.1:PORT] [--ca-file PEM] [--runs N]
//
// Each run downloads into a new private folder under DIR and removes it
// afterwards. The time is the download's own, from the call to its return:
// neither the program's start (seconds under Wine) nor the clean-up counts.
// Exits 1 when a run fails, 2 on a bad command line.

#include <avrel/platform/environment.hpp>
#include <avrel/setup/path_text.hpp>
#include <avrel/setup/update_download.hpp>

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

namespace su = avrel::setup::self_update;

std::optional<std::uint64_t> whole_number(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

int usage(std::string_view why) {
  std::fprintf(stderr,
               "download-figure: %.*s\nusage: download-figure --url URL --bytes N --sha256 HEX --folder DIR "
               "[--connect-to HOST:443:127.0.0.1:PORT] [--ca-file PEM] [--runs N]\n",
               static_cast<int>(why.size()), why.data());
  return 2;
}

}  // namespace

// The command line comes from the system as Unicode text, never through
// main's argv, which Windows gives in the ANSI code page.
int main() {
  const std::vector<std::string> args = avrel::platform::environment::arguments();
  su::OfferedDownload offer;
  std::filesystem::path folder;
  su::DownloadSource source;
  source.client.no_proxy = true;
  std::uint64_t runs = 1;
  bool have_bytes = false;
  for (std::size_t i = 1; i < args.size(); i += 2) {
    const std::string_view name = args[i];
    if (i + 1 >= args.size()) return usage(fmt::format("{} needs a value", name));
    const std::string& value = args[i + 1];
    if (name == "--url") {
      offer.url = value;
    } else if (name == "--sha256") {
      offer.sha256 = value;
    } else if (name == "--folder") {
      folder = avrel::setup::path_of_text(value);
    } else if (name == "--connect-to") {
      source.client.connect_to.push_back(value);
    } else if (name == "--ca-file") {
      source.client.ca_file = value;
    } else if (name == "--bytes" || name == "--runs") {
      const auto n = whole_number(value);
      if (!n) return usage(fmt::format("{} takes a whole number, not {}", name, value));
      if (name == "--bytes") {
        offer.bytes = *n;
        have_bytes = true;
      } else {
        runs = *n;
      }
    } else {
      return usage(fmt::format("unknown option {}", name));
    }
  }
  if (offer.url.empty() || offer.sha256.empty() || folder.empty() || !have_bytes) {
    return usage("--url, --bytes, --sha256 and --folder are needed");
  }
  for (std::uint64_t run = 1; run <= runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto got = su::download_update(offer, folder / "avrelatc-update-figure", {}, source);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!got) {
      std::fprintf(stderr, "download-figure: run %llu failed: %s\n", static_cast<unsigned long long>(run),
                   su::describe_update_error(got.error()).c_str());
      return 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(got->parent_path(), ignored);
    std::printf("download %llu bytes: %.0f ms (%.1f MB/s)\n", static_cast<unsigned long long>(offer.bytes), ms,
                static_cast<double>(offer.bytes) / 1e6 / (ms / 1e3));
    std::fflush(stdout);
  }
  return 0;
}
