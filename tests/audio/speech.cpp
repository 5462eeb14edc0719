#include "speech.hpp"

#include <espeak-ng/speak_lib.h>
#include <soxr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace avrel::audio::testing {
namespace {

int collect(short* wav, int count, espeak_EVENT* events) {
  if (wav != nullptr && count > 0) {
    auto* out = static_cast<std::vector<float>*>(events[0].user_data);
    for (int i = 0; i < count; ++i) {
      out->push_back(static_cast<float>(wav[i]) / 32768.0F);
    }
  }
  return 0;
}

}  // namespace

std::vector<float> speak(const std::string& text, std::uint32_t& rate) {
  static std::mutex m;
  static int espeak_rate = 0;
  std::lock_guard lock(m);
  if (espeak_rate == 0) {
    espeak_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    espeak_SetSynthCallback(collect);
    espeak_SetVoiceByName("en");
  }
  std::vector<float> out;
  if (espeak_rate > 0) {
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO, nullptr, &out);
    espeak_Synchronize();
  }
  rate = espeak_rate > 0 ? static_cast<std::uint32_t>(espeak_rate) : 0;
  return out;
}

std::vector<float> resample(std::span<const float> in, double from, double to) {
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * to / from) + 16);
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, nullptr, nullptr);
  out.resize(done);
  return out;
}

std::filesystem::path temp_file(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() / ("avrel-audio-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

bool have_sox() { return std::system("sox --version > /dev/null 2>&1") == 0; }

std::optional<std::string> run_sox(const std::string& arguments) {
  const std::string command = "sox " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    out.append(buffer.data(), n);
  }
  return ::pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

}  // namespace avrel::audio::testing
