// The Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge) through
// libsecret. One item per target, looked up by its "target" attribute; the
// secret is stored as raw bytes so that a read sees exactly what was written.

#include <libsecret/secret.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>

#include "avrel/platform/credentials.hpp"

namespace avrel::platform::credentials {
namespace {

using common::secret::SecretString;

const SecretSchema* schema() {
  static const SecretSchema value = {
      "ai.avrelatc.Credential",
      SECRET_SCHEMA_NONE,
      {
          {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
  };
  return &value;
}

struct ErrorFree {
  void operator()(GError* e) const noexcept { g_error_free(e); }
};

// Failing to talk to the service (no session bus, no service) is
// "unreachable"; an answer that says no (locked, prompt dismissed) is "refused".
BackendError to_backend_error(GError* raw) {
  std::unique_ptr<GError, ErrorFree> error(raw);
  const bool transport = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR ||
                         error->domain == G_SPAWN_ERROR;
  return BackendError{transport ? BackendErrorKind::unreachable : BackendErrorKind::refused,
                      error->message != nullptr ? error->message : "unknown error"};
}

// GLib aborts the whole process when it cannot make a main context's wake-up
// descriptor ("Creating pipes for GWakeup"), or the bus connection's first
// worker. A local program that fills the descriptor table (connections to
// the core's port) must not turn that into a crash: the store is only called
// while a margin of descriptors can still be opened, and is otherwise
// unreachable for that call.
constexpr std::size_t kSpareDescriptors = 16;

// Counted, not probed: opening the margin to see whether it fits would, for a
// moment, take the last descriptors from the core's other threads (a
// connection accepted or a file opened just then would fail).
bool descriptors_to_spare() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) {
    // Only running out counts; a system without /proc leaves it to GLib.
    return errno != EMFILE && errno != ENFILE;
  }
  std::size_t open = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] != '.') ++open;  // the listing's own descriptor included
  }
  ::closedir(dir);
  const auto cap = static_cast<std::size_t>(limit.rlim_cur);
  // The listing's descriptor is free again now.
  const std::size_t in_use = open > 0 ? open - 1 : 0;
  return in_use < cap && cap - in_use >= kSpareDescriptors;
}

const BackendError& too_few_descriptors() {
  static const BackendError error{BackendErrorKind::unreachable,
                                  "too few file descriptors are free to reach it safely"};
  return error;
}

struct ResultUnref {
  void operator()(GAsyncResult* r) const noexcept { g_object_unref(r); }
};
using Result = std::unique_ptr<GAsyncResult, ResultUnref>;

void keep_result(GObject*, GAsyncResult* result, gpointer into) {
  *static_cast<GAsyncResult**>(into) = static_cast<GAsyncResult*>(g_object_ref(result));
}

// libsecret's blocking calls would each make a main context, and with it a
// wake-up descriptor, at the moment of the call: a descriptor another thread
// takes between the count above and that moment aborts the process. Every
// call here runs on one context instead, made once at the first call (after
// the count), so a call opens no wake-up descriptor of its own.
class CallContext {
 public:
  ~CallContext() {
    if (context_ != nullptr) g_main_context_unref(context_);
  }
  // Starts the call (given the callback and its data) and waits for its result.
  template <class Start>
  std::expected<Result, BackendError> run(Start&& start) {
    std::scoped_lock lock(mutex_);
    if (!descriptors_to_spare()) return std::unexpected(too_few_descriptors());
    if (context_ == nullptr) context_ = g_main_context_new();
    GAsyncResult* result = nullptr;
    g_main_context_push_thread_default(context_);
    start(&keep_result, &result);
    while (result == nullptr) g_main_context_iteration(context_, TRUE);
    g_main_context_pop_thread_default(context_);
    return Result(result);
  }

 private:
  std::mutex mutex_;
  GMainContext* context_ = nullptr;
};

class LibsecretBackend final : public CredentialBackend {
 public:
  std::expected<std::optional<SecretString>, BackendError> read(std::string_view target) override {
    const std::string t(target);
    auto done = calls_.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_password_lookup(schema(), nullptr, ready, data, "target", t.c_str(), nullptr);
    });
    if (!done) return std::unexpected(done.error());
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_finish(done->get(), &error);
    if (error != nullptr) return std::unexpected(to_backend_error(error));
    if (value == nullptr) return std::optional<SecretString>{};
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    std::optional<SecretString> out{SecretString(std::string_view(bytes, length))};
    secret_value_unref(value);  // libsecret keeps values in memory it wipes
    return out;
  }

  std::expected<void, BackendError> write(std::string_view target, std::string_view user,
                                          std::string_view secret) override {
    const std::string t(target);
    const std::string u(user);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    auto done = calls_.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_password_store_binary(schema(), SECRET_COLLECTION_DEFAULT, t.c_str(), value, nullptr, ready, data,
                                   "target", t.c_str(), "user", u.c_str(), nullptr);
    });
    secret_value_unref(value);
    if (!done) return std::unexpected(done.error());
    GError* error = nullptr;
    const gboolean ok = secret_password_store_finish(done->get(), &error);
    if (error != nullptr) return std::unexpected(to_backend_error(error));
    if (!ok) return std::unexpected(BackendError{BackendErrorKind::refused, "the item was not stored"});
    return {};
  }

  std::expected<void, BackendError> remove(std::string_view target) override {
    const std::string t(target);
    auto done = calls_.run([&](GAsyncReadyCallback ready, gpointer data) {
      secret_password_clear(schema(), nullptr, ready, data, "target", t.c_str(), nullptr);
    });
    if (!done) return std::unexpected(done.error());
    GError* error = nullptr;
    (void)secret_password_clear_finish(done->get(), &error);
    if (error != nullptr) return std::unexpected(to_backend_error(error));
    return {};
  }

  std::string_view name() const noexcept override { return "libsecret"; }

 private:
  CallContext calls_;
};

}  // namespace

std::unique_ptr<CredentialBackend> make_libsecret_backend() { return std::make_unique<LibsecretBackend>(); }

}  // namespace avrel::platform::credentials
