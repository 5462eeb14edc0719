#include "platform/token_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace avrel::plugin::platform {
namespace {

std::string reason(const char* what, const std::string& path) {
  const int code = errno;
  char buffer[256] = {};
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string("could not ") + what + " the token file " + path + ": " + (text != nullptr ? text : "") + ".";
}

}  // namespace

std::expected<void, std::string> write_token_file(const std::string& path, std::string_view token) {
  // A file or a link left from an earlier launch goes first; removing a link leaves its target alone.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(reason("remove the old", path));
  // O_EXCL with O_NOFOLLOW: anything that appears at the path meanwhile makes this fail rather than be followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return std::unexpected(reason("create", path));
  std::size_t done = 0;
  while (done < token.size()) {
    const ssize_t n = ::write(fd, token.data() + done, token.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto failure = reason("write", path);
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(failure);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    auto failure = reason("close", path);
    ::unlink(path.c_str());
    return std::unexpected(failure);
  }
  return {};
}

}  // namespace avrel::plugin::platform
