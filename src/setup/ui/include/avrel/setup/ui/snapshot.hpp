#pragma once
// Snapshot mode: the window shows each page in both languages, writes each as
// a PNG file (stored deflate, so the file's pixels are the window's bytes) and
// closes itself.
#include <avrel/setup/ui/strings.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace avrel::setup::ui {

struct SnapshotState {
  std::string folder;
  std::uint32_t pages_done = 0;
  std::uint32_t frames_on_page = 0;
  bool screenshot_requested = false;
};

struct SnapshotPage {
  UiLanguage language;
  std::uint8_t page;  // the rail's page index
  std::string_view name;
};

inline constexpr std::array<SnapshotPage, 8> SNAPSHOT_PAGES{{
    {UiLanguage::En, 0, "account-en"},
    {UiLanguage::En, 1, "settings-en"},
    {UiLanguage::En, 2, "xplane-en"},
    {UiLanguage::En, 3, "help-en"},
    {UiLanguage::Es, 0, "account-es"},
    {UiLanguage::Es, 1, "settings-es"},
    {UiLanguage::Es, 2, "xplane-es"},
    {UiLanguage::Es, 3, "help-es"},
}};

}  // namespace avrel::setup::ui

namespace avrel::setup::ui::snapshot {

// The folder named by AVREL_SETUP_SNAPSHOT when it is set and not empty.
std::optional<std::string> snapshot_folder();

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
std::uint32_t adler32(std::span<const std::uint8_t> bytes);

// Length, type, data and CRC-32 of one chunk, appended to `out`.
void write_png_chunk(std::vector<std::uint8_t>& out, std::string_view type, std::span<const std::uint8_t> data);
// The zlib stream of stored deflate blocks around `raw`.
std::vector<std::uint8_t> zlib_stored(std::span<const std::uint8_t> raw);
// The whole PNG file of an RGBA image, rows from the top, filter 0.
std::vector<std::uint8_t> encode_png(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// Writes <folder>/<name>.png and advances the state; the system error otherwise.
std::expected<void, std::error_code> write_page_png(SnapshotState& state, std::string_view name,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> rgba);

}  // namespace avrel::setup::ui::snapshot
