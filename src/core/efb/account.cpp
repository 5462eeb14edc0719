/*
 * Brings the provider keys given by the EFB into the credential store, chooses the key to use for
 * each provider and keeps a process-wide record of the published keys and the account name. A full
 * load first makes the store match the EFB, then takes each key from the EFB, or from the store
 * when there is no EFB answer, with the environment as the last resort. The record accepts one key
 * set for the life of the process, while the account name can be replaced at will. Each of the two
 * has its own mutex.
 */
#include "avrel/core/efb/account.hpp"

#include <cstdlib>

#include "avrel/common/log.hpp"
#include "avrel/copilot/coach.hpp"

#include <avrel/platform/environment.hpp>

namespace avrel::core {

using common::credential_store::CredentialStore;
using common::credential_store::describe_error;
using common::credential_store::providers;
using common::credential_store::trim_valid_utf8;
using common::credentials::KeySource;
using common::credentials::ProviderKey;
using common::secret::SecretString;

namespace {
constexpr std::string_view target = "AvrelCore::account";


void log_failures(const account::SyncReport& report) {
  for (const auto& [provider, reason] : report.failures) {
    common::logging::warn(target, "could not cache a provider key",
                          {{"channel", "session"}, {"provider", provider}, {"reason", reason}});
  }
}
}  // namespace

std::optional<std::string> process_environment(std::string_view name) {
  return platform::environment::variable(name);
}

namespace account {

// The EFB's answer is the authority for every known provider, so an empty map deletes all their
// stored keys. Callers must keep "no answer" apart from "no keys" and not call this for the
// former.
SyncReport sync_provider_keys(const EfbProviderKeys& efb, const CredentialStore& store) {
  SyncReport report;
  for (const auto& provider : providers) {
    const std::string name(provider.name);
    const auto given = efb.find(provider.name);
    if (given != efb.end()) {
      // The stored copy wipes itself when this scope ends.
      const std::optional<SecretString> stored = store.read_key(provider.name);
      // An unchanged key is neither written nor reported, so the update message in sync_and_load
      // appears only for real changes.
      if (stored && *stored == given->second) continue;
      if (auto written = store.write_item(provider.name, given->second.view())) {
        report.stored.push_back(name);
      } else {
        report.failures.emplace_back(name, describe_error(written.error()));
      }
    } else if (store.has_key(provider.name)) {
      store.delete_key(provider.name);
      report.removed.push_back(name);
    }
  }
  return report;
}

// When the EFB has answered, a provider missing from it is not looked up in the store and goes
// straight to the environment. The store is read only when there is no answer at all. A provider
// with no key anywhere gets no entry.
ProviderKeys build_provider_keys(const std::optional<EfbProviderKeys>& efb, const CredentialStore& store,
                                 const EnvironmentLookup& environment) {
  ProviderKeys keys;
  for (const auto& provider : providers) {
    const std::string name(provider.name);
    if (efb) {
      if (const auto it = efb->find(provider.name); it != efb->end()) {
        keys.emplace(name, ProviderKey{it->second.clone(), KeySource::efb});
        continue;
      }
    } else if (auto stored = store.read_key(provider.name)) {
      keys.emplace(name, ProviderKey{std::move(*stored), KeySource::store});
      continue;
    }
    // The look-up function may be empty, which switches the environment off as a source.
    if (!environment) continue;
    std::optional<std::string> value = environment(provider.environment_variable);
    if (!value) continue;
    if (const auto trimmed = trim_valid_utf8(*value); trimmed && !trimmed->empty()) {
      keys.emplace(name, ProviderKey{SecretString(*trimmed), KeySource::environment});
    }
    // Wipes the raw value whether or not it was accepted, and only after the trimmed text has been
    // copied into its own secret.
    common::secret::wipe(*value);
  }
  return keys;
}

// The first set wins: a later call returns false and its keys are dropped. Readers can therefore
// rely on a published set not being replaced.
bool AccountShared::publish_keys(std::shared_ptr<const ProviderKeys> keys) {
  std::lock_guard lock(keys_mutex_);
  if (keys_) return false;
  keys_ = std::move(keys);
  return true;
}

// Only the pointer is copied under the mutex. The map behind it is const, so callers read it
// without a lock.
std::shared_ptr<const ProviderKeys> AccountShared::published_keys() const {
  std::lock_guard lock(keys_mutex_);
  return keys_;
}

// False both before any keys are published and when the published set lacks this one.
bool AccountShared::openai_key_present() const {
  const auto keys = published_keys();
  if (!keys) return false;
  // The copy wipes itself at once.
  return common::credentials::provider_key(*keys, "openai").has_value();
}

std::optional<std::string> AccountShared::read_link_state() const {
  std::lock_guard lock(name_mutex_);
  return account_name_;
}

void AccountShared::write_link_state(std::optional<std::string> account_name) {
  std::lock_guard lock(name_mutex_);
  account_name_ = std::move(account_name);
}

std::optional<std::string> AccountShared::pilot_name(std::string_view pilot_name_setting) const {
  const auto account_name = read_link_state();
  // The view points into the local copy of the name, which lives until the call has returned, so a
  // concurrent write_link_state can't disturb it.
  return copilot::coach::pilot_name(pilot_name_setting,
                                    account_name ? std::optional<std::string_view>(*account_name) : std::nullopt);
}

AccountShared& shared() {
  static AccountShared* record = new AccountShared();  // never released: readers may run at exit
  return *record;
}

}  // namespace account

namespace credentials {

// A failed write to the store is logged but does not lose the key for this run, because the build
// step takes it from the EFB's answer directly.
ProviderKeys sync_and_load(const std::optional<EfbProviderKeys>& efb, const CredentialStore& store,
                           const EnvironmentLookup& environment) {
  if (efb) {
    const auto report = account::sync_provider_keys(*efb, store);
    if (!report.stored.empty() || !report.removed.empty()) {
      const std::string stored = account::name_list(report.stored);
      const std::string removed = account::name_list(report.removed);
      common::logging::info(target, "credential store updated to match the Orvane EFB",
                            {{"channel", "session"}, {"stored", common::logging::FieldValue::debug(stored)},
                             {"removed", common::logging::FieldValue::debug(removed)}});
    }
    log_failures(report);
  }
  return account::build_provider_keys(efb, store, environment);
}

void sync_only(const EfbProviderKeys& efb, const CredentialStore& store) {
  log_failures(account::sync_provider_keys(efb, store));
}

}  // namespace credentials
namespace account {

// Two names give ["a", "b"] and an empty list gives []. Quotes inside a name are not escaped, so
// the result is meant for logs and not for parsing.
std::string name_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += '"' + names[i] + '"';
  }
  return out + "]";
}

}  // namespace account

}  // namespace avrel::core
