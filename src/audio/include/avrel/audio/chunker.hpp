#pragma once
// Where speech is in a clip: the silence chunker for synthesized audio (trim
// the ends of a whole clip, or cut a growing stream into pieces at pauses) and
// the voice-activity trim of the pilot's transmission before upload.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace avrel::audio {

struct ChunkerSettings {
  std::uint32_t sample_rate = 24'000;
  std::uint32_t frame_ms = 10;
  float silence_rms = 0.006F;
  std::uint32_t keep_before_ms = 40;
  std::uint32_t max_leading_trim_ms = 800;
  std::uint32_t keep_after_ms = 80;
  std::uint32_t first_piece_ms = 700;
  std::uint32_t later_piece_ms = 1'500;
  std::uint32_t cut_pause_ms = 100;
  bool splitting = false;
};

class Chunker {
 public:
  explicit Chunker(ChunkerSettings settings);

  // chunker::push: appends the samples; the finished pieces (none unless splitting).
  std::vector<std::vector<float>> push(std::span<const float> samples);
  // chunker::finish: what is left with the trailing silence cut; none when empty.
  std::optional<std::vector<float>> finish();

  std::uint64_t trimmed() const noexcept { return trimmed_; }
  std::uint64_t pieces() const noexcept { return pieces_; }

 private:
  std::size_t frame_size() const noexcept { return frame_; }
  bool frame_silent(std::size_t offset) const noexcept;
  std::size_t samples_for(std::uint32_t ms) const noexcept;

  ChunkerSettings settings_;
  std::size_t frame_;
  std::vector<float> buffer_;
  std::uint64_t trimmed_ = 0;
  std::uint64_t pieces_ = 0;
  bool leading_done_ = false;
};

namespace chunker {
// A whole clip without its leading and trailing silence (empty when nothing is left).
std::vector<float> trim_silence(std::span<const float> samples, std::uint32_t rate);
}  // namespace chunker

struct SampleRange {
  std::size_t start = 0;
  std::size_t length = 0;
  friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

namespace vad {
// The part of a 16,000 Hz transmission around its speech, with 320 ms of margin.
SampleRange trim_for_upload(std::span<const float> samples) noexcept;
}  // namespace vad

}  // namespace avrel::audio
