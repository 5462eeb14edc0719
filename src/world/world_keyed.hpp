#pragma once
// The start of every world-data client that sends a provider key: none
// without a usable key (absent, blank, or holding control characters that
// would break its header) or when the HTTP client cannot be built. The key is
// a SecretString, so every early return wipes it.

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "avrel/common/http/client.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/world/addresses.hpp"

namespace avrel::world {

// `C` has the members `http`, `key` and `base`.
template <class C>
std::shared_ptr<const C> keyed_client(std::optional<common::secret::SecretString> key, const ClientOptions& options,
                                      std::string_view production_base, common::http::Settings settings) {
  if (!key || !common::http::usable_key(key->view())) return nullptr;
  auto built = common::http::Client::create(std::move(settings));
  if (!built) return nullptr;
  auto client = std::make_shared<C>();
  client->http = std::move(*built);
  client->key = std::move(*key);
  client->base = trim_base(options.base.empty() ? production_base : std::string_view(options.base));
  return client;
}

}  // namespace avrel::world
