// Any bytes through the WAV reader; what it accepts must be self-consistent
// and must play through the converter without reading out of bounds.
#include <cstddef>
#include <cstdint>
#include <span>

#include <avrel/audio/capture.hpp>
#include <avrel/audio/wav.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto clip = avrel::audio::wav::parse(std::span<const std::uint8_t>(data, size));
  if (!clip) {
    return 0;
  }
  if (clip->channels == 0 || clip->rate == 0) {
    __builtin_trap();
  }
  const std::size_t values = clip->encoding == avrel::audio::wav::Encoding::Float32 ? clip->float32.size()
                                                                                      : clip->pcm16.size();
  if (values % clip->channels != 0 || values > size) {
    __builtin_trap();
  }
  if (clip->encoding == avrel::audio::wav::Encoding::Float32 && clip->channels <= 8) {
    avrel::audio::Converter converter(clip->rate, clip->channels);
    const std::size_t frames = std::min<std::size_t>(clip->frames(), avrel::audio::Converter::SCRATCH_FRAMES);
    converter.run(std::span<const float>(clip->float32).first(frames * clip->channels), [](float) {});
  }
  return 0;
}
