// What the two systems' files share: the handle's move, whole reads, the
// kinds of Windows' attributes and the removal of a tree.
#include "avrel/platform/file_io.hpp"

namespace avrel::platform::file_io {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = other.handle_;
    // Only one File may hold the handle, or it would be closed twice.
    other.handle_ = NONE;
  }
  return *this;
}

// Reads from the current position to the end; an error discards what was already gathered.
std::expected<std::string, std::error_code> File::read_rest() {
  std::string bytes;
  char buffer[1 << 14];
  while (true) {
    const auto n = read_some(buffer, sizeof buffer);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return bytes;
    bytes.append(buffer, *n);
  }
}

EntryKind kind_of_attributes(std::uint32_t attributes) noexcept {
  constexpr std::uint32_t directory = 0x10;       // FILE_ATTRIBUTE_DIRECTORY
  constexpr std::uint32_t reparse_point = 0x400;  // FILE_ATTRIBUTE_REPARSE_POINT
  // Tested first because a junction carries both bits: 0x410 gives other, so remove_tree does not
  // descend into it.
  if ((attributes & reparse_point) != 0) return EntryKind::other;
  if ((attributes & directory) != 0) return EntryKind::folder;
  return EntryKind::file;
}

// Goes depth first, since a folder must be empty before remove_entry; the first failure stops it,
// and a missing path is success.
std::error_code remove_tree(const std::filesystem::path& path) {
  const auto kind = entry_kind(path);
  if (!kind) return kind.error();
  if (!*kind) return {};
  if (**kind == EntryKind::folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec);
    if (ec) return ec;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) return ec;
      if (auto failed = remove_tree(it->path())) return failed;
    }
    // A failed increment turns the iterator into the end, so the loop is left with ec still set.
    if (ec) return ec;
  }
  return remove_entry(path);
}

}  // namespace avrel::platform::file_io
