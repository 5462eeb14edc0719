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

struct SimWriteSlot {
  std::mutex m;
  std::optional<PluginSender> link;
  std::vector<std::string> ended;
};

SimWriteSlot& sim_write_slot() {
  static SimWriteSlot slot;
  return slot;
}

}  // namespace

namespace activity {

void set_enabled(bool on) noexcept { activity_slot().enabled.store(on); }
bool enabled() noexcept { return activity_slot().enabled.load(); }
void set_clock(Clock& clock) noexcept { activity_slot().clock.store(&clock); }

void attach_session(PluginSender sender) {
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
  if (!activity_slot().enabled.load()) {
    return;
  }
  post_owned(kind, std::string(text));
}

}  // namespace activity

namespace sim_writes {

void attach_plugin(PluginSender sender) {
  std::optional<PluginSender> old;
  auto& slot = sim_write_slot();
  std::lock_guard lock(slot.m);
  for (std::string& run : slot.ended) {
    ipc::CoreToPlugin message = ipc::TransitEnded{std::move(run)};
    (void)sender(message);
  }
  slot.ended.clear();
  old = std::exchange(slot.link, std::move(sender));
}

void detach_plugin() {
  std::optional<PluginSender> old;
  auto& slot = sim_write_slot();
  std::lock_guard lock(slot.m);
  old.swap(slot.link);
}

bool send(ipc::CoreToPlugin message) {
  auto& slot = sim_write_slot();
  std::lock_guard lock(slot.m);
  return slot.link && (*slot.link)(message) == SendOutcome::Sent;
}

void run_ended(std::string run_id) {
  auto& slot = sim_write_slot();
  std::lock_guard lock(slot.m);
  if (slot.link) {
    ipc::CoreToPlugin message = ipc::TransitEnded{run_id};
    if ((*slot.link)(message) == SendOutcome::Sent) {
      return;
    }
  }
  slot.ended.push_back(std::move(run_id));
}

}  // namespace sim_writes
}  // namespace avrel::audio
