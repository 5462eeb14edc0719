// Windows Credential Manager: one generic credential per target, persisted on
// the local machine, the secret blob holding the key's bytes as given.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincred.h>

#include <limits>
#include <string>

#include "avrel/platform/credentials.hpp"

namespace avrel::platform::credentials {
namespace {

using common::secret::SecretString;

// Target and user names are ASCII (the store checks them), so widening is a copy.
std::wstring widen(std::string_view text) { return std::wstring(text.begin(), text.end()); }

// Holds no state of its own, so each call goes straight to the system and is complete in itself.
// Any failure other than a missing entry is reported as refused, with the call's name and error
// code as text.
class WindowsBackend final : public CredentialBackend {
 public:
  std::expected<std::optional<SecretString>, BackendError> read(std::string_view target) override {
    const std::wstring t = widen(target);
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(t.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
      const DWORD code = GetLastError();
      // A missing entry is an ordinary answer: the expected succeeds and holds an empty optional.
      if (code == ERROR_NOT_FOUND) return std::optional<SecretString>{};
      return std::unexpected(BackendError{BackendErrorKind::refused, "CredReadW error " + std::to_string(code)});
    }
    // The blob has no terminating zero, so its length must come from CredentialBlobSize.
    std::optional<SecretString> out{SecretString(std::string_view(
        reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize))};
    // Must come before CredFree: afterwards the memory is no longer ours, and the secret would be
    // left in it.
    common::secret::wipe(credential->CredentialBlob, credential->CredentialBlobSize);
    CredFree(credential);
    return out;
  }

  std::expected<void, BackendError> write(std::string_view target, std::string_view user,
                                          std::string_view secret) override {
    // CredentialBlobSize is a DWORD, so the cast below would cut a larger size: 4294967301 bytes
    // would be stored as 5.
    if (secret.size() > std::numeric_limits<DWORD>::max()) {
      return std::unexpected(BackendError{BackendErrorKind::refused, "the key is too long"});
    }
    // Not const, because CREDENTIALW takes mutable pointers. It only points at these strings, so
    // both must live until CredWriteW returns.
    std::wstring t = widen(target);
    std::wstring u = widen(user);
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = t.data();
    credential.UserName = u.data();
    credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
    // The cast only satisfies the field's type; CredWriteW reads the blob and does not change it.
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(secret.data()));
    // The entry outlasts the logon session but does not roam to the user's other machines.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    if (!CredWriteW(&credential, 0)) {
      const DWORD code = GetLastError();
      return std::unexpected(BackendError{BackendErrorKind::refused, "CredWriteW error " + std::to_string(code)});
    }
    return {};
  }

  std::expected<void, BackendError> remove(std::string_view target) override {
    const std::wstring t = widen(target);
    if (CredDeleteW(t.c_str(), CRED_TYPE_GENERIC, 0)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_NOT_FOUND) return {};
    return std::unexpected(BackendError{BackendErrorKind::refused, "CredDeleteW error " + std::to_string(code)});
  }

  std::string_view name() const noexcept override { return "wincred"; }
};

}  // namespace

std::unique_ptr<CredentialBackend> make_windows_backend() { return std::make_unique<WindowsBackend>(); }

}  // namespace avrel::platform::credentials
#endif  // _WIN32
