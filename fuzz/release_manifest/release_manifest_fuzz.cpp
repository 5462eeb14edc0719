// Feeds arbitrary bytes to the release manifest reader as the update check
// does, then walks what came out through the download entries, the signed
// text, the signature check and the version rules.

#include <avrel/common/manifest.hpp>
#include <avrel/common/manifest_signature.hpp>
#include <avrel/common/version.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::common;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  // The raw bytes as a version text and as hexadecimal.
  if (const auto v = version::parse_version(body)) {
    if (version::compare(*v, *v) != 0) std::abort();
  }
  if (const auto bytes = manifest_signature::from_hex(body)) {
    if (manifest_signature::to_hex(*bytes).size() != body.size()) std::abort();
  }

  const auto manifest = manifest::read_manifest(body);
  if (!manifest) {
    if (manifest.error().message.empty()) std::abort();  // a failure must say what it is
    return 0;
  }
  if (!manifest->avrelatc) return 0;
  const auto& release = *manifest->avrelatc;
  const auto running = version::parse_version("2.41.0-beta");
  if (const auto offered = version::parse_version(release.version); offered && running) {
    const auto forward = version::compare(*offered, *running);
    const auto backward = version::compare(*running, *offered);
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) std::abort();
  }
  if (const auto views = manifest::download_views(release)) {
    (void)manifest_signature::signed_message(release.version, *views);
    (void)manifest_signature::verify(manifest_signature::release_key(), release.version, *views, release.signature);
  }
  return 0;
}
