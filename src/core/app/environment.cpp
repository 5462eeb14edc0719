/*
 * Turns environment variables and the program's own location into the folders, seed, session count
 * and periods the core starts with. Everything is read through the Environment passed in. A folder
 * variable comes first, then a search upwards from the program or a default; a number that is
 * missing or unreadable quietly gives way to its fallback. Only a rejected XPLANE_ROOT is logged.
 */
#include <avrel/common/path_text.hpp>
#include <avrel/core/app/environment.hpp>

#include <chrono>
#include <system_error>

#include <avrel/common/log.hpp>
#include <avrel/common/paths.hpp>
#include <avrel/common/text.hpp>
#include <avrel/session/session_files.hpp>
#include <avrel/world/prefetch.hpp>

namespace avrel::core::main {

namespace fs = std::filesystem;
namespace logging = common::logging;

namespace {

constexpr std::string_view kEnvironmentTarget = "AvrelCore";

// An empty string counts as blank, because the loop finds nothing that is not white space.
bool environment_blank(std::string_view s) {
  // Trimming removes ASCII and Unicode white space; what is left decides.
  std::size_t i = 0;
  while (i < s.size()) {
    const char32_t cp = common::text::next_code_point(s, i);
    const bool space = cp == U' ' || (cp >= U'\t' && cp <= U'\r') || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
                       (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
                       cp == 0x205F || cp == 0x3000;
    if (!space) return false;
  }
  return true;
}

// The error code form does not throw for a missing or unreadable path; such a path simply counts
// as no file.
bool environment_is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec) && !ec;
}

bool environment_is_folder(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec) && !ec;
}

std::uint64_t environment_number(const Environment& env, std::string_view name, std::uint64_t fallback) {
  const auto value = env.text(name);
  if (!value) return fallback;
  const auto parsed = ::avrel::session::record::parse_unsigned(*value);
  return parsed ? *parsed : fallback;
}

// A whole number of seconds from 1 to an hour; the fallback otherwise.
std::chrono::seconds environment_period(const Environment& env, std::string_view name, std::chrono::seconds fallback) {
  constexpr std::uint64_t longest_s = 3600;
  // Zero as the inner fallback sends a missing or unreadable value down the same path as a written
  // 0. So "90" gives 90 seconds, while "0", "3601" and "abc" all give the caller's fallback.
  const std::uint64_t s = environment_number(env, name, 0);
  if (s == 0 || s > longest_s) return fallback;
  return std::chrono::seconds(static_cast<std::chrono::seconds::rep>(s));
}

}  // namespace

// AVREL_ASSETS names the corpus folder itself, not its parent, and is used without checking that
// it exists. The last resort is relative to the working directory and is not checked either.
fs::path find_corpus_folder(const Environment& env) {
  if (auto v = env.text("AVREL_ASSETS"); v && !environment_blank(*v)) return common::text::path_of_text(*v);
  if (env.program_path) {
    fs::path folder = env.program_path->parent_path();
    // Starts in the program's folder and climbs one parent per round: for /opt/a/bin/core it looks
    // under /opt/a/bin first, then /opt/a, as far as the depth limit allows.
    for (int n = 0; n < CORPUS_SEARCH_DEPTH && !folder.empty(); ++n) {
      fs::path candidate = folder / "assets" / "phraseology";
      if (environment_is_folder(candidate)) return candidate;
      fs::path up = folder.parent_path();
      // The parent of a root folder is the root itself, so without this the same folder would be
      // tried until the limit.
      if (up == folder) break;
      folder = std::move(up);
    }
  }
  return fs::path("assets") / "phraseology";
}

bool is_xplane_root(const fs::path& folder) {
  return environment_is_file(folder / "Resources" / "default data" / "earth_nav.dat") ||
         environment_is_file(folder / "Custom Data" / "earth_nav.dat");
}

std::optional<fs::path> find_xplane_root(const Environment& env) {
  if (auto v = env.text("XPLANE_ROOT")) {
    // Unlike the other folder variables, this one must pass the test; otherwise it is logged and
    // the search goes on as if it were unset.
    if (fs::path root = common::text::path_of_text(*v); is_xplane_root(root)) return root;
    logging::warn(kEnvironmentTarget, "XPLANE_ROOT does not look like an X-Plane installation",
                  {{"channel", "sim"}, {"path", *v}});
  }
  if (!env.program_path) return std::nullopt;
  // Begins with the program file itself, which cannot contain the data files, so the first real
  // candidate is its folder. This climb has no depth limit and ends at the top of the path.
  fs::path folder = *env.program_path;
  for (;;) {
    if (is_xplane_root(folder)) return folder;
    fs::path up = folder.parent_path();
    if (up.empty() || up == folder) return std::nullopt;
    folder = std::move(up);
  }
}

fs::path sessions_folder(const Environment& env) {
  if (auto v = env.text("AVREL_SESSION_DIR"); v && !environment_blank(*v)) return common::text::path_of_text(*v);
  return env.default_sessions_dir;
}

std::uint64_t session_seed(const Environment& env, std::uint64_t start_ms) {
  // A fixed AVREL_SEED gives the same seed at each start; otherwise the start time supplies it.
  return environment_number(env, "AVREL_SEED", start_ms);
}

std::uint64_t retained_sessions(const Environment& env) {
  // No range applies here, so a written 0 is returned as 0, where the periods would fall back.
  return environment_number(env, "AVREL_RETAIN_SESSIONS", DEFAULT_RETAINED_SESSIONS);
}

efb::LinkPacing efb_pacing(const Environment& env) {
  efb::LinkPacing pacing;
  pacing.aerodromes = environment_period(env, "AVREL_EFB_AERODROMES_PERIOD_S", efb::aerodrome_period);
  pacing.uploads = environment_period(env, "AVREL_EFB_UPLOAD_PERIOD_S", efb::upload_period);
  pacing.first_poll = environment_period(env, "AVREL_EFB_MESSAGES_FIRST_POLL_S", efb::first_message_poll);
  return pacing;
}

std::chrono::seconds weather_prefetch_pause(const Environment& env) {
  return environment_period(env, "AVREL_WEATHER_PREFETCH_PAUSE_S", std::chrono::seconds(world::PREFETCH_PAUSE_S));
}

fs::path beside_corpus(const fs::path& corpus, std::string_view name) {
  const fs::path parent = corpus.parent_path();
  // A corpus path of a single relative name has no parent, so the usual assets folder stands in.
  // With /opt/a/assets/phraseology and "x" the result is /opt/a/assets/x; with just "phraseology"
  // it is assets/x.
  if (parent.empty()) return fs::path("assets") / common::text::path_of_text(name);
  return parent / common::text::path_of_text(name);
}

}  // namespace avrel::core::main
