/*
 * Fetches the release manifest, checks its signature and decides whether it offers an update.
 * fetch_manifest downloads the body, parse_manifest turns it into a Release,
 * verify_release_signature checks that against the public key, and evaluate_release builds the
 * offer. The read_ helpers share one reader, so each must consume exactly its own value before the
 * next member is read. A failure in a helper travels up as false and discards the whole manifest.
 * An offer is made only after the signature has proved valid.
 */
#include "avrel/setup/release_check.hpp"

#include <avrel/common/json/reader.hpp>
#include <avrel/ipc/settings.hpp>
#include <avrel/setup/self_update.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <vector>

#include "json_walk.hpp"

namespace avrel::setup::self_update {
namespace {

namespace json = common::json;
namespace sig = common::manifest_signature;

using json_walk::walk_object;

// Absent or null is none; anything but a text fails.
bool optional_text(json::Reader& r, std::optional<std::string>& out) {
  const auto is_null = r.null();
  if (!is_null) return false;
  if (*is_null) {
    out.reset();
    return true;
  }
  auto text = r.string();
  if (!text) return false;
  out = std::move(*text);
  return true;
}

bool required_text(json::Reader& r, std::string& out) {
  auto text = r.string();
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// A null download is an empty optional, and an object must carry "url". The hash and the size may
// be missing here; verify_release_signature turns such an entry down later.
bool read_download(json::Reader& r, std::optional<Download>& out) {
  const auto is_null = r.null();
  if (!is_null) return false;
  if (*is_null) {
    out.reset();
    return true;
  }
  Download d;
  bool has_url = false;
  const bool ok = walk_object(r, [&](const std::string& key) {
    // The assignment is also the result: a failed read ends the walk, a good one records that the
    // member was there.
    if (key == "url") return has_url = required_text(r, d.url);
    if (key == "sha256") return optional_text(r, d.sha256);
    if (key == "bytes") {
      const auto is_null_bytes = r.null();
      if (!is_null_bytes) return false;
      if (*is_null_bytes) return true;
      const auto n = r.number();
      // Only a number the reader classes as u64 is a size; one of another form fails the manifest.
      if (!n || n->form != json::Number::Form::u64) return false;
      d.bytes = n->u;
      return true;
    }
    return r.skip().has_value();
  });
  if (!ok || !has_url) return false;
  out = std::move(d);
  return true;
}

// Missing members do not fail here. The verification judges the algorithm, key and value texts.
bool read_signature(json::Reader& r, std::optional<Signature>& out) {
  const auto is_null = r.null();
  if (!is_null) return false;
  if (*is_null) {
    out.reset();
    return true;
  }
  Signature s;
  const bool ok = walk_object(r, [&](const std::string& key) {
    if (key == "algorithm") return required_text(r, s.algorithm);
    if (key == "key") return required_text(r, s.key);
    if (key == "value") return required_text(r, s.value);
    return r.skip().has_value();
  });
  if (!ok) return false;
  out = std::move(s);
  return true;
}

// Fills out as it goes, so after false it may be half written; parse_manifest then drops it.
bool read_release(json::Reader& r, Release& out) {
  bool has_version = false;
  const bool ok = walk_object(r, [&](const std::string& key) {
    if (key == "version") return has_version = required_text(r, out.version);
    if (key == "display") return optional_text(r, out.display);
    if (key == "notes") return optional_text(r, out.notes);
    if (key == "page") return optional_text(r, out.page);
    if (key == "signature") return read_signature(r, out.signature);
    if (key == "downloads") {
      const auto is_null = r.null();
      if (!is_null) return false;
      if (*is_null) return true;
      return walk_object(r, [&](const std::string& platform) {
        // The index creates the map entry even when the value is null, so a platform can be listed
        // with an empty optional. Readers of downloads must test the optional as well as the key.
        return read_download(r, out.downloads[platform]);
      });
    }
    return r.skip().has_value();
  });
  return ok && has_version;
}

// The size test comes first because this form of std::equal reads as many characters from b as a
// has.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// Members beside "avrelatc" are skipped, but that one must be present, and the reader must finish
// without error after the object.
std::optional<Release> parse_manifest(std::string_view body) {
  json::Reader r(body);
  std::optional<Release> release;
  const bool ok = walk_object(r, [&](const std::string& key) {
    if (key != "avrelatc") return r.skip().has_value();
    release.emplace();
    return read_release(r, *release);
  });
  if (!ok || !release || !r.finish()) return std::nullopt;
  return release;
}

// Builds the signed message anew from the version and the non-null downloads, then checks the
// signature over it. Each such download needs a hash and a size, and this is tested before the
// signature is looked for, so an incomplete entry gives Malformed even in an unsigned release.
SignatureVerdict verify_release_signature(const Release& release, const sig::PublicKey& key) {
  std::vector<sig::DownloadView> entries;
  for (const auto& [platform, download] : release.downloads) {  // the map keeps byte order
    if (!download) continue;
    if (!download->sha256 || !download->bytes) return SignatureVerdict::Malformed;
    entries.push_back({platform, download->url, *download->sha256, *download->bytes});
  }
  if (!release.signature) return SignatureVerdict::Unsigned;
  const Signature& s = *release.signature;
  if (!ascii_iequal(s.algorithm, "ed25519")) return SignatureVerdict::UnsupportedAlgorithm;
  if (!ascii_iequal(s.key, sig::key_id(key))) return SignatureVerdict::UnknownKey;
  const auto bytes = sig::from_hex(ipc::settings::trim_white_space(s.value));
  // An Ed25519 signature is 64 bytes, that is 128 hex digits. The copy into the fixed-size value
  // below relies on this test.
  if (!bytes || bytes->size() != 64) return SignatureVerdict::Malformed;
  const auto message = sig::signed_message(release.version, entries);
  if (!message) return SignatureVerdict::Malformed;
  sig::Signature value{};
  std::copy(bytes->begin(), bytes->end(), value.begin());
  const auto* p = reinterpret_cast<const std::uint8_t*>(message->data());
  return sig::verify_strict(key, std::span<const std::uint8_t>(p, message->size()), value) ? SignatureVerdict::Valid
                                                                                          : SignatureVerdict::Invalid;
}

// Gives an offer only for a verified release that is newer than own_version and has an address to
// open. Without a key the verdict is Unsigned, so nothing is offered.
std::optional<UpdateOffer> evaluate_release(const Release& release, std::string_view own_version,
                                            std::string_view platform, const std::optional<sig::PublicKey>& key,
                                            std::string_view site_host) {
  // What a manifest that does not verify says (its version above all) is
  // nobody's word: it offers nothing, not even a page to open.
  const auto verdict = key ? verify_release_signature(release, *key) : SignatureVerdict::Unsigned;
  if (verdict != SignatureVerdict::Valid) return std::nullopt;
  if (!compare_versions(release.version, own_version)) return std::nullopt;
  std::optional<OfferedDownload> download;
  {
    const auto entry = release.downloads.find(platform);
    if (entry != release.downloads.end() && entry->second) {
      const Download& d = *entry->second;
      // An entry that fails one of these tests leaves download empty, and the offer can then still
      // stand on its page link alone.
      if (check_download_url(d.url, site_host) && d.sha256 && d.bytes && *d.bytes != 0) {
        const std::string digest = ascii_lower(ipc::settings::trim_white_space(*d.sha256));
        if (digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos) {
          download = OfferedDownload{d.url, digest, *d.bytes};
        }
      }
    }
  }
  // notes stands in only when page is absent. A page that is present but turned down by the
  // address rule leads to the download address, not to notes.
  const std::optional<std::string>& candidate = release.page ? release.page : release.notes;
  std::string link;
  // The link goes to the browser, and an unsigned manifest may name it: only an
  // address the download rule accepts (the maker's site, no port, no white space
  // or backslash) is taken, never merely any "https://" text.
  if (candidate && check_download_url(*candidate, site_host)) {
    link = *candidate;
  } else if (download) {
    link = download->url;
  } else {
    return std::nullopt;
  }
  // A display text of nothing but white space counts as none, and the shortened version is shown
  // instead.
  const bool has_display = release.display && !ipc::settings::trim_white_space(*release.display).empty();
  return UpdateOffer{release.version, has_display ? *release.display : display_version(release.version), link,
                     std::move(download)};
}

net::ClientConfig manifest_client() {
  net::ClientConfig c;
  c.connect_limit = std::chrono::seconds(8);
  c.read_limit = std::chrono::seconds(8);
  c.body_limit = std::chrono::seconds(8);
  c.max_redirects = 10;
  return c;
}

CheckOutcome fetch_manifest(const ReleaseSource& source) {
  // A manifest is a few kilobytes; a body far beyond that is not one.
  constexpr std::size_t max_body = 1024 * 1024;
  bool status_ok = false;
  std::uint16_t status = 0;
  bool too_large = false;
  std::string body;
  const auto got = net::get(
      source.client, source.manifest_url.value_or("https://" + source.site_host + "/downloads/latest.json"),
      [&](std::uint16_t answer) {
        status = answer;
        status_ok = status >= 200 && status <= 299;
        return status_ok;
      },
      [&](std::string_view piece) {
        // body never exceeds max_body, so the subtraction cannot wrap. The piece that would cross
        // the limit is not appended.
        if (piece.size() > max_body - body.size()) {
          too_large = true;
          return false;
        }
        body.append(piece);
        return true;
      });
  using Why = Unreachable::Why;
  // Tested before got, so a body stopped by the size limit is reported as too large, whatever get
  // makes of the stop.
  if (too_large) return Unreachable{Why::too_large};
  if (!got) return Unreachable{got.error().stage == net::Failure::Stage::Read ? Why::broke_off : Why::no_answer};
  if (!status_ok) return Unreachable{Why::status, status};
  const auto release = parse_manifest(body);
  if (!release) return Unreachable{Why::not_a_manifest};
  // evaluate_release checks the signature too, but answers nullopt both for a bad signature and
  // for a release that is not newer. Checking here first keeps an unverified manifest from being
  // reported as up to date.
  if (!source.key || verify_release_signature(*release, *source.key) != SignatureVerdict::Valid) {
    return Unreachable{Why::unverified};
  }
  auto offer = evaluate_release(*release, source.own_version, source.platform, source.key, source.site_host);
  if (!offer) return UpToDate{};
  return Available{std::move(*offer)};
}

}  // namespace avrel::setup::self_update
