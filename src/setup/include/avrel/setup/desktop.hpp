#pragma once
// Hand-offs to the desktop: web addresses and folders go to the desktop's
// opener as one argument each, never through a shell; and the user's language.

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::setup::desktop {

// Starts a program detached from this one (its own session, no wait) with the
// arguments given one by one; an empty working folder keeps ours. The error
// is the one of the start itself (for example a program that is not there).
std::expected<void, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                    std::span<const std::string> args,
                                                    const std::filesystem::path& working_folder = {});

// The desktop's opener for addresses and folders ("xdg-open").
inline constexpr std::string_view OPENER = "xdg-open";

// Hands the address to the opener. An address that is empty, starts with "-"
// (it would read as an option) or holds a control character is refused with
// std::errc::invalid_argument before anything is started.
std::expected<void, std::error_code> open_url(std::string_view address);

// Creates the folder with its parents when missing, then opens it.
std::expected<void, std::error_code> open_folder(const std::filesystem::path& folder);

// "es" when the first preferred language is Spanish (es, es-*, es_*), else "en".
std::string ui_language_from(std::string_view preferred);
// The same for this user, from LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
std::string system_ui_language();

}  // namespace avrel::setup::desktop
