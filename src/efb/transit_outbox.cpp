/*
 * Keeps ended transit runs as one JSON file each in the outbox folder, and lists, finds and
 * removes them there. No index is held in memory: a listing reads the folder afresh, so the files
 * are the state, next to a counter that keeps temporary names apart. Saving writes the new file
 * first and then trims the folder to its cap from the oldest end. Functions that take an id test
 * it against the session id rule before it becomes part of a path.
 */
#include "avrel/efb/transit_outbox.hpp"
#include <avrel/common/path_text.hpp>

#include <algorithm>
#include <fstream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "avrel/common/files.hpp"
#include "avrel/common/log.hpp"
#include "avrel/efb/queue.hpp"
#include "avrel/efb/session_build.hpp"

namespace avrel::efb::transit_outbox {

namespace fs = std::filesystem;
namespace logging = avrel::common::logging;
using transit_run::TransitRun;

namespace {

constexpr std::string_view TARGET = "avrel_efb::transit_outbox";

// Joins the id into the path unchecked, so callers must test it with is_session_id first.
fs::path run_file(const TransitOutbox& outbox, std::string_view id) {
  std::string name(id);
  name += ".json";
  return outbox.dir / name;
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

struct ListedRun {
  fs::path file;  // the file the run was read from: its name need not match the id inside
  TransitRun run;
};

// Oldest ended first; runs without an end time lead.
std::vector<ListedRun> listed_runs(const TransitOutbox& outbox) {
  std::vector<ListedRun> runs;
  std::error_code ec;
  fs::directory_iterator it(outbox.dir, ec);
  if (ec) return runs;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // Temporary files end in .tmp, so this test also keeps half-written runs out of the listing.
    if (!queue::is_plain_file(path) || path.extension() != ".json") continue;
    // The id rule admits ASCII only, so it also settles the UTF-8 question.
    if (!session::is_session_id(common::text::path_text(path.stem()))) continue;
    const auto bytes = read_file(path);
    if (!bytes) continue;
    auto run = transit_run::read_run(*bytes);
    if (!run) continue;
    runs.push_back({path, std::move(*run)});
  }
  std::stable_sort(runs.begin(), runs.end(), [](const ListedRun& a, const ListedRun& b) {
    // Two runs without an end time compare as equal, which keeps the ordering strict, as the sort
    // requires.
    if (a.run.ended_at.has_value() != b.run.ended_at.has_value()) return !a.run.ended_at.has_value();
    if (!a.run.ended_at) return false;
    return *a.run.ended_at < *b.run.ended_at;
  });
  return runs;
}

}  // namespace

std::expected<void, std::string> keep_ended_run(TransitOutbox& outbox, const TransitRun& run) {
  if (run.status == RunStatus::in_progress || !session::is_session_id(run.id)) {
    return std::unexpected(std::string(not_kept_text));
  }
  if (const std::error_code ec = common::files::create_private_folders(outbox.dir)) {
    return std::unexpected(
        fmt::format("the folder {} could not be created: {}.", common::text::path_text(outbox.dir), ec.message()));
  }
  std::string bytes;
  transit_run::write_run(run, bytes);
  const std::uint64_t n = outbox.tmp_counter.fetch_add(1);
  // The counter gives two saves of one run through the same outbox different temporary names.
  const fs::path temporary = outbox.dir / fmt::format(".{}.{}.tmp", run.id, n);
  if (auto written = queue::write_temp_then_rename(temporary, run_file(outbox, run.id), bytes); !written) {
    return written;
  }
  const auto runs = listed_runs(outbox);
  if (runs.size() > outbox_cap) {
    // The surplus is at the front of the sorted list: with a cap of 50 and 52 runs, indexes 0 and
    // 1 go. Deletion uses the listed path, and a failed deletion does not fail the save.
    for (std::size_t i = 0; i < runs.size() - outbox_cap; ++i) {
      logging::warn(TARGET, "transit: the outbox is full — the oldest ended run is dropped",
                    {{"channel", "net"}, {"run", runs[i].run.id}});
      std::error_code removed;
      fs::remove(runs[i].file, removed);
    }
  }
  return {};
}

bool has_run(const TransitOutbox& outbox, std::string_view id) {
  if (!session::is_session_id(id)) return false;
  return queue::is_plain_file(run_file(outbox, id));
}

void remove_run(const TransitOutbox& outbox, std::string_view id) {
  if (!session::is_session_id(id)) return;
  std::error_code ec;
  fs::remove(run_file(outbox, id), ec);
}

std::vector<TransitRun> list_runs(const TransitOutbox& outbox) {
  std::vector<TransitRun> runs;
  for (auto& listed : listed_runs(outbox)) runs.push_back(std::move(listed.run));
  return runs;
}

}  // namespace avrel::efb::transit_outbox
