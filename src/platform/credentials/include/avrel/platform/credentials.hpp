#pragma once
// The system's per-user secret store, reduced to what the credential store
// needs: one generic entry per target name, holding a user name and a secret
// blob. Every call is a blocking system call; run it off the async runtime.

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/secret.hpp"

namespace avrel::platform::credentials {

enum class BackendErrorKind : std::uint8_t {
  unreachable,  // the store could not be reached (no service, no session bus)
  refused,      // the store answered and refused
  unsupported,  // this build has no system store
};

struct BackendError {
  BackendErrorKind kind;
  std::string text;  // the system's own words, or the call and its error code
};

class CredentialBackend {
 public:
  virtual ~CredentialBackend() = default;
  // The secret blob's bytes, none when there is no entry for the target.
  virtual std::expected<std::optional<common::secret::SecretString>, BackendError> read(std::string_view target) = 0;
  // Creates or replaces the entry.
  virtual std::expected<void, BackendError> write(std::string_view target, std::string_view user,
                                                  std::string_view secret) = 0;
  // Removing a missing entry is no error.
  virtual std::expected<void, BackendError> remove(std::string_view target) = 0;
  // A short name for log lines ("memory", "libsecret", "wincred", "none").
  virtual std::string_view name() const noexcept = 0;
};

// An in-memory store for tests; its secrets are wiped when replaced or removed.
class MemoryBackend final : public CredentialBackend {
 public:
  std::expected<std::optional<common::secret::SecretString>, BackendError> read(std::string_view target) override;
  std::expected<void, BackendError> write(std::string_view target, std::string_view user,
                                          std::string_view secret) override;
  std::expected<void, BackendError> remove(std::string_view target) override;
  std::string_view name() const noexcept override { return "memory"; }

  // Test helpers: make every later call of a kind fail with this error (none
  // to stop), count the writes, look at an entry's user name.
  void fail_reads(std::optional<BackendError> error);
  void fail_writes(std::optional<BackendError> error);
  std::size_t write_count() const;
  std::optional<std::string> user_of(std::string_view target) const;
  std::size_t size() const;

 private:
  struct Entry {
    std::string user;
    common::secret::SecretString secret;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
  std::optional<BackendError> read_error_;
  std::optional<BackendError> write_error_;
  std::size_t writes_ = 0;
};

// Answers every read with "no entry" and every write with unsupported.
std::unique_ptr<CredentialBackend> make_unsupported_backend();

// The Secret Service through libsecret, items kept in the default collection
// under the schema "ai.avrelatc.Credential". None when this build has no libsecret.
std::unique_ptr<CredentialBackend> make_libsecret_backend();

// Windows Credential Manager generic credentials. None on other systems.
std::unique_ptr<CredentialBackend> make_windows_backend();

// The process's system store: Credential Manager on Windows, the Secret
// Service where libsecret is built in, otherwise the unsupported backend.
CredentialBackend& system_backend();

}  // namespace avrel::platform::credentials
