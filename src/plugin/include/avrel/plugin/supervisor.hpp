#pragma once
// Keeps the core alive: every second the supervisor looks whether the core
// still runs and, when it died, relaunches it after 2, 4, 8, 16 and 30 s,
// giving up after five attempts. A core that ran 600 s or more starts the count
// again. A relaunch waits while a network ATC client owns the radio. Process
// creation runs on a worker thread so that no frame waits for it.
//
// While the core runs, a link that failed (a handshake the core closed while
// many connections waited, a connect that found no port) is started again
// after 1, 2, 4 and then every 8 s, each failure logged once, until it is up.
//
// Everything here but the worker runs on X-Plane's main thread.

#include <avrel/plugin/ports.hpp>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace avrel::plugin {

inline constexpr int MAX_RELAUNCHES = 5;
inline constexpr double BACKOFF_RESET_S = 600.0;
inline constexpr double EXIT_GRACE_S = 30.0;
inline constexpr int LINK_RETRY_STEPS = 4;
inline constexpr double LINK_RETRY_S[LINK_RETRY_STEPS] = {1, 2, 4, 8};

struct RelaunchBackoff {
  int attempt = 0;  // number of the relaunch most recently scheduled (0: none yet)
  double last_launch = 0;
  bool launched = false;
  double due = 0;
  double delay = 0;
  bool pending = false;
  bool gave_up = false;
};

enum class BackoffAnswer : std::uint8_t { first_attempt, later_attempt, gave_up };

void reset_backoff(RelaunchBackoff& b);
void note_launch(RelaunchBackoff& b, double now);
BackoffAnswer next_relaunch_delay(RelaunchBackoff& b, double now);
bool relaunch_due(const RelaunchBackoff& b, double now);

enum class SupervisorState : std::uint8_t { off = 0, running, exited, backing_off, relaunching, gave_up };
const char* supervisor_state_name(SupervisorState state);

// What the supervisor reaches beyond the core process.
struct SupervisorEnv {
  SidecarPort* sidecar = nullptr;
  LinkPort* link = nullptr;
  UiPort* ui = nullptr;
  std::function<bool()> radio_taken;                // a network client owns the radio
  std::function<const char*()> radio_client_name;  // its name
  std::function<void()> start_link;                 // the link again, with the new token
};

class Supervisor {
 public:
  explicit Supervisor(SupervisorEnv env);
  ~Supervisor();
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // After enable launched the core: the count starts afresh and the state is running.
  void begin(double now);
  // One SupervisorLoop call at clock time `now` (seconds).
  void tick(double now);
  // Disable: joins a relaunch worker, state off.
  void end();

  SupervisorState state() const { return state_; }
  const RelaunchBackoff& backoff() const { return backoff_; }
  bool restart_notice_showing() const { return restart_notice_; }
  bool worker_done() const { return worker_done_.load(std::memory_order_acquire); }

 private:
  void schedule_relaunch(double now);
  void join_worker();
  // The link while the core runs: started again after a failure, with back-off.
  void watch_link(double now);
  void reset_link_retry();

  SupervisorEnv env_;
  RelaunchBackoff backoff_;
  SupervisorState state_ = SupervisorState::off;
  double exit_time_ = 0;
  bool deferral_logged_ = false;
  bool restart_notice_ = false;
  std::thread worker_;
  std::atomic<bool> worker_done_{false};
  bool worker_result_ = false;  // written by the worker before done
  int link_retries_ = 0;          // since the link was last connected
  bool link_retry_pending_ = false;
  double link_retry_due_ = 0;
  std::string link_failure_;  // the last failure logged, not logged again while it repeats
};

}  // namespace avrel::plugin
