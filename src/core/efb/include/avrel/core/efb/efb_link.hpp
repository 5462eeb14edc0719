#pragma once
// The session's link to the Orvane EFB: built once when the services start
// and a key is found, it owns the client, the upload queue and the state the
// summary is built from (mirrored session records, aerodromes visited, the
// instructor's flight statistics). Its tasks queue the flight's summary and
// send what waits on disk; the end of the session queues the final summary
// and gives one more pass two seconds.

#include <atomic>
#include <deque>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/credentials.hpp"
#include "avrel/common/secret.hpp"
#include "avrel/core/efb/account.hpp"
#include "avrel/core/efb/fifo_lock.hpp"
#include "avrel/core/efb/pacing.hpp"
#include "avrel/core/link/config.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/queue.hpp"
#include "avrel/efb/session_snapshot.hpp"
#include "avrel/efb/transit_outbox.hpp"
#include "avrel/scenarios/executor.hpp"
#include "avrel/scenarios/flight_sample.hpp"
#include "avrel/session/record.hpp"
#include "avrel/usage/usage.hpp"

namespace avrel::core::runtime {
class BlockingPool;
}
namespace avrel::core::efb_knowledge {
struct KnowledgeStore;
}
namespace avrel::core::efb_live {
struct LiveState;
}
namespace avrel::core::efb_ground_school {
struct GroundSchoolState;
}
namespace avrel::core::efb_messages {
struct EfbInbox;
}
namespace avrel::core::responder {
class AtcResponder;
}
namespace avrel::core {
struct TurnContext;
}
namespace avrel::core::transit {
class TransitInstructor;
class LiveSide;
}

namespace avrel::core::efb {

inline constexpr std::size_t record_cap = 20000;
inline constexpr std::chrono::seconds flush_limit{2};
inline constexpr std::size_t usage_entry_cap = 40;
inline constexpr std::size_t finding_cap = 40;
inline constexpr std::uint64_t rate_limit_cap_s = 3600;

// What the instructor's debrief gives the summary: its findings in its own
// order and the flight's counts.
struct FlightStats {
  std::uint32_t airborne_minutes = 0;
  std::uint32_t takeoffs = 0;
  std::uint32_t landings = 0;
  std::vector<avrel::efb::session::DebriefFinding> findings;
};

// The voice pipeline's process-wide counters, read when a summary is built.
struct VoiceCounters {
  std::uint32_t retries = 0;
  std::uint32_t standbys = 0;
  std::uint32_t callbacks = 0;
};

// What the link reaches of the rest of the core. Every member has a default
// that works without it, so tests fill only what they look at.
struct LinkServices {
  common::Clock* clock = nullptr;               // system_clock() when none
  runtime::BlockingPool* blocking = nullptr;    // blocking work runs inline when none
  std::filesystem::path queue_dir;              // efb-queue under the data folder when empty
  std::filesystem::path transit_dir;            // efb-transit under the data folder when empty
  std::function<std::optional<std::string>()> current_aerodrome;  // the responder's; none when unset
  // Where the knowledge store starts its fetches; none starts without it.
  std::optional<asio::any_io_executor> executor;
  std::function<VoiceCounters()> voice_counters;
  std::function<std::vector<usage::UsageRow>()> usage_rows;       // usage::snapshot when unset
  std::function<std::uint64_t()> usage_overflow;                 // usage::dropped when unset
  std::function<std::uint64_t()> answer_count;                   // client::answer_count when unset
  // Where the key comes from: the credential store's entry, then the two
  // environment variables.
  const common::credential_store::CredentialStore* credential_store = nullptr;
  EnvironmentLookup environment = process_environment;
  // Builds the client from the key (client::new_client when unset).
  std::function<std::expected<std::shared_ptr<avrel::efb::client::EfbClient>, avrel::efb::EfbError>(
      common::secret::SecretString)>
      build_client;
  // The live link's state, made by the live link's room before the link
  // starts; none leaves the live link off.
  std::shared_ptr<efb_live::LiveState> live;
  // Sees every mirrored record, in order, before the link keeps it.
  std::function<void(const avrel::session::Record&)> record_tap;
  LinkPacing pacing;
};

// An arm's identity: the plan and the moment it was armed, as texts.
struct ArmKey {
  std::string plan_id;
  std::string armed_at;
  bool operator==(const ArmKey&) const = default;
};

// The pilot spoke on the radio while a run waited, without asking for it.
struct IntentionsRequest {
  std::uint64_t called_at = 0;
  std::uint64_t last_request = 0;
  std::uint8_t requests = 0;
};

inline constexpr std::size_t ENDED_RUN_IDS = 32;

// The session's transit-run state as the link holds it: the client, the
// settings, the session id and the outbox of ended runs; the run being armed
// or flown under the run lock; and the handles the run tasks speak, write and
// report through, set once at the start.
struct TransitState {
  std::weak_ptr<TransitState> self;
  avrel::efb::client::SharedClient client;
  std::shared_ptr<settings::SettingsStore> settings;
  std::string session_id;
  std::unique_ptr<avrel::efb::transit_outbox::TransitOutbox> outbox;
  // The latest simulator state as the transit runs read it.
  std::mutex sample_mutex;
  std::optional<scenarios::FlightSample> sample;

  // The run lock: held only for copies, tests and executor calls.
  std::mutex run_mutex;
  std::optional<IntentionsRequest> intentions;
  std::optional<scenarios::Executor> run;
  std::deque<std::string> ended_run_ids;  // oldest first
  std::optional<ArmKey> current_arm;
  std::optional<ArmKey> settled_arm;
  std::optional<ArmKey> refused_arm;
  std::uint64_t retry_at_ms = 0;

  // One PUT of a run in flight at a time; never waited for under the run lock.
  FifoLock report_lock;
  std::atomic<bool> busy{false};
  std::atomic<bool> reports_off{false};
  std::atomic<bool> draining{false};

  // Set once by the transit tasks' start (and the instructor beside it).
  std::mutex handles_mutex;
  std::weak_ptr<responder::AtcResponder> responder;
  std::shared_ptr<TurnContext> radio;
  std::weak_ptr<transit::TransitInstructor> instructor;
  std::weak_ptr<transit::LiveSide> live;
  std::optional<asio::any_io_executor> executor;
  common::Clock* clock = nullptr;  // the system clock when none
  runtime::BlockingPool* blocking = nullptr;
  std::vector<std::shared_ptr<void>> owned;  // the handles above that nothing else keeps
  // Every mirrored session record, in order, once the tasks have started.
  std::atomic<void (*)(TransitState&, const avrel::session::Record&)> note_record{nullptr};
};

struct EfbLink {
  std::string session_id;
  avrel::efb::client::SharedClient client;
  std::shared_ptr<avrel::efb::queue::SessionQueue> queue;
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<TransitState> transit;
  std::shared_ptr<efb_knowledge::KnowledgeStore> knowledge;  // empty at the start
  std::shared_ptr<efb_live::LiveState> live;                 // services.live
  std::shared_ptr<efb_ground_school::GroundSchoolState> ground_school;
  // The pilot's messages, built at the service start for the instructor.
  std::shared_ptr<efb_messages::EfbInbox> inbox;
  LinkServices services;
  std::uint64_t started_at_s = 0;

  std::mutex records_mutex;
  std::vector<avrel::session::Record> records;
  std::mutex aerodromes_mutex;
  std::vector<std::string> aerodromes;
  std::mutex stats_mutex;
  std::optional<FlightStats> stats;

  std::atomic<bool> session_ending{false};
  std::atomic<bool> key_rejection_warned{false};
  std::atomic<bool> connect_started{false};
  std::mutex summary_mutex;
  bool final_summary_queued = false;  // under summary_mutex

  common::Clock& clock() const noexcept;
  std::uint64_t now_s() const noexcept;
};

using SharedLink = std::shared_ptr<EfbLink>;

// The process-wide number of session summaries waiting in the queue, as the
// queue last reported it; the core's status shows it.
std::uint64_t waiting_sessions() noexcept;
void set_waiting_sessions(std::uint64_t count) noexcept;

std::optional<common::secret::SecretString> load_api_key(const common::credential_store::CredentialStore* store,
                                                         const EnvironmentLookup& environment);
// None when there is no key or no client; logs why.
SharedLink start_link(std::shared_ptr<settings::SettingsStore> settings, std::string session_id,
                      LinkServices services = {});
std::shared_ptr<TransitState> new_transit_state(avrel::efb::client::SharedClient client, std::string session_id,
                                                std::shared_ptr<settings::SettingsStore> settings,
                                                std::filesystem::path folder);
bool efb_data_enabled(const settings::SettingsStore& settings);
void note_aerodrome_visited(EfbLink& link, std::string_view ident);
// Replaces the instructor's statistics; a new summary follows.
void store_flight_stats(EfbLink& link, FlightStats stats);
// Keeps one mirrored record (the first 20000 of a session).
void keep_record(EfbLink& link, avrel::session::Record record);
// Takes records from the mirror until every sender has gone (a blocking loop).
void record_feed(const SharedLink& link, avrel::session::RecordChannel::Receiver& mirror);

std::vector<avrel::efb::session::AiUsage> summarise_ai_usage(const LinkServices& services, bool final_summary);
// True when a summary was queued.
bool queue_session_summary(EfbLink& link, bool final_summary);
// One upload pass; handles every answer itself.
asio::awaitable<void> run_session_queue(SharedLink link);
// The pass within two seconds; true when the limit ran out first.
asio::awaitable<bool> flush_session_queue(SharedLink link);
asio::awaitable<void> queue_interval_task(SharedLink link);
asio::awaitable<void> aerodromes_visited_task(SharedLink link);
// Starts the record feed (on the blocking pool, or a thread of its own when
// the link has none), the aerodromes-visited task and the upload interval.
void spawn_interval_tasks(const SharedLink& link, std::unique_ptr<avrel::session::RecordChannel::Receiver> mirror,
                          const asio::any_io_executor& executor);
// The end of the session with a link: a short pause for the record feed, the
// final summary and the flush.
asio::awaitable<void> end_session(SharedLink link);

}  // namespace avrel::core::efb
