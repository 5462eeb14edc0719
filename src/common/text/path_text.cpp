/*
 * Walks a Windows name unit by unit, joining surrogate pairs into one code point before
 * append_utf8 encodes it; on Linux, and on the way back from text, std::filesystem::path does the
 * work.
 */
#include <avrel/common/path_text.hpp>

#include <avrel/common/text.hpp>

namespace avrel::common::text {

std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  // Walked here rather than through path::u8string(), which throws for an
  // unpaired surrogate.
  const std::wstring& wide = path.native();
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto unit = static_cast<char32_t>(wide[i]);
    char32_t cp = unit;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const auto low = static_cast<char32_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; the low unit is then skipped.
        cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = kReplacement;
    append_utf8(out, cp);
  }
  return out;
#else
  return path.native();
#endif
}

std::filesystem::path path_of_text(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace avrel::common::text
