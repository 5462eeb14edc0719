// Any bytes as a speech-cache file, and the same bytes after the valid
// header of the key being read: a read gives no samples or exactly one per
// two bytes of audio, each in [-1, 1], never a fault; samples written and
// read back come back as written to 16-bit precision.

#include <avrel/platform/file_io.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "../support/scratch_folder.hpp"
#include "avrel/tts/cache.hpp"

namespace fs = std::filesystem;
namespace cache = avrel::tts::tts_cache;

namespace {

const avrel::tts::SpeechCache& folder() {
  static const avrel::tts::SpeechCache c = [] {
    avrel::tts::SpeechCache made;
    made.folder = avrel::fuzz::scratch_folder("avrel-fuzz-speech");
    return made;
  }();
  return c;
}

void put(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void check(const std::optional<std::vector<float>>& samples) {
  if (!samples) return;
  for (const float s : *samples) {
    if (!(s >= -1.0F && s <= 1.0F)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  avrel::tts::SpeechCacheKey key;
  key.provider = "openai";
  key.model = "gpt-4o-mini-tts";
  key.voice = "cedar";
  key.text = "San Fernando Tower";
  const fs::path path = folder().folder / cache::file_name(key);

  put(path, bytes);
  check(cache::read(folder(), key));

  // A real header for the key, then the input as its audio.
  std::vector<float> one{0.25F};
  if (!cache::write(folder(), key, one)) std::abort();
  std::string file;
  {
    std::ifstream in(path, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (file.size() < 2) std::abort();
  const std::string header = file.substr(0, file.size() - 2);
  put(path, header + std::string(bytes));
  const auto after = cache::read(folder(), key);
  check(after);
  if (after && after->size() != bytes.size() / 2) std::abort();

  // Written from the input's samples, read back the same.
  std::vector<float> samples;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    samples.push_back(static_cast<float>(static_cast<std::int16_t>(data[i] | data[i + 1] << 8)) / 32768.0F);
  }
  if (!samples.empty() && cache::write(folder(), key, samples)) {
    const auto back = cache::read(folder(), key);
    if (!back || back->size() != samples.size()) std::abort();
    for (std::size_t i = 0; i < samples.size(); ++i) {
      if (std::fabs((*back)[i] - samples[i]) > 1.0F / 16384.0F) std::abort();
    }
  }
  return 0;
}
