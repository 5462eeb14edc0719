// Every value of msgpack-test-suite in every marker width it lists, spliced
// into a real field of a real message: it must decode to the suite's value where
// the field's range holds it, and fail with the exact fault where it does not.
// Containers, extensions and timestamps go under unknown keys, which the
// readers must skip whatever they hold.

#include <avrel/ipc/codec.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "state_forms.hpp"

namespace avrel::ipc {
namespace {

using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;
// Sixty-four bits of either signedness cannot hold both ends of the range at once. With 128 bits a
// value can be negated and compared with any field's limits without wrapping. The __extension__
// keyword keeps pedantic builds from warning about the non-standard type.
__extension__ typedef __int128 Int;  // holds every value from -2^63 to 2^64 - 1
__extension__ typedef unsigned __int128 UInt;

// --- the suite -------------------------------------------------------------------

struct Form {
  std::string group;  // "20.number-positive.yaml"
  std::string type;   // "number", "string", ...
  json value;         // the suite's value (for "bignum", its decimal text)
  std::string hex;    // "cd-01-00"
  Bytes bytes;
};

// Reads two digits at a time and steps over the dashes: for "cd-01-00" the index goes 0, 2 (dash),
// 3, 5 (dash), 6 and yields cd 01 00. The ++i in the body and the one in the loop header together
// pass a digit pair. The input has to be pairs of hex digits, since the result of from_chars is
// not looked at. An empty text gives no bytes.
Bytes from_hex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); ++i) {
    if (hex[i] == '-') {
      continue;
    }
    std::uint8_t b = 0;
    std::from_chars(hex.data() + i, hex.data() + i + 2, b, 16);
    out.push_back(b);
    ++i;
  }
  return out;
}

// Every (value, form) pair of the suite; empty when it is not installed.
const std::vector<Form>& suite() {
  // Built on the first call and unchanged afterwards, so the addresses handed out by forms_of stay
  // valid for the whole run.
  static const std::vector<Form> forms = [] {
    std::vector<Form> out;
    const char* root = std::getenv("AVREL_SOURCE_DIR");
    if (root == nullptr) {
      return out;
    }
    const auto path =
        std::filesystem::path(root) / "tests/ipc/node_modules/msgpack-test-suite/dist/msgpack-test-suite.json";
    std::ifstream in(path);
    if (!in) {
      return out;
    }
    const json doc = json::parse(in);
    for (const auto& [group, entries] : doc.items()) {
      for (const auto& entry : entries) {
        // An entry is {<kind>: value, "msgpack": [...]}. A bignum entry may also
        // carry "number", a double that can have lost digits; its text is exact.
        std::string type;
        // The first key other than "msgpack" names the kind, but "bignum" replaces whatever was
        // chosen before. The result therefore does not depend on the order in which the keys are
        // visited.
        for (const auto& [key, v] : entry.items()) {
          if (key != "msgpack" && (type.empty() || key == "bignum")) {
            type = key;
          }
        }
        const json value = entry.at(type);
        // Each encoding becomes a Form of its own with a copy of the value, so an entry with three
        // encodings gives three test inputs.
        for (const auto& hex : entry.at("msgpack")) {
          out.push_back({group, type, value, hex.get<std::string>(), from_hex(hex.get<std::string>())});
        }
      }
    }
    return out;
  }();
  return forms;
}

// Returns pointers into the static list, in suite order. The result is empty when the suite is not
// installed or when no form has one of these kinds.
std::vector<const Form*> forms_of(std::initializer_list<std::string_view> types) {
  const auto& all = suite();
  std::vector<const Form*> out;
  for (const auto& f : all) {
    for (auto t : types) {
      if (f.type == t) {
        out.push_back(&f);
      }
    }
  }
  return out;
}

// --- building messages around the spliced bytes ------------------------------------------

Bytes text_bytes(std::string_view s) {
  Bytes out;
  test::PluginFormWriter(out).text(s);
  return out;
}
Bytes int_bytes(std::int64_t i) {
  Bytes out;
  test::PluginFormWriter(out).integer(i);
  return out;
}
Bytes f64_bytes(double d) {
  Bytes out;
  test::PluginFormWriter(out).value(d);
  return out;
}

// One map message: "type", then the entries with their already encoded values.
Bytes message(std::string_view type, const std::vector<std::pair<std::string_view, Bytes>>& entries) {
  // The header has to count the "type" pair as well as the entries. Each value is copied in raw
  // and must be exactly one complete msgpack value, because a short or long one would shift every
  // key after it. Both writers append to the same payload, so the call order is the wire order,
  // and the prefix is added once the payload is complete.
  Bytes payload;
  test::PluginFormWriter w(payload);
  w.map_header(1 + entries.size());
  w.text("type");
  w.text(type);
  for (const auto& [key, value] : entries) {
    w.text(key);
    Writer(payload).raw(value);
  }
  return test::with_prefix(payload);
}

// With `extra` the map holds three pairs (type, nonce, x_unknown), without it two.
Bytes ping_with(const Bytes& nonce, std::optional<Bytes> extra = std::nullopt) {
  std::vector<std::pair<std::string_view, Bytes>> entries = {{"nonce", nonce}};
  if (extra) {
    entries.emplace_back("x_unknown", *extra);
  }
  return message("Ping", entries);
}

// Builds a plan with a single entry in which the field called `key` carries `value` and the other
// four keep valid values. A key that matches none of the five leaves the entry as it is, so the
// name must be spelled as in the table. The header count of 5 must follow the table's length.
Bytes navigator_entry_with(std::string_view key, const Bytes& value) {
  Bytes entry;
  test::PluginFormWriter w(entry);
  w.map_header(5);
  const std::pair<std::string_view, Bytes> fields[] = {{"nav_type", int_bytes(1)},
                                                       {"ident", text_bytes("EDDH")},
                                                       {"altitude_ft", int_bytes(53)},
                                                       {"latitude_deg", f64_bytes(53.63)},
                                                       {"longitude_deg", f64_bytes(9.99)}};
  for (const auto& [k, v] : fields) {
    w.text(k);
    Writer(entry).raw(k == key ? value : v);
  }
  // 0x91 is the msgpack marker for an array of one element, and the entry map follows it directly.
  Bytes entries = {0x91};
  entries.insert(entries.end(), entry.begin(), entry.end());
  return message("NavigatorPlan", {{"entries", entries}, {"active_index", int_bytes(0)}});
}

// One shared snapshot serves both as the source of the spliced frames and as the expected value in
// expect_ignored, so the two cannot drift apart.
const SimState& base_state() {
  static const SimState s = test::sample_state(2);
  return s;
}

// The path is dotted from the snapshot's root, as in "aircraft.engines_running". Only that value
// is replaced, so a decoding fault can be put down to the spliced bytes.
Bytes state_with(std::string path, const Bytes& value) {
  const test::PluginFormWriter::Splices splices = {{std::move(path), value}};
  return test::plugin_state_frame(base_state(), &splices);
}

// The decoded message, or the full text of the codec's fault.
std::expected<PluginToCore, std::string> peer_decode(const Bytes& frame) {
  // Folds the decoder's three outcomes into two: a fault and a request for more bytes both become
  // an error text. Bytes left over after the message fail the test through the check on `used`,
  // yet the message is still returned, so the caller's own checks run too.
  auto out = codec::decode_frame(frame);
  if (!out) {
    return std::unexpected(codec::describe_codec_error(out.error()));
  }
  if (!out->has_value()) {
    return std::unexpected(std::string("need more bytes"));
  }
  EXPECT_EQ((*out)->used, frame.size());
  return std::move((*out)->message);
}

// The pointer refers into `r`, so `r` must outlive it. A null result has already been recorded as
// a test failure, which is why callers just skip their checks on null.
template <class M>
const M* as(const std::expected<PluginToCore, std::string>& r) {
  if (!r) {
    ADD_FAILURE() << r.error();
    return nullptr;
  }
  const M* m = std::get_if<M>(&*r);
  if (m == nullptr) {
    ADD_FAILURE() << "decoded as " << message_name(*r);
  }
  return m;
}

// The snapshot stays owned by the message in `r`, and the pointer is good only as long as `r` is.
const SimState* state_of(const std::expected<PluginToCore, std::string>& r) {
  const auto* s = as<State>(r);
  return s != nullptr ? s->state.get() : nullptr;
}

// Runs `check` on the snapshot that `frame` decodes to.
template <class Check>
void with_state(const Bytes& frame, Check&& check) {
  // The result needs a name here: the snapshot passed to `check` lives inside it and would be gone
  // if the decoded value were a temporary. If decoding fails, the failure is recorded and `check`
  // does not run.
  const auto r = peer_decode(frame);
  if (const SimState* s = state_of(r)) {
    check(*s);
  }
}

// Compares the whole text, so the decoder's wording, the type it found and the type it expected
// are all part of what is tested.
void expect_fault(const std::expected<PluginToCore, std::string>& r, const std::string& fault) {
  if (r) {
    ADD_FAILURE() << "decoded as " << message_name(*r) << ", expected the fault " << fault;
  } else {
    EXPECT_EQ(r.error(), "malformed payload: " + fault);
  }
}

// --- numbers ---------------------------------------------------------------------------

std::string show(Int v) {
  // The standard library prints no 128-bit integers. Digits come out lowest first and are put in
  // front: -128 gives "8", "28", "128" and then "-128". The do-while makes zero print as "0"
  // rather than as nothing.
  const bool neg = v < 0;
  auto mag = static_cast<UInt>(neg ? -v : v);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(mag % 10)));
    mag /= 10;
  } while (mag != 0);
  return neg ? "-" + digits : digits;
}

// What one suite number should look like to the decoder. The marker and the value are kept apart
// because 1 sent as a float and 1 sent as an integer have the same value but different outcomes in
// an integer field.
struct Number {
  bool is_integer_form;  // the marker is an integer one (fixint, uint*, int*)
  bool whole;            // the value has no fraction
  Int integer;           // the value, when whole
  double real;           // the value as the suite gives it
  std::string text;      // the value as a float is printed in fault texts
};

// Expects a form of kind "number" or "bignum" with at least one byte, since the marker is read
// from the first.
Number number_of(const Form& f) {
  Number n{};
  const std::uint8_t m = f.bytes.at(0);
  // 0xca and 0xcb mark a 32-bit and a 64-bit float. Numbers have no other float markers in
  // msgpack, so the rest are integer forms.
  n.is_integer_form = !(m == 0xca || m == 0xcb);
  if (f.type == "bignum") {
    const std::string s = f.value.get<std::string>();
    // The magnitude is parsed without its sign and negated in 128 bits. For "-9223372036854775808"
    // it is 2^63, which fits uint64_t but not int64_t.
    const bool neg = s.front() == '-';
    std::uint64_t mag = 0;
    std::from_chars(s.data() + (neg ? 1 : 0), s.data() + s.size(), mag);
    n.integer = neg ? -static_cast<Int>(mag) : static_cast<Int>(mag);
    n.whole = true;
    n.real = static_cast<double>(n.integer);
  } else if (f.value.is_number_unsigned()) {
    n.integer = f.value.get<std::uint64_t>();
    n.whole = true;
    n.real = static_cast<double>(n.integer);
  } else if (f.value.is_number_integer()) {
    n.integer = f.value.get<std::int64_t>();
    n.whole = true;
    n.real = static_cast<double>(n.integer);
  } else {
    n.real = f.value.get<double>();
    // The cast drops the fraction, so 0.5 becomes 0 and differs, while 1.0 comes back unchanged
    // and counts as whole. The value has to lie within the int64_t range for the cast to be
    // defined.
    n.whole = n.real == static_cast<double>(static_cast<std::int64_t>(n.real));
    n.integer = static_cast<std::int64_t>(n.real);
  }
  // Fault texts show a whole float with a trailing ".0", so 1 is expected as "1.0". A value with a
  // fraction uses the JSON text, such as "0.5".
  n.text = n.whole ? show(n.integer) + ".0" : f.value.dump();
  return n;
}

// An integer field of some message, and how to read it back.
struct IntTarget {
  std::string_view where;
  std::string_view type;  // as fault texts name it
  Int min;
  Int max;
  std::function<Bytes(const Bytes&)> frame;
  std::function<Int(const std::expected<PluginToCore, std::string>&)> read;
};

// The five fields cover u64, i32, u32, u16 and u8. The same bytes can be valid for one and a fault
// for another: 256 decodes into the u16 field but is out of range for the u8 one. A reader gives
// -1 when the expected message is not there.
const std::vector<IntTarget>& int_targets() {
  static const std::vector<IntTarget> targets = {
      {"Ping.nonce", "u64", 0, std::numeric_limits<std::uint64_t>::max(), [](const Bytes& b) { return ping_with(b); },
       [](const auto& r) -> Int {
         const auto* m = as<Ping>(r);
         return m ? m->nonce : -1;
       }},
      {"NavigatorEntry.altitude_ft", "i32", std::numeric_limits<std::int32_t>::min(),
       std::numeric_limits<std::int32_t>::max(), [](const Bytes& b) { return navigator_entry_with("altitude_ft", b); },
       [](const auto& r) -> Int {
         const auto* m = as<NavigatorPlan>(r);
         return m && m->entries.size() == 1 ? m->entries[0].altitude_ft : -1;
       }},
      {"PttUp.held_ms", "u32", 0, std::numeric_limits<std::uint32_t>::max(),
       [](const Bytes& b) {
         return message("PttUp", {{"channel", text_bytes("com1")}, {"held_ms", b}});
       },
       [](const auto& r) -> Int {
         const auto* m = as<PttUp>(r);
         return m ? m->held_ms : -1;
       }},
      {"Hello.protocol_version", "u16", 0, std::numeric_limits<std::uint16_t>::max(),
       [](const Bytes& b) {
         // The other four entries hold ordinary values of their kinds, so protocol_version is the
         // only one that varies between cases.
         return message("Hello", {{"protocol_version", b},
                                  {"xplane_version", int_bytes(120'100)},
                                  {"sdk_version", int_bytes(411)},
                                  {"platform", text_bytes("windows")},
                                  {"token", text_bytes(std::string(64, 'f'))}});
       },
       [](const auto& r) -> Int {
         const auto* m = as<Hello>(r);
         return m ? m->protocol_version : -1;
       }},
      {"Aircraft.engines_running", "u8", 0, std::numeric_limits<std::uint8_t>::max(),
       [](const Bytes& b) { return state_with("aircraft.engines_running", b); },
       [](const auto& r) -> Int {
         const auto* s = state_of(r);
         return s ? s->aircraft.engines_running : -1;
       }},
  };
  return targets;
}

// Every case reads the pinned suite (tests/ipc/node_modules, npm ci from
// scripts/install-deps): without it they are skipped, saying so, rather
// than failing one by one in a tree configured by hand.
class PeerSuite : public ::testing::Test {
 protected:
  // Skipping in SetUp keeps the test body from running, which matters because the bodies assert
  // that their list of forms is not empty.
  void SetUp() override {
    if (suite().empty()) {
      GTEST_SKIP() << "the pinned npm test data msgpack-test-suite is not installed: run scripts/install-deps";
    }
  }
};

TEST_F(PeerSuite, NumbersIntoIntegerFields) {
  const auto forms = forms_of({"number", "bignum"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    const Number n = number_of(*f);
    for (const auto& t : int_targets()) {
      SCOPED_TRACE(fmt::format("{} {} into {}", f->group, f->hex, t.where));
      const auto r = peer_decode(t.frame(f->bytes));
      // The kind is judged before the range: a float is refused even when it is whole and would
      // fit, as with 1.0 into a u8 field.
      if (!n.is_integer_form) {
        expect_fault(r, fmt::format("invalid type: floating point `{}`, expected {}", n.text, t.type));
      } else if (n.integer < t.min || n.integer > t.max) {
        expect_fault(r, fmt::format("invalid value: integer `{}`, expected {}", show(n.integer), t.type));
      } else {
        EXPECT_TRUE(t.read(r) == n.integer) << "decoded " << show(t.read(r)) << ", expected " << show(n.integer);
      }
    }
  }
}

TEST_F(PeerSuite, NumbersIntoFloatFields) {
  const auto forms = forms_of({"number", "bignum"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    SCOPED_TRACE(fmt::format("{} {}", f->group, f->hex));
    const Number n = number_of(*f);
    // An integer goes to the field's width directly; a float32 or float64 is the value itself.
    const double want64 = n.is_integer_form ? static_cast<double>(n.integer) : n.real;
    // Going through double first could round twice. 2^60 + 2^36 + 1 lies just above the midpoint
    // of two floats and rounds up to 2^60 + 2^37, but as a double it loses the 1, becomes an exact
    // tie and then rounds down to 2^60.
    const float want32 = n.is_integer_form ? static_cast<float>(n.integer) : static_cast<float>(n.real);

    const auto plan = peer_decode(navigator_entry_with("latitude_deg", f->bytes));
    if (const auto* m = as<NavigatorPlan>(plan); m != nullptr && m->entries.size() == 1) {
      // Comparing bits tells 0.0 from -0.0, which == would treat as equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(m->entries[0].latitude_deg), std::bit_cast<std::uint64_t>(want64))
          << "latitude_deg " << m->entries[0].latitude_deg << ", expected " << want64;
    }
    const auto state = peer_decode(state_with("aircraft.fuel_kg", f->bytes));
    if (const auto* s = state_of(state)) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(s->aircraft.fuel_kg), std::bit_cast<std::uint32_t>(want32))
          << "fuel_kg " << s->aircraft.fuel_kg << ", expected " << want32;
    }
  }
}

// --- texts and byte strings -------------------------------------------------------------

TEST_F(PeerSuite, StringsIntoTextFields) {
  const auto forms = forms_of({"string"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    SCOPED_TRACE(fmt::format("{} {}", f->group, f->hex));
    const std::string want = f->value.get<std::string>();
    // Text is tried in a flat message and inside a nested snapshot record, as both have to accept
    // every string width.
    const auto r = peer_decode(message("SetSetting", {{"key", text_bytes("voice")}, {"value", f->bytes}}));
    if (const auto* m = as<SetSetting>(r)) {
      EXPECT_EQ(m->value, want);
    }
    const auto s = peer_decode(state_with("aircraft.icao_type", f->bytes));
    if (const auto* st = state_of(s)) {
      EXPECT_EQ(st->aircraft.icao_type, want);
    }
    expect_fault(peer_decode(ping_with(f->bytes)), fmt::format("invalid type: string \"{}\", expected u64", want));
  }
}

TEST_F(PeerSuite, BinaryIntoTextFieldsWhenUtf8) {
  const auto forms = forms_of({"binary"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    SCOPED_TRACE(fmt::format("{} {}", f->group, f->hex));
    // The suite gives byte strings as hex text, so the value goes through from_hex too, and `want`
    // holds the raw bytes, zero bytes included.
    const Bytes raw = from_hex(f->value.get<std::string>());
    const std::string want(raw.begin(), raw.end());
    // The suite's byte strings are "", 01 and 00 ff; the last is not UTF-8.
    const bool utf8 = want.find('\xff') == std::string::npos;
    const auto r = peer_decode(message("SetSetting", {{"key", text_bytes("voice")}, {"value", f->bytes}}));
    if (utf8) {
      if (const auto* m = as<SetSetting>(r)) {
        EXPECT_EQ(m->value, want);
      }
    } else {
      // A text field accepts the byte-string kind and refuses only its content, hence "invalid
      // value". The integer field below refuses the kind itself, hence "invalid type", whatever
      // the bytes are.
      expect_fault(r, "invalid value: byte array, expected a string");
    }
    expect_fault(peer_decode(ping_with(f->bytes)), "invalid type: byte array, expected u64");
  }
}

// --- nil and booleans ----------------------------------------------------------------------

TEST_F(PeerSuite, NilIntoOptionalFieldsOnly) {
  const auto forms = forms_of({"nil"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    SCOPED_TRACE(f->hex);
    with_state(state_with("position.track_true_deg", f->bytes),
               [&](const SimState& st) { EXPECT_FALSE(st.position.track_true_deg.has_value()); });
    with_state(state_with("weather.change_mode", f->bytes),
               [&](const SimState& st) { EXPECT_FALSE(st.weather.change_mode.has_value()); });
    with_state(state_with("systems.gear_handle_down", f->bytes),
               [&](const SimState& st) { EXPECT_FALSE(st.systems.gear_handle_down.has_value()); });
    with_state(state_with("weather.clouds", f->bytes),
               [&](const SimState& st) { EXPECT_FALSE(st.weather.clouds.has_value()); });
    // Required and defaulted fields refuse it.
    expect_fault(peer_decode(ping_with(f->bytes)), "invalid type: unit value, expected u64");
    expect_fault(peer_decode(state_with("local_time_sec", f->bytes)), "invalid type: unit value, expected f32");
    // Nil is not another spelling of an empty list: a list that is not optional has to arrive as
    // an array.
    expect_fault(peer_decode(state_with("weather.winds_aloft", f->bytes)), "invalid type: unit value, expected a sequence");
  }
}

TEST_F(PeerSuite, BoolIntoBoolFields) {
  const auto forms = forms_of({"bool"});
  ASSERT_EQ(forms.size(), 2u);
  for (const Form* f : forms) {
    SCOPED_TRACE(f->hex);
    const bool want = f->value.get<bool>();
    with_state(state_with("paused", f->bytes), [&](const SimState& st) { EXPECT_EQ(st.paused, want); });
    with_state(state_with("radios.transponder_ident", f->bytes),
               [&](const SimState& st) { EXPECT_EQ(st.radios.transponder_ident, want); });
    // This field is optional, so the comparison is with a filled optional. That way a decoded
    // false is not confused with no value.
    with_state(state_with("systems.pitot_heat_on", f->bytes),
               [&](const SimState& st) { EXPECT_EQ(st.systems.pitot_heat_on, std::optional<bool>(want)); });
    expect_fault(peer_decode(ping_with(f->bytes)), fmt::format("invalid type: boolean `{}`, expected u64", want));
  }
}

// --- containers, extensions, timestamps ------------------------------------------------------

// The value tree must hold what the suite says the bytes are.
void expect_tree(ValueRef v, const json& want, const std::string& at) {
  // Walks the parsed tree and the JSON value in step. A failed ASSERT leaves only the current
  // call, and the callers go on with the next element, so one mismatch does not hide the others.
  // The nested traces spell out the path to it.
  SCOPED_TRACE(at);
  if (want.is_array()) {
    ASSERT_EQ(v.kind(), Kind::Array);
    ASSERT_EQ(v.size(), want.size());
    // The sizes were asserted equal first, so advancing the cursor along with `i` cannot run past
    // the last element.
    ArrayCursor c(v);
    for (std::size_t i = 0; i < want.size(); ++i, c.advance()) {
      expect_tree(c.value(), want[i], fmt::format("{}[{}]", at, i));
    }
  } else if (want.is_object()) {
    ASSERT_EQ(v.kind(), Kind::Map);
    ASSERT_EQ(v.size(), want.size());
    MapCursor c(v);
    // nlohmann::json visits keys in sorted order while the cursor follows the wire order. The
    // comparison therefore needs maps whose keys are encoded in sorted order, such as "a" before
    // "b".
    for (const auto& [key, value] : want.items()) {
      ASSERT_EQ(c.key().kind(), Kind::Str);
      EXPECT_EQ(c.key().bytes(), key);
      expect_tree(c.value(), value, at + "." + key);
      c.advance();
    }
  } else if (want.is_string()) {
    ASSERT_EQ(v.kind(), Kind::Str);
    EXPECT_EQ(v.bytes(), want.get<std::string>());
  } else {
    // Whatever is left must be an integer; a float, boolean or nil inside a container would stop
    // here. Unsigned and signed markers need different accessors, and both results are brought to
    // int64_t for the comparison.
    ASSERT_TRUE(is_integer(v.kind()));
    EXPECT_EQ(is_unsigned(v.kind()) ? static_cast<std::int64_t>(v.as_unsigned()) : v.as_signed(),
              want.get<std::int64_t>());
  }
}

// Under an unknown key of the message and of a nested record, any value is skipped.
void expect_ignored(const Form& f) {
  // The unknown entry follows the nonce, so the message decodes whole only if the reader steps
  // over exactly the value's bytes.
  const auto ping = peer_decode(ping_with(int_bytes(9), f.bytes));
  if (const auto* m = as<Ping>(ping)) {
    EXPECT_EQ(m->nonce, 9u);
  }
  // The same bytes go in at two depths, inside the position record and at the top level. Equality
  // with the untouched snapshot shows that skipping them disturbed no known field.
  const test::PluginFormWriter::Splices splices = {{"position.+x_unknown", f.bytes}, {"+x_unknown", f.bytes}};
  with_state(test::plugin_state_frame(base_state(), &splices),
             [&](const SimState& st) { EXPECT_TRUE(st == base_state()); });
}

TEST_F(PeerSuite, ArraysAndMapsUnderUnknownKeysAndInLists) {
  const auto forms = forms_of({"array", "map"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    SCOPED_TRACE(fmt::format("{} {}", f->group, f->hex));
    auto tree = parse_value(f->bytes);
    ASSERT_TRUE(tree) << tree.error();
    expect_tree(tree->root(), f->value, f->type);
    expect_ignored(*f);

    if (f->type == "array") {
      // As a list of f32: numbers are read element by element, anything else is the first fault.
      const auto r = peer_decode(state_with("systems.mixture_ratio", f->bytes));
      const json& items = f->value;
      // The reader stops at the first element that is not a number, so only that one decides the
      // expected fault: [1, "a"] gives string "a". An empty list has no such element and must
      // decode to an empty vector.
      const auto bad = std::find_if(items.begin(), items.end(), [](const json& e) { return !e.is_number(); });
      if (bad == items.end()) {
        if (const auto* st = state_of(r)) {
          std::vector<float> want;
          for (const auto& e : items) {
            want.push_back(e.get<float>());
          }
          EXPECT_EQ(st->systems.mixture_ratio, want);
        }
      } else {
        // Only strings, arrays and maps are told apart here. An element of another kind, such as
        // nil, would need a branch of its own.
        const std::string found = bad->is_string()  ? fmt::format("string \"{}\"", bad->get<std::string>())
                                  : bad->is_array() ? std::string("sequence")
                                                    : std::string("map");
        expect_fault(r, fmt::format("invalid type: {}, expected f32", found));
      }
    } else {
      // As a record whose keys are all unknown: every field keeps its default.
      with_state(state_with("avionics.autopilot_status", f->bytes),
                 [&](const SimState& st) { EXPECT_TRUE(st.avionics.autopilot_status == AutopilotStatus{}); });
    }
  }
}

TEST_F(PeerSuite, ExtensionsAndTimestampsUnderUnknownKeys) {
  const auto forms = forms_of({"ext", "timestamp"});
  ASSERT_FALSE(forms.empty());
  for (const Form* f : forms) {
    SCOPED_TRACE(fmt::format("{} {}", f->group, f->hex));
    auto tree = parse_value(f->bytes);
    ASSERT_TRUE(tree) << tree.error();
    ASSERT_EQ(tree->root().kind(), Kind::Ext);
    if (f->type == "ext") {
      // An "ext" value is a pair of the type number and the data as hex text. The data is compared
      // as a string built from both ends, so zero bytes count.
      EXPECT_EQ(tree->root().ext_type(), f->value.at(0).get<int>());
      const Bytes data = from_hex(f->value.at(1).get<std::string>());
      EXPECT_EQ(tree->root().bytes(), std::string(data.begin(), data.end()));
    } else {
      EXPECT_EQ(tree->root().ext_type(), -1);  // the timestamp extension
    }
    expect_ignored(*f);
  }
}

// Nothing in the suite may go untested: every entry's kind has a test above.
TEST_F(PeerSuite, EveryFormIsCovered) {
  const auto& all = suite();
  // This list has to be kept in step with the kinds passed to forms_of in the tests above. A kind
  // that is new in the suite fails here instead of being passed over.
  const std::set<std::string> handled = {"nil",    "bool",  "binary", "number", "bignum",
                                         "string", "array", "map",    "ext",    "timestamp"};
  std::size_t forms = 0;
  for (const auto& f : all) {
    EXPECT_TRUE(handled.contains(f.type)) << f.group << " has values of kind \"" << f.type << "\" that no test reads";
    EXPECT_FALSE(f.bytes.empty()) << f.group;
    ++forms;
  }
  // A floor on the count catches a suite file that parses but holds far fewer forms than expected,
  // with which the other tests would pass on little evidence.
  EXPECT_GE(forms, 200u);
}

}  // namespace
}  // namespace avrel::ipc
