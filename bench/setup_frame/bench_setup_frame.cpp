// The settings page's frames as a pilot meets them (job drain, panels, 26 rows
// in seven cards, no vsync), with software OpenGL under Xvfb: a frame where
// nothing changed, which is laid out and compared but not painted; a frame
// where the page's notice came or went, which is painted (cleared, rasterised
// and shown) where the page moved; and a frame where only the notice's text
// changed, painted on that line alone. Beside them a painted frame of one
// label, the floor that the toolkit and the painter cost. Goals: each under
// 4 ms a frame, the first painting nothing and the others every frame.
#include <avrel/platform/credentials.hpp>
#include <avrel/setup/ui/app.hpp>
#include <avrel/setup/ui/gui_window.hpp>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <map>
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

// Painted frames per iteration, beside the benchmark's name: what the window
// did, so a figure of a frame that was not painted is never taken for a
// painted one.
std::map<std::string, double> g_painted_share;

template <typename Draw>
void frames(benchmark::State& state, const char* name, Draw draw) {
  Bench* b = bench();
  if (!b->window) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  // The first frame of each kind is painted: it follows another picture.
  draw(b, false);
  const std::uint64_t painted_before = b->window->frames_painted();
  std::uint64_t frames_laid = 0;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    draw(b, flip);
    ++frames_laid;
  }
  g_painted_share[name] =
      frames_laid == 0 ? 0.0
                       : static_cast<double>(b->window->frames_painted() - painted_before) / static_cast<double>(frames_laid);
}

// Nothing on the page changes between frames (input that changes nothing, a
// poll's timer): laid out, compared, not painted.
void BM_settings_page_idle(benchmark::State& state) {
  frames(state, "BM_settings_page_idle", [](Bench* b, bool) {
    b->window->frame([&](Shell& shell) { update_frame(*b->app, shell); }, false);
  });
}
BENCHMARK(BM_settings_page_idle)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A setting changed and saved: the page's notice comes and goes in every
// frame, so every frame is painted.
void BM_settings_page_changed(benchmark::State& state) {
  frames(state, "BM_settings_page_changed", [](Bench* b, bool flip) {
    if (flip) {
      b->app->settings_notice = Notice{Notice::Kind::done, "Saved."};
    } else {
      b->app->settings_notice.reset();
    }
    b->window->frame([&](Shell& shell) { update_frame(*b->app, shell); }, false);
  });
}
BENCHMARK(BM_settings_page_changed)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A notice stays and its text changes in every frame (a job's progress, say):
// the page around it stays where it is, so only the notice's line changed.
void BM_settings_page_notice_text(benchmark::State& state) {
  frames(state, "BM_settings_page_notice_text", [](Bench* b, bool flip) {
    b->app->settings_notice = Notice{Notice::Kind::done, flip ? "Saved." : "Saved again."};
    b->window->frame([&](Shell& shell) { update_frame(*b->app, shell); }, false);
  });
}
BENCHMARK(BM_settings_page_notice_text)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor the toolkit and the painter cost: a frame of one short label
// that changes every frame, painted every time.
void BM_empty_frame(benchmark::State& state) {
  frames(state, "BM_empty_frame", [](Bench* b, bool flip) {
    b->window->frame(
        [flip](Shell& shell) {
          PanelLayout panel;
          panel.fill = palette::PANEL;  // the cleared colour: no fill painted
          shell.begin_panel(panel);
          shell.label(flip ? "a" : "b");
          shell.end_panel();
        },
        false);
  });
}
BENCHMARK(BM_empty_frame)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const std::string idle = "BM_settings_page_idle";
  const std::string changed = "BM_settings_page_changed";
  const std::string notice_text = "BM_settings_page_notice_text";
  const std::string empty = "BM_empty_frame";
  // Every goal prints its verdict; a missed goal (or no figure to judge) fails the run.
  bool met = true;
  std::size_t judged = 0;
  const auto judge = [&](const std::string& name, const char* what, double goal_ms, double painted_share) {
    if (!reporter.real.contains(name) || !g_painted_share.contains(name)) return;
    ++judged;
    const double painted = g_painted_share[name];
    const bool ok = reporter.real[name] < goal_ms && painted == painted_share;
    met = met && ok;
    fmt::print("{}: {:.3f} ms a frame (window thread CPU {:.3f} ms), {:.0f} % of frames painted "
               "(goal: under {} ms, {:.0f} % painted) — {}\n",
               what, reporter.real[name], reporter.cpu[name], 100.0 * painted, goal_ms, 100.0 * painted_share,
               ok ? "met" : "MISSED");
  };
  fmt::print("\n");
  if (reporter.real.contains(empty)) {
    fmt::print("floor: a painted frame of one label {:.3f} ms (window thread CPU {:.3f} ms)\n", reporter.real[empty],
               reporter.cpu[empty]);
  }
  judge(idle, "settings page, nothing changed", 4.0, 0.0);
  judge(changed, "settings page, its notice changed", 4.0, 1.0);
  judge(notice_text, "settings page, its notice's text changed", 4.0, 1.0);
  if (judged != 3) {
    met = false;
    fmt::print("settings page: no figure to judge — MISSED\n");
  }
  if (Bench* b = bench(); b->app) {
    b->app->jobs->wait_for_jobs(std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(b->folder, ec);
  }
  return met ? 0 : 1;
}
