#include "quiet_stderr.hpp"

#include <fcntl.h>
#include <unistd.h>

int quiet_stderr(const std::filesystem::path& file) {
  const int saved = ::dup(2);
  if (const int quiet = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600); quiet >= 0) {
    ::dup2(quiet, 2);
    ::close(quiet);
  }
  return saved;
}

void restore_stderr(int saved) {
  if (saved < 0) return;
  ::dup2(saved, 2);
  ::close(saved);
}
