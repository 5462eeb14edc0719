// The account task against the EFB stand-in and an in-memory credential
// store, in virtual time: what the credentials answer does to the stored
// copies, the one published key set, the one service start and the retries.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/core/efb/account_task.hpp"
#include "efb_link_standin.hpp"

namespace {

namespace account = avrel::core::account;
namespace logging = avrel::common::logging;
namespace pc = avrel::platform::credentials;
using avrel::common::ManualClock;
using avrel::common::secret::SecretString;
using avrel::core::account::KeySource;

using avrel::test::shared_efb_standin;

// The in-memory store, able to refuse deletions.
class Store final : public pc::CredentialBackend {
 public:
  std::expected<std::optional<SecretString>, pc::BackendError> read(std::string_view target) override {
    return inner.read(target);
  }
  std::expected<void, pc::BackendError> write(std::string_view target, std::string_view user,
                                              std::string_view secret) override {
    return inner.write(target, user, secret);
  }
  // With `refuse_removals` set, the inner store is not touched at all, so the copy stays readable
  // afterwards and a test can check that it survived. The "access denied" text has to come back
  // inside the failure text that the sync reports.
  std::expected<void, pc::BackendError> remove(std::string_view target) override {
    if (refuse_removals) return std::unexpected(pc::BackendError{pc::BackendErrorKind::refused, "access denied"});
    return inner.remove(target);
  }
  std::string_view name() const noexcept override { return "test"; }

  // Writes past `write` and `remove` of this class, under the same target names the task looks up.
  // `ASSERT_TRUE` in a helper leaves the helper only; the calling test is marked failed but runs
  // on.
  void put(std::string_view provider, std::string_view key) {
    ASSERT_TRUE(inner.write(avrel::common::credential_store::target_name_utf8(provider), "u", key));
  }
  // A failed read and a missing item both give nullopt, so an expected nullopt means "no usable
  // copy".
  std::optional<std::string> get(std::string_view provider) {
    auto v = inner.read(avrel::common::credential_store::target_name_utf8(provider));
    if (!v || !*v) return std::nullopt;
    return std::string((*v)->view());
  }

  // Tests seed and clear this directly, which works whatever `refuse_removals` says.
  pc::MemoryBackend inner;
  bool refuse_removals = false;
};

class AccountTaskTest : public ::testing::Test {
 protected:
  // Puts the account's own key into the store, without which the task makes no request. The test
  // for the missing key deletes it again.
  void SetUp() override {
    shared_efb_standin().reset();
    base = shared_efb_standin().base();
    ASSERT_TRUE(store.inner.write(avrel::common::credential_store::target_name_utf8("orvane-efb"), "u", "efb-key"));
  }

  // Hands out raw pointers to members and lambdas that hold `this`, so the fixture has to outlive
  // the task. `shared.get()` is taken at the call: replacing `shared` is allowed only once the
  // task using it has ended.
  account::AccountTaskServices services() {
    account::AccountTaskServices s;
    s.clock = &clock;
    s.backend = &store;
    s.environment = [this](std::string_view name) -> std::optional<std::string> {
      auto it = env.find(std::string(name));
      if (it == env.end()) return std::nullopt;
      return it->second;
    };
    s.build_client = [this](SecretString key) {
      return avrel::efb::client::build_http_client(std::move(key), base, "/tmp/link32-account-cache");
    };
    // Stands for the number of answers other EFB requests have had; a test raises `answers` to
    // tell the waiting task that the service is reachable again.
    s.answer_count = [this] { return answers; };
    s.shared = shared.get();
    s.publish_core_status = [this] { ++status_published; };
    s.start_services = [this](std::shared_ptr<const account::ProviderKeySet> set) {
      ++services_started;
      started_with = set;
    };
    return s;
  }
  // Only queues the coroutine; its body, including the call of `services()`, runs once `io` is
  // polled. Changes to the fixture made before that are therefore still seen.
  void start() {
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> {
          auto task = account::run_account_task(services());
          co_await std::move(task);
          // Reached only when the task returns normally. `asio::detached` drops an exception, so a
          // throwing task shows up as `ended` staying false and `until` giving up.
          ended = true;
        },
        asio::detached);
  }
  // Runs until the condition holds: ready work and the stand-in in real
  // time, the task's own waits in virtual time only when `virtual_step`.
  template <class F>
  bool until(F done, std::chrono::seconds virtual_step = std::chrono::seconds(0)) {
    // Gives up after 3000 rounds of at least 2 ms, so about 6 s of real time. With a virtual step
    // of 1 s the same loop can cover up to 3000 s of the task's waits.
    for (int i = 0; i < 3000; ++i) {
      if (done()) return true;
      // A step of zero leaves virtual time where it is, so a pending retry cannot fire while the
      // loop waits for real network work.
      clock.run_for(io, virtual_step);
      io.poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  std::size_t credential_requests() {
    std::size_t n = 0;
    for (const auto& r : nlohmann::json::parse(shared_efb_standin().requests())) n += r["target"] == "/v1/plugin/credentials";
    return n;
  }
  // Turns the secrets into plain text so that whole maps can be compared, which also catches a
  // provider too many. Nothing published and an empty published set both give an empty map.
  std::map<std::string, std::pair<std::string, KeySource>> published() {
    std::map<std::string, std::pair<std::string, KeySource>> out;
    auto set = shared->published_keys();
    if (!set) return out;
    for (const auto& [name, key] : *set) out[name] = {std::string(key.key.view()), key.source};
    return out;
  }
  std::string credential_line(std::string_view provider) {
    for (const auto& e : capture.events()) {
      // The space after the name ends the match, so one provider's name cannot match a longer name
      // that begins with it.
      if (e.message == "provider credential" && e.fields.find("provider=" + std::string(provider) + " ") != std::string::npos) {
        return e.fields;
      }
    }
    return {};
  }

  logging::Capture capture;
  Store store;
  std::map<std::string, std::string> env;
  std::string base;
  // The clock's pending waits hold timers of `io`: it goes first, `io` after it.
  asio::io_context io;
  ManualClock clock;
  std::uint64_t answers = 0;
  // Held by pointer because a record accepts one key set in its life: a test that runs several
  // tasks needs a new record for each.
  std::unique_ptr<account::AccountShared> shared = std::make_unique<account::AccountShared>();
  int status_published = 0;
  int services_started = 0;
  std::shared_ptr<const account::ProviderKeySet> started_with;
  bool ended = false;
};

TEST(AccountTexts, SourceTexts) {
  EXPECT_EQ(account::source_text(KeySource::efb), "from the Orvane EFB");
  EXPECT_EQ(account::source_text(KeySource::store), "cached from an earlier answer of the Orvane EFB");
  EXPECT_EQ(account::source_text(KeySource::environment), "from the environment (development)");
}

TEST_F(AccountTaskTest, AnswerDecidesWhatTheCopiesBecome) {
  // In `copies_after`, nullopt means the copy has to be gone, while a provider left out of the map
  // is not checked. `set` is compared whole, and `update_line` says whether the sync is expected
  // to log a change.
  struct Row {
    std::string name;
    std::string answer;
    std::map<std::string, std::string> copies_before;
    std::map<std::string, std::string> environment;
    std::map<std::string, std::optional<std::string>> copies_after;
    std::map<std::string, std::pair<std::string, KeySource>> set;
    bool update_line;
  };
  // In the first row the answer lacks tavily, so its copy is deleted and the provider falls back
  // to the environment, where " env-tav " is trimmed to "env-tav". The two 403 rows differ by
  // their code alone: `credentials_disabled` deletes the copies, `plan_expired` leaves them in
  // use. In the last row "k new" is published although the store still holds "k-old".
  const std::vector<Row> rows = {
      {"keys for two, a third copy goes",
       R"({"status":200,"json":{"data":{"credentials":{"openai":"k-open","windy":"k-windy-new"}}}})",
       {{"openai", "k-open"}, {"windy", "k-windy-old"}, {"tavily", "k-tav"}},
       {{"TAVILY_API_KEY", " env-tav "}},
       {{"openai", "k-open"}, {"windy", "k-windy-new"}, {"tavily", std::nullopt}},
       {{"openai", {"k-open", KeySource::efb}}, {"windy", {"k-windy-new", KeySource::efb}},
        {"tavily", {"env-tav", KeySource::environment}}},
       true},
      {"equal to the copies",
       R"({"status":200,"json":{"data":{"credentials":{"openai":"k-open"}}}})",
       {{"openai", "k-open"}}, {},
       {{"openai", "k-open"}},
       {{"openai", {"k-open", KeySource::efb}}},
       false},
      {"credentials disabled",
       R"({"status":403,"json":{"error":{"code":"credentials_disabled","message":"off"}}})",
       {{"openai", "k-open"}, {"xai", "k-xai"}}, {},
       {{"openai", std::nullopt}, {"xai", std::nullopt}},
       {},
       true},
      {"another refusal keeps the copies",
       R"({"status":403,"json":{"error":{"code":"plan_expired","message":"no"}}})",
       {{"openai", "k-open"}}, {},
       {{"openai", "k-open"}},
       {{"openai", {"k-open", KeySource::store}}},
       false},
      {"a key with a blank is used but not cached",
       R"({"status":200,"json":{"data":{"credentials":{"openai":"k new"}}}})",
       {{"openai", "k-old"}}, {},
       {{"openai", "k-old"}},
       {{"openai", {"k new", KeySource::efb}}},
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    shared_efb_standin().reset();
    capture.clear();
    // The account's own key is not in this provider table, so it survives the clean-up and each
    // row can still make its request.
    for (const auto& p : avrel::common::credential_store::providers) {
      (void)store.inner.remove(avrel::common::credential_store::target_name_utf8(p.name));
    }
    for (const auto& [p, k] : r.copies_before) store.put(p, k);
    env = r.environment;
    // The previous row's task has ended by now, so nothing points to the old record any more.
    shared = std::make_unique<account::AccountShared>();
    services_started = 0;
    ended = false;
    shared_efb_standin().script("GET /v1/plugin/credentials", "[" + r.answer + "]");
    start();
    // Waits for the end of the task, not just for the service start: this also proves that none of
    // these answers leaves a retry waiting.
    ASSERT_TRUE(until([&] { return ended; }));
    for (const auto& [p, k] : r.copies_after) EXPECT_EQ(store.get(p), k) << p;
    EXPECT_EQ(published(), r.set);
    EXPECT_EQ(services_started, 1);
    EXPECT_EQ(capture.count(logging::Level::info, "credential store updated to match the Orvane EFB"),
              r.update_line ? 1U : 0U);
    EXPECT_EQ(credential_requests(), 1U);
  }
  // The blank key's refusal names the reason.
  bool reason = false;
  // The capture was cleared at the start of each row, so it holds the last row's events only. The
  // row with the blank key has to stay last for this check.
  for (const auto& e : capture.events()) {
    reason = reason || (e.message == "could not cache a provider key" &&
                        e.fields.find("space, quote, backslash or newline") != std::string::npos);
  }
  EXPECT_TRUE(reason);
}

TEST_F(AccountTaskTest, DisabledCredentialsWithoutEnvironmentLeaveEveryProviderWithout) {
  store.put("openai", "k-open");
  shared_efb_standin().script("GET /v1/plugin/credentials",
                   R"([{"status":403,"json":{"error":{"code":"credentials_disabled","message":"off"}}}])");
  start();
  ASSERT_TRUE(until([&] { return ended; }));
  EXPECT_TRUE(published().empty());
  EXPECT_FALSE(store.get("openai"));
  // One line per provider; the log facility masks the `credential` field's
  // value, so the sources are checked on the published set.
  for (const auto& p : avrel::common::credential_store::providers) {
    // A provider without any key still gets its line, with its destination in it.
    EXPECT_NE(credential_line(p.name).find("destination=https://"), std::string::npos) << p.name;
  }
}

// Calls the sync directly, without the task, to see its report.
TEST_F(AccountTaskTest, RefusedDeletionIsAFailureNotARemoval) {
  store.put("openai", "k-open");
  store.put("tavily", "k-tav");
  store.refuse_removals = true;
  // openai equals its stored copy, so nothing is written; tavily is missing from the keys, so its
  // deletion is tried and refused.
  const avrel::core::EfbProviderKeys keys = [] {
    avrel::core::EfbProviderKeys k;
    k.emplace("openai", SecretString("k-open"));
    return k;
  }();
  const auto update = account::sync_provider_keys(keys, store);
  EXPECT_TRUE(update.stored.empty());
  EXPECT_TRUE(update.removed.empty());
  ASSERT_EQ(update.failures.size(), 1U);
  EXPECT_EQ(update.failures[0].first, "tavily");
  EXPECT_EQ(update.failures[0].second, "the credential store refused to delete the item: access denied");
  EXPECT_EQ(store.get("tavily"), "k-tav");
  // A copy that is already gone counts as removed.
  store.refuse_removals = false;
  // The refusal left the copy in place, so the same call now deletes it and reports it.
  const auto again = account::sync_provider_keys(keys, store);
  EXPECT_EQ(again.removed, std::vector<std::string>{"tavily"});
}

// Without the account's key the task still publishes what the store and the environment offer,
// starts the services and ends.
TEST_F(AccountTaskTest, NoKeyUsesCopiesAndEnvironmentWithoutARequest) {
  (void)store.inner.remove(avrel::common::credential_store::target_name_utf8("orvane-efb"));
  store.put("windy", "k-windy");
  env["OPENAI_API_KEY"] = "env-open";
  start();
  ASSERT_TRUE(until([&] { return ended; }));
  EXPECT_EQ(credential_requests(), 0U);
  EXPECT_EQ(published(), (std::map<std::string, std::pair<std::string, KeySource>>{
                             {"openai", {"env-open", KeySource::environment}},
                             {"windy", {"k-windy", KeySource::store}}}));
  // One line per provider, with or without a key, so this number has to follow the provider table.
  EXPECT_EQ(capture.count(logging::Level::info, "provider credential"), 8U);
  EXPECT_EQ(services_started, 1);
  EXPECT_EQ(status_published, 1);
}

TEST_F(AccountTaskTest, UnreachableAtStartRetriesAfterAMinuteForTheNextStart) {
  store.put("openai", "k-old");
  // Nothing is expected to listen on port 1, so the first attempt fails as unreachable.
  base = "http://127.0.0.1:1";
  start();
  // The services start from the copies without waiting for the retry; virtual time stands still
  // here.
  ASSERT_TRUE(until([&] { return services_started == 1; }));
  EXPECT_EQ(published(), (std::map<std::string, std::pair<std::string, KeySource>>{
                             {"openai", {"k-old", KeySource::store}}}));
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB did not hand over the provider keys"), 1U);
  // The service is back 50 s later; the retry comes at 60 s.
  base = shared_efb_standin().base();
  shared_efb_standin().script("GET /v1/plugin/credentials",
                   R"([{"status":200,"json":{"data":{"credentials":{"openai":"k-new"}}}}])");
  clock.run_for(io, std::chrono::seconds(59));
  EXPECT_EQ(credential_requests(), 0U);
  // The first step of 1 s takes the clock from 59 s to 60 s, where the retry is due.
  ASSERT_TRUE(until([&] { return ended; }, std::chrono::seconds(1)));
  EXPECT_EQ(credential_requests(), 1U);
  // The new key goes to the store for the next start, while the published set stays as it was.
  EXPECT_EQ(store.get("openai"), "k-new");
  // The running services keep the set of the start.
  EXPECT_EQ(published().at("openai").first, "k-old");
  EXPECT_EQ(services_started, 1);
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB did not hand over the provider keys"), 1U);
}

TEST_F(AccountTaskTest, AnotherAnswerBringsTheRetryForward) {
  base = "http://127.0.0.1:1";
  start();
  ASSERT_TRUE(until([&] { return services_started == 1; }));
  base = shared_efb_standin().base();
  clock.run_for(io, std::chrono::seconds(20));
  answers += 1;  // another EFB request had an answer at 20 s
  clock.run_for(io, std::chrono::seconds(9));
  EXPECT_EQ(credential_requests(), 0U);
  // 20 + 9 + 1 = 30 s: the raised count is noticed at this check, half a minute before the
  // ordinary retry at 60 s.
  clock.run_for(io, std::chrono::seconds(1));  // the 30-second check
  // Virtual time no longer moves, so this passes only if the check at 30 s has already set off the
  // request.
  ASSERT_TRUE(until([&] { return ended; }));
  EXPECT_EQ(credential_requests(), 1U);
}

// A 401 is final: the services start once all the same, and no retry follows the single request.
TEST_F(AccountTaskTest, RefusedKeyEndsTheTask) {
  shared_efb_standin().script("GET /v1/plugin/credentials", R"([{"status":401}])");
  start();
  ASSERT_TRUE(until([&] { return ended; }));
  EXPECT_EQ(services_started, 1);
  EXPECT_EQ(credential_requests(), 1U);
}

}  // namespace
