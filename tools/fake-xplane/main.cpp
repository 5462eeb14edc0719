// fake-xplane: loads a plug-in into the fake host, enables it, flies it for a
// while in virtual time, asks it for its diagnostics, takes it down and prints
// everything it wrote to X-Plane's log.
//
//   fake-xplane PLUGIN.xpl [--profile full|"missing names"|"no sim/atc"] [--seconds N] [--no-sound] [--real-time]
//               [--click "MENU ITEM"]... [--xplane-root DIR] [--until-file FILE]
//
// --click chooses that item of the plug-in's menu after the flight, before the
// diagnostics (such as "Open AvrelATC Setup..."). --xplane-root is X-Plane's
// own folder as XPLMGetSystemPath gives it, for a plug-in installed under its
// Resources/plugins. --until-file ends the flight as soon as FILE exists (at
// most --seconds), and the log's lines are then printed as they come, so a
// program driving the host can wait on what the plug-in says and say when
// it has seen enough.

#include <avrel/common/path_text.hpp>
#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/platform/environment.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {
constexpr const char* kUsage =
    "usage: fake-xplane PLUGIN.xpl [--profile NAME] [--seconds N] [--no-sound] [--real-time] [--click ITEM] "
    "[--xplane-root DIR]\n"
    "                   [--until-file FILE]\n";
}  // namespace

// The command line as Unicode text (a plug-in under any user's name).
int main() {
  const std::vector<std::string> args = avrel::platform::environment::arguments();
  const std::size_t argc = args.size();
  using avrel::fake_xplane::FakeHost;
  using avrel::fake_xplane::Profile;
  std::string path;
  Profile profile = Profile::full;
  float seconds = 5.0F;
  bool sound = true;
  bool real_time = false;
  std::vector<std::string> clicks;
  std::string xplane_root;
  std::string until_file;
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string_view arg = args[i];
    if (arg == "--profile" && i + 1 < argc) {
      const auto p = avrel::fake_xplane::profile_from_name(args[++i]);
      if (!p) {
        std::fprintf(stderr, "unknown profile %s (full, \"missing names\", \"no sim/atc\")\n", args[i].c_str());
        return 2;
      }
      profile = *p;
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::strtof(args[++i].c_str(), nullptr);
    } else if (arg == "--real-time") {
      real_time = true;  // with AVREL_CORE_PATH naming AvrelCore, the plug-in talks to a real core
    } else if (arg == "--click" && i + 1 < argc) {
      clicks.emplace_back(args[++i]);
    } else if (arg == "--xplane-root" && i + 1 < argc) {
      xplane_root = args[++i];
    } else if (arg == "--until-file" && i + 1 < argc) {
      until_file = args[++i];
    } else if (arg == "--no-sound") {
      sound = false;
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  if (path.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  FakeHost& host = FakeHost::get();
  host.reset(profile);
  host.grant_symbols(sound, true);
  host.set_real_time(real_time);
  if (!xplane_root.empty()) host.set_system_path(xplane_root);
  if (!host.load(path)) {
    std::fprintf(stderr, "the plug-in at %s could not be loaded and started.\n", path.c_str());
    return 1;
  }
  std::printf("loaded %s (%s): %s\n", host.plugin_name().c_str(), host.plugin_signature().c_str(),
              host.plugin_description().c_str());
  std::size_t printed = 0;
  const auto print_new_lines = [&] {
    const auto lines = host.log();
    for (; printed < lines.size(); ++printed) std::fputs(lines[printed].text.c_str(), stdout);
    std::fflush(stdout);
  };
  host.enable();
  if (until_file.empty()) {
    host.run_for(seconds);
  } else {
    const std::filesystem::path until = avrel::common::text::path_of_text(until_file);
    std::error_code ec;
    constexpr float STEP_S = 0.1F;
    for (float flown = 0; flown < seconds && !std::filesystem::exists(until, ec); flown += STEP_S) {
      host.run_for(STEP_S);
      print_new_lines();
    }
  }
  for (const auto& item : clicks) {
    if (!host.click_menu(host.plugin_name(), item)) std::printf("the menu has no item %s\n", item.c_str());
    host.run_for(0.5F);
  }
  host.click_menu(host.plugin_name(), "Write diagnostics to Log.txt");
  std::printf("avrelatc/version = %s, flight_phase = %d, frame_ms = %.4f\n",
              host.get_bytes("avrelatc/version", 0, 64).c_str(), host.get_int("avrelatc/status/flight_phase"),
              static_cast<double>(host.get_float("avrelatc/status/frame_ms")));
  host.disable();
  host.stop();
  host.unload();
  print_new_lines();
  return 0;
}
