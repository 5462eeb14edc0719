#pragma once
// The download of an offered release and the start of its installer. The
// installer streams into a folder made new for it, the pilot's alone (0700),
// under the system's temporary folder, into a file created there and then
// (never one that was there, never through a link); its size is checked while
// it arrives and its SHA-256 from what was written; a download that fails any
// check is removed and never started. Nobody else can change the folder, so
// the installer started from it is the one checked.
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

// The system's temporary folder; empty when the system names none that is
// there (TMP or TEMP naming a missing folder), never an exception.
std::filesystem::path temporary_folder();

// <temporary folder>/avrelatc-update-<version with only letters, digits, "-", ".">:
// the name the download's own folder starts with (the folder itself is
// <this>-<16 random hexadecimal digits>, made by `download_update`). `base`
// stands in for the system's temporary folder in tests; with none there, the
// name alone, which `download_update` refuses with a sentence that says why.
std::filesystem::path download_folder(std::string_view version, const std::filesystem::path& base = temporary_folder());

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

// Fetches the download into a new private folder named after `folder` (its
// parent made when missing), returning the checked file's path. Any failure
// once the request is under way removes the file and that folder.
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
