#pragma once
// Names the calling thread for debuggers and system tools ("avrel-capture").
// Linux keeps the first 15 bytes of a name; Windows shows the whole of it
// where the system can name threads at all (SetThreadDescription, Windows 10
// 1607 and later), and nothing happens elsewhere. Naming never fails loudly:
// a thread that keeps its old name works the same.

#include <string>
#include <string_view>

namespace avrel::platform::thread {

void set_thread_name(std::string_view name) noexcept;

// The calling thread's name as the system keeps it (UTF-8): on Linux a thread
// that never named itself carries the program's name; "unnamed" when it has
// none or the system cannot say (Windows before SetThreadDescription).
std::string thread_name();

}  // namespace avrel::platform::thread
