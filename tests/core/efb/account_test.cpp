/*
 * Checks how provider keys from the EFB are copied into the credential store, how the set in use
 * is put together from EFB, store and environment, and what the shared account record keeps of it.
 * The sync and build functions are called directly on an in-memory backend that counts writes and
 * can be told to fail them, with no network and no clock. Keys flow from `efb_keys` through the
 * sync into the store, or through the build into a set that `flat` turns into comparable text. The
 * record takes such a set once and hands the same object back; it also holds the account name from
 * which the pilot's name is derived.
 */
#include <gtest/gtest.h>

#include <map>

#include "avrel/common/log.hpp"
#include "avrel/core/efb/account.hpp"

namespace avrel::core {
namespace {

using common::credential_store::CredentialStore;
using common::credentials::KeySource;
using common::secret::SecretString;
using platform::credentials::BackendError;
using platform::credentials::BackendErrorKind;
using platform::credentials::MemoryBackend;
namespace logging = common::logging;

// Elements of an initializer list are const and cannot be moved from, so each secret is built from
// plain text in place.
EfbProviderKeys efb_keys(std::initializer_list<std::pair<const char*, const char*>> entries) {
  EfbProviderKeys keys;
  for (const auto& [name, key] : entries) keys.emplace(name, SecretString(key));
  return keys;
}

// The returned lookup owns its map, so it stays valid after the argument is gone. A variable that
// is missing gives nullopt and one that is set but empty gives "", two cases the build has to
// treat alike.
EnvironmentLookup environment(std::map<std::string, std::string> values) {
  return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
    const auto it = values.find(std::string(name));
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// provider -> (key, source), for comparing whole maps.
std::map<std::string, std::pair<std::string, KeySource>> flat(const ProviderKeys& keys) {
  std::map<std::string, std::pair<std::string, KeySource>> out;
  for (const auto& [name, entry] : keys) out.emplace(name, std::pair{std::string(entry.key.view()), entry.source});
  return out;
}

class ProviderKeysTest : public ::testing::Test {
 protected:
  // Goes through the same store object as the code under test, so set-up writes count in
  // `backend.write_count()` too.
  void stored(const char* name, const char* key) { ASSERT_TRUE(store.write_item(name, key)); }
  std::optional<std::string> read(const char* name) const {
    auto key = store.read_key(name);
    return key ? std::optional<std::string>(key->view()) : std::nullopt;
  }
  MemoryBackend backend;
  // Built from `backend`, so it has to be declared after it: members are initialised in the order
  // of their declaration.
  CredentialStore store{backend};
};

TEST_F(ProviderKeysTest, SyncStoresChangedRemovesMissingAndKeepsEqual) {
  stored("openai", "sk-same");
  stored("windy", "w-old");
  stored("tavily", "t-gone");
  stored("orvane-efb", "efb-account");  // not a provider: never touched
  // The four set-up writes are already counted, so the test compares the difference.
  const std::size_t writes_before = backend.write_count();

  // Passed in as xai, openai, windy, unknown, yet reported as windy, xai: the report does not
  // follow the order of the call. "unknown" is no provider and is dropped without a failure.
  const auto report = account::sync_provider_keys(
      efb_keys({{"xai", "x-new"}, {"openai", "sk-same"}, {"windy", "w-new"}, {"unknown", "u"}}), store);

  EXPECT_EQ(report.stored, (std::vector<std::string>{"windy", "xai"}));  // provider order
  EXPECT_EQ(report.removed, (std::vector<std::string>{"tavily"}));
  EXPECT_TRUE(report.failures.empty());
  // Two writes, for windy and xai. The equal openai key is not written again.
  EXPECT_EQ(backend.write_count(), writes_before + 2);
  EXPECT_EQ(read("openai"), "sk-same");
  EXPECT_EQ(read("windy"), "w-new");
  EXPECT_EQ(read("xai"), "x-new");
  EXPECT_EQ(read("tavily"), std::nullopt);
  EXPECT_EQ(read("orvane-efb"), "efb-account");
  EXPECT_EQ(read("unknown"), std::nullopt);
}

// A key that cannot be stored does not stop the sync: windy is still stored after two others were
// turned down.
TEST_F(ProviderKeysTest, SyncReportsEachFailureWithItsText) {
  const auto report =
      account::sync_provider_keys(efb_keys({{"openai", "sk with space"}, {"anthropic", ""}, {"windy", "ok"}}), store);
  EXPECT_EQ(report.stored, (std::vector<std::string>{"windy"}));
  ASSERT_EQ(report.failures.size(), 2U);
  EXPECT_EQ(report.failures[0].first, "openai");
  EXPECT_EQ(report.failures[0].second,
            "the key contains a character that cannot be stored (space, quote, backslash or newline) — check it was "
            "pasted whole");
  EXPECT_EQ(report.failures[1], (std::pair<std::string, std::string>{"anthropic", "the key is empty"}));

  backend.fail_writes(BackendError{BackendErrorKind::unreachable, "no bus"});
  // windy, stored by the first sync, is missing here and so is due for deletion. The single
  // failure, for openrouter, shows that `fail_writes` leaves deletions alone.
  const auto unreachable = account::sync_provider_keys(efb_keys({{"openrouter", "or-1"}}), store);
  ASSERT_EQ(unreachable.failures.size(), 1U);
  EXPECT_EQ(unreachable.failures[0].second, "could not reach the credential store: no bus");
}

// Compares whole maps, so a provider that should have no entry fails the test if one appears.
TEST_F(ProviderKeysTest, BuildTakesEfbThenStoreThenEnvironment) {
  stored("openai", "sk-stored");
  stored("windy", "w-stored");
  // Three of these six values are usable: openai, windy and tavily, the last as "t-env" once its
  // blanks and newline are cut off. Given EFB keys for openai alone, "sk-efb" beats both
  // "sk-stored" and "sk-env"; given none, "sk-stored" wins.
  const auto env = environment({
      {"OPENAI_API_KEY", "sk-env"},
      {"WINDY_API_KEY", "w-env"},
      {"TAVILY_API_KEY", "  t-env\n"},  // trimmed
      {"XAI_API_KEY", "   "},            // only spaces: no entry
      {"OPENROUTER_API_KEY", "or-\xff"},  // not valid Unicode: no entry
      {"ANTHROPIC_API_KEY", ""},
  });

  // With EFB keys the store is not read: windy falls through to the environment.
  EXPECT_EQ(flat(account::build_provider_keys(efb_keys({{"openai", "sk-efb"}}), store, env)),
            (std::map<std::string, std::pair<std::string, KeySource>>{
                {"openai", {"sk-efb", KeySource::efb}},
                {"windy", {"w-env", KeySource::environment}},
                {"tavily", {"t-env", KeySource::environment}},
            }));

  // Without EFB keys a stored key wins over the environment.
  EXPECT_EQ(flat(account::build_provider_keys(std::nullopt, store, env)),
            (std::map<std::string, std::pair<std::string, KeySource>>{
                {"openai", {"sk-stored", KeySource::store}},
                {"windy", {"w-stored", KeySource::store}},
                {"tavily", {"t-env", KeySource::environment}},
            }));

  // Empty EFB keys still count as given.
  EXPECT_EQ(flat(account::build_provider_keys(EfbProviderKeys{}, store, environment({}))).size(), 0U);
}

// Names are compared with their case, and a provider without a key in any source is simply not
// found.
TEST_F(ProviderKeysTest, ProviderKeyLookupIsExact) {
  const auto keys = account::build_provider_keys(efb_keys({{"openai", "sk-efb"}}), store, environment({}));
  EXPECT_EQ(common::credentials::provider_key(keys, "openai")->view(), "sk-efb");
  EXPECT_FALSE(common::credentials::provider_key(keys, "OpenAI"));
  EXPECT_FALSE(common::credentials::provider_key(keys, "windy"));
}

TEST_F(ProviderKeysTest, SyncAndLoadLogsOnlyWhatChanged) {
  logging::Capture capture;
  stored("openai", "sk-1");
  // The copy equals the key handed in, so there is neither a write nor an update line.
  credentials::sync_and_load(efb_keys({{"openai", "sk-1"}}), store, environment({}));
  EXPECT_EQ(capture.count(logging::Level::info, "credential store updated"), 0U);
  EXPECT_EQ(backend.write_count(), 1U);  // only the set-up write

  // Three outcomes in one call: windy is new and stored, openai is missing and deleted, and "bad
  // key" is refused for its space.
  credentials::sync_and_load(efb_keys({{"windy", "w-1"}, {"xai", "bad key"}}), store, environment({}));
  const auto events = capture.events();
  std::vector<logging::CapturedEvent> updated, failed;
  for (const auto& e : events) {
    if (e.message == "credential store updated to match the Orvane EFB") updated.push_back(e);
    if (e.message == "could not cache a provider key") failed.push_back(e);
  }
  // Stored and deleted providers share one update line, so both names are looked for in the same
  // event.
  ASSERT_EQ(updated.size(), 1U);
  EXPECT_EQ(updated[0].level, logging::Level::info);
  EXPECT_EQ(updated[0].target, "AvrelCore::account");
  EXPECT_NE(updated[0].fields.find("\"windy\""), std::string::npos) << updated[0].fields;
  EXPECT_NE(updated[0].fields.find("\"openai\""), std::string::npos) << updated[0].fields;  // removed
  ASSERT_EQ(failed.size(), 1U);
  EXPECT_EQ(failed[0].level, logging::Level::warn);
  EXPECT_NE(failed[0].fields.find("xai"), std::string::npos) << failed[0].fields;
  // No key text reaches a log line.
  for (const auto& e : events) {
    EXPECT_EQ(e.line.find("w-1"), std::string::npos) << e.line;
    EXPECT_EQ(e.line.find("bad key"), std::string::npos) << e.line;
  }

  capture.clear();
  // This variant stays silent about what it stored but still warns about the key it could not
  // store, "t 1".
  credentials::sync_only(efb_keys({{"tavily", "t 1"}, {"openrouter", "or-1"}}), store);
  EXPECT_EQ(capture.count(logging::Level::info, "credential store updated"), 0U);
  EXPECT_EQ(capture.count(logging::Level::warn, "could not cache a provider key"), 1U);
  EXPECT_EQ(read("openrouter"), "or-1");
}

// The record never looks into the store itself: it knows just the set that was published to it.
TEST(AccountShared, KeysAreSetOnceAndReadBackShared) {
  account::AccountShared record;
  MemoryBackend backend;
  ASSERT_TRUE(CredentialStore(backend).write_item("openai", "sk-stored"));
  // Keys in the store are not published keys.
  EXPECT_FALSE(record.openai_key_present());
  EXPECT_EQ(record.published_keys(), nullptr);

  auto first = std::make_shared<const ProviderKeys>(
      account::build_provider_keys(efb_keys({{"openai", "sk-1"}}), CredentialStore(backend), environment({})));
  EXPECT_TRUE(record.publish_keys(first));
  EXPECT_FALSE(record.publish_keys(std::make_shared<const ProviderKeys>()));  // the first stays
  // Compares pointers, not contents: readers get the very object that was published first.
  EXPECT_EQ(record.published_keys(), first);
  EXPECT_TRUE(record.openai_key_present());

  // Needs a second record, as the first cannot take another set. The backend still holds an openai
  // key, but with EFB keys given the build does not read the store, so the key counts as absent.
  account::AccountShared without_openai;
  without_openai.publish_keys(std::make_shared<const ProviderKeys>(
      account::build_provider_keys(efb_keys({{"windy", "w"}}), CredentialStore(backend), environment({}))));
  EXPECT_FALSE(without_openai.openai_key_present());
}

// A setting that survives cleaning is used whole, with both of its words. Otherwise the first word
// of the account name is taken and capitalised, and an e-mail address or blanks give no name.
TEST(AccountShared, PilotNameFromSettingThenAccountName) {
  struct Case {
    const char* setting;
    std::optional<std::string> account;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"Ana María", "Carlos Pérez", "Ana María"},
      {"1234", "Carlos Pérez", "Carlos"},  // cleaned to nothing: the account's first word
      {"", "Carlos Alberto Pérez", "Carlos"},
      {"", std::nullopt, std::nullopt},
      {"   ", std::nullopt, std::nullopt},
      {"", "  ", std::nullopt},
      {"<b>Ana</b>", "carlos pérez", "Carlos"},  // a refused setting is not stripped into a name
      {"", "carlos@example.com", std::nullopt},
  };
  for (const auto& c : cases) {
    account::AccountShared record;
    record.write_link_state(c.account);
    // The account name is kept exactly as written, blanks included; the cleaning happens in
    // `pilot_name`.
    EXPECT_EQ(record.read_link_state(), c.account);
    EXPECT_EQ(record.pilot_name(c.setting), c.expected) << c.setting;
  }
  account::AccountShared record;
  record.write_link_state("Bob");
  // Writing nullopt replaces the earlier name, so an unlinked account leaves no name behind.
  record.write_link_state(std::nullopt);  // the account was unlinked
  EXPECT_EQ(record.pilot_name(""), std::nullopt);
}

}  // namespace
}  // namespace avrel::core
