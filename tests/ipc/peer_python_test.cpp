// Our encoder against an independent writer: python3-msgpack packs the same
// ordered maps ("type" first, then the fields in declaration order) and every
// frame must match byte for byte. Python picks the smallest header for each
// value on its own, so any width boundary we get wrong shows up as a diff.

#include <avrel/ipc/codec.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/linux_peer.hpp"
#include "../support/temp_dir.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace avrel::ipc {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Writes two lowercase digits per byte, high nibble first, so 0x9f becomes "9f". Frames are
// compared as text, so the digits must have the same case and layout as the peer's output, and the
// halving of offsets in the mismatch report relies on two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0f]);
  }
  return out;
}

// JSON has no byte type, so raw bytes travel as an object with the single key "bin" holding hex.
// Empty input still gives the object, with an empty text inside.
json bin(std::span<const std::uint8_t> bytes) { return json{{"bin", to_hex(bytes)}}; }

// --- the map each message should become, in the order it is written ---------

struct Entries {
  // An array of [key, value] pairs rather than a JSON object: nlohmann::json sorts object keys by
  // default, which would lose the write order that the byte comparison depends on.
  json list = json::array();
  Entries& add(std::string_view key, json value) {
    list.push_back(json::array({std::string(key), std::move(value)}));
    return *this;
  }
  // An unset optional adds no pair at all, not a null, so the map's entry count shrinks with it.
  // Presence decides, not the value: a set "" or 0 is still added.
  template <class T>
  Entries& opt(std::string_view key, const std::optional<T>& v) {
    return v ? add(key, *v) : *this;
  }
};

template <class Tag>
json describe_start(std::string_view name, const StartOf<Tag>& s) {
  return Entries{}
      .add("type", name)
      .add("channel", ptt_channel_name(s.channel))
      .add("sample_rate_hz", s.sample_rate_hz)
      .add("expected_samples", s.expected_samples)
      .list;
}
// The samples go through bin() because a plain byte vector would turn into a JSON array of
// numbers, which the peer could not tell from a list.
template <class Tag>
json describe_chunk(std::string_view name, const ChunkOf<Tag>& c) {
  return Entries{}.add("type", name).add("sequence", c.sequence).add("pcm", bin(c.pcm)).list;
}
template <class Tag>
json describe_end(std::string_view name, const EndOf<Tag>& e) {
  return Entries{}.add("type", name).add("channel", ptt_channel_name(e.channel)).add("chunks", e.chunks).list;
}

// Builds the expected map from the message's fields without calling the encoder. The keys are
// literals here, so renaming or reordering a field in the encoder needs the same change in this
// function. The "type", channel and error code texts come from the shared name functions.
json describe(const CoreToPlugin& m) {
  const std::string_view name = message_name(m);
  // std::visit needs a call operator that accepts each alternative. A local struct cannot have
  // member templates, so the start, chunk and end kinds each get their own line that forwards to a
  // shared template.
  struct V {
    std::string_view name;
    json operator()(const Ready& r) const {
      return Entries{}
          .add("type", name)
          .add("core_version", r.core_version)
          .add("protocol_version", r.protocol_version)
          .add("capabilities", r.capabilities)
          .list;
    }
    json operator()(const Pong& p) const { return Entries{}.add("type", name).add("nonce", p.nonce).list; }
    json operator()(const Error& e) const {
      return Entries{}
          .add("type", name)
          .add("code", error_code_name(e.code))
          .add("message", e.message)
          .add("recoverable", e.recoverable)
          .list;
    }
    json operator()(const TransmissionStart& s) const { return describe_start(name, s); }
    json operator()(const AudioChunk& c) const { return describe_chunk(name, c); }
    json operator()(const TransmissionEnd& e) const { return describe_end(name, e); }
    json operator()(const AtisStart& s) const { return describe_start(name, s); }
    json operator()(const AtisChunk& c) const { return describe_chunk(name, c); }
    json operator()(const AtisEnd& e) const { return describe_end(name, e); }
    // A message without fields is still a map, with "type" as its one entry.
    json operator()(const AtisStop&) const { return Entries{}.add("type", name).list; }
    json operator()(const SimWrite& s) const {
      return Entries{}
          .add("type", name)
          .add("dataref", s.dataref)
          .add("index", s.index)
          .add("value_milli", s.value_milli)
          .list;
    }
    json operator()(const SimRestore& s) const { return Entries{}.add("type", name).add("datarefs", s.datarefs).list; }
    json operator()(const TransitEnded& t) const { return Entries{}.add("type", name).add("run_id", t.run_id).list; }
    json operator()(const Activity& a) const {
      return Entries{}.add("type", name).add("at_ms", a.at_ms).add("kind", a.kind).add("text", a.text).list;
    }
    json operator()(const Settings& s) const {
      return Entries{}.add("type", name).add("entries", s.entries).add("options", s.options).list;
    }
    // api_key_present is written unconditionally, so a default status has two entries. With all 13
    // optionals set the map has 15, the most a one-byte fixmap header can hold; one more field
    // would move the full case to map16.
    json operator()(const CoreStatus& s) const {
      return Entries{}
          .add("type", name)
          .opt("airport", s.airport)
          .opt("station", s.station)
          .opt("runway", s.runway)
          .opt("last_perceived_ms", s.last_perceived_ms)
          .opt("provider", s.provider)
          .add("api_key_present", s.api_key_present)
          .opt("navdata_age_days", s.navdata_age_days)
          .opt("model", s.model)
          .opt("weather", s.weather)
          .opt("instructor", s.instructor)
          .opt("update_available", s.update_available)
          .opt("update_display", s.update_display)
          .opt("pilot_name", s.pilot_name)
          .opt("efb_waiting", s.efb_waiting)
          .list;
    }
  };
  return std::visit(V{name}, m);
}

// --- the cases ----------------------------------------------------------------

struct Case {
  // Labels the case in the peer's input and in the failure trace; the pairing with a frame goes by
  // position, not by this name.
  std::string name;
  CoreToPlugin message;
};

// A text of exactly n bytes; multi-byte characters keep it honest UTF-8.
std::string text_of(std::size_t n) {
  // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
  // and the next letter, e, is one.
  static const std::string pattern =
      "Stra\xc3\x9f"
      "e \xe2\x9c\x88 ";  // "Straße ✈ ", 12 bytes
  std::string s;
  // Adds whole patterns only, so no multi-byte character is ever cut. For n = 31 that is two
  // patterns, 24 bytes, and the append below fills in 7 x's; for n = 1 it is a single x.
  while (s.size() + pattern.size() <= n) {
    s += pattern;
  }
  s.append(n - s.size(), 'x');
  return s;
}

// A repeatable byte pattern: 11, 48, 85 and so on, modulo 256. As 37 is odd, any 256 bytes in a
// row hold every byte value once, so a dropped or shifted byte shows.
std::vector<std::uint8_t> pcm_of(std::size_t n) {
  std::vector<std::uint8_t> pcm(n);
  for (std::size_t i = 0; i < n; ++i) {
    pcm[i] = static_cast<std::uint8_t>(i * 37 + 11);
  }
  return pcm;
}

// The texts are distinct and at most 27 bytes long for the sizes used here, so each keeps a
// one-byte fixstr header and only the list's own header crosses a boundary.
std::vector<std::string> texts_of(std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back("sim/cockpit/radios/com" + std::to_string(i));
  }
  return out;
}

// Each header boundary: 0, fixstr / str8 / str16 / str32 edges.
constexpr std::size_t kTextLengths[] = {0, 1, 31, 32, 255, 256, 65535, 65536};
// bin8 / bin16 / bin32 edges.
constexpr std::size_t kPcmLengths[] = {0, 1, 255, 256, 9600, 65535, 65536};
// fixarray / array16 / array32 edges.
constexpr std::size_t kListLengths[] = {0, 1, 15, 16, 65535, 65536};

// Pairs on both sides of each unsigned width: 127/128 ends the one-byte fixint, 255/256 uint8,
// 65535/65536 uint16, and 0xffffffff/0x100000000 uint32. Loops that fill narrower fields must skip
// the values that do not fit.
constexpr std::uint64_t kUnsigned[] = {
    0, 1, 127, 128, 255, 256, 65535, 65536, 0xffffffffu, 0x100000000u, 0x7fffffffffffffffu, 0xffffffffffffffffu};
// The negative edges are -32/-33 for the one-byte form, -128/-129 for int8 and -32768/-32769 for
// int16. Python packs non-negative numbers in the unsigned forms even when the field is signed, so
// 128 must come out as cc 80.
constexpr std::int64_t kI32[] = {std::numeric_limits<std::int32_t>::min(),
                                 -32769,
                                 -32768,
                                 -129,
                                 -128,
                                 -33,
                                 -32,
                                 -1,
                                 0,
                                 1,
                                 127,
                                 128,
                                 255,
                                 256,
                                 65535,
                                 65536,
                                 std::numeric_limits<std::int32_t>::max()};
// Adds the edges an int32 field cannot reach: -2147483648/-2147483649 between int32 and int64, and
// 4294967295/4294967296 between uint32 and uint64.
constexpr std::int64_t kI64[] = {std::numeric_limits<std::int64_t>::min(),
                                 -2147483649LL,
                                 -2147483648LL,
                                 -32769,
                                 -32768,
                                 -129,
                                 -128,
                                 -33,
                                 -32,
                                 -1,
                                 0,
                                 127,
                                 128,
                                 65536,
                                 2147483647LL,
                                 4294967295LL,
                                 4294967296LL,
                                 std::numeric_limits<std::int64_t>::max()};

// The order of this list is the order of the peer's output lines, and frames are matched by index.
// A new CoreToPlugin kind needs at least one case here or the test stops at its kind count.
std::vector<Case> all_cases() {
  std::vector<Case> cases;
  auto add = [&](std::string name, CoreToPlugin m) { cases.push_back({std::move(name), std::move(m)}); };

  add("Ready default", Ready{});
  for (std::uint64_t v : kUnsigned) {
    // The field has 16 bits. Without the check the cast would wrap, and 65536 would be tested as 0
    // under the wrong name.
    if (v <= 0xffff) {
      Ready r;
      r.protocol_version = static_cast<std::uint16_t>(v);
      add("Ready protocol_version " + std::to_string(v), r);
    }
  }
  for (std::size_t n : kTextLengths) {
    Ready r;
    r.core_version = text_of(n);
    add("Ready core_version of " + std::to_string(n) + " bytes", r);
  }
  for (std::size_t n : kListLengths) {
    Ready r;
    r.capabilities = texts_of(n);
    add("Ready with " + std::to_string(n) + " capabilities", r);
  }

  for (std::uint64_t v : kUnsigned) {
    add("Pong nonce " + std::to_string(v), Pong{v});
  }

  for (ErrorCode code : {ErrorCode::BadToken, ErrorCode::ProtocolMismatch, ErrorCode::HandshakeExpected,
                         ErrorCode::Malformed, ErrorCode::Internal}) {
    add(std::string("Error ") + std::string(error_code_name(code)), Error{code, "frame of 9 bytes", false});
  }
  add("Error recoverable", Error{ErrorCode::Internal, "", true});
  for (std::size_t n : kTextLengths) {
    add("Error message of " + std::to_string(n) + " bytes", Error{ErrorCode::Malformed, text_of(n), false});
  }

  const PttChannel channels[] = {PttChannel::Com1, PttChannel::Com2, PttChannel::Interphone};
  for (std::uint64_t v : kUnsigned) {
    if (v > 0xffffffffu) {
      continue;
    }
    const auto u = static_cast<std::uint32_t>(v);
    const PttChannel ch = channels[cases.size() % 3];
    // The second number is the complement of the first: u = 127 gives 0xffffff80. The two add up
    // to an odd number, so they are never equal and swapped fields would show.
    add("TransmissionStart " + std::to_string(v), TransmissionStart{ch, u, 0xffffffffu - u});
    add("AtisStart " + std::to_string(v), AtisStart{ch, 24000, u});
    add("TransmissionEnd " + std::to_string(v), TransmissionEnd{ch, u});
    add("AtisEnd " + std::to_string(v), AtisEnd{ch, u});
    add("AudioChunk sequence " + std::to_string(v), AudioChunk{u, pcm_of(2)});
    add("AtisChunk sequence " + std::to_string(v), AtisChunk{u, pcm_of(2)});
  }
  for (PttChannel ch : channels) {
    add(std::string("TransmissionStart on ") + std::string(ptt_channel_name(ch)), TransmissionStart{ch, 24000, 48000});
    add(std::string("AtisEnd on ") + std::string(ptt_channel_name(ch)), AtisEnd{ch, 12});
  }
  for (std::size_t n : kPcmLengths) {
    // The sequence numbers 7 and 300 take one and three bytes, so the pcm header is tested at two
    // different offsets.
    add("AudioChunk pcm of " + std::to_string(n) + " bytes", AudioChunk{7, pcm_of(n)});
    add("AtisChunk pcm of " + std::to_string(n) + " bytes", AtisChunk{300, pcm_of(n)});
  }

  add("AtisStop", AtisStop{});

  for (std::int64_t i : kI32) {
    add("SimWrite index " + std::to_string(i),
        SimWrite{"sim/cockpit2/radios/actuators/com1_frequency_hz_833", static_cast<std::int32_t>(i), 118005});
  }
  for (std::int64_t v : kI64) {
    add("SimWrite value_milli " + std::to_string(v), SimWrite{"sim/operation/failures/rel_engfai0", -1, v});
  }
  for (std::size_t n : kTextLengths) {
    add("SimWrite dataref of " + std::to_string(n) + " bytes", SimWrite{text_of(n), 3, -7});
  }

  for (std::size_t n : kListLengths) {
    add("SimRestore of " + std::to_string(n), SimRestore{texts_of(n)});
  }
  add("SimRestore of long texts", SimRestore{{text_of(32), text_of(256), text_of(0)}});

  for (std::size_t n : kTextLengths) {
    add("TransitEnded run_id of " + std::to_string(n) + " bytes", TransitEnded{text_of(n)});
  }

  for (std::uint64_t v : kUnsigned) {
    add("Activity at_ms " + std::to_string(v), Activity{v, "atc", "Cleared to land runway 27"});
  }
  for (std::size_t n : kTextLengths) {
    // The time needs more than 32 bits and so a uint64 header. The kind gets n % 40 bytes, for
    // example 255 gives 15 and 256 gives 16, so it stays short while the text grows.
    add("Activity text of " + std::to_string(n) + " bytes", Activity{1'765'000'000'000, text_of(n % 40), text_of(n)});
  }

  for (std::size_t n : kListLengths) {
    if (n > 16) {
      continue;  // the long lists are covered by SimRestore and Ready
    }
    // The second list is one shorter, so n = 16 puts an array16 next to a fixarray of 15. The test
    // for 0 keeps n - 1 from wrapping to a huge size.
    add("Settings of " + std::to_string(n), Settings{texts_of(n), texts_of(n == 0 ? 0 : n - 1)});
  }
  add("Settings with long texts", Settings{{"voice=" + text_of(300)}, {"voice=" + text_of(70000)}});

  CoreStatus none;
  add("CoreStatus without optionals", none);
  CoreStatus key;
  key.api_key_present = true;
  add("CoreStatus api key only", key);
  CoreStatus efb;
  efb.efb_waiting = 3;
  add("CoreStatus efb_waiting only", efb);
  CoreStatus some;
  some.airport = "EDDH";
  some.runway = "23";
  some.provider = "openai";
  some.navdata_age_days = 400;
  some.weather = text_of(40);
  // Set but empty: the entry must be written with an empty text, unlike the optionals left unset
  // here.
  some.pilot_name = "";
  add("CoreStatus some optionals", some);
  CoreStatus all;
  all.airport = "KSFO";
  all.station = "NorCal Approach";
  all.runway = "28L";
  all.last_perceived_ms = 70000;
  all.provider = "openai";
  all.api_key_present = true;
  all.navdata_age_days = 0;
  all.model = text_of(31);
  all.weather = text_of(300);
  all.instructor = "idle";
  all.update_available = "2.42.0";
  all.update_display = text_of(255);
  all.pilot_name =
      "Ana Ma\xc3\xb1"
      "ero";
  all.efb_waiting = 0xffffffffu;
  add("CoreStatus all optionals", all);
  for (std::uint64_t v : kUnsigned) {
    if (v <= 0xffffffffu) {
      CoreStatus s;
      s.last_perceived_ms = static_cast<std::uint32_t>(v);
      s.navdata_age_days = static_cast<std::uint32_t>(v);
      s.efb_waiting = static_cast<std::uint32_t>(v);
      add("CoreStatus numbers " + std::to_string(v), s);
    }
  }
  return cases;
}

// --- running the peer ---------------------------------------------------------

struct PeerRun {
  std::string version;
  std::vector<std::string> frames;  // hex, one per case
};

// A file that cannot be opened reads as an empty string, with no error raised.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the script once over every case; a missing peer fails the test, never skips it.
PeerRun run_peer(const std::vector<Case>& cases) {
  const char* root = std::getenv("AVREL_SOURCE_DIR");
  if (root == nullptr) {
    ADD_FAILURE() << "AVREL_SOURCE_DIR is not set; run the test through ctest";
    return {};
  }
  const fs::path script = fs::path(root) / "tests" / "ipc" / "peer_msgpack.py";
  const fs::path python = "/usr/bin/python3";
  if (!fs::exists(script) || !fs::exists(python)) {
    ADD_FAILURE() << "need " << python << " and " << script << "; run scripts/install-deps";
    return {};
  }
  const avrel::test::TempDir temp("avrel_peer_python");
  const fs::path& dir = temp.path();
  {
    // The inner block closes the stream, and so flushes it, before the command reads the file.
    // dump() without indent escapes line breaks, which keeps one case per line, and it throws on
    // invalid UTF-8, so case texts must be well formed.
    std::ofstream in(dir / "cases.jsonl", std::ios::binary);
    for (const auto& c : cases) {
      in << json{{"name", c.name}, {"entries", describe(c.message)}}.dump() << '\n';
    }
  }
  const std::string command = python.string() + " " + script.string() + " " + (dir / "cases.jsonl").string() + " > " +
                              (dir / "out.txt").string() + " 2> " + (dir / "err.txt").string();
  // The qualified name selects the helper in avrel::test; an unqualified run_peer would find this
  // function's own name.
  const int rc = avrel::test::run_peer(command);
  PeerRun run;
  // Both files are read before the exit code is checked, so a failure can show what the peer wrote
  // to stderr.
  const std::string out = read_file(dir / "out.txt");
  const std::string err = read_file(dir / "err.txt");
  if (rc != 0) {
    ADD_FAILURE() << "the python peer failed (" << rc << "): " << err;
    return {};
  }
  std::istringstream lines(out);
  // The first output line is the peer's version and each later line is one frame. With no output
  // the version stays empty and there are no frames.
  std::getline(lines, run.version);
  for (std::string line; std::getline(lines, line);) {
    run.frames.push_back(line);
  }
  return run;
}

TEST(PeerPython, EveryCoreMessageMatchesPythonMsgpackByteForByte) {
  const std::vector<Case> cases = all_cases();
  // Collects the variant index of each case. The set reaches the variant's size only when every
  // alternative occurs, and this is checked before the peer is started.
  std::set<std::size_t> kinds;
  for (const auto& c : cases) {
    kinds.insert(c.message.index());
  }
  ASSERT_EQ(kinds.size(), std::variant_size_v<CoreToPlugin>) << "every CoreToPlugin kind needs a case";

  AVREL_NEEDS_LINUX_PEER("python3 with python3-msgpack");
  // run_peer reports its own failures but cannot end the test from inside; it then returns an
  // empty result, whose version fails the next check.
  const PeerRun peer = run_peer(cases);
  // Debian's python3-msgpack (1.0.3 on bookworm); any 1.x packs these types alike.
  ASSERT_TRUE(peer.version.starts_with("msgpack 1.")) << "unexpected peer: " << peer.version;
  RecordProperty("peer", peer.version);
  // Must hold before the loop, which indexes peer.frames with positions taken from cases.
  ASSERT_EQ(peer.frames.size(), cases.size());

  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // An encoding error ends the whole test, while a byte difference is only recorded, so one run
    // lists every case that differs.
    auto frame = codec::encode_frame(cases[i].message);
    ASSERT_TRUE(frame) << codec::describe_codec_error(frame.error());
    const std::string ours = to_hex(*frame);
    const std::string& theirs = peer.frames[i];
    if (ours != theirs) {
      std::size_t at = 0;
      while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) {
        ++at;
      }
      // Steps back to the start of the byte: a difference at digit 7 becomes 6, which is byte 3.
      // If one frame is a prefix of the other, this is the shorter length and that side's excerpt
      // is empty.
      at -= at % 2;
      ADD_FAILURE() << "frames differ at byte " << at / 2 << " (ours " << ours.size() / 2 << " bytes, python "
                    << theirs.size() / 2 << "): ours ..." << ours.substr(at, 32) << ", python ..."
                    << theirs.substr(at, 32);
    }
  }
}

}  // namespace
}  // namespace avrel::ipc
