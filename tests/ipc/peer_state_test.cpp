// A complete snapshot as the plug-in writes it, and as msgpack-cxx writes it,
// must come out of decode_frame field for field: every field of every record
// filled, compared bit for bit (a negative zero stays negative).

#include <avrel/ipc/codec.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "state_forms.hpp"
#include "state_forms_msgpack_cxx.hpp"

namespace avrel::ipc {
namespace {

using test::each_field;
using test::field_count;
using test::snapshot_record;
using Bytes = std::vector<std::uint8_t>;

// --- field-for-field comparison ------------------------------------------------

std::string show(bool v) { return v ? "true" : "false"; }
std::string show(float v) { return fmt::format("{} (bits {:08x})", v, std::bit_cast<std::uint32_t>(v)); }
std::string show(double v) { return fmt::format("{} (bits {:016x})", v, std::bit_cast<std::uint64_t>(v)); }
std::string show(const std::string& v) { return fmt::format("\"{}\"", v); }
std::string show(FlightPhase v) { return std::string(flight_phase_name(v)); }
template <std::integral I>
std::string show(I v) {
  return std::to_string(v);
}

struct Compare {
  std::vector<std::string>* diffs;
  std::size_t* leaves;
  std::string path;

  template <class T>
  void operator()(std::string_view name, const T& want, const T& got) const {
    Compare{diffs, leaves, path.empty() ? std::string(name) : path + "." + std::string(name)}.check(want, got);
  }

  template <class T>
  void leaf(const T& want, const T& got, bool same) const {
    ++*leaves;
    if (!same) {
      diffs->push_back(path + ": wrote " + show(want) + ", decoded " + show(got));
    }
  }
  void check(float want, float got) const {
    leaf(want, got, std::bit_cast<std::uint32_t>(want) == std::bit_cast<std::uint32_t>(got));
  }
  void check(double want, double got) const {
    leaf(want, got, std::bit_cast<std::uint64_t>(want) == std::bit_cast<std::uint64_t>(got));
  }
  template <class T>
  requires(std::integral<T> || std::same_as<T, std::string> ||
           std::same_as<T, FlightPhase>) void check(const T& want, const T& got) const {
    leaf(want, got, want == got);
  }
  template <class T>
  void check(const std::optional<T>& want, const std::optional<T>& got) const {
    if (want.has_value() != got.has_value()) {
      diffs->push_back(path + (want ? ": wrote a value, decoded none" : ": wrote none, decoded a value"));
    } else if (want) {
      check(*want, *got);
    } else {
      ++*leaves;
    }
  }
  template <class T>
  void check(const std::vector<T>& want, const std::vector<T>& got) const {
    if (want.size() != got.size()) {
      diffs->push_back(fmt::format("{}: wrote {} elements, decoded {}", path, want.size(), got.size()));
      return;
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      Compare{diffs, leaves, fmt::format("{}[{}]", path, i)}.check(static_cast<T>(want[i]), static_cast<T>(got[i]));
    }
  }
  template <snapshot_record R>
  void check(const R& want, const R& got) const {
    each_field(*this, want, got);
  }
};

// Every difference, one line each; the count of leaf values compared goes to `leaves`.
std::vector<std::string> differences(const SimState& want, const SimState& got, std::size_t& leaves) {
  std::vector<std::string> diffs;
  leaves = 0;
  Compare{&diffs, &leaves, ""}.check(want, got);
  return diffs;
}

// Fails unless every optional holds a value and every list has elements, so a
// field-for-field match says something about every field.
struct AllFilled {
  std::vector<std::string>* gaps;
  std::string path;

  template <class T>
  void operator()(std::string_view name, const T& v) const {
    AllFilled{gaps, path.empty() ? std::string(name) : path + "." + std::string(name)}.check(v);
  }
  template <class T>
  void check(const T&) const {}
  template <class T>
  void check(const std::optional<T>& v) const {
    if (!v) {
      gaps->push_back(path + " is none");
    } else {
      check(*v);
    }
  }
  template <class T>
  void check(const std::vector<T>& v) const {
    if (v.empty()) {
      gaps->push_back(path + " is empty");
    }
    if constexpr (snapshot_record<T>) {
      for (const auto& e : v) {
        each_field(*this, e);
      }
    }
  }
  template <snapshot_record R>
  void check(const R& r) const {
    each_field(*this, r);
  }
};

// Resets every optional to none.
struct ClearOptionals {
  template <class T>
  void operator()(std::string_view, T& v) const {
    clear(v);
  }
  template <class T>
  void clear(T&) const {}
  template <class T>
  void clear(std::optional<T>& v) const {
    v.reset();
  }
  template <class T>
  void clear(std::vector<T>& v) const {
    if constexpr (snapshot_record<T>) {
      for (auto& e : v) {
        each_field(*this, e);
      }
    }
  }
  template <snapshot_record R>
  void clear(R& r) const {
    each_field(*this, r);
  }
};

// --- decoding --------------------------------------------------------------------

SimState decode_state(const Bytes& frame) {
  auto out = codec::decode_frame(frame);
  if (!out) {
    ADD_FAILURE() << codec::describe_codec_error(out.error());
    return {};
  }
  if (!out->has_value()) {
    ADD_FAILURE() << "the decoder asks for more bytes";
    return {};
  }
  EXPECT_EQ((*out)->used, frame.size());
  const auto* state = std::get_if<State>(&(*out)->message);
  if (state == nullptr || !state->state) {
    ADD_FAILURE() << "decoded as " << message_name((*out)->message);
    return {};
  }
  return *state->state;
}

// How many nodes of each kind a payload holds, to show which forms a writer used.
std::map<Kind, std::size_t> kinds_in(std::span<const std::uint8_t> payload) {
  auto tree = parse_value(payload);
  std::map<Kind, std::size_t> n;
  if (!tree) {
    ADD_FAILURE() << tree.error();
    return n;
  }
  for (std::uint32_t i = 0; i < tree->node_count(); ++i) {
    ++n[tree->node(i).kind];
  }
  return n;
}

void expect_same(const SimState& want, const SimState& got) {
  std::size_t leaves = 0;
  for (const auto& d : differences(want, got, leaves)) {
    ADD_FAILURE() << d;
  }
  EXPECT_GT(leaves, 400u) << "the comparison walked too few values";
  // Also catches a member missing from the field lists, which would be neither
  // written nor compared above.
  EXPECT_TRUE(want == got);
}

// --- tests -------------------------------------------------------------------------

TEST(PeerState, FieldListsNameEveryField) {
  EXPECT_EQ(field_count<SimState>(), 13u);
  EXPECT_EQ(field_count<Position>(), 17u);
  EXPECT_EQ(field_count<Aircraft>(), 15u);
  EXPECT_EQ(field_count<Radios>(), 12u);
  EXPECT_EQ(field_count<Weather>(), 13u);
  EXPECT_EQ(field_count<WindLayer>(), 3u);
  EXPECT_EQ(field_count<CloudLayer>(), 4u);
  EXPECT_EQ(field_count<Traffic>(), 4u);
  EXPECT_EQ(field_count<Avionics>(), 42u);
  EXPECT_EQ(field_count<AutopilotStatus>(), 8u);
  EXPECT_EQ(field_count<Systems>(), 32u);
  EXPECT_EQ(field_count<FuelTank>(), 2u);

  const SimState s = test::sample_state();
  std::vector<std::string> gaps;
  AllFilled{&gaps, ""}.check(s);
  EXPECT_TRUE(gaps.empty()) << ::testing::PrintToString(gaps);
  EXPECT_GE(s.traffic.size(), 60u);
  EXPECT_EQ(s.weather.winds_aloft.size(), 13u);
  EXPECT_EQ(s.weather.clouds->size(), 3u);
}

TEST(PeerState, PluginFormsDecodeFieldForField) {
  SimState s = test::sample_state();
  s.avionics.adf1_ident = std::string(300, 'N');  // one str16 text, as the plug-in may send
  const Bytes frame = test::plugin_state_frame(s);

  // The writer really used the plug-in's forms only.
  const auto kinds = kinds_in(std::span(frame).subspan(codec::PREFIX_BYTES));
  for (const auto& [kind, n] : kinds) {
    EXPECT_TRUE(kind == Kind::U8 || kind == Kind::I8 || kind == Kind::I64 || kind == Kind::F64 || kind == Kind::Str ||
                kind == Kind::Bool || kind == Kind::Array || kind == Kind::Map)
        << "kind " << static_cast<int>(kind) << " is not a plug-in form";
  }
  EXPECT_GT(kinds.count(Kind::I64), 0u);
  EXPECT_GT(kinds.count(Kind::I8), 0u);

  expect_same(s, decode_state(frame));
}

TEST(PeerState, PluginFormsWithEveryOptionalNil) {
  SimState s = test::sample_state();
  ClearOptionals{}.clear(s);
  const Bytes frame = test::plugin_state_frame(s);
  EXPECT_GT(kinds_in(std::span(frame).subspan(codec::PREFIX_BYTES)).count(Kind::Nil), 0u);
  expect_same(s, decode_state(frame));
}

TEST(PeerState, MsgpackCxxFormsDecodeIdentically) {
  SimState s = test::sample_state();
  // msgpack-cxx packs a whole float as an integer, and an integer has no
  // negative zero; the decoder's integer-to-float path is what this exercises.
  s.position.roll_deg = 0.0F;
  const msgpack::sbuffer payload = test::msgpack_cxx_state_payload(s);
  const Bytes bytes(payload.data(), payload.data() + payload.size());

  // A different writer: 32-bit floats and unsigned markers where the plug-in has neither.
  const auto kinds = kinds_in(bytes);
  EXPECT_GT(kinds.count(Kind::F32), 0u);
  EXPECT_GT(kinds.count(Kind::U32), 0u);
  EXPECT_EQ(kinds.count(Kind::I64), 0u);

  const SimState from_cxx = decode_state(test::with_prefix(bytes));
  expect_same(s, from_cxx);
  expect_same(decode_state(test::plugin_state_frame(s)), from_cxx);
}

// The seeds of the fuzz target are meant to be valid frames; each must decode
// whole, back to back, so the fuzzer starts from inputs that reach every reader.
TEST(PeerState, FuzzSeedsAreValidFrames) {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  ASSERT_NE(root, nullptr) << "AVREL_SOURCE_DIR is not set; run the test through ctest";
  const std::filesystem::path dir = std::filesystem::path(root) / "fuzz" / "decode_frame" / "corpus";
  std::size_t seeds = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    const Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::span<const std::uint8_t> rest(data);
    std::size_t frames = 0;
    while (!rest.empty()) {
      auto out = codec::decode_frame(rest);
      ASSERT_TRUE(out) << codec::describe_codec_error(out.error());
      ASSERT_TRUE(out->has_value()) << "a seed ends inside a frame";
      rest = rest.subspan((*out)->used);
      ++frames;
    }
    EXPECT_GT(frames, 0u);
    ++seeds;
  }
  EXPECT_GE(seeds, 3u);
}

}  // namespace
}  // namespace avrel::ipc
