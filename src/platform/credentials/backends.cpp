/*
 * Provides an in-memory credential store, a fallback for systems without a store, and the choice
 * of the backend the process uses. The in-memory store takes its mutex in each operation and can
 * be told to fail reads or writes with a given error. A missing credential is not an error:
 * reading it succeeds with an empty optional, and removing it succeeds too.
 */
#include "avrel/platform/credentials.hpp"

namespace avrel::platform::credentials {

using common::secret::SecretString;

std::expected<std::optional<SecretString>, BackendError> MemoryBackend::read(std::string_view target) {
  std::lock_guard lock(mutex_);
  if (read_error_) return std::unexpected(*read_error_);
  const auto it = entries_.find(target);
  if (it == entries_.end()) return std::optional<SecretString>{};
  // The caller gets a clone, so the stored secret stays in place for later reads.
  return std::optional<SecretString>{it->second.secret.clone()};
}

std::expected<void, BackendError> MemoryBackend::write(std::string_view target, std::string_view user,
                                                       std::string_view secret) {
  std::lock_guard lock(mutex_);
  if (write_error_) return std::unexpected(*write_error_);
  // Counted after the injected failure is checked, so refused writes do not show in write_count;
  // removals are not counted either.
  ++writes_;
  // Creates the entry or reuses the existing one, so a second write to the same target replaces
  // both user and secret.
  auto& entry = entries_[std::string(target)];
  entry.user = std::string(user);
  entry.secret = SecretString(secret);
  return {};
}

std::expected<void, BackendError> MemoryBackend::remove(std::string_view target) {
  std::lock_guard lock(mutex_);
  // Removal fails with the same injected error as writing. Passing nullopt to fail_writes lifts it
  // for both.
  if (write_error_) return std::unexpected(*write_error_);
  if (const auto it = entries_.find(target); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemoryBackend::fail_reads(std::optional<BackendError> error) {
  std::lock_guard lock(mutex_);
  read_error_ = std::move(error);
}

void MemoryBackend::fail_writes(std::optional<BackendError> error) {
  std::lock_guard lock(mutex_);
  write_error_ = std::move(error);
}

std::size_t MemoryBackend::write_count() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

std::optional<std::string> MemoryBackend::user_of(std::string_view target) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(target);
  if (it == entries_.end()) return std::nullopt;
  return it->second.user;
}

std::size_t MemoryBackend::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

namespace {

// Behaves as an empty store that cannot be filled: reads find nothing, removals succeed, and only
// a write reports that storage is unsupported.
class UnsupportedBackend final : public CredentialBackend {
 public:
  std::expected<std::optional<SecretString>, BackendError> read(std::string_view) override {
    return std::optional<SecretString>{};
  }
  std::expected<void, BackendError> write(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(BackendError{BackendErrorKind::unsupported, {}});
  }
  std::expected<void, BackendError> remove(std::string_view) override { return {}; }
  std::string_view name() const noexcept override { return "none"; }
};

}  // namespace

std::unique_ptr<CredentialBackend> make_unsupported_backend() { return std::make_unique<UnsupportedBackend>(); }

#if !defined(AVREL_HAVE_LIBSECRET)
// A null result tells system_backend to try the next candidate.
std::unique_ptr<CredentialBackend> make_libsecret_backend() { return nullptr; }
#endif
#if !defined(AVREL_HAVE_WINCRED)
std::unique_ptr<CredentialBackend> make_windows_backend() { return nullptr; }
#endif

CredentialBackend& system_backend() {
  // Chosen once, on the first call, and kept for the rest of the process. The last candidate is
  // never null, so the dereference below always has an object.
  static const std::unique_ptr<CredentialBackend> backend = [] {
    if (auto b = make_windows_backend()) return b;
    if (auto b = make_libsecret_backend()) return b;
    return make_unsupported_backend();
  }();
  return *backend;
}

}  // namespace avrel::platform::credentials
