#pragma once
// Threads nobody joins, and names for threads.
//
// Names the calling thread for debuggers and system tools ("avrel-capture").
// Linux keeps the first 15 bytes of a name; Windows shows the whole of it
// where the system can name threads at all (SetThreadDescription, Windows 10
// 1607 and later), and nothing happens elsewhere. Naming never fails loudly:
// a thread that keeps its old name works the same.

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

namespace avrel::platform::thread {

void set_thread_name(std::string_view name) noexcept;

// The calling thread's name as the system keeps it (UTF-8): on Linux a thread
// that never named itself carries the program's name; "unnamed" when it has
// none or the system cannot say (Windows before SetThreadDescription).
std::string thread_name();

// Runs `body` on a new thread that nobody joins; the error when the system
// could not start one (then `body` is dropped, never run). On Windows this is
// a system thread of its own: a detached std::thread of MinGW's thread library
// can be lost before it runs, or crash as it starts, while other threads of
// the process start and end.
std::expected<void, std::error_code> start_detached(std::move_only_function<void()> body);

}  // namespace avrel::platform::thread
