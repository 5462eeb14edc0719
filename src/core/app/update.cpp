#include "avrel/core/app/update.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/common/json/reader.hpp"
#include "avrel/common/log.hpp"

namespace avrel::core::update {
namespace {

constexpr std::string_view target = "AvrelCore::update";
constexpr std::size_t max_display_bytes = 40;
// A manifest is a few hundred bytes; anything far larger is not ours.
constexpr std::size_t max_manifest_bytes = 1024 * 1024;

bool is_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) noexcept {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string user_agent(std::string_view host) {
  std::string out = "AvrelATC/";
  out.append(running_version).append(" (+").append(host).append(")");
  return out;
}

std::optional<ReleaseVersion> parse_version(std::string_view text) { return common::version::parse_version(text); }

common::json::Result<std::optional<Release>> read_release(std::string_view text) {
  common::json::Reader r(text);
  auto is_null = r.null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) {
    if (auto s = r.finish(); !s) return std::unexpected(s.error());
    return std::optional<Release>{};
  }
  auto release = common::manifest::read_release(text);
  if (!release) return std::unexpected(release.error());
  return std::optional<Release>{std::move(*release)};
}

common::json::Result<std::optional<SignatureField>> read_signature_field(std::string_view text) {
  common::json::Reader r(text);
  auto is_null = r.null();
  if (!is_null) return std::unexpected(is_null.error());
  if (*is_null) {
    if (auto s = r.finish(); !s) return std::unexpected(s.error());
    return std::optional<SignatureField>{};
  }
  auto field = common::manifest::read_signature(text);
  if (!field) return std::unexpected(field.error());
  return std::optional<SignatureField>{std::move(*field)};
}

bool collect_downloads(const Release& release, const std::optional<PublicKey>& key) {
  const auto views = common::manifest::download_views(release);
  if (!views) return false;
  return common::manifest_signature::verify(key, release.version, *views, release.signature) ==
         common::manifest_signature::Verdict::verified;
}

std::optional<UpdateOffer> evaluate_manifest(std::string_view body, std::string_view running,
                                             std::string_view platform) {
  return evaluate_manifest(body, running, platform, common::manifest_signature::release_key());
}

std::optional<UpdateOffer> evaluate_manifest(std::string_view body, std::string_view running,
                                             std::string_view platform, const std::optional<PublicKey>& key) {
  if (!key) return std::nullopt;
  const auto manifest = common::manifest::read_manifest(body);
  if (!manifest || manifest->schema != 1 || !manifest->avrelatc) return std::nullopt;
  const Release& release = *manifest->avrelatc;
  const auto offered = parse_version(release.version);
  const auto current = parse_version(running);
  if (!offered || !current || !common::version::is_newer(*offered, *current)) return std::nullopt;
  const auto entry = release.downloads.find(platform);
  if (entry == release.downloads.end() || !entry->second.is_object()) return std::nullopt;
  if (!collect_downloads(release, key)) {
    common::logging::debug(target, "release manifest not signed by the release key — ignored",
                           {{"channel", "net"}, {"version", release.version}});
    return std::nullopt;
  }
  std::string display = release.version;
  if (release.display) {
    const std::string_view trimmed = trim(*release.display);
    if (!trimmed.empty() && trimmed.size() <= max_display_bytes) display = std::string(trimmed);
  }
  return UpdateOffer{release.version, std::move(display)};
}

bool OfferCell::publish(UpdateOffer offer) {
  std::lock_guard lock(mutex_);
  if (offer_) return false;
  offer_ = std::move(offer);
  return true;
}

std::optional<UpdateOffer> OfferCell::get() const {
  std::lock_guard lock(mutex_);
  return offer_;
}

OfferCell& offer_cell() {
  static OfferCell* cell = new OfferCell();  // read by status builders until the very end
  return *cell;
}

std::optional<UpdateOffer> published_offer() { return offer_cell().get(); }

void fill_status(ipc::CoreStatus& status, const std::optional<UpdateOffer>& offer) {
  if (offer) {
    status.update_available = offer->version;
    status.update_display = offer->display;
  } else {
    status.update_available.reset();
    status.update_display.reset();
  }
}

ManifestFetcher http_fetcher(bool allow_plain_http_to_loopback) {
  return [allow_plain_http_to_loopback](
             FetchRequest request) -> asio::awaitable<std::expected<FetchedManifest, FetchFailure>> {
    common::http::Settings settings;
    settings.allow_plain_http_to_loopback = allow_plain_http_to_loopback;
    settings.connect_timeout = request.limit;
    settings.read_timeout = request.limit;
    settings.default_headers.emplace_back("User-Agent", request.user_agent);
    auto client = common::http::Client::create(std::move(settings));
    if (!client) co_return std::unexpected(FetchFailure{FetchFailure::Kind::client, client.error().message});
    common::http::Request get;
    get.url = request.url;
    get.timeout = request.limit;
    auto sent = co_await (*client)->send(std::move(get));
    if (!sent) co_return std::unexpected(FetchFailure{FetchFailure::Kind::request, sent.error().message});
    FetchedManifest out;
    out.status = sent->status();
    if (out.status >= 200 && out.status <= 299) {
      auto body = co_await sent->read_all(max_manifest_bytes);
      if (body) out.body = std::move(*body);
    }
    co_return out;
  };
}

asio::awaitable<void> check_for_update(CheckConfig config, ManifestFetcher fetch, OfferCell& cell,
                                       std::function<void()> publish_status) {
  namespace logging = common::logging;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(config.delay);
  co_await timer.async_wait(asio::use_awaitable);

  FetchRequest request{config.site + std::string(manifest_path), user_agent(config.site_host), config.limit};
  auto answer = co_await fetch(std::move(request));
  if (!answer) {
    if (answer.error().kind == FetchFailure::Kind::client) {
      logging::debug(target, "update check skipped", {{"channel", "net"}, {"error", answer.error().text}});
    } else {
      logging::debug(target, "release manifest unreachable", {{"channel", "net"}, {"error", answer.error().text}});
    }
    co_return;
  }
  if (answer->status < 200 || answer->status > 299) {
    logging::debug(target, "no release manifest", {{"channel", "net"}, {"status", answer->status}});
    co_return;
  }
  if (!answer->body) co_return;

  auto offer = evaluate_manifest(*answer->body, config.running, config.platform, config.release_key);
  if (!offer) {
    logging::debug(target, "AvrelATC is up to date", {{"channel", "net"}});
    co_return;
  }
  logging::info(target, "a newer AvrelATC is available — AvrelATC Setup installs it",
                {{"channel", "session"}, {"version", offer->version}, {"running", config.running}});
  cell.publish(std::move(*offer));
  if (publish_status) publish_status();
}

}  // namespace avrel::core::update
