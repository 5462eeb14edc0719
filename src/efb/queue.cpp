/*
 * Keeps session snapshots on disk until the service has accepted them. A session waits as id.json,
 * becomes id.sent once an unfinished snapshot is accepted, and counts its refusals in id.refusals;
 * files given up on go to rejected/. enqueue_snapshot writes, scan_entries lists what to send, and
 * mark_sent or record_refusal settles the answer. file_mutex covers the steps that compare and
 * then change a session's files, and it is released before the send states are touched, so the two
 * are never held together. recover_abandoned_journals picks up sessions that ended without a final
 * snapshot.
 */
#include "avrel/efb/queue.hpp"
#include <avrel/common/path_text.hpp>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "avrel/common/files.hpp"
#include "avrel/common/log.hpp"
#include "avrel/efb/refusals.hpp"
#include "avrel/efb/session_build.hpp"
#include "avrel/platform/file_io.hpp"

namespace avrel::efb::queue {

namespace fs = std::filesystem;
namespace logging = avrel::common::logging;
namespace file_io = avrel::platform::file_io;

namespace {

constexpr std::string_view TARGET = "avrel_efb::queue";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read error partway must not pass for a shorter file, because callers compare these bytes
  // exactly.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Failure is ignored: a file that is already gone is the wanted result.
void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

bool rename_over(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return !ec;
}

// An empty optional means that the folder could not be read, which is different from an empty
// folder.
std::optional<std::vector<fs::path>> list_folder(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    out.push_back(it->path());
  }
  // A failed increment turns the iterator into the end iterator and so leaves the loop; the error
  // is therefore checked again here, or a partial list would look complete.
  if (ec) return std::nullopt;
  return out;
}

struct TimedPath {
  fs::path path;
  std::uint64_t time = 0;
};

// Least recently modified first; equal times in path order.
void sort_oldest_first(std::vector<TimedPath>& files) {
  std::stable_sort(files.begin(), files.end(), [](const TimedPath& a, const TimedPath& b) {
    if (a.time != b.time) return a.time < b.time;
    return a.path < b.path;
  });
}

// The id becomes part of a file name, so callers pass ids that came through is_session_id or from
// an entry that did.
fs::path file_of(const SessionQueue& q, std::string_view id, std::string_view extension) {
  std::string name(id);
  name += '.';
  name += extension;
  return q.dir() / name;
}

fs::path rejected_dir(const SessionQueue& q) { return q.dir() / "rejected"; }

bool make_folder(const fs::path& dir, std::string* why = nullptr) {
  if (const std::error_code ec = common::files::create_private_folders(dir)) {
    if (why) *why = fmt::format("the folder {} could not be created: {}.", common::text::path_text(dir), ec.message());
    return false;
  }
  return true;
}

// Every status except in_progress counts as final, so an aborted session is closed like a
// completed one.
bool is_final(session::SnapshotStatus s) { return s != session::SnapshotStatus::in_progress; }

std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::optional<session::SessionSnapshot> parse_snapshot(std::string_view bytes, std::string* error = nullptr) {
  auto parsed = session::read_snapshot(bytes);
  if (!parsed) {
    if (error) *error = parsed.error().text();
    return std::nullopt;
  }
  return std::move(*parsed);
}

}  // namespace

SessionQueue::SessionQueue(fs::path dir, std::function<std::uint64_t()> answer_count_source)
    : dir_(std::move(dir)), answer_count_source_(std::move(answer_count_source)) {}

std::optional<SessionSendState> SessionQueue::send_state(std::string_view id) {
  // The state is copied out under the lock, so the caller holds no reference into the map.
  std::lock_guard guard(send_mutex_);
  auto it = send_states_.find(id);
  if (it == send_states_.end()) return std::nullopt;
  return it->second;
}

void set_current_session(SessionQueue& q, std::string id) {
  std::lock_guard guard(q.current_mutex());
  q.current_slot() = std::move(id);
}

std::optional<std::string> current_session(SessionQueue& q) {
  std::lock_guard guard(q.current_mutex());
  return q.current_slot();
}

// Callers ask only of plain files (never of a link), so the file's own time is
// the one followed to.
std::uint64_t modified_unix_s(const fs::path& path) noexcept {
  std::error_code ec;
  const auto changed = fs::last_write_time(path, ec);
  // Zero stands for an unknown time. Recovery then treats the file as brand new and leaves it,
  // while the caps sort it as the oldest.
  if (ec) return 0;
  const auto seconds =
      std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(changed)).time_since_epoch().count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

bool is_plain_file(const fs::path& path) noexcept {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a regular file is not a plain file here.
  const auto status = fs::symlink_status(path, ec);
  return !ec && fs::is_regular_file(status);
}

// Splits a queue file name into id and extension. Anything else in the folder, such as temporary
// files, subfolders and foreign names, gives an empty result, so callers can pass whole listings
// through it.
std::optional<std::pair<std::string, std::string>> parse_file_name(const fs::path& path) {
  if (!is_plain_file(path)) return std::nullopt;
  const std::string name = common::text::path_text(path.filename());
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string extension = name.substr(dot + 1);
  if (extension != "json" && extension != "sent" && extension != "refusals") return std::nullopt;
  std::string stem = name.substr(0, dot);
  // The id rule admits ASCII only, so it also settles the UTF-8 question.
  if (!session::is_session_id(stem)) return std::nullopt;
  return std::pair{std::move(stem), std::move(extension)};
}

// The order matters: the bytes are written, flushed and closed before the rename, so the target
// holds either its old content or the complete new one. On failure the temporary file is left for
// the caller to remove.
std::expected<void, std::string> write_temp_then_rename(const fs::path& temporary, const fs::path& target,
                                                        std::string_view bytes) {
  auto file = file_io::open(temporary, file_io::OpenMode::write_truncate, common::files::PRIVATE_FILE_MODE);
  if (!file) {
    return std::unexpected(fmt::format("the file {} could not be created: {}.", common::text::path_text(temporary),
                                       file.error().message()));
  }
  if (const std::error_code failed = file->write_all(bytes)) {
    return std::unexpected(
        fmt::format("the file {} could not be written: {}.", common::text::path_text(temporary), failed.message()));
  }
  if (const std::error_code failed = file->flush_to_disk()) {
    return std::unexpected(fmt::format("the file {} could not be flushed to the disk: {}.",
                                       common::text::path_text(temporary), failed.message()));
  }
  if (const std::error_code failed = file->close()) {
    return std::unexpected(
        fmt::format("the file {} could not be closed: {}.", common::text::path_text(temporary), failed.message()));
  }
  if (const std::error_code failed = file_io::replace_file(temporary, target)) {
    return std::unexpected(fmt::format("the file {} could not be moved to {}: {}.", common::text::path_text(temporary),
                                       common::text::path_text(target), failed.message()));
  }
  // The rename itself survives a power cut only once the folder is on the
  // disk too: a first queued session or ended run would vanish otherwise.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The result is not checked: the target is already in place, and only its survival of a power
  // cut is at stake.
  file_io::flush_folder(folder);
  return {};
}

// Takes no lock itself, so callers that must exclude other writers hold file_mutex around it.
std::expected<void, std::string> write_atomically(SessionQueue& q, const fs::path& target, std::string_view bytes) {
  // The temporary file lies in the target's own folder, so that the rename stays within one file
  // system.
  const fs::path folder = target.has_parent_path() ? target.parent_path() : q.dir();
  const std::string name = common::text::path_text(target.filename());
  // Process id and counter keep two writers apart, for example ".x.json.42.7.tmp". The leading dot
  // and the .tmp ending are what recover_abandoned_journals looks for when it clears leftovers
  // after a crash.
  const std::uint64_t n = q.tmp_counter().fetch_add(1);
  const fs::path temporary = folder / fmt::format(".{}.{}.{}.tmp", name, file_io::process_id(), n);
  auto written = write_temp_then_rename(temporary, target, bytes);
  if (!written) remove_quietly(temporary);
  return written;
}

// Lists the waiting snapshots, earliest flight first. It takes file_mutex for files it sets aside,
// so it must be called without that lock.
std::vector<QueuedSession> scan_entries(SessionQueue& q) {
  std::vector<QueuedSession> entries;
  const auto listing = list_folder(q.dir());
  if (!listing) return entries;
  std::vector<std::string> ids;
  for (const auto& path : *listing) {
    auto parsed = parse_file_name(path);
    if (parsed && parsed->second == "json") ids.push_back(std::move(parsed->first));
  }
  bool set_aside = false;
  for (const auto& id : ids) {
    const fs::path path = file_of(q, id, "json");
    auto bytes = read_file(path);
    // The file may have been sent or deleted since the listing, so a failed read is not treated as
    // corruption.
    if (!bytes) continue;
    std::string error;
    auto snapshot = parse_snapshot(*bytes, &error);
    if (!snapshot) {
      logging::warn(TARGET, "a queued session could not be read; it is set aside in rejected/",
                    {{"channel", "net"}, {"file", common::text::path_text(path)}, {"error", error}});
      {
        std::lock_guard guard(q.file_mutex());
        const fs::path rejected = rejected_dir(q);
        // If the file cannot be set aside it is deleted; otherwise every later scan would stumble
        // over it again.
        if (!make_folder(rejected) || !rename_over(path, rejected / (id + ".corrupt"))) remove_quietly(path);
      }
      set_aside = true;
      continue;
    }
    // The file name decides the id, so later file operations reach this same file whatever id the
    // content carries.
    snapshot->session_id = id;
    // The raw bytes are kept because mark_sent compares them with the file to notice a newer
    // snapshot.
    entries.push_back(QueuedSession{id, snapshot->started_at, std::move(*bytes), std::move(*snapshot)});
  }
  if (set_aside) trim_rejected(q);
  std::stable_sort(entries.begin(), entries.end(), [](const QueuedSession& a, const QueuedSession& b) {
    if (a.started_at != b.started_at) return a.started_at < b.started_at;
    return a.id < b.id;
  });
  return entries;
}

// Queues the newest snapshot of a session, replacing an older one that still waits. Afterwards it
// applies the two caps, which may delete other sessions but not this one.
std::expected<void, EfbError> enqueue_snapshot(SessionQueue& q, const session::SessionSnapshot& snapshot) {
  const std::string& id = snapshot.session_id;
  if (!session::is_session_id(id)) return std::unexpected(EfbError::bad_session_id(id));
  const std::string bytes = session::encode_snapshot(snapshot);
  const fs::path json_path = file_of(q, id, "json");
  {
    std::lock_guard guard(q.file_mutex());
    std::string why;
    if (!make_folder(q.dir(), &why)) return std::unexpected(EfbError::queue_not_written(why));
    const auto queued = read_file(json_path);
    // Identical content is already waiting. Returning here leaves the refusal count and the held
    // flag as they are, so repeating a refused snapshot does not release it.
    if (queued && *queued == bytes) return {};
    if (!queued) {
      // The journal holds what the service accepted last, so equal bytes need no second send. It
      // is consulted only when nothing is queued: a different waiting json has to be replaced
      // either way.
      const auto sent = read_file(file_of(q, id, "sent"));
      if (sent && *sent == bytes) return {};
    }
    if (auto written = write_atomically(q, json_path, bytes); !written) {
      return std::unexpected(EfbError::queue_not_written(written.error()));
    }
    // Refusals belonged to the old content; the new snapshot starts from zero.
    remove_quietly(file_of(q, id, "refusals"));
  }
  q.with_send_states([&](auto& states) {
    auto& state = states[id];
    state.held = false;
    // A final snapshot is due at once. An unfinished one keeps its due time, so frequent updates
    // do not shorten the interval set by mark_sent.
    if (is_final(snapshot.status)) state.due_at = 0;
  });

  // Queue cap: the flights that started first go, never the one just queued.
  const auto entries = scan_entries(q);
  std::size_t count = entries.size();
  std::uint64_t total = 0;
  for (const auto& e : entries) total += e.bytes.size();
  for (const auto& e : entries) {
    // The new session is passed over but still counts, so its size can push out older ones.
    if (e.id == id) continue;
    // Both limits must hold before the loop stops. Entries come in order of started_at, so the
    // earliest flights go first.
    if (count <= queue_session_cap && total <= queue_byte_cap) break;
    logging::warn(TARGET,
                  "the Orvane EFB queue is full (20 sessions or 4 MB); the oldest flight's statistics are deleted "
                  "to make room",
                  {{"channel", "net"}, {"session", e.id}, {"started_at", e.started_at}});
    forget_session(q, e.id);
    count -= 1;
    total = total >= e.bytes.size() ? total - e.bytes.size() : 0;
  }

  // Journal cap: accepted journals of other sessions.
  if (const auto listing = list_folder(q.dir())) {
    std::vector<TimedPath> journals;
    for (const auto& path : *listing) {
      const auto parsed = parse_file_name(path);
      // Only other sessions' journals are counted, so the folder can hold journal_cap of them plus
      // this session's own.
      if (parsed && parsed->second == "sent" && parsed->first != id) {
        journals.push_back(TimedPath{path, modified_unix_s(path)});
      }
    }
    if (journals.size() > journal_cap) {
      sort_oldest_first(journals);
      std::lock_guard guard(q.file_mutex());
      for (std::size_t i = 0; i < journals.size() - journal_cap; ++i) {
        logging::warn(TARGET, "too many unfinished sessions; the oldest journal goes",
                      {{"channel", "net"}, {"file", common::text::path_text(journals[i].path)}});
        remove_quietly(journals[i].path);
      }
    }
  }
  return {};
}

// Settles an accepted snapshot. A final one leaves no file behind; an unfinished one is kept as a
// journal, from which recovery can still close the session if no final snapshot ever comes.
void mark_sent(SessionQueue& q, const QueuedSession& entry, std::uint64_t now) {
  const bool final_entry = is_final(entry.snapshot.status);
  {
    std::lock_guard guard(q.file_mutex());
    const fs::path json_path = file_of(q, entry.id, "json");
    const auto current = read_file(json_path);
    // A newer snapshot replaced the one that was sent: leave it to be sent.
    if (!current || *current != entry.bytes) return;
    if (final_entry) {
      remove_quietly(json_path);
      remove_quietly(file_of(q, entry.id, "sent"));
      remove_quietly(file_of(q, entry.id, "refusals"));
    } else {
      // The rename replaces the previous journal, so each session has at most one.
      rename_over(json_path, file_of(q, entry.id, "sent"));
    }
  }
  q.with_send_states([&](auto& states) {
    if (final_entry) {
      if (auto it = states.find(entry.id); it != states.end()) states.erase(it);
      return;
    }
    auto& state = states[entry.id];
    state.due_at = add_saturating(now, resend_after_s);
    state.held = false;
  });
}

// Counts a refusal on disk, so the count survives a restart. Returns true once the session has
// been moved to rejected/, and false while it stays queued and held.
bool record_refusal(SessionQueue& q, std::string_view id_view, std::string_view reason) {
  const std::string id(id_view);
  Refusals next;
  {
    std::unique_lock guard(q.file_mutex());
    const fs::path refusals_path = file_of(q, id, "refusals");
    // A missing or unreadable refusals file counts as no earlier refusal.
    std::optional<Refusals> stored;
    if (auto text = read_file(refusals_path)) {
      if (auto parsed = read_refusals(*text)) stored = *parsed;
    }
    next = after_refusal(stored, reason);
    if (next.count >= refusal_limit) {
      const fs::path rejected = rejected_dir(q);
      // If the folder or the move fails, control falls through to the ordinary path: the count is
      // stored and the session is held, so nothing is lost and the next refusal tries the move
      // again.
      if (make_folder(rejected) && rename_over(file_of(q, id, "json"), rejected / (id + ".json"))) {
        const std::string line =
            fmt::format("refused {} times by the Orvane EFB; last answer: {}\n", next.count, next.reason);
        (void)write_atomically(q, rejected / (id + ".reason.txt"), line);
        remove_quietly(refusals_path);
        remove_quietly(file_of(q, id, "sent"));
        logging::warn(TARGET,
                      "the Orvane EFB refused this session 3 times; it is kept on this computer and no longer sent",
                      {{"channel", "net"},
                       {"session", id},
                       {"reason", next.reason},
                       {"kept_in", common::text::path_text(rejected)}});
        // The lock is released early so that the send states are not taken while file_mutex is
        // held.
        guard.unlock();
        q.with_send_states([&](auto& states) {
          if (auto it = states.find(id); it != states.end()) states.erase(it);
        });
        trim_rejected(q);
        return true;
      }
    }
    std::string text;
    write_refusals(next, text);
    (void)write_atomically(q, refusals_path, text);
    logging::warn(TARGET, "the Orvane EFB refused this session; it is kept and tried again on the next start",
                  {{"channel", "net"}, {"session", id}, {"refusals", next.count}, {"reason", next.reason}});
  }
  // A held session stays so until enqueue_snapshot brings different content, which clears the
  // flag, or its state is erased.
  q.with_send_states([&](auto& states) { states[id].held = true; });
  return false;
}

// Removes all trace of a session, files and send state alike. It takes file_mutex, so callers must
// not hold it.
void forget_session(SessionQueue& q, std::string_view id) {
  {
    std::lock_guard guard(q.file_mutex());
    remove_quietly(file_of(q, id, "json"));
    remove_quietly(file_of(q, id, "sent"));
    remove_quietly(file_of(q, id, "refusals"));
  }
  q.with_send_states([&](auto& states) {
    if (auto it = states.find(id); it != states.end()) states.erase(it);
  });
}

// Finds sessions whose program ended before the final snapshot and queues them as aborted, so that
// the service can close them. It also clears stale temporary files. It can be called often, since
// it scans again only after recovery_scan_every_s.
void recover_abandoned_journals(SessionQueue& q, std::uint64_t now) {
  auto& last = q.last_recovery_scan();
  const std::uint64_t previous = last.load();
  // Zero means that no scan has run yet, which is why a clock reading of 0 is stored as 1. A clock
  // that stepped back counts as no time passed.
  if (previous != 0 && (now > previous ? now - previous : 0) < recovery_scan_every_s) return;
  last.store(now == 0 ? 1 : now);

  const auto listing = list_folder(q.dir());
  if (!listing) return;
  // Read before file_mutex is taken, so the two locks do not nest.
  const auto current = current_session(q);
  std::lock_guard guard(q.file_mutex());
  for (const auto& path : *listing) {
    const std::uint64_t modified = modified_unix_s(path);
    // An unknown time or one in the future gives age 0, so a doubtful file is left alone rather
    // than treated as abandoned.
    const std::uint64_t age = (modified == 0 || modified > now) ? 0 : now - modified;
    const std::string name = common::text::path_text(path.filename());
    if (name.size() >= 4 && name.starts_with('.') && name.ends_with(".tmp")) {
      // A young temporary file may belong to a write still going on in another process.
      if (age >= temp_file_stale_after_s) remove_quietly(path);
      continue;
    }
    const auto parsed = parse_file_name(path);
    if (!parsed) continue;
    const auto& [id, extension] = *parsed;
    // The running session is left out even if its file is old, because it can still write its own
    // ending.
    if (age < journal_abandoned_after_s || (current && *current == id)) continue;
    bool from_sent = false;
    if (extension == "refusals") continue;
    if (extension == "sent") {
      std::error_code ec;
      // With a json waiting, the journal is already superseded. If the check itself fails, the
      // journal is skipped as well, so that a newer json is not overwritten.
      if (fs::exists(file_of(q, id, "json"), ec) || ec) continue;
      from_sent = true;
    }
    const auto bytes = read_file(path);
    if (!bytes) continue;
    auto snapshot = parse_snapshot(*bytes);
    if (!snapshot) continue;
    if (snapshot->status == session::SnapshotStatus::in_progress) {
      snapshot->status = session::SnapshotStatus::aborted;
      // The new json must be on disk before the journal goes; a failed write keeps the journal for
      // a later scan. When the source was itself the json, it is replaced in place and there is
      // nothing to remove.
      if (write_atomically(q, file_of(q, id, "json"), session::encode_snapshot(*snapshot))) {
        if (from_sent) remove_quietly(path);
        logging::info(TARGET, "a session that ended without its closing summary is queued as aborted",
                      {{"channel", "net"}, {"session", id}});
      }
    } else if (from_sent) {
      remove_quietly(path);
    }
  }
}

// Brings rejected/ down to rejected_cap files, oldest first. The cap counts files, not sessions,
// so a refused session with its reason file takes two places.
void trim_rejected(SessionQueue& q) {
  const auto listing = list_folder(rejected_dir(q));
  if (!listing) return;
  std::vector<TimedPath> files;
  for (const auto& path : *listing) {
    if (is_plain_file(path)) files.push_back(TimedPath{path, modified_unix_s(path)});
  }
  if (files.size() <= rejected_cap) return;
  sort_oldest_first(files);
  for (std::size_t i = 0; i < files.size() - rejected_cap; ++i) {
    logging::warn(TARGET, "rejected/ is full; the oldest file goes",
                  {{"channel", "net"}, {"file", common::text::path_text(files[i].path)}});
    remove_quietly(files[i].path);
  }
}

// Counts every json by name alone, without opening it, so a corrupt one is included until
// scan_entries sets it aside.
std::size_t pending_count(const SessionQueue& q) {
  const auto listing = list_folder(q.dir());
  if (!listing) return 0;
  return static_cast<std::size_t>(std::count_if(listing->begin(), listing->end(), [](const fs::path& p) {
    const auto parsed = parse_file_name(p);
    return parsed && parsed->second == "json";
  }));
}

// Unlike pending_count, this leaves out the running session, whose snapshot waits as a matter of
// course. When sending fails or the key is rejected, it is counted too, because then it really is
// stuck.
std::size_t waiting_count(SessionQueue& q) {
  const auto current = current_session(q);
  bool failing = false;
  {
    auto state = q.lock_state();
    failing = state->failure_count != 0;
  }
  failing = failing || q.key_rejected.load();
  const auto listing = list_folder(q.dir());
  if (!listing) return 0;
  std::size_t count = 0;
  for (const auto& path : *listing) {
    const auto parsed = parse_file_name(path);
    if (!parsed || parsed->second != "json") continue;
    if (!failing && current && *current == parsed->first) continue;
    ++count;
  }
  return count;
}

// Gives the wait before a retry, growing with the attempts and shifted by up to a fifth either
// way. The shift depends only on seed and attempt, so the same pair always gives the same delay
// while different seeds spread out.
std::uint64_t retry_delay(std::uint32_t attempt, std::string_view seed) {
  static constexpr std::uint64_t BASES[] = {15, 30, 60, 120, 300, 600};
  // Attempts 0 and 1 both use 15 seconds, and from attempt 6 on the base stays at 600.
  const std::uint32_t index = std::min<std::uint32_t>(std::max<std::uint32_t>(attempt, 1) - 1, 5);
  const std::uint64_t base = BASES[index];
  if (base * 20 < 100) return base;
  // For attempt 3 the base is 60 and the spread 12, so the delay lies between 48 and 72 seconds.
  const std::uint64_t spread = base * 20 / 100;
  // FNV-1a in 64 bits, where unsigned overflow is intended. It mixes the seed and then the four
  // bytes of attempt, lowest first, so the result does not depend on the platform's byte order.
  std::uint64_t h = 14695981039346656037ULL;
  const auto mix = [&h](unsigned char b) {
    h ^= b;
    h *= 1099511628211ULL;
  };
  for (char c : seed) mix(static_cast<unsigned char>(c));
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>((attempt >> shift) & 0xFFU));
  // The remainder runs from 0 to twice the spread, both included. Subtracting the spread first
  // cannot go below zero, as it is a fifth of the base.
  return base - spread + (h % (2 * spread + 1));
}

}  // namespace avrel::efb::queue
