/*
 * Checks both directions of the plugin protocol against hand-built MessagePack, along with the
 * codec's error texts and its token comparison. A frame is a four-byte little-endian length
 * followed by that many payload bytes. Decoding tests build a payload with Writer, and framed()
 * and decode() take it through codec::decode_frame to a message or an error text. Encoding tests
 * go the other way and compare whole frames, or the bytes that matter in them. Many error texts
 * are compared word for word, so rewording one in the codec means changing it here as well. The
 * tests share no changing state and may run in any order.
 */
#include <avrel/ipc/codec.hpp>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mp_build.hpp"

namespace avrel::ipc {
namespace {

using codec::CodecError;
using test::build;
using test::Bytes;
using test::hex;
using test::operator+;

// Puts the length prefix in front of a payload, lowest byte first: 300 bytes, 0x12c, give 2c 01 00
// 00. The length does not include the prefix itself.
Bytes framed(const Bytes& payload) {
  Bytes out(4);
  const auto n = static_cast<std::uint32_t>(payload.size());
  out[0] = static_cast<std::uint8_t>(n), out[1] = static_cast<std::uint8_t>(n >> 8);
  out[2] = static_cast<std::uint8_t>(n >> 16), out[3] = static_cast<std::uint8_t>(n >> 24);
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Decodes one complete frame holding `payload`; the codec's text on failure.
std::expected<PluginToCore, std::string> decode(const Bytes& payload) {
  const Bytes f = framed(payload);
  auto r = codec::decode_frame(f);
  // There are three outcomes: an error, an empty optional when bytes are missing, or a message
  // with the number of bytes used. The frame here is complete, so an empty optional is turned into
  // a failure text as well.
  if (!r) {
    return std::unexpected(codec::describe_codec_error(r.error()));
  }
  if (!*r) {
    return std::unexpected("need more bytes");
  }
  // The count covers prefix and payload together. A caller moves on by this number, so it must
  // match the frame even if the message ended earlier inside the payload.
  EXPECT_EQ((*r)->used, f.size());
  return std::move((*r)->message);
}

// Adds the words describe_codec_error puts in front of a Malformed error's detail, so the tables
// below list the detail alone.
std::string malformed(std::string_view detail) { return "malformed payload: " + std::string(detail); }

// The unknown-variant text lists the message kinds in this order. Adding or moving a kind changes
// the text, and with it this constant.
const std::string kMessageNames =
    "`Hello`, `State`, `PttDown`, `PttUp`, `Ping`, `SetSetting`, `ShowSettings`, `InstructorCommand`, "
    "`NavigatorPlan`, `Shutdown`";

// Fewer than four bytes are no error but a request for more. Once the prefix is there, its length
// is judged at once: 01 00 40 00 is 0x400001 or 4194305, one over the limit.
TEST(Frame, PrefixAndLimit) {
  EXPECT_FALSE(codec::decode_frame(Bytes{}).value().has_value());
  EXPECT_FALSE(codec::decode_frame(hex("05 00 00")).value().has_value());
  // Refused on the four prefix bytes alone.
  auto big = codec::decode_frame(hex("01 00 40 00"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, CodecError::Kind::FrameTooLarge);
  EXPECT_EQ(codec::describe_codec_error(big.error()), "frame of 4194305 bytes exceeds the 4194304 byte limit");
  auto huge = codec::decode_frame(hex("ff ff ff ff"));
  ASSERT_FALSE(huge);
  // The length is kept as an unsigned 32-bit value, so the largest prefix stays 4294967295 and
  // does not turn negative.
  EXPECT_EQ(huge.error().length, 0xffffffffu);
  // Exactly the limit with nothing behind the prefix yet: wait for the payload.
  EXPECT_FALSE(codec::decode_frame(hex("00 00 40 00 81")).value().has_value());
}

TEST(Frame, PayloadOfExactlyTheLimitDecodes) {
  const auto with_value = [](std::size_t n) {
    return build([&](Writer& w) {
      w.map_header(3);
      w.str("type"), w.str("SetSetting");
      w.str("key"), w.str("k");
      // str32 writes a five-byte header whatever the length, so the overhead measured with an
      // empty string also holds for the large one. A writer that picked the smallest header would
      // make the payload miss the limit by a few bytes.
      w.str("value"), w.str32(std::string(n, 'x'));
    });
  };
  const std::size_t overhead = with_value(0).size();
  const Bytes payload = with_value(codec::MAX_FRAME_BYTES - overhead);
  ASSERT_EQ(payload.size(), codec::MAX_FRAME_BYTES);
  auto m = decode(payload);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(std::get<SetSetting>(*m).value.size(), codec::MAX_FRAME_BYTES - overhead);
}

// The buffer holds one whole frame and the first two bytes of the next, as a read from a stream
// may leave it. Decoding takes one frame, and the caller goes on from the used count.
TEST(Frame, SeveralFramesInOneBufferAndSplitFrames) {
  const Bytes ping = build([](Writer& w) {
    w.map_header(2);
    w.str("type"), w.str("Ping");
    w.str("nonce"), w.uint(7);
  });
  Bytes buffer = framed(ping);
  const std::size_t first = buffer.size();
  const Bytes second = framed(ping);
  buffer.insert(buffer.end(), second.begin(), second.begin() + 2);

  auto r = codec::decode_frame(buffer);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->used, first);
  EXPECT_EQ(std::get<Ping>((*r)->message).nonce, 7u);
  const auto rest = std::span(buffer).subspan(first);
  EXPECT_FALSE(codec::decode_frame(rest).value().has_value());

  // Every proper prefix of a frame asks for more; the whole frame decodes.
  for (std::size_t n = 0; n < first; ++n) {
    auto part = codec::decode_frame(std::span(buffer).first(n));
    ASSERT_TRUE(part) << n;
    EXPECT_FALSE(part->has_value()) << n;
  }
}

// The prefix decides where a frame ends, not the message. decode() checks that the used count
// includes the three extra bytes; if it did not, the next frame would be read from the middle of
// this one.
TEST(Frame, ExtraBytesInsidePayloadAreUsedUp) {
  Bytes payload = build([](Writer& w) {
    w.map_header(2);
    w.str("type"), w.str("Ping");
    w.str("nonce"), w.uint(9);
  });
  payload.insert(payload.end(), {0xc1, 0xff, 0x00});  // not even MessagePack: never looked at
  auto m = decode(payload);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(std::get<Ping>(*m).nonce, 9u);
}

// The prefix is right in these cases, so running out of bytes inside the payload is an error here
// and not a reason to wait for more. Counts far larger than the payload are refused in the same
// way.
TEST(Frame, ByteLevelFaultsAreMalformed) {
  const char* cases[] = {
      "",                          // no value at all
      "82 a4 74 79 70 65",         // ends inside the map
      "c1",                        // never-used marker
      "81 a4 74 79 70 65 db ff ff ff ff 41",  // str32 longer than the payload
      "dd ff ff ff ff",            // array32 count far beyond the bytes left
      "df 7f ff ff ff 00",         // map32 likewise
      "92 a4 50 69 6e 67",         // array form ends before its second element
  };
  for (const char* c : cases) {
    auto r = codec::decode_frame(framed(hex(c)));
    ASSERT_FALSE(r) << c;
    EXPECT_EQ(r.error().kind, CodecError::Kind::Malformed) << c;
    // The detail after the colon is left open, because these cases are about the kind of error and
    // not its wording.
    EXPECT_THAT(codec::describe_codec_error(r.error()), testing::StartsWith("malformed payload: ")) << c;
  }
}

// The limit is 1,023 levels, and a value under an unknown key counts towards it although it is
// skipped. 1 map plus 1022 arrays is just allowed; one array more is level 1,024 and refused.
TEST(Frame, NestingBudget) {
  // The message map is level 1; `arrays` nested arrays sit under an unknown key.
  const auto nested = [](std::size_t arrays) {
    return build([&](Writer& w) {
      w.map_header(3);
      w.str("type"), w.str("Ping");
      w.str("deep");
      for (std::size_t i = 0; i < arrays; ++i) {
        // Each array holds the next one and the innermost is empty, so n arrays add exactly n
        // levels.
        w.array_header(i + 1 == arrays ? 0 : 1);
      }
      w.str("nonce"), w.uint(1);
    });
  };
  auto ok = decode(nested(1022));  // 1,023 levels in all
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(std::get<Ping>(*ok).nonce, 1u);
  EXPECT_EQ(decode(nested(1023)).error(), malformed("depth limit exceeded"));
  // Maps and extension values take a level too.
  const Bytes deep_ext = build([](Writer& w) {
    w.map_header(2);
    w.str("type"), w.str("Ping");
    w.str("deep");
    // The message map and these 1022 maps fill the 1,023 levels, so the extension value is the one
    // that goes over.
    for (int i = 0; i < 1022; ++i) w.map_header(1), w.str("k");
    w.ext(1, Bytes{0});
  });
  EXPECT_EQ(decode(deep_ext).error(), malformed("depth limit exceeded"));
}

// ---- the tag --------------------------------------------------------------

TEST(Tag, EveryFormSelectsTheKind) {
  struct Case {
    const char* what;
    Bytes payload;
  };
  const Case cases[] = {
      {"type first", build([](Writer& w) { w.map_header(2), w.str("type"), w.str("Ping"), w.str("nonce"), w.uint(7); })},
      {"type last", build([](Writer& w) { w.map_header(2), w.str("nonce"), w.uint(7), w.str("type"), w.str("Ping"); })},
      {"bin key and name",
       build([](Writer& w) { w.map_header(2), w.bin(Bytes{'t', 'y', 'p', 'e'}), w.bin(Bytes{'P', 'i', 'n', 'g'}),
                             w.str("nonce"), w.uint(7); })},
      {"map16 header", build([](Writer& w) { w.map16(2), w.str("type"), w.str("Ping"), w.str("nonce"), w.uint(7); })},
      {"array form", build([](Writer& w) { w.array_header(2), w.str("Ping"), w.uint(7); })},
      {"field by index", build([](Writer& w) { w.map_header(2), w.str("type"), w.str("Ping"), w.uint(0), w.uint(7); })},
  };
  for (const auto& c : cases) {
    auto m = decode(c.payload);
    ASSERT_TRUE(m) << c.what << ": " << m.error();
    ASSERT_TRUE(std::holds_alternative<Ping>(*m)) << c.what;
    EXPECT_EQ(std::get<Ping>(*m).nonce, 7u) << c.what;
  }
}

// The tag has to be a name, spelled exactly: "ping" is unknown. An integer is refused in any
// width, and the text shows its value but not its width, so uint16 and uint64 4 read alike. A
// second tag is refused even if it repeats the first, and an empty map and an empty array both
// count as lacking the tag.
TEST(Tag, Faults) {
  struct Case {
    const char* what;
    Bytes payload;
    std::string text;
  };
  const Case cases[] = {
      // A kind's position is no tag: no peer writes one, and {"type": 9} would be Shutdown.
      {"fixint tag", build([](Writer& w) { w.map_header(2), w.str("nonce"), w.uint(7), w.str("type"), w.uint(9); }),
       "invalid type: integer `9`, expected variant identifier"},
      {"uint16 tag", build([](Writer& w) { w.map_header(2), w.str("type"), w.u16(4), w.str("nonce"), w.uint(7); }),
       "invalid type: integer `4`, expected variant identifier"},
      {"uint64 tag", build([](Writer& w) { w.map_header(2), w.str("type"), w.u64(4), w.str("nonce"), w.uint(7); }),
       "invalid type: integer `4`, expected variant identifier"},
      {"array form, index tag", build([](Writer& w) { w.array16(2), w.uint(4), w.i64(7); }),
       "invalid type: integer `4`, expected variant identifier"},
      {"index 10", build([](Writer& w) { w.map_header(2), w.str("nonce"), w.uint(7), w.str("type"), w.uint(10); }),
       "invalid type: integer `10`, expected variant identifier"},
      {"lower-case name", build([](Writer& w) { w.map_header(2), w.str("type"), w.str("ping"), w.str("nonce"), w.uint(7); }),
       "unknown variant `ping`, expected one of " + kMessageNames},
      {"no type", build([](Writer& w) { w.map_header(1), w.str("nonce"), w.uint(7); }), "missing field `type`"},
      {"empty map", build([](Writer& w) { w.map_header(0); }), "missing field `type`"},
      {"type twice", build([](Writer& w) { w.map_header(3), w.str("type"), w.str("Ping"), w.str("type"), w.str("Ping"), w.str("nonce"), w.uint(1); }),
       "duplicate field `type`"},
      {"empty array", build([](Writer& w) { w.array_header(0); }), "missing field `type`"},
      {"signed tag", build([](Writer& w) { w.map_header(1), w.str("type"), w.i8(4); }),
       "invalid type: integer `4`, expected variant identifier"},
      {"float tag", build([](Writer& w) { w.map_header(1), w.str("type"), w.f64(4.0); }),
       "invalid type: floating point `4.0`, expected variant identifier"},
      {"nil tag", build([](Writer& w) { w.map_header(1), w.str("type"), w.nil(); }),
       "invalid type: unit value, expected variant identifier"},
      {"bool tag", build([](Writer& w) { w.map_header(1), w.str("type"), w.boolean(true); }),
       "invalid type: boolean `true`, expected variant identifier"},
      {"map tag", build([](Writer& w) { w.map_header(1), w.str("type"), w.map_header(0); }),
       "invalid type: map, expected variant identifier"},
      {"top-level string", build([](Writer& w) { w.str("Ping"); }),
       "invalid type: string \"Ping\", expected internally tagged enum PluginToCore"},
      {"top-level integer", build([](Writer& w) { w.uint(4); }),
       "invalid type: integer `4`, expected internally tagged enum PluginToCore"},
      {"top-level nil", build([](Writer& w) { w.nil(); }),
       "invalid type: unit value, expected internally tagged enum PluginToCore"},
      {"bad tag before truncated data",
       [] {
         // The map announces two entries but ends after the key "nonce". The unknown name is still
         // what gets reported, so the tag's fault comes before the truncation behind it.
         Bytes b = build([](Writer& w) { w.map_header(2), w.str("type"), w.str("Nope"), w.str("nonce"); });
         return b;
       }(),
       "unknown variant `Nope`, expected one of " + kMessageNames},
  };
  for (const auto& c : cases) {
    auto m = decode(c.payload);
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error(), malformed(c.text)) << c.what;
  }
}

// ---- message fields ---------------------------------------------------------

TEST(Messages, DecodeEachKind) {
  auto hello = decode(build([](Writer& w) {
    w.map_header(7);
    w.str("type"), w.str("Hello");
    w.str("protocol_version"), w.i64(24);
    w.str("xplane_version"), w.i64(120400);
    w.str("sdk_version"), w.i64(411);
    w.str("platform"), w.str("windows");
    w.str("build"), w.str("ignored");
    w.str("token"), w.str(std::string(64, 'a'));
  }));
  ASSERT_TRUE(hello) << hello.error();
  const auto& h = std::get<Hello>(*hello);
  EXPECT_EQ(h.protocol_version, 24);
  EXPECT_EQ(h.xplane_version, 120400);
  EXPECT_EQ(h.sdk_version, 411);
  EXPECT_EQ(h.platform, "windows");
  EXPECT_EQ(h.token, std::string(64, 'a'));

  auto up = decode(build([](Writer& w) {
    w.map_header(3), w.str("type"), w.str("PttUp"), w.str("channel"), w.str("com2"), w.str("held_ms"), w.i64(1200);
  }));
  ASSERT_TRUE(up) << up.error();
  EXPECT_EQ(std::get<PttUp>(*up).channel, PttChannel::Com2);
  EXPECT_EQ(std::get<PttUp>(*up).held_ms, 1200u);

  auto down = decode(build([](Writer& w) {
    w.map_header(2), w.str("type"), w.str("PttDown"), w.str("channel");
    w.map_header(1), w.uint(2), w.nil();  // the one-entry map form with an index key
  }));
  ASSERT_TRUE(down) << down.error();
  EXPECT_EQ(std::get<PttDown>(*down).channel, PttChannel::Interphone);

  auto plan = decode(build([](Writer& w) {
    w.map_header(3), w.str("type"), w.str("NavigatorPlan");
    w.str("entries"), w.array_header(1);
    w.map_header(5), w.str("nav_type"), w.i64(1), w.str("ident"), w.str("SAEZ"), w.str("altitude_ft"), w.i64(67),
        w.str("latitude_deg"), w.f64(-34.8222), w.str("longitude_deg"), w.f64(-58.5358);
    w.str("active_index"), w.fixint(-1);
  }));
  ASSERT_TRUE(plan) << plan.error();
  const auto& p = std::get<NavigatorPlan>(*plan);
  ASSERT_EQ(p.entries.size(), 1u);
  EXPECT_EQ(p.entries[0].ident, "SAEZ");
  EXPECT_EQ(p.entries[0].altitude_ft, 67);
  EXPECT_DOUBLE_EQ(p.entries[0].longitude_deg, -58.5358);
  EXPECT_EQ(p.active_index, -1);

  // A plan without entries is valid, and goes with an active index of -1.
  auto empty_plan = decode(build([](Writer& w) {
    w.map_header(3), w.str("type"), w.str("NavigatorPlan"), w.str("entries"), w.array_header(0), w.str("active_index"),
        w.fixint(-1);
  }));
  ASSERT_TRUE(empty_plan) << empty_plan.error();

  auto shutdown = decode(build([](Writer& w) {
    w.map_header(2), w.str("type"), w.str("Shutdown"), w.str("reason"), w.str("x");
  }));
  ASSERT_TRUE(shutdown) << shutdown.error();
  EXPECT_TRUE(std::holds_alternative<Shutdown>(*shutdown));

  // A kind without fields ignores whatever else is in the map, even a uint16 key. The same key in
  // a Ping is refused, as FieldFaults shows.
  auto show = decode(build([](Writer& w) { w.map_header(2), w.str("type"), w.str("ShowSettings"), w.u16(0), w.nil(); }));
  ASSERT_TRUE(show) << show.error();
  EXPECT_TRUE(std::holds_alternative<ShowSettings>(*show));

  // A string field accepts bin as long as the bytes are valid UTF-8; FieldFaults has the opposite
  // case with the byte ff.
  auto set = decode(build([](Writer& w) {
    w.map_header(3), w.str("type"), w.str("SetSetting"), w.str("key"), w.str("language"), w.str("value"),
        w.bin(Bytes{'e', 's'});
  }));
  ASSERT_TRUE(set) << set.error();
  EXPECT_EQ(std::get<SetSetting>(*set).value, "es");

  // In array form the kind's name is the first element and its fields follow in order, without
  // keys.
  auto cmd = decode(build([](Writer& w) {
    w.array_header(2), w.str("InstructorCommand"), w.str("start:circuit");
  }));
  ASSERT_TRUE(cmd) << cmd.error();
  EXPECT_EQ(std::get<InstructorCommand>(*cmd).command, "start:circuit");
}

// "invalid type" means the wrong sort of value, "invalid value" the right sort but out of range:
// -5 for a u32 is a value fault, a number for a string is a type fault. Lengths in array form
// leave out the tag, so a Hello of four elements is reported as length 3. A channel index is
// accepted as the key of a one-entry map but not as a bare integer.
TEST(Messages, FieldFaults) {
  struct Case {
    const char* what;
    Bytes payload;
    std::string text;
  };
  const std::string channels = "one of `com1`, `com2`, `interphone`";
  const Case cases[] = {
      {"channel in capitals",
       build([](Writer& w) { w.map_header(3), w.str("type"), w.str("PttUp"), w.str("channel"), w.str("COM2"), w.str("held_ms"), w.uint(1); }),
       "unknown variant `COM2`, expected " + channels},
      {"negative held_ms",
       build([](Writer& w) { w.map_header(3), w.str("type"), w.str("PttUp"), w.str("channel"), w.str("com2"), w.str("held_ms"), w.i64(-5); }),
       "invalid value: integer `-5`, expected u32"},
      {"channel index 3",
       build([](Writer& w) { w.map_header(2), w.str("type"), w.str("PttDown"), w.str("channel"), w.map_header(1), w.uint(3), w.nil(); }),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"channel as bare integer",
       build([](Writer& w) { w.map_header(2), w.str("type"), w.str("PttDown"), w.str("channel"), w.uint(0); }),
       "invalid type: integer `0`, expected string or map"},
      {"Hello without platform",
       build([](Writer& w) {
         // The other four fields are present, so the missing platform is the single fault.
         w.map_header(5), w.str("type"), w.str("Hello"), w.str("protocol_version"), w.uint(24), w.str("xplane_version"),
             w.uint(1), w.str("sdk_version"), w.uint(1), w.str("token"), w.str("t");
       }),
       "missing field `platform`"},
      {"Hello as a short array",
       build([](Writer& w) { w.array_header(4), w.str("Hello"), w.uint(24), w.uint(1), w.uint(1); }),
       "invalid length 3, expected struct variant PluginToCore::Hello with 5 elements"},
      {"Ping as an array of one",
       build([](Writer& w) { w.array_header(1), w.str("Ping"); }),
       "invalid length 0, expected struct variant PluginToCore::Ping with 1 element"},
      {"Ping with two fields in array form",
       build([](Writer& w) { w.array_header(3), w.str("Ping"), w.uint(1), w.uint(2); }),
       "invalid length 2, expected 1 element in sequence"},
      {"integer setting value",
       build([](Writer& w) { w.map_header(3), w.str("type"), w.str("SetSetting"), w.str("key"), w.str("k"), w.str("value"), w.uint(1); }),
       "invalid type: integer `1`, expected a string"},
      {"negative nonce",
       build([](Writer& w) { w.map_header(2), w.str("type"), w.str("Ping"), w.str("nonce"), w.i64(-1); }),
       "invalid value: integer `-1`, expected u64"},
      {"nonce twice",
       build([](Writer& w) { w.map_header(3), w.str("type"), w.str("Ping"), w.str("nonce"), w.uint(1), w.str("nonce"), w.uint(1); }),
       "duplicate field `nonce`"},
      {"uint16 field key",
       build([](Writer& w) { w.map_header(2), w.str("type"), w.str("Ping"), w.u16(0), w.uint(1); }),
       "invalid type: integer `0`, expected field identifier"},
      {"entry not a record",
       build([](Writer& w) {
         // The fault lies in an entry, and the text names the entry's type and not the message's.
         w.map_header(3), w.str("type"), w.str("NavigatorPlan"), w.str("entries"), w.array_header(1), w.str("x"),
             w.str("active_index"), w.uint(0);
       }),
       "invalid type: string \"x\", expected struct NavigatorEntry"},
      {"protocol_version above u16",
       build([](Writer& w) {
         // 65536 is one above the largest u16, and is refused instead of wrapping round to 0.
         w.map_header(6), w.str("type"), w.str("Hello"), w.str("protocol_version"), w.i64(65536), w.str("xplane_version"),
             w.uint(1), w.str("sdk_version"), w.uint(1), w.str("platform"), w.str("windows"), w.str("token"), w.str("t");
       }),
       "invalid value: integer `65536`, expected u16"},
      {"non-UTF-8 bin text",
       build([](Writer& w) { w.map_header(2), w.str("type"), w.str("InstructorCommand"), w.str("command"), w.bin(Bytes{0xff}); }),
       "invalid value: byte array, expected a string"},
  };
  for (const auto& c : cases) {
    auto m = decode(c.payload);
    ASSERT_FALSE(m) << c.what;
    EXPECT_EQ(m.error(), malformed(c.text)) << c.what;
  }
}

// A nonce sent as a signed 64-bit integer decodes to the same unsigned value from 0 up to the
// largest int64, with 2 to the power 40 as a value that does not fit 32 bits. FieldFaults covers
// -1, which is refused.
TEST(Messages, PingNonceWrittenAsInt64) {
  for (std::int64_t nonce : {std::int64_t{0}, std::int64_t{1} << 40, INT64_MAX}) {
    auto m = decode(build([&](Writer& w) { w.map_header(2), w.str("type"), w.str("Ping"), w.str("nonce"), w.i64(nonce); }));
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(std::get<Ping>(*m).nonce, static_cast<std::uint64_t>(nonce));
  }
}

// ---- encoding -------------------------------------------------------------

Bytes encoded(const CoreToPlugin& m) {
  auto f = codec::encode_frame(m);
  EXPECT_TRUE(f);
  return f ? *f : Bytes{};
}

TEST(Encode, GoldenPong) {
  // Written out as bytes and not built with Writer, so this case does not depend on the helper the
  // others use. The prefix 12 is 18: one byte of map header, 5 for "type", 5 for "Pong", 6 for
  // "nonce" and 1 for the value.
  EXPECT_EQ(encoded(Pong{5}), hex("12 00 00 00  82 a4 74 79 70 65 a4 50 6f 6e 67 a5 6e 6f 6e 63 65 05"));
}

TEST(Encode, FieldsInDeclarationOrderWithSmallestHeaders) {
  // A default Ready already carries the version, the protocol number and the capabilities, so a
  // change to those defaults has to be made here as well.
  EXPECT_EQ(encoded(Ready{}),
            framed(build([](Writer& w) {
              w.map_header(4), w.str("type"), w.str("Ready"), w.str("core_version"), w.str("2.41.0-beta"),
                  w.str("protocol_version"), w.uint(24), w.str("capabilities"), w.array_header(4), w.str("ipc"),
                  w.str("settings"), w.str("instructor"), w.str("traffic");
            })));
  // The error code goes out as a lower-case name, not as a number.
  EXPECT_EQ(encoded(Error{ErrorCode::Malformed, "bad", false}),
            framed(build([](Writer& w) {
              w.map_header(4), w.str("type"), w.str("Error"), w.str("code"), w.str("malformed"), w.str("message"),
                  w.str("bad"), w.str("recoverable"), w.boolean(false);
            })));
  // A message without fields is still a map, with the tag as its one entry. The a8 is the header
  // of an eight-byte string, the name added behind it.
  EXPECT_EQ(encoded(AtisStop{}), framed(hex("81 a4 74 79 70 65 a8") + [] {
              Bytes b;
              for (char c : std::string("AtisStop")) b.push_back(static_cast<std::uint8_t>(c));
              return b;
            }()));
}

TEST(Encode, NumberAndByteWidths) {
  // pcm of 300 bytes is bin16; index -1 is a negative fixint.
  const Bytes chunk = encoded(AudioChunk{1, Bytes(300, 0)});
  // The key "pcm", the bin16 marker c5 and the length 01 2c, which is 300. MessagePack lengths
  // have the highest byte first, unlike the frame's own prefix.
  const Bytes bin16_header = hex("a3 70 63 6d c5 01 2c");
  EXPECT_NE(std::search(chunk.begin(), chunk.end(), bin16_header.begin(), bin16_header.end()), chunk.end());

  struct Case {
    std::int64_t value;
    const char* bytes;
  };
  // The values sit on both sides of each change of width. From 0 up the unsigned forms are used,
  // so 128 is cc 80 and not a signed 16-bit number. Below -32 the signed forms begin: -33 takes
  // one byte after its marker, -129 two.
  const Case cases[] = {
      {0, "00"},           {127, "7f"},          {128, "cc 80"},           {255, "cc ff"},
      {256, "cd 01 00"},   {65535, "cd ff ff"},  {65536, "ce 00 01 00 00"}, {4294967296, "cf 00 00 00 01 00 00 00 00"},
      {-1, "ff"},          {-32, "e0"},          {-33, "d0 df"},           {-128, "d0 80"},
      {-129, "d1 ff 7f"},  {-32768, "d1 80 00"}, {-32769, "d2 ff ff 7f ff"}, {-2147483649, "d3 ff ff ff ff 7f ff ff ff"},
  };
  for (const auto& c : cases) {
    const Bytes frame = encoded(SimWrite{"d", -1, c.value});
    const Bytes tail = hex(c.bytes);
    // std::equal below takes its length from the tail alone, so a shorter frame has to stop the
    // test here before it would be read past its start.
    ASSERT_GE(frame.size(), tail.size());
    // The value is the last field of SimWrite, so comparing backwards from the end of the frame
    // meets its bytes without working out where they start.
    EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), frame.rbegin())) << c.value;
  }
  const Bytes index = encoded(SimWrite{"d", -1, 0});
  // The key "index" as a five-byte string, followed by ff, which is -1 in one byte.
  const Bytes index_entry = hex("a5 69 6e 64 65 78 ff");
  EXPECT_NE(std::search(index.begin(), index.end(), index_entry.begin(), index_entry.end()), index.end());
}

// An optional without a value is left out with its key and not sent as nil, and the map header has
// to count what is left: 2 entries with the tag for an empty status, 3 once efb_waiting is set.
TEST(Encode, CoreStatusLeavesOutAbsentOptionals) {
  EXPECT_EQ(encoded(CoreStatus{}), framed(build([](Writer& w) {
              w.map_header(2), w.str("type"), w.str("CoreStatus"), w.str("api_key_present"), w.boolean(false);
            })));
  CoreStatus s;
  s.efb_waiting = 3;
  EXPECT_EQ(encoded(s), framed(build([](Writer& w) {
              w.map_header(3), w.str("type"), w.str("CoreStatus"), w.str("api_key_present"), w.boolean(false),
                  w.str("efb_waiting"), w.uint(3);
            })));
}

// The audio alone fills the limit, so the header and field names take the payload over it. The
// error gives the payload's length, which is therefore larger than the limit and not equal to it.
TEST(Encode, OversizedPayloadIsRefused) {
  auto r = codec::encode_frame(AudioChunk{0, Bytes(codec::MAX_FRAME_BYTES, 0)});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CodecError::Kind::FrameTooLarge);
  EXPECT_GT(r.error().length, codec::MAX_FRAME_BYTES);
}

// The failed-encoding text is checked on a directly made error, with no message that has to fail
// first.
TEST(Encode, ErrorTexts) {
  EXPECT_EQ(codec::describe_codec_error(CodecError::encode_failed("x")), "could not encode message: x");
  EXPECT_EQ(codec::describe_codec_error(CodecError::malformed("y")), "malformed payload: y");
}

// ---- the token ------------------------------------------------------------

TEST(Token, Comparison) {
  const std::string token(64, 'a');
  std::string last = token;
  last.back() = 'b';
  std::string first = token;
  first.front() = 'b';
  EXPECT_TRUE(codec::token_matches(token, token));
  EXPECT_FALSE(codec::token_matches(last, token));
  EXPECT_FALSE(codec::token_matches(first, token));
  EXPECT_FALSE(codec::token_matches("", token));
  EXPECT_FALSE(codec::token_matches(token.substr(1), token));
  EXPECT_TRUE(codec::token_matches("", ""));
}

}  // namespace
}  // namespace avrel::ipc
