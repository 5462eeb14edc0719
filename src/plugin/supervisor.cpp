/*
 * Watches the AvrelCore process and its link, and brings either back after a failure. The host
 * calls begin once the core is launched, then tick repeatedly with the current time, and end to
 * finish. Each tick advances a small state machine: a lost core leads to a wait, then to a
 * relaunch on a worker thread, then back to running or to another wait. Link failures are retried
 * separately while the core still runs. All times passed in must come from the same clock.
 */
#include <avrel/plugin/supervisor.hpp>

#include <avrel/plugin/host.hpp>

#include <exception>
#include <system_error>

namespace avrel::plugin {
namespace {

// Indexed by the number of attempts already made. A larger MAX_RELAUNCHES needs more entries,
// since missing ones would be zero.
constexpr double DELAYS_S[MAX_RELAUNCHES] = {2, 4, 8, 16, 30};

}  // namespace

void reset_backoff(RelaunchBackoff& b) { b = RelaunchBackoff{}; }

// The attempt count is deliberately left alone, so a core that exits again soon after a relaunch
// gets the next longer delay.
void note_launch(RelaunchBackoff& b, double now) {
  b.launched = true;
  b.pending = false;
  b.delay = 0;
  b.last_launch = now;
}

// Picks the next wait and records when it ends. From attempt 0 at time 100 the delay is 2, due is
// 102 and attempt becomes 1; another call before the reset time has passed gives 4 s and attempt
// 2. Once gave_up is set, only reset_backoff clears it.
BackoffAnswer next_relaunch_delay(RelaunchBackoff& b, double now) {
  if (b.gave_up) return BackoffAnswer::gave_up;
  // Enough time since the last recorded launch starts the series over at the first delay.
  if (b.launched && now - b.last_launch >= BACKOFF_RESET_S) {
    b.attempt = 1;
    b.delay = DELAYS_S[0];
    b.due = now + b.delay;
    b.pending = true;
    return BackoffAnswer::first_attempt;
  }
  if (b.attempt <= MAX_RELAUNCHES - 1) {
    b.delay = DELAYS_S[b.attempt];
    ++b.attempt;
    b.due = now + b.delay;
    b.pending = true;
    return b.attempt == 1 ? BackoffAnswer::first_attempt : BackoffAnswer::later_attempt;
  }
  b.delay = 0;
  b.pending = false;
  b.gave_up = true;
  return BackoffAnswer::gave_up;
}

bool relaunch_due(const RelaunchBackoff& b, double now) { return b.pending && !b.gave_up && now >= b.due; }

const char* supervisor_state_name(SupervisorState state) {
  switch (state) {
    case SupervisorState::off: return "off";
    case SupervisorState::running: return "running";
    case SupervisorState::exited: return "exited";
    case SupervisorState::backing_off: return "backing_off";
    case SupervisorState::relaunching: return "relaunching";
    case SupervisorState::gave_up: return "gave_up";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new state is not handled.
  return "off";
}

Supervisor::Supervisor(SupervisorEnv env) : env_(std::move(env)) {}

// Destroying a std::thread that is still joinable would terminate the program.
Supervisor::~Supervisor() { join_worker(); }

void Supervisor::begin(double now) {
  reset_link_retry();
  reset_backoff(backoff_);
  // Must follow the reset, which would erase the launch time.
  note_launch(backoff_, now);
  deferral_logged_ = false;
  restart_notice_ = false;
  state_ = SupervisorState::running;
}

void Supervisor::reset_link_retry() {
  link_retries_ = 0;
  link_retry_pending_ = false;
  link_retry_due_ = 0;
  link_failure_.clear();
}

// Works over two or more ticks: the first one that sees a finished, failed link sets a due time,
// and a later one reconnects.
void Supervisor::watch_link(double now) {
  const ConnectionState link = env_.link->state();
  if (link == ConnectionState::connected) {
    reset_link_retry();
    return;
  }
  if (link != ConnectionState::failed || !env_.link->connection_thread_finished()) {
    link_retry_pending_ = false;
    return;
  }
  if (!link_retry_pending_) {
    // The index stops at the last entry, so retries go on at that longest-reached step instead of
    // ending.
    const double delay = LINK_RETRY_S[link_retries_ < LINK_RETRY_STEPS ? link_retries_ : LINK_RETRY_STEPS - 1];
    const std::string why = env_.link->last_error();
    // A repeated failure with the same text is logged once; a successful connection clears the
    // text.
    if (why != link_failure_) {
      log("sidecar: the link failed (%s) - connecting again in %.0f s while AvrelCore runs", why.c_str(), delay);
      link_failure_ = why;
    }
    link_retry_pending_ = true;
    link_retry_due_ = now + delay;
    return;
  }
  if (now < link_retry_due_) return;
  link_retry_pending_ = false;
  if (link_retries_ < LINK_RETRY_STEPS) ++link_retries_;
  // The old connection is stopped before a new one starts.
  env_.link->stop();
  if (env_.start_link) env_.start_link();
}

// Blocks until a relaunch in progress has finished.
void Supervisor::end() {
  join_worker();
  state_ = SupervisorState::off;
  restart_notice_ = false;
}

void Supervisor::join_worker() {
  if (worker_.joinable()) {
    try {
      worker_.join();
    } catch (...) {
      // A failed join leaves nothing to do at disable.
    }
  }
}

void Supervisor::schedule_relaunch(double now) {
  const BackoffAnswer answer = next_relaunch_delay(backoff_, now);
  if (answer == BackoffAnswer::gave_up) {
    state_ = SupervisorState::gave_up;
    restart_notice_ = false;
    log("sidecar: gave up after %d relaunches - voice features are off until AvrelATC is disabled and enabled again",
        MAX_RELAUNCHES);
    env_.ui->show_voice_notice(1, env_.link->language_spanish(), MAX_RELAUNCHES);
    return;
  }
  deferral_logged_ = false;
  state_ = SupervisorState::backing_off;
  log("sidecar: relaunching in %.0f s (attempt %d of %d)", backoff_.delay, backoff_.attempt, MAX_RELAUNCHES);
  // Only the first attempt of a series shows the notice; tick hides it once the link is connected.
  if (answer == BackoffAnswer::first_attempt) {
    env_.ui->show_voice_notice(0, env_.link->language_spanish(), 0);
    restart_notice_ = true;
  }
}

void Supervisor::tick(double now) {
  switch (state_) {
    case SupervisorState::running:
      if (restart_notice_ && env_.link->state() == ConnectionState::connected) {
        env_.ui->hide_voice_notice();
        restart_notice_ = false;
      }
      if (env_.sidecar->running()) {
        watch_link(now);
        return;
      }
      log("sidecar: AvrelCore exited unexpectedly (IPC %s)", connection_state_name(env_.link->state()));
      exit_time_ = now;
      state_ = SupervisorState::exited;
      [[fallthrough]];
    case SupervisorState::exited:
      // The link may still be retrying the dead core's port; give it time to notice.
      if (!env_.link->connection_thread_finished() && now - exit_time_ < EXIT_GRACE_S) return;
      env_.link->stop();
      schedule_relaunch(now);
      return;
    case SupervisorState::backing_off: {
      if (!relaunch_due(backoff_, now)) return;
      // The relaunch stays pending while the radio is taken, so it is tested again on each tick
      // and uses up no attempt.
      if (env_.radio_taken && env_.radio_taken()) {
        if (!deferral_logged_) {
          log("sidecar: relaunch deferred - %s is connected to a network and owns the radio",
              env_.radio_client_name ? env_.radio_client_name() : "a network client");
          deferral_logged_ = true;
        }
        return;
      }
      // Assigning to worker_ while it is still joinable would terminate the program.
      join_worker();
      worker_done_.store(false, std::memory_order_release);
      worker_result_ = false;
      try {
        worker_ = std::thread([this] {
          // An exception leaving a thread function would end the process, so it is turned into a
          // failed result.
          bool result = false;
          try {
            result = env_.sidecar->relaunch();
          } catch (...) {
            result = false;
          }
          worker_result_ = result;
          // Stored last, with release order, so that the tick which sees it through its acquire
          // load also sees worker_result_.
          worker_done_.store(true, std::memory_order_release);
        });
      } catch (const std::system_error&) {
        return;  // no thread: the next call tries again
      }
      state_ = SupervisorState::relaunching;
      return;
    }
    case SupervisorState::relaunching:
      // Polling the flag keeps tick from waiting; the join below then has almost nothing left to
      // wait for.
      if (!worker_done_.load(std::memory_order_acquire)) return;
      join_worker();
      if (worker_result_) {
        note_launch(backoff_, now);
        reset_link_retry();
        if (env_.start_link) env_.start_link();
        state_ = SupervisorState::running;
        log("sidecar: relaunched (attempt %d of %d) - reconnecting", backoff_.attempt, MAX_RELAUNCHES);
      } else {
        log("sidecar: relaunch failed - %s", env_.sidecar->last_error().c_str());
        schedule_relaunch(now);
      }
      return;
    case SupervisorState::gave_up:
    case SupervisorState::off: return;
  }
}

}  // namespace avrel::plugin
