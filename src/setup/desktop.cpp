/*
 * Hands web addresses and folders to the system's own opener as detached programs, and picks the
 * interface language. Both openers check or prepare their argument first and return an error code
 * without starting anything when that fails; the language choice ends in "es" or "en".
 */
#include "avrel/setup/desktop.hpp"

#include <avrel/ipc/settings.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/setup/path_text.hpp>

#include <cctype>

namespace avrel::setup::desktop {
namespace {

namespace fs = std::filesystem;
using platform::desktop::Launch;

}  // namespace

std::expected<void, std::error_code> open_url(std::string_view address) {
  // A leading "-" would be read by xdg-open as an option instead of an address.
  if (address.empty() || address.front() == '-') {
    return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
  for (const char c : address) {
    // Where char is signed, bytes above 0x7f are negative and would count as below 0x20 without
    // this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  }
#ifdef _WIN32
  const std::string args[] = {"url.dll,FileProtocolHandler", std::string(address)};
  return platform::desktop::start_detached(platform::desktop::system_program("rundll32.exe"), args, {}, Launch::no_window);
#else
  const std::string args[] = {std::string(address)};
  return platform::desktop::start_detached("xdg-open", args);
#endif
}

std::expected<void, std::error_code> open_folder(const fs::path& folder) {
  std::error_code ec;
  // A folder that already exists is no error here, and a missing one is made with its parents.
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec);
  // An absolute form never starts with "-", so the opener cannot read it as an option.
  const fs::path absolute = fs::absolute(folder, ec);
  if (ec) return std::unexpected(ec);
  const std::string args[] = {path_text(absolute)};
#ifdef _WIN32
  return platform::desktop::start_detached(platform::desktop::system_program("explorer.exe", true), args, {}, Launch::no_window);
#else
  return platform::desktop::start_detached("xdg-open", args);
#endif
}

std::string ui_language_from(std::string_view preferred) {
  std::string lang(ipc::settings::trim_white_space(preferred));
  for (char& c : lang) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The separator is part of the prefix, so "es-MX" gives "es" but "est" falls through to "en".
  if (lang == "es" || lang.starts_with("es-") || lang.starts_with("es_")) return "es";
  return "en";
}

std::string system_ui_language() {
  const auto preferred = platform::desktop::preferred_ui_language();
  return preferred ? ui_language_from(*preferred) : "en";
}

}  // namespace avrel::setup::desktop
