#pragma once
// Everything the core says on the radio or the intercom: producers stamp a
// Transmission and try-send it on one of two bounded queues; one long-lived
// player task decides what goes out next, sends it to the plug-in as
// TransmissionStart, AudioChunk and TransmissionEnd, keeps the frequency free
// around the pilot's own transmissions and tells the producer afterwards
// whether the pilot heard the transmission whole.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include <avrel/audio/clock.hpp>
#include <avrel/audio/cue.hpp>
#include <avrel/audio/link.hpp>
#include <avrel/audio/mailbox.hpp>
#include <avrel/ipc/messages.hpp>

namespace avrel::audio {

using ipc::PttChannel;

enum class Lane : std::uint8_t { Priority = 0, Background = 1, Safety = 2 };
std::string_view lane_name(Lane lane) noexcept;

inline constexpr std::uint32_t RADIO_RATE = 24'000;
inline constexpr std::size_t CHUNK_SAMPLES = 4'800;
inline constexpr std::size_t RADIO_QUEUE_CAPACITY = 32;
// A piece of a streamed transmission that has a next one ends in this much
// extra noise (the radio effect's bridge), and the next piece is sent when the
// piece's own sound ends, that much before its end: one noise bed, unbroken,
// however late the next piece starts within it. A quarter of a second: on a
// machine the simulator keeps busy the core's timer, the link and the
// plug-in's next frame together ran 150 ms late (80 ms left a click); when the
// piece is on time the two noise beds overlap that long, under the words.
inline constexpr std::chrono::milliseconds PIECE_BRIDGE{250};
// The clear air the player leaves after a transmission; a transmission's
// played signal comes once it and this pause are over.
inline constexpr std::chrono::milliseconds CLEAR_AIR_AFTER{400};

// The one-shot answer to "did the pilot hear it whole". Completed once by the
// player, or released without a value when the transmission is dropped.
class PlayedSlot {
 public:
  explicit PlayedSlot(asio::any_io_executor ex) : channel_(std::move(ex), 1) {}
  // The producer's wait: true or false, or none when released.
  asio::awaitable<std::optional<bool>> wait();
  // What has happened so far: none while pending; a value, or none inside when released.
  std::optional<std::optional<bool>> outcome() const;

  void complete(bool whole);
  void release();

 private:
  mutable std::mutex m_;
  std::optional<std::optional<bool>> outcome_;
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel_;
};

// The producer's end held by a queued transmission: a transmission dropped
// anywhere before it is played releases the slot.
class PlayedSender {
 public:
  PlayedSender() = default;
  explicit PlayedSender(std::shared_ptr<PlayedSlot> slot) : slot_(std::move(slot)) {}
  PlayedSender(PlayedSender&& other) noexcept : slot_(std::move(other.slot_)) {}
  PlayedSender& operator=(PlayedSender&& other) noexcept {
    if (this != &other) {
      reset();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  PlayedSender(const PlayedSender&) = delete;
  PlayedSender& operator=(const PlayedSender&) = delete;
  ~PlayedSender() { reset(); }

  explicit operator bool() const noexcept { return slot_ != nullptr; }
  // radio::notify_played: completes the slot once; later calls do nothing.
  void notify(bool whole) {
    if (auto s = std::exchange(slot_, nullptr)) {
      s->complete(whole);
    }
  }
  void reset() {
    if (auto s = std::exchange(slot_, nullptr)) {
      s->release();
    }
  }

 private:
  std::shared_ptr<PlayedSlot> slot_;
};

struct Transmission {
  std::vector<float> samples;  // 24,000 Hz
  std::string speaker;
  std::string text;
  std::optional<std::string> key;
  Duration lifetime{};
  Instant enqueued_at{};
  PlayedSender played;
  bool cue = false;
  PttChannel channel = PttChannel::Com1;
  Lane lane = Lane::Priority;
};

// Further pieces of a streamed transmission, already radio-processed.
using PieceQueue = Mailbox<std::vector<float>>;
using PieceSender = MailboxSender<std::vector<float>>;

struct RadioItem {
  Transmission transmission;
  std::shared_ptr<PieceQueue> pieces;  // none for a whole transmission
};

using RadioQueue = Mailbox<RadioItem>;
using RadioQueueSender = MailboxSender<RadioItem>;

// A piece queue and its sender for a streaming producer.
std::pair<PieceSender, std::shared_ptr<PieceQueue>> make_piece_queue(asio::any_io_executor ex);

struct TurnCounters {
  std::array<std::atomic<std::uint64_t>, 3> counters{};
  std::atomic<bool> wait_tone{false};

  std::atomic<std::uint64_t>& of(PttChannel c) noexcept { return counters[static_cast<std::size_t>(c)]; }
  void bump_all() noexcept {
    for (auto& c : counters) {
      c.fetch_add(1, std::memory_order_acq_rel);
    }
  }
};

class RadioShared {
 public:
  explicit RadioShared(Clock& clock = system_clock()) : clock_(clock) {}

  Clock& clock() const noexcept { return clock_; }
  // radio::now_ms: whole milliseconds since the first use of the radio clock.
  std::uint64_t now_ms();
  // An instant on the radio clock (0 before its epoch).
  std::uint64_t ms_of(Instant at);

  void key_pressed() noexcept;
  void key_released();
  bool keyed_recently();
  // Keyed, or a press less than `quiet_ms` ago: the pilot's turn to speak.
  bool pilot_on_air(std::uint64_t quiet_ms);
  std::optional<std::uint64_t> quiet_for_ms();
  std::uint64_t transmissions_played() const noexcept { return played_count.load(); }

  void attach_plugin(PluginSender sender);
  void detach_plugin();
  std::optional<PluginSender> current_plugin_link() const;

  void withdraw(std::string prefix);
  std::vector<std::pair<std::string, Instant>> take_withdrawals();

  std::atomic<std::uint64_t> released_at{0};
  std::atomic<std::uint64_t> busy_until{0};
  std::atomic<std::uint64_t> key_presses{0};
  std::atomic<std::uint64_t> attachments{0};
  std::atomic<std::uint64_t> played_count{0};
  std::atomic<bool> keyed{false};
  std::atomic<bool> keyed_event{false};
  std::atomic<std::uint64_t> pressed_at{0};  // radio clock of the last key press

 private:
  Clock& clock_;
  std::once_flag epoch_once_;
  Instant epoch_{};
  mutable std::mutex withdrawals_m_;
  std::vector<std::pair<std::string, Instant>> withdrawals_;
  mutable std::mutex link_m_;
  std::optional<PluginSender> link_;
};

class RadioHandle;
namespace radio {
RadioHandle start(std::shared_ptr<RadioShared> shared, bool wait_tone, asio::any_io_executor ex);
}

// The producers' handle; cheap to copy. The player ends when the last copy
// (and every waiting-cue task holding a controller sender) is gone.
class RadioHandle {
 public:
  // radio::enqueue: never waits; a full or closed queue drops the item.
  void enqueue(Transmission transmission, std::shared_ptr<PieceQueue> pieces = nullptr) const;
  void enqueue_plain(Transmission transmission) const { enqueue(std::move(transmission)); }
  void start_wait_cue(PttChannel channel) const;
  void set_wait_tone(bool on) const;
  void withdraw(std::string prefix) const { shared_->withdraw(std::move(prefix)); }

  const std::shared_ptr<TurnCounters>& counters() const noexcept { return counters_; }
  const std::shared_ptr<RadioShared>& shared() const noexcept { return shared_; }
  const RadioQueueSender& controller_sender() const noexcept { return controller_; }

 private:
  friend RadioHandle radio::start(std::shared_ptr<RadioShared>, bool, asio::any_io_executor);
  RadioQueueSender controller_;
  RadioQueueSender chatter_;
  std::shared_ptr<TurnCounters> counters_;
  std::shared_ptr<RadioShared> shared_;
  asio::any_io_executor executor_;
};

struct LinkError {
  enum class Kind : std::uint8_t { TimedOut, BrokenPipe };
  Kind kind;
  std::string text;
  friend bool operator==(const LinkError&, const LinkError&) = default;
};

namespace radio {

inline constexpr std::string_view LOG_TARGET = "AvrelCore::radio";

// radio::start: both queues, the turn counters, and the player spawned on ex.
RadioHandle start(std::shared_ptr<RadioShared> shared, bool wait_tone, asio::any_io_executor ex);

// The player itself (spawned by start; public for tests that drive it).
asio::awaitable<void> player(std::shared_ptr<RadioQueue> controller, std::shared_ptr<RadioQueue> chatter,
                             std::shared_ptr<Doorbell> bell, std::shared_ptr<RadioShared> shared);

asio::awaitable<std::expected<void, LinkError>> send_frame(ipc::CoreToPlugin message, const PluginSender& link,
                                                           Clock& clock);
asio::awaitable<std::expected<std::uint32_t, LinkError>> send_transmission(const std::vector<float>& samples,
                                                                           PttChannel channel,
                                                                           const PluginSender& link, Clock& clock);
// One slice of samples as 16-bit little-endian PCM.
std::vector<std::uint8_t> to_pcm16(std::span<const float> samples);

// What the plug-in loops for a recorded broadcast: the samples, then 2 s of
// silence, rotated left so that playback begins `offset` into the loop (in
// whole milliseconds, taken modulo the loop's length).
std::vector<float> loop_samples(std::span<const float> samples, std::uint32_t sample_rate_hz,
                                std::chrono::nanoseconds offset);
// The same loop read in place, for a broadcast sent chunk by chunk: a
// recording runs to millions of samples, not copied again to be rotated.
struct LoopedSamples {
  std::span<const float> samples;
  std::uint64_t length = 0;  // the samples and their silence
  std::uint64_t shift = 0;   // where in them the loop begins
  // `to_pcm16` of loop_samples(...)[from, from + count), count clipped to the loop's end.
  std::vector<std::uint8_t> pcm16(std::uint64_t from, std::uint64_t count) const;
};
LoopedSamples looped_samples(std::span<const float> samples, std::uint32_t sample_rate_hz,
                             std::chrono::nanoseconds offset);

// The waiting cue for one turn on one channel.
asio::awaitable<void> waiting_cue_task(PttChannel channel, CueKind kind, std::uint64_t turn,
                                       std::shared_ptr<TurnCounters> counters, RadioQueueSender controller,
                                       Clock& clock);

}  // namespace radio
}  // namespace avrel::audio
