#include "avrel/setup/discovery.hpp"

#include <avrel/ipc/settings.hpp>
#include <avrel/platform/desktop.hpp>
#include <avrel/platform/environment.hpp>
#include <avrel/setup/path_text.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace avrel::setup::discovery {
namespace {

namespace fs = std::filesystem;

bool is_separator(char c) noexcept { return c == '/' || c == '\\'; }

// A folder as a list of components, either separator, so that "a\b\" and
// "a/b" compare equal; a leading separator is kept as a component of its own.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  if (!path.empty() && is_separator(path.front())) out.emplace_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && is_separator(path[i])) ++i;
    std::size_t j = i;
    while (j < path.size() && !is_separator(path[j])) ++j;
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j;
  }
  return out;
}

std::string without_trailing_separators(std::string_view line) {
  std::size_t end = line.size();
  while (end > 0 && is_separator(line[end - 1])) --end;
  if (end == 0) return std::string(line);                   // separators only: kept whole
  if (end < line.size() && line[end - 1] == ':') return std::string(line);  // a drive root
  return std::string(line.substr(0, end));
}

std::optional<std::string> read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  // A read that fails (a process's file under /proc once it has ended) throws
  // out of the stream buffer's iterator instead of setting a state bit.
  try {
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool exists_any_kind(const fs::path& p) {
  // Any entry counts, a dangling link included.
  std::error_code ec;
  const auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found;
}

fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::canonical(p, ec);
  return ec ? p : r;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Paths from the environment as the system gives them (wide on Windows), so
// that a profile folder outside the code page still names the right folder.
std::optional<fs::path> home_folder() {
  if (auto v = platform::environment::path_variable("USERPROFILE")) return v;
  if (auto v = platform::environment::path_variable("HOME")) return v;
  return std::nullopt;
}

std::vector<fs::path> split_install_list(std::string_view text) {
  std::vector<fs::path> out;
  std::vector<std::vector<std::string>> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view raw = text.substr(start, lf - start);
    start = lf + 1;
    const std::string_view line = ipc::settings::trim_white_space(raw);
    if (line.empty()) continue;
    const std::string folder = without_trailing_separators(line);
    std::vector<std::string> key;
    for (std::string_view c : components(folder)) key.emplace_back(c);
    if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
    seen.push_back(std::move(key));
    out.push_back(path_of_text(folder));
  }
  return out;
}

std::optional<fs::path> install_list_file() {
#ifdef _WIN32
  if (auto v = platform::environment::path_variable("LOCALAPPDATA")) return *v / "x-plane_install_12.txt";
  return std::nullopt;
#else
  const auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".x-plane" / "x-plane_install_12.txt";
#endif
}

std::vector<fs::path> candidate_roots() {
  std::vector<fs::path> out;
  if (const auto list = install_list_file()) {
    if (const auto text = read_text(*list)) {
      for (auto& folder : split_install_list(*text)) out.push_back(std::move(folder));
    }
  }
  const auto home = home_folder();
  if (home) {
    out.push_back(*home / "X-Plane 12");
    out.push_back(*home / "Desktop" / "X-Plane 12");
  }
#ifdef _WIN32
  for (const char* drive : {"C:\\X-Plane 12", "D:\\X-Plane 12", "E:\\X-Plane 12"}) out.emplace_back(drive);
  out.emplace_back("C:\\Program Files (x86)\\Steam\\steamapps\\common\\X-Plane 12");
#else
  // Steam's library: its own folder and the link older clients keep to it.
  if (home) {
    out.push_back(*home / ".local" / "share" / "Steam" / "steamapps" / "common" / "X-Plane 12");
    out.push_back(*home / ".steam" / "steam" / "steamapps" / "common" / "X-Plane 12");
  }
#endif
  return out;
}

bool is_xplane_root(const fs::path& folder) {
  std::error_code ec;
  const auto resources = fs::status(folder / "Resources", ec);
  if (ec || !fs::is_directory(resources)) return false;
  for (const char* program : {"X-Plane.app", "X-Plane.exe", "X-Plane-x86_64"}) {
    if (exists_any_kind(folder / program)) return true;
  }
  return false;
}

std::vector<fs::path> keep_roots(const std::vector<fs::path>& candidates) {
  std::vector<fs::path> kept;
  std::vector<std::vector<std::string>> kept_forms;
  for (const fs::path& candidate : candidates) {
    if (!is_xplane_root(candidate)) continue;
    const std::string form = path_text(resolved(candidate));
    std::vector<std::string> key;
    for (std::string_view c : components(form)) key.emplace_back(c);
    if (std::find(kept_forms.begin(), kept_forms.end(), key) != kept_forms.end()) continue;
    kept_forms.push_back(std::move(key));
    kept.push_back(candidate);
  }
  return kept;
}

std::vector<fs::path> find_xplane_roots() { return keep_roots(candidate_roots()); }

bool running_in_process_table(const fs::path& proc_root) {
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) return true;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return true;
    const std::string name = path_text(it->path().filename());
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    // A process that ends while we look simply has no name to read.
    const auto comm = read_text(it->path() / "comm");
    if (!comm) continue;
    const std::string program = ascii_lower(ipc::settings::trim_white_space(*comm));
    if (program == "x-plane-x86_64" || program == "x-plane.exe") return true;
  }
  return false;
}

bool task_list_shows_xplane(std::string_view output) {
  // Only ASCII letters are lowered, so bytes that are not UTF-8 cannot make a match.
  return ascii_lower(output).find("\"x-plane.exe\"") != std::string::npos;
}

bool is_xplane_running() { return is_xplane_running(platform::desktop::system_program("tasklist.exe")); }

bool is_xplane_running([[maybe_unused]] const fs::path& task_list) {
#ifdef _WIN32
  const std::string args[] = {"/FI", "IMAGENAME eq X-Plane.exe", "/FO", "CSV", "/NH"};
  const auto listed = platform::desktop::output_of(task_list, args, TASK_LIST_LIMIT);
  return !listed || task_list_shows_xplane(*listed);
#else
  return running_in_process_table("/proc");
#endif
}

fs::path xplane_program(const fs::path& root) {
#ifdef _WIN32
  return root / "X-Plane.exe";
#else
  return root / "X-Plane-x86_64";
#endif
}

std::expected<void, std::error_code> start_xplane(const fs::path& root) {
  return platform::desktop::start_detached(xplane_program(root), {}, root);
}

}  // namespace avrel::setup::discovery
