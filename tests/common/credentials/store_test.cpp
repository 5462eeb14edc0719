#include <gtest/gtest.h>

#include "avrel/common/credentials.hpp"

namespace avrel::common::credential_store {
namespace {

using platform::credentials::BackendError;
using platform::credentials::BackendErrorKind;
using platform::credentials::MemoryBackend;

const std::string bad_character =
    "the key contains a character that cannot be stored (space, quote, backslash or newline) — check it was pasted "
    "whole";

TEST(CredentialStore, TargetNames) {
  EXPECT_EQ(target_name_utf8("openai"), "ai.avrelatc:openai");
  EXPECT_EQ(target_name("orvane-efb"), u"ai.avrelatc:orvane-efb");
  EXPECT_EQ(target_name("x").size(), 13U);  // the terminating zero is the string's own
}

TEST(CredentialStore, ErrorTexts) {
  const std::pair<CredentialError, std::string> cases[] = {
      {{CredentialErrorKind::empty, {}}, "the key is empty"},
      {{CredentialErrorKind::bad_character, {}}, bad_character},
      {{CredentialErrorKind::unreachable, "no session bus"}, "could not reach the credential store: no session bus"},
      {{CredentialErrorKind::refused, "CredWriteW error 1312"},
       "the credential store refused the item: CredWriteW error 1312"},
      {{CredentialErrorKind::unsupported, {}}, "this operating system has no supported credential store yet"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(describe_error(error), text);
}

TEST(CredentialStore, WhatAKeyMayHold) {
  struct Case {
    const char* what;
    std::string key;
    std::optional<CredentialErrorKind> error;
  };
  const Case cases[] = {
      {"typical key", "sk-proj-AbC_123.xyz~!#$%&'()*+,/:;<=>?@[]^`{|}", std::nullopt},
      {"single character", "!", std::nullopt},
      {"empty", "", CredentialErrorKind::empty},
      {"inner space", "sk abc", CredentialErrorKind::bad_character},
      {"trailing line feed", "sk-abc\n", CredentialErrorKind::bad_character},
      {"carriage return", "sk-abc\r", CredentialErrorKind::bad_character},
      {"tab", "sk\tabc", CredentialErrorKind::bad_character},
      {"double quote", "sk\"abc", CredentialErrorKind::bad_character},
      {"backslash", "sk\\abc", CredentialErrorKind::bad_character},
      {"accented letter", "clé", CredentialErrorKind::bad_character},
      {"delete character", "sk\x7f", CredentialErrorKind::bad_character},
      {"zero byte", std::string("sk\0x", 4), CredentialErrorKind::bad_character},
  };
  MemoryBackend backend;
  const CredentialStore store(backend);
  for (const auto& c : cases) {
    const auto written = store.write_item("openai", c.key);
    if (c.error) {
      ASSERT_FALSE(written) << c.what;
      EXPECT_EQ(written.error().kind, *c.error) << c.what;
    } else {
      EXPECT_TRUE(written) << c.what;
      const auto back = store.read_key("openai");
      ASSERT_TRUE(back) << c.what;
      EXPECT_EQ(back->view(), c.key) << c.what;
    }
  }
  EXPECT_EQ(describe_error(store.write_item("openai", "a b").error()), bad_character);
}

TEST(CredentialStore, BackendFailuresOnWrite) {
  const std::tuple<BackendError, CredentialErrorKind, std::string> cases[] = {
      {{BackendErrorKind::unreachable, "Cannot autolaunch D-Bus"}, CredentialErrorKind::unreachable,
       "could not reach the credential store: Cannot autolaunch D-Bus"},
      {{BackendErrorKind::refused, "CredWriteW error 1312"}, CredentialErrorKind::refused,
       "the credential store refused the item: CredWriteW error 1312"},
      {{BackendErrorKind::unsupported, ""}, CredentialErrorKind::unsupported,
       "this operating system has no supported credential store yet"},
  };
  for (const auto& [backend_error, kind, text] : cases) {
    MemoryBackend backend;
    backend.fail_writes(backend_error);
    const auto written = CredentialStore(backend).write_item("windy", "key");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, kind);
    EXPECT_EQ(describe_error(written.error()), text);
  }
  // A bad key is refused before the backend is asked.
  MemoryBackend backend;
  backend.fail_writes(BackendError{BackendErrorKind::refused, "x"});
  EXPECT_EQ(CredentialStore(backend).write_item("windy", "").error().kind, CredentialErrorKind::empty);
}

TEST(CredentialStore, UnsupportedSystemReadsNothingAndRefusesWrites) {
  const auto backend = platform::credentials::make_unsupported_backend();
  const CredentialStore store(*backend);
  EXPECT_FALSE(store.read_key("openai"));
  EXPECT_EQ(store.write_item("openai", "sk-1").error().kind, CredentialErrorKind::unsupported);
  store.delete_key("openai");
}

TEST(TrimValidUtf8, WhiteSpaceAndValidity) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"  sk-1  ", "sk-1"},
      {"\t\r\nsk-1\n", "sk-1"},
      {"\xc2\xa0sk-1\xe3\x80\x80", "sk-1"},          // no-break space, ideographic space
      {"\xe2\x80\x83sk 1\xe2\x80\xa8", "sk 1"},       // em space, line separator; inner space kept
      {"   ", ""},
      {"", ""},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"sk-\xff", std::nullopt},                       // not UTF-8
      {"sk-\xc3", std::nullopt},                       // cut short
      {"\xc0\xa0sk", std::nullopt},                    // overlong
      {"\xed\xa0\x80", std::nullopt},                  // surrogate
      {"\xe2\x80\x8bsk\xe2\x80\x8b", "\xe2\x80\x8bsk\xe2\x80\x8b"},  // zero-width space is not White_Space
  };
  for (const auto& [text, expected] : cases) {
    const auto got = trim_valid_utf8(text);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, expected) << text;
  }
}

}  // namespace
}  // namespace avrel::common::credential_store
