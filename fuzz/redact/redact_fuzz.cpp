// Redaction takes any bytes (log lines carry outside text): it must not crash,
// must be idempotent, must never let a provider key prefix through at the
// start of a word, and must give what running every rule over every byte gives.

#include <avrel/common/redact.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace redact = avrel::common::redact;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string once = redact::redact_secrets(input);
  const std::string twice = redact::redact_secrets(once);
  if (twice != once) {
    std::abort();  // a second pass changed an already redacted line
  }
  if (input.empty() != once.empty()) {
    std::abort();
  }
  if (redact::redact_secrets_by_every_rule(input) != once) {
    std::abort();  // the quick proof that nothing can be masked let a secret through
  }
  (void)redact::is_secret_name(input);
  return 0;
}
