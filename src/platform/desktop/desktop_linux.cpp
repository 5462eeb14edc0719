/*
 * Starts programs, captures their output and answers a few questions about the user's session,
 * using POSIX calls, /proc and environment variables. Both ways of starting a program first
 * resolve its name through locate and then build the argument array in Argv, so a bare name that
 * is not on PATH fails before any process exists. Detached starts fork twice and learn of a failed
 * exec through a pipe, while output capture spawns one child and reads it to the end. The folder
 * picker is built on that capture.
 */
#include "avrel/platform/desktop.hpp"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace avrel::platform::desktop {
namespace {

namespace fs = std::filesystem;

std::error_code errno_code(int err) { return {err, std::system_category()}; }

// An empty variable counts as unset. The value is copied because a later change to the environment
// may invalidate getenv's pointer.
std::optional<std::string> set_variable(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return std::nullopt;
  return std::string(v);
}

// A bare name is found on PATH the way a shell would, without a shell.
std::expected<fs::path, std::error_code> locate(const fs::path& program) {
  // A path with a folder part is not checked here; if it is missing, the start itself reports
  // that.
  if (program.has_parent_path()) return program;
  const auto path = set_variable("PATH");
  std::string_view rest = path ? std::string_view(*path) : std::string_view("/usr/local/bin:/usr/bin:/bin");
  while (true) {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos and the whole rest is taken, so the last folder is still
    // tried before the loop ends: "/a:/b" gives "/a", then "/b".
    const std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      const fs::path candidate = fs::path(dir) / program;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
}

// The pointers lead into the strings of owned, so they are taken only once owned is complete: a
// later reallocation would leave them dangling. The object must outlive the exec or spawn that
// uses it.
struct Argv {
  std::vector<std::string> owned;
  std::vector<char*> pointers;
  Argv(const fs::path& program, std::span<const std::string> args) : owned{program.string()} {
    owned.insert(owned.end(), args.begin(), args.end());
    for (std::string& a : owned) pointers.push_back(a.data());
    pointers.push_back(nullptr);
  }
};

}  // namespace

// The bare name is enough, since locate later finds it on PATH; the folder choice has no meaning
// here.
fs::path system_program(std::string_view name, bool) { return fs::path(std::string(name)); }

std::expected<void, std::error_code> start_detached(const fs::path& given, std::span<const std::string> args,
                                                    const fs::path& working_folder, Launch) {
  const auto program = locate(given);
  if (!program) return std::unexpected(program.error());
  // Everything the child needs is prepared before fork: after it, only calls
  // that are safe between fork and exec are made.
  const std::string folder_text = working_folder.string();
  Argv argv(*program, args);

  // The grandchild reports a failed start through this pipe; a successful
  // exec closes it with nothing written.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  const pid_t child = ::fork();
  if (child < 0) {
    // Saved first, because the close calls may overwrite errno.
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
    // The middle process ends at once, reporting a failed second fork if there was one. It uses
    // _exit so that the parent's exit handlers and copied stdio buffers do not run or flush twice.
    if (grandchild != 0) {
      if (grandchild < 0) {
        const int err = errno;
        (void)!::write(pipe_fds[1], &err, sizeof err);
      }
      ::_exit(0);
    }
    // An empty folder keeps the caller's. The change comes before execv, so a relative program
    // path is resolved against the new folder.
    if (!folder_text.empty() && ::chdir(folder_text.c_str()) != 0) {
      const int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(127);
    }
    ::execv(argv.pointers[0], argv.pointers.data());
    const int err = errno;
    (void)!::write(pipe_fds[1], &err, sizeof err);
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // Reaps the middle process, which exits right after its fork, so this wait is short.
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int err = 0;
  ssize_t n = 0;
  // Blocks until no write end is left open, which is why ours is closed above. Zero bytes mean
  // that exec succeeded; a whole int is the errno of the step that failed.
  do {
    n = ::read(pipe_fds[0], &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(errno_code(err));
  return {};
}

std::expected<std::string, std::error_code> output_of(const fs::path& given, std::span<const std::string> args,
                                                      std::size_t limit) {
  const auto program = locate(given);
  if (!program) return std::unexpected(program.error());
  Argv argv(*program, args);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 lacks the close-on-exec flag, so the child keeps its standard output
  // while the original pipe ends close.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // posix_spawn returns the error number itself, so errno is not consulted.
  if (rc != 0) {
    ::close(fds[0]);
    return std::unexpected(errno_code(rc));
  }
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is read and dropped, so the child never blocks on a full pipe. With a
    // limit of 65536 and 65000 bytes held, a read of 4096 adds 536.
    const std::size_t room = limit - std::min(limit, out.size());
    out.append(buf, std::min(room, static_cast<std::size_t>(n)));
  }
  ::close(fds[0]);
  // The wait only reaps the child; its exit status does not affect the result.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return out;
}

std::optional<fs::path> own_program() {
  std::error_code ec;
  const fs::path link = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  const fs::path resolved = fs::canonical(link, ec);
  return ec ? link : resolved;
}

std::optional<std::string> preferred_ui_language() {
  // LANGUAGE is a preference list ("es_AR:en"); the others name one locale.
  if (const auto list = set_variable("LANGUAGE")) {
    // "es_AR:en" gives "es_AR"; a list starting with a colon gives an empty name and falls through
    // to the locale variables.
    const std::string first = list->substr(0, list->find(':'));
    if (!first.empty()) return first;
  }
  // In the locale system's own order of precedence; the value is returned whole, including any
  // encoding suffix.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto v = set_variable(name)) return v;
  }
  return std::nullopt;
}

std::optional<fs::path> pick_folder() {
  // The desktop's dialog program, when there is one.
  const std::string args[] = {"--file-selection", "--directory"};
  auto out = output_of("zenity", args, 64 * 1024);
  // No dialog program and a cancelled dialog, which prints nothing, both end as no choice.
  if (!out) return std::nullopt;
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  if (out->empty()) return std::nullopt;
  return fs::path(*out);
}

void use_parent_console() {}

}  // namespace avrel::platform::desktop
