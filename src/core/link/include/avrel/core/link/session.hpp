#pragma once
// One plug-in session: everything the core does with one accepted connection,
// from the Hello handshake to the end, and the end-of-flight routine that
// runs at most once per process. Setting changes, push-to-talk, the sample
// worker and the snapshot lines have roles of their own.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <utility>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <avrel/common/log.hpp>
#include <avrel/core/link/config.hpp>
#include <avrel/core/link/outbound.hpp>
#include <avrel/core/link/ptt.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/link/services.hpp>
#include <avrel/ipc/messages.hpp>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

namespace avrel::core::session {

// The Hello must arrive within this time of the accept, however the bytes trickle in.
inline constexpr std::chrono::seconds HANDSHAKE_READ_LIMIT{5};
// How many connections may wait for their Hello at once: the plug-in needs
// one. When they are all taken, a newcomer whose bytes have come takes the
// place of the oldest one that has sent nothing (never of one with bytes to
// read); any other newcomer waits at the door for its first bytes or a place.
inline constexpr std::size_t HANDSHAKE_WAITERS_CAP = 8;
// How many newcomers may wait at the door, reading nothing, each at most
// until the five seconds from its accept run out (one whose bytes came in
// them, until a place comes free for it). When the door is full
// too, the oldest one there that has sent nothing is closed for the
// newcomer: a flood costs a socket and a timer each, and a peer that connects
// and sends its Hello a little later (before 256 newer connections came) is
// served; only when everyone at the door has sent bytes is the newcomer refused.
inline constexpr std::size_t HANDSHAKE_DOOR_CAP = 256;
// While every place is taken the accept loop takes one connection per this
// time at most, so a program reopening every closed connection cannot take
// the core's threads from the plug-in it serves.
inline constexpr std::chrono::milliseconds FULL_ACCEPT_PAUSE{5};
// A newcomer whose bytes came, waiting at the door for a place, is rung when
// one comes free; it looks again after this time even unrung.
inline constexpr std::chrono::seconds DOOR_BELL_LIMIT{1};
// Until the Hello is accepted a frame may be no larger than a Hello can be.
inline constexpr std::uint32_t HELLO_FRAME_LIMIT = 8 * 1024;
inline constexpr std::size_t NAVIGATOR_PLAN_LIMIT = 100;
inline constexpr std::size_t SCRATCH_BYTES = 4096;
inline constexpr std::size_t RECEIVE_RESERVE = 8192;

using PttState = ptt::PttState;

// The counters of a session's snapshots.
struct SampleCounters {
  std::uint64_t samples = 0;
  std::uint64_t dropped = 0;
  std::uint64_t last_tick = 0;
  bool frame_warned = false;
};

// The connections still waiting for their Hello, oldest first. Shared by
// every connection task of a listener; safe from any thread.
class HandshakeWaiters {
 public:
  explicit HandshakeWaiters(std::size_t cap = HANDSHAKE_WAITERS_CAP, std::size_t door_cap = HANDSHAKE_DOOR_CAP)
      : cap_(cap == 0 ? 1 : cap), door_cap_(door_cap) {}
  HandshakeWaiters(const HandshakeWaiters&) = delete;
  HandshakeWaiters& operator=(const HandshakeWaiters&) = delete;

  // Registers a waiting connection with the way to close it and the flag it
  // raises once bytes came from it, and gives its ticket. When every place
  // is taken: a newcomer that has sent bytes (`heard` set) takes the place of
  // the oldest waiter that has sent none, which is closed (outside the lock);
  // otherwise the newcomer is refused, with ticket 0. A waiter with bytes to
  // read is never closed to make room. A newcomer at the door gives its door
  // ticket: let in, it leaves the door; refused, it may be rung again.
  std::uint64_t admit(std::function<void()> close, std::shared_ptr<const std::atomic<bool>> heard,
                      std::uint64_t door = 0);
  // The connection has handed in its Hello, or has ended: its place, when it
  // still held one, is free, and the oldest one at the door whose bytes came
  // and that was not rung yet is rung (outside the lock).
  void leave(std::uint64_t ticket);
  std::size_t waiting() const;
  bool full() const;
  // A newcomer that found every place taken waits at the door, with the
  // same way to close it and flag, and the bell that tells it a place came
  // free: its door ticket. A full door closes its oldest one that has sent
  // nothing for the newcomer; 0 (refused) when everyone there has sent bytes.
  std::uint64_t enter_door(std::function<void()> close, std::shared_ptr<const std::atomic<bool>> heard,
                           std::function<void()> ring = {});
  void leave_door(std::uint64_t ticket);
  // Lines about connections never let in: a flood of them would push the
  // whole history out of the log by rotation. Each message is written at once
  // the first time, then at most once a second; the answer is how many
  // connections the line stands for now, 0 while it is held back. The first
  // one held back in a second sets `come_back`: its caller asks `held_due` a
  // second later, so a count is written even when the flood stops.
  std::uint64_t line_due(std::string_view message, bool& come_back);
  // The count held back for the message once its second is up (then written
  // by the caller); 0 when none is held or the second is not up.
  std::uint64_t held_due(std::string_view message);

 private:
  struct HeldLine {
    std::string message;
    std::chrono::steady_clock::time_point last;
    std::uint64_t count;
    bool return_due;  // a caller comes back for the held count
  };
  mutable std::mutex mutex_;
  std::vector<HeldLine> lines_;  // a handful of fixed messages
  struct Waiter {
    std::uint64_t ticket;
    std::function<void()> close;
    std::shared_ptr<const std::atomic<bool>> heard;
    std::function<void()> ring;  // at the door: a place came free
    bool rung = false;           // and it has not asked for one since
  };
  // Into `queue` (under the lock): when it holds `cap` already, the oldest
  // that has sent nothing is taken out for the newcomer, handed back in
  // `closing` to be closed outside the lock, provided `any_newcomer` or the
  // newcomer's bytes came. The ticket, 0 when there is no place.
  std::uint64_t enter(std::deque<Waiter>& queue, std::size_t cap, bool any_newcomer, std::function<void()> close,
                      std::shared_ptr<const std::atomic<bool>> heard, std::function<void()> ring,
                      std::function<void()>& closing);
  static void leave(std::deque<Waiter>& queue, std::uint64_t ticket, std::function<void()>& dropped);
  std::deque<Waiter> queue_;
  std::deque<Waiter> door_;
  std::uint64_t next_ = 1;
  std::size_t cap_;
  std::size_t door_cap_;
};

// What the accept loop hands to every connection task.
struct SessionContext {
  std::string token;
  std::shared_ptr<settings::SettingsStore> settings;
  std::shared_ptr<ServicesSlot> services;
  std::shared_ptr<RadioShared> radio;
  std::shared_ptr<Microphone> microphone;  // null without one
  CoreProcess* process = nullptr;
  runtime::BlockingPool* blocking = nullptr;  // runs the sample worker and navigator plans
  common::Clock* clock = nullptr;             // system_clock() when none
  std::shared_ptr<HandshakeWaiters> waiting;  // no cap when none
};

using Socket = asio::ip::tcp::socket;

// The session; completes normally for every ending except a failed read.
// Must run on the connection's own executor (its socket's: a single-thread
// lane or a strand), where its tasks run one at a time.
asio::awaitable<std::expected<void, std::error_code>> run_session(std::shared_ptr<Socket> socket, SessionContext ctx);

// A line about connections never let in ("peer connected" among them),
// summarised per second by `waiting` (each line when none): written now, or
// held and written a second later on `ex` with the count it stands for.
void log_stranger_line(const std::shared_ptr<HandshakeWaiters>& waiting, const asio::any_io_executor& ex,
                       common::logging::Level level, std::string_view message);

// Runs the session and logs a failed read as "connection ended with an error".
asio::awaitable<void> connection_task(std::shared_ptr<Socket> socket, SessionContext ctx);

// The end-of-flight routine: at most once per process (flight_ended), and
// only with the services ready.
asio::awaitable<void> end_of_flight(const ServicesSlot& slot, CoreProcess& proc);

}  // namespace avrel::core::session
