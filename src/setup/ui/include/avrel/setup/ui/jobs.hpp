#pragma once
// Background jobs: each runs on a thread of its own with copies of its inputs
// and sends exactly one final message over the one job channel; the window's
// thread drains the channel every frame.
#include <avrel/setup/installer.hpp>
#include <avrel/setup/ollama_probe.hpp>
#include <avrel/setup/release_check.hpp>
#include <avrel/setup/update_download.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace avrel::setup::ui {

// The release check's outcome.
struct UpToDate {};
struct Available {
  self_update::UpdateOffer offer;
};
struct Unreachable {
  std::string detail;
  self_update::Unreachable::Why why = self_update::Unreachable::Why::no_answer;
  std::uint16_t status = 0;  // the site's answer, for `status`
};
using CheckOutcome = std::variant<UpToDate, Available, Unreachable>;

// Why an update download or installer start failed.
struct UpdateError {
  enum class Kind : std::uint8_t { size_mismatch, hash_mismatch, download, other };
  Kind kind = Kind::other;
  std::string text;
};

// The release fetch, the download and the installer hand-off, behind one
// interface so the window works before those services exist and tests can
// stand in for them.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  virtual CheckOutcome check() = 0;
  virtual std::filesystem::path download_folder(std::string_view version) = 0;
  virtual std::expected<std::filesystem::path, UpdateError> download(
      const self_update::OfferedDownload& download, const std::filesystem::path& folder,
      const std::function<void(std::uint64_t, std::uint64_t)>& progress) = 0;
  virtual std::expected<void, UpdateError> start_installer(const std::filesystem::path& installer) = 0;
};

// Answers every check as unreachable and refuses downloads: this build has no
// release fetch yet.
std::shared_ptr<UpdateService> unavailable_update_service();
// The release site through the setup program's release check, download and
// installer start.
std::shared_ptr<UpdateService> release_update_service();
// The window's form of a download or installer failure: its kind and the
// sentence the update functions give for it.
UpdateError update_error_for(const self_update::UpdateError& error);

// A plug-in job's failure, as the window shows it.
struct PluginJobFailure {
  enum class Kind : std::uint8_t { xplane_running, payload_missing, other };
  Kind kind = Kind::other;
  std::string text;  // the installer's description, for other
};
PluginJobFailure plugin_job_failure(const installer::InstallError& error);
using PluginJobResult = std::optional<PluginJobFailure>;  // none: success

namespace message {
struct UpdateChecked {
  CheckOutcome outcome;
};
struct DownloadProgress {
  std::uint64_t done = 0;
  std::uint64_t expected = 0;
};
struct Installing {};
struct DownloadFinished {
  std::optional<UpdateError> error;  // none: the installer was started
};
struct XPlaneRunning {
  bool running = false;
};
struct PluginInstalled {
  PluginJobResult result;
};
struct PluginRemoved {
  PluginJobResult result;
};
struct OllamaTested {
  ollama_probe::ProbeResult result;
};
}  // namespace message

using JobMessage = std::variant<message::UpdateChecked, message::DownloadProgress, message::Installing,
                                message::DownloadFinished, message::XPlaneRunning, message::PluginInstalled,
                                message::PluginRemoved, message::OllamaTested>;

// Unbounded, many senders, one receiver. Shared by the window and every job.
class JobChannel {
 public:
  void send(JobMessage message);
  std::optional<JobMessage> try_receive();
  // Waits at most `limit` for a message to be waiting; true when one is.
  bool wait_for_message(std::chrono::milliseconds limit);
  // Jobs whose threads have not ended yet.
  std::size_t running_jobs() const;
  // Waits at most `limit` for every job thread to end; true when they have.
  bool wait_for_jobs(std::chrono::milliseconds limit);

  void job_started();
  void job_ended();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<JobMessage> queue_;
  std::size_t running_ = 0;
};

// Thread-safe request for another frame.
using RepaintFn = std::function<void()>;

// Starts `body` on a thread of its own; the body gets the channel and sends
// its messages itself; after each one a repaint is asked for.
void start_job(const std::shared_ptr<JobChannel>& channel, const RepaintFn& repaint,
               std::function<void(const std::function<void(JobMessage)>& send)> body);

}  // namespace avrel::setup::ui
