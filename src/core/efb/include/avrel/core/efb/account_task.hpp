#pragma once
// The account task: once per core process it fetches the pilot's provider
// keys from the Orvane EFB, brings the credential-store copies in step,
// publishes one key set and starts the core's services with it; when the
// service could not be reached it tries again later, for the next start.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/credentials.hpp"
#include "avrel/core/efb/account.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/platform/credentials.hpp"

namespace avrel::core::runtime {
class BlockingPool;
}

namespace avrel::core::account {

using ProviderKeySet = common::credentials::ProviderKeys;
using common::credentials::KeySource;

inline constexpr std::string_view credentials_disabled_code = "credentials_disabled";
inline constexpr std::chrono::seconds answer_check_period{15};

// What bringing the copies in step did, each list in provider order.
struct StoreUpdate {
  std::vector<std::string> stored;
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> failures;  // provider, reason
};

enum class InstructionKind : std::uint8_t { UseKeys, KeepCopies, RemoveCopies };
struct KeyInstruction {
  InstructionKind kind = InstructionKind::KeepCopies;
  EfbProviderKeys keys;  // UseKeys only
};

struct AccountTaskServices {
  common::Clock* clock = nullptr;                     // system_clock() when none
  runtime::BlockingPool* blocking = nullptr;          // blocking steps run inline when none
  platform::credentials::CredentialBackend* backend = nullptr;  // the system store when none
  EnvironmentLookup environment = process_environment;
  std::function<std::expected<std::shared_ptr<avrel::efb::client::EfbClient>, avrel::efb::EfbError>(
      common::secret::SecretString)>
      build_client;                                    // client::new_client when unset
  std::function<std::uint64_t()> answer_count;        // client::answer_count when unset
  AccountShared* shared = nullptr;                     // the process's record when none
  std::function<void()> publish_core_status;
  // The core's service start; the key set is published before it runs.
  std::function<void(std::shared_ptr<const ProviderKeySet>)> start_services;
};

// "from the Orvane EFB", "cached from an earlier answer of the Orvane EFB",
// "from the environment (development)".
std::string_view source_text(KeySource source) noexcept;
// The service address each provider's key is for, shown beside its source.
std::string_view provider_destination(std::string_view provider) noexcept;

// Writes changed keys and deletes the copies of providers the answer lacks.
// A deletion the store refuses is a failure, not a removal.
StoreUpdate sync_provider_keys(const EfbProviderKeys& keys, platform::credentials::CredentialBackend& backend);
ProviderKeySet assemble_provider_keys(const std::optional<EfbProviderKeys>& keys,
                                      platform::credentials::CredentialBackend& backend,
                                      const EnvironmentLookup& environment);
void log_provider_credentials(const ProviderKeySet& set);
// The credential-store step of the first attempt.
ProviderKeySet store_provider_keys(const KeyInstruction& instruction, platform::credentials::CredentialBackend& backend,
                                   const EnvironmentLookup& environment);
// The credential-store step of a later attempt: only failures are logged.
void store_fresh_keys(const EfbProviderKeys& keys, platform::credentials::CredentialBackend& backend);

// GET /v1/plugin/credentials.
asio::awaitable<std::expected<EfbProviderKeys, avrel::efb::EfbError>> fetch_credentials(
    const avrel::efb::client::EfbClient& client);

// The whole task; returns when it has nothing more to do.
asio::awaitable<void> run_account_task(AccountTaskServices services);

}  // namespace avrel::core::account
