// A stand-in for AvrelCore in the supervisor's tests: it records how it was
// started (arguments, the token file's mode and text, its process group, the
// descriptors it inherited) and then behaves as AVREL_STUB_MODE says:
//   stay (default)   sleeps until it is killed
//   exit             ends at once
//   exit-after       ends after AVREL_STUB_MS milliseconds (a core obeying Shutdown)
//   child            starts a grandchild that sleeps, records its pid, then stays

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

std::string open_descriptors() {
  std::string out;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return "?";
  const int own = dirfd(dir);
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    if (std::atoi(e->d_name) == own) continue;
    out += out.empty() ? "" : ",";
    out += e->d_name;
  }
  closedir(dir);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string token_file;
  std::ostringstream args;
  for (int i = 1; i < argc; ++i) {
    args << (i > 1 ? " " : "") << argv[i];
    if (std::strcmp(argv[i], "--token-file") == 0 && i + 1 < argc) token_file = argv[i + 1];
  }
  struct stat st {};
  const int mode = ::stat(token_file.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  std::string token;
  std::ifstream(token_file) >> token;
  const std::string mode_name = env("AVREL_STUB_MODE", "stay");
  pid_t grandchild = 0;
  if (mode_name == "child") {
    grandchild = ::fork();
    if (grandchild == 0) {
      for (;;) ::pause();
    }
  }
  const std::string fds = open_descriptors();  // before the record file is opened
  const std::string record = env("AVREL_STUB_RECORD", "");
  if (!record.empty()) {
    std::ofstream out(record, std::ios::app);
    out << "pid=" << ::getpid() << " pgid=" << ::getpgrp() << " mode=" << std::oct << mode << std::dec
        << " token=" << token << " fds=" << fds << " grandchild=" << grandchild << " args=" << args.str()
        << "\n";
  }
  if (mode_name == "exit") return 0;
  if (mode_name == "exit-after") {
    ::usleep(static_cast<useconds_t>(std::atoi(env("AVREL_STUB_MS", "300").c_str())) * 1000U);
    return 0;
  }
  for (;;) ::pause();
}
