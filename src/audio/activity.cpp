/*
 * Sends timestamped activity lines to the attached plugin session, from whichever thread posts
 * them. All functions share one process-wide slot: the switch and the clock are atomics, and the
 * mutex guards the session link. A post goes nowhere unless activity is enabled and a session is
 * attached.
 */
#include <avrel/audio/activity.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include <avrel/audio/clock.hpp>

namespace avrel::audio {
namespace {

struct ActivitySlot {
  std::atomic<bool> enabled{false};
  std::atomic<Clock*> clock{nullptr};
  std::mutex m;
  std::optional<PluginSender> link;
};

ActivitySlot& activity_slot() {
  static ActivitySlot slot;
  return slot;
}

}  // namespace

namespace activity {

void set_enabled(bool on) noexcept { activity_slot().enabled.store(on); }
bool enabled() noexcept { return activity_slot().enabled.load(); }
// Keeps the address alone, so the clock must outlive later posts. Until this is called, posts use
// system_clock().
void set_clock(Clock& clock) noexcept { activity_slot().clock.store(&clock); }

void attach_session(PluginSender sender) {
  // Declared before the lock so that it is destroyed after the unlock: the previous sender's
  // destructor then runs without the mutex held.
  std::optional<PluginSender> old;
  auto& slot = activity_slot();
  std::lock_guard lock(slot.m);
  old = std::exchange(slot.link, std::move(sender));
}

void detach_session() {
  std::optional<PluginSender> old;
  auto& slot = activity_slot();
  std::lock_guard lock(slot.m);
  old.swap(slot.link);
}

void post_owned(std::string_view kind, std::string text) {
  auto& slot = activity_slot();
  if (!slot.enabled.load()) {
    return;
  }
  // The link is copied under the lock and called outside it, so a slow send does not block
  // attaching or detaching. A post already past this point can still reach a session that has just
  // been detached.
  std::optional<PluginSender> link;
  {
    std::lock_guard lock(slot.m);
    link = slot.link;
  }
  if (!link) {
    return;
  }
  Clock* clock = slot.clock.load();
  const std::uint64_t at = (clock != nullptr ? *clock : system_clock()).unix_ms();
  ipc::CoreToPlugin message = ipc::Activity{at, std::string(kind), std::move(text)};
  (void)(*link)(message);  // a full or closed queue drops the line
}

void post(std::string_view kind, std::string_view text) {
  // Checked here as well as in post_owned, so that a disabled post does not pay for the string
  // copy.
  if (!activity_slot().enabled.load()) {
    return;
  }
  post_owned(kind, std::string(text));
}

}  // namespace activity

}  // namespace avrel::audio
