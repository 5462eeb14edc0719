/*
 * Connects the plug-in to its host: logging, facts about the simulator, the clock, and small file
 * and path helpers. A log line goes to X-Plane's log and, when AVREL_LOG_FILE names one, to a file
 * of its own. Lines from other threads are queued and reach X-Plane's log when the main thread
 * flushes the queue, but they reach the file at once. probe_host must run before the facts are
 * read; until then they are zero, false and "uninitialised".
 */
#include <avrel/plugin/host.hpp>

#include "platform/files.hpp"
#include "xplm/xplm.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace avrel::plugin {
namespace {

std::once_flag g_log_file_once;
std::FILE* g_log_file = nullptr;  // never closed: lines may come until the process ends
// Separate from the queue's lock, so writing to disk does not hold up threads that are queueing
// lines.
std::mutex g_log_file_lock;

// With the variable unset or empty the pointer stays null, and write_log_line skips the file.
void open_log_file() {
  std::string path;
  if (platform::environment_variable("AVREL_LOG_FILE", path) && !path.empty()) {
    g_log_file = platform::open_for_append(path);
  }
}

// XPLMDebugString, like every XPLM call, belongs to X-Plane's main thread.
// Lines of the plug-in's other threads wait here, in their order, until the
// main thread writes them (its own next line, or its flight loop). X-Plane
// loads the plug-in on its main thread, so the load names it; XPluginStart
// names it again.
std::atomic<std::thread::id> g_main_thread{std::this_thread::get_id()};
constexpr std::size_t MAX_WAITING_LINES = 512;
std::mutex g_waiting_lock;
std::deque<std::string> g_waiting;  // whole lines, "[AvrelATC] ...\n"
unsigned long long g_dropped = 0;   // since the last line that waits
std::atomic<host::OffThreadLineFn> g_off_thread_hook{nullptr};

std::string dropped_line(unsigned long long n) {
  char line[160];
  std::snprintf(line, sizeof line,
                "[AvrelATC] log: %llu lines of other threads were dropped (at most %zu wait for the main thread)\n", n,
                MAX_WAITING_LINES);
  return line;
}

void wait_for_main_thread(const char* line) {
  std::lock_guard lock(g_waiting_lock);
  // A full queue drops the new line and counts it, which bounds the memory used when the main
  // thread is not flushing.
  if (g_waiting.size() >= MAX_WAITING_LINES) {
    ++g_dropped;
    return;
  }
  if (g_dropped > 0) {
    g_waiting.push_back(dropped_line(g_dropped));  // where the gap was, in order
    g_dropped = 0;
    // The notice takes a place itself. With 511 waiting and 3 dropped, the notice becomes number
    // 512, and this line is dropped and starts a new count at 1.
    if (g_waiting.size() >= MAX_WAITING_LINES) {
      ++g_dropped;
      return;
    }
  }
  g_waiting.emplace_back(line);
}

void vlog(int category, const char* format, std::va_list args) {
  char text[1024];
  // Longer messages are cut to 1023 bytes.
  std::vsnprintf(text, sizeof text, format, args);
  write_log_line(category, text);
}

}  // namespace

void write_log_line(int category, const char* text) {
  char line[1100];
  // The prefix takes 11 bytes, so the longest text from vlog, 1023 bytes, still fits with its
  // newline and terminator.
  std::snprintf(line, sizeof line, "[AvrelATC] %s\n", text);
  if (host::on_main_thread()) {
    // Older lines of other threads go out first, so the log keeps the order in which they came.
    host::flush_log_queue();
    XPLMDebugString(line);
  } else {
    wait_for_main_thread(line);
    // The hook runs on the calling thread, after the queue's lock has been released.
    if (const host::OffThreadLineFn hook = g_off_thread_hook.load()) hook(line);
  }

  std::call_once(g_log_file_once, open_log_file);
  if (g_log_file == nullptr) {
    return;
  }
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // The whole seconds are floored and the rest becomes microseconds, so 12.345678 s prints second
  // 12 and .345678.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const long micros =
      static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch - seconds).count());
  const std::tm utc = platform::utc_time(static_cast<std::time_t>(seconds.count()));
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  const std::string_view tag = host::category_tag(category);
  // Held over both the write and the flush, so lines of different threads do not mix.
  std::lock_guard lock(g_log_file_lock);
  std::fprintf(g_log_file, "%s.%06ldZ  PLUGIN  %.*s  INFO   %s\n", stamp, micros,
               static_cast<int>(tag.size()), tag.data(), text);
  // Flushing after the line hands it to the system, so it survives a crash of the process.
  std::fflush(g_log_file);
}

void log(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vlog(SYSTEM, format, args);
  va_end(args);
}

void log_category(int category, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vlog(category, format, args);
  va_end(args);
}

}  // namespace avrel::plugin

namespace avrel::plugin::host {

void adopt_main_thread() { g_main_thread.store(std::this_thread::get_id()); }
bool on_main_thread() { return g_main_thread.load() == std::this_thread::get_id(); }

// Called every frame: with nothing waiting it takes the lock and allocates nothing.
void flush_log_queue() {
  if (!on_main_thread()) return;
  for (;;) {
    std::string line;
    {
      // The lock covers taking one line and is released before the XPLM call, so other threads can
      // queue lines meanwhile.
      std::lock_guard lock(g_waiting_lock);
      if (!g_waiting.empty()) {
        line = std::move(g_waiting.front());
        g_waiting.pop_front();
      } else if (g_dropped > 0) {
        line = dropped_line(g_dropped);  // the lines lost after those that waited
        g_dropped = 0;
      } else {
        return;
      }
    }
    XPLMDebugString(line.c_str());
  }
}

void set_off_thread_hook(OffThreadLineFn hook) { g_off_thread_hook.store(hook); }

namespace {

struct HostFacts {
  int xplane_version = 0;
  int xplm_version = 0;
  int host_id = 0;
  bool has_sound = false;
  bool has_overrides = false;
  char line[256] = "uninitialised";
};
// Plain data without a lock: probe_host must have finished before another thread reads it.
HostFacts g_facts;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::atomic<ClockFn> g_clock{&steady_ns};

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

// Tags are padded to seven characters so the columns of the log file line up; an unknown category
// counts as SYSTEM.
std::string_view category_tag(int category) {
  switch (category) {
    case PILOT: return "PILOT  ";
    case ATC: return "ATC    ";
    case AUDIO: return "AUDIO  ";
    case SIM: return "SIM    ";
    case IPC: return "IPC    ";
    case SESSION: return "SESSION";
    default: return "SYSTEM ";
  }
}

void probe_host() {
  XPLMGetVersions(&g_facts.xplane_version, &g_facts.xplm_version, &g_facts.host_id);
  // Looked up by name instead of called, so a host without the function is noticed here.
  g_facts.has_sound = XPLMFindSymbol("XPLMPlayPCMOnBus") != nullptr;
  g_facts.has_overrides = XPLMFindDataRef("sim/atc/com1_tx_override") != nullptr;
  // The digits are split by division: 12105 prints as 12.1.0, and the last digit shows in the raw
  // number alone.
  const int v = g_facts.xplane_version;
  std::snprintf(g_facts.line, sizeof g_facts.line,
                "X-Plane %d.%d.%d (raw %d), XPLM %d, host %d | XPLMSound %s | sim/atc/* %s", v / 1000, v / 100 % 10,
                v / 10 % 10, v, g_facts.xplm_version, g_facts.host_id,
                g_facts.has_sound ? "yes" : "NO (the voice side will not start)",
                g_facts.has_overrides ? "yes" : "NO (native ATC cannot be overridden)");
}

int xplane_version() { return g_facts.xplane_version; }
int xplm_version() { return g_facts.xplm_version; }
bool is_xplane12() { return g_facts.xplane_version > 11999; }
bool has_xplm_sound() { return g_facts.has_sound; }
bool has_atc_overrides() { return g_facts.has_overrides; }
const char* host_line() { return g_facts.line; }

// Relaxed order is enough because nothing but the pointer itself is read through it.
std::int64_t now_ns() { return g_clock.load(std::memory_order_relaxed)(); }

// Null restores the steady clock, so now_ns always has a function to call.
void set_clock(ClockFn clock) { g_clock.store(clock != nullptr ? clock : &steady_ns); }

// A host that does not offer these symbols gives null for both: the steady clock stays and no hook
// is called.
void select_clock() {
  set_clock(reinterpret_cast<ClockFn>(XPLMFindSymbol(avrel::plugin::xplm::HOST_CLOCK_SYMBOL)));
  set_off_thread_hook(reinterpret_cast<OffThreadLineFn>(XPLMFindSymbol(avrel::plugin::xplm::HOST_OFF_THREAD_LINE_SYMBOL)));
}

std::string run_folder() {
  std::string base = platform::user_data_folder();
  // Trailing separators are removed so that exactly one stands before the folder name.
  while (!base.empty() && is_separator(base.back())) {
    base.pop_back();
  }
  return base + platform::PATH_SEPARATOR + "AvrelATC";
}

bool ensure_folder(const std::string& path) { return platform::ensure_folder(path); }
bool is_file(const std::string& path) { return platform::is_file(path); }
void delete_file(const std::string& path) { platform::delete_file(path); }

void sleep_ms(int ms) {
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

std::string strip_path_components(std::string_view path, int n) {
  std::string out(path);
  for (int i = 0; i < n; ++i) {
    // Either kind of slash ends a component: "a/b\c" with n = 2 gives "a". With no separator left,
    // the remainder is kept as it is.
    const auto at = out.find_last_of("/\\");
    if (at == std::string::npos) {
      break;
    }
    out.resize(at);
  }
  return out;
}

// Reads the first line alone; a line of nothing but blanks gives an empty string.
std::string read_text_file_trimmed(const std::string& path) {
  const std::string line = platform::read_first_line(path);
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = line.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return {};
  }
  const auto last = line.find_last_not_of(blanks);
  return line.substr(first, last - first + 1);
}

}  // namespace avrel::plugin::host
