#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdlib>
#include <memory>

#include "avrel/common/credentials.hpp"

namespace {
std::atomic<int> g_eventfds{0};
}  // namespace

#ifndef _WIN32
// Every eventfd the process makes (GLib's wake-up descriptors among them)
// is counted on its way to the C library's.
extern "C" int eventfd(unsigned int count, int flags) {
  using Real = int (*)(unsigned int, int);
  static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "eventfd"));
  g_eventfds.fetch_add(1);
  return real(count, flags);
}
#endif

namespace avrel::platform::credentials {
namespace {

using common::credential_store::CredentialErrorKind;
using common::credential_store::CredentialStore;

// Each backend gets the same cases. The libsecret one needs a Secret Service
// on the session bus; with_keyring.sh provides one and sets AVREL_TEST_LIBSECRET.
// The Windows one is the Credential Manager of the user running the test.
enum class Which { memory, libsecret, wincred };

class Backend : public ::testing::TestWithParam<Which> {
 protected:
  void SetUp() override {
    if (GetParam() == Which::memory) {
      backend_ = std::make_unique<MemoryBackend>();
      return;
    }
    if (GetParam() == Which::wincred) {
      backend_ = make_windows_backend();
      if (!backend_) GTEST_SKIP() << "the Windows Credential Manager is there only on Windows";
      clear();
      return;
    }
    if (std::getenv("AVREL_TEST_LIBSECRET") == nullptr) {
      GTEST_SKIP() << "no Secret Service here: run through the platform_credentials_libsecret test, which starts "
                      "gnome-keyring under dbus-run-session";
    }
    backend_ = make_libsecret_backend();
    ASSERT_NE(backend_, nullptr) << "this build has no libsecret";
    // Entries of an earlier run of the same keyring would change the answers.
    clear();
  }
  void TearDown() override {
    if (backend_) clear();
  }
  void clear() {
    for (const char* name : {"test-a", "test-b", "openai", "windy", "tavily"}) {
      (void)backend_->remove(common::credential_store::target_name_utf8(name));
    }
  }
  std::unique_ptr<CredentialBackend> backend_;
};

TEST_P(Backend, EntriesRoundTripAndReplace) {
  auto& b = *backend_;
  const std::string a = "ai.avrelatc:test-a";
  auto missing = b.read(a);
  ASSERT_TRUE(missing) << missing.error().text;
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(b.write(a, "test-a", "first"));
  ASSERT_TRUE(b.write(a, "test-a", "second"));  // replaces
  ASSERT_TRUE(b.write("ai.avrelatc:test-b", "test-b", "other"));
  auto got = b.read(a);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->view(), "second");

  // Bytes come back exactly as written, whatever they are.
  const std::string raw = "  spaced\xff\n";
  ASSERT_TRUE(b.write(a, "test-a", raw));
  got = b.read(a);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->view(), raw);

  ASSERT_TRUE(b.remove(a));
  got = b.read(a);
  ASSERT_TRUE(got);
  EXPECT_FALSE(got->has_value());
  EXPECT_TRUE(b.remove(a));  // already gone: no error
  got = b.read("ai.avrelatc:test-b");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->view(), "other");
}

// What the store reads from entries written by hand (another tool, an older version).
TEST_P(Backend, StoreReadsHandWrittenEntries) {
  const CredentialStore store(*backend_);
  struct Case {
    const char* what;
    std::string blob;
    std::optional<std::string> read;
  };
  const Case cases[] = {
      {"plain", "sk-123", "sk-123"},
      {"surrounding spaces", "  sk-123 \n", "sk-123"},
      {"only spaces", "    ", std::nullopt},
      {"empty blob", "", std::nullopt},
      {"not UTF-8", "sk-\xff\xfe", std::nullopt},
      {"no-break spaces", "\xc2\xa0sk-123\xc2\xa0", "sk-123"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(backend_->write("ai.avrelatc:openai", "openai", c.blob)) << c.what;
    const auto key = store.read_key("openai");
    EXPECT_EQ(key ? std::optional<std::string>(key->view()) : std::nullopt, c.read) << c.what;
    EXPECT_EQ(store.has_key("openai"), c.read.has_value()) << c.what;
  }
}

TEST_P(Backend, StoreWriteDeleteAndForget) {
  const CredentialStore store(*backend_);
  ASSERT_TRUE(store.write_item("openai", "sk-1"));
  ASSERT_TRUE(store.write_item("windy", "w-1"));
  ASSERT_TRUE(store.write_item("test-a", "not-a-provider"));
  EXPECT_EQ(store.write_item("tavily", "t 1").error().kind, CredentialErrorKind::bad_character);
  EXPECT_FALSE(store.has_key("tavily"));  // nothing was written
  EXPECT_EQ(store.read_key("openai")->view(), "sk-1");

  store.delete_key("windy");
  store.delete_key("windy");  // missing: ignored
  EXPECT_FALSE(store.has_key("windy"));

  store.forget_provider_keys();
  EXPECT_FALSE(store.has_key("openai"));
  EXPECT_TRUE(store.has_key("test-a"));  // only the eight providers are forgotten
}

// A wake-up descriptor made by a call at the moment of the call is one that
// another thread may just have taken; once the first call has made the
// store's own, later calls make none.
TEST_P(Backend, CallsAfterTheFirstMakeNoWakeUpDescriptor) {
  if (GetParam() != Which::libsecret) GTEST_SKIP() << "only GLib's store opens wake-up descriptors";
  auto& b = *backend_;
  ASSERT_TRUE(b.write("ai.avrelatc:test-a", "test-a", "kept"));
  const int before = g_eventfds.load();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(b.write("ai.avrelatc:test-b", "test-b", "other"));
    const auto got = b.read("ai.avrelatc:test-a");
    ASSERT_TRUE(got && got->has_value());
    EXPECT_EQ((*got)->view(), "kept");
    ASSERT_TRUE(b.remove("ai.avrelatc:test-b"));
  }
  EXPECT_EQ(g_eventfds.load(), before);
}

INSTANTIATE_TEST_SUITE_P(, Backend, ::testing::Values(Which::memory, Which::libsecret, Which::wincred),
                         [](const auto& p) {
                           return p.param == Which::memory ? "Memory" : p.param == Which::libsecret ? "Libsecret" : "Wincred";
                         });

TEST(MemoryBackend, KeepsTheUserNameAndCountsWrites) {
  MemoryBackend backend;
  ASSERT_TRUE(CredentialStore(backend).write_item("openai", "sk-1"));
  EXPECT_EQ(backend.user_of("ai.avrelatc:openai"), "openai");
  EXPECT_EQ(backend.write_count(), 1U);
}

#ifdef _WIN32
// The Credential Manager's refusals carry the call and its error code, as the
// store then reports them to the pilot.
TEST(WindowsBackend, RefusalsNameTheCallAndItsCode) {
  auto backend = make_windows_backend();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->name(), "wincred");
  // A target name beyond the Credential Manager's 32,767 characters (Wine
  // answers ERROR_NOT_FOUND, Windows ERROR_INVALID_PARAMETER).
  const std::string too_long = "ai.avrelatc:" + std::string(40'000, 'k');
  const auto written = backend->write(too_long, "test-a", "sk-1");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, BackendErrorKind::refused);
  EXPECT_TRUE(written.error().text.starts_with("CredWriteW error ")) << written.error().text;
  const std::string code = written.error().text.substr(std::string_view("CredWriteW error ").size());
  EXPECT_FALSE(code.empty());
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  EXPECT_EQ(common::credential_store::describe_error(
                common::credential_store::CredentialError{CredentialErrorKind::refused, written.error().text}),
            "the credential store refused the item: CredWriteW error " + code);
  // Nothing is there to read or delete: neither is an error.
  const auto after = backend->read(too_long);
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_FALSE(after->has_value());
  EXPECT_TRUE(backend->remove(too_long));
}

// The store as the programs get it on Windows is the Credential Manager.
TEST(WindowsBackend, IsTheSystemStore) { EXPECT_EQ(system_backend().name(), "wincred"); }
#else
// Without a session bus the Secret Service cannot be reached: reads give none,
// writes say so instead of hanging or crashing.
TEST(LibsecretBackendUnreachable, NoSessionBus) {
  if (std::getenv("AVREL_TEST_LIBSECRET") != nullptr) GTEST_SKIP() << "a session bus is present";
  auto backend = make_libsecret_backend();
  if (!backend) GTEST_SKIP() << "this build has no libsecret";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/avrel-test-bus", 1);
  const CredentialStore store(*backend);
  EXPECT_FALSE(store.read_key("openai"));
  const auto written = store.write_item("openai", "sk-1");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, CredentialErrorKind::unreachable);
  EXPECT_FALSE(written.error().detail.empty());
}
#endif

}  // namespace
}  // namespace avrel::platform::credentials
