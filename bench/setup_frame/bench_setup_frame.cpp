// One whole frame of the settings page (job drain, panels, 26 rows in seven
// cards, render and buffer swap, no vsync) beside an empty frame of the same
// window, which is the floor that the toolkit and the painter cost. Goal: the
// settings page under 4 ms a frame with software OpenGL under Xvfb.
#include <avrel/platform/credentials.hpp>
#include <avrel/setup/ui/app.hpp>
#include <avrel/setup/ui/gui_window.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "../support/collect_times.hpp"

namespace {

using namespace avrel::setup::ui;
namespace fs = std::filesystem;

struct Bench {
  std::unique_ptr<GuiWindow> window;
  std::unique_ptr<SetupApp> app;
  avrel::platform::credentials::MemoryBackend backend;
  fs::path folder;
};

Bench* bench() {
  static Bench* b = [] {
    auto* made = new Bench;
    auto window = GuiWindow::open(WindowOptions{.vsync = false});
    if (!window) {
      fmt::print(stderr, "no window: {}\n", window.error());
      return made;
    }
    made->window = std::move(*window);
    made->folder = fs::temp_directory_path() / "avrel-bench-setup-frame";
    fs::create_directories(made->folder);
    Services s(avrel::common::credential_store::CredentialStore(made->backend));
    s.data_dir = made->folder;
    s.settings_path = made->folder / "settings.conf";
    s.setup_conf_path = made->folder / "setup.conf";
    s.payload_folder = made->folder / "payload";
    s.find_roots = [] { return std::vector<fs::path>{}; };
    s.is_xplane_root = [](const fs::path&) { return false; };
    s.xplane_running = [] { return false; };
    s.updates = unavailable_update_service();
    s.steady_now = [] { return std::chrono::steady_clock::now(); };
    s.wall_now = [] { return std::chrono::system_clock::now(); };
    made->app = std::make_unique<SetupApp>(init_state(std::move(s), false, false, made->window->repaint_request()));
    made->app->page = Page::settings;
    return made;
  }();
  return b;
}

void BM_settings_page(benchmark::State& state) {
  Bench* b = bench();
  if (!b->window) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    b->window->frame([&](Shell& shell) { update_frame(*b->app, shell); }, false);
  }
}
BENCHMARK(BM_settings_page)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_empty_frame(benchmark::State& state) {
  Bench* b = bench();
  if (!b->window) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  for (auto _ : state) {
    b->window->frame([](Shell&) {}, false);
  }
}
BENCHMARK(BM_empty_frame)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const std::string page = "BM_settings_page";
  const std::string empty = "BM_empty_frame";
  bool met = false;
  if (reporter.real.contains(page) && reporter.real.contains(empty)) {
    met = reporter.real[page] < 4.0;
    fmt::print("\nsettings page {:.3f} ms a frame beside an empty frame {:.3f} ms (goal: under 4 ms) — {}\n",
               reporter.real[page], reporter.real[empty], met ? "met" : "missed");
    fmt::print("window thread CPU: settings page {:.3f} ms beside an empty frame {:.3f} ms\n", reporter.cpu[page],
               reporter.cpu[empty]);
  }
  if (Bench* b = bench(); b->app) {
    b->app->jobs->wait_for_jobs(std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(b->folder, ec);
  }
  // A missed goal (or no figure to judge) fails the run, as every benchmark's does.
  return met ? 0 : 1;
}
