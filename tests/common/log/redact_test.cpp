#include <avrel/common/redact.hpp>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace redact = avrel::common::redact;
using redact::SecretNameKind;

namespace {

struct NameCase {
  const char* name;
  SecretNameKind kind;
};

TEST(IsSecretName, JudgesNamesByTheirCompactLowerCaseForm) {
  const NameCase cases[] = {
      {"max_tokens", SecretNameKind::not_secret},     {"tokens", SecretNameKind::not_secret},
      {"completion-tokens", SecretNameKind::not_secret}, {"token", SecretNameKind::secret},
      {"Key", SecretNameKind::bare_key},               {"_k-e_y-", SecretNameKind::bare_key},
      {"API-KEY", SecretNameKind::header},             {"api_key", SecretNameKind::header},
      {"Authorization", SecretNameKind::header},       {"Proxy-Authorization", SecretNameKind::header},
      {"x-goog-api-key", SecretNameKind::header},      {"X-Auth-Token", SecretNameKind::header},
      {"x-request-id", SecretNameKind::not_secret},    {"x-secret", SecretNameKind::secret},
      {"AUTH", SecretNameKind::secret},                {"client_secret", SecretNameKind::secret},
      {"db_passwd", SecretNameKind::secret},           {"Password", SecretNameKind::secret},
      {"aws_access_key_id", SecretNameKind::secret},   {"private-key", SecretNameKind::secret},
      {"credentials", SecretNameKind::secret},         {"refresh_token", SecretNameKind::secret},
      {"openai_api_key", SecretNameKind::secret},      {"monkey", SecretNameKind::not_secret},
      {"authority", SecretNameKind::not_secret},       {"keyboard", SecretNameKind::not_secret},
      {"", SecretNameKind::not_secret},                {"--", SecretNameKind::not_secret},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(redact::is_secret_name(c.name), c.kind) << c.name;
  }
}

struct RedactCase {
  const char* input;
  const char* expected;
};

// Each expected text is also fed back in: a second pass must change nothing.
TEST(RedactSecrets, MasksWholeValuesAndNothingElse) {
  const RedactCase cases[] = {
      // assignments, JSON members and headers (first pass)
      {"api_key=abc123 and more", "api_key=[REDACTED] and more"},
      {R"({"password": "hunter2", "user": "bob"})", R"({"password": "[REDACTED]", "user": "bob"})"},
      {"Authorization: Bearer abc.def-ghi", "Authorization: [REDACTED]"},
      {"authorization: basic dXNlcjpwYXNz; next", "authorization: [REDACTED] next"},  // the word after the header is masked whole
      {R"("Authorization":"Basic dXNlcjpw")", R"("Authorization":"[REDACTED]")"},
      {"max_tokens=512 tokens=512", "max_tokens=512 tokens=512"},
      {"token=512", "token=[REDACTED]"},
      {"token: Bearer abc", "token: [REDACTED]"},
      {"key: abc", "key: abc"},
      {"key=abc", "key=[REDACTED]"},
      {R"("key": "abc")", R"("key": "[REDACTED]")"},
      {R"('key':abc)", R"('key':[REDACTED])"},
      {"x-goog-api-key: AIzaXYZ", "x-goog-api-key: [REDACTED]"},
      {"X-Custom-Key: v1", "X-Custom-Key: [REDACTED]"},
      {"x-api-key k1", "x-api-key [REDACTED]"},
      {"Authorization abc", "Authorization [REDACTED]"},
      {"password abc", "password abc"},
      {"password: null, secret: true, token: false", "password: null, secret: true, token: false"},
      {R"(password: "abcd")", R"(password: "[REDACTED]")"},
      {R"(password: "")", R"(password: "")"},
      {"password=null", "password=[REDACTED]"},
      {"password=", "password="},
      {"password: ", "password: "},
      {R"(secret: {"a":1} after)", R"(secret: {"a":1} after)"},
      {R"(secret: [1,2])", R"(secret: [1,2])"},
      {R"(secret={"a":1} after)", R"(secret=[REDACTED] after)"},
            // the first pass keeps the quotes; the second sees name=value in one word and masks after "="
      {R"(client_secret='s3cr3t' rest)", R"(client_secret=[REDACTED] rest)"},
      {R"(token="a\"b" tail)", R"(token=[REDACTED] tail)"},
      {"url=https://h/p?access_token=abc&b=1", "url=https://h/p?access_token=[REDACTED]&b=1"},
      {"(password=abc)", "(password=[REDACTED]"},
      {"mypassword=abc", "mypassword=[REDACTED]"},
      // words (second pass)
      {"use sk-abc123 now", "use [REDACTED] now"},
      {"use SK-ABC123 now", "use [REDACTED] now"},
      {"keys xai-Q1 tvly-Q2 orv_live_Q3 orv_test_Q4 end", "keys [REDACTED] [REDACTED] [REDACTED] [REDACTED] end"},
      {"(sk-abc)", "[REDACTED]"},
      {"\xc3\xa9sk-abc", "\xc3\xa9sk-abc"},  // after the letter é: not a key
      {"task-abc risk-free", "task-abc risk-free"},
      {"Bearer abc", "Bearer [REDACTED]"},
      {"Bearer  abc", "Bearer  abc"},
      {"Bearer\xc2\xa0" "abc", "Bearer\xc2\xa0[REDACTED]"},
      {"header \"x-api-key: k2\"", "header \"x-api-key: [REDACTED]"},
      {"said authorization: abc", "said authorization: [REDACTED]"},
      {"bearer bearer x", "bearer [REDACTED] [REDACTED]"},
      // The word after a trigger, and a provider key before an "=", are
      // secrets whole: base64 padding leaves nothing of them in the clear.
      {"bearer a=b", "bearer [REDACTED]"},
      {"Bearer dXNlcjpwYXNz==", "Bearer [REDACTED]"},
      {"bearer abc=", "bearer [REDACTED]"},
      {"sk-abc123==", "[REDACTED]"},
      {"see sk-abc= now", "see [REDACTED] now"},
      {"url?x=sk-abc==", "url?x=[REDACTED]"},
      {"my.token=sk-abc", "my.token=[REDACTED]"},
      {"-password=x1", "-password=[REDACTED]"},
      // a file's path before its reason is no field: the reason stays
      {R"(error="could not read the token file /home/p/.local/state/avrel.token: No such file or directory")",
       R"(error="could not read the token file /home/p/.local/state/avrel.token: No such file or directory")"},
      {R"(C:\Users\Ana María\AppData\Local\AvrelATC\run\token: Access is denied)",
       R"(C:\Users\Ana María\AppData\Local\AvrelATC\run\token: Access is denied)"},
      {"auth.token: abc", "auth.token: [REDACTED]"},
      {"/run/avrel.token=abc", "/run/avrel.token=[REDACTED]"},
      {"/run/avrel.token: sk-abc1", "/run/avrel.token: [REDACTED]"},  // a provider key is masked wherever it is
      // the path's word ends where a masked value or word before it ended
      {"a=Auth://h/>b.Auth://h/c>", "a=Auth:[REDACTED]>b.Auth:[REDACTED]>"},
      {"a/sk-abc\xc2\xa0" "b.token: why", "[REDACTED]\xc2\xa0" "b.token: [REDACTED]"},
      // already masked text stays as it is
      {"password=[REDACTED]", "password=[REDACTED]"},
      {"Authorization: [REDACTED]", "Authorization: [REDACTED]"},
      {"Bearer [REDACTED]", "Bearer [REDACTED]"},
      {"", ""},
      {"nothing secret here", "nothing secret here"},
  };
  for (const RedactCase& c : cases) {
    const std::string once = redact::redact_secrets(c.input);
    EXPECT_EQ(once, c.expected) << "input: " << c.input;
    EXPECT_EQ(redact::redact_secrets(once), once) << "second pass changed: " << once;
  }
}

// A line is first proven clean by a scan for the words every rule needs; the
// proof must never pass a line that one of the rules would mask. Each case
// holds one such word in an otherwise clean line: in any ASCII case, with "-"
// or "_" inside a name, beside bytes that are not ASCII, before white space
// other than a space, and at the very end of the text.
TEST(RedactSecrets, TheQuickProofOfACleanLineMissesNoRule) {
  const RedactCase cases[] = {
      {"TOKEN=abc", "TOKEN=[REDACTED]"},
      {"to_ken=abc", "to_ken=[REDACTED]"},
      {"pass-word: abc", "pass-word: [REDACTED]"},
      {"Cred-Ential=abc", "Cred-Ential=[REDACTED]"},
      {"my.SECRET=abc", "my.SECRET=[REDACTED]"},
      {"x=1 AuTh=abc", "x=1 AuTh=[REDACTED]"},
      {"BeArEr abc", "BeArEr [REDACTED]"},
      {"see sk-", "see [REDACTED]"},
      {"xAI-1", "[REDACTED]"},
      {"pista 05 \xe2\x80\x94 TVLY-abc", "pista 05 \xe2\x80\x94 [REDACTED]"},
      {"Orv_Test_abc", "[REDACTED]"},
      {"caf\xc3\xa9 token=abc \xc3\xb1", "caf\xc3\xa9 token=[REDACTED] \xc3\xb1"},
      {"\xffpassword=abc", "\xffpassword=[REDACTED]"},
      {"circuit \xff key=abc", "circuit \xff key=[REDACTED]"},
      {"Bearer\nabc", "Bearer\n[REDACTED]"},
      {"bearer\x0b" "abc", "bearer\x0b[REDACTED]"},
      {"bearer\xe2\x80\x83" "abc", "bearer\xe2\x80\x83[REDACTED]"},
      {"\xe3\x80\x80" "bearer\xe3\x80\x80" "abc\xe3\x80\x80", "\xe3\x80\x80" "bearer\xe3\x80\x80[REDACTED]\xe3\x80\x80"},
      // pieces of the words that no rule reads
      {"to.ken=abc ke y=abc s k-abc bear er abc", "to.ken=abc ke y=abc s k-abc bear er abc"},
      {"circuit  event=downwind traffic_ahead=0 caf\xc3\xa9", "circuit  event=downwind traffic_ahead=0 caf\xc3\xa9"},
  };
  for (const RedactCase& c : cases) {
    EXPECT_EQ(redact::redact_secrets(c.input), c.expected) << "input: " << c.input;
    EXPECT_EQ(redact::redact_secrets_by_every_rule(c.input), c.expected) << "input: " << c.input;
  }
}

// The same words put at every byte of a line mixing ASCII, UTF-8 letters and
// white space, invalid bytes and "=": wherever they land (even inside a UTF-8
// sequence), something is masked and the quick path agrees with every rule.
TEST(RedactSecrets, AgreesWithEveryRuleWhereverASecretLands) {
  const std::string base = "circuit  event=downwind caf\xc3\xa9\xc2\xa0traffic\xe2\x80\x83" "ahead=0 \xff.";
  for (const std::string_view secret :
       {" token=v1 ", " BEARER v2 ", " Sk-v3 ", " to_ken=v4 ", " x-API-key v5 ", " orv_TEST_v6 "}) {
    for (std::size_t at = 0; at <= base.size(); ++at) {
      std::string line = base;
      line.insert(at, secret);
      const std::string quick = redact::redact_secrets(line);
      EXPECT_EQ(quick, redact::redact_secrets_by_every_rule(line)) << "line: " << line;
      EXPECT_NE(quick, line) << "nothing masked in: " << line;
    }
  }
}

TEST(RedactSecrets, CopiesUntouchedBytesExactlyIncludingInvalidUtf8) {
  static constexpr char in[] = "a\xff\xfe b\0c token=\x80\x81 tail\r\n";
  static constexpr char out[] = "a\xff\xfe b\0c token=[REDACTED] tail\r\n";
  const std::string input(in, sizeof in - 1);
  const std::string expected(out, sizeof out - 1);
  EXPECT_EQ(redact::redact_secrets(input), expected);
}

}  // namespace
