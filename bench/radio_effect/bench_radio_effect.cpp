// Samples per second of the radio effect and of the chunker against real time
// (24,000 samples a second), and of sox's band-pass + compand chain, all on
// the same 60 s of espeak-ng speech in the same run.
#include <benchmark/benchmark.h>

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <avrel/audio/chunker.hpp>
#include <avrel/audio/clock.hpp>
#include <avrel/audio/effect.hpp>
#include <avrel/audio/wav.hpp>

namespace {

// Both the rate the speech is resampled to and the divisor behind x_real_time. speech_file()
// writes the same rate as a literal in the WAV header, so the two have to change together.
constexpr double REAL_TIME = 24'000.0;

// Called by espeak-ng with each block of 16-bit samples. The vector arrives through user_data, the
// last argument of espeak_Synth. A null wav marks the end of synthesis and adds nothing; returning
// 0 lets synthesis go on.
int collect(short* wav, int count, espeak_EVENT* events) {
  auto* out = static_cast<std::vector<float>*>(events[0].user_data);
  for (int i = 0; wav != nullptr && i < count; ++i) {
    // Scales to [-1, 1): -32768 becomes -1.0 and 16384 becomes 0.5.
    out->push_back(static_cast<float>(wav[i]) / 32768.0F);
  }
  return 0;
}

// A minute of controller speech at 24,000 Hz, spoken once per run.
const std::vector<float>& minute_of_speech() {
  static const std::vector<float> samples = [] {
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    espeak_SetSynthCallback(collect);
    espeak_SetVoiceByName("en");
    std::vector<float> raw;
    const std::string text =
        "Lima Victor Fox Romeo Golf, Ezeiza ground, taxi to holding point runway one one via alpha and bravo, "
        "QNH one zero one three, report ready for departure. ";
    // The sentence is repeated until a minute is reached at espeak's own rate: at 22,050 Hz that
    // is 1,323,000 samples. The last pass usually overshoots, and the resize below trims it.
    while (rate > 0 && raw.size() < static_cast<std::size_t>(rate) * 60) {
      espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO, nullptr, &raw);
      espeak_Synchronize();
    }
    raw.resize(std::min(raw.size(), static_cast<std::size_t>(rate) * 60));
    // Room for 1,440,000 samples plus 64 spare for rounding in the resampler; done then gives the
    // length really written.
    std::vector<float> out(static_cast<std::size_t>(REAL_TIME * 60) + 64);
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_oneshot(rate, REAL_TIME, 1, raw.data(), raw.size(), nullptr, out.data(), out.size(), &done, &io, nullptr,
                 nullptr);
    out.resize(done);
    return out;
  }();
  return samples;
}

std::filesystem::path speech_file() {
  static const std::filesystem::path path = [] {
    const auto p = std::filesystem::temp_directory_path() / ("avrel-bench-speech-" + std::to_string(::getpid()) + ".wav");
    const auto bytes = avrel::audio::wav::encode_pcm16(minute_of_speech(), 1, 24'000);
    // The temporary stream is closed at the end of this statement, so the file is flushed before
    // sox can open it.
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return p;
  }();
  return path;
}

// kIsRate divides by the elapsed time. Ten iterations over 1,440,000 samples in 2 s give 7,200,000
// samples a second, or 300 times real time.
void report(benchmark::State& state, std::size_t samples_per_iteration) {
  const double total = static_cast<double>(samples_per_iteration) * static_cast<double>(state.iterations());
  state.counters["samples_per_s"] = benchmark::Counter(total, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(total / REAL_TIME, benchmark::Counter::kIsRate);
}

void BM_RadioEffect(benchmark::State& state) {
  const auto& speech = minute_of_speech();
  for (auto _ : state) {
    auto out = avrel::audio::pipeline::apply_radio_voice(speech, true, "Buenos Aires Control",
                                                         avrel::audio::system_clock());
    benchmark::DoNotOptimize(out.samples.data());
  }
  report(state, speech.size());
}

void BM_ChunkerSplitting(benchmark::State& state) {
  const auto& speech = minute_of_speech();
  for (auto _ : state) {
    // A fresh chunker for each iteration, so nothing buffered in one pass carries into the next.
    avrel::audio::ChunkerSettings settings;
    settings.splitting = true;
    avrel::audio::Chunker chunker(settings);
    std::size_t pieces = 0;
    // 4,800 samples are 200 ms, so a full minute takes 300 pushes; the min shortens the last block
    // when the length is not a multiple.
    for (std::size_t at = 0; at < speech.size(); at += 4'800) {  // as streamed synthesis delivers it
      pieces += chunker.push(std::span<const float>(speech).subspan(at, std::min<std::size_t>(4'800, speech.size() - at))).size();
    }
    benchmark::DoNotOptimize(chunker.finish());
    benchmark::DoNotOptimize(pieces);
  }
  report(state, speech.size());
}

// The peer: sox reading the same file, band-passing 300-3,400 Hz and
// compressing, writing 16-bit WAV (the whole process, as one would run it).
void BM_SoxBandpassCompand(benchmark::State& state) {
  // Fetched before the loop so that writing the input file is not timed.
  const auto input = speech_file();
  const auto output = std::filesystem::temp_directory_path() / ("avrel-bench-sox-" + std::to_string(::getpid()) + ".wav");
  const std::string command = "sox -q '" + input.string() + "' '" + output.string() +
                              "' sinc 300-3400 compand 0.005,0.08 6:-80,-80,-18,-18,0,-15.75 9 2>/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      // SkipWithError does not leave the loop by itself, hence the break. With stderr discarded,
      // the exit status is the only sign of failure.
      state.SkipWithError("sox is not installed or failed");
      break;
    }
  }
  std::filesystem::remove(output);
  report(state, minute_of_speech().size());
}

}  // namespace

// Wall time matters most for sox: it runs in a child process, whose CPU time is not charged to
// this one. All three use it so their rates compare.
BENCHMARK(BM_RadioEffect)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChunkerSplitting)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SoxBandpassCompand)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Synthesises the speech up front, so the first benchmark does not pay for it.
  minute_of_speech();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(speech_file());
  return 0;
}
