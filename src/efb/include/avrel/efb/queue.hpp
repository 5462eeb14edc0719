#pragma once
// The session upload queue: summaries of flown sessions waiting on disk in
// efb-queue/ until the Orvane EFB accepts them, with the in-memory state the
// upload pass keeps beside them (back-off per session, pass state, key flags).
// Every file is written whole through a temporary file and a rename, so a
// crash leaves each file in its old or its new form.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/session_snapshot.hpp"

namespace avrel::efb::queue {

inline constexpr std::size_t queue_session_cap = 20;
inline constexpr std::uint64_t queue_byte_cap = 4'194'304;
inline constexpr std::size_t journal_cap = 20;
inline constexpr std::size_t rejected_cap = 20;
inline constexpr std::uint32_t refusal_limit = 3;
inline constexpr std::uint64_t resend_after_s = 300;
inline constexpr std::uint64_t journal_abandoned_after_s = 900;
inline constexpr std::uint64_t temp_file_stale_after_s = 3600;
inline constexpr std::uint64_t recovery_scan_every_s = 60;

struct UploadPassState {
  std::uint32_t failure_count = 0;
  std::uint64_t retry_not_before = 0;       // Unix seconds, 0 = none
  std::uint64_t rate_limit_not_before = 0;  // Unix seconds, 0 = none
  std::uint64_t last_answer_count = 0;
};

struct SessionSendState {
  std::uint64_t due_at = 0;  // Unix seconds; an in-progress summary waits until then
  bool held = false;         // refused in this run; not sent again until the next start
  bool operator==(const SessionSendState&) const = default;
};

struct QueuedSession {
  std::string id;
  std::string started_at;
  std::string bytes;  // the file as the scan read it; mark_sent compares against it
  session::SessionSnapshot snapshot;
};

// One queue per EFB link, shared by the link's tasks. Four locks, each taken
// alone: files, back-off map, pass state, current session.
class SessionQueue {
 public:
  SessionQueue(std::filesystem::path dir, std::function<std::uint64_t()> answer_count_source);
  SessionQueue(const SessionQueue&) = delete;
  SessionQueue& operator=(const SessionQueue&) = delete;

  const std::filesystem::path& dir() const noexcept { return dir_; }
  std::uint64_t answer_count() const { return answer_count_source_ ? answer_count_source_() : 0; }

  // Exclusive access to the pass state for as long as the value lives.
  struct StateAccess {
    std::unique_lock<std::mutex> lock;
    UploadPassState& state;
    UploadPassState* operator->() const noexcept { return &state; }
  };
  StateAccess lock_state() { return StateAccess{std::unique_lock(pass_mutex_), pass_state_}; }

  // The back-off map, read or changed under its lock.
  template <typename F>
  decltype(auto) with_send_states(F&& f) {
    std::lock_guard guard(send_mutex_);
    return std::forward<F>(f)(send_states_);
  }
  std::optional<SessionSendState> send_state(std::string_view id);

  std::atomic<bool> key_rejected{false};
  std::atomic<bool> key_rejection_logged{false};

  // Internals shared by the free operations below.
  std::mutex& file_mutex() noexcept { return file_mutex_; }
  std::mutex& current_mutex() noexcept { return current_mutex_; }
  std::optional<std::string>& current_slot() noexcept { return current_; }
  std::atomic<std::uint64_t>& tmp_counter() noexcept { return tmp_counter_; }
  std::atomic<std::uint64_t>& last_recovery_scan() noexcept { return last_recovery_scan_; }

 private:
  std::filesystem::path dir_;
  std::function<std::uint64_t()> answer_count_source_;
  std::mutex pass_mutex_;
  UploadPassState pass_state_;
  std::mutex send_mutex_;
  std::map<std::string, SessionSendState, std::less<>> send_states_;
  std::mutex current_mutex_;
  std::optional<std::string> current_;
  std::atomic<std::uint64_t> tmp_counter_{0};
  std::atomic<std::uint64_t> last_recovery_scan_{0};
  std::mutex file_mutex_;
};

void set_current_session(SessionQueue& q, std::string id);
std::optional<std::string> current_session(SessionQueue& q);

// Queues the newest snapshot of its session. Fails with BadSessionId,
// UnreadableAnswer or QueueNotWritten.
std::expected<void, EfbError> enqueue_snapshot(SessionQueue& q, const session::SessionSnapshot& snapshot);
// The readable queued summaries, the flight that started first at the front;
// files that do not parse are set aside in rejected/.
std::vector<QueuedSession> scan_entries(SessionQueue& q);
void mark_sent(SessionQueue& q, const QueuedSession& entry, std::uint64_t now);
// True when the session went to rejected/ (third refusal), false when it stays.
bool record_refusal(SessionQueue& q, std::string_view id, std::string_view reason);
void forget_session(SessionQueue& q, std::string_view id);
void recover_abandoned_journals(SessionQueue& q, std::uint64_t now);
void trim_rejected(SessionQueue& q);
std::size_t pending_count(const SessionQueue& q);
std::size_t waiting_count(SessionQueue& q);

// Seconds to wait after the attempt-th failure in a row, spread by the seed.
std::uint64_t retry_delay(std::uint32_t attempt, std::string_view seed);

// Create or truncate, write all, flush to disk, close, rename over the target.
// Removes nothing on failure. The error is a sentence naming the file.
std::expected<void, std::string> write_temp_then_rename(const std::filesystem::path& temporary,
                                                        const std::filesystem::path& target, std::string_view bytes);
// The queue's atomic write: the temporary name ".<name>.<pid>.<n>.tmp" beside
// the target; the temporary file is removed after a failure.
std::expected<void, std::string> write_atomically(SessionQueue& q, const std::filesystem::path& target,
                                                  std::string_view bytes);

// (session id, extension) of a regular file named "<id>.json", "<id>.sent" or
// "<id>.refusals"; none for anything else.
std::optional<std::pair<std::string, std::string>> parse_file_name(const std::filesystem::path& path);

// Last modification in whole Unix seconds; 0 when unreadable or before 1970.
std::uint64_t modified_unix_s(const std::filesystem::path& path) noexcept;
// Whether the path names a regular file itself (a link to one does not count).
bool is_plain_file(const std::filesystem::path& path) noexcept;

}  // namespace avrel::efb::queue
