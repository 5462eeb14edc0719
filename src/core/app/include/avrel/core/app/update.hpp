#pragma once
// The update check: once per run, shortly after start, the core reads the
// maker's release manifest and, when it names a newer release for Windows
// signed by the release key, offers it in the core status. The core never
// downloads or installs anything (the setup program does); every failure is
// silent apart from a debug line.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// After a standard header on purpose: Asio picks its handler allocator from
// libstdc++'s configuration macros, and every file must see the same choice.
#include <asio/awaitable.hpp>

#include "avrel/common/manifest.hpp"
#include "avrel/common/manifest_signature.hpp"
#include "avrel/common/version.hpp"
#include "avrel/ipc/messages.hpp"

namespace avrel::core::update {

using common::manifest::Release;
using common::manifest::SignatureField;
using common::manifest_signature::PublicKey;
using common::version::ReleaseVersion;

inline constexpr std::string_view running_version = ipc::CORE_VERSION;
inline constexpr std::string_view platform_key = "windows";
// The maker's web site; the setup program's own check uses the same.
inline constexpr std::string_view default_site_host = "avrelatc.ai";
inline constexpr std::string_view default_site = "https://avrelatc.ai";
inline constexpr std::string_view manifest_path = "/downloads/latest.json";
inline constexpr std::chrono::milliseconds start_delay{10'000};
inline constexpr std::chrono::milliseconds request_limit{8'000};

// "AvrelATC/2.41.0-beta (+<host>)".
std::string user_agent(std::string_view host);

struct UpdateOffer {
  std::string version;  // exactly as the manifest gives it
  std::string display;  // what the pilot is shown

  friend bool operator==(const UpdateOffer&, const UpdateOffer&) = default;
};

std::optional<ReleaseVersion> parse_version(std::string_view text);

// An optional release / signature block from JSON text: null gives none.
common::json::Result<std::optional<Release>> read_release(std::string_view text);
common::json::Result<std::optional<SignatureField>> read_signature_field(std::string_view text);

// True when every download entry is well-formed and the signature verifies.
bool collect_downloads(const Release& release, const std::optional<PublicKey>& key);

// The offer a manifest body makes to a running version on a platform, checked
// against the built-in release key (or the key given).
std::optional<UpdateOffer> evaluate_manifest(std::string_view body, std::string_view running,
                                             std::string_view platform);
std::optional<UpdateOffer> evaluate_manifest(std::string_view body, std::string_view running,
                                             std::string_view platform, const std::optional<PublicKey>& key);

// A set-once cell: the first offer stays, later ones are dropped. Readers see
// nothing or the whole offer.
class OfferCell {
 public:
  bool publish(UpdateOffer offer);
  std::optional<UpdateOffer> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<UpdateOffer> offer_;
};

// The process's offer, which the core status reads.
OfferCell& offer_cell();
std::optional<UpdateOffer> published_offer();

// Copies the offer into the status (`update_available`, `update_display`);
// leaves both out without one.
void fill_status(ipc::CoreStatus& status, const std::optional<UpdateOffer>& offer);

// ---- Fetching the manifest -------------------------------------------------

struct FetchRequest {
  std::string url;
  std::string user_agent;
  std::chrono::milliseconds limit;  // for the whole request, body included
};

struct FetchedManifest {
  std::uint16_t status = 0;
  std::optional<std::string> body;  // none when the body could not be read
};

struct FetchFailure {
  enum class Kind : std::uint8_t {
    client,   // the HTTP client could not be built
    request,  // no connection, time limit, TLS
  };
  Kind kind = Kind::request;
  std::string text;
};

// Gets the manifest for a URL within the limit. Runs on the check's executor
// and must not block it.
using ManifestFetcher =
    std::function<asio::awaitable<std::expected<FetchedManifest, FetchFailure>>(FetchRequest)>;

// The fetcher over the core's HTTPS client. Plain http is allowed only to
// loopback addresses and only when asked (tests and local stand-ins).
ManifestFetcher http_fetcher(bool allow_plain_http_to_loopback = false);

struct CheckConfig {
  std::string site{default_site};  // scheme and host, no trailing slash
  std::string site_host{default_site_host};
  std::chrono::milliseconds delay = start_delay;
  std::chrono::milliseconds limit = request_limit;
  std::optional<PublicKey> release_key = common::manifest_signature::release_key();
  std::string running{running_version};
  std::string platform{platform_key};
};

// The check task: wait, fetch, evaluate, publish the offer into the cell and
// then call publish_status (which sends a fresh core status). Ends after one
// try whatever happens.
asio::awaitable<void> check_for_update(CheckConfig config, ManifestFetcher fetch, OfferCell& cell,
                                       std::function<void()> publish_status);

}  // namespace avrel::core::update
