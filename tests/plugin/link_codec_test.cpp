// The link client's bytes: the field-list writer and its refusals, the flat
// reader, the control-message frames (read back by the core's codec and by
// python3-msgpack) and the decoding of every message the core sends.

#include <avrel/ipc/codec.hpp>
#include <avrel/plugin/field_list.hpp>
#include <avrel/plugin/link_messages.hpp>
#include <avrel/plugin/msgpack_reader.hpp>
#include <avrel/plugin/msgpack_writer.hpp>
#include <avrel/plugin/state_encoding.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/linux_peer.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace avrel::plugin {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string hex(const Bytes& b) {
  std::string out;
  char two[4];
  for (std::uint8_t c : b) {
    std::snprintf(two, sizeof two, "%02x", c);
    out += two;
  }
  return out;
}

Bytes unhex(std::string_view h) {
  Bytes out;
  std::string digits;
  for (char c : h) {
    if (c != ' ') digits += c;
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

Bytes frame_of(const ipc::Frame& f) {
  EXPECT_TRUE(f.has_value()) << (f ? "" : f.error());
  return f ? *f : Bytes{};
}

// python3-msgpack as an independent reader of one frame.
nlohmann::ordered_json python_reads(const Bytes& frame) {
  static int counter = 0;
  const auto path = std::filesystem::temp_directory_path() /
                    ("plugin-link-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
  const std::string command = std::string("/usr/bin/python3 ") + AVREL_PLUGIN_DECODER + " " + path.string();
  std::FILE* pipe = avrel::test::open_peer(command);
  EXPECT_NE(pipe, nullptr);
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  EXPECT_EQ(avrel::test::close_peer(pipe), 0) << "python3-msgpack could not read the frame " << hex(frame);
  std::filesystem::remove(path);
  return nlohmann::ordered_json::parse(out);
}

// ---- writer -------------------------------------------------------------------

TEST(FieldListWriter, WritesHeadersKindsAndArraysInTheFixedSubset) {
  ipc::FieldList empty;
  EXPECT_EQ(hex(ipc::encode_map(empty).value()), "80");

  for (const auto& [count, head] : {std::pair{15, std::string("8f")}, std::pair{16, std::string("de0010")}}) {
    ipc::FieldList l;
    for (int i = 0; i < count; ++i) l.add_int("k", i);
    EXPECT_EQ(hex(ipc::encode_map(l).value()).substr(0, head.size()), head) << count;
  }

  ipc::FieldList l;
  ipc::Field two;
  two.key = "b";
  two.kind = ipc::FieldKind::boolean;
  two.integer = 2;  // any non-zero slot is true
  l.push(two);
  l.add_optional_float("o", false, 1.0F);
  l.add_optional_float("p", true, 0.5F);
  l.add_nil("n");
  ipc::FieldList inner;
  inner.add_text("x", "y");
  l.add_map("m", inner);
  l.add_map_array("ma", std::vector<ipc::FieldList>{inner, empty});
  const std::int32_t ints[] = {-1, 128};
  l.add_int_array("ia", ints, 2);
  const std::uint8_t flags[] = {1, 0};
  l.add_bool_array("ba", flags, 2);
  l.add_float_array("fa", nullptr, 0);
  l.add_text("k", "a");
  l.add_text("k", "b");  // a key added twice is written twice
  EXPECT_EQ(hex(ipc::encode_map(l).value()),
            "8b"
            "a162c3"
            "a16fc0"
            "a170cb3fe0000000000000"
            "a16ec0"
            "a16d81a178a179"
            "a26d619281a178a17980"
            "a26961" "92ff" "d30000000000000080"
            "a2626192c3c2"
            "a2666190"
            "a16ba161"
            "a16ba162");

  std::vector<float> sixteen(16, 1.0F);
  ipc::FieldList f;
  f.add_float_array("f", sixteen.data(), sixteen.size());
  const Bytes bytes = ipc::encode_map(f).value();
  EXPECT_EQ(hex(bytes).substr(0, 10), "81a166dc00");
  EXPECT_EQ(bytes.size(), 1u + 2u + 3u + 16u * 9u);
}

// A length that does not fit the header would corrupt the whole frame, so texts,
// maps and arrays beyond the subset's longest forms are refused instead.
TEST(FieldListWriter, RefusesWhatTheLongestFormsCannotHold) {
  const std::string longest(65'535, 'x');
  const std::string too_long(65'536, 'x');
  Bytes out;
  EXPECT_TRUE(ipc::write_str(out, longest));
  EXPECT_EQ(hex(Bytes(out.begin(), out.begin() + 3)), "daffff");
  out.clear();
  EXPECT_FALSE(ipc::write_str(out, too_long));
  EXPECT_TRUE(out.empty());

  ipc::FieldList l;
  l.add_text("value", too_long);
  const auto refused = ipc::encode_map(l);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "the field value holds 65536 bytes of text, more than the link's 65535-byte limit.");

  ipc::FieldList outer;
  outer.add_map("inner", l);  // the refusal travels up to the message
  EXPECT_FALSE(ipc::encode_map(outer).has_value());

  std::vector<std::int32_t> many(65'536, 1);
  ipc::FieldList arrays;
  arrays.add_int_array("a", many.data(), many.size());
  EXPECT_FALSE(ipc::encode_map(arrays).has_value());

  EXPECT_FALSE(ipc::encode_set_setting("pilot_name", too_long).has_value());
  EXPECT_FALSE(ipc::encode_instructor_command(too_long).has_value());

  ipc::MsgpackWriter w;
  w.begin_map(1);
  w.text("k");
  w.text(too_long);
  EXPECT_FALSE(w.ok());
  ipc::MsgpackWriter big;
  big.begin_array(65'536);
  EXPECT_FALSE(big.ok());
  // A State carrying such a text is not sent at all rather than sent corrupt.
  EXPECT_TRUE(ipc::encode_state(simdata::SimSample{}, too_long, "N1").empty());
  EXPECT_FALSE(ipc::encode_state(simdata::SimSample{}, "C172", "N1").empty());
}

// ---- control messages -----------------------------------------------------------

TEST(ControlMessages, AreTheExpectedFrames) {
  EXPECT_EQ(hex(frame_of(ipc::encode_ptt_down(0))),
            "1b000000" "82a474797065a7507474446f776e" "a76368616e6e656ca4636f6d31");
  EXPECT_EQ(hex(frame_of(ipc::encode_shutdown())), "0f00000081a474797065a853687574646f776e");
  const Bytes up = frame_of(ipc::encode_ptt_up(2, 1500));
  EXPECT_EQ(up.size(), 4u + 48u);
  EXPECT_EQ(hex(up), "30000000" "83a474797065a550747455" "70" "a76368616e6e656caa696e746572" "70686f6e65"
                     "a768656c645f6d73d300000000000005dc");
}

TEST(ControlMessages, ChannelsVersionsAndEmptyTexts) {
  EXPECT_EQ(frame_of(ipc::encode_ptt_down(7)), frame_of(ipc::encode_ptt_down(0)));
  EXPECT_STREQ(ipc::channel_name(1), "com2");
  EXPECT_STREQ(ipc::channel_name(2), "interphone");
  EXPECT_STREQ(ipc::channel_name(-3), "com1");
  const std::string setting = hex(frame_of(ipc::encode_set_setting("voice", "")));
  EXPECT_TRUE(setting.ends_with("a576616c7565a0"));
  const std::string hello = hex(frame_of(ipc::encode_hello(24, -1, 411, "linux", "t")));
  EXPECT_NE(hello.find("b070726f746f636f6c5f76657273696f6e18"), std::string::npos);  // protocol_version 24
  EXPECT_NE(hello.find("ae78706c616e655f76657273696f6eff"), std::string::npos);      // xplane_version -1
}

// Every frame the plug-in writes is read by the core's own codec and by an
// independent MessagePack reader, with the same values.
TEST(ControlMessages, AreReadByTheCoreAndByAnIndependentReader) {
  namespace core = avrel::ipc;
  const std::string token(64, 'f');
  struct Case {
    Bytes frame;
    std::size_t index;  // in the core's PluginToCore
    const char* json;
  };
  const std::vector<Case> cases = {
      {frame_of(ipc::encode_hello(24, 12100, 411, "linux", token)), 0,
       R"({"type":"Hello","protocol_version":24,"xplane_version":12100,"sdk_version":411,"platform":"linux","token":"ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"})"},
      {frame_of(ipc::encode_ptt_down(1)), 2, R"({"type":"PttDown","channel":"com2"})"},
      {frame_of(ipc::encode_ptt_up(2, 1500)), 3, R"({"type":"PttUp","channel":"interphone","held_ms":1500})"},
      {frame_of(ipc::encode_ping(9'000'000'000)), 4, R"({"type":"Ping","nonce":9000000000})"},
      {frame_of(ipc::encode_set_setting("traffic", "busy")), 5,
       R"({"type":"SetSetting","key":"traffic","value":"busy"})"},
      {frame_of(ipc::encode_show_settings()), 6, R"({"type":"ShowSettings"})"},
      {frame_of(ipc::encode_instructor_command("start:circuits")), 7,
       R"({"type":"InstructorCommand","command":"start:circuits"})"},
      {frame_of(ipc::encode_shutdown()), 9, R"({"type":"Shutdown"})"},
  };
  for (const Case& c : cases) {
    const auto decoded = core::codec::decode_frame(c.frame);
    ASSERT_TRUE(decoded.has_value()) << core::codec::describe_codec_error(decoded.error());
    ASSERT_TRUE(decoded->has_value());
    EXPECT_EQ((*decoded)->used, c.frame.size());
    EXPECT_EQ((*decoded)->message.index(), c.index) << c.json;
    if (avrel::test::LINUX_PEERS) {
      EXPECT_EQ(python_reads(c.frame).dump(), nlohmann::ordered_json::parse(c.json).dump());
    }
  }
  const auto hello = core::codec::decode_frame(cases[0].frame);
  const auto& h = std::get<core::Hello>((*hello)->message);
  EXPECT_EQ(h.protocol_version, 24);
  EXPECT_EQ(h.sdk_version, 411);
  EXPECT_EQ(h.token, token);
  const auto up = core::codec::decode_frame(cases[2].frame);
  EXPECT_EQ(std::get<core::PttUp>((*up)->message).channel, core::PttChannel::Interphone);
  EXPECT_EQ(std::get<core::PttUp>((*up)->message).held_ms, 1500u);
  AVREL_NEEDS_LINUX_PEER("python3 with python3-msgpack, the independent reader");
}

// ---- reader -----------------------------------------------------------------------

TEST(FlatReader, AcceptsWhatTheCoreWritesAndRefusesTheRest) {
  struct Case {
    const char* bytes;
    bool ok;
  };
  const Case cases[] = {
      {"80", true},
      {"", false},
      {"90", false},                        // an array at the top
      {"df00000000", false},                // map 32
      {"de00", false},                      // map 16 header cut short
      {"81a178cb3ff0000000000000", false},  // a float 64
      {"81a178ca3f800000", false},          // a float 32
      {"81a17880", false},                  // a nested map
      {"81a1789201a161", false},            // a list holding an integer
      {"81a178c600000005aabb", false},      // bin 32 running past the end
      {"81a178db00000001", false},          // str 32
      {"81a178dd00000000", false},          // array 32
      {"81a178d40100", false},              // fixext
      {"81a178c1", false},
      {"8101", false},                      // a key that is not a text
      {"81a178", false},                    // no value after the key
      {"82a17801", false},                  // an entry missing
      {"81a0c3", true},                     // the empty key
      {"81a17801ffff", true},               // bytes after the map are not read
  };
  for (const Case& c : cases) {
    ipc::DecodedFields f;
    const Bytes b = unhex(c.bytes);
    EXPECT_EQ(ipc::decode_map(b.empty() ? nullptr : b.data(), b.size(), f), c.ok) << c.bytes;
  }
}

TEST(FlatReader, FilesEachValueByItsKind) {
  // {"type": nil, "i": cf ff.., "a": d0 80, "b": cc 80, "t": true, "l": [], "m": ["x","y"],
  //  "bin": c4 02 0102, "n": -1, "d": 1, "d": 2, "e": 1, "e": "text", "w": d2 80000000}
  const Bytes b = unhex(
      "de000e"
      "a474797065c0"
      "a169cfffffffffffffffff"
      "a161d080"
      "a162cc80"
      "a174c3"
      "a16c90"
      "a16d92a178a179"
      "a362696ec4020102"
      "a16eff"
      "a16401" "a16402"
      "a16501" "a165a474657874"
      "a177d280000000");
  ipc::DecodedFields f;
  ASSERT_TRUE(ipc::decode_map(b.data(), b.size(), f));
  EXPECT_EQ(f.texts.at("type"), "");
  EXPECT_EQ(ipc::field_int(f, "i", 0), -1);
  EXPECT_EQ(ipc::field_int(f, "a", 0), -128);
  EXPECT_EQ(ipc::field_int(f, "b", 0), 128);
  EXPECT_EQ(ipc::field_int(f, "n", 0), -1);
  EXPECT_EQ(ipc::field_int(f, "w", 0), INT32_MIN);
  EXPECT_TRUE(f.booleans.at("t"));
  EXPECT_TRUE(f.text_lists.at("l").empty());
  EXPECT_EQ(f.text_lists.at("m"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(f.byte_strings.at("bin"), (Bytes{1, 2}));
  EXPECT_EQ(ipc::field_int(f, "d", 0), 2);  // the later value of one table wins
  EXPECT_EQ(ipc::field_int(f, "e", 0), 1);  // different kinds sit side by side
  EXPECT_EQ(ipc::field_text(f, "e", ""), "text");
  EXPECT_EQ(ipc::field_text(f, "absent", "fallback"), "fallback");
  EXPECT_EQ(ipc::field_int(f, "absent", 42), 42);
}

// ---- messages from the core --------------------------------------------------------

Bytes core_frame(const avrel::ipc::CoreToPlugin& m) {
  auto f = avrel::ipc::codec::encode_frame(m);
  EXPECT_TRUE(f.has_value());
  return f ? *f : Bytes{};
}

ipc::CoreMessage decode_one(const Bytes& frame) {
  ipc::CoreMessage m;
  bool ok = false;
  EXPECT_EQ(ipc::decode_core_message(frame.data(), frame.size(), m, ok), frame.size());
  EXPECT_TRUE(ok);
  return m;
}

// Bytes written by the core's own encoder, one case for each of the sixteen messages.
TEST(CoreMessages, DecodesEveryMessageTheCoreWrites) {
  namespace core = avrel::ipc;
  using ipc::CoreKind;
  const Bytes pcm = {0x01, 0x02, 0x03};

  auto ready = decode_one(core_frame(core::Ready{}));
  EXPECT_EQ(ready.kind, CoreKind::ready);
  EXPECT_EQ(ready.core_version, "2.41.0-beta");
  EXPECT_EQ(ready.protocol_version, 24);
  EXPECT_EQ(ready.capabilities, (std::vector<std::string>{"ipc", "settings", "instructor", "traffic"}));

  EXPECT_EQ(decode_one(core_frame(core::Pong{18'000'000'000'000'000'000ULL})).nonce, 18'000'000'000'000'000'000ULL);

  auto error = decode_one(core_frame(core::Error{core::ErrorCode::BadToken, "token mismatch", false}));
  EXPECT_EQ(error.kind, CoreKind::error);
  EXPECT_EQ(error.error_code, "bad_token");
  EXPECT_EQ(error.error_message, "token mismatch");

  auto start = decode_one(core_frame(core::TransmissionStart{core::PttChannel::Com2, 24'000, 4'800}));
  EXPECT_EQ(start.kind, CoreKind::transmission_start);
  EXPECT_EQ(start.channel, PttChannel::com2);
  EXPECT_EQ(start.expected_samples, 4'800u);
  auto chunk = decode_one(core_frame(core::AudioChunk{3, pcm}));
  EXPECT_EQ(chunk.kind, CoreKind::audio_chunk);
  EXPECT_EQ(chunk.sequence, 3u);
  EXPECT_EQ(chunk.pcm, pcm);
  auto end = decode_one(core_frame(core::TransmissionEnd{core::PttChannel::Interphone, 4}));
  EXPECT_EQ(end.end_channel, PttChannel::interphone);
  EXPECT_EQ(end.chunks, 4u);

  auto astart = decode_one(core_frame(core::AtisStart{core::PttChannel::Com2, 16'000, 9}));
  EXPECT_EQ(astart.kind, CoreKind::atis_start);
  EXPECT_EQ(astart.atis_channel, PttChannel::com2);
  EXPECT_EQ(astart.atis_sample_rate_hz, 16'000u);
  EXPECT_EQ(astart.sample_rate_hz, 24'000u);  // the radio's fields keep their initial values
  auto achunk = decode_one(core_frame(core::AtisChunk{0, pcm}));
  EXPECT_EQ(achunk.kind, CoreKind::atis_chunk);
  EXPECT_EQ(achunk.atis_pcm, pcm);
  EXPECT_TRUE(achunk.pcm.empty());
  auto aend = decode_one(core_frame(core::AtisEnd{core::PttChannel::Com1, 1}));
  EXPECT_EQ(aend.kind, CoreKind::atis_end);
  EXPECT_EQ(aend.atis_chunks, 1u);
  EXPECT_EQ(decode_one(core_frame(core::AtisStop{})).kind, CoreKind::atis_stop);

  auto write = decode_one(core_frame(core::SimWrite{"sim/cockpit/x", 3, -2'500}));
  EXPECT_EQ(write.kind, CoreKind::sim_write);
  EXPECT_EQ(write.dataref, "sim/cockpit/x");
  EXPECT_EQ(write.index, 3);
  EXPECT_EQ(write.value_milli, -2'500);
  auto restore = decode_one(core_frame(core::SimRestore{{"a", "b"}}));
  EXPECT_EQ(restore.kind, CoreKind::sim_restore);
  EXPECT_EQ(restore.datarefs, (std::vector<std::string>{"a", "b"}));
  auto transit = decode_one(core_frame(core::TransitEnded{"run-7"}));
  EXPECT_EQ(transit.kind, CoreKind::transit_ended);
  EXPECT_EQ(transit.run_id, "run-7");

  auto activity = decode_one(core_frame(core::Activity{1'700'000'000'000ULL, "atc", "cleared to land"}));
  EXPECT_EQ(activity.kind, CoreKind::activity);
  EXPECT_EQ(activity.at_ms, 1'700'000'000'000ULL);
  EXPECT_EQ(activity.activity_kind, "atc");
  EXPECT_EQ(activity.activity_text, "cleared to land");

  auto settings = decode_one(core_frame(core::Settings{{"traffic=busy"}, {"traffic=off|quiet|normal|busy"}}));
  EXPECT_EQ(settings.kind, CoreKind::settings);
  EXPECT_EQ(settings.entries, (std::vector<std::string>{"traffic=busy"}));
  EXPECT_EQ(settings.options, (std::vector<std::string>{"traffic=off|quiet|normal|busy"}));

  core::CoreStatus status;
  status.airport = "EDDF";
  status.last_perceived_ms = 900;
  status.provider = "openai";
  status.api_key_present = true;
  status.update_available = "2.42.0";
  status.efb_waiting = 70'000;
  auto s = decode_one(core_frame(status));
  EXPECT_EQ(s.kind, CoreKind::core_status);
  EXPECT_EQ(s.airport, "EDDF");
  EXPECT_EQ(s.last_perceived_ms, 900u);
  EXPECT_EQ(s.provider, "openai");
  EXPECT_TRUE(s.api_key_present);
  EXPECT_EQ(s.update_available, "2.42.0");
  EXPECT_EQ(s.efb_waiting, 70'000u);
  EXPECT_EQ(s.station, "");  // left out by the core
  EXPECT_EQ(s.navdata_age_days, 0u);
}

TEST(CoreMessages, FramesPrefixesAndRefusals) {
  struct Case {
    const char* bytes;
    std::size_t used;
    bool ok;
  };
  const Case cases[] = {
      {"810000", 0, true},                                 // three bytes: wait
      {"01004000", 0, false},                              // above the frame limit, refused from the prefix alone
      {"05000000 81a1", 0, true},                          // payload still arriving
      {"0c000000 81a178cb3ff0000000000000", 0, false},     // a float 64
      {"01000000 90", 0, false},                           // not a map
      {"01000000 80 0500", 5, true},                       // a whole frame, then the start of the next
      {"03000000 80 ffff", 7, true},                       // bytes after the map belong to the frame
  };
  for (const Case& c : cases) {
    const Bytes b = unhex(c.bytes);
    ipc::CoreMessage m;
    bool ok = !c.ok;
    EXPECT_EQ(ipc::decode_core_message(b.data(), b.size(), m, ok), c.used) << c.bytes;
    EXPECT_EQ(ok, c.ok) << c.bytes;
  }
  bool ok = false;
  ipc::CoreMessage m;
  EXPECT_EQ(ipc::decode_core_message(nullptr, 0, m, ok), 0u);
  EXPECT_TRUE(ok);

  // Exactly the limit decodes: one text of 4,194,304 - 11 bytes under a str 16 header would not
  // fit, so the payload is a small map followed by filler inside the frame.
  Bytes big = {0x00, 0x00, 0x40, 0x00};
  const Bytes map = unhex("81a474797065a4506f6e67");
  big.insert(big.end(), map.begin(), map.end());
  big.resize(4 + 4'194'304, 0xff);
  EXPECT_EQ(ipc::decode_core_message(big.data(), big.size(), m, ok), big.size());
  EXPECT_TRUE(ok);
  EXPECT_EQ(m.kind, ipc::CoreKind::pong);
}

TEST(CoreMessages, MissingOrStrayFieldsTakeTheirDefaults) {
  auto frame = [](const ipc::FieldList& l) { return ipc::frame_message(ipc::encode_map(l).value()); };
  auto typed = [](std::string_view type) {
    ipc::FieldList l;
    l.add_text("type", type);
    return l;
  };

  EXPECT_EQ(decode_one(frame(typed("Pong"))).nonce, 0u);
  EXPECT_EQ(decode_one(frame(typed("ready"))).kind, ipc::CoreKind::unrecognised);
  EXPECT_EQ(decode_one(frame(ipc::FieldList{})).kind, ipc::CoreKind::unrecognised);
  EXPECT_EQ(decode_one(frame(typed("SimWrite"))).index, -1);

  auto start = typed("TransmissionStart");
  start.add_text("channel", "COM2");
  const auto s = decode_one(frame(start));
  EXPECT_EQ(s.channel, PttChannel::com1);
  EXPECT_EQ(s.sample_rate_hz, 24'000u);

  auto chunk = typed("AudioChunk");
  chunk.add_text("pcm", "not bytes");
  const auto c = decode_one(frame(chunk));
  EXPECT_EQ(c.kind, ipc::CoreKind::audio_chunk);
  EXPECT_TRUE(c.pcm.empty());

  auto status = typed("CoreStatus");
  status.add_nil("last_perceived_ms");
  status.add_nil("airport");
  const auto st = decode_one(frame(status));
  EXPECT_EQ(st.last_perceived_ms, 0u);
  EXPECT_EQ(st.airport, "");

  auto ready = typed("Ready");
  ready.add_int("protocol_version", 65'560);  // only the low 16 bits are kept
  EXPECT_EQ(decode_one(frame(ready)).protocol_version, 24);

  EXPECT_EQ(ipc::parse_channel("interphone"), PttChannel::interphone);
  EXPECT_EQ(ipc::parse_channel(""), PttChannel::com1);
}

}  // namespace
}  // namespace avrel::plugin
