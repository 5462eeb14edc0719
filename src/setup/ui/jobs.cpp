/*
 * Turns update and installer results into the window's own outcome types and moves job messages
 * from worker threads to the window. Work passed to start_job is counted on the JobChannel, runs
 * detached and reports through a send function that queues a message and then asks for a repaint.
 * One mutex guards both the queue and the count of running jobs, and one condition variable wakes
 * waiters for either. The job counts as ended only after its body returns, so its messages are
 * queued by the time the count drops.
 */
#include "avrel/setup/ui/jobs.hpp"

#include <avrel/platform/thread.hpp>
#include <avrel/setup/path_text.hpp>

#include <type_traits>
#include <utility>

namespace avrel::setup::ui {
namespace {

class UnavailableUpdates final : public UpdateService {
 public:
  // Only the detail sentence is given, so why stays no_answer and status stays 0.
  CheckOutcome check() override { return Unreachable{"this build cannot fetch the release manifest yet."}; }
  std::filesystem::path download_folder(std::string_view version) override {
    return self_update::temporary_folder() / ("avrelatc-setup-" + std::string(version));
  }
  std::expected<std::filesystem::path, UpdateError> download(
      const self_update::OfferedDownload&, const std::filesystem::path&,
      const std::function<void(std::uint64_t, std::uint64_t)>&) override {
    return std::unexpected(UpdateError{UpdateError::Kind::other, "this build cannot download updates yet."});
  }
  std::expected<void, UpdateError> start_installer(const std::filesystem::path&) override {
    return std::unexpected(UpdateError{UpdateError::Kind::other, "this build cannot start an installer yet."});
  }
};

// The release site itself: the signed manifest, the checked download and the
// detached installer of the setup program's own update functions.
class ReleaseUpdates final : public UpdateService {
 public:
  CheckOutcome check() override {
    return std::visit(
        [](const auto& outcome) -> CheckOutcome {
          using T = std::decay_t<decltype(outcome)>;
          if constexpr (std::is_same_v<T, self_update::Available>) {
            return Available{outcome.offer};
          } else if constexpr (std::is_same_v<T, self_update::UpToDate>) {
            return UpToDate{};
          } else {
            // The detail stays empty here; the cause travels as why and status, from which a text
            // can be chosen in the window's language.
            return Unreachable{{}, outcome.why, outcome.status};
          }
        },
        self_update::fetch_manifest());
  }
  std::filesystem::path download_folder(std::string_view version) override {
    return self_update::download_folder(version);
  }
  std::expected<std::filesystem::path, UpdateError> download(
      const self_update::OfferedDownload& download, const std::filesystem::path& folder,
      const std::function<void(std::uint64_t, std::uint64_t)>& progress) override {
    auto file = self_update::download_update(download, folder, progress);
    if (!file) return std::unexpected(update_error_for(file.error()));
    return std::move(*file);
  }
  std::expected<void, UpdateError> start_installer(const std::filesystem::path& installer) override {
    auto started = self_update::start_installer(installer);
    if (!started) return std::unexpected(update_error_for(started.error()));
    return {};
  }
};

}  // namespace

UpdateError update_error_for(const self_update::UpdateError& error) {
  using K = self_update::UpdateError::Kind;
  UpdateError out;
  // Three kinds keep a counterpart of their own; the rest fall to other, so a new kind in
  // self_update lands there without an error from the compiler.
  out.kind = error.kind == K::SizeMismatch   ? UpdateError::Kind::size_mismatch
             : error.kind == K::HashMismatch ? UpdateError::Kind::hash_mismatch
             : error.kind == K::DownloadFailed ? UpdateError::Kind::download
                                               : UpdateError::Kind::other;
  out.text = self_update::describe_update_error(error);
  return out;
}

std::shared_ptr<UpdateService> unavailable_update_service() { return std::make_shared<UnavailableUpdates>(); }
std::shared_ptr<UpdateService> release_update_service() { return std::make_shared<ReleaseUpdates>(); }

PluginJobFailure plugin_job_failure(const installer::InstallError& error) {
  return std::visit(
      [&](const auto& e) -> PluginJobFailure {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, installer::XPlaneRunning>) {
          return {PluginJobFailure::Kind::xplane_running, {}};
        } else if constexpr (std::is_same_v<T, installer::PayloadMissing>) {
          // The text is the payload's path here, not a sentence, so whoever shows it has to put
          // words around it.
          return {PluginJobFailure::Kind::payload_missing, path_text(e.payload)};
        } else {
          return {PluginJobFailure::Kind::other, installer::describe_install_error(error)};
        }
      },
      error);
}

void JobChannel::send(JobMessage message) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(message));
  }
  // Waiters for messages and waiters for jobs share this condition variable, so notify_all is
  // needed: waking just one could pick a thread whose own condition is still false.
  changed_.notify_all();
}

std::optional<JobMessage> JobChannel::try_receive() {
  std::lock_guard lock(mutex_);
  // An empty queue gives none at once without blocking, so a caller can loop until none to drain
  // it, oldest message first.
  if (queue_.empty()) return std::nullopt;
  JobMessage message = std::move(queue_.front());
  queue_.pop_front();
  return message;
}

bool JobChannel::wait_for_message(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping and after each wake, so a message already queued
  // returns true at once and a job's end does not pass for a message.
  return changed_.wait_for(lock, limit, [&] { return !queue_.empty(); });
}

std::size_t JobChannel::running_jobs() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool JobChannel::wait_for_jobs(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return running_ == 0; });
}

void JobChannel::job_started() {
  std::lock_guard lock(mutex_);
  // No notify here: a higher count cannot make either wait condition true.
  ++running_;
}

void JobChannel::job_ended() {
  {
    std::lock_guard lock(mutex_);
    // Must pair with exactly one job_started; the count is unsigned, so an extra call at 0 would
    // wrap round and wait_for_jobs would keep timing out.
    --running_;
  }
  changed_.notify_all();
}

void start_job(const std::shared_ptr<JobChannel>& channel, const RepaintFn& repaint,
               std::function<void(const std::function<void(JobMessage)>& send)> body) {
  // Counted before the thread exists, so wait_for_jobs cannot see zero between this call and the
  // thread's first step.
  channel->job_started();
  // Captured by value because the thread outlives this call; the shared pointer keeps the channel
  // alive until the job is done.
  auto run = [channel, repaint, body = std::move(body)] {
    // Refers to the captures of the running job, so a body must not keep send for use after it
    // returns.
    const std::function<void(JobMessage)> send = [&](JobMessage message) {
      channel->send(std::move(message));
      if (repaint) repaint();
    };
    body(send);
    channel->job_ended();
  };
  // Nothing joins a job: closing the window ends the program and any job.
  // Without a thread the job still runs, with the window waiting for it.
  if (!platform::thread::start_detached(run)) run();
}

}  // namespace avrel::setup::ui
