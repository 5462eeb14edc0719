#include "avrel/setup/update_download.hpp"

#include <avrel/common/manifest_digest.hpp>
#include <avrel/common/manifest_signature.hpp>
#include <avrel/ipc/settings.hpp>
#include <avrel/platform/file_io.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/setup/path_text.hpp>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <utility>
#include <system_error>
#include <vector>

namespace avrel::setup::self_update {
namespace {

namespace file_io = platform::file_io;

constexpr std::size_t READ_BUFFER = 65'536;
constexpr std::uint64_t PROGRESS_STEP = 262'144;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

UpdateError io_error(std::string_view verb, const std::filesystem::path& path, const std::error_code& err) {
  return UpdateError{UpdateError::Kind::Io, "could not " + std::string(verb) + " " + path_text(path) + ": " + err.message()};
}

UpdateError failed(std::string text) { return UpdateError{UpdateError::Kind::DownloadFailed, std::move(text)}; }

// The file being written: whole buffers of READ_BUFFER bytes go out at once.
class OutFile {
 public:
  explicit OutFile(std::filesystem::path path) : path_(std::move(path)), buffer_(new std::uint8_t[READ_BUFFER]) {}
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;

  std::optional<UpdateError> create() {
    // Always a new file: whatever is at the name, a link above all, is refused.
    auto opened = file_io::open(path_, file_io::OpenMode::create_new, 0700);
    if (!opened) return io_error("create", path_, opened.error());
    file_ = std::move(*opened);
    return std::nullopt;
  }

  std::optional<UpdateError> append(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), READ_BUFFER - used_);
      std::memcpy(buffer_.get() + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
      if (used_ == READ_BUFFER) {
        if (auto e = flush()) return e;
      }
    }
    return std::nullopt;
  }

  std::optional<UpdateError> close() {
    if (!file_.is_open()) return std::nullopt;
    if (auto e = flush()) return e;
    if (const std::error_code closed = file_.close()) return io_error("write", path_, closed);
    return std::nullopt;
  }

 private:
  std::optional<UpdateError> flush() {
    const std::string_view bytes(reinterpret_cast<const char*>(buffer_.get()), used_);
    if (const std::error_code failed = file_.write_all(bytes)) return io_error("write", path_, failed);
    used_ = 0;
    return std::nullopt;
  }

  std::filesystem::path path_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t used_ = 0;
  file_io::File file_;
};

// A folder made here and now, the pilot's alone: `<prefix>-<16 hexadecimal
// digits>` beside `prefix`, made exclusively (a name already there, a link
// included, is never used: another name is tried).
std::expected<std::filesystem::path, UpdateError> make_private_folder(const std::filesystem::path& prefix) {
  std::random_device entropy;
  std::error_code last;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = path_text(prefix.filename()) + "-";
    for (int word = 0; word < 2; ++word) {
      const std::uint32_t bits = entropy();
      static constexpr char kHex[] = "0123456789abcdef";
      for (int shift = 28; shift >= 0; shift -= 4) name.push_back(kHex[(bits >> shift) & 0xFU]);
    }
    const std::filesystem::path folder = prefix.parent_path() / path_of_text(name);
    last = file_io::make_folder(folder, 0700);
    if (!last) return folder;
    if (last != std::errc::file_exists) break;
  }
  return std::unexpected(io_error("create", prefix.parent_path() / path_of_text(path_text(prefix.filename()) + "-*"), last));
}

// The SHA-256 of the file as it is on disk, and its size.
std::expected<std::pair<std::string, std::uint64_t>, UpdateError> digest_of_file(const std::filesystem::path& path) {
  auto opened = file_io::open(path, file_io::OpenMode::read, 0);
  if (!opened) return std::unexpected(io_error("read", path, opened.error()));
  common::manifest_digest::Sha256 digest;
  std::vector<char> buffer(READ_BUFFER);
  std::uint64_t size = 0;
  for (;;) {
    auto got = opened->read_some(buffer.data(), buffer.size());
    if (!got) return std::unexpected(io_error("read", path, got.error()));
    if (*got == 0) break;
    size += *got;
    digest.update(std::string_view(buffer.data(), *got));
  }
  const auto out = digest.finish();
  if (!out) return std::unexpected(failed("the SHA-256 library failed"));
  return std::pair{common::manifest_signature::to_hex(*out), size};
}

}  // namespace

std::filesystem::path temporary_folder() {
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  return folder;
}

std::string describe_update_error(const UpdateError& error, std::string_view site_host) {
  switch (error.kind) {
    case UpdateError::Kind::UrlNotAllowed:
      return "the download address is not on " + std::string(site_host) + " over https: " + error.text;
    case UpdateError::Kind::DownloadFailed:
      return "download failed: " + error.text;
    case UpdateError::Kind::SizeMismatch:
      return "the download is " + std::to_string(error.received) + " bytes, expected " +
             std::to_string(error.expected);
    case UpdateError::Kind::HashMismatch:
      return "the download's SHA-256 does not match the published one";
    case UpdateError::Kind::Io:
      return error.text;
    case UpdateError::Kind::StartFailed:
      return "could not start: " + error.text;
  }
  return error.text;
}

std::filesystem::path download_folder(std::string_view version, const std::filesystem::path& base) {
  std::string name = "avrelatc-update-";
  for (const char c : version) {
    if (ascii_alnum(c) || c == '-' || c == '.') name.push_back(c);
  }
  return base / name;
}

std::string download_file_name(std::string_view address) {
  address = address.substr(0, address.find_first_of("?#"));
  const std::size_t slash = address.rfind('/');
  const std::string_view segment = slash == std::string_view::npos ? address : address.substr(slash + 1);
  std::string name;
  for (const char c : segment) {
    if (ascii_alnum(c) || c == '-' || c == '.' || c == '_') name.push_back(c);
  }
  if (name.empty() || name.front() == '.') return "AvrelATC-update";
  return name;
}

net::ClientConfig download_client() {
  net::ClientConfig c;
  c.connect_limit = std::chrono::seconds(10);
  c.read_limit = std::chrono::seconds(1200);
  return c;
}

std::expected<void, UpdateError> check_download(std::uint64_t expected_bytes, std::string_view expected_sha256,
                                                std::uint64_t received_bytes, std::string_view received_sha256) {
  if (received_bytes != expected_bytes) {
    return std::unexpected(UpdateError{UpdateError::Kind::SizeMismatch, {}, expected_bytes, received_bytes});
  }
  const std::string_view expected = ipc::settings::trim_white_space(expected_sha256);
  const bool same = expected.size() == received_sha256.size() &&
                    std::equal(expected.begin(), expected.end(), received_sha256.begin(),
                               [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
  if (!same) return std::unexpected(UpdateError{UpdateError::Kind::HashMismatch, {}});
  return {};
}

std::expected<std::filesystem::path, UpdateError> download_update(const OfferedDownload& download,
                                                                  const std::filesystem::path& folder,
                                                                  const Progress& progress,
                                                                  const DownloadSource& source) {
  if (!check_download_url(download.url, source.site_host)) {
    return std::unexpected(UpdateError{UpdateError::Kind::UrlNotAllowed, download.url});
  }
  if (folder.parent_path().empty()) {
    std::error_code why;
    (void)std::filesystem::temp_directory_path(why);
    return std::unexpected(UpdateError{
        UpdateError::Kind::Io, "could not find the system's temporary folder to download into (check that TMP and "
                               "TEMP name a folder that exists): " +
                                   (why ? why.message() : std::string("no folder was named"))});
  }
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return std::unexpected(io_error("create", folder.parent_path(), ec));
  auto own = make_private_folder(folder);
  if (!own) return std::unexpected(std::move(own.error()));
  const std::filesystem::path path = *own / download_file_name(download.url);

  std::optional<UpdateError> error;
  OutFile file(path);
  std::uint64_t received = 0;
  std::uint64_t last_report = 0;
  const auto got = net::get(
      source.client, download.url,
      [&](std::uint16_t status) {
        if (status < 200 || status > 299) {
          error = failed("HTTP " + std::to_string(status));
          return false;
        }
        error = file.create();
        return !error;
      },
      [&](std::string_view piece) {
        received += piece.size();
        if (received > download.bytes) {
          error = UpdateError{UpdateError::Kind::SizeMismatch, {}, download.bytes, received};
          return false;
        }
        error = file.append(piece);
        if (error) return false;
        if (received - last_report >= PROGRESS_STEP) {
          if (progress) progress(received, download.bytes);
          last_report = received;
        }
        return true;
      });
  if (!got && !error) error = failed(got.error().text);
  if (!error) {
    if (progress) progress(received, download.bytes);
    error = file.close();
  }
  if (!error) {
    // Checked from what was written, as the installer will be read.
    if (auto written = digest_of_file(path); !written) {
      error = written.error();
    } else if (auto checked = check_download(download.bytes, download.sha256, written->second, written->first);
               !checked) {
      error = checked.error();
    }
  }
  if (!error) return path;
  file.close();
  // Files that cannot be removed change nothing here: the folder is the pilot's alone.
  (void)file_io::remove_file(path);
  std::filesystem::remove(*own, ec);
  return std::unexpected(std::move(*error));
}

std::expected<void, UpdateError> start_installer(const std::filesystem::path& file) {
  const std::string args[] = {std::string(INSTALLER_ARGUMENT)};
  // Detached and in a group of its own, so that the installer outlives this
  // program, which it replaces.
  if (auto started = platform::desktop::start_detached(file, args, {}, platform::desktop::Launch::detached_group);
      !started) {
    return std::unexpected(UpdateError{UpdateError::Kind::StartFailed, started.error().message()});
  }
  return {};
}

}  // namespace avrel::setup::self_update
