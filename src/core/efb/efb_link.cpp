/*
 * Collects what happens during a session (records, visited aerodromes, flight statistics, AI
 * usage), turns it into snapshots in a queue on disk, and uploads that queue to the EFB service.
 * start_link builds the shared EfbLink, spawn_interval_tasks starts the record feed and the two
 * periodic tasks, and end_session queues the final summary and gives the upload a limited time. A
 * snapshot is queued before it is uploaded, so a failed send leaves it for a later pass. The
 * collected data sits behind one mutex per kind, while back-off times and the rejected-key flag
 * live in the queue.
 */
#include "avrel/core/efb/efb_link.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <asio/this_coro.hpp>
#include <fmt/format.h>

#include "avrel/common/log.hpp"
#include "avrel/common/path_text.hpp"
#include "avrel/common/paths.hpp"
#include "avrel/core/efb/efb_ground_school.hpp"
#include "avrel/core/efb/efb_knowledge_store.hpp"
#include "avrel/core/link/runtime.hpp"
#include "avrel/core/efb/usage_entries.hpp"
#include "avrel/efb/efb_cache.hpp"
#include "avrel/efb/session_build.hpp"
#include "avrel/platform/thread.hpp"

namespace avrel::core::efb {

namespace fs = std::filesystem;
namespace logging = avrel::common::logging;
namespace q = avrel::efb::queue;
namespace snap = avrel::efb::session;
using avrel::efb::EfbError;
using avrel::efb::EfbErrorKind;
using common::secret::SecretString;
using settings::SettingKey;

namespace {

constexpr std::string_view TARGET = "AvrelCore::efb";
constexpr std::string_view QUEUE_TARGET = "avrel_efb::queue";

// Kept per process rather than per link, so that waiting_sessions can answer without holding a
// link.
std::atomic<std::uint64_t> g_waiting{0};

// Subtracting inside the test avoids the very overflow it looks for. A sum that wrapped would give
// a time in the past and end a wait at once.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Runs f on the blocking pool when the link has one, else here.
template <class F>
asio::awaitable<std::invoke_result_t<F>> on_blocking(const LinkServices& services, F f) {
  // f is moved into the job and may run on another thread, so it must own what it uses; the
  // callers here capture the shared link by value.
  if (services.blocking != nullptr) {
    auto job = runtime::run_blocking(*services.blocking, std::move(f));
    co_return co_await std::move(job);
  }
  // Without a pool the work holds up the thread of the calling coroutine until it is done.
  co_return f();
}

// A periodic tick on the link's clock; a late tick moves the next one a whole
// period after it instead of bunching.
class Interval {
 public:
  // first is the delay before the first tick, and zero makes that one due at once.
  Interval(common::Clock& clock, common::Duration first, common::Duration period)
      : clock_(clock), next_(clock.now() + first), period_(period) {}
  asio::awaitable<void> tick() {
    const auto now = clock_.now();
    if (now < next_) {
      auto wait = clock_.sleep_for(next_ - now);
      co_await std::move(wait);
    }
    const auto taken = clock_.now();
    // With a period of 10 s, a tick due at 20 but taken at 34 puts the next one at 44, not at 30.
    // The larger of the two times is used so that waking slightly early does not pull the schedule
    // forward.
    next_ = std::max(taken, next_) + period_;
  }

 private:
  common::Clock& clock_;
  common::Instant next_;
  common::Duration period_;
};

// Reads file names only, which lets run_session_queue see whether anything is due before it loads
// snapshots. A folder that cannot be opened gives an empty list, just like an empty queue, and an
// error midway keeps the names found so far.
std::vector<std::string> queued_ids(const fs::path& dir) {
  std::vector<std::string> ids;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return ids;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    auto parsed = q::parse_file_name(it->path());
    if (parsed && parsed->second == "json") ids.push_back(std::move(parsed->first));
  }
  return ids;
}

// Tenths are cut off, not rounded: 12990 ms gives "12.9".
std::string audio_seconds_text(std::uint64_t audio_ms) {
  return fmt::format("{}.{}", audio_ms / 1000, (audio_ms % 1000) / 100);
}

// An entry that fails one of these tests is left out of the summary. The provider's length is
// counted in bytes, and the model must still hold something after trimming.
bool usable_usage(const snap::AiUsage& u) {
  if (u.provider.empty() || u.provider.size() > 32) return false;
  if (u.kind != "llm" && u.kind != "stt" && u.kind != "tts" && u.kind != "search") return false;
  auto model = common::credential_store::trim_valid_utf8(u.model);
  return model && !model->empty();
}

// kept counts the sessions that stay queued. skipped counts those passed over because they were
// held or not yet due, or because a pause or back-off stopped the pass. remaining is the number of
// entries the loop has not taken up yet, which an early stop needs for its totals.
struct PassCounters {
  std::uint64_t sent = 0, dropped = 0, refused = 0, rejected = 0, kept = 0, skipped = 0, remaining = 0;
  bool key_rejected_now = false;
  bool link_down = false;
};

// Each return of run_session_queue goes through here except the one for an empty queue, so the
// published waiting count is brought up to date however the pass ended.
void finish_pass(EfbLink& link, const PassCounters& c) {
  const std::uint64_t waiting = q::waiting_count(*link.queue);
  set_waiting_sessions(waiting);
  // The exchange lets the warning through once per link, even when two passes run side by side, as
  // can happen during the final flush.
  if (c.key_rejected_now && !link.key_rejection_warned.exchange(true)) {
    logging::warn(TARGET,
                  "the Orvane EFB rejected the key — rotate it in the EFB under Settings → API. Nothing else is affected",
                  {{"channel", "net"}});
  }
  // Passes run periodically, so those without a result are logged at debug level only.
  if (c.sent != 0 || c.dropped != 0 || c.refused != 0 || c.rejected != 0) {
    logging::info(TARGET, "session summary",
                  {{"channel", "net"}, {"sent", c.sent}, {"kept", c.kept}, {"dropped", c.dropped},
                   {"refused", c.refused}, {"rejected", c.rejected}, {"waiting", waiting}});
  } else {
    logging::debug(TARGET, "session summary: nothing due",
                   {{"channel", "net"}, {"kept", c.kept}, {"skipped", c.skipped}, {"link_down", c.link_down},
                    {"waiting", waiting}});
  }
}

}  // namespace

// A null clock in the services selects the system clock; timing in this code goes through here so
// that a supplied clock governs all of it.
common::Clock& EfbLink::clock() const noexcept {
  return services.clock != nullptr ? *services.clock : common::system_clock();
}

std::uint64_t EfbLink::now_s() const noexcept { return clock().unix_ms() / 1000; }

std::uint64_t waiting_sessions() noexcept { return g_waiting.load(); }
void set_waiting_sessions(std::uint64_t count) noexcept { g_waiting.store(count); }

// The stored key wins over the environment, and the variables are tried in the order listed. One
// that is unset or blank does not end the search; the next is still tried.
std::optional<SecretString> load_api_key(const common::credential_store::CredentialStore* store,
                                         const EnvironmentLookup& environment) {
  if (store != nullptr) {
    if (auto stored = store->read_key(common::credential_store::efb_account_key)) return stored;
  }
  for (std::string_view name : {"AVREL_EFB_API_KEY", "ORVANE_EFB_API_KEY"}) {
    if (!environment) break;
    auto value = environment(name);
    if (!value) continue;
    SecretString held = SecretString::take(*value);
    const auto trimmed = common::credential_store::trim_valid_utf8(held.view());
    if (trimmed && !trimmed->empty()) return SecretString(*trimmed);
  }
  return std::nullopt;
}

// Only the exact value "sim" turns the data off; an empty or unknown setting leaves it on.
bool efb_data_enabled(const settings::SettingsStore& settings) { return settings.value(SettingKey::data_source) != "sim"; }

std::shared_ptr<TransitState> new_transit_state(avrel::efb::client::SharedClient client, std::string session_id,
                                                std::shared_ptr<settings::SettingsStore> settings, fs::path folder) {
  auto state = std::make_shared<TransitState>();
  // This can be set only after make_shared has returned, since no owning pointer exists while the
  // object is being constructed.
  state->self = state;
  state->client = std::move(client);
  state->settings = std::move(settings);
  state->session_id = std::move(session_id);
  state->outbox = std::make_unique<avrel::efb::transit_outbox::TransitOutbox>(std::move(folder));
  return state;
}

// Returns null when there is no key or the client cannot be built, so a caller must be able to go
// on without a link. No background work starts here; that is left to spawn_interval_tasks.
SharedLink start_link(std::shared_ptr<settings::SettingsStore> settings, std::string session_id, LinkServices services) {
  const std::string data_source = settings->value(SettingKey::data_source);
  const std::string efb_sync = settings->value(SettingKey::efb_sync);
  const std::string efb_live = settings->value(SettingKey::efb_live);
  auto key = load_api_key(services.credential_store, services.environment);
  if (!key) {
    logging::warn(TARGET, "there is no Orvane EFB key — link your account in AvrelATC Setup", {{"channel", "net"}});
    return nullptr;
  }
  auto built = services.build_client ? services.build_client(std::move(*key))
                                     : avrel::efb::client::new_client(std::move(*key));
  if (!built) {
    const std::string error = avrel::efb::describe_error(built.error());
    logging::warn(TARGET, "the Orvane EFB client could not be built", {{"channel", "net"}, {"error", error}});
    return nullptr;
  }
  avrel::efb::client::SharedClient client = std::move(*built);
  logging::info(TARGET, "Orvane EFB link ready",
                {{"channel", "net"}, {"base", client->base_url()}, {"data_source", data_source},
                 {"efb_sync", efb_sync}, {"efb_live", efb_live}});

  auto link = std::make_shared<EfbLink>();
  link->session_id = session_id;
  link->client = client;
  link->settings = settings;
  // From here on the parameter is moved from, so the code below must read link->services. now_s
  // also needs it in place, because it takes the clock from there.
  link->services = std::move(services);
  link->live = link->services.live;
  link->started_at_s = link->now_s();
  const fs::path transit_dir =
      link->services.transit_dir.empty() ? avrel::efb::transit_outbox::outbox_dir() : link->services.transit_dir;
  link->transit = new_transit_state(client, session_id, settings, transit_dir);
  link->transit->clock = link->services.clock;
  link->transit->blocking = link->services.blocking;
  link->knowledge = efb_knowledge::new_store(client, settings, link->services.executor, link->services.clock);
  link->ground_school = efb_ground_school::new_state(client, settings, link->started_at_s);
  const fs::path queue_dir = link->services.queue_dir.empty() ? avrel::efb::queue::queue_dir() : link->services.queue_dir;
  auto answers = link->services.answer_count ? link->services.answer_count
                                             : std::function<std::uint64_t()>([] { return avrel::efb::client::answer_count(); });
  link->queue = std::make_shared<q::SessionQueue>(queue_dir, std::move(answers));
  q::set_current_session(*link->queue, session_id);
  // Sessions that an earlier run left on disk are counted straight away, before the first pass.
  set_waiting_sessions(q::waiting_count(*link->queue));
  return link;
}

// Only a repeat of the latest entry is dropped, so the periodic task can report the same place
// again and again while a return still shows: A, A, B, A is stored as A, B, A.
void note_aerodrome_visited(EfbLink& link, std::string_view ident) {
  std::lock_guard guard(link.aerodromes_mutex);
  if (!link.aerodromes.empty() && link.aerodromes.back() == ident) return;
  link.aerodromes.emplace_back(ident);
}

// Replaces the earlier figures instead of adding to them, so the caller has to pass totals for the
// session so far.
void store_flight_stats(EfbLink& link, FlightStats stats) {
  std::lock_guard guard(link.stats_mutex);
  link.stats = std::move(stats);
}

void keep_record(EfbLink& link, avrel::session::Record record) {
  std::lock_guard guard(link.records_mutex);
  // Once the cap is reached the earliest records stay and later ones are dropped, which bounds the
  // memory a long session can take.
  if (link.records.size() < record_cap) link.records.push_back(std::move(record));
}

// Runs until receive yields nothing, which is why spawn_interval_tasks puts it on the blocking
// pool or on a thread of its own. The tap and the transit hook come first because keep_record
// takes the record by move.
void record_feed(const SharedLink& link, avrel::session::RecordChannel::Receiver& mirror) {
  while (auto record = mirror.receive()) {
    if (link->services.record_tap) link->services.record_tap(*record);
    if (link->transit) {
      // Loaded once into a local, so the pointer that is tested is the one that is called, even if
      // it is exchanged in between.
      if (auto note = link->transit->note_record.load()) note(*link->transit, *record);
    }
    keep_record(*link, std::move(*record));
  }
}

// The flag changes only the log level and the number of logged fields; the returned entries are
// the same for both kinds of summary. Rows come from the services when they supply a source,
// otherwise from the process-wide usage counters.
std::vector<snap::AiUsage> summarise_ai_usage(const LinkServices& services, bool final_summary) {
  const auto rows = services.usage_rows ? services.usage_rows() : usage::snapshot();
  std::vector<snap::AiUsage> kept = ai_usage_entries(rows, [](snap::AiUsage u) -> std::optional<snap::AiUsage> {
    if (!usable_usage(u)) return std::nullopt;
    return u;
  });
  // Entries past the cap are cut from the end, in the order ai_usage_entries returned them.
  if (kept.size() > usage_entry_cap) kept.resize(usage_entry_cap);
  for (const auto& u : kept) {
    if (final_summary) {
      logging::info(TARGET, "ai usage",
                    {{"channel", "session"}, {"provider", u.provider}, {"model", u.model}, {"kind", u.kind},
                     {"requests", u.requests}, {"input_tokens", u.input_tokens}, {"output_tokens", u.output_tokens},
                     {"cached_input_tokens", u.cached_input_tokens}, {"audio_s", audio_seconds_text(u.audio_ms)},
                     {"characters", u.characters}});
    } else {
      logging::debug(TARGET, "ai usage so far",
                     {{"channel", "session"}, {"provider", u.provider}, {"model", u.model}, {"kind", u.kind},
                      {"requests", u.requests}, {"input_tokens", u.input_tokens}, {"output_tokens", u.output_tokens}});
    }
  }
  const std::uint64_t overflow = services.usage_overflow ? services.usage_overflow() : usage::dropped();
  if (overflow != 0) {
    logging::warn(TARGET, "ai usage: more provider and model pairs than the summary can carry",
                  {{"channel", "session"}, {"requests", overflow}});
  }
  return kept;
}

// True means that a snapshot reached the queue. The shared data is copied under short locks and
// the snapshot is built after they are released, so the record feed is not held up. summary_mutex
// alone is held throughout, which keeps a periodic and a final summary from overlapping.
bool queue_session_summary(EfbLink& link, bool final_summary) {
  // A link not wired to its settings and queue (yet) has nowhere to put one.
  if (!link.settings || !link.queue) return false;
  std::lock_guard summary(link.summary_mutex);
  if (link.final_summary_queued) return false;
  // Set before the work starts, so a periodic summary that waited for the mutex cannot put an
  // in-progress snapshot over the final one. It stays set whatever happens below, and further
  // calls return false.
  if (final_summary) link.final_summary_queued = true;

  snap::SnapshotContext context;
  context.efb_sync_full = link.settings->value(SettingKey::efb_sync) == "full";
  std::vector<avrel::session::Record> records;
  {
    std::lock_guard guard(link.records_mutex);
    records = link.records;
  }
  // Without a record there is nothing to report, so neither a periodic nor a final summary is
  // queued.
  if (records.empty()) return false;
  {
    std::lock_guard guard(link.aerodromes_mutex);
    context.aerodromes = link.aerodromes;
  }
  context.plugin_version = std::string(avrel::efb::client::CORE_VERSION_TEXT);
  context.language = link.settings->value(SettingKey::language);
  context.region = link.settings->value(SettingKey::region);
  context.data_source = link.settings->value(SettingKey::data_source);
  context.usage = summarise_ai_usage(link.services, final_summary);
  if (link.services.voice_counters) {
    const VoiceCounters counters = link.services.voice_counters();
    context.retries = counters.retries;
    context.standbys = counters.standbys;
    context.callbacks = counters.callbacks;
  }
  {
    std::optional<FlightStats> stats;
    {
      std::lock_guard guard(link.stats_mutex);
      stats = link.stats;
    }
    // Statistics go in only when they hold a finding, a takeoff or a landing; airborne minutes
    // alone are not enough.
    if (stats && (!stats->findings.empty() || stats->takeoffs != 0 || stats->landings != 0)) {
      context.airborne_minutes = stats->airborne_minutes;
      context.takeoffs = stats->takeoffs;
      context.landings = stats->landings;
      context.findings = std::move(stats->findings);
    }
  }
  context.status = final_summary ? snap::SnapshotStatus::completed : snap::SnapshotStatus::in_progress;

  auto built = snap::build_snapshot(link.session_id, records, context, link.clock().unix_ms());
  if (!built) {
    const std::string error = avrel::efb::describe_error(EfbError::bad_session_id(link.session_id));
    logging::warn(TARGET, "the session summary could not be built", {{"channel", "net"}, {"error", error}});
    return false;
  }
  if (auto queued = q::enqueue_snapshot(*link.queue, *built); !queued) {
    const std::string error = avrel::efb::describe_error(queued.error());
    logging::warn(TARGET, "the session summary could not be queued", {{"channel", "net"}, {"error", error}});
    return false;
  }
  // Publishes the new count now instead of leaving it to the next upload pass.
  set_waiting_sessions(q::waiting_count(*link.queue));
  return true;
}

// One pass over the queue. The cheap checks come first (empty queue, rejected key, back-off, due
// times), before snapshots are loaded. Uploads then go one at a time: trouble with a single
// session moves on to the next, while trouble with the key, the rate or the connection ends the
// pass.
asio::awaitable<void> run_session_queue(SharedLink link) {
  auto& queue = *link->queue;
  // Read once, so due times and new back-off times are all measured from the start of the pass,
  // however long the uploads take.
  const std::uint64_t now = link->now_s();
  if (q::pending_count(queue) == 0) {
    set_waiting_sessions(0);
    co_return;
  }
  PassCounters c;
  // Set further down when the key or account is refused, and not cleared in this function, so
  // later passes only report what is waiting.
  if (queue.key_rejected.load()) {
    c.kept = q::pending_count(queue);
    finish_pass(*link, c);
    co_return;
  }
  q::recover_abandoned_journals(queue, now);
  {
    auto state = queue.lock_state();
    const std::uint64_t answers = queue.answer_count();
    // A changed count means the service has answered some request since the last look, so it can
    // be reached and the failure back-off is lifted early. The rate limit stays, because an answer
    // does not cancel a pause the service asked for.
    if (answers != state->last_answer_count) {
      state->last_answer_count = answers;
      if (state->failure_count != 0) {
        logging::info(TARGET, "the Orvane EFB answered again; sending the waiting sessions now", {{"channel", "net"}});
        state->failure_count = 0;
        state->retry_not_before = 0;
      }
    }
    // The later of the two times decides: with a retry at 100 and a rate limit until 160, nothing
    // is sent before 160.
    if (now < std::max(state->retry_not_before, state->rate_limit_not_before)) {
      c.link_down = state->failure_count != 0;
      c.kept = c.skipped = q::pending_count(queue);
      // Released by hand so that finish_pass, which asks the queue for its count and writes the
      // log, does not run under this lock.
      state.lock.unlock();
      finish_pass(*link, c);
      co_return;
    }
  }
  const auto ids = queued_ids(queue.dir());
  if (ids.empty()) {
    finish_pass(*link, c);
    co_return;
  }
  const bool anything_due = queue.with_send_states([&](auto& states) {
    // No send states at all, or none for a given id, means there is no hold and no due time on
    // record, so the session counts as due.
    if (states.empty()) return true;
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& id) {
      auto it = states.find(id);
      return it == states.end() || (!it->second.held && it->second.due_at <= now);
    });
  });
  if (!anything_due) {
    c.kept = c.skipped = ids.size();
    finish_pass(*link, c);
    co_return;
  }

  const auto entries = q::scan_entries(queue);
  c.remaining = entries.size();
  for (const auto& entry : entries) {
    const bool send = queue.with_send_states([&](auto& states) {
      auto it = states.find(entry.id);
      if (it == states.end()) return true;
      if (it->second.held) return false;
      // Only an in-progress snapshot waits for its due time. A completed one goes out on the next
      // pass that gets this far, unless it is held.
      if (entry.snapshot.status == snap::SnapshotStatus::in_progress && it->second.due_at > now) return false;
      return true;
    });
    if (!send) {
      c.kept += 1;
      c.skipped += 1;
      c.remaining -= 1;
      continue;
    }
    auto upload = avrel::efb::client::upload_session(*link->client, entry.snapshot);
    // No queue lock is held across this await. The coroutine may be suspended for a long time and
    // resume on another thread, and a mutex must be unlocked by the thread that locked it.
    auto answer = co_await std::move(upload);
    {
      auto state = queue.lock_state();
      // The answer to this upload counts as well. Storing the new count keeps the next pass from
      // taking it for a sign of recovery and dropping a back-off that is set below.
      state->last_answer_count = queue.answer_count();
    }
    // Lowered before the outcome is known, so at an early stop it counts the entries after this
    // one, and the + 1 below adds this one: stopping at the second of five leaves 3 and adds 4 to
    // kept.
    c.remaining -= 1;
    if (answer) {
      q::mark_sent(queue, entry, now);
      auto state = queue.lock_state();
      state->failure_count = 0;
      state->retry_not_before = 0;
      c.sent += 1;
      continue;
    }
    const EfbError& error = answer.error();
    const std::string text = avrel::efb::describe_error(error);
    // Within this switch, continue goes on to the next entry, while break leaves only the switch
    // and reaches the break behind it, which ends the pass.
    switch (error.kind) {
      case EfbErrorKind::Gone:
        logging::info(QUEUE_TARGET, "the pilot deleted this session in the Orvane EFB; it will not be sent again",
                      {{"channel", "net"}, {"session", entry.id}});
        q::forget_session(queue, entry.id);
        c.dropped += 1;
        continue;
      case EfbErrorKind::RequestRefused:
      case EfbErrorKind::TooLarge:
      case EfbErrorKind::UnsupportedMediaType:
      case EfbErrorKind::BadSessionId:
        // These errors concern this one session, so the others are still tried. A true result
        // counts as rejected; otherwise the session counts as refused and as kept.
        if (q::record_refusal(queue, entry.id, text)) {
          c.rejected += 1;
        } else {
          c.refused += 1;
          c.kept += 1;
        }
        continue;
      case EfbErrorKind::KeyRejected:
      case EfbErrorKind::AccountRefused:
        // This flag stops later passes, while the exchange below lets the queue's warning through
        // once. key_rejected_now then triggers the link's own warning in finish_pass.
        queue.key_rejected.store(true);
        if (!queue.key_rejection_logged.exchange(true)) {
          c.key_rejected_now = true;
          logging::warn(QUEUE_TARGET,
                        "the Orvane EFB did not accept the key; the sessions stay on this computer until a start with "
                        "a working key",
                        {{"channel", "net"}});
        }
        c.kept += c.remaining + 1;
        break;
      case EfbErrorKind::RateLimited: {
        // Clamped at both ends: a pause of 0 becomes 1 second, so the next pass does not retry at
        // once, and a very long one is cut to rate_limit_cap_s.
        const std::uint64_t wait = std::min<std::uint64_t>(std::max<std::uint64_t>(error.retry_after_s, 1), rate_limit_cap_s);
        {
          auto state = queue.lock_state();
          state->rate_limit_not_before = add_saturating(now, wait);
        }
        logging::info(QUEUE_TARGET, "the Orvane EFB asked for a pause; the sessions wait",
                      {{"channel", "net"}, {"retry_after_s", wait}});
        c.kept += c.remaining + 1;
        c.skipped += c.remaining;
        break;
      }
      default: {
        std::uint64_t delay = 0;
        {
          auto state = queue.lock_state();
          // Stops at the maximum, because wrapping to 0 would read as no failure at all and lift
          // the back-off.
          if (state->failure_count != std::numeric_limits<std::uint32_t>::max()) state->failure_count += 1;
          delay = q::retry_delay(state->failure_count, common::text::path_text(queue.dir()));
          state->retry_not_before = add_saturating(now, delay);
          // Only the first failure in a row is logged at info level; the repeats show up in the
          // debug line below.
          if (state->failure_count == 1) {
            logging::info(QUEUE_TARGET,
                          "the Orvane EFB is unreachable; the session statistics are kept on this computer and sent "
                          "when it is back",
                          {{"channel", "net"}, {"error", text}});
          }
        }
        logging::debug(QUEUE_TARGET, "session queue backing off", {{"channel", "net"}, {"retry_in_s", delay}});
        c.link_down = true;
        c.kept += c.remaining + 1;
        c.skipped += c.remaining;
        break;
      }
    }
    break;  // the kinds that end the pass
  }
  finish_pass(*link, c);
}

// Returns true when the time limit ran out and false when the pass finished in time.
asio::awaitable<bool> flush_session_queue(SharedLink link) {
  auto ex = co_await asio::this_coro::executor;
  // Shared with the spawned pass, which may outlive this coroutine and must still be able to set
  // the flag.
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The pass runs on its own so that the limit does not depend on the HTTP
  // layer honouring cancellation; abandoned, it ends on its own time.
  runtime::spawn(ex, [](SharedLink l, std::shared_ptr<std::atomic<bool>> flag) -> asio::awaitable<void> {
    // The link and the flag arrive as parameters because the coroutine frame keeps those. Captures
    // would sit in the temporary lambda, which is gone before the pass ends.
    auto pass = run_session_queue(std::move(l));
    co_await std::move(pass);
    flag->store(true);
  }(link, done));
  auto& clock = link->clock();
  const auto deadline = clock.now() + flush_limit;
  while (!done->load()) {
    const auto now = clock.now();
    if (now >= deadline) {
      logging::info("AvrelCore",
                    "the session summary did not finish sending before shutdown — it is queued on disk and goes out on "
                    "the next flight",
                    {{"channel", "net"}});
      co_return true;
    }
    // Looks at the flag about every 20 ms, and sleeps for less near the deadline so as not to
    // overshoot it.
    auto pause = clock.sleep_for(std::min<common::Duration>(deadline - now, std::chrono::milliseconds(20)));
    co_await std::move(pause);
  }
  co_return false;
}

// The first tick is due at once, so sessions left from an earlier run are tried right at the
// start. Each pass is awaited before the next tick, so this task does not overlap with itself.
asio::awaitable<void> queue_interval_task(SharedLink link) {
  Interval interval(link->clock(), common::Duration::zero(), link->services.pacing.uploads);
  for (;;) {
    auto tick = interval.tick();
    co_await std::move(tick);
    auto pass = run_session_queue(link);
    co_await std::move(pass);
  }
}

// Waits a whole period before its first round. Each round notes the current aerodrome first, so
// the summary queued right after it already includes that stop. Once the final summary has been
// queued, the rounds go on but add no further snapshot.
asio::awaitable<void> aerodromes_visited_task(SharedLink link) {
  const auto period = link->services.pacing.aerodromes;
  Interval interval(link->clock(), period, period);
  for (;;) {
    auto tick = interval.tick();
    co_await std::move(tick);
    if (link->services.current_aerodrome) {
      if (auto ident = link->services.current_aerodrome()) note_aerodrome_visited(*link, *ident);
    }
    // Building the summary copies the records and writes to the queue, so it goes to the blocking
    // pool rather than the coroutine's thread.
    auto summary = on_blocking(link->services, [link] { return queue_session_summary(*link, false); });
    (void)co_await std::move(summary);
  }
}

void spawn_interval_tasks(const SharedLink& link, std::unique_ptr<avrel::session::RecordChannel::Receiver> mirror,
                          const asio::any_io_executor& executor) {
  // feed may be handed out twice, first to the pool and then to a thread, so the lambda must be
  // copyable, which a captured unique_ptr would prevent.
  std::shared_ptr<avrel::session::RecordChannel::Receiver> receiver(std::move(mirror));
  auto feed = [link, receiver] {
    if (receiver) record_feed(link, *receiver);
  };
  // A pool that is absent or refuses the job leads to a detached thread. If that fails as well,
  // the session goes on without collected records, and queue_session_summary then finds nothing to
  // queue.
  if (link->services.blocking == nullptr || !link->services.blocking->post(feed)) {
    if (const auto started = platform::thread::start_detached(feed); !started) {
      logging::warn(TARGET, "the session records could not be followed for the Orvane EFB",
                    {{"channel", "net"}, {"error", started.error().message()}});
    }
  }
  runtime::spawn(executor, aerodromes_visited_task(link));
  runtime::spawn(executor, queue_interval_task(link));
}

// The order matters: the pause lets the last record in, the final summary is built from the
// records, and the flush sends what the summary has just queued.
asio::awaitable<void> end_session(SharedLink link) {
  link->session_ending.store(true);
  // Lets the record feed take the session-end record.
  auto pause = link->clock().sleep_for(std::chrono::milliseconds(50));
  co_await std::move(pause);
  auto summary = on_blocking(link->services, [link] { return queue_session_summary(*link, true); });
  (void)co_await std::move(summary);
  // The result is not needed, since a snapshot that was not sent in time stays in the queue on
  // disk.
  auto flush = flush_session_queue(link);
  (void)co_await std::move(flush);
}

}  // namespace avrel::core::efb
