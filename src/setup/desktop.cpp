#include "avrel/setup/desktop.hpp"

#include <avrel/common/paths.hpp>
#include <avrel/ipc/settings.hpp>

#include <cerrno>
#include <cctype>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace avrel::setup::desktop {
namespace {

namespace fs = std::filesystem;

std::error_code errno_code(int err) { return {err, std::system_category()}; }

}  // namespace

std::expected<void, std::error_code> spawn_detached(const fs::path& program, std::span<const std::string> args,
                                                    const fs::path& working_folder) {
  // Everything the child needs is prepared before fork: after it, only calls
  // that are safe between fork and exec are made.
  const std::string program_text = program.string();
  const std::string folder_text = working_folder.string();
  std::vector<std::string> owned(args.begin(), args.end());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program_text.c_str()));
  for (std::string& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The grandchild reports a failed start through this pipe; a successful
  // exec closes it with nothing written.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::unexpected(errno_code(err));
  }
  if (child == 0) {
    ::close(pipe_fds[0]);
    ::setsid();
    // The second fork leaves the program to init, so nothing waits for it
    // and it leaves no zombie behind.
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int err = errno;
        (void)!::write(pipe_fds[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) {
      const int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::execv(program_text.c_str(), argv.data());
    const int err = errno;
    (void)!::write(pipe_fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n = 0;
  do {
    n = ::read(pipe_fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(errno_code(err));
  return {};
}

namespace {

// The opener is found on PATH the way a shell would, without a shell.
std::expected<fs::path, std::error_code> find_on_path(std::string_view name) {
  const auto path = common::paths::non_empty_var("PATH");
  std::string_view rest = path ? std::string_view(*path) : std::string_view("/usr/local/bin:/usr/bin:/bin");
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

std::expected<void, std::error_code> hand_to_opener(const std::string& argument) {
  const auto opener = find_on_path(OPENER);
  if (!opener) return std::unexpected(opener.error());
  const std::string args[] = {argument};
  return spawn_detached(*opener, args);
}

}  // namespace

std::expected<void, std::error_code> open_url(std::string_view address) {
  if (address.empty() || address.front() == '-') {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  for (const char c : address) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  return hand_to_opener(std::string(address));
}

std::expected<void, std::error_code> open_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  // An absolute form never starts with "-", so the opener cannot read it as an option.
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return std::unexpected(ec);
  return hand_to_opener(absolute.string());
}

std::string ui_language_from(std::string_view preferred) {
  std::string lang(ipc::settings::trim_white_space(preferred));
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lang == "es" || lang.starts_with("es-") || lang.starts_with("es_")) return "es";
  return "en";
}

std::string system_ui_language() {
  // LANGUAGE is a preference list ("es_AR:en"); the others name one locale.
  if (const auto list = common::paths::non_empty_var("LANGUAGE")) {
    const std::string_view first = std::string_view(*list).substr(0, list->find(':'));
    if (!first.empty()) return ui_language_from(first);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const auto v = common::paths::non_empty_var(name)) return ui_language_from(*v);
  }
  return "en";
}

}  // namespace avrel::setup::desktop
