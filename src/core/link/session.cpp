#include <avrel/core/link/session.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <thread>
#include <limits>
#include <span>
#include <vector>

#include <fmt/format.h>

#include <asio/buffer.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <avrel/common/log.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/link/settings_change.hpp>
#include <avrel/core/link/sim_lines.hpp>
#include <avrel/core/link/status.hpp>
#include <avrel/core/link/trace.hpp>
#include <avrel/ipc/codec.hpp>
#include <avrel/platform/thread.hpp>

namespace avrel::core::session {

namespace logging = common::logging;
namespace codec = ipc::codec;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::string_view kTarget = "AvrelCore";
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr std::chrono::milliseconds kSummaryLimit{2000};
constexpr std::chrono::milliseconds kLinkSettle{50};

// A count of connections never let in that was held back, written a second
// later when no line has carried it since.
asio::awaitable<void> write_held_line(std::shared_ptr<HandshakeWaiters> waiting, std::string message,
                                      logging::Level level) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::seconds(1));
  co_await timer.async_wait(kTuple);
  if (const std::uint64_t connections = waiting->held_due(message)) {
    logging::event(level, kTarget, message, {{"channel", "ipc"}, {"connections", connections}});
  }
}

// How many connections a line about connections never let in stands for now
// (0: held back, and written a second later on `ex` unless a line carries it
// first); every such line is written when there is no listener's count.
std::uint64_t stranger_count(const std::shared_ptr<HandshakeWaiters>& waiting, const asio::any_io_executor& ex,
                             std::string_view message, logging::Level level) {
  if (!waiting) return 1;
  bool come_back = false;
  const std::uint64_t connections = waiting->line_due(message, come_back);
  if (come_back) asio::co_spawn(ex, write_held_line(waiting, std::string(message), level), asio::detached);
  return connections;
}

enum class Step { go_on, end };

// One sample worker per session, on the blocking-work pool (a thread of its
// own when the session was given no pool).
samples::SampleHandle start_samples(const SessionContext& ctx) {
  if (ctx.blocking != nullptr) return samples::start(ctx.services, *ctx.blocking);
  return samples::start(ctx.services, [](std::move_only_function<void()> job) {
    return platform::thread::start_detached(std::move(job)).has_value();
  });
}

std::uint64_t unix_ms_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

class Session {
 public:
  Session(std::shared_ptr<Socket> socket, SessionContext ctx, outbound::Outbound out, asio::any_io_executor ex)
      : socket_(std::move(socket)),
        ctx_(std::move(ctx)),
        out_(std::move(out)),
        main_id_(out_.main.queue_id()),
        priority_id_(out_.priority.queue_id()),
        accepted_at_(std::chrono::steady_clock::now()),
        evicted_(std::make_shared<std::atomic<bool>>(false)),
        let_in_(std::make_shared<std::atomic<bool>>(false)),
        heard_(std::make_shared<std::atomic<bool>>(false)),
        ptt_ctx_{ptt_, *ctx_.radio, ctx_.microphone.get(), ctx_.services, ctx_.settings, out_.main, ex, *ctx_.clock} {
    buffer_.reserve(RECEIVE_RESERVE);
    trace_sim_ = trace::category_enabled("sim");
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  ~Session() {
    if (ctx_.waiting && ticket_ != 0) ctx_.waiting->leave(ticket_);
    // The ordered detach; a slot that a newer session took over stays its.
    if (attached_) {
      ctx_.radio->plugin.detach_if_holds(main_id_);
      ctx_.process->activity.detach_if_holds(main_id_);
      ctx_.process->sim_writes.detach_if_holds(priority_id_);
      ctx_.process->status.detach_if_holds(main_id_);
    }
    out_.writer.stop();
  }

  asio::awaitable<std::expected<void, std::error_code>> run() {
    auto ex = co_await asio::this_coro::executor;
    std::vector<std::uint8_t> scratch(SCRATCH_BYTES);
    asio::steady_timer timer(ex);
    if (ctx_.waiting && !co_await take_place(timer)) co_return std::expected<void, std::error_code>{};
    for (;;) {
      // Everything already received is handled before the next read.
      const Step step = co_await drain();
      if (step == Step::end) co_return std::expected<void, std::error_code>{};
      asio::error_code ec;
      std::size_t n = 0;
      if (!handshake_done_) {
        // One deadline from the accept: bytes trickled in slowly do not extend
        // it. It ends the waiting only: what is in the socket by then is still
        // read, however late a busy lane comes round to it (a frame before the
        // Hello is bounded, so this reading ends too).
        const auto deadline = accepted_at_ + HANDSHAKE_READ_LIMIT;
        bool readable = false;
        if (std::chrono::steady_clock::now() < deadline) {
          timer.expires_at(deadline);
          // Only readiness is awaited, and the bytes are read here on the lane:
          // an asynchronous read would take them out of the socket on whichever
          // thread sees them first, and until a busy lane came round to its
          // completion a close for a newer connection would find the socket
          // empty and shed a peer whose Hello had come.
          auto ready = socket_->async_wait(Socket::wait_read, kTuple);
          auto expiry = timer.async_wait(kTuple);
          auto r = co_await (std::move(ready) || std::move(expiry));
          readable = r.index() == 0;
        }
        if (evicted_->load()) {
          warn_too_many();
          co_return std::expected<void, std::error_code>{};
        }
        if (!readable && (socket_->available(ec) == 0 || ec)) {
          warn_stranger(fmt::format("closing connection: no handshake within {}s", HANDSHAKE_READ_LIMIT.count()));
          co_return std::expected<void, std::error_code>{};
        }
        ec.clear();
        if (!socket_->non_blocking()) socket_->non_blocking(true, ec);
        if (!ec) n = socket_->read_some(asio::buffer(scratch), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) continue;
      } else {
        std::tie(ec, n) = co_await socket_->async_read_some(asio::buffer(scratch), kTuple);
      }
      if (!handshake_done_ && evicted_->load()) {
        warn_too_many();
        co_return std::expected<void, std::error_code>{};
      }
      if ((ec == asio::error::eof || (!ec && n == 0)) && !handshake_done_) {
        warn_stranger("a connection closed before its handshake");
        co_return std::expected<void, std::error_code>{};
      }
      if (ec == asio::error::eof || (!ec && n == 0)) {
        closed_by_plugin();
        co_return std::expected<void, std::error_code>{};
      }
      if (ec) co_return std::unexpected(std::error_code(ec));
      if (!handshake_done_) heard_->store(true);
      buffer_.insert(buffer_.end(), scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n));
    }
  }

 private:
  // A place among the connections waiting for their Hello. When every place
  // is taken, the newcomer waits at the door, reading nothing, for its first
  // bytes (then it may take an idle waiter's place) or for a place to come
  // free, until its five seconds are up (or a newer one takes its place at a
  // full door while it has sent nothing); false when it got none, after the
  // line that says why. One whose bytes came within its five seconds waits
  // for a place however long the places take: each of them is taken for a
  // read or two, and a busy core that comes round late to a Hello sent in
  // time still serves it.
  asio::awaitable<bool> take_place(asio::steady_timer& timer) {
    // Closed on its own lane when a newer connection needs its place.
    std::weak_ptr<Socket> weak = socket_;
    // A connection let in by its Hello, or whose bytes came meanwhile, before
    // the close comes round on its lane stays: only one that sent nothing is closed.
    auto close = [weak, evicted = evicted_, let_in = let_in_, heard = heard_, lane = socket_->get_executor()] {
      asio::post(lane, [weak, evicted, let_in, heard] {
        if (let_in->load() || heard->load()) return;
        if (auto socket = weak.lock()) {
          asio::error_code ec;
          if (socket->available(ec) > 0 && !ec) {
            // Its bytes came before the lane got here: it stays, out of the
            // count, until its Hello is handled.
            heard->store(true);
            return;
          }
          evicted->store(true);
          socket->close(ec);
        }
      });
    };
    // Rung on its own lane when a place came free while it waited at the door
    // with its bytes; gone (and a late ring with it) once it leaves the door.
    auto bell = std::make_shared<asio::steady_timer>(socket_->get_executor());
    auto ring = [weak_bell = std::weak_ptr<asio::steady_timer>(bell), lane = socket_->get_executor()] {
      asio::post(lane, [weak_bell] {
        if (auto b = weak_bell.lock()) b->cancel();
      });
    };
    const auto deadline = accepted_at_ + HANDSHAKE_READ_LIMIT;
    std::uint64_t door = 0;
    std::string why;
    for (;;) {
      asio::error_code ec;
      // Bytes in its socket count however late the lane comes round to them.
      if (!heard_->load() && socket_->available(ec) > 0 && !ec) heard_->store(true);
      ticket_ = ctx_.waiting->admit(close, heard_, door);
      if (ticket_ != 0) break;
      if (door == 0) door = ctx_.waiting->enter_door(close, heard_, ring);
      if (door == 0 || evicted_->load()) {
        why = "closing connection: too many connections waiting for a handshake";
        break;
      }
      if (heard_->load()) {
        // Its bytes came: a place comes free as soon as a waiter's Hello is handled.
        bell->expires_after(DOOR_BELL_LIMIT);
        co_await bell->async_wait(kTuple);
        continue;
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        why = fmt::format("closing connection: no handshake within {}s", HANDSHAKE_READ_LIMIT.count());
        break;
      }
      timer.expires_at(deadline);
      auto bytes = socket_->async_wait(Socket::wait_read, kTuple);
      auto expiry = timer.async_wait(kTuple);
      (void)co_await (std::move(bytes) || std::move(expiry));
      if (evicted_->load()) {
        why = "closing connection: too many connections waiting for a handshake";
        break;
      }
      if (!heard_->load() && std::chrono::steady_clock::now() < deadline &&
          (socket_->available(ec) == 0 || ec)) {
        why = "a connection closed before its handshake";
        break;
      }
    }
    if (door != 0) ctx_.waiting->leave_door(door);
    if (ticket_ != 0) co_return true;
    if (why.starts_with("closing connection: too many")) {
      warn_too_many();
    } else {
      warn_stranger(why);
    }
    co_return false;
  }

  void warn_too_many() const {
    constexpr std::string_view kTooMany = "closing connection: too many connections waiting for a handshake";
    if (const std::uint64_t connections = stranger_line_due(kTooMany, logging::Level::warn)) {
      logging::warn(kTarget, kTooMany,
                    {{"channel", "ipc"}, {"waiting", HANDSHAKE_WAITERS_CAP}, {"connections", connections}});
    }
  }

  // Handles the pending messages and every whole frame in the buffer.
  asio::awaitable<Step> drain() {
    for (;;) {
      if (!ptt_.pending.empty()) {
        auto m = std::move(ptt_.pending.front());
        ptt_.pending.pop_front();
        const Step step = co_await handle(std::move(m));
        if (step == Step::end) co_return Step::end;
        continue;
      }
      const std::span<const std::uint8_t> rest(buffer_.data() + start_, buffer_.size() - start_);
      if (!handshake_done_ && rest.size() >= codec::PREFIX_BYTES) {
        // Before the token is checked a peer may not make the core hold a large frame.
        const std::uint32_t length = static_cast<std::uint32_t>(rest[0]) | static_cast<std::uint32_t>(rest[1]) << 8U |
                                     static_cast<std::uint32_t>(rest[2]) << 16U |
                                     static_cast<std::uint32_t>(rest[3]) << 24U;
        if (length > HELLO_FRAME_LIMIT) {
          std::string text =
              fmt::format("frame of {} bytes before the handshake exceeds the {} byte limit", length, HELLO_FRAME_LIMIT);
          malformed(text);
          co_await close_with(ipc::ErrorCode::Malformed, std::move(text));
          co_return Step::end;
        }
      }
      auto decoded = codec::decode_frame(rest);
      if (!decoded) {
        std::string text = codec::describe_codec_error(decoded.error());
        malformed(text);
        co_await close_with(ipc::ErrorCode::Malformed, std::move(text));
        co_return Step::end;
      }
      if (!decoded->has_value()) {
        compact();
        co_return Step::go_on;
      }
      start_ += (*decoded)->used;
      ipc::PluginToCore message = std::move((*decoded)->message);
      const Step step = co_await handle(std::move(message));
      if (step == Step::end) co_return Step::end;
    }
  }

  // Before the handshake the line is summarised like every other stranger's.
  void malformed(const std::string& text) const {
    constexpr std::string_view kMalformed = "malformed frame, closing connection";
    const std::uint64_t connections = handshake_done_ ? 1 : stranger_line_due(kMalformed, logging::Level::error);
    if (connections == 0) return;
    if (handshake_done_) {
      logging::error(kTarget, kMalformed, {{"channel", "ipc"}, {"error", text}});
    } else {
      logging::error(kTarget, kMalformed, {{"channel", "ipc"}, {"error", text}, {"connections", connections}});
    }
  }

  std::uint64_t stranger_line_due(std::string_view message, logging::Level level) const {
    return stranger_count(ctx_.waiting, socket_->get_executor(), message, level);
  }

  // A warning about a connection not let in, summarised per second.
  void warn_stranger(std::string_view message) const {
    if (const std::uint64_t connections = stranger_line_due(message, logging::Level::warn)) {
      logging::warn(kTarget, message, {{"channel", "ipc"}, {"connections", connections}});
    }
  }

  void compact() {
    if (start_ == 0) return;
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }

  // Temporaries are kept out of co_await expressions throughout: this
  // compiler's coroutines mishandle their lifetime.
  asio::awaitable<void> close_with(ipc::ErrorCode code, std::string message) {
    ipc::CoreToPlugin last(ipc::Error{code, std::move(message), false});
    co_await outbound::send_final_and_close(out_.main, out_.writer, std::move(last));
  }

  // The session's own answers skip the writer's wake-up when it is idle.
  void send(ipc::CoreToPlugin m) { outbound::send_to_plugin_now(out_.main, std::move(m)); }
  void send_status() { send(status::core_status(*ctx_.settings, *ctx_.services, *ctx_.process)); }
  std::shared_ptr<CoreServices> services() const { return ctx_.services->get(); }

  asio::awaitable<Step> handle(ipc::PluginToCore message) {
    if (auto* hello = std::get_if<ipc::Hello>(&message)) {
      const Step step = co_await on_hello(*hello);
      co_return step;
    }
    if (!handshake_done_) {
      logging::warn(kTarget, "frame received before handshake, closing", {{"channel", "ipc"}});
      std::string text = "Hello must come first";
      co_await close_with(ipc::ErrorCode::HandshakeExpected, std::move(text));
      co_return Step::end;
    }
    if (auto* st = std::get_if<ipc::State>(&message)) {
      on_state(std::move(st->state));
    } else if (auto* down = std::get_if<ipc::PttDown>(&message)) {
      ptt::on_down(ptt_ctx_, *down);
    } else if (auto* up = std::get_if<ipc::PttUp>(&message)) {
      ptt::on_up(ptt_ctx_, *up);
    } else if (auto* ping = std::get_if<ipc::Ping>(&message)) {
      send(ipc::Pong{ping->nonce});
    } else if (auto* set = std::get_if<ipc::SetSetting>(&message)) {
      on_set_setting(*set);
    } else if (std::holds_alternative<ipc::ShowSettings>(message)) {
      send_status();
    } else if (auto* cmd = std::get_if<ipc::InstructorCommand>(&message)) {
      if (auto s = services()) {
        s->run_instructor_command(cmd->command);
      } else {
        logging::warn(kTarget, "instructor command before the pipeline is ready",
                      {{"channel", "atc"}, {"command", cmd->command}});
      }
      send_status();
    } else if (auto* plan = std::get_if<ipc::NavigatorPlan>(&message)) {
      on_navigator_plan(std::move(*plan));
    } else if (std::holds_alternative<ipc::Shutdown>(message)) {
      co_await on_shutdown();
      co_return Step::end;
    }
    co_return Step::go_on;
  }

  asio::awaitable<Step> on_hello(const ipc::Hello& hello) {
    if (!codec::token_matches(hello.token, ctx_.token)) {
      warn_stranger("handshake rejected: token mismatch");
      std::string text = "token mismatch";
      co_await close_with(ipc::ErrorCode::BadToken, std::move(text));
      co_return Step::end;
    }
    if (hello.protocol_version != ipc::PROTOCOL_VERSION) {
      logging::error(kTarget, "protocol version mismatch",
                     {{"plugin", hello.protocol_version}, {"core", ipc::PROTOCOL_VERSION}});
      std::string text = fmt::format("plugin speaks v{}, core speaks v{}", hello.protocol_version, ipc::PROTOCOL_VERSION);
      co_await close_with(ipc::ErrorCode::ProtocolMismatch, std::move(text));
      co_return Step::end;
    }
    handshake_done_ = true;
    let_in_->store(true);
    if (ctx_.waiting && ticket_ != 0) {
      ctx_.waiting->leave(ticket_);
      ticket_ = 0;
    }
    // The sample worker takes a thread of the shared pool: only a peer that
    // holds the token gets one.
    if (!samples_) samples_.emplace(start_samples(ctx_));
    logging::info(kTarget, "handshake accepted",
                  {{"channel", "ipc"},
                   {"xplane_version", hello.xplane_version},
                   {"sdk_version", hello.sdk_version},
                   {"platform", hello.platform}});
    ctx_.radio->plugin.attach(out_.main);
    ctx_.radio->connections.fetch_add(1);
    ctx_.process->activity.attach(out_.main);
    status::attach_status_sender(out_.main, *ctx_.process);
    ctx_.process->sim_writes.attach(out_.priority);
    attached_ = true;
    link_on_lane_ = runtime::LinkOnLane(socket_->get_executor());
    send(ipc::Ready{});
    send(settings::settings_message(*ctx_.settings, *ctx_.services));
    send_status();
    co_return Step::go_on;
  }

  void on_state(std::unique_ptr<ipc::SimState> owned) {
    if (!owned) return;
    std::shared_ptr<const ipc::SimState> state(std::move(owned));
    auto& c = counters_;
    ++c.samples;
    if (services() && samples_) samples::offer_sample(*samples_, state);
    if (trace_sim_ && c.samples % 25 == 0) sim_lines::write_simulator_line(*state);
    if (c.last_tick != 0 && state->tick > c.last_tick + 1) c.dropped += state->tick - c.last_tick - 1;
    c.last_tick = state->tick;
    ptt_.last_zulu = state->zulu_time_sec;
    if (c.samples % 5 == 0) sim_lines::write_state_line(*state, c.dropped);
    if (state->frame_ms > 1.0F && !c.frame_warned) {
      c.frame_warned = true;
      logging::warn(kTarget, "plugin frame time exceeded 1 ms — investigate", {{"frame_ms", state->frame_ms}});
    }
  }

  void on_set_setting(const ipc::SetSetting& m) {
    auto applied = settings::apply_from_plugin(*ctx_.settings, m.key, m.value);
    if (!applied) {
      logging::warn(kTarget, "setting refused", {{"channel", "session"}, {"reason", applied.error()}});
    } else {
      const SettingKey key = *applied;
      const std::string value = settings::get_value(*ctx_.settings, key);
      const bool now = settings::change_applies_now(key, *ctx_.settings, *ctx_.services, *ctx_.process);
      logging::info(kTarget, "setting changed",
                    {{"channel", "session"},
                     {"key", ipc::settings::key_name(key)},
                     {"value", value},
                     {"applies", now ? "now" : "on restart"}});
    }
    send(settings::settings_message(*ctx_.settings, *ctx_.services));
    send_status();
  }

  void on_navigator_plan(ipc::NavigatorPlan plan) {
    if (plan.entries.size() > NAVIGATOR_PLAN_LIMIT) {
      logging::warn(kTarget, "navigator plan too long, ignored", {{"channel", "ipc"}, {"entries", plan.entries.size()}});
      return;
    }
    auto s = services();
    if (!s || ctx_.blocking == nullptr) return;
    (void)ctx_.blocking->post([s, entries = std::move(plan.entries), index = plan.active_index]() mutable {
      s->set_flight_plan_from_navigator(std::move(entries), index);
    });
  }

  asio::awaitable<void> on_shutdown() {
    if (ptt_.keyed) {
      logging::warn(kTarget, "shutdown while the transmitter was still keyed",
                    {{"channel", ipc::ptt_channel_name(*ptt_.keyed)}});
    }
    logging::info(kTarget, "shutdown requested by plugin", {{"channel", "session"}});
    co_await end_of_flight(*ctx_.services, *ctx_.process);
    ctx_.process->shutdown_notice.raise();
  }

  void closed_by_plugin() {
    if (ptt_.keyed) {
      logging::warn(kTarget, "connection closed while the transmitter was still keyed",
                    {{"channel", ipc::ptt_channel_name(*ptt_.keyed)}});
    }
    const std::uint64_t behind = samples_ ? samples_->dropped() : 0;
    logging::info(kTarget, "plugin closed the connection",
                  {{"channel", "ipc"}, {"samples", counters_.samples}, {"dropped", counters_.dropped}, {"behind", behind}});
  }

  std::shared_ptr<Socket> socket_;
  SessionContext ctx_;
  outbound::Outbound out_;
  const void* main_id_;
  const void* priority_id_;
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
  bool handshake_done_ = false;
  bool attached_ = false;
  bool trace_sim_ = false;
  std::chrono::steady_clock::time_point accepted_at_;
  std::uint64_t ticket_ = 0;                 // while waiting for the Hello
  std::shared_ptr<std::atomic<bool>> evicted_;  // closed to make room for a newer connection
  std::shared_ptr<std::atomic<bool>> let_in_;   // its Hello accepted: never closed to make room
  std::shared_ptr<std::atomic<bool>> heard_;    // bytes came before the Hello was accepted
  std::optional<samples::SampleHandle> samples_;  // started by the accepted Hello
  runtime::LinkOnLane link_on_lane_;              // newcomers take another lane while one is free of links
  PttState ptt_;
  ptt::PttContext ptt_ctx_;
  SampleCounters counters_;
};

}  // namespace

std::uint64_t HandshakeWaiters::enter(std::deque<Waiter>& queue, std::size_t cap, bool any_newcomer,
                                      std::function<void()> close, std::shared_ptr<const std::atomic<bool>> heard,
                                      std::function<void()> ring, std::function<void()>& closing) {
  if (queue.size() >= cap) {
    if (!any_newcomer && (!heard || !heard->load())) return 0;
    const auto idle = std::ranges::find_if(queue, [](const Waiter& w) { return !w.heard || !w.heard->load(); });
    if (idle == queue.end()) return 0;
    closing = std::move(idle->close);
    queue.erase(idle);
  }
  const std::uint64_t ticket = next_++;
  queue.push_back(Waiter{ticket, std::move(close), std::move(heard), std::move(ring)});
  return ticket;
}

void HandshakeWaiters::leave(std::deque<Waiter>& queue, std::uint64_t ticket, std::function<void()>& dropped) {
  for (auto it = queue.begin(); it != queue.end(); ++it) {
    if (it->ticket == ticket) {
      dropped = std::move(it->close);
      queue.erase(it);
      return;
    }
  }
}

std::uint64_t HandshakeWaiters::admit(std::function<void()> close, std::shared_ptr<const std::atomic<bool>> heard,
                                      std::uint64_t door) {
  std::function<void()> closing;
  std::function<void()> left_door;  // released outside the lock
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    // Among the places only a newcomer whose bytes came takes a quiet one's place.
    ticket = enter(queue_, cap_, false, std::move(close), std::move(heard), {}, closing);
    if (door != 0 && ticket != 0) {
      // Out of the door at once, so the next place that comes free rings another.
      leave(door_, door, left_door);
    } else if (door != 0) {
      const auto at = std::ranges::find(door_, door, &Waiter::ticket);
      if (at != door_.end()) at->rung = false;
    }
  }
  if (closing) closing();
  return ticket;
}

void HandshakeWaiters::leave(std::uint64_t ticket) {
  std::function<void()> dropped;  // released outside the lock
  std::function<void()> ring;
  {
    std::lock_guard lock(mutex_);
    const std::size_t before = queue_.size();
    leave(queue_, ticket, dropped);
    if (queue_.size() < before) {
      // A place came free: the oldest at the door whose bytes came asks for it,
      // one at a time, instead of every one of them looking now and then.
      const auto next = std::ranges::find_if(
          door_, [](const Waiter& w) { return w.ring && !w.rung && w.heard && w.heard->load(); });
      if (next != door_.end()) {
        next->rung = true;
        ring = next->ring;
      }
    }
  }
  if (ring) ring();
}

std::uint64_t HandshakeWaiters::enter_door(std::function<void()> close, std::shared_ptr<const std::atomic<bool>> heard,
                                           std::function<void()> ring) {
  std::function<void()> closing;
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(mutex_);
    ticket = door_cap_ == 0 ? 0
                            : enter(door_, door_cap_, true, std::move(close), std::move(heard), std::move(ring), closing);
  }
  if (closing) closing();
  return ticket;
}

void HandshakeWaiters::leave_door(std::uint64_t ticket) {
  std::function<void()> dropped;
  std::lock_guard lock(mutex_);
  leave(door_, ticket, dropped);
}

std::uint64_t HandshakeWaiters::line_due(std::string_view message, bool& come_back) {
  come_back = false;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (HeldLine& h : lines_) {
    if (h.message != message) continue;
    ++h.count;
    if (now - h.last < std::chrono::seconds(1)) {
      come_back = !std::exchange(h.return_due, true);
      return 0;
    }
    h.last = now;
    h.return_due = false;  // this line carries the count; a later hold asks again
    return std::exchange(h.count, 0);
  }
  lines_.push_back(HeldLine{std::string(message), now, 0, false});
  return 1;
}

std::uint64_t HandshakeWaiters::held_due(std::string_view message) {
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mutex_);
  for (HeldLine& h : lines_) {
    if (h.message != message) continue;
    if (now - h.last < std::chrono::seconds(1)) return 0;
    h.return_due = false;
    if (h.count == 0) return 0;
    h.last = now;
    return std::exchange(h.count, 0);
  }
  return 0;
}

std::size_t HandshakeWaiters::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

bool HandshakeWaiters::full() const {
  std::lock_guard lock(mutex_);
  return queue_.size() >= cap_;
}

void log_stranger_line(const std::shared_ptr<HandshakeWaiters>& waiting, const asio::any_io_executor& ex,
                       logging::Level level, std::string_view message) {
  if (const std::uint64_t connections = stranger_count(waiting, ex, message, level)) {
    logging::event(level, kTarget, message, {{"channel", "ipc"}, {"connections", connections}});
  }
}

asio::awaitable<std::expected<void, std::error_code>> run_session(std::shared_ptr<Socket> socket, SessionContext ctx) {
  auto ex = co_await asio::this_coro::executor;
  if (ctx.process == nullptr) ctx.process = &process();
  if (ctx.clock == nullptr) ctx.clock = &common::system_clock();
  auto out = outbound::start(socket, ex);
  Session session(std::move(socket), std::move(ctx), std::move(out), ex);
  auto result = co_await session.run();
  co_return result;
}

asio::awaitable<void> connection_task(std::shared_ptr<Socket> socket, SessionContext ctx) {
  auto result = co_await run_session(std::move(socket), std::move(ctx));
  if (!result) {
    logging::warn(kTarget, "connection ended with an error", {{"channel", "ipc"}, {"error", result.error().message()}});
  }
}

asio::awaitable<void> end_of_flight(const ServicesSlot& slot, CoreProcess& proc) {
  if (proc.flight_ended.exchange(true)) co_return;
  const auto s = slot.get();
  if (!s) co_return;
  const auto turns = s->turn_count();
  s->write_session_end(unix_ms_now(), turns > std::numeric_limits<std::uint32_t>::max()
                                          ? std::numeric_limits<std::uint32_t>::max()
                                          : static_cast<std::uint32_t>(turns));
  if (!s->has_efb_link()) {
    s->summarise_ai_usage(true);
    co_return;
  }
  s->signal_session_end();
  auto ex = co_await asio::this_coro::executor;
  asio::steady_timer timer(ex, kLinkSettle);
  co_await timer.async_wait(kTuple);
  s->queue_session_summary(true);
  timer.expires_after(kSummaryLimit);
  auto flush = s->flush_session_queue();
  auto expiry = timer.async_wait(kTuple);
  auto r = co_await (std::move(flush) || std::move(expiry));
  if (r.index() == 1) {
    logging::info(kTarget,
                  "the session summary did not finish sending before shutdown — it is queued on disk and goes out on "
                  "the next flight",
                  {{"channel", "net"}});
  }
  s->end_record_feed();
}

}  // namespace avrel::core::session
