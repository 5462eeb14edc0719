/*
 * Builds session ids, recognises the file names made from them, and holds a folder of record files
 * to a set number. session_setup_from_env settles seed, id, folder and limit; start_session passes
 * these to open_recorder, which deletes from the oldest end before naming the new file, and then
 * writes the opening record. Ids begin with a zero-padded start time, so for 13-digit times name
 * order is start order.
 */
#include "avrel/session/session_files.hpp"
#include <avrel/common/path_text.hpp>
#include <avrel/platform/environment.hpp>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "avrel/common/files.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/paths.hpp"
#include "utf8_text.hpp"

namespace avrel::session::record {

namespace fs = std::filesystem;

std::string format_session_id(std::uint64_t start_ms, std::uint64_t seed) {
  // Just the low 32 bits of the seed go in, so the suffix is always eight digits: start 5 with
  // seed 255 gives "0000000000005-000000ff".
  return fmt::format("{:013}-{:08x}", start_ms, static_cast<std::uint32_t>(seed & 0xFFFFFFFFU));
}

bool is_session_file_name(std::string_view name) noexcept {
  constexpr std::string_view ext = ".jsonl";
  if (name.size() < ext.size() || name.substr(name.size() - ext.size()) != ext) return false;
  const std::string_view id = name.substr(0, name.size() - ext.size());
  const auto dash = id.find('-');
  // 13 is the padding's minimum width, so a longer number passes too, while the suffix must be
  // exactly eight.
  if (dash == std::string_view::npos || dash < 13 || id.size() - dash - 1 != 8) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 0; i < dash; ++i) {
    if (!digit(id[i])) return false;
  }
  for (std::size_t i = dash + 1; i < id.size(); ++i) {
    if (!digit(id[i]) && !(id[i] >= 'a' && id[i] <= 'f')) return false;
  }
  return true;
}

std::vector<fs::path> session_files(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  // A folder that can't be opened gives an empty list, and an error midway ends the list at the
  // names found so far.
  while (!ec && it != end) {
    if (is_session_file_name(common::text::path_text(it->path().filename()))) out.push_back(it->path());
    it.increment(ec);
  }
  // Directory order is unspecified; open_recorder deletes from the front and so needs the oldest
  // first.
  std::sort(out.begin(), out.end());
  return out;
}

std::shared_ptr<Recorder> open_recorder(const fs::path& folder, std::string_view id, std::uint64_t keep) {
  // Leaving here on 0 also keeps keep - 1 below from wrapping round.
  if (keep == 0) return std::make_shared<Recorder>(std::nullopt);
  std::error_code ec = common::files::create_private_folders(folder);
  if (ec || !fs::is_directory(folder, ec)) return std::make_shared<Recorder>(std::nullopt);
  const std::vector<fs::path> files = session_files(folder);
  // One place is left for the new file: with keep 3 and five files, remove is 3 and two stay.
  if (files.size() > keep - 1) {
    const std::size_t remove = files.size() - (keep - 1);
    for (std::size_t i = 0; i < remove; ++i) fs::remove(files[i], ec);
  }
  return std::make_shared<Recorder>(folder / (std::string(id) + ".jsonl"));
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, as unsigned overflow would wrap unseen: after 1844674407370955161
    // a final 5 still fits, a 6 does not.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

namespace {
std::optional<std::string> env(const char* name) { return platform::environment::variable(name); }
}  // namespace

SessionSetup session_setup_from_env(std::uint64_t start_ms) {
  SessionSetup s;
  s.start_ms = start_ms;
  const auto seed_text = env("AVREL_SEED");
  const auto seed = seed_text ? parse_unsigned(*seed_text) : std::nullopt;
  s.seed = seed.value_or(start_ms);
  s.id = format_session_id(start_ms, s.seed);
  const auto dir = env("AVREL_SESSION_DIR");
  if (dir && valid_utf8(*dir) && dir->find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
    s.folder = common::text::path_of_text(*dir);
  } else {
    s.folder = common::paths::sessions_dir();
  }
  const auto keep_text = env("AVREL_RETAIN_SESSIONS");
  // A value of 0 parses and is kept, so it turns the file off rather than bringing in the default.
  s.keep = (keep_text ? parse_unsigned(*keep_text) : std::nullopt).value_or(DEFAULT_RETAIN_SESSIONS);
  return s;
}

std::shared_ptr<Recorder> start_session(const SessionSetup& setup, std::string_view core_version,
                                        std::string_view language) {
  auto recorder = open_recorder(setup.folder, setup.id, setup.keep);
  write_record(*recorder, SessionStart{setup.id, setup.start_ms, std::string(core_version),
                                       std::string(language), setup.seed});
  const std::string path = recorder->file() ? common::text::path_text(*recorder->file()) : std::string();
  common::logging::info("avrel::session", "session started",
                        {{"channel", "session"}, {"session", setup.id}, {"seed", setup.seed}, {"path", path}});
  return recorder;
}

}  // namespace avrel::session::record
