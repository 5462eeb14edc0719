/*
 * Asks the Orvane EFB for the provider keys, brings the local credential store in line with the
 * answer, and publishes the resulting key set before services start. run_account_task drives the
 * sequence: one attempt, a store update, publication, service start and, after a failed fetch, a
 * retry loop that updates the store alone. The kept copies are what a run falls back on when the
 * EFB gives no usable answer. Store access passes through on_blocking, so it can run on a separate
 * executor while the coroutine waits.
 */
#include "avrel/core/efb/account_task.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "avrel/common/log.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/link/runtime.hpp"
#include "avrel/efb/credentials_answer.hpp"

namespace avrel::core::account {

namespace logging = avrel::common::logging;
namespace client = avrel::efb::client;
using avrel::efb::EfbError;
using avrel::efb::EfbErrorKind;
using common::credential_store::CredentialStore;
using common::credential_store::providers;
using common::secret::SecretString;

namespace {

constexpr std::string_view TARGET = "AvrelCore::account";
constexpr std::string_view CREDENTIALS_TARGET = "AvrelCore::credentials";


// Refused writes and refused deletions both end here as warnings. Callers carry on afterwards, so
// one provider's store failure does not hold up the others.
void log_failures(const StoreUpdate& update) {
  for (const auto& [provider, reason] : update.failures) {
    logging::warn(TARGET, "could not cache a provider key",
                  {{"channel", "session"}, {"provider", provider}, {"reason", reason}});
  }
}

// A backend supplied in the services is borrowed, so it must outlive the task that uses it.
platform::credentials::CredentialBackend& backend_of(const AccountTaskServices& s) {
  return s.backend != nullptr ? *s.backend : platform::credentials::system_backend();
}

// Runs f on the blocking pool if one was supplied, otherwise inline on the awaiting coroutine. The
// callable is taken by value and lives in this frame, but what it captures by reference belongs to
// the caller, who must await the result before those objects go away.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_blocking(const AccountTaskServices& s, F f) {
  if (s.blocking != nullptr) {
    auto job = runtime::run_blocking(*s.blocking, std::move(f));
    co_return co_await std::move(job);
  }
  co_return f();
}

// Decides whether retries follow. An answer that key reading is disabled counts as fetched,
// because it settles what to do with the copies; refused covers a rejected key or any other
// account refusal; failed covers the remaining errors; no_request means that no API key was found
// or no client could be built.
enum class Ending : std::uint8_t { fetched, refused, failed, no_request };

struct Attempt {
  KeyInstruction instruction;
  Ending ending = Ending::no_request;
};

// Makes one complete try: load the API key, build a client, fetch. Errors are turned into an
// Ending rather than returned. quiet suppresses the log lines here, which keeps repeated retries
// from filling the log. The services are held by reference across suspensions, so the caller's
// frame must own them until this finishes.
asio::awaitable<Attempt> attempt(const AccountTaskServices& s, bool quiet) {
  Attempt out;
  auto key_job = on_blocking(s, [&s] {
    CredentialStore store(backend_of(s));
    return efb::load_api_key(&store, s.environment);
  });
  auto key = co_await std::move(key_job);
  if (!key) co_return out;
  auto built = s.build_client ? s.build_client(std::move(*key)) : client::new_client(std::move(*key));
  if (!built) {
    if (!quiet) {
      const std::string error = avrel::efb::describe_error(built.error());
      logging::warn(TARGET, "the Orvane EFB client could not be built", {{"channel", "net"}, {"error", error}});
    }
    co_return out;
  }
  // This local pointer keeps the client alive while fetch_credentials, which takes it by
  // reference, is suspended.
  std::shared_ptr<client::EfbClient> c = std::move(*built);
  auto fetch = fetch_credentials(*c);
  auto fetched = co_await std::move(fetch);
  if (fetched) {
    if (!quiet) {
      std::vector<std::string> names;
      for (const auto& p : providers) {
        if (fetched->contains(p.name)) names.emplace_back(p.name);
      }
      logging::info(TARGET, "provider keys received from the Orvane EFB",
                    {{"channel", "net"}, {"providers", logging::FieldValue::debug(name_list(names))}});
    }
    out.instruction = KeyInstruction{InstructionKind::UseKeys, std::move(*fetched)};
    out.ending = Ending::fetched;
    co_return out;
  }
  const EfbError& error = fetched.error();
  // Must be tested before the general refusal below: this one code orders the kept copies to be
  // removed, while other account refusals leave them in place.
  if (error.kind == EfbErrorKind::AccountRefused && error.text == credentials_disabled_code) {
    if (!quiet) {
      logging::warn(TARGET,
                    "the Orvane EFB account does not let AvrelATC read the provider keys (Settings → API) — the kept "
                    "copies are removed",
                    {{"channel", "net"}});
    }
    // The empty key map matters on a retry too: store_fresh_keys passes it to sync_provider_keys,
    // which then deletes each listed provider's copy.
    out.instruction = KeyInstruction{InstructionKind::RemoveCopies, {}};
    out.ending = Ending::fetched;
    co_return out;
  }
  if (!quiet) {
    const std::string text = avrel::efb::describe_error(error);
    logging::warn(TARGET,
                  "the Orvane EFB did not hand over the provider keys — using the copies kept from its last answer",
                  {{"channel", "net"}, {"error", text}});
  }
  out.ending = (error.kind == EfbErrorKind::KeyRejected || error.kind == EfbErrorKind::AccountRefused) ? Ending::refused
                                                                                                       : Ending::failed;
  co_return out;
}

// Waits grow and then level off: n = 0 gives 60 s, 1 gives 120 s, 2 gives 300 s, and 3 or more
// gives 600 s. The clamp keeps the index inside the four entries.
std::chrono::seconds retry_wait(std::uint32_t n) {
  static constexpr std::chrono::seconds WAITS[] = {std::chrono::seconds(60), std::chrono::seconds(120),
                                                   std::chrono::seconds(300), std::chrono::seconds(600)};
  return WAITS[std::min<std::uint32_t>(n, 3)];
}

}  // namespace

std::string_view source_text(KeySource source) noexcept {
  switch (source) {
    case KeySource::efb: return "from the Orvane EFB";
    case KeySource::store: return "cached from an earlier answer of the Orvane EFB";
    case KeySource::environment: return "from the environment (development)";
  }
  return "from the environment (development)";
}

// Matches the name exactly, including case, and yields an empty view for a provider without a row.
// The views point at string literals, so they stay valid after the call.
std::string_view provider_destination(std::string_view provider) noexcept {
  struct Row {
    std::string_view provider;
    std::string_view destination;
  };
  static constexpr Row ROWS[] = {{"openai", "https://api.openai.com"},
                                 {"openaip", "https://api.core.openaip.net"},
                                 {"windy", "https://api.windy.com"},
                                 {"flightradar24", "https://fr24api.flightradar24.com"},
                                 {"tavily", "https://api.tavily.com"},
                                 {"anthropic", "https://api.anthropic.com"},
                                 {"xai", "https://api.x.ai"},
                                 {"openrouter", "https://openrouter.ai"}};
  for (const auto& r : ROWS) {
    if (r.provider == provider) return r.destination;
  }
  return {};
}

// Makes the store mirror the given keys for the providers in the fixed list; a key under another
// name is ignored. If openai is given with a changed value and windy is stored but not given,
// openai is written and windy removed. A failure is recorded per provider and the loop goes on. An
// empty map therefore means delete all listed copies, so it must not be passed to express a
// missing answer.
StoreUpdate sync_provider_keys(const EfbProviderKeys& keys, platform::credentials::CredentialBackend& backend) {
  const CredentialStore store(backend);
  StoreUpdate update;
  for (const auto& provider : providers) {
    const std::string name(provider.name);
    if (const auto given = keys.find(provider.name); given != keys.end()) {
      {
        // The copy read for the comparison wipes itself at the end of this scope.
        const std::optional<SecretString> stored = store.read_key(provider.name);
        // An unchanged key is neither rewritten nor reported as stored, so a repeated identical
        // answer leaves the update empty.
        if (stored && *stored == given->second) continue;
      }
      if (auto written = store.write_item(provider.name, given->second.view()); written) {
        update.stored.push_back(name);
      } else {
        update.failures.emplace_back(name, common::credential_store::describe_error(written.error()));
      }
    } else if (store.has_key(provider.name)) {
      // A copy the store refuses to delete stays usable, so it is not reported
      // as removed; a missing entry is no error of the backend.
      if (auto removed = backend.remove(common::credential_store::target_name_utf8(provider.name)); removed) {
        update.removed.push_back(name);
      } else {
        update.failures.emplace_back(name,
                                     fmt::format("the credential store refused to delete the item: {}", removed.error().text));
      }
    }
  }
  return update;
}

ProviderKeySet assemble_provider_keys(const std::optional<EfbProviderKeys>& keys,
                                      platform::credentials::CredentialBackend& backend,
                                      const EnvironmentLookup& environment) {
  const CredentialStore store(backend);
  return build_provider_keys(keys, store, environment);
}

// Providers without a key are logged as "none", so each start shows the state of the whole list.
void log_provider_credentials(const ProviderKeySet& set) {
  for (const auto& provider : providers) {
    const auto it = set.find(provider.name);
    const std::string_view credential = it == set.end() ? std::string_view("none") : source_text(it->second.source);
    logging::info(CREDENTIALS_TARGET, "provider credential",
                  {{"channel", "session"}, {"provider", provider.name},
                   {"destination", provider_destination(provider.name)}, {"credential", logging::FieldValue::choice(credential)}});
  }
}

// Applies the instruction to the store first and assembles the set afterwards, so the assembly
// sees the updated copies. KeepCopies skips the sync and passes nullopt, which keeps "no answer"
// distinct from the empty map that RemoveCopies produces.
ProviderKeySet store_provider_keys(const KeyInstruction& instruction, platform::credentials::CredentialBackend& backend,
                                   const EnvironmentLookup& environment) {
  if (instruction.kind == InstructionKind::KeepCopies) return assemble_provider_keys(std::nullopt, backend, environment);
  // A named object is needed because keys below is a reference that may bind to it for the rest of
  // the function.
  const EfbProviderKeys none;
  const EfbProviderKeys& keys = instruction.kind == InstructionKind::UseKeys ? instruction.keys : none;
  const StoreUpdate update = sync_provider_keys(keys, backend);
  if (!update.stored.empty() || !update.removed.empty()) {
    logging::info(TARGET, "credential store updated to match the Orvane EFB",
                  {{"channel", "session"}, {"stored", logging::FieldValue::debug(name_list(update.stored))},
                   {"removed", logging::FieldValue::debug(name_list(update.removed))}});
  }
  log_failures(update);
  // The instruction is const and its secrets are duplicated by an explicit clone, so the set is
  // assembled from a separate map.
  EfbProviderKeys copy;
  for (const auto& [name, key] : keys) copy.emplace(name, key.clone());
  return assemble_provider_keys(std::move(copy), backend, environment);
}

// Changes the stored copies without building a new set, so a late answer does not alter the keys
// already published.
void store_fresh_keys(const EfbProviderKeys& keys, platform::credentials::CredentialBackend& backend) {
  log_failures(sync_provider_keys(keys, backend));
}

asio::awaitable<std::expected<EfbProviderKeys, EfbError>> fetch_credentials(const client::EfbClient& c) {
  auto request = client::get_whole_body(c, "/v1/plugin/credentials");
  auto body = co_await std::move(request);
  if (!body) co_return std::unexpected(std::move(body.error()));
  auto parsed = client::parse_credentials(*body);
  if (!parsed) co_return std::unexpected(std::move(parsed.error()));
  EfbProviderKeys keys;
  for (auto& [name, key] : parsed->keys) keys.emplace(name, std::move(key));
  co_return keys;
}

// Takes the services by value: the frame owns them, which keeps the references held by attempt and
// the lambdas valid across suspensions.
asio::awaitable<void> run_account_task(AccountTaskServices s) {
  common::Clock& clock = s.clock != nullptr ? *s.clock : common::system_clock();
  AccountShared& shared_record = s.shared != nullptr ? *s.shared : shared();
  auto first_attempt = attempt(s, false);
  Attempt first = co_await std::move(first_attempt);

  auto store_job = on_blocking(s, [&s, &first] {
    return store_provider_keys(first.instruction, backend_of(s), s.environment);
  });
  ProviderKeySet set = co_await std::move(store_job);
  // Has to come before the next statement, which moves the set away.
  log_provider_credentials(set);
  auto published = std::make_shared<const ProviderKeySet>(std::move(set));
  (void)shared_record.publish_keys(published);
  // Signalled after the keys are published, so whoever reacts to the status can already find them.
  if (s.publish_core_status) s.publish_core_status();
  if (s.start_services) {
    auto start_job = on_blocking(s, [&s, published] {
      s.start_services(published);
      return true;
    });
    (void)co_await std::move(start_job);
  }
  // A refusal would not change by asking again at once, and without a request there is nothing to
  // repeat; only a failed fetch goes on to the loop.
  if (first.ending != Ending::failed) co_return;

  const auto answers = [&s] { return s.answer_count ? s.answer_count() : client::answer_count(); };
  // The counter stops at its maximum instead of wrapping to 0, which would bring back the shortest
  // wait.
  for (std::uint32_t n = 0;; n = n == std::numeric_limits<std::uint32_t>::max() ? n : n + 1) {
    // Read after the previous attempt has finished, so answers counted during that attempt do not
    // cut the new wait short.
    const auto noted = answers();
    const auto deadline = clock.now() + retry_wait(n);
    for (;;) {
      auto pause = clock.sleep_for(answer_check_period);
      co_await std::move(pause);
      // A change in the answer count suggests the EFB is reachable again and ends the wait early.
      // With n = 0 and no change, the wait ends at the first check at or after 60 s.
      if (answers() != noted || clock.now() >= deadline) break;
    }
    auto retry = attempt(s, true);
    Attempt later = co_await std::move(retry);
    if (later.ending == Ending::fetched) {
      auto fresh_job = on_blocking(s, [&s, &later] {
        store_fresh_keys(later.instruction.keys, backend_of(s));
        return true;
      });
      (void)co_await std::move(fresh_job);
      co_return;
    }
    if (later.ending == Ending::refused) co_return;
  }
}

}  // namespace avrel::core::account
