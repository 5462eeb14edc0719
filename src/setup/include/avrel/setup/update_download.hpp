#pragma once
// The download of an offered release and the start of its installer. The
// installer streams into a folder of its own under the system's temporary
// folder, its size and SHA-256 checked against the signed manifest while it
// arrives; a download that fails any check is removed and never started.
//
// Calling order for the window: `download_folder` on the window thread with
// the offer's version; then, on a worker thread, `download_update` and, only
// when it succeeded, `start_installer` with the path it returned.

#include <avrel/setup/http_get.hpp>
#include <avrel/setup/release_check.hpp>
#include <avrel/setup/self_update.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace avrel::setup::self_update {

struct UpdateError {
  enum class Kind : std::uint8_t { UrlNotAllowed, DownloadFailed, SizeMismatch, HashMismatch, Io, StartFailed };
  Kind kind = Kind::DownloadFailed;
  // The refused address (UrlNotAllowed) or the client's or system's text.
  std::string text;
  std::uint64_t expected = 0;  // SizeMismatch
  std::uint64_t received = 0;  // SizeMismatch
  friend bool operator==(const UpdateError&, const UpdateError&) = default;
};

// The sentence the window shows for an error.
std::string describe_update_error(const UpdateError& error, std::string_view site_host = SITE_HOST);

// <temporary folder>/avrelatc-update-<version with only letters, digits, "-", ".">.
// `base` stands in for the system's temporary folder in tests.
std::filesystem::path download_folder(std::string_view version,
                                      const std::filesystem::path& base = std::filesystem::temp_directory_path());

// The address's last path segment with only letters, digits, "-", "." and "_"
// kept; "AvrelATC-update" when that is empty or starts with ".".
std::string download_file_name(std::string_view address);

// Called on the downloading thread with (bytes received so far, expected bytes):
// after every 262,144 bytes and once at the end. It should only post a message.
using Progress = std::function<void(std::uint64_t received, std::uint64_t expected)>;

// The download's client: 10 s to connect, 1,200 s for the answer and for each
// read, redirects not followed.
net::ClientConfig download_client();

struct DownloadSource {
  std::string site_host{SITE_HOST};
  net::ClientConfig client = download_client();
};

// Fetches the download into `folder`, returning the checked file's path.
// Any failure once the request is under way removes the file.
std::expected<std::filesystem::path, UpdateError> download_update(const OfferedDownload& download,
                                                                  const std::filesystem::path& folder,
                                                                  const Progress& progress,
                                                                  const DownloadSource& source = {});

// Success when the count matches and the digest matches the trimmed expected
// text, letters compared without regard to case.
std::expected<void, UpdateError> check_download(std::uint64_t expected_bytes, std::string_view expected_sha256,
                                                std::uint64_t received_bytes, std::string_view received_sha256);

// The argument an installer is started with: install silently.
inline constexpr std::string_view INSTALLER_ARGUMENT = "/S";

// Starts the installer detached from this program with the single argument
// "/S", without waiting for it.
std::expected<void, UpdateError> start_installer(const std::filesystem::path& file);

}  // namespace avrel::setup::self_update
