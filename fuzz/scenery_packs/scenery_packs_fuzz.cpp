// Any bytes as the simulator's scenery_packs.ini in a folder of its own: the
// list reads without fault, holds the global airports at least once and no
// more entries than the file has lines, and every label is valid UTF-8 (a
// damaged line is skipped, not taken in).

#include <avrel/platform/file_io.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../support/scratch_folder.hpp"
#include "avrel/navdata/data_folders.hpp"
#include "avrel/navdata/text.hpp"

namespace fs = std::filesystem;

namespace {

const fs::path& root() {
  static const fs::path& folder = []() -> const fs::path& {
    const fs::path& p = avrel::fuzz::scratch_folder("avrel-fuzz-scenery");
    fs::create_directories(p / "Custom Scenery");
    return p;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    ::setenv("AVREL_LOG", "off", 1);
    return true;
  }();
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(root() / "Custom Scenery" / "scenery_packs.ini", std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  auto list = avrel::navdata::apt_dat_files(root());
  if (!list) {
    if (list.error().message.empty()) std::abort();
    return 0;
  }
  std::size_t globals = 0;
  for (const auto& entry : *list) {
    globals += entry.is_global ? 1U : 0U;
    if (!avrel::navdata::text::is_valid_utf8(entry.label)) std::abort();
  }
  std::size_t lines = 1;
  for (const char c : bytes) lines += c == '\n' ? 1U : 0U;
  if (globals == 0 || list->size() > lines + 1) std::abort();
  return 0;
}
