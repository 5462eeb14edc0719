/*
 * Runs the link to the core on one background thread, which connects, shakes hands and then loops:
 * it sends what is queued, reads what has arrived and sorts the decoded messages into mailboxes.
 * Other threads do not touch the socket's data; they leave work in a ring, a frame queue or
 * newest-value slots, and collect results under short locks, with atomic flags telling them when a
 * look is worthwhile. The state_ atomic steers both sides: sending calls are refused in unsuitable
 * states, and the connection loop ends when it is no longer connected. After start(), a stop()
 * must join the thread before start() can begin another connection.
 */
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/ipc_client.hpp>
#include <avrel/plugin/state_encoding.hpp>

#include <chrono>
#include <exception>
#include <utility>

namespace avrel::plugin {
namespace {

using Clock = std::chrono::steady_clock;

// A steady clock, so the measured handshake time is not disturbed when the system time is set.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

#if defined(_WIN32)
constexpr const char* kPlatform = "windows";
#else
constexpr const char* kPlatform = "linux";
#endif

// The most one receive call takes; longer frames are pieced together in inbound_.
constexpr std::size_t kReceiveBlock = 4'096;

// Compares the whole "key=value" text, so a different value or a missing key both give false.
bool settings_contains(const std::vector<std::string>& entries, std::string_view entry) {
  for (const std::string& e : entries) {
    if (e == entry) return true;
  }
  return false;
}

// Chunks carry 16-bit little-endian mono samples; a trailing odd byte is not a sample.
void append_pcm(std::vector<std::int16_t>& out, const std::vector<std::uint8_t>& pcm) {
  // Five bytes give two samples: i stops at 2, since 4 + 1 is not below 5.
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
    // Bytes 0x34 0x12 become 0x1234, and 0xFF 0xFF becomes -1 through the signed cast.
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(pcm[i] | (pcm[i + 1] << 8))));
  }
}

// The swap gives the memory back; clear() would keep the capacity.
void release(std::vector<std::int16_t>& samples) { std::vector<std::int16_t>().swap(samples); }

const char* name_of(PttChannel c) { return ipc::channel_name(static_cast<int>(c)); }

}  // namespace

IpcClient::IpcClient(IpcClientLimits limits) : limits_(limits) {}

// A std::thread that is destroyed while still joinable ends the process, so the join in stop() has
// to come first.
IpcClient::~IpcClient() { stop(); }

// ---- connection ---------------------------------------------------------------

void IpcClient::start(const std::string& socket_path, const std::string& token, int xplane_version,
                      int xplm_version) {
  // A thread that has failed and finished is still joinable, so a restart is ignored until stop()
  // has been called.
  if (thread_.joinable()) return;
  clear_sim_work();
  sockets_started_ = ipc::start_sockets();
  // The flags are reset before the thread exists. Done later, the reset could wipe out what the
  // new thread has already stored, and stop() could act on the previous run's values.
  stop_requested_.store(false, std::memory_order_release);
  shutdown_sent_.store(false, std::memory_order_release);
  thread_finished_.store(false, std::memory_order_release);
  state_.store(ConnectionState::connecting, std::memory_order_release);
  // The std::thread constructor throws when the system cannot create a thread; that becomes a
  // failed state with a text instead of an exception in the caller.
  try {
    thread_ = std::thread(&IpcClient::connection_thread, this, socket_path, token, xplane_version, xplm_version);
  } catch (...) {
    {
      std::lock_guard lock(text_mu_);
      last_error_ = "could not start the connection thread";
    }
    thread_finished_.store(true, std::memory_order_release);
    state_.store(ConnectionState::failed, std::memory_order_release);
  }
}

bool IpcClient::stop() {
  if (!thread_.joinable()) return false;
  stop_requested_.store(true, std::memory_order_release);
  // Polls in steps of 2 ms for about STOP_WAIT_MS, which gives the thread time to notice the flag,
  // send its last events and say goodbye.
  for (int i = 0; i < STOP_WAIT_MS / 2 && !thread_finished_.load(std::memory_order_acquire); ++i) sleep_ms(2);
  if (thread_finished_.load(std::memory_order_acquire)) {
    thread_.join();
  } else {
    {
      // Under the lock, so the handle cannot be closed (and its number reused) meanwhile;
      // the join waits outside it, since the thread needs the lock to release its socket.
      std::lock_guard lock(socket_mu_);
      // Shutting the socket down ends a send or receive that is still blocking, so the join below
      // does not wait for its time-out.
      if (socket_ != ipc::INVALID_SOCKET_HANDLE) ipc::shutdown_socket(socket_);
    }
    thread_.join();
    log_category(IPC, "stop: the connection thread did not finish within %d ms; its socket was shut down under it",
                 STOP_WAIT_MS);
  }
  state_.store(ConnectionState::idle, std::memory_order_release);
  // After the join no thread of this client can add more, so the queue stays empty until the next
  // start.
  clear_sim_work();
  if (sockets_started_) {
    ipc::stop_sockets();
    sockets_started_ = false;
  }
  // True when the goodbye frame was handed to the socket in full, not merely when a thread was
  // stopped.
  return shutdown_sent_.load(std::memory_order_acquire);
}

std::string IpcClient::core_version() const {
  // Outside the connected state the stored text may belong to an earlier connection, so an empty
  // string is returned.
  if (state() != ConnectionState::connected) return {};
  std::lock_guard lock(text_mu_);
  return core_version_;
}

std::string IpcClient::last_error() const {
  if (state() != ConnectionState::failed) return {};
  std::lock_guard lock(text_mu_);
  return last_error_;
}

// The text is stored before the state, so a thread that sees failed finds the matching text in
// last_error().
void IpcClient::fail(std::string text) {
  {
    std::lock_guard lock(text_mu_);
    last_error_ = std::move(text);
  }
  state_.store(ConnectionState::failed, std::memory_order_release);
}

void IpcClient::connection_thread(std::string socket_path, std::string token, int xplane_version,
                                  int xplm_version) {
  // An exception that left a thread function would end the whole process, so it is turned into a
  // failed state here.
  try {
    run_connection(socket_path, token, xplane_version, xplm_version);
  } catch (const std::exception& e) {
    release_socket();
    fail(std::string("connection thread failed: ") + e.what());
  } catch (...) {
    release_socket();
    fail("connection thread failed");
  }
  inbound_.clear();
  inbound_.shrink_to_fit();
  // Must stay the last step: once stop() sees it, it joins without a time limit.
  thread_finished_.store(true, std::memory_order_release);
}

void IpcClient::release_socket() {
  ipc::Socket old = ipc::INVALID_SOCKET_HANDLE;
  {
    std::lock_guard lock(socket_mu_);
    // The member is emptied under the lock and the old handle closed outside it. stop() therefore
    // finds either a handle that is still open or the invalid one, not one already closed.
    std::swap(old, socket_);
  }
  if (old != ipc::INVALID_SOCKET_HANDLE) ipc::close_socket(old);
}

// Takes complete frames from the front of inbound_ and keeps the unfinished rest for the next
// read. With 10 bytes holding a 6-byte frame and 4 bytes of the next, front ends at 6 and 4 bytes
// remain. Both callers judge the outcome by state(), not by the return value.
bool IpcClient::decode_frames(bool handshaking, std::int64_t hello_ns) {
  std::size_t front = 0;
  // What arrives in the same read as Ready is handled before the link is published as connected,
  // so the main thread never sees a connected link whose first settings are still unread.
  bool ready = false;
  while (front < inbound_.size()) {
    ipc::CoreMessage m;
    bool ok = true;
    const std::size_t used = ipc::decode_core_message(inbound_.data() + front, inbound_.size() - front, m, ok);
    if (!ok) {
      // Once a frame cannot be decoded, the start of the next one is unknown, so the rest of the
      // buffer is thrown away too.
      fail("malformed frame from the sidecar");
      inbound_.clear();
      return false;
    }
    if (used == 0) break;
    front += used;
    if (!handshaking || ready) {
      handle_message(std::move(m));
      continue;
    }
    switch (m.kind) {
      case ipc::CoreKind::unrecognised:
        log_category(IPC, "ignoring an unrecognised message from the sidecar");
        break;
      case ipc::CoreKind::ready:
        // A Ready behind an Error or a mismatch in the same read does not revive the link:
        // the core closes after either.
        if (state() == ConnectionState::failed) break;
        // The versions must be equal; neither a newer nor an older core is accepted.
        if (m.protocol_version == ipc::PROTOCOL_VERSION) {
          {
            std::lock_guard lock(text_mu_);
            core_version_ = m.core_version;
          }
          ready = true;
          log_category(IPC, "connected to sidecar %s (handshake %.1f ms)", m.core_version.c_str(),
                       static_cast<double>(now_ns() - hello_ns) / 1e6);
        } else {
          fail("protocol mismatch: core speaks v" + std::to_string(m.protocol_version) + ", plugin speaks v" +
               std::to_string(ipc::PROTOCOL_VERSION));
        }
        break;
      case ipc::CoreKind::pong:
        break;
      case ipc::CoreKind::error:
        fail("sidecar rejected us: " + m.error_code + " \u2014 " + m.error_message);
        break;
      default:
        // Other messages may come ahead of Ready and are handled as usual, so early settings are
        // not lost.
        handle_message(std::move(m));
        break;
    }
  }
  // Erased once after the loop, so the remaining bytes are moved once and not after each frame.
  inbound_.erase(inbound_.begin(), inbound_.begin() + static_cast<std::ptrdiff_t>(front));
  if (ready && state() != ConnectionState::failed) state_.store(ConnectionState::connected, std::memory_order_release);
  return true;
}

void IpcClient::run_connection(const std::string& socket_path, const std::string& token, int xplane_version,
                               int xplm_version) {
  // Phase 1: the core may still be starting; its port file appears when it listens.
  ipc::Socket s = ipc::INVALID_SOCKET_HANDLE;
  std::string error;
  for (int attempt = 1;; ++attempt) {
    // Leaves the state at connecting; stop() sets it to idle after the join.
    if (stop_requested_.load(std::memory_order_acquire)) return;
    s = ipc::connect_loopback(socket_path, error);
    if (s != ipc::INVALID_SOCKET_HANDLE) break;
    // With 3 attempts and an interval of 100 ms, failure is reported after about 300 ms plus the
    // time the connection attempts took.
    sleep_ms(limits_.connect_interval_ms);
    if (attempt >= limits_.connect_attempts) {
      fail("could not connect to " + socket_path + " after " + std::to_string(limits_.connect_attempts) +
           " attempts (" + error + ")");
      return;
    }
  }

  // Phase 2: handshake, with blocking receives bounded by the receive time-out.
  {
    // From here on stop() can reach the socket. This thread goes on using its own copy s, which
    // stays valid because it alone closes the handle.
    std::lock_guard lock(socket_mu_);
    socket_ = s;
  }
  (void)ipc::set_receive_timeout(s, limits_.handshake_timeout_ms);
  (void)ipc::set_send_timeout(s, limits_.send_timeout_ms);
  state_.store(ConnectionState::handshaking, std::memory_order_release);
  const auto hello = ipc::encode_hello(ipc::PROTOCOL_VERSION, xplane_version, xplm_version, kPlatform, token);
  // Two failures share this branch: a Hello that could not be encoded brings its own text, a
  // failed send takes the socket's.
  if (!hello || !ipc::send_all(s, hello->data(), hello->size())) {
    fail("send(Hello) failed: " + (hello ? ipc::describe_socket_error() : hello.error()));
    release_socket();
    return;
  }
  const std::int64_t hello_ns = now_ns();
  std::array<std::uint8_t, kReceiveBlock> block{};
  while (!stop_requested_.load(std::memory_order_acquire)) {
    std::size_t got = 0;
    const ipc::ReceiveResult r = ipc::receive_some(s, block.data(), block.size(), false, got);
    // Here any result but data ends the handshake, including nothing_yet, which the connected loop
    // below treats as normal.
    if (r != ipc::ReceiveResult::data) {
      // A stop may itself have shut the socket down, so the broken receive is not reported as a
      // failure.
      if (stop_requested_.load(std::memory_order_acquire)) break;
      if (r == ipc::ReceiveResult::closed) {
        fail("sidecar closed the connection during the handshake");
      } else {
        fail("recv failed: " + ipc::describe_socket_error());
      }
      break;
    }
    inbound_.insert(inbound_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    // If Ready has arrived only in part, the state stays at handshaking and the loop reads on.
    decode_frames(true, hello_ns);
    const ConnectionState now = state();
    if (now == ConnectionState::connected || now == ConnectionState::failed) break;
  }

  // Phase 3: connected passes.
  std::vector<std::vector<std::uint8_t>> control;
  while (!stop_requested_.load(std::memory_order_acquire) && state() == ConnectionState::connected) {
    {
      std::lock_guard lock(control_mu_);
      // The swap keeps the lock short: the frames are sent outside it, so a slow socket does not
      // hold up a caller queueing another one. Frames go out in the order they were queued.
      control.swap(control_);
    }
    bool sent = true;
    for (const auto& frame : control) {
      if (!ipc::send_all(s, frame.data(), frame.size())) {
        fail("send(control) failed: " + ipc::describe_socket_error());
        sent = false;
        break;
      }
    }
    control.clear();
    if (!sent || !send_events(s)) break;

    bool have_plan = false;
    simdata::NavigatorPlanRecord plan;
    {
      std::lock_guard lock(plan_mu_);
      // Plan and state each have a single slot. It is copied out and marked empty under the lock,
      // then encoded and sent without it, so the main thread's try-lock seldom finds it taken.
      if (plan_pending_) {
        plan = pending_plan_;
        plan_pending_ = false;
        have_plan = true;
      }
    }
    if (have_plan) {
      const auto frame = ipc::encode_navigator_plan(plan);
      // An empty frame means there is nothing to send; the loop goes on and the slot counts as
      // used.
      if (!frame.empty() && !ipc::send_all(s, frame.data(), frame.size())) {
        fail("send(NavigatorPlan) failed: " + ipc::describe_socket_error());
        break;
      }
    }

    bool have_state = false;
    simdata::SimSample sample;
    std::string icao, tail;
    {
      std::lock_guard lock(state_mu_);
      if (state_pending_) {
        sample = pending_sample_;
        icao = pending_icao_;
        tail = pending_tail_;
        state_pending_ = false;
        have_state = true;
      }
    }
    if (have_state) {
      const auto frame = ipc::encode_state(sample, icao, tail);
      if (!frame.empty() && !ipc::send_all(s, frame.data(), frame.size())) {
        fail("send(State) failed: " + ipc::describe_socket_error());
        break;
      }
    }

    bool received = false;
    // Reads until the socket has nothing more, so several blocks are joined before decoding. The
    // cap is checked after each block, which limits the overshoot to one block.
    for (;;) {
      std::size_t got = 0;
      const ipc::ReceiveResult r = ipc::receive_some(s, block.data(), block.size(), true, got);
      if (r == ipc::ReceiveResult::nothing_yet) break;
      if (r == ipc::ReceiveResult::closed) {
        fail("sidecar closed the connection");
        break;
      }
      if (r == ipc::ReceiveResult::failed) {
        fail("recv failed: " + ipc::describe_socket_error());
        break;
      }
      inbound_.insert(inbound_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
      received = true;
      if (inbound_.size() > limits_.inbound_cap_bytes) {
        log_category(IPC, "inbound buffer exceeded %zu bytes; dropping the connection", limits_.inbound_cap_bytes);
        state_.store(ConnectionState::failed, std::memory_order_release);
        break;
      }
    }
    // The breaks above leave only the receive loop, so a failure has to be picked up here before
    // anything is decoded.
    if (state() != ConnectionState::connected) break;
    decode_frames(false, 0);
    if (state() != ConnectionState::connected) break;
    // Sleeps only after a pass that received nothing. While data flows the loop runs on at once;
    // when it is quiet, something newly queued may wait about 20 ms.
    if (!received) sleep_ms(20);
  }

  // Phase 4: leaving. A stop while connected flushes the key events and says goodbye.
  if (stop_requested_.load(std::memory_order_acquire) && state() == ConnectionState::connected && send_events(s)) {
    const auto bye = ipc::encode_shutdown();
    if (bye && ipc::send_all(s, bye->data(), bye->size())) shutdown_sent_.store(true, std::memory_order_release);
  }
  release_socket();
  inbound_.clear();
}

// ---- push-to-talk ring ----------------------------------------------------------

bool IpcClient::queue_ptt(const PttEvent& event) {
  // Events are accepted while still connecting or shaking hands; they wait in the ring until the
  // connected loop sends them.
  const ConnectionState st = state();
  if (st == ConnectionState::idle || st == ConnectionState::failed) return false;
  // The ring has one writer, this method, and one reader, send_events, so no lock is needed. The
  // acquire on the read index pairs with the reader's release: a slot is reused only after its
  // event has been copied out.
  const std::uint32_t write = ring_write_.load(std::memory_order_relaxed);
  const std::uint32_t read = ring_read_.load(std::memory_order_acquire);
  // The indexes run on and may wrap. Unsigned subtraction still gives the fill level: write 2 and
  // read 4294967294 make 4. RING_SLOTS has to be a power of two for the slot numbers to continue
  // evenly across the wrap.
  if (write - read >= RING_SLOTS) {
    events_dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  ring_[write % RING_SLOTS] = event;
  // Stored after the slot is filled, since the release makes the event visible to the reader
  // together with the new index.
  ring_write_.store(write + 1, std::memory_order_release);
  return true;
}

bool IpcClient::send_events(ipc::Socket s) {
  std::uint32_t read = ring_read_.load(std::memory_order_relaxed);
  while (read != ring_write_.load(std::memory_order_acquire)) {
    const PttEvent e = ring_[read % RING_SLOTS];
    // The slot is freed before the send, after the copy. An event whose send fails is therefore
    // not repeated; the link is marked failed instead.
    ring_read_.store(++read, std::memory_order_release);
    // The held time travels only with the release of the key.
    const auto frame = e.pressed ? ipc::encode_ptt_down(static_cast<int>(e.channel))
                                 : ipc::encode_ptt_up(static_cast<int>(e.channel), e.held_ms);
    if (!frame || !ipc::send_all(s, frame->data(), frame->size())) {
      fail("send(event) failed: " + ipc::describe_socket_error());
      return false;
    }
  }
  return true;
}

// ---- hand-offs from the main thread ---------------------------------------------

bool IpcClient::offer_state(const simdata::SimSample& sample, std::string_view icao_type,
                            std::string_view tail_number) {
  if (state() != ConnectionState::connected) return false;
  // The caller must not wait for the connection thread, so a busy lock costs this sample and is
  // counted.
  std::unique_lock lock(state_mu_, std::try_to_lock);
  if (!lock.owns_lock()) {
    samples_dropped_.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  // Overwrites a sample that has not been sent yet: the core gets the newest one, not a backlog.
  // True means stored, not sent.
  pending_sample_ = sample;
  pending_icao_.assign(icao_type);
  pending_tail_.assign(tail_number);
  state_pending_ = true;
  return true;
}

bool IpcClient::offer_plan(const simdata::NavigatorPlanRecord& plan) {
  if (state() != ConnectionState::connected) return false;
  std::unique_lock lock(plan_mu_, std::try_to_lock);
  // Unlike a lost state sample, a refused plan is not counted; the false result lets the caller
  // offer it again.
  if (!lock.owns_lock()) return false;
  pending_plan_ = plan;
  plan_pending_ = true;
  return true;
}

bool IpcClient::queue_set_setting(std::string_view key, std::string_view value) {
  if (state() != ConnectionState::connected) return false;
  // Encoding happens before the lock is taken, and a setting that cannot be encoded is refused
  // without touching the queue.
  auto frame = ipc::encode_set_setting(key, value);
  if (!frame) return false;
  std::lock_guard lock(control_mu_);
  control_.push_back(std::move(*frame));
  return true;
}

bool IpcClient::queue_instructor_command(std::string_view command) {
  if (state() != ConnectionState::connected) return false;
  auto frame = ipc::encode_instructor_command(command);
  if (!frame) return false;
  std::lock_guard lock(control_mu_);
  control_.push_back(std::move(*frame));
  return true;
}

// ---- takes by the main thread -----------------------------------------------------

std::vector<ReceivedTransmission> IpcClient::take_transmissions() {
  std::lock_guard lock(transmission_mu_);
  std::vector<ReceivedTransmission> out = std::move(completed_);
  completed_.clear();
  // Cleared under the lock that also covers setting it, so a transmission completed meanwhile
  // cannot lose its flag.
  transmissions_ready_.store(false, std::memory_order_release);
  return out;
}

AtisRecording IpcClient::take_atis_recording() {
  std::lock_guard lock(atis_mu_);
  AtisRecording out = std::move(atis_slot_);
  // An emptied slot looks the same as the one an ATIS stop leaves, so atis_changed_ has to tell
  // the caller whether there is news.
  atis_slot_ = AtisRecording{};
  atis_changed_.store(false, std::memory_order_release);
  return out;
}

bool IpcClient::take_sim_work(std::vector<SimWorkItem>& out) {
  std::unique_lock lock(sim_mu_, std::try_to_lock);
  // False means either busy or empty. When it was busy, work_pending_ stays set, so the work can
  // be taken on a later call.
  if (!lock.owns_lock() || sim_work_.empty()) return false;
  // Appends to out, keeping what it already holds and the order in which the core sent the items.
  for (SimWorkItem& item : sim_work_) out.push_back(std::move(item));
  sim_work_.clear();
  work_pending_.store(false, std::memory_order_release);
  return true;
}

void IpcClient::clear_sim_work() {
  std::lock_guard lock(sim_mu_);
  sim_work_.clear();
  work_pending_.store(false, std::memory_order_release);
}

StatusSnapshot IpcClient::core_status() const {
  std::lock_guard lock(snapshot_mu_);
  return status_;
}

bool IpcClient::update_offer(StatusSnapshot& out) const {
  std::unique_lock lock(snapshot_mu_, std::try_to_lock);
  // The variant of core_status() that does not wait: when the lock is busy, out is left untouched.
  if (!lock.owns_lock()) return false;
  out = status_;
  return true;
}

std::string IpcClient::setting_value(std::string_view key, std::string_view fallback) const {
  // The "=" belongs to the prefix, so a key does not match a longer key that begins with it. For
  // "language", the entry "language=es" gives "es"; an entry with nothing after the "=" gives an
  // empty string, not the fallback.
  const std::string prefix = std::string(key) + "=";
  std::lock_guard lock(snapshot_mu_);
  for (const std::string& e : entries_) {
    if (e.starts_with(prefix)) return e.substr(prefix.size());
  }
  return std::string(fallback);
}

// Finds the value that follows current in the core's option list and starts over at the end. With
// "a|b|c", "c" is at index 2 and (2 + 1) % 3 gives "a"; a current value outside the list gives "a"
// as well. Without options, current comes back unchanged.
std::string IpcClient::next_setting_value(std::string_view key, std::string_view current) const {
  const std::string prefix = std::string(key) + "=";
  std::string allowed;
  {
    std::lock_guard lock(snapshot_mu_);
    bool found = false;
    for (const std::string& o : options_) {
      if (o.starts_with(prefix)) {
        allowed = o.substr(prefix.size());
        found = true;
        break;
      }
    }
    if (!found) return std::string(current);
  }
  std::vector<std::string> values;
  std::size_t from = 0;
  while (from <= allowed.size()) {
    const std::size_t bar = allowed.find('|', from);
    const std::size_t end = bar == std::string::npos ? allowed.size() : bar;
    // Empty parts are skipped, so "a||b" yields a and b.
    if (end > from) values.push_back(allowed.substr(from, end - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  if (values.empty()) return std::string(current);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == current) return values[(i + 1) % values.size()];
  }
  return values.front();
}

std::vector<ActivityLine> IpcClient::activity_lines() const {
  std::lock_guard lock(snapshot_mu_);
  return {activity_.begin(), activity_.end()};
}

// ---- messages from the core -------------------------------------------------------

void IpcClient::on_chunk(Assembly& a, std::uint32_t sequence, const std::vector<std::uint8_t>& pcm, bool atis) {
  // A closed assembly ignores further chunks until the next start message opens it again.
  if (a.closed) return;
  // Chunks count from 0 without gaps. If 3 is expected, a repeated 2 and an early 4 both end the
  // assembly, since the samples would no longer join up.
  if (sequence != a.next_sequence) {
    if (atis) {
      log_category(IPC, "ATIS chunk out of order (expected %u, got %u); dropped", a.next_sequence, sequence);
    } else {
      log_category(IPC, "audio chunk out of order (expected %u, got %u); dropping the transmission",
                   a.next_sequence, sequence);
    }
    a.closed = true;
    a.samples.clear();
    return;
  }
  ++a.next_sequence;
  // Checked before appending, two bytes to a sample; reaching MAX_SAMPLES exactly is still
  // allowed.
  if (a.samples.size() + pcm.size() / 2 > MAX_SAMPLES) {
    if (atis) {
      log_category(IPC, "ATIS recording over %zu samples; dropped", MAX_SAMPLES);
    } else {
      log_category(IPC, "audio: transmission over %zu samples; dropped", MAX_SAMPLES);
    }
    a.closed = true;
    // The buffer may be close to the cap here, so its memory is given back instead of being kept
    // for the next recording.
    release(a.samples);
    return;
  }
  append_pcm(a.samples, pcm);
}

void IpcClient::handle_message(ipc::CoreMessage&& m) {
  using ipc::CoreKind;
  switch (m.kind) {
    case CoreKind::transmission_start: {
      log_category(IPC, "audio: transmission starting, %u samples at %u Hz on %s", m.expected_samples,
                   m.sample_rate_hz, name_of(m.channel));
      std::lock_guard lock(transmission_mu_);
      // A start resets the assembly completely, so one still unfinished is discarded without an
      // end message.
      transmission_.channel = m.channel;
      transmission_.sample_rate_hz = m.sample_rate_hz;
      transmission_.samples.clear();
      // The announced count is only a hint for reserving, capped so that a huge number does not
      // become a huge allocation.
      transmission_.samples.reserve(std::min<std::size_t>(m.expected_samples, MAX_SAMPLES));
      transmission_.next_sequence = 0;
      transmission_.closed = false;
      break;
    }
    case CoreKind::audio_chunk: {
      std::lock_guard lock(transmission_mu_);
      on_chunk(transmission_, m.sequence, m.pcm, false);
      break;
    }
    case CoreKind::transmission_end: {
      std::lock_guard lock(transmission_mu_);
      Assembly& a = transmission_;
      if (a.closed) {
        log_category(IPC, "audio: transmission DROPPED \u2014 %s", "assembly was abandoned");
      } else if (a.samples.empty()) {
        // Also reached when chunks arrived but held no whole sample.
        log_category(IPC, "audio: transmission DROPPED \u2014 %s", "no samples arrived (is the PCM decoding?)");
      } else if (m.chunks != a.next_sequence) {
        // Since numbering starts at 0, next_sequence equals the number of chunks received: after
        // 0, 1 and 2 it is 3.
        log_category(IPC, "transmission truncated: %u chunks declared, %u received", m.chunks, a.next_sequence);
        a.samples.clear();
      } else {
        // When the main thread has not collected for a while, the oldest transmission makes room
        // for the new one.
        if (completed_.size() >= MAX_COMPLETED) completed_.erase(completed_.begin());
        log_category(IPC, "audio: transmission complete, %zu samples in %u chunks \u2014 queued", a.samples.size(),
                     m.chunks);
        // The channel comes from the end message, while the sample rate was kept from the start
        // message.
        completed_.push_back({m.end_channel, a.sample_rate_hz, std::move(a.samples)});
        transmissions_ready_.store(true, std::memory_order_release);
        a.samples = {};
        a.channel = PttChannel::com1;
        a.sample_rate_hz = 24'000;
      }
      // Chunks that arrive after the end are ignored until another start.
      a.closed = true;
      break;
    }
    case CoreKind::atis_start: {
      std::lock_guard lock(atis_mu_);
      // ATIS has its own assembly and lock, so its chunks may arrive between those of a
      // transmission without disturbing either.
      atis_.samples.clear();
      atis_.channel = m.atis_channel;
      atis_.sample_rate_hz = m.atis_sample_rate_hz;
      atis_.samples.reserve(std::min<std::size_t>(m.atis_expected_samples, MAX_SAMPLES));
      atis_.next_sequence = 0;
      atis_.closed = false;
      break;
    }
    case CoreKind::atis_chunk: {
      std::lock_guard lock(atis_mu_);
      on_chunk(atis_, m.atis_sequence, m.atis_pcm, true);
      break;
    }
    case CoreKind::atis_end: {
      std::lock_guard lock(atis_mu_);
      Assembly& a = atis_;
      // An incomplete recording leaves atis_slot_ and its flag alone, so an earlier complete one
      // can still be taken.
      if (a.closed || a.samples.empty() || m.atis_chunks != a.next_sequence) {
        log_category(IPC, "ATIS recording DROPPED \u2014 incomplete");
        a.samples.clear();
      } else {
        log_category(IPC, "ATIS recording complete, %zu samples \u2014 looping", a.samples.size());
        // There is one slot, so a recording not yet taken is replaced by the newer one.
        atis_slot_ = AtisRecording{false, m.atis_end_channel, a.sample_rate_hz, std::move(a.samples)};
        atis_changed_.store(true, std::memory_order_release);
        a.samples = {};
        a.channel = PttChannel::com1;
        a.sample_rate_hz = 24'000;
      }
      a.closed = true;
      break;
    }
    case CoreKind::atis_stop: {
      std::lock_guard lock(atis_mu_);
      // The assembly is closed as well, so late chunks or an end message cannot bring the stopped
      // recording back.
      atis_.closed = true;
      atis_.samples.clear();
      atis_slot_ = AtisRecording{};
      atis_changed_.store(true, std::memory_order_release);
      break;
    }
    case CoreKind::settings: {
      // These two settings are also kept as atomics, so they can be read without the snapshot
      // lock. An entry missing from the message turns its flag off.
      visual_debug_.store(settings_contains(m.entries, "visual_debug=on"), std::memory_order_release);
      language_spanish_.store(settings_contains(m.entries, "language=es"), std::memory_order_release);
      // The log text is put together before the entries are moved away below.
      std::string joined;
      for (const std::string& e : m.entries) {
        if (!joined.empty()) joined += ", ";
        joined += e;
      }
      {
        std::lock_guard lock(snapshot_mu_);
        entries_ = std::move(m.entries);
        // Entries are replaced as a whole, but a message without options keeps the earlier option
        // list, which next_setting_value still needs.
        if (!m.options.empty()) options_ = std::move(m.options);
      }
      log_category(SYSTEM, "settings: %s", joined.c_str());
      break;
    }
    case CoreKind::core_status: {
      {
        std::lock_guard lock(snapshot_mu_);
        status_ = StatusSnapshot{m.airport,  m.station,          m.runway,         m.last_perceived_ms,
                                 m.provider, m.api_key_present,  m.navdata_age_days, m.model,
                                 m.weather,  m.instructor,       m.update_available, m.update_display,
                                 m.pilot_name, m.efb_waiting};
      }
      // exchange returns the old value, so the first status that names an update is logged and
      // later ones are not.
      if (!m.update_available.empty() && !update_available_.exchange(true, std::memory_order_acq_rel)) {
        log_category(SYSTEM, "core: AvrelATC %s is available", m.update_available.c_str());
      }
      log_category(SYSTEM, "core: provider %s, API key %s%s%s", m.provider.empty() ? "?" : m.provider.c_str(),
                   m.api_key_present ? "configured" : "NOT CONFIGURED", m.airport.empty() ? "" : ", airport ",
                   m.airport.c_str());
      break;
    }
    case CoreKind::activity: {
      std::lock_guard lock(snapshot_mu_);
      // Lines are appended at the back, and the oldest at the front make way beyond MAX_ACTIVITY.
      activity_.push_back({m.at_ms, std::move(m.activity_kind), std::move(m.activity_text)});
      while (activity_.size() > MAX_ACTIVITY) activity_.pop_front();
      break;
    }
    case CoreKind::sim_write:
    case CoreKind::sim_restore:
    case CoreKind::transit_ended: {
      // The three kinds share one queue, so a restore stays behind the writes that came before it.
      // The item is filled before the lock is taken, to keep the lock short.
      SimWorkItem item;
      if (m.kind == CoreKind::sim_write) {
        item.kind = SimWorkItem::Kind::write;
        item.dataref = std::move(m.dataref);
        item.index = m.index;
        item.value_milli = m.value_milli;
      } else if (m.kind == CoreKind::sim_restore) {
        item.kind = SimWorkItem::Kind::restore;
        item.datarefs = std::move(m.datarefs);
      } else {
        item.kind = SimWorkItem::Kind::transit_end;
      }
      std::lock_guard lock(sim_mu_);
      if (sim_work_.size() >= MAX_SIM_WORK) {
        // Restores and run ends are never dropped: they put the simulator back.
        for (auto it = sim_work_.begin(); it != sim_work_.end(); ++it) {
          // The oldest write gives way: with restore, write A and write B queued at the cap, A
          // goes and the new item is added. If no write is queued, nothing is removed and the
          // queue grows past the cap.
          if (it->kind == SimWorkItem::Kind::write) {
            sim_work_.erase(it);
            break;
          }
        }
      }
      sim_work_.push_back(std::move(item));
      // Set under the lock, so it cannot be undone by a take that emptied the queue just before.
      work_pending_.store(true, std::memory_order_release);
      break;
    }
    default:
      break;  // Ready, Pong, Error and unrecognised messages have no effect once connected
  }
}

}  // namespace avrel::plugin
