/*
 * Removes silence from recorded speech and can cut it into pieces at pauses while it is still
 * arriving. Chunker keeps unsent samples in buffer_: push trims the start, then hands out finished
 * pieces, and finish trims the end and returns the rest. trim_silence runs both steps on a
 * complete recording, while trim_for_upload works alone with a threshold relative to the peak.
 */
#include <avrel/audio/chunker.hpp>

#include <algorithm>
#include <cmath>

namespace avrel::audio {

// At 24,000 Hz and 20 ms a frame has 24,000 / (1000 / 20) = 480 samples. frame_ms must lie between
// 1 and 1,000, or the integer division divides by zero. frame_ is at least 1 because later code
// divides by it.
Chunker::Chunker(ChunkerSettings settings)
    : settings_(settings), frame_(std::max<std::size_t>(1, settings.sample_rate / (1000 / settings.frame_ms))) {}

std::size_t Chunker::samples_for(std::uint32_t ms) const noexcept {
  return static_cast<std::size_t>(static_cast<std::uint64_t>(settings_.sample_rate) * ms / 1000);
}

// The caller must make sure that a whole frame lies in buffer_ from offset on. A level equal to
// silence_rms counts as sound.
bool Chunker::frame_silent(std::size_t offset) const noexcept {
  float sum = 0.0F;
  for (std::size_t i = offset; i < offset + frame_; ++i) {
    sum += buffer_[i] * buffer_[i];
  }
  return std::sqrt(sum / static_cast<float>(frame_)) < settings_.silence_rms;
}

std::vector<std::vector<float>> Chunker::push(std::span<const float> samples) {
  std::vector<std::vector<float>> out;
  buffer_.insert(buffer_.end(), samples.begin(), samples.end());
  if (!leading_done_) {
    const std::size_t whole = buffer_.size() / frame_ * frame_;
    const std::size_t keep_before = samples_for(settings_.keep_before_ms);
    const std::uint64_t most = samples_for(settings_.max_leading_trim_ms);
    const std::uint64_t allowance = trimmed_ >= most ? 0 : most - trimmed_;
    std::optional<std::size_t> found;
    for (std::size_t off = 0; off < whole; off += frame_) {
      if (!frame_silent(off)) {
        found = off;
        break;
      }
    }
    if (found) {
      // Keeps a little audio before the first loud frame so that a soft onset survives: sound at
      // sample 4,800 with 2,400 to keep drops 2,400, if the trim allowance still permits it.
      const std::size_t wanted = *found > keep_before ? *found - keep_before : 0;
      const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(allowance, wanted));
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
      trimmed_ += drop;
      leading_done_ = true;
    } else {
      const std::size_t wanted = whole > keep_before ? whole - keep_before : 0;
      std::size_t drop = static_cast<std::size_t>(std::min<std::uint64_t>(allowance, wanted));
      // Silence so far: whole frames go, and the last keep_before samples stay in case speech
      // begins with the next push.
      drop = drop / frame_ * frame_;
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(drop));
      trimmed_ += drop;
      if (trimmed_ >= most) {
        leading_done_ = true;
      } else {
        return out;
      }
    }
  }
  if (!settings_.splitting) {
    return out;
  }
  // Rounded up to whole frames: a pause of 150 ms with 20 ms frames needs (150 + 19) / 20 = 8.
  const std::size_t pause_frames =
      std::max<std::size_t>(1, (settings_.cut_pause_ms + settings_.frame_ms - 1) / settings_.frame_ms);
  // Repeats because one push can complete several pieces. The first piece has its own minimum
  // length.
  for (;;) {
    const std::size_t minimum = samples_for(pieces_ == 0 ? settings_.first_piece_ms : settings_.later_piece_ms);
    const std::size_t frames = buffer_.size() / frame_;
    std::size_t run_start = 0;
    std::size_t run = 0;
    std::optional<std::size_t> cut;
    for (std::size_t f = (minimum + frame_ - 1) / frame_; f < frames; ++f) {
      if (frame_silent(f * frame_)) {
        if (run == 0) {
          run_start = f;
        }
        ++run;
      } else {
        if (run >= pause_frames) {
          // The cut waits until sound returns, when the length of the pause is known, and falls in
          // its middle: a pause of 10 frames from frame 50 cuts at frame 55. Both pieces keep some
          // silence at the join. A pause still open at the end of the buffer stays for a later
          // push.
          cut = (run_start + run / 2) * frame_;
          break;
        }
        run = 0;
      }
    }
    if (!cut) {
      return out;
    }
    out.emplace_back(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*cut));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*cut));
    ++pieces_;
  }
}

std::optional<std::vector<float>> Chunker::finish() {
  std::vector<float> all = std::move(buffer_);
  buffer_.clear();
  if (all.empty()) {
    return std::nullopt;
  }
  // Leading trim still open means the buffer comes back as it is, without a trim at the end.
  if (!leading_done_) {
    return all;
  }
  buffer_ = std::move(all);  // frame_silent reads buffer_
  const std::size_t whole = buffer_.size() / frame_ * frame_;
  std::size_t end = 0;
  // Searches backwards for the last loud frame. end stays 0 if there is none, and then the
  // keep_after length alone remains.
  for (std::size_t off = whole; off >= frame_; off -= frame_) {
    if (!frame_silent(off - frame_)) {
      end = off;
      break;
    }
  }
  all = std::move(buffer_);
  buffer_.clear();
  // The samples behind the last whole frame are judged by themselves; if they are loud, speech
  // runs to the very end and nothing is cut.
  if (whole < all.size()) {
    float sum = 0.0F;
    for (std::size_t i = whole; i < all.size(); ++i) {
      sum += all[i] * all[i];
    }
    if (std::sqrt(sum / static_cast<float>(all.size() - whole)) >= settings_.silence_rms) {
      return all;
    }
  }
  end += samples_for(settings_.keep_after_ms);
  all.resize(std::min(all.size(), end));
  return all;
}

namespace chunker {

std::vector<float> trim_silence(std::span<const float> samples, std::uint32_t rate) {
  ChunkerSettings settings;
  settings.sample_rate = rate;
  settings.splitting = false;
  Chunker c(settings);
  // The result can be ignored: without splitting, push returns no pieces and everything waits for
  // finish.
  c.push(samples);
  return c.finish().value_or(std::vector<float>{});
}

}  // namespace chunker

namespace vad {

// Works in blocks of 512 samples and returns a range without copying. Input under 1,024 samples,
// or with no peak above zero, comes back whole. NaN samples are ignored.
SampleRange trim_for_upload(std::span<const float> samples) noexcept {
  constexpr std::size_t block = 512;
  const SampleRange all{0, samples.size()};
  if (samples.size() < 1024) {
    return all;
  }
  float peak = 0.0F;
  for (float x : samples) {
    if (!std::isnan(x)) {
      peak = std::max(peak, std::fabs(x));
    }
  }
  if (!(peak > 0.0F)) {
    return all;
  }
  const float threshold = 0.08F * peak;
  const std::size_t blocks = samples.size() / block;
  const auto loud = [&](std::size_t b) {
    for (std::size_t i = b * block; i < (b + 1) * block; ++i) {
      if (std::fabs(samples[i]) > threshold) {
        return true;
      }
    }
    return false;
  };
  std::optional<std::size_t> first;
  for (std::size_t b = 0; b < blocks; ++b) {
    if (loud(b)) {
      first = b;
      break;
    }
  }
  // Possible when the peak lies behind the last whole block, which the search does not cover.
  if (!first) {
    return all;
  }
  std::size_t last = *first;
  for (std::size_t b = blocks; b > *first; --b) {
    if (loud(b - 1)) {
      last = b - 1;
      break;
    }
  }
  // Ten blocks of margin on both sides. With loud blocks 15 to 20 the range runs from 5 * 512 =
  // 2,560 to 31 * 512 = 15,872; the 11 counts the last loud block itself, as the end is exclusive.
  const std::size_t from = (*first > 10 ? *first - 10 : 0) * block;
  const std::size_t to = std::min(samples.size(), (last + 11) * block);
  return SampleRange{from, to - from};
}

}  // namespace vad
}  // namespace avrel::audio
