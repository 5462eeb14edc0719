#pragma once
// The on-disk synthesis cache: the audio of lines already spoken, one file per
// line, so a repeated line is spoken from disk, also after a restart.
//
// A file is named by the FNV-1a hash of the line's key and stores the key
// itself, so a hash collision reads as a miss. Stores write a temporary file
// and rename it into place; eviction is least recently used by modification
// time (a hit touches its file).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <avrel/tts/language.hpp>

namespace avrel::tts {

struct SpeechCache {
  std::filesystem::path folder;
  std::uint64_t budget = 67'108'864;  // bytes of ".pcm" files
};

struct SpeechCacheKey {
  std::string provider;
  std::string model;
  std::string voice;
  Language language = Language::English;
  float speed = 1.0f;
  std::optional<std::string> instructions;  // absent counts as empty
  std::string text;
};

namespace tts_cache {

inline constexpr std::size_t kMaxKeyBytes = 8192;

// The seven values joined by 0x1F; the speed with three decimals (ties to even).
std::string key_text(const SpeechCacheKey& key);
std::uint64_t fnv1a64(std::string_view bytes) noexcept;
// "{:016x}.pcm" of the key text's hash.
std::string file_name(const SpeechCacheKey& key);

// Blocking. The samples of a valid file for the key, or none; never fails.
std::optional<std::vector<float>> read(const SpeechCache& cache, const SpeechCacheKey& key);

// Blocking (run it on a blocking worker). Nothing is stored for no samples or a
// key over 8192 bytes. The error is a full sentence.
std::expected<void, std::string> write(const SpeechCache& cache, const SpeechCacheKey& key,
                                       std::span<const float> samples);

}  // namespace tts_cache
}  // namespace avrel::tts
