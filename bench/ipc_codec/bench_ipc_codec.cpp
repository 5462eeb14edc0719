// Decode of a large State frame and encode of one 9,600-byte AudioChunk (0.2 s
// of 24 kHz mono PCM), ours beside msgpack-cxx on the same bytes. Our decode
// also checks and converts every field into a SimState; msgpack-cxx only builds
// its object tree, so matching it is the bar. The ratios (ours / theirs, lower
// is better) are printed after the runs.

#include <avrel/ipc/codec.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "state_forms.hpp"
#include "state_forms_msgpack_cxx.hpp"

namespace {

using namespace avrel::ipc;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTraffic = 63;  // the most targets the plug-in sends
// Makes 4,800 samples of two bytes each. Both encoders report their byte rate from this PCM size
// alone, leaving out the keys and the prefix, so their rates stay comparable.
constexpr std::size_t kPcmBytes = 9'600;

// Built on the first call and then shared, so both decoders read the very same bytes. Each takes
// its reference before its timed loop, which keeps the building of the frame out of the figures.
const Bytes& state_frame() {
  static const Bytes frame = test::plugin_state_frame(test::sample_state(kTraffic));
  return frame;
}

const AudioChunk& audio_chunk() {
  static const AudioChunk chunk = [] {
    AudioChunk c;
    c.sequence = 41;
    c.pcm.resize(kPcmBytes);
    for (std::size_t i = 0; i < c.pcm.size(); ++i) {
      // Seven is odd, so the low byte runs through all 256 values before it repeats, and the shift
      // moves each block of 256 on by one: byte 1 is 7, byte 255 is 249 and byte 256 is 1 instead
      // of 0.
      c.pcm[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    }
    return c;
  }();
  return chunk;
}

void decode_state_ours(benchmark::State& st) {
  const Bytes& frame = state_frame();
  for (auto _ : st) {
    auto out = codec::decode_frame(frame);
    // Two layers are tested, the decode's own result and the value inside it, so a frame that
    // yields no message counts as a failure too. The break is needed because SkipWithError does
    // not leave a range-for loop by itself.
    if (!out || !out->has_value()) {
      st.SkipWithError("the State frame does not decode");
      break;
    }
    benchmark::DoNotOptimize(out);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(frame.size()));
}

void decode_state_msgpack_cxx(benchmark::State& st) {
  const Bytes& frame = state_frame();
  // Our decoder takes the whole frame, but msgpack::unpack needs a MessagePack value at the first
  // byte, so the length prefix is stepped over. The frame must be at least PREFIX_BYTES long, or
  // the unsigned size below would wrap.
  const auto* payload = reinterpret_cast<const char*>(frame.data() + codec::PREFIX_BYTES);
  const std::size_t size = frame.size() - codec::PREFIX_BYTES;
  for (auto _ : st) {
    // The handle owns the tree's memory and is destroyed at the end of each iteration, so the time
    // includes freeing it, just as it includes destroying our decoded result.
    msgpack::object_handle oh = msgpack::unpack(payload, size);
    benchmark::DoNotOptimize(oh.get());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(frame.size()));
}

void encode_audio_ours(benchmark::State& st) {
  // Made ahead of the loop, so the time covers encoding and not turning the chunk into a message.
  // The encode's result goes untested in the loop; main has already had same_audio_frames test
  // one.
  const CoreToPlugin message = audio_chunk();
  for (auto _ : st) {
    auto frame = codec::encode_frame(message);
    benchmark::DoNotOptimize(frame);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(kPcmBytes));
}

// The same map, framed the same way: a 4-byte length patched in after packing.
void encode_audio_msgpack_cxx(benchmark::State& st) {
  const AudioChunk& chunk = audio_chunk();
  for (auto _ : st) {
    msgpack::sbuffer buf;
    // Holds the prefix's place. The length is known only once the map is packed, and sbuffer only
    // appends, so these bytes must go in first.
    buf.write("\0\0\0\0", codec::PREFIX_BYTES);
    msgpack::packer<msgpack::sbuffer> pk(buf);
    // Exactly three key and value pairs must follow. Their order counts as well: same_audio_frames
    // packs the same map in its own copy of these calls, so a change here has to be made there
    // too.
    pk.pack_map(3);
    pk.pack(std::string_view("type"));
    pk.pack(std::string_view("AudioChunk"));
    pk.pack(std::string_view("sequence"));
    pk.pack(chunk.sequence);
    pk.pack(std::string_view("pcm"));
    // Writes only the binary header; the bytes follow in the next call and must have the same
    // length. 9,600 does not fit in one byte, so the header takes three.
    pk.pack_bin(static_cast<std::uint32_t>(chunk.pcm.size()));
    pk.pack_bin_body(reinterpret_cast<const char*>(chunk.pcm.data()), static_cast<std::uint32_t>(chunk.pcm.size()));
    const auto n = static_cast<std::uint32_t>(buf.size() - codec::PREFIX_BYTES);
    // Least significant byte first. With this chunk the map is 34 bytes of keys, type, sequence
    // and headers plus 9,600 of PCM, so n is 9,634 (0x25A2) and the prefix is A2 25 00 00.
    const std::uint8_t prefix[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                    static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    // The address is asked for only now, since packing may have moved the buffer as it grew.
    std::memcpy(buf.data(), prefix, sizeof prefix);
    benchmark::DoNotOptimize(buf.data());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(kPcmBytes));
}

// These function names are the keys main looks up for its ratios. A renamed benchmark still runs,
// but its ratio line disappears unless the pairs there are renamed with it.
BENCHMARK(decode_state_ours);
BENCHMARK(decode_state_msgpack_cxx);
BENCHMARK(encode_audio_ours);
BENCHMARK(encode_audio_msgpack_cxx);

// Keeps each benchmark's CPU time per iteration for the ratios: the median
// aggregate when there are repetitions, the single run otherwise.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  // Takes the times out of each batch of runs, then hands the batch to the base class, which still
  // prints the table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      // A failed run leaves no entry, so time_of finds nothing and main prints no ratio for that
      // pair.
      if (run.error_occurred) {
        continue;
      }
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        medians_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Iteration) {
        // With repetitions each run overwrites the one before, so the last would stand here;
        // time_of therefore looks at the medians first.
        singles_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Empty when the benchmark failed or was filtered out on the command line.
  std::optional<double> time_of(const std::string& name) const {
    if (const auto it = medians_.find(name); it != medians_.end()) {
      return it->second;
    }
    if (const auto it = singles_.find(name); it != singles_.end()) {
      return it->second;
    }
    return std::nullopt;
  }

 private:
  std::map<std::string, double> medians_;
  std::map<std::string, double> singles_;
};

// Both writers must agree on the chunk's bytes, or the encode pair compares different work.
bool same_audio_frames() {
  auto ours = codec::encode_frame(audio_chunk());
  msgpack::sbuffer buf;
  msgpack::packer<msgpack::sbuffer> pk(buf);
  pk.pack_map(3);
  pk.pack(std::string_view("type"));
  pk.pack(std::string_view("AudioChunk"));
  pk.pack(std::string_view("sequence"));
  pk.pack(audio_chunk().sequence);
  pk.pack(std::string_view("pcm"));
  pk.pack_bin(static_cast<std::uint32_t>(kPcmBytes));
  pk.pack_bin_body(reinterpret_cast<const char*>(audio_chunk().pcm.data()), static_cast<std::uint32_t>(kPcmBytes));
  // The sizes are compared before the bytes, so memcmp stays inside both buffers. Our length
  // prefix is skipped and not itself compared.
  return ours && ours->size() == buf.size() + codec::PREFIX_BYTES &&
         std::memcmp(ours->data() + codec::PREFIX_BYTES, buf.data(), buf.size()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }
  // Runs before any timing, so a mismatch ends the program with 1 and no ratio is printed for
  // unequal work.
  if (!same_audio_frames()) {
    std::fprintf(stderr, "our AudioChunk bytes differ from msgpack-cxx's\n");
    return 1;
  }
  // Made by the same call that state_frame encodes, so the counts printed describe the timed
  // frame.
  const auto sim = test::sample_state(kTraffic);
  fmt::print("State frame: {} bytes, {} traffic targets, {} wind layers, {} cloud layers\n", state_frame().size(),
             sim.traffic.size(), sim.weather.winds_aloft.size(), sim.weather.clouds->size());

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const std::pair<const char*, const char*> pairs[] = {{"decode_state_ours", "decode_state_msgpack_cxx"},
                                                       {"encode_audio_ours", "encode_audio_msgpack_cxx"}};
  fmt::print("\nours / msgpack-cxx (CPU time; below 1 means ours is faster)\n");
  for (const auto& [ours, theirs] : pairs) {
    const auto a = reporter.time_of(ours);
    const auto b = reporter.time_of(theirs);
    if (a && b && *b > 0) {
      // Cuts the name at its last underscore, so decode_state_ours is printed as decode_state.
      fmt::print("  {:<20} {:.3f}\n", std::string_view(ours).substr(0, std::string_view(ours).rfind('_')), *a / *b);
    }
  }
  return 0;
}
