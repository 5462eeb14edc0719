// Helper for the cache tests: stores one long line into the folder given, again
// and again, until it is killed (the test kills it with SIGKILL mid-write).
#include <cstdio>
#include <vector>

#include <avrel/tts/cache.hpp>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  avrel::tts::SpeechCache cache{argv[1], 1ULL << 40};
  avrel::tts::SpeechCacheKey key{"openai", "m", "ash", avrel::tts::Language::English, 1.0f, std::nullopt, "killed"};
  const std::vector<float> samples(40'000'000, 0.25f);
  std::puts("writing");
  std::fflush(stdout);
  while (true) (void)avrel::tts::tts_cache::write(cache, key, samples);
}
