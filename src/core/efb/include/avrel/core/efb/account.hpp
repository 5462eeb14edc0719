#pragma once
// What the account task learns for the whole core: the provider keys (from
// the EFB service, the credential store or the environment) and the linked EFB
// account's name, kept in one process-wide record that anyone may read.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avrel/common/credentials.hpp"

namespace avrel::core {

using common::credentials::EfbProviderKeys;
using common::credentials::ProviderKeys;

// Looks up an environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;
std::optional<std::string> process_environment(std::string_view name);

namespace account {

// The debug form of a list of provider names, as the log lines show it: ["openai", "windy"].
std::string name_list(const std::vector<std::string>& names);

// What bringing the store in step did, each list in provider order.
struct SyncReport {
  std::vector<std::string> stored;
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, std::string>> failures;  // provider, error text
};

// Brings the credential store in step with the EFB service's keys, provider by
// provider. Never fails as a whole.
SyncReport sync_provider_keys(const EfbProviderKeys& efb, const common::credential_store::CredentialStore& store);

// Per provider: the EFB key when EFB keys are given (the store is then not
// read), else the stored key; failing that the environment variable, trimmed.
ProviderKeys build_provider_keys(const std::optional<EfbProviderKeys>& efb,
                                 const common::credential_store::CredentialStore& store,
                                 const EnvironmentLookup& environment = process_environment);

// The process-wide account record. Tests build their own.
class AccountShared {
 public:
  // Publishes the keys; false (and the keys are released) when already set.
  bool publish_keys(std::shared_ptr<const ProviderKeys> keys);
  std::shared_ptr<const ProviderKeys> published_keys() const;
  bool openai_key_present() const;

  std::optional<std::string> read_link_state() const;
  void write_link_state(std::optional<std::string> account_name);

  // The pilot's name from the pilot_name setting's value, else the first word
  // of the kept account name, else none.
  std::optional<std::string> pilot_name(std::string_view pilot_name_setting) const;

 private:
  mutable std::mutex keys_mutex_;  // held only to set or copy the pointer
  std::shared_ptr<const ProviderKeys> keys_;
  mutable std::mutex name_mutex_;
  std::optional<std::string> account_name_;
};

AccountShared& shared();

// The same operations on the process's record.
inline bool publish_keys(std::shared_ptr<const ProviderKeys> keys) { return shared().publish_keys(std::move(keys)); }
inline std::shared_ptr<const ProviderKeys> published_keys() { return shared().published_keys(); }
inline bool openai_key_present() { return shared().openai_key_present(); }
inline std::optional<std::string> read_link_state() { return shared().read_link_state(); }
inline void write_link_state(std::optional<std::string> name) { shared().write_link_state(std::move(name)); }
inline std::optional<std::string> pilot_name(std::string_view pilot_name_setting) {
  return shared().pilot_name(pilot_name_setting);
}

}  // namespace account

namespace credentials {

// One blocking job: with EFB keys, bring the store in step (logging what
// changed and each failure), then build the provider keys.
ProviderKeys sync_and_load(const std::optional<EfbProviderKeys>& efb,
                           const common::credential_store::CredentialStore& store,
                           const EnvironmentLookup& environment = process_environment);

// One blocking job: bring the store in step; only failures are logged.
void sync_only(const EfbProviderKeys& efb, const common::credential_store::CredentialStore& store);

}  // namespace credentials
}  // namespace avrel::core
