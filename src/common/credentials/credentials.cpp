/*
 * Reads, checks, writes and deletes service keys through a platform backend, and looks keys up in
 * an in-memory map of providers. Each store operation builds its entry name from one fixed prefix,
 * so reading, writing and deleting meet the same entry. Writing reports its errors to the caller,
 * while reading turns an error into "no key" plus a log line and deleting swallows it. The only
 * state kept here is the text of the last logged read failure, shared by all stores in the
 * process.
 */
#include "avrel/common/credentials.hpp"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include <avrel/common/log.hpp>

#include "avrel/common/text.hpp"

namespace avrel::common::credential_store {
namespace {

constexpr std::string_view target_prefix = "ai.avrelatc:";

using common::text::is_white_space;
using platform::credentials::BackendError;
using platform::credentials::BackendErrorKind;

// The system's text is carried over only for unreachable and refused; the sentence for unsupported
// has no place for it.
CredentialError to_credential_error(const BackendError& error) {
  switch (error.kind) {
    case BackendErrorKind::unreachable:
      return CredentialError{CredentialErrorKind::unreachable, error.text};
    case BackendErrorKind::refused:
      return CredentialError{CredentialErrorKind::refused, error.text};
    case BackendErrorKind::unsupported:
      break;
  }
  return CredentialError{CredentialErrorKind::unsupported, {}};
}

// A store that cannot be read counts as holding no key; the log says so once
// for each reason rather than on every read (the status asks often).
void note_unreadable(const BackendError& error) {
  // Only the latest reason is remembered, so failures A, A, B, A log three lines. The lock covers
  // just the comparison and is released before logging.
  static std::mutex mutex;
  static std::string last;
  std::string text = describe_error(to_credential_error(error));
  {
    std::lock_guard lock(mutex);
    if (text == last) return;
    last = text;
  }
  common::logging::warn("avrel::credentials", "the credential store is unavailable; no key is read from it",
                        {{"error", text}});
}

}  // namespace

// Begin starts at the text's size to mean that nothing but white space has been seen. For " ab "
// it becomes 1 and end becomes 3, which gives "ab". White space inside the text stays.
std::optional<std::string_view> trim_valid_utf8(std::string_view text) noexcept {
  // One pass: validate, and note where the first and last non-space characters are.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = common::text::sequence_length(text, i);
    // One malformed sequence anywhere rejects the whole text, even after good characters.
    if (n == 0) return std::nullopt;
    std::size_t next = i;
    const auto cp = static_cast<std::uint32_t>(common::text::next_code_point(text, next));
    if (!is_white_space(cp)) {
      if (begin == text.size()) begin = i;
      end = i + n;
    }
    i += n;
  }
  // Empty or all-white text yields an empty view, which differs from the none given for invalid
  // UTF-8.
  if (begin >= end) return std::string_view{};
  return text.substr(begin, end - begin);
}

std::string describe_error(const CredentialError& error) {
  switch (error.kind) {
    case CredentialErrorKind::empty:
      return "the key is empty";
    case CredentialErrorKind::bad_character:
      return "the key contains a character that cannot be stored (space, quote, backslash or newline) — check it "
             "was pasted whole";
    case CredentialErrorKind::unreachable:
      return "could not reach the credential store: " + error.detail;
    case CredentialErrorKind::refused:
      return "the credential store refused the item: " + error.detail;
    case CredentialErrorKind::unsupported:
      return "this operating system has no supported credential store yet";
  }
  // Reached only by a value outside the enumeration, since each listed kind returns above.
  return "this operating system has no supported credential store yet";
}

std::u16string target_name(std::string_view key_name) {
  const std::string narrow = target_name_utf8(key_name);
  // Key names are ASCII; anything else is widened byte by byte and will not
  // match a stored entry, which reads as "no key".
  return std::u16string(narrow.begin(), narrow.end());
}

std::string target_name_utf8(std::string_view key_name) {
  std::string out(target_prefix);
  out.append(key_name);
  return out;
}

// Nothing is trimmed here, so a key pasted with a trailing space is refused rather than shortened.
std::expected<void, CredentialError> check_key(std::string_view key) {
  if (key.empty()) return std::unexpected(CredentialError{CredentialErrorKind::empty, {}});
  for (char c : key) {
    const auto u = static_cast<unsigned char>(c);
    // Codes 33 to 126 are "!" to "~". The bytes of a non-ASCII character are all above 126, so
    // such a character is refused too.
    if (u < 33 || u > 126 || c == '"' || c == '\\') {
      return std::unexpected(CredentialError{CredentialErrorKind::bad_character, {}});
    }
  }
  if (key.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(CredentialError{CredentialErrorKind::bad_character, {}});
  }
  return {};
}

std::optional<SecretString> CredentialStore::read_key(std::string_view key_name) const {
  auto stored = backend_->read(target_name_utf8(key_name));
  // A failed read is logged, whereas an entry that simply does not exist returns none silently
  // below.
  if (!stored) {
    note_unreadable(stored.error());
    return std::nullopt;
  }
  if (!stored->has_value()) return std::nullopt;
  const auto trimmed = trim_valid_utf8((*stored)->view());
  if (!trimmed || trimmed->empty()) return std::nullopt;
  // The trimmed view points into the stored secret, which ends with this function, so the result
  // must be its own SecretString.
  return SecretString(*trimmed);  // the untrimmed copy wipes itself on return
}

// This performs a full read, so it blocks as one, may log a failure, and counts an entry of only
// white space as no key.
bool CredentialStore::has_key(std::string_view key_name) const { return read_key(key_name).has_value(); }

std::expected<void, CredentialError> CredentialStore::write_item(std::string_view key_name,
                                                                 std::string_view key) const {
  // The check comes first, so a refused key never reaches the backend and leaves an existing entry
  // as it was.
  if (auto ok = check_key(key); !ok) return ok;
  auto written = backend_->write(target_name_utf8(key_name), key_name, key);
  if (written) return {};
  return std::unexpected(to_credential_error(written.error()));
}

void CredentialStore::delete_key(std::string_view key_name) const noexcept {
  // Building the entry name allocates and may throw; in a noexcept function an escaping exception
  // would end the process.
  try {
    (void)backend_->remove(target_name_utf8(key_name));
  } catch (...) {
    // Deleting ignores every failure.
  }
}

// Only names in the provider table are visited, so the EFB account key stays. An entry that cannot
// be read, or is blank after trimming, is not deleted.
void CredentialStore::forget_provider_keys() const {
  for (const auto& provider : providers) {
    if (has_key(provider.name)) delete_key(provider.name);
  }
}

// The store keeps only a pointer to the backend, so copies of it share one backend, which has to
// outlive them.
CredentialStore system_store() { return CredentialStore(platform::credentials::system_backend()); }

}  // namespace avrel::common::credential_store

namespace avrel::common::credentials {

// The map keeps its own secret and the caller gets a clone, which stays valid after the map
// changes.
std::optional<SecretString> provider_key(const ProviderKeys& keys, std::string_view provider) {
  const auto it = keys.find(provider);
  if (it == keys.end()) return std::nullopt;
  return it->second.key.clone();
}

std::string_view source_name(KeySource source) noexcept {
  switch (source) {
    case KeySource::efb: return "efb";
    case KeySource::store: return "store";
    case KeySource::environment: return "environment";
  }
  return "environment";
}

}  // namespace avrel::common::credentials
