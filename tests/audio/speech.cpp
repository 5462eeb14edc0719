#include "speech.hpp"

#include <soxr.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include <unistd.h>

#include "../support/linux_peer.hpp"

#ifdef _WIN32
#include "standin_process.hpp"
#else
#include <espeak-ng/speak_lib.h>
#endif

namespace avrel::audio::testing {

#ifdef _WIN32
// libespeak-ng is a Linux library here: the stand-in (on the Linux side)
// speaks for this program, the same voice at the same rate.
std::vector<float> speak(const std::string& text, std::uint32_t& rate) {
  static std::mutex m;
  std::lock_guard lock(m);
  static test::StandIn standin;
  const std::string reply = standin.exchange("POST", "/_standin/espeak", text);
  std::vector<float> out;
  rate = 0;
  if (reply.size() < 4) return out;
  std::uint32_t got = 0;
  // The rate comes low byte first, so the loop runs from byte 3 down to 0: 22 56 00 00 in hex
  // gives 0x5622, or 22050.
  for (int i = 3; i >= 0; --i) got = (got << 8) | static_cast<unsigned char>(reply[static_cast<std::size_t>(i)]);
  rate = got;
  out.reserve((reply.size() - 4) / 2);
  for (std::size_t i = 4; i + 1 < reply.size(); i += 2) {
    // The pair is joined unsigned and only then read as signed: bytes 00 80 in hex give -32768,
    // which scales to -1.0. An odd last byte is left out by the loop's bound.
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(reply[i]) |
                                                                        (static_cast<unsigned char>(reply[i + 1]) << 8)));
    out.push_back(static_cast<float>(v) / 32768.0F);
  }
  return out;
}
#else
namespace {

// espeak-ng calls this once per block, and with a null wav at the end. The vector to append to
// travels in the events' user data; returning 0 lets synthesis go on.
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
  // Runs on the first call only. A failed start gives -1, which is not 0, so it is not tried again
  // and later calls return no samples and rate 0.
  if (espeak_rate == 0) {
    espeak_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    espeak_SetSynthCallback(collect);
    espeak_SetVoiceByName("en");
  }
  std::vector<float> out;
  if (espeak_rate > 0) {
    // The size counts the closing zero byte, and the address of out is what collect receives.
    // Synchronizing before the return keeps that local vector alive for every callback.
    espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_AUTO, nullptr, &out);
    espeak_Synchronize();
  }
  rate = espeak_rate > 0 ? static_cast<std::uint32_t>(espeak_rate) : 0;
  return out;
}
#endif

std::vector<float> resample(std::span<const float> in, double from, double to) {
  // The 16 extra samples leave room for rounding; the resize below cuts the buffer to what soxr
  // really wrote.
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * to / from) + 16);
  std::size_t done = 0;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, nullptr, nullptr);
  out.resize(done);
  return out;
}

std::filesystem::path temp_file(const std::string& name) {
  // The process id keeps test programs that run at the same time out of each other's files.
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

bool have_sox() { return test::LINUX_PEERS && test::run_peer("sox --version > /dev/null 2>&1") == 0; }

std::optional<std::string> run_sox(const std::string& arguments) {
  const std::string command = "sox " + arguments + " 2>&1";
  FILE* pipe = test::open_peer(command);
  if (pipe == nullptr) {
    return std::nullopt;
  }
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
    out.append(buffer.data(), n);
  }
  // Output counts only when sox exits with 0; otherwise the text read so far is dropped.
  return test::close_peer(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

}  // namespace avrel::audio::testing
