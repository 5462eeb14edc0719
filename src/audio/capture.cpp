/*
 * Carries microphone audio from the device callback to a finished transmission. StreamSink
 * converts incoming samples and pushes them into a SampleRing; CaptureLoop empties that ring on
 * its own thread and files the samples in the preroll while unkeyed, or in the transmission while
 * keyed. Counters and an invalidated flag in the shared StreamStats tell the loop when to drop the
 * stream and open it again. begin_transmission puts the preroll in front, so speech from just
 * before the key press is kept, and end_transmission takes the result.
 */
#include <avrel/audio/capture.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <avrel/common/log.hpp>
#include <avrel/platform/thread.hpp>
#include <fmt/format.h>

namespace avrel::audio {

namespace logging = common::logging;
using namespace std::chrono_literals;

// ---- rings ------------------------------------------------------------------

SampleRing::SampleRing(std::size_t capacity) : buffer_(capacity + 1, 0.0F) {}

// For one producer thread. The buffer has one slot more than the capacity, and that slot stays
// empty so that head == tail can mean empty: with a capacity of 4 there are 5 slots, and the fifth
// push without a pop returns false. The release store of head_ publishes the sample written just
// before it, so the two must keep this order.
bool SampleRing::push(float x) noexcept {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  const std::size_t next = head + 1 == buffer_.size() ? 0 : head + 1;
  if (next == tail_.load(std::memory_order_acquire)) {
    return false;
  }
  buffer_[head] = x;
  head_.store(next, std::memory_order_release);
  return true;
}

// For one consumer thread. It takes what was published when head_ was read; later pushes wait for
// the next call. Samples are appended to out, which is not cleared here. The release store of
// tail_ hands the slots back after they have been read.
std::size_t SampleRing::pop_all(std::vector<float>& out) {
  std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t head = head_.load(std::memory_order_acquire);
  std::size_t count = 0;
  while (tail != head) {
    out.push_back(buffer_[tail]);
    tail = tail + 1 == buffer_.size() ? 0 : tail + 1;
    ++count;
  }
  tail_.store(tail, std::memory_order_release);
  return count;
}

// The product is taken in 64 bits: 8,000 Hz for 1,500 ms gives 12,000 samples. The lower bound of
// 1 keeps the index and the modulo valid when the rate or the time is zero.
PrerollRing::PrerollRing(std::uint32_t rate, std::uint32_t milliseconds)
    : buffer_(std::clamp<std::uint64_t>(static_cast<std::uint64_t>(rate) * milliseconds / 1000, 1, 0xFFFF'FFFFULL),
              0.0F),
      rate_(rate) {}

void PrerollRing::write(float x) noexcept {
  buffer_[write_] = x;
  write_ = write_ + 1 == buffer_.size() ? 0 : write_ + 1;
  if (filled_ < buffer_.size()) {
    ++filled_;
  }
}

// Returns the samples oldest first and empties the ring. The oldest lies filled_ places behind
// write_: with 5 slots, write_ at 2 and 4 filled, the start is (2 + 5 - 4) % 5 = 3. write_ can
// stay where it is, because filled_ alone decides what counts.
std::vector<float> PrerollRing::drain() {
  std::vector<float> out;
  out.reserve(filled_);
  const std::size_t start = (write_ + buffer_.size() - filled_) % buffer_.size();
  for (std::size_t i = 0; i < filled_; ++i) {
    out.push_back(buffer_[(start + i) % buffer_.size()]);
  }
  filled_ = 0;
  return out;
}

// ---- errors -----------------------------------------------------------------

// ---- converter --------------------------------------------------------------

Converter::Converter(std::uint32_t device_rate, std::uint32_t channels)
    : rate_(device_rate == 0 ? CAPTURE_RATE : device_rate), channels_(channels), energy_(channels, 0.0) {
  // A faster device needs a low-pass before its rate is reduced, or high frequencies would fold
  // back into the voice band. Two second-order sections with these Q values form a fourth-order
  // Butterworth filter at 7 kHz. The coefficients are divided by a0, so the sections need not
  // store it.
  if (rate_ > CAPTURE_RATE) {
    constexpr double q[2] = {0.5411961, 1.306563};
    const double w = 2.0 * std::numbers::pi * 7'000.0 / static_cast<double>(rate_);
    for (std::size_t i = 0; i < 2; ++i) {
      const double alpha = std::sin(w) / (2.0 * q[i]);
      const double a0 = 1.0 + alpha;
      Section& s = sections_[i];
      s.b0 = static_cast<float>((1.0 - std::cos(w)) / 2.0 / a0);
      s.b2 = s.b0;
      s.b1 = static_cast<float>((1.0 - std::cos(w)) / a0);
      s.a1 = static_cast<float>(-2.0 * std::cos(w) / a0);
      s.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
  }
}

void Converter::choose_channel(std::span<const float> interleaved, std::size_t frames) noexcept {
  if (frames == 0) {
    return;
  }
  std::uint32_t loudest = 0;
  for (std::uint32_t c = 0; c < channels_; ++c) {
    double sum = 0.0;
    for (std::size_t f = 0; f < frames; ++f) {
      const double x = interleaved[f * channels_ + c];
      sum += x * x;
    }
    // A running average of the mean square that moves a tenth of the way per call: from 0, a block
    // at 0.01 gives 0.001. One short noise therefore has little weight in the choice.
    energy_[c] += 0.1 * (sum / static_cast<double>(frames) - energy_[c]);
    if (energy_[c] > energy_[loudest]) {
      loudest = c;
    }
  }
  // The new channel must have more than four times the energy of the selected one, about 6 dB, so
  // that two similar channels do not keep swapping. The 1e-8 floor prevents a switch on near
  // silence.
  if (loudest != selected_ && energy_[loudest] > 1e-8 && energy_[loudest] > 4.0 * energy_[selected_]) {
    selected_ = loudest;
  }
}

// ---- the device side --------------------------------------------------------

namespace {

// Runs in the backend's callbacks. The scratch buffer is sized once in the constructor, so
// converting integers allocates nothing there. channels_ is declared before scratch_ because its
// value sets that size, and it is at least 1: a zero would make the step in convert_in_pieces zero
// and the loop endless.
class StreamSink final : public DeviceSink {
 public:
  StreamSink(const DeviceInfo& device, std::shared_ptr<SampleRing> ring, std::shared_ptr<StreamStats> stats)
      : converter_(device.rate, device.channels),
        channels_(device.channels == 0 ? 1 : device.channels),
        ring_(std::move(ring)),
        stats_(std::move(stats)),
        scratch_(Converter::SCRATCH_FRAMES * channels_, 0.0F) {}

  void on_i16(std::span<const std::int16_t> in) noexcept override {
    convert_in_pieces(in, [](std::int16_t x) { return static_cast<float>(x) / 32768.0F; });
  }
  void on_u16(std::span<const std::uint16_t> in) noexcept override {
    // Unsigned samples are centred on 32,768, which maps to 0.0; 0 maps to -1.0.
    convert_in_pieces(in, [](std::uint16_t x) { return (static_cast<float>(x) - 32768.0F) / 32768.0F; });
  }
  void on_f32(std::span<const float> in) noexcept override { piece(in); }

  void on_error(StreamErrorKind kind, std::string_view text) noexcept override {
    switch (kind) {
      case StreamErrorKind::DeviceChanged:
        logging::info(capture::LOG_TARGET, "audio route changed; the stream followed the new default device",
                      {{"channel", "audio"}});
        // The stream carries on by itself after a route change, so this case returns before the
        // flag is set. The other two set it, and CaptureLoop::pass then reopens the stream.
        return;
      case StreamErrorKind::Invalidated:
        logging::warn(capture::LOG_TARGET, "input stream invalidated and must be rebuilt",
                      {{"error", text}, {"channel", "audio"}});
        break;
      case StreamErrorKind::Other:
        logging::error(capture::LOG_TARGET, "input stream error", {{"error", text}, {"channel", "audio"}});
        break;
    }
    stats_->invalidated.store(true, std::memory_order_release);
  }

 private:
  template <class T, class F>
  void convert_in_pieces(std::span<const T> in, F to_float) noexcept {
    const std::size_t per_piece = Converter::SCRATCH_FRAMES * channels_;
    for (std::size_t at = 0; at < in.size(); at += per_piece) {
      const std::size_t n = std::min(per_piece, in.size() - at);
      for (std::size_t i = 0; i < n; ++i) {
        scratch_[i] = to_float(in[at + i]);
      }
      piece(std::span<const float>(scratch_.data(), n));
    }
  }

  void piece(std::span<const float> frames) noexcept {
    // Counted in locals and added once per piece, which avoids an atomic addition for every
    // sample. A full ring drops the new sample, not an old one.
    std::uint64_t pushed = 0;
    std::uint64_t dropped = 0;
    converter_.run(frames, [&](float x) {
      if (ring_->push(x)) {
        ++pushed;
      } else {
        ++dropped;
      }
    });
    stats_->pushed.fetch_add(pushed, std::memory_order_release);
    stats_->dropped.fetch_add(dropped, std::memory_order_release);
  }

  Converter converter_;
  std::uint32_t channels_;
  std::shared_ptr<SampleRing> ring_;
  std::shared_ptr<StreamStats> stats_;
  std::vector<float> scratch_;
};

}  // namespace

namespace capture {

std::expected<CaptureStream, CaptureError> open_default_input(CaptureBackend& backend) {
  auto device = backend.default_input();
  if (!device) {
    return std::unexpected(device.error());
  }
  if (device->channels == 0) {
    return std::unexpected(CaptureError{CaptureError::Kind::NoConfiguration, {}});
  }
  if (device->name.empty()) {
    device->name = "unknown";
  }
  CaptureStream stream;
  stream.ring = std::make_shared<SampleRing>(SAMPLE_RING_CAPACITY);
  stream.stats = std::make_shared<StreamStats>();
  // The sink shares ownership of the ring and the counters, so they stay valid for callbacks as
  // long as the sink lives. They must exist before start, which receives the sink.
  stream.sink = std::make_shared<StreamSink>(*device, stream.ring, stream.stats);
  auto input = backend.start(*device, stream.sink);
  if (!input) {
    return std::unexpected(input.error());
  }
  stream.input = std::move(*input);
  stream.device_rate = device->rate;
  stream.channels = device->channels;
  stream.device_name = device->name;
  return stream;
}

}  // namespace capture

// ---- the capture thread -----------------------------------------------------

CaptureState::CaptureState() : preroll_(CAPTURE_RATE, 1'500) { transmission_.reserve(48'000); }

// reopen_at_ is set to the present time so that the first pass tries the microphone at once.
CaptureLoop::CaptureLoop(CaptureState& state, CaptureBackend& backend, Clock& clock)
    : state_(state), backend_(backend), clock_(clock), backoff_(500ms) {
  scratch_.reserve(16'000);
  reopen_at_ = clock_.now();
}

CaptureLoop::~CaptureLoop() = default;

// One round of work: open if due, move samples, update the totals, check the stream's health. It
// returns false when running is cleared, after releasing the stream; a failed open still returns
// true, so the thread goes on trying.
bool CaptureLoop::pass() {
  if (!state_.running.load()) {
    stream_.reset();
    return false;
  }
  const Instant now = clock_.now();
  if (!stream_ && now >= reopen_at_) {
    auto opened = capture::open_default_input(backend_);
    if (!opened) {
      // A run of failures is logged once. After a stall, the warning below has already told of the
      // loss, so nothing is added here.
      if (!last_open_failed_ && !dropped_as_stalled_) {
        logging::error(capture::LOG_TARGET, "the microphone could not be opened; trying again",
                       {{"error", opened.error().text()}, {"channel", "audio"}});
      }
      last_open_failed_ = true;
      reopen_at_ = now + backoff_;
      // The waits grow from 500 ms to 1, 2 and 4 s and then stay at 5 s. A successful open sets
      // them back.
      backoff_ = std::min<Duration>(2 * backoff_, 5s);
    } else {
      if (last_open_failed_ || dropped_as_stalled_) {
        logging::info(capture::LOG_TARGET, "microphone open again",
                      {{"device", opened->device_name}, {"channel", "audio"}});
      }
      last_open_failed_ = false;
      dropped_as_stalled_ = false;
      backoff_ = 500ms;
      // Gives the new stream a full 3 s to deliver its first samples. The seen count restarts
      // because the new StreamStats does too.
      last_data_ = now;
      stream_pushed_seen_ = 0;
      stream_ = std::move(*opened);
    }
  }
  if (!stream_) {
    return true;
  }
  scratch_.clear();
  stream_->ring->pop_all(scratch_);
  if (!scratch_.empty()) {
    if (state_.keyed.load()) {
      std::lock_guard lock(state_.transmission_m_);
      // The limit is tested before the whole batch is added, so the buffer can end somewhat above
      // TRANSMISSION_CAP. After that, batches are discarded until the next transmission.
      if (state_.transmission_.size() < TRANSMISSION_CAP) {
        state_.transmission_.insert(state_.transmission_.end(), scratch_.begin(), scratch_.end());
      }
    } else {
      std::lock_guard lock(state_.preroll_m_);
      for (float x : scratch_) {
        state_.preroll_.write(x);
      }
    }
  }
  const std::uint64_t pushed = stream_->stats->pushed.load(std::memory_order_acquire);
  const std::uint64_t dropped = stream_->stats->dropped.load(std::memory_order_acquire);
  // The published totals run on across reopened streams: with 1,000 samples from earlier streams
  // and 200 from this one, pushed shows 1,200.
  state_.pushed.store(earlier_pushed_ + pushed);
  state_.dropped.store(earlier_dropped_ + dropped);
  if (pushed != stream_pushed_seen_) {
    stream_pushed_seen_ = pushed;
    last_data_ = now;
  }
  const bool invalidated = stream_->stats->invalidated.load(std::memory_order_acquire);
  // Silent means that the pushed count has stood still for 3 s, not that the audio is quiet:
  // samples of value zero count as data.
  const bool silent = now - last_data_ >= 3s;
  if (invalidated || silent) {
    logging::warn(capture::LOG_TARGET, "the microphone stopped delivering audio; opening it again",
                  {{"device", stream_->device_name}, {"stalled", silent}, {"channel", "audio"}});
    earlier_pushed_ += pushed;
    earlier_dropped_ += dropped;
    stream_.reset();
    dropped_as_stalled_ = true;
    reopen_at_ = now + 500ms;
  }
  return true;
}

// Clearing first keeps leftovers of an earlier transmission out of this one. Both locks are held
// while the preroll moves over; pass takes one of them at a time, so the order here cannot
// deadlock with it. keyed is set last, so that live samples land behind the preroll.
void begin_transmission_impl(CaptureState& state) {
  {
    std::lock_guard tx(state.transmission_m_);
    state.transmission_.clear();
    state.transmission_.reserve(48'000);
    std::lock_guard pre(state.preroll_m_);
    std::vector<float> preroll = state.preroll_.drain();
    state.transmission_.insert(state.transmission_.end(), preroll.begin(), preroll.end());
  }
  state.keyed.store(true);
}

std::vector<float> end_transmission_impl(CaptureState& state) {
  state.keyed.store(false);
  std::lock_guard tx(state.transmission_m_);
  // The exchange gives the storage away with the samples, which is why begin_transmission reserves
  // again.
  return std::exchange(state.transmission_, {});
}

namespace voice {

// running must be true before this starts, or the first pass ends the loop. Clearing it later
// takes effect at the next pass, normally after a sleep of at most 10 ms.
void capture_loop(CaptureState& state, CaptureBackend& backend, Clock& clock) {
  CaptureLoop loop(state, backend, clock);
  while (loop.pass()) {
    clock.sleep_blocking(10ms);
  }
}

// The thread holds references, so state, backend and clock must outlive it. The caller has to
// clear running and join, since destroying a joinable std::thread ends the program.
std::thread start_capture_thread(CaptureState& state, CaptureBackend& backend, Clock& clock) {
  return std::thread([&state, &backend, &clock] {
    platform::thread::set_thread_name("avrel-capture");
    capture_loop(state, backend, clock);
  });
}

void begin_transmission(CaptureState& state) { begin_transmission_impl(state); }
std::vector<float> end_transmission(CaptureState& state) { return end_transmission_impl(state); }

}  // namespace voice
}  // namespace avrel::audio
