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
    auto opened = file_io::open(path_, file_io::OpenMode::write_truncate, 0755);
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


}  // namespace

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
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(io_error("create", folder, ec));
  const std::filesystem::path path = folder / download_file_name(download.url);

  std::optional<UpdateError> error;
  OutFile file(path);
  common::manifest_digest::Sha256 digest;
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
        digest.update(piece);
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
    const auto out = digest.finish();
    error = file.close();
    if (!error && !out) error = failed("the SHA-256 library failed");
    if (!error) {
      const std::string hex = common::manifest_signature::to_hex(*out);
      if (auto checked = check_download(download.bytes, download.sha256, received, hex); !checked) {
        error = checked.error();
      }
    }
  }
  if (!error) return path;
  file.close();
  std::filesystem::remove(path, ec);  // a file that cannot be removed changes nothing here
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
