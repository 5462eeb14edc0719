#include "avrel/setup/update_download.hpp"

#include <avrel/common/manifest_digest.hpp>
#include <avrel/common/manifest_signature.hpp>
#include <avrel/ipc/settings.hpp>
#include <avrel/platform/file_io.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/setup/path_text.hpp>

#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace avrel::setup::self_update {
namespace {

namespace file_io = platform::file_io;

constexpr std::uint64_t PROGRESS_STEP = 262'144;

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

UpdateError io_error(std::string_view verb, const std::filesystem::path& path, const std::error_code& err) {
  return UpdateError{UpdateError::Kind::Io, "could not " + std::string(verb) + " " + path_text(path) + ": " + err.message()};
}

UpdateError failed(std::string text) { return UpdateError{UpdateError::Kind::DownloadFailed, std::move(text)}; }

// The file being written, and the SHA-256 of what it took. Whole buffers go
// out at once; each buffer, once the file has taken it, is hashed on a
// thread of its own while the next ones fill, so the digest is of the bytes
// as written (batching included). Hashed on the receiving thread (or read
// back and hashed after the last byte) it took about 30 % of that thread's
// time. Sixteen buffers let the receiving side run on while the hasher waits
// for a processor; with four it often waited for the hasher.
class OutFile {
 public:
  explicit OutFile(std::filesystem::path path) : path_(std::move(path)) {
    for (std::size_t i = 0; i < BUFFERS; ++i) buffers_[i].reset(new std::uint8_t[WRITE_BUFFER]);
    for (std::size_t i = 1; i < BUFFERS; ++i) free_.push_back(i);
  }
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile() { stop_hashing(); }

  std::optional<UpdateError> create() {
    // Always a new file: whatever is at the name, a link above all, is refused.
    auto opened = file_io::open(path_, file_io::OpenMode::create_new, 0700);
    if (!opened) return io_error("create", path_, opened.error());
    file_ = std::move(*opened);
    try {
      hasher_ = std::thread([this] { hash_written(); });
    } catch (const std::system_error&) {
      // No thread to be had: each buffer is hashed here as it is written.
    }
    return std::nullopt;
  }

  std::optional<UpdateError> append(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t n = std::min(bytes.size(), WRITE_BUFFER - used_);
      std::memcpy(buffers_[current_].get() + used_, bytes.data(), n);
      used_ += n;
      bytes.remove_prefix(n);
      if (used_ == WRITE_BUFFER) {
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

  // The SHA-256 of everything written, and its size; once, after `close`.
  std::expected<std::pair<std::string, std::uint64_t>, UpdateError> digest() {
    stop_hashing();
    const auto out = digest_.finish();
    if (!out) return std::unexpected(failed("the SHA-256 library failed"));
    return std::pair{common::manifest_signature::to_hex(*out), written_};
  }

 private:
  static constexpr std::size_t WRITE_BUFFER = 262'144;
  static constexpr std::size_t BUFFERS = 16;

  struct Written {
    std::size_t buffer = 0;
    std::size_t bytes = 0;
  };

  // Writes the buffer being filled and hands it to the hasher; the next one
  // filled is one the hasher is done with.
  std::optional<UpdateError> flush() {
    if (used_ == 0) return std::nullopt;
    const std::string_view bytes(reinterpret_cast<const char*>(buffers_[current_].get()), used_);
    if (const std::error_code failed = file_.write_all(bytes)) return io_error("write", path_, failed);
    written_ += used_;
    if (!hasher_.joinable()) {
      digest_.update(bytes);
      used_ = 0;
      return std::nullopt;
    }
    {
      std::lock_guard lock(m_);
      written_buffers_.push_back({current_, used_});
    }
    to_hash_.notify_one();
    std::unique_lock lock(m_);
    hashed_.wait(lock, [&] { return !free_.empty(); });
    current_ = free_.back();
    free_.pop_back();
    used_ = 0;
    return std::nullopt;
  }

  void hash_written() {
    for (;;) {
      Written w;
      {
        std::unique_lock lock(m_);
        to_hash_.wait(lock, [&] { return !written_buffers_.empty() || ended_; });
        if (written_buffers_.empty()) return;
        w = written_buffers_.front();
        written_buffers_.pop_front();
      }
      digest_.update(std::span<const std::uint8_t>(buffers_[w.buffer].get(), w.bytes));
      {
        std::lock_guard lock(m_);
        free_.push_back(w.buffer);
      }
      hashed_.notify_one();
    }
  }

  // The hasher finishes what was handed to it and ends.
  void stop_hashing() {
    if (!hasher_.joinable()) return;
    {
      std::lock_guard lock(m_);
      ended_ = true;
    }
    to_hash_.notify_one();
    hasher_.join();
  }

  std::filesystem::path path_;
  std::array<std::unique_ptr<std::uint8_t[]>, BUFFERS> buffers_;
  std::size_t current_ = 0;  // the buffer being filled
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
  file_io::File file_;
  common::manifest_digest::Sha256 digest_;  // the hasher's alone until it has ended

  std::mutex m_;
  std::condition_variable to_hash_;
  std::condition_variable hashed_;
  std::deque<Written> written_buffers_;  // under m_, in the file's order
  std::vector<std::size_t> free_;        // under m_
  bool ended_ = false;                   // under m_
  std::thread hasher_;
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
    if (auto written = file.digest(); !written) {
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
