// The plug-in's MessagePack forms, the State and NavigatorPlan layouts, the
// navigator's plan reading and the flight-phase detector.

#include "state_check.hpp"

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/ipc/codec.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/msgpack_writer.hpp>
#include <avrel/plugin/simdata.hpp>
#include <avrel/plugin/state_encoding.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Shows at most `max` bytes and cuts the rest silently, so a comparison of longer output must pass
// a larger limit.
std::string hex(const Bytes& b, std::size_t max = 12) {
  std::string out;
  char two[4];
  for (std::size_t i = 0; i < b.size() && i < max; ++i) {
    std::snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
  }
  return out;
}

TEST(MsgpackWriter, WritesTheFixedSubset) {
  struct Case {
    std::int64_t value;
    const char* bytes;
  };
  // Values from -32 to 127 take one byte. Everything else goes straight to the nine-byte form, d3
  // and a big-endian int64, with no widths between: 1500 is 0x5dc and still fills eight bytes.
  for (const Case& c : {Case{0, "00"}, Case{127, "7f"}, Case{128, "d30000000000000080"}, Case{-1, "ff"},
                        Case{-32, "e0"}, Case{-33, "d3ffffffffffffffdf"}, Case{1500, "d300000000000005dc"}}) {
    Bytes out;
    ipc::write_int(out, c.value);
    EXPECT_EQ(hex(out, 16), c.bytes) << c.value;
  }
  struct Text {
    std::size_t length;
    const char* head;
  };
  // Lengths on both sides of each change of header: 31 fits in the first byte (a0 | 1f = bf), 32
  // needs d9 and a length byte, 256 needs da and two.
  for (const Text& t : {Text{0, "a0"}, Text{31, "bf"}, Text{32, "d920"}, Text{255, "d9ff"}, Text{256, "da0100"}}) {
    Bytes out;
    ipc::write_str(out, std::string(t.length, 'x'));
    // Two hex digits make a byte, so half the length of `head` is the header size: "da0100" is 3
    // bytes, and the whole string takes 256 + 3 = 259.
    EXPECT_EQ(hex(out, std::string_view(t.head).size() / 2), t.head) << t.length;
    EXPECT_EQ(out.size(), t.length + std::string_view(t.head).size() / 2);
  }
  ipc::MsgpackWriter w;
  // The maps and arrays are never filled, as only their headers are checked. 15 is the last count
  // that fits in the first byte (8f); 16 moves to de or dc with a two-byte count.
  w.begin_map(0);
  w.begin_map(15);
  w.begin_map(16);
  w.begin_array(0);
  w.begin_array(16);
  w.boolean(true);
  w.boolean(false);
  w.nil();
  w.float64(1.5);
  EXPECT_EQ(hex(w.bytes(), 32), "808fde001090dc0010c3c2c0cb3ff8000000000000");
  // The prefix is the payload length as four little-endian bytes, not counting itself: 27 gives 1b
  // 00 00 00, and the frame is 27 + 4 = 31 bytes long.
  const Bytes frame = ipc::frame_message(Bytes(27, 0x11));
  EXPECT_EQ(frame.size(), 31u);
  EXPECT_EQ(hex(frame, 5), "1b00000011");
}

// Encodes a sample and looks up single bytes in the result. GoogleTest builds a new fixture for
// each test, so `s` starts from its defaults and changes don't carry over.
class StateLayout : public ::testing::Test {
 protected:
  simdata::SimSample s;
  // Returns the message without its length prefix, so b[0] is the outer map header; decoding needs
  // frame_message around it.
  Bytes payload() {
    ipc::MsgpackWriter w;
    ipc::write_state(w, s, "C172", "N1");
    return w.bytes();
  }
  // The header byte of the value under `key`, searched as a fixstr key.
  std::uint8_t after_key(const Bytes& b, std::string_view key) {
    // The length is part of the first byte, so "tick" is searched as a4 and four letters and can't
    // match inside a longer key. This form holds keys of up to 31 bytes.
    Bytes k{static_cast<std::uint8_t>(0xa0 | key.size())};
    k.insert(k.end(), key.begin(), key.end());
    // Finds the first match in the whole payload, whatever map it lies in.
    auto it = std::search(b.begin(), b.end(), k.begin(), k.end());
    EXPECT_NE(it, b.end()) << key;
    // EXPECT_NE doesn't stop the test, so a missing key must return here before the iterator is
    // read.
    return it == b.end() ? 0 : *(it + static_cast<std::ptrdiff_t>(k.size()));
  }
};

// Up to 15 entries the low four bits hold the count, so 8c means 12 and 8f means 15. From 16 on
// the byte is de, which shows that the map is large but not how many entries it has.
TEST_F(StateLayout, MapHeadersFollowTheirKeyCounts) {
  const Bytes b = payload();
  EXPECT_EQ(b[0], 0x8e);  // 14 entries
  EXPECT_EQ(after_key(b, "position"), 0xde);
  EXPECT_EQ(after_key(b, "avionics"), 0xde);
  EXPECT_EQ(after_key(b, "systems"), 0xde);
  EXPECT_EQ(after_key(b, "aircraft"), 0x8f);
  EXPECT_EQ(after_key(b, "radios"), 0x8c);
  EXPECT_EQ(after_key(b, "weather"), 0x8d);
  EXPECT_EQ(after_key(b, "autopilot_status"), 0x88);
}

TEST_F(StateLayout, AbsentValuesAreNilAndListsAreExact) {
  const Bytes empty = payload();
  EXPECT_EQ(after_key(empty, "clouds"), 0xc0);  // no layer: nil, not an empty list
  EXPECT_EQ(after_key(empty, "winds_aloft"), 0x90);
  EXPECT_EQ(after_key(empty, "change_mode"), 0xc0);
  EXPECT_EQ(after_key(empty, "track_true_deg"), 0xc0);

  // Zero is a real value here and must come out as 00, unlike the unset default, which is nil.
  s.weather.change_mode = 0;
  s.weather.clouds.count = 1;
  // The -1.0F marks a layer without a known top and is written as nil, while the other numbers
  // stay floats.
  s.weather.clouds.items[0] = {900.0F, -1.0F, 0.75F, 2.0F};
  // 16 is the first length that no longer fits in a one-byte array header.
  s.systems.mixture_ratio.count = 16;
  s.tick = 128;
  // Here -1 is written as the integer ff: a negative number isn't turned into nil in every field.
  s.aircraft.engine_count = -1;
  const Bytes b = payload();
  EXPECT_EQ(after_key(b, "change_mode"), 0x00);
  EXPECT_EQ(after_key(b, "clouds"), 0x91);
  EXPECT_EQ(after_key(b, "tops_msl_m"), 0xc0);
  EXPECT_EQ(after_key(b, "cloud_type"), 0xcb);
  EXPECT_EQ(after_key(b, "mixture_ratio"), 0xdc);
  EXPECT_EQ(after_key(b, "tick"), 0xd3);
  EXPECT_EQ(after_key(b, "engine_count"), 0xff);

  const auto d = testing::decode_state_frame(ipc::frame_message(b));
  // Stops the test when the list is absent, since the next lines dereference it.
  ASSERT_TRUE(d.weather.clouds.has_value());
  EXPECT_EQ((*d.weather.clouds)[0].cloud_type, 2.0F);
  EXPECT_FALSE((*d.weather.clouds)[0].tops_msl_m.has_value());
  EXPECT_EQ(d.weather.change_mode, 0);
  EXPECT_EQ(d.systems.mixture_ratio.size(), 16u);
}

// NaN and infinity must pass through encoder and decoder unchanged. The check uses isnan because
// NaN compares unequal even to itself.
TEST_F(StateLayout, NonFiniteValuesStillDecode) {
  s.position.latitude_deg = std::numeric_limits<double>::quiet_NaN();
  s.aircraft.fuel_kg = std::numeric_limits<float>::infinity();
  const auto d = testing::decode_state_frame(ipc::frame_message(payload()));
  EXPECT_TRUE(std::isnan(d.position.latitude_deg));
  EXPECT_TRUE(std::isinf(d.aircraft.fuel_kg));
}

// ---- the navigator's plan --------------------------------------------------------

std::vector<fake_xplane::FmsEntry> plan_of(int n) {
  std::vector<fake_xplane::FmsEntry> entries;
  for (int i = 0; i < n; ++i) {
    // Every entry differs, so a skipped or repeated one shows: entry 24 is "WPT24" at 24000 ft and
    // about 47.24 degrees. The type alternates between 1 and 512.
    entries.push_back({i % 2 == 0 ? 1 : 512, "WPT" + std::to_string(i), 1000 * i, 47.0F + 0.01F * static_cast<float>(i),
                       8.0F});
  }
  return entries;
}

// Counts calls up to and including the one that completes the plan. The limit of 20 turns a reader
// that never finishes into -1 instead of a hang.
int calls_to_complete(simdata::NavigatorReader& r) {
  for (int call = 1; call <= 20; ++call) {
    if (simdata::read_navigator_plan(r)) return call;
  }
  return -1;
}

TEST(NavigatorPlan, ReadsTenEntriesPerCallFromEitherInterface) {
  auto& host = fake_xplane::FakeHost::get();
  // The SDK 4.1 functions need both their symbols and XPLM 4.1 (410) or later.
  struct Host {
    bool symbols;
    int xplm;
    bool newer;
  };
  // The second host has the version but not the symbols, the third the symbols but too old a
  // version; either lack alone must lead to single_fms.
  for (const Host h : {Host{true, 411, true}, Host{false, 411, false}, Host{true, 400, false}}) {
    SCOPED_TRACE(::testing::Message() << "symbols " << h.symbols << ", XPLM " << h.xplm);
    host.reset();
    host.grant_symbols(true, h.symbols);
    host.set_versions(12040, h.xplm, 1);
    // Probing follows the set-up of symbols and versions, so that it sees this host and not the
    // one before.
    host::probe_host();
    host.set_flight_plan(plan_of(25), 3);
    simdata::NavigatorReader r;
    EXPECT_EQ(simdata::select_plan_source(r),
              h.newer ? simdata::PlanSource::flight_plan : simdata::PlanSource::single_fms);
    // 25 entries at ten per call are read as 10, 10 and 5. The read count of 25 below also shows
    // that no entry is fetched twice.
    EXPECT_EQ(calls_to_complete(r), 3);
    EXPECT_EQ(r.completed.count, 25u);
    EXPECT_EQ(r.completed.active_index, 3);
    EXPECT_STREQ(r.completed.entries[24].ident.data(), "WPT24");
    EXPECT_EQ(host.fms_entry_reads(), 25u);
  }
  // The record stops at 100 entries, so 150 take 10 calls and the last 50 are dropped. This part
  // runs on the last host of the loop.
  host.set_flight_plan(plan_of(150), 0);
  simdata::NavigatorReader r;
  simdata::select_plan_source(r);
  EXPECT_EQ(calls_to_complete(r), 10);
  EXPECT_EQ(r.completed.count, 100u);

  // The same reader goes on to a new plan without a new selection. The 26 letters are cut to 15,
  // which leaves the ident terminated.
  host.set_flight_plan({{1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 0, 1, 2}}, 0);
  ASSERT_EQ(calls_to_complete(r), 1);
  EXPECT_STREQ(r.completed.entries[0].ident.data(), "ABCDEFGHIJKLMNO");
  // An empty plan still completes, in one call, and replaces the earlier count of 1 with 0.
  host.set_flight_plan({}, -1);
  ASSERT_EQ(calls_to_complete(r), 1);
  EXPECT_EQ(r.completed.count, 0u);
}

TEST(NavigatorPlan, EqualityIgnoresTheActiveIndexOnly) {
  simdata::NavigatorPlanRecord a;
  a.count = 2;
  a.entries[0] = {1, {'A'}, 1000, 47.0F, 8.0F};
  a.entries[1] = {2, {'B'}, 2000, 47.5F, 8.5F};
  simdata::NavigatorPlanRecord b = a;
  // Moving along the route changes the active index but not the plan itself.
  b.active_index = 1;
  EXPECT_TRUE(simdata::same_plan(a, b));
  b.entries[1].altitude_ft = 2100;
  EXPECT_FALSE(simdata::same_plan(a, b));
  b = a;
  b.entries[0].latitude_deg = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(simdata::same_plan(b, b));  // NaN never equals itself
  b = a;
  // Both entries are still in place; the count alone makes the plans differ.
  b.count = 1;
  EXPECT_FALSE(simdata::same_plan(a, b));
}

TEST(NavigatorPlan, EncodesAsTheCoreReadsIt) {
  simdata::NavigatorPlanRecord plan;
  plan.count = 2;
  plan.active_index = -1;
  plan.entries[0] = {1, {'L', 'S', 'Z', 'H'}, 1416, 47.4647F, 8.5492F};
  plan.entries[1] = {512, {'K', 'L', 'O'}, 5000, 47.45F, 8.55F};
  // The result already carries the length prefix, so it goes to the decoder as it is.
  const Bytes frame = ipc::encode_navigator_plan(plan);
  auto decoded = ::avrel::ipc::codec::decode_frame(frame);
  ASSERT_TRUE(decoded && decoded->has_value()) << (decoded ? "" : ::avrel::ipc::codec::describe_codec_error(decoded.error()));
  const auto* p = std::get_if<::avrel::ipc::NavigatorPlan>(&(*decoded)->message);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->active_index, -1);
  ASSERT_EQ(p->entries.size(), 2u);
  EXPECT_EQ(p->entries[0].ident, "LSZH");
  EXPECT_EQ(p->entries[0].altitude_ft, 1416);
  // The float is widened to double without rounding, so exact equality holds against the same
  // float, but not against the literal 47.4647.
  EXPECT_EQ(p->entries[0].latitude_deg, static_cast<double>(47.4647F));
  EXPECT_EQ(p->entries[1].nav_type, 512);
}

// ---- flight phase ------------------------------------------------------------------

using simdata::FlightPhase;
using simdata::PhaseInputs;

// Builds an input on the ground, with height and vertical speed 0 and the gear down.
PhaseInputs ground(float kt, float brake, int engines) { return {true, kt, 0, 0, brake, engines, true}; }
// Builds an airborne input at 100 kt with one engine running; the gear is up unless asked for.
PhaseInputs air(float ft, float fpm, bool gear = false) { return {false, 100, ft, fpm, 0, 1, gear}; }

TEST(FlightPhaseDetector, ClassifiesByTheFirstRuleThatApplies) {
  struct Case {
    PhaseInputs in;
    FlightPhase current, expected;
  };
  using P = FlightPhase;
  // The same input can give different phases, depending on the current one: 60 kt on the ground is
  // a landing after approach but a takeoff after taxi. Other pairs sit on a limit, as 300 fpm
  // keeps descent while 301 turns to climb.
  const Case cases[] = {
      {ground(60, 0, 1), P::approach, P::landing},
      {ground(60, 0, 1), P::taxi, P::takeoff},
      {ground(5, 1, 1), P::parked, P::taxi},
      {ground(0, 1, 1), P::taxi, P::parked},
      {ground(0, 0, 1), P::parked, P::taxi},
      {ground(0, 0, 0), P::taxi, P::parked},
      {air(1000, 900), P::approach, P::climb},
      {air(400, 900, true), P::approach, P::go_around},
      {air(400, 900, false), P::approach, P::climb},
      {air(30, 900), P::takeoff, P::takeoff},
      {air(30, 100), P::climb, P::takeoff},
      {air(30, -100), P::approach, P::landing},
      {air(5000, 100), P::unknown, P::cruise},
      {air(3000, 100), P::climb, P::climb},
      {air(3000, 100), P::unknown, P::cruise},
      {air(5000, -800), P::cruise, P::descent},
      {air(2000, -800), P::cruise, P::descent},
      {air(2000, -100), P::descent, P::approach},
      {air(2000, 300), P::descent, P::descent},
      {air(2000, 301), P::descent, P::climb},
      {air(2000, -100), P::climb, P::climb},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(simdata::classify_phase(c.in, c.current), c.expected)
        << simdata::phase_name(c.current) << " -> " << simdata::phase_name(c.expected) << " at " << c.in.height_ft
        << " ft " << c.in.vertical_speed_fpm << " fpm";
  }
}

// Seconds of a steady input until the phase becomes `want` (samples of 0.25 s, exact in binary).
float time_to(simdata::PhaseDetector& d, const PhaseInputs& in, FlightPhase want) {
  // Time runs from the first sample, which counts as 0, so a result of 2.0 means the ninth sample
  // made the change. After 200 samples, or 50 s, it gives up with -1.
  float t = 0;
  for (int i = 0; i < 200; ++i) {
    simdata::update_phase(d, in, 0.25F);
    if (d.phase == want) return t;
    t += 0.25F;
  }
  return -1;
}

TEST(FlightPhaseDetector, HoldsEachCandidateForItsTime) {
  struct Case {
    FlightPhase from;
    PhaseInputs in;
    FlightPhase to;
    float seconds;
  };
  using P = FlightPhase;
  // The hold time depends on the phase being left as well as the new one: descent takes 6 s from
  // cruise but 2 s from climb.
  for (const Case& c : {Case{P::unknown, ground(0, 0, 0), P::parked, 2.0F},
                        Case{P::unknown, ground(0, 0, 1), P::taxi, 2.0F},
                        Case{P::cruise, air(2000, -800), P::descent, 6.0F},
                        Case{P::climb, air(2000, -800), P::descent, 2.0F},
                        Case{P::approach, air(400, 900, true), P::go_around, 0.5F},
                        Case{P::unknown, air(5000, 100), P::cruise, 6.0F}}) {
    // Phase and candidate start equal with no time held, so the full wait is measured.
    simdata::PhaseDetector d{c.from, c.from, 0};
    EXPECT_FLOAT_EQ(time_to(d, c.in, c.to), c.seconds) << simdata::phase_name(c.to);
  }
}

TEST(FlightPhaseDetector, AnAlternatingCandidateNeverWins) {
  simdata::PhaseDetector d;
  for (int i = 0; i < 100; ++i) {
    // The input changes every 0.5 s, less than the 2 s that parked and taxi need. The phase must
    // stay put for all 50 s, which fails if held time adds up across different candidates.
    simdata::update_phase(d, i % 2 == 0 ? ground(0, 0, 0) : ground(5, 0, 1), 0.5F);
  }
  EXPECT_EQ(d.phase, FlightPhase::unknown);
  simdata::reset_phase(d);
  EXPECT_EQ(d.candidate, FlightPhase::unknown);
  // A number outside the enum still gets a printable name.
  EXPECT_STREQ(simdata::phase_name(static_cast<FlightPhase>(42)), "unknown");
  EXPECT_STREQ(simdata::phase_name(FlightPhase::go_around), "go_around");
}

}  // namespace
}  // namespace avrel::plugin
