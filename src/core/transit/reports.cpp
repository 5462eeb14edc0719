// The run's reports to the EFB: one PUT after every change while it flies,
// one at a time under the report lock; an ended run kept in the outbox and
// sent oldest first with a growing back-off (or, when it cannot be kept,
// sent from memory until stored).
#include "avrel/core/transit/transit.hpp"
#include "transit_detail.hpp"

#include <filesystem>
#include <map>
#include <system_error>

#include <avrel/common/log.hpp>
#include <avrel/efb/transit_endpoints.hpp>

namespace avrel::core::transit {

namespace logging = common::logging;
namespace tr = ::avrel::efb::transit_run;
namespace box = ::avrel::efb::transit_outbox;
using ::avrel::efb::EfbErrorKind;
using namespace detail;
using namespace std::chrono_literals;

// Sorts the client's answer into what the senders do next: report_task, send_ended_run and
// drain_outbox all branch on the kind alone, never on the raw error. The second field carries
// seconds to wait and is filled only for Later. The third marks a refusal that sending the same
// run again cannot mend, and only drain_outbox acts on it.
ReportVerdict report_verdict(const std::expected<void, ::avrel::efb::EfbError>& result) {
  if (result) return {VerdictKind::Stored, 0, false};
  const auto& e = result.error();
  switch (e.kind) {
    case EfbErrorKind::KeyRejected:
    case EfbErrorKind::AccountRefused:
      return {VerdictKind::Stop, 0, false};
    case EfbErrorKind::Gone:
      return {VerdictKind::Gone, 0, false};
    case EfbErrorKind::RateLimited:
      // The client already waits its default when the answer named no time.
      return {VerdictKind::Later, e.retry_after_s, false};
    case EfbErrorKind::HttpStatus:
      // A 409 is split off from the other HTTP statuses because it finishes the run, while a
      // status such as 500 is worth another try.
      if (e.status_code == 409) return {VerdictKind::NotArmed, 0, false};
      return {VerdictKind::Retry, 0, false};
    // These answers concern the request itself, so the verdict is still Retry but flagged
    // permanent. That lets the outbox count such refusals for each run and move on to the next
    // one.
    case EfbErrorKind::NotFound:
    case EfbErrorKind::RequestRefused:
    case EfbErrorKind::TooLarge:
    case EfbErrorKind::UnsupportedMediaType:
    case EfbErrorKind::BadSessionId:
      return {VerdictKind::Retry, 0, true};
    default:
      return {VerdictKind::Retry, 0, false};
  }
}

std::string_view verdict_name(const ReportVerdict& v) noexcept {
  switch (v.kind) {
    case VerdictKind::Stored: return "Stored";
    case VerdictKind::Stop: return "Stop";
    case VerdictKind::Gone: return "Gone";
    case VerdictKind::Later: return "Later";
    case VerdictKind::NotArmed: return "NotArmed";
    case VerdictKind::Retry: return "Retry";
  }
  // Reached only if the kind holds a value outside the enumerators, and it then reads like the
  // default verdict.
  return "Retry";
}

namespace {

// Releases a lock that the caller has already awaited. Declare it after the shared handle to the
// state, so that on leaving the scope the unlock runs while the state still exists.
struct ReportHold {
  efb::FifoLock& lock;
  ~ReportHold() { lock.unlock(); }
};

asio::awaitable<ReportVerdict> put_run(efb::TransitState& state, const tr::TransitRun& run) {
  auto sending = ::avrel::efb::client::send_transit_run(*state.client, run);
  auto sent = co_await std::move(sending);
  co_return report_verdict(sent);
}

// True when an ended run needs no more sending: it was stored, or the service no longer wants it.
// report_task treats Gone and NotArmed differently, because there the run is still flying and has
// to be ended here.
bool settles(const ReportVerdict& v) noexcept {
  return v.kind == VerdictKind::Stored || v.kind == VerdictKind::Gone || v.kind == VerdictKind::NotArmed;
}

// A kept file the service refused for good is set aside, out of the queue.
void set_aside(const box::TransitOutbox& outbox, const std::string& id) {
  std::error_code ec;
  const auto folder = outbox.dir / "rejected";
  std::filesystem::create_directories(folder, ec);
  std::filesystem::rename(outbox.dir / (id + ".json"), folder / (id + ".json"), ec);
  // If the file cannot be moved it is deleted instead, otherwise every later pass would list and
  // send it again.
  if (ec) box::remove_run(outbox, id);
  logging::warn(kLogTarget, "transit: an ended run the EFB refused three times was set aside",
                {{"channel", "net"}, {"run", id}});
}

// Passes count from 1: pass 1 waits 15 s, pass 5 waits 300 s, and pass 6 onwards waits 600 s. Pass
// 0 would also give 600 s.
std::uint64_t pass_wait_s(std::uint32_t pass) noexcept {
  static constexpr std::array<std::uint64_t, 5> waits{15, 30, 60, 120, 300};
  return pass >= 1 && pass <= waits.size() ? waits[pass - 1] : 600;
}

}  // namespace

void report_run(efb::TransitState& state, bool ended) {
  std::optional<tr::TransitRun> copy;
  {
    std::lock_guard g(state.run_mutex);
    if (!state.run) return;
    const bool dirty = state.run->dirty();
    // The flag is cleared in the same locked section that copies the run, so a change made after
    // the copy sets it again and gets its own report.
    state.run->clear_dirty();
    if (!ended && !dirty) return;
    copy = state.run->run();
    if (ended) {
      state.run.reset();
      // The arm moves to settled_arm so that apply_arm, still seeing the same arm in the live
      // answer, does not fly it a second time.
      if (state.current_arm) state.settled_arm = std::move(state.current_arm);
      state.current_arm.reset();
      // run_task_body looks through these ids to avoid resuming a run that ended here. The list is
      // bounded, and the oldest id drops out first.
      state.ended_run_ids.push_back(copy->id);
      while (state.ended_run_ids.size() > efb::ENDED_RUN_IDS) state.ended_run_ids.pop_front();
    }
  }
  if (!ended) {
    // This applies only to a run in flight. An ended run is still written to the outbox while
    // reports are off, and the drain it starts then quits at once.
    if (state.reports_off.load()) return;
    spawn_on(state, report_task(state.self, std::move(*copy)));
    return;
  }
  if (state.outbox) {
    auto kept = box::keep_ended_run(*state.outbox, *copy);
    if (kept) {
      spawn_outbox_drain(state);
      return;
    }
    logging::warn(kLogTarget, "transit: the ended run could not be kept on disk — sent from memory",
                  {{"channel", "net"}, {"run", copy->id}, {"error", kept.error()}});
  }
  spawn_on(state, send_ended_run(state.self, std::move(*copy)));
}

void spawn_outbox_drain(efb::TransitState& state) {
  // The exchange tests and sets the flag in one step, so two callers cannot both start a drain.
  if (!state.draining.exchange(true)) spawn_on(state, drain_outbox(state.self));
}

asio::awaitable<void> report_task(std::weak_ptr<efb::TransitState> weak, tr::TransitRun run) {
  auto s = weak.lock();
  if (!s) co_return;
  auto locking = s->report_lock.lock();
  co_await std::move(locking);
  // Held until the task returns, including the waits between attempts, so a newer report cannot
  // overtake this older copy of the run.
  ReportHold hold{s->report_lock};
  for (std::uint32_t attempt = 1;; ++attempt) {
    auto putting = put_run(*s, run);
    const ReportVerdict v = co_await std::move(putting);
    if (v.kind == VerdictKind::Stored) {
      logging::debug(kLogTarget, "transit: run stored", {{"channel", "net"}, {"run", run.id}});
      co_return;
    }
    if (v.kind == VerdictKind::Gone || v.kind == VerdictKind::NotArmed) {
      logging::info(kLogTarget, "transit: the EFB no longer has this session — ending it here",
                    {{"channel", "net"}, {"run", run.id}, {"verdict", verdict_name(v)}});
      end_run_by_efb(*s, run.id);
      co_return;
    }
    if (v.kind == VerdictKind::Stop) {
      logging::warn(kLogTarget, "transit: the EFB refused the key — no more reports this session", {{"channel", "net"}});
      s->reports_off.store(true);
      co_return;
    }
    // The third failure gives up after two waits. The run is marked dirty again so the next
    // report_run picks it up, but only if the same run is still installed, since another may have
    // taken its place during the waits.
    if (attempt >= 3) {
      logging::warn(kLogTarget, "transit: the run could not be sent; it goes with the next change",
                    {{"channel", "net"}, {"run", run.id}, {"verdict", verdict_name(v)}});
      std::lock_guard g(s->run_mutex);
      if (s->run && s->run->run().id == run.id) s->run->mark_dirty();
      co_return;
    }
    // Later follows the time the service named, up to 300 s: 40 waits 40 s and 900 waits 300 s.
    // Other failures wait 15 s.
    const common::Duration wait =
        v.kind == VerdictKind::Later ? std::chrono::seconds(std::min<std::uint64_t>(v.retry_after_s, 300)) : 15s;
    auto sleeping = clock_of(*s).sleep_for(wait);
    co_await std::move(sleeping);
  }
}

asio::awaitable<void> send_ended_run(std::weak_ptr<efb::TransitState> weak, tr::TransitRun run) {
  std::uint32_t failures = 0;
  for (;;) {
    common::Duration wait{};
    common::Clock* clock = nullptr;
    {
      // The shared handle lives only inside this block, so the long wait below does not keep the
      // state alive. The clock is kept by address and has to outlive the state.
      auto s = weak.lock();
      if (!s || s->reports_off.load()) co_return;
      clock = &clock_of(*s);
      auto locking = s->report_lock.lock();
      co_await std::move(locking);
      ReportVerdict v;
      {
        // Unlike report_task, the lock is given back before the wait, so reports of a new run are
        // not held up by an old one.
        ReportHold hold{s->report_lock};
        auto putting = put_run(*s, run);
        v = co_await std::move(putting);
      }
      if (settles(v)) co_return;
      if (v.kind == VerdictKind::Stop) {
        s->reports_off.store(true);
        co_return;
      }
      // Being told to wait does not count as a failure and leaves the back-off where it was.
      if (v.kind == VerdictKind::Later) {
        wait = std::chrono::seconds(std::min<std::uint64_t>(v.retry_after_s, 3600));
      } else {
        ++failures;
        wait = std::chrono::seconds(std::min<std::uint64_t>(tr::send_retry_delay(failures), 3600));
      }
    }
    auto sleeping = clock->sleep_for(wait);
    co_await std::move(sleeping);
  }
}

asio::awaitable<void> drain_outbox(std::weak_ptr<efb::TransitState> weak) {
  std::uint32_t pass = 0;
  // How often the service refused each kept run for good, across passes.
  std::map<std::string, std::uint32_t> refusals;
  for (;;) {
    common::Clock* clock = nullptr;
    common::Duration wait{};
    {
      auto s = weak.lock();
      if (!s) co_return;
      if (s->reports_off.load() || !s->outbox) {
        s->draining.store(false);
        co_return;
      }
      clock = &clock_of(*s);
      std::size_t settled = 0;
      std::size_t kept = 0;
      bool refused = false;
      std::optional<std::uint64_t> later;
      {
        auto locking = s->report_lock.lock();
        co_await std::move(locking);
        // One pass over the whole outbox runs under the lock, and the block ends before the wait.
        ReportHold hold{s->report_lock};
        const auto runs = box::list_runs(*s->outbox);
        kept = runs.size();
        for (const tr::TransitRun& run : runs) {
          auto putting = put_run(*s, run);
          const ReportVerdict v = co_await std::move(putting);
          if (settles(v)) {
            box::remove_run(*s->outbox, run.id);
            refusals.erase(run.id);
            ++settled;
            --kept;
            continue;
          }
          if (v.kind == VerdictKind::Stop) {
            refused = true;
            break;
          }
          if (v.kind == VerdictKind::Later) {
            later = v.retry_after_s;
            break;
          }
          // A refusal that no retry mends must not hold back the runs after it.
          if (v.permanent) {
            if (++refusals[run.id] >= REJECTED_AFTER) {
              set_aside(*s->outbox, run.id);
              refusals.erase(run.id);
              --kept;
            }
            continue;
          }
          // Any other failure ends the pass, since the runs behind this one would probably meet
          // the same trouble. They stay on disk for the next pass.
          break;
        }
      }
      if (settled > 0) {
        logging::info(kLogTarget, "transit: ended runs stored", {{"channel", "net"}, {"settled", settled}, {"kept", kept}});
      }
      if (refused) {
        s->reports_off.store(true);
        s->draining.store(false);
        co_return;
      }
      if (kept == 0) {
        s->draining.store(false);
        // A run kept after the listing but before the flag was cleared found draining still set
        // and started no drain. Listing again catches it, and the exchange leaves the work to
        // another drain if one has started meanwhile.
        if (box::list_runs(*s->outbox).empty() || s->draining.exchange(true)) co_return;
        pass = 0;
        continue;
      }
      ++pass;
      // A time named by the service replaces the pass's own wait. The 3600 s cap matters only for
      // it, as pass_wait_s never exceeds 600.
      const std::uint64_t wait_s = std::min<std::uint64_t>(later ? *later : pass_wait_s(pass), 3600);
      logging::warn(kLogTarget, "transit: ended runs not stored yet — kept on disk",
                    {{"channel", "net"}, {"kept", kept}, {"wait", wait_s}});
      wait = std::chrono::seconds(wait_s);
    }
    auto sleeping = clock->sleep_for(wait);
    co_await std::move(sleeping);
  }
}

}  // namespace avrel::core::transit
