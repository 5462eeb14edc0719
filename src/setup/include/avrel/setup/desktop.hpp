#pragma once
// Hand-offs to the desktop: web addresses and folders go to the desktop's
// opener as one argument each, never through a shell; and the user's language.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::setup::desktop {

// Hands the address to the desktop: xdg-open here; on Windows rundll32.exe
// with "url.dll,FileProtocolHandler", started without a window. An address
// that is empty, starts with "-" (it would read as an option) or holds a
// control character is refused with std::errc::invalid_argument before
// anything is started.
std::expected<void, std::error_code> open_url(std::string_view address);

// Creates the folder with its parents when missing, then opens it (xdg-open
// here, explorer.exe on Windows).
std::expected<void, std::error_code> open_folder(const std::filesystem::path& folder);

// "es" when the first preferred language is Spanish (es, es-*, es_*), else "en".
std::string ui_language_from(std::string_view preferred);
// The same for this user: LANGUAGE, LC_ALL, LC_MESSAGES, LANG here; the
// user's preferred UI languages on Windows.
std::string system_ui_language();

}  // namespace avrel::setup::desktop
