// Logging as a whole process sets it up: the probe program calls init under a
// chosen environment, logs, and exits; the test reads standard error and files.
#include <avrel/common/log_format.hpp>

#include "secret_samples.hpp"
#include "temp_folder.hpp"
#include "../../support/private_files.hpp"
#include "../../support/run_program.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <map>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct ProbeRun {
  std::optional<int> exit_code;  // none when it did not exit by itself
  std::string err;               // what the probe wrote to standard error
};

constexpr const char* CLEARED[] = {"APPDATA", "USERPROFILE", "HOME", "AVREL_LOG", "AVREL_LOG_DEFAULT", "AVREL_LOG_FILE"};

using Env = std::map<std::string, std::optional<std::string>>;  // none: unset

#ifndef _WIN32
std::string drain(int fd) {
  std::string out;
  char buf[4096];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// The probe with standard error on a terminal.
ProbeRun run_probe_on_terminal(const Env& env) {
  int read_end = -1;
  int write_end = -1;
  if (::openpty(&read_end, &write_end, nullptr, nullptr, nullptr) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const char* name : CLEARED) ::unsetenv(name);
    for (const auto& [name, value] : env) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
    }
    ::dup2(write_end, STDERR_FILENO);
    ::close(read_end);
    ::close(write_end);
    ::execl(AVREL_LOG_PROBE, AVREL_LOG_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(write_end);
  ProbeRun run;
  run.err = drain(read_end);  // a terminal reports EIO once the child has gone
  ::close(read_end);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}
#endif

// Runs the probe with the logging variables cleared and `env` applied;
// standard error goes to a pipe.
ProbeRun run_probe(const Env& env) {
  avrel::test::EnvChanges changes;
  for (const char* name : CLEARED) changes[name] = std::nullopt;
  for (const auto& [name, value] : env) changes[name] = value;
  avrel::test::ProgramRun run = avrel::test::run_program(avrel::test::beside_this_program("common_log_probe"), changes);
  return ProbeRun{run.exit_code, std::move(run.err)};
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

using LogProcessTest = TempFolderTest;

// A relaunch keeps the log of the run before it (the crash that caused the
// relaunch is in there): that file becomes generation 1, the older ones move
// on and only the oldest goes.
TEST_F(LogProcessTest, DefaultFileStartsANewGenerationKeepingThePreviousRun) {
  const fs::path data = dir_ / "roaming" / "AvrelATC";
  fs::create_directories(data);
  std::ofstream(data / "avrel-core.log", std::ios::binary) << "previous run\n";
  for (int n = 1; n <= 3; ++n) std::ofstream(data / ("avrel-core.log." + std::to_string(n))) << "old " << n;
  const ProbeRun run = run_probe({{"APPDATA", (dir_ / "roaming").string()}});
  ASSERT_EQ(run.exit_code, 0);
  const std::string log = read(data / "avrel-core.log");
  EXPECT_FALSE(contains(log, "previous run"));
  EXPECT_EQ(read(data / "avrel-core.log.1"), "previous run\n");
  EXPECT_EQ(read(data / "avrel-core.log.2"), "old 1");
  EXPECT_EQ(read(data / "avrel-core.log.3"), "old 2");
  EXPECT_FALSE(fs::exists(data / "avrel-core.log.4"));
  EXPECT_TRUE(contains(log, "  CORE  SYSTEM   INFO   probe info line  n=1\n"));
  EXPECT_TRUE(contains(log, "  CORE  ATC      WARN   probe warn line\n"));
  EXPECT_TRUE(contains(log, "  CORE  NET      ERROR  probe error line\n"));
  EXPECT_FALSE(contains(log, "probe debug line"));  // the default filter is info
  EXPECT_EQ(run.err, log);                          // standard error is no terminal: no colours
  EXPECT_FALSE(contains(run.err, "\x1b["));
}

// The log names the pilot's callsign and aerodromes: a fresh data folder and
// its log (and the log's rotated generations) are the owner's alone.
TEST_F(LogProcessTest, LogFileAndTheFolderItMakesArePrivate) {
  const ProbeRun run = run_probe({{"APPDATA", (dir_ / "roaming").string()}});
  ASSERT_EQ(run.exit_code, 0);
  ASSERT_TRUE(fs::exists(dir_ / "roaming" / "AvrelATC" / "avrel-core.log"));
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(dir_ / "roaming"), "");
  }
  const fs::path rotating = dir_ / "r" / "avrel-core.log";
  fs::create_directories(rotating.parent_path());
  if (avrel::test::FILE_MODES) fs::permissions(rotating.parent_path(), fs::perms(0700));
  {
    avrel::common::logging::RotatingLogFile file(rotating, true, 100);
    for (int i = 0; i < 5; ++i) file.write(std::string(70, 'x') + "\n");
  }
  ASSERT_TRUE(fs::exists(dir_ / "r" / "avrel-core.log.2"));
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(dir_ / "r"), "");
  }
}

TEST_F(LogProcessTest, NoSecretReachesTheLogFile) {
  const fs::path named = dir_ / "named.log";
  const ProbeRun run = run_probe({{"AVREL_LOG_FILE", named.string()}, {"APPDATA", (dir_ / "unused").string()}});
  const std::string log = read(named);
  ASSERT_TRUE(contains(log, "request headers"));
  ASSERT_TRUE(contains(log, "more keys"));
  for (std::string_view marker : secret_samples::MARKERS) {
    EXPECT_FALSE(contains(log, marker)) << marker << " reached the file";
    EXPECT_FALSE(contains(run.err, marker)) << marker << " reached standard error";
  }
  for (std::string_view prefix : {"sk-", "xai-", "tvly-", "orv_live_", "orv_test_"}) {
    EXPECT_FALSE(contains(log, prefix)) << prefix;
  }
}

TEST_F(LogProcessTest, NamedFileIsUsedEmptiedAndNeverRotated) {
  const fs::path named = dir_ / "deep" / "er" / "core.log";
  fs::create_directories(named.parent_path());
  std::ofstream(named) << "stale\n";
  std::ofstream(dir_ / "deep" / "er" / "core.log.1") << "not ours";
  run_probe({{"AVREL_LOG_FILE", named.string()}, {"APPDATA", (dir_ / "roaming").string()}});
  const std::string log = read(named);
  EXPECT_FALSE(contains(log, "stale"));
  EXPECT_TRUE(contains(log, "probe info line"));
  EXPECT_EQ(read(dir_ / "deep" / "er" / "core.log.1"), "not ours");
  EXPECT_FALSE(fs::exists(dir_ / "roaming"));  // the data folder is not touched

  const fs::path missing_parent = dir_ / "new" / "folder" / "core.log";
  run_probe({{"AVREL_LOG_FILE", missing_parent.string()}});
  EXPECT_TRUE(contains(read(missing_parent), "probe info line"));
}

TEST_F(LogProcessTest, LinesReachStandardErrorWithoutAnyLogFile) {
  // An empty AVREL_LOG_FILE names no file that can be opened.
  const ProbeRun empty = run_probe({{"AVREL_LOG_FILE", ""}, {"APPDATA", (dir_ / "roaming").string()}});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_TRUE(contains(empty.err, "probe info line"));
  EXPECT_FALSE(fs::exists(dir_ / "roaming"));

  // A data folder that cannot be created.
  std::ofstream(dir_ / "plain") << "a file";
  const ProbeRun blocked = run_probe({{"APPDATA", (dir_ / "plain").string()}});
  EXPECT_EQ(blocked.exit_code, 0);
  EXPECT_TRUE(contains(blocked.err, "probe error line"));
}

TEST_F(LogProcessTest, FilterComesFromAvrelLogThenTheDefaultVariableThenInfo) {
  const std::string appdata = (dir_ / "roaming").string();
  struct Case {
    std::optional<std::string> avrel_log, fallback;
    bool debug_written, info_written;
  } cases[] = {
      {"debug", std::nullopt, true, true},
      {"warn", "debug", false, false},
      {"AvrelCore::probe=debug", std::nullopt, true, true},
      {"AvrelCore=loud", "debug", true, true},  // does not parse: the default variable decides
      {"", "error", false, false},
      {"nonsense=", "also=wrong", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.avrel_log.value_or("(unset)"));
    const ProbeRun run = run_probe({{"APPDATA", appdata}, {"AVREL_LOG", c.avrel_log}, {"AVREL_LOG_DEFAULT", c.fallback}});
    EXPECT_EQ(contains(run.err, "probe debug line"), c.debug_written);
    EXPECT_EQ(contains(run.err, "probe info line"), c.info_written);
  }
}

TEST_F(LogProcessTest, TerminalGetsCategoryAndLevelColours) {
#ifdef _WIN32
  GTEST_SKIP() << "needs a terminal (a pseudo-terminal of Linux), which a Windows test program under Wine has not";
#else
  const ProbeRun run = run_probe_on_terminal({{"APPDATA", (dir_ / "roaming").string()}});
  // The terminal turns each line feed into CR LF.
  EXPECT_TRUE(contains(run.err, "\x1b[0;37m")) << run.err;  // info in SYSTEM: the category's white
  EXPECT_TRUE(contains(run.err, "probe info line  n=1\x1b[0m\r\n"));
  EXPECT_TRUE(contains(run.err, "\x1b[1;93m"));  // the warning, whatever its category
  EXPECT_TRUE(contains(run.err, "\x1b[1;91m"));  // the error
  EXPECT_FALSE(contains(run.err, "\x1b[1;96m"));  // the ATC colour yields to the warning's
  // The file never gets escape sequences.
  EXPECT_FALSE(contains(read(dir_ / "roaming" / "AvrelATC" / "avrel-core.log"), "\x1b["));
#endif
}

}  // namespace
