#include <avrel/plugin/host.hpp>

#include "xplm/xplm.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace avrel::plugin {
namespace {

std::once_flag g_log_file_once;
std::FILE* g_log_file = nullptr;  // never closed: lines may come until the process ends
std::mutex g_log_file_lock;

void open_log_file() {
  const char* path = std::getenv("AVREL_LOG_FILE");
  if (path != nullptr && path[0] != '\0') {
    g_log_file = std::fopen(path, "a");
  }
}

void vlog(int category, const char* format, std::va_list args) {
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  write_log_line(category, text);
}

}  // namespace

void write_log_line(int category, const char* text) {
  char line[1100];
  std::snprintf(line, sizeof line, "[AvrelATC] %s\n", text);
  XPLMDebugString(line);

  std::call_once(g_log_file_once, open_log_file);
  if (g_log_file == nullptr) {
    return;
  }
  timespec now{};
  timespec_get(&now, TIME_UTC);
  std::tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char stamp[40];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &utc);
  const std::string_view tag = host::category_tag(category);
  std::lock_guard lock(g_log_file_lock);
  std::fprintf(g_log_file, "%s.%06ldZ  PLUGIN  %.*s  INFO   %s\n", stamp, now.tv_nsec / 1000,
               static_cast<int>(tag.size()), tag.data(), text);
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
namespace {

struct HostFacts {
  int xplane_version = 0;
  int xplm_version = 0;
  int host_id = 0;
  bool has_sound = false;
  bool has_overrides = false;
  char line[256] = "uninitialised";
};
HostFacts g_facts;

std::int64_t steady_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
std::atomic<ClockFn> g_clock{&steady_ns};

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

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
  g_facts.has_sound = XPLMFindSymbol("XPLMPlayPCMOnBus") != nullptr;
  g_facts.has_overrides = XPLMFindDataRef("sim/atc/com1_tx_override") != nullptr;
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

std::int64_t now_ns() { return g_clock.load(std::memory_order_relaxed)(); }

void set_clock(ClockFn clock) { g_clock.store(clock != nullptr ? clock : &steady_ns); }

void select_clock() {
  set_clock(reinterpret_cast<ClockFn>(XPLMFindSymbol(avrel::plugin::xplm::HOST_CLOCK_SYMBOL)));
}

std::string run_folder() {
  auto non_empty = [](const char* name) -> std::string {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
  };
  std::string base = non_empty("APPDATA");
  if (base.empty()) {
    for (const char* profile : {"USERPROFILE", "HOME"}) {
      std::string p = non_empty(profile);
      if (!p.empty()) {
        base = p + "/AppData/Roaming";
        break;
      }
    }
  }
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) {
      base = "/tmp";
    }
  }
  while (!base.empty() && is_separator(base.back())) {
    base.pop_back();
  }
  return base + "/AvrelATC";
}

bool ensure_folder(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  std::error_code ec;
  const bool made = std::filesystem::create_directories(path, ec);
  if (!ec) {
    // The folder holds the token file, the settings and the log: its owner's
    // alone, as the core makes it. One already there keeps what it has.
    if (made) {
      std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace, ec);
    }
    return true;
  }
  return std::filesystem::exists(path, ec);
}

bool is_file(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

void delete_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

void sleep_ms(int ms) {
  if (ms > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

std::string strip_path_components(std::string_view path, int n) {
  std::string out(path);
  for (int i = 0; i < n; ++i) {
    const auto at = out.find_last_of("/\\");
    if (at == std::string::npos) {
      break;
    }
    out.resize(at);
  }
  return out;
}

std::string read_text_file_trimmed(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::string line;
  std::getline(in, line, '\n');
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = line.find_first_not_of(blanks);
  if (first == std::string::npos) {
    return {};
  }
  const auto last = line.find_last_not_of(blanks);
  return line.substr(first, last - first + 1);
}

}  // namespace avrel::plugin::host
