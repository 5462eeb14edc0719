#pragma once
// Services every area of the plug-in uses: the log (X-Plane's log and the
// shared AVREL_LOG_FILE), the host probe made once at start, the per-user run
// folder, the plug-in's clock and a few path and file helpers.

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

// The log formats with the C library's own vsnprintf, which on Windows is
// mingw-w64's standard one: gcc checks the formats against it as gnu_printf
// (plain printf there means Microsoft's). Clang knows printf only.
#if defined(__MINGW32__) && !defined(__clang__)
#define AVREL_PLUGIN_PRINTF_FORMAT gnu_printf
#else
#define AVREL_PLUGIN_PRINTF_FORMAT printf
#endif

namespace avrel::plugin {

// Log categories and their seven-character tags in the shared log file.
enum LogCategory : int { PILOT = 0, ATC = 1, AUDIO = 2, SIM = 3, IPC = 4, SESSION = 5, SYSTEM = 6 };

// printf-style, formatted into 1024 bytes (longer text is cut); every thread may call these.
// X-Plane's log takes a line of the main thread at once; a line of another
// thread waits (at most 512 of them, a line says how many were dropped) for
// the main thread's next line or host::flush_log_queue. AVREL_LOG_FILE gets
// every line at once, from any thread.
void log(const char* format, ...) __attribute__((format(AVREL_PLUGIN_PRINTF_FORMAT, 1, 2)));
void log_category(int category, const char* format, ...) __attribute__((format(AVREL_PLUGIN_PRINTF_FORMAT, 2, 3)));
void write_log_line(int category, const char* text);

}  // namespace avrel::plugin

namespace avrel::plugin::host {

std::string_view category_tag(int category);

// The thread X-Plane calls the plug-in on: the one that loaded it, and again
// the one that runs XPluginStart.
void adopt_main_thread();
bool on_main_thread();
// On the main thread: writes to X-Plane's log the lines other threads left
// waiting, in order (the flight loop calls it each frame). Elsewhere: nothing.
void flush_log_queue();
// A host's own hook, told of each line that waits (the fake host's tests hold
// a thread there); X-Plane offers none.
using OffThreadLineFn = void (*)(const char* line);
void set_off_thread_hook(OffThreadLineFn hook);

// Reads the host's versions, whether it offers XPLMSound and the sim/atc
// overrides, and builds the host line. Called by XPluginStart.
void probe_host();
int xplane_version();
int xplm_version();
bool is_xplane12();
bool has_xplm_sound();
bool has_atc_overrides();
const char* host_line();

// The plug-in's steady clock in nanoseconds: the host's clock when it offers
// one (the fake host's virtual time), else std::chrono::steady_clock.
std::int64_t now_ns();
// Picks the clock; called by XPluginStart before anything is timed.
void select_clock();
using ClockFn = std::int64_t (*)();
void set_clock(ClockFn clock);  // nullptr: back to the steady clock

// The per-user data folder "AvrelATC" that the core also uses for its settings,
// log and records. Linux: APPDATA, else USERPROFILE/AppData/Roaming, else
// HOME/AppData/Roaming, else the temporary folder. Windows: the roaming
// application-data known folder, else APPDATA, else the temporary folder.
std::string run_folder();

bool ensure_folder(const std::string& path);
bool is_file(const std::string& path);
void delete_file(const std::string& path);
void sleep_ms(int ms);
// Cuts the path at its last slash or backslash n times; stops when none is left.
std::string strip_path_components(std::string_view path, int n);
// The first line of a small file without surrounding blanks; empty when unreadable.
std::string read_text_file_trimmed(const std::string& path);

}  // namespace avrel::plugin::host
