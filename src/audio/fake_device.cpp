#include <avrel/audio/fake_device.hpp>

#include <algorithm>

namespace avrel::audio {

struct FakeCaptureBackend::Live {
  std::shared_ptr<DeviceSink> sink;
  Instant started;
  std::uint64_t frames_due_done = 0;  // frames accounted for since start (delivered or lost)
  std::size_t position = 0;           // next frame of the file
  std::size_t next_loss = 0;
  bool dead = false;
  bool running = true;
};

class FakeCaptureBackend::Input final : public RunningInput {
 public:
  explicit Input(std::shared_ptr<Live> live) : live_(std::move(live)) {}
  ~Input() override { live_->running = false; }

 private:
  std::shared_ptr<Live> live_;
};

FakeCaptureBackend::FakeCaptureBackend(wav::Clip clip, Clock& clock, FakeDeviceScript script)
    : clip_(std::move(clip)), clock_(clock), script_(std::move(script)), created_(clock.now()) {}

Duration FakeCaptureBackend::since_creation() const { return clock_.now() - created_; }

bool FakeCaptureBackend::within(const std::vector<std::pair<Duration, Duration>>& windows, Duration at) const {
  return std::any_of(windows.begin(), windows.end(), [&](const auto& w) { return at >= w.first && at < w.second; });
}

std::expected<DeviceInfo, CaptureError> FakeCaptureBackend::default_input() {
  ++attempts_;
  if (within(script_.absent, since_creation())) {
    return std::unexpected(CaptureError{CaptureError::Kind::NoDevice, {}});
  }
  if (attempts_ <= script_.failing_opens) {
    return std::unexpected(script_.open_error);
  }
  return DeviceInfo{script_.name, clip_.channels, clip_.rate,
                    clip_.encoding == wav::Encoding::Float32 ? SampleFormat::F32 : SampleFormat::I16};
}

std::expected<std::unique_ptr<RunningInput>, CaptureError> FakeCaptureBackend::start(
    const DeviceInfo&, std::shared_ptr<DeviceSink> sink) {
  ++opens_;
  if (live_) {
    live_->running = false;
  }
  live_ = std::make_shared<Live>();
  live_->sink = std::move(sink);
  live_->started = clock_.now();
  // Losses already past belong to earlier streams.
  const Duration now = since_creation();
  while (live_->next_loss < script_.losses.size() && script_.losses[live_->next_loss] <= now) {
    ++live_->next_loss;
  }
  return std::make_unique<Input>(live_);
}

void FakeCaptureBackend::pump() {
  if (!live_ || !live_->running || live_->dead || clip_.frames() == 0) {
    return;
  }
  Live& live = *live_;
  const Duration at = since_creation();
  if (live.next_loss < script_.losses.size() && script_.losses[live.next_loss] <= at) {
    ++live.next_loss;
    live.dead = true;
    live.sink->on_error(StreamErrorKind::Invalidated, "the device was unplugged");
    return;
  }
  if (within(script_.absent, at)) {
    return;  // gone: the stream just stops delivering
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(clock_.now() - live.started).count();
  const auto due = static_cast<std::uint64_t>(elapsed < 0 ? 0 : elapsed) * clip_.rate / 1'000'000'000ULL;
  const std::uint64_t block = std::max<std::uint64_t>(1, clip_.rate / 100);
  const bool stalled = within(script_.stalls, at);
  const std::size_t ch = clip_.channels;
  while (due - live.frames_due_done >= block) {
    live.frames_due_done += block;
    if (stalled) {
      continue;  // those frames are never delivered
    }
    std::uint64_t left = block;
    while (left > 0) {
      if (live.position >= clip_.frames()) {
        if (!script_.loop) {
          return;
        }
        live.position = 0;
      }
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, clip_.frames() - live.position));
      if (clip_.encoding == wav::Encoding::Float32) {
        live.sink->on_f32(std::span<const float>(clip_.float32).subspan(live.position * ch, n * ch));
      } else {
        live.sink->on_i16(std::span<const std::int16_t>(clip_.pcm16).subspan(live.position * ch, n * ch));
      }
      live.position += n;
      left -= n;
    }
  }
}

}  // namespace avrel::audio
