#include "avrel/platform/desktop.hpp"

namespace avrel::platform::desktop {
namespace {

void append_quoted(std::string& out, const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
    out += arg;
    return;
  }
  out += '"';
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there they are doubled, and the quote escaped.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // before the closing quote
  out += '"';
}

}  // namespace

std::string command_line(const std::string& program, std::span<const std::string> args) {
  std::string out;
  // The program name is split by quotes alone, without escapes.
  if (program.find_first_of(" \t") != std::string::npos) {
    out += '"' + program + '"';
  } else {
    out += program;
  }
  for (const std::string& a : args) {
    out += ' ';
    append_quoted(out, a);
  }
  return out;
}

}  // namespace avrel::platform::desktop
