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
  // No word of the result starts with a provider key's prefix (white space
  // here is only ASCII's, where every word the redaction reads starts too).
  for (std::size_t at = 0; at < once.size(); ++at) {
    if (at > 0 && once[at - 1] != ' ' && once[at - 1] != '\t' && once[at - 1] != '\n' && once[at - 1] != '\r') {
      continue;
    }
    for (std::string_view prefix : redact::PROVIDER_KEY_PREFIXES) {
      if (once.size() - at < prefix.size()) continue;
      bool same = true;
      for (std::size_t k = 0; k < prefix.size() && same; ++k) {
        const char c = once[at + k];
        same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == prefix[k];
      }
      if (same) std::abort();  // a provider key let through
    }
  }
  (void)redact::is_secret_name(input);
  return 0;
}
