// The queue reads whatever lies in its folder: the input, split at the first
// zero byte, becomes a queued snapshot and a refusal count of one session.
// The scan, a refusal and the recovery must neither crash nor leave a file
// that the next scan would read again without it parsing.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../support/scratch_folder.hpp"
#include "avrel/efb/queue.hpp"
#include "avrel/efb/refusals.hpp"

namespace {

namespace fs = std::filesystem;
namespace q = avrel::efb::queue;

const fs::path& folder() { return avrel::fuzz::scratch_folder("fuzz-efb-queue"); }

void put(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto split = input.find('\0');
  const std::string_view snapshot = input.substr(0, split);
  const std::string_view refusals = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  std::error_code ec;
  fs::remove_all(folder(), ec);
  fs::create_directories(folder());
  put(folder() / "s-1.json", snapshot);
  put(folder() / "s-1.refusals", refusals);

  q::SessionQueue queue(folder(), [] { return std::uint64_t{0}; });
  const auto entries = q::scan_entries(queue);
  // Whatever the scan kept parses; whatever it did not is gone from the queue.
  if (entries.empty() && fs::exists(folder() / "s-1.json")) std::abort();
  if (!entries.empty() && q::scan_entries(queue).size() != entries.size()) std::abort();

  (void)q::record_refusal(queue, "s-1", snapshot);
  std::ifstream in(folder() / "s-1.refusals", std::ios::binary);
  if (in) {
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto back = q::read_refusals(written);
    if (!back || back->count == 0) std::abort();
  }
  q::recover_abandoned_journals(queue, 4'000'000'000ULL);
  (void)q::pending_count(queue);
  (void)q::waiting_count(queue);
  return 0;
}
