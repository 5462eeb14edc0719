/*
 * Drives the setup window frame by frame in a test, with the outside world replaced by fields the
 * test sets. A test fills those fields, calls start() to build the state from services(), then
 * runs frames; the result of a background job takes effect in a later frame. start() must come
 * before frame(), settle() or quiet(), which use the app without checking that it exists.
 */
#pragma once
// A window state over a scratch folder: its own data folder, X-Plane roots,
// payload, an in-memory credential store and stand-ins for every service.
#include <avrel/platform/credentials.hpp>
#include <avrel/setup/ui/app.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "fake_shell.hpp"

namespace avrel::setup::ui::testing {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The Resources folder alone satisfies the is_xplane_root check in services().
inline void make_xplane_root(const fs::path& root) {
  fs::create_directories(root / "Resources" / "plugins");
  write_file(root / "X-Plane-x86_64", "");
}

// The version goes into the JSON unescaped, so it must hold no quote or backslash.
inline void make_plugin(const fs::path& folder, const std::string& version) {
  write_file(folder / "version.json", "{\"version\":\"" + version + "\"}");
  write_file(folder / "lin_x64" / "AvrelATC.xpl", "plugin " + version);
}

// Answers checks with a set outcome; downloads report progress and succeed.
class StandInUpdates final : public UpdateService {
 public:
  // Blocks the calling job while checks are held. A held check is counted only once it is let go,
  // and it returns the outcome set by then, not the one set when it began.
  CheckOutcome check() override {
    std::unique_lock lock(mutex);
    released.wait(lock, [&] { return !hold; });
    ++checks;
    return outcome;
  }
  // Keeps later checks waiting until release().
  void hold_checks() {
    std::lock_guard lock(mutex);
    hold = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      hold = false;
    }
    released.notify_all();
  }
  // Only names a path; neither this nor download() creates anything there.
  fs::path download_folder(std::string_view version) override { return fs::path("/nonexistent") / version; }
  std::expected<fs::path, UpdateError> download(const self_update::OfferedDownload& d, const fs::path& folder,
                                                const std::function<void(std::uint64_t, std::uint64_t)>& progress) override {
    // Reports one step, half the size rounded down (500 of 1001), before taking the lock, so the
    // callback runs without the mutex held. The callback must not be empty.
    progress(d.bytes / 2, d.bytes);
    std::lock_guard lock(mutex);
    ++downloads;
    // A download that is set to fail has already been counted.
    if (download_error) return std::unexpected(*download_error);
    return folder / "setup.exe";
  }
  std::expected<void, UpdateError> start_installer(const fs::path&) override { return {}; }

  std::mutex mutex;
  std::condition_variable released;
  bool hold = false;
  CheckOutcome outcome = UpToDate{};
  std::optional<UpdateError> download_error;
  int checks = 0;
  int downloads = 0;
};

class AppFixture : public ::testing::Test {
 protected:
  AppFixture() {
    std::random_device rd;
    scratch = fs::temp_directory_path() / ("avrel-setup-ui-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(scratch);
    data_dir = scratch / "data";
    payload = scratch / "payload";
    root_a = scratch / "X-Plane 12";
    root_b = scratch / "Other X-Plane";
    make_xplane_root(root_a);
    make_xplane_root(root_b);
    make_plugin(payload, "2.41.0");
  }
  ~AppFixture() override {
    // Jobs may still call services that reach into this fixture, so they must end before its
    // fields go. A test that never called start() has no app to wait for.
    if (app) {
      EXPECT_TRUE(app->jobs->wait_for_jobs(std::chrono::seconds(10)));
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }

  // Lambdas that capture this read the fields at each call, so a test can change the roots,
  // language or clocks after start(). The paths are copied when this runs.
  Services services() {
    Services s{common::credential_store::CredentialStore(backend)};
    s.data_dir = data_dir;
    s.settings_path = data_dir / "settings.conf";
    s.setup_conf_path = data_dir / "setup.conf";
    s.payload_folder = payload;
    s.system_language = [this] { return system_language; };
    s.find_roots = [this] { return roots; };
    s.is_xplane_root = [](const fs::path& p) { return fs::is_directory(p / "Resources"); };
    s.xplane_running = [running = running] { return running->load(); };
    s.start_xplane = [](const fs::path&) -> std::expected<void, std::error_code> { return {}; };
    s.open_url = [this](std::string_view a) -> std::expected<void, std::error_code> {
      std::lock_guard lock(opened_mutex);
      opened.emplace_back(a);
      return {};
    };
    s.open_folder = [](const fs::path&) -> std::expected<void, std::error_code> { return {}; };
    s.probe_ollama = [this] { return ollama_answer; };
    s.remove_data_folder = [dir = data_dir]() { return installer::remove_path(dir); };
    s.updates = updates;
    s.steady_now = [this] { return steady; };
    s.wall_now = [this] { return wall; };
    return s;
  }

  SetupApp& start(bool post_update = false, bool update = false) {
    // Calling start() again builds a new state over the same scratch folder, so it finds whatever
    // files the earlier one left.
    app = std::make_unique<SetupApp>(init_state(services(), post_update, update, nullptr));
    return *app;
  }

  // One frame with the planned input.
  void frame() {
    shell.new_frame();
    update_frame(*app, shell);
    shell.finish_frame();
  }

  // Frames until the predicate holds, waiting for job messages in between.
  template <class Pred>
  bool frames_until(Pred pred) {
    // The predicate is tested after each frame, so at least one frame runs. With 200 waits of at
    // most 50 ms, the waiting ends after about 10 seconds.
    for (int i = 0; i < 200; ++i) {
      frame();
      if (pred()) return true;
      app->jobs->wait_for_message(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Lets every started job finish and applies its message.
  void settle() {
    // A held update check would run into this time limit, so release() comes first. On failure the
    // assertion leaves only this function, without the frame.
    ASSERT_TRUE(app->jobs->wait_for_jobs(std::chrono::seconds(10)));
    frame();
  }

  // Start-up's update check and the first running poll answered and applied,
  // so no later job result changes the state a test sets.
  void quiet() {
    // The frame that ends the first call can start another job; the second call waits for that one
    // and applies it.
    settle();
    settle();
  }

  fs::path scratch, data_dir, payload, root_a, root_b;
  // Empty until a test fills it: root_a and root_b exist on disk but are not found by themselves.
  std::vector<fs::path> roots;
  std::string system_language = "en";
  std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
  ollama_probe::ProbeResult ollama_answer = ollama_probe::NotRunning{};
  std::shared_ptr<StandInUpdates> updates = std::make_shared<StandInUpdates>();
  platform::credentials::MemoryBackend backend;
  // Both clocks stand still until a test moves them.
  std::chrono::steady_clock::time_point steady{std::chrono::hours(1)};
  std::chrono::system_clock::time_point wall{std::chrono::sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours(10)};
  std::mutex opened_mutex;
  std::vector<std::string> opened;
  FakeShell shell;
  // Declared last so that it is destroyed first, while the fields its services use still exist.
  std::unique_ptr<SetupApp> app;
};

}  // namespace avrel::setup::ui::testing
