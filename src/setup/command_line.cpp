/*
 * Turns the arguments into one of three actions, tried in a fixed order: print the version, remove
 * the plugin, or open the window. Finding the roots, removing folders and opening the window go
 * through Services, so run can be driven with other functions in their place.
 */
#include "avrel/setup/command_line.hpp"

#include <avrel/setup/build_info.hpp>
#include <avrel/setup/discovery.hpp>
#include <avrel/setup/installer.hpp>
#include <avrel/setup/path_text.hpp>

#include <algorithm>
#include <ostream>

namespace avrel::setup::command_line {
namespace {

// Whole arguments are compared, so "--post-update" does not also count as "--update", and unknown
// ones are ignored.
bool has(std::span<const std::string> args, std::string_view flag) {
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == flag; });
}

}  // namespace

Request parse(std::span<const std::string> args) {
  return Request{has(args, "--version"), has(args, "--uninstall-plugin"), has(args, "--post-update"),
                 has(args, "--update")};
}

Services system_services() {
  // With no window opener, these services carry out just the version and uninstall requests;
  // anything else ends with 1 in run.
  return Services{[] { return discovery::find_xplane_roots(); },
                  [](const std::filesystem::path& p) { return installer::remove_path(p); }, nullptr};
}

int run(std::span<const std::string> args, std::ostream& out, std::ostream& err, const Services& services) {
  const Request request = parse(args);
  // Comes first, so with "--version --uninstall-plugin" nothing is removed.
  if (request.version) {
    out << PROGRAM_NAME << ' ' << OWN_VERSION << '\n' << std::flush;
    return 0;
  }
  if (request.uninstall) {
    const auto report = installer::uninstall_everywhere(services.find_roots(), services.remove);
    for (const auto& folder : report.removed) out << "removed " << path_text(folder) << '\n';
    for (const auto& [folder, text] : report.failed) out << "could not remove " << path_text(folder) << ": " << text << '\n';
    if (report.removed.empty() && report.failed.empty()) out << "no AvrelATC plugin found\n";
    out << std::flush;
    // A failed removal is told by its "could not remove" line; the run itself
    // has done what it was asked, so it ends with 0 either way.
    return 0;
  }
  if (!services.open_window) {
    err << PROGRAM_NAME << " could not open its window: no window was given to this run." << '\n' << std::flush;
    return 1;
  }
  return services.open_window(request.post_update, request.update);
}

}  // namespace avrel::setup::command_line
