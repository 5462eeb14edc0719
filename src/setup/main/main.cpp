// avrelatc-setup: --version and --uninstall-plugin run without a window;
// anything else opens the setup window.
#include <avrel/platform/desktop.hpp>
#include <avrel/platform/environment.hpp>
#include <avrel/platform/file_io.hpp>
#include <avrel/setup/build_info.hpp>
#include <avrel/setup/command_line.hpp>
#include <avrel/setup/ui/app.hpp>
#include <avrel/setup/ui/gui_window.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace {

int open_window(bool post_update, bool update) {
  using namespace avrel::setup;
  auto window = ui::GuiWindow::open(ui::WindowOptions{.title = std::string(PROGRAM_NAME)});
  if (!window) {
    std::cerr << PROGRAM_NAME << " could not open its window: " << window.error() << "\n";
    return 1;
  }
  ui::SetupApp app = ui::init_state(ui::system_services(), post_update, update, (*window)->repaint_request());
  while (!(*window)->should_close()) {
    (*window)->frame([&](ui::Shell& shell) { ui::update_frame(app, shell); });
  }
  return 0;
}

}  // namespace

// The command line comes from the system as Unicode text, never through
// main's argv, which Windows gives in the ANSI code page.
int main() {
  avrel::platform::desktop::use_parent_console();
  // The lines end in "\n" as written, not in the C runtime's CR LF.
  avrel::platform::file_io::stdout_as_bytes();
  std::vector<std::string> args = avrel::platform::environment::arguments();
  if (!args.empty()) args.erase(args.begin());
  auto services = avrel::setup::command_line::system_services();
  services.open_window = open_window;
  return avrel::setup::command_line::run(args, std::cout, std::cerr, services);
}
