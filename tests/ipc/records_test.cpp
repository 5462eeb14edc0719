/*
 * Encodes small values with a `Writer`, parses the bytes into a tree and reads the root into C++
 * variables, then checks either the stored value or the exact fault text. `read_from` is the
 * common route: it picks a `read_value` overload by the type of its output argument, and the
 * record types declared here add overloads of their own, so a list of records or a record inside a
 * record goes through the same call. The fault strings are compared whole, so a change of wording
 * in the reader shows up here as a failure.
 */
#include <avrel/ipc/records.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "mp_build.hpp"

namespace avrel::ipc {
namespace {

using test::build;
using test::Bytes;
using test::tree_of;

// The input is a double, and the text is the shortest decimal that still identifies it, written
// out in full. That is why 0.1 prints as `0.1` while 0.1f, once widened, is a different double and
// needs `0.10000000149011612`. Whole numbers keep a trailing `.0` so they can't be mistaken for
// integers in a fault, and negative zero keeps its sign.
TEST(FaultText, FloatsPrintShortestWithoutExponent) {
  struct Case {
    double in;
    const char* out;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.5, "2.5"},
      {-379.0, "-379.0"},
      {0.1, "0.1"},
      {1e21, "1000000000000000000000.0"},
      {1.5e-7, "0.00000015"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {123.456, "123.456"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_float(c.in), c.out);
  }
}

// These phrases are the "found" half of the fault texts checked further down. Quotes, backslashes
// and newlines are escaped, but valid UTF-8 such as `ñ` is left as it is. A string whose bytes are
// not UTF-8 is described as a byte array, the same as real binary data. The two 64-bit extremes
// must print exactly, which rules out a detour through double.
TEST(FaultText, DescribesWhatWasFound) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {build([](Writer& w) { w.nil(); }), "unit value"},
      {build([](Writer& w) { w.boolean(false); }), "boolean `false`"},
      {build([](Writer& w) { w.u64(18446744073709551615u); }), "integer `18446744073709551615`"},
      {build([](Writer& w) { w.i64(INT64_MIN); }), "integer `-9223372036854775808`"},
      {build([](Writer& w) { w.fixint(-3); }), "integer `-3`"},
      {build([](Writer& w) { w.f32(2.0f); }), "floating point `2.0`"},
      {build([](Writer& w) { w.str("a\"b\\c\n"); }), "string \"a\\\"b\\\\c\\n\""},
      {build([](Writer& w) { w.str("Ezeiza ñ"); }), "string \"Ezeiza ñ\""},
      {build([](Writer& w) { w.str8(std::string("\xff", 1)); }), "byte array"},
      {build([](Writer& w) { w.bin(Bytes{1}); }), "byte array"},
      {build([](Writer& w) { w.array_header(0); }), "sequence"},
      {build([](Writer& w) { w.map_header(0); }), "map"},
  };
  for (const auto& c : cases) {
    // The temporary tree lives until the end of this full expression, so the root reference is
    // still good while `describe` runs.
    EXPECT_EQ(describe(tree_of(c.bytes).root()), c.text);
  }
}

// ---- values by field type -------------------------------------------------

template <class T>
Status read_from(const Bytes& bytes, T& out) {
  // The tree is a named local because the root reference must not outlive it. It is gone once this
  // function returns, so the output and the fault text have to stand on their own by then.
  const Tree t = tree_of(bytes);
  // The call is unqualified on purpose: argument-dependent lookup at instantiation finds the
  // `read_value` overloads for `Inner`, `Sample` and `Widths`, although they are declared after
  // this template. An overload for a new record type must sit in the same namespace as the type.
  return read_value(t.root(), out);
}

// Two kinds of fault are kept apart. An integer that does not fit the target is an "invalid
// value", while a float, nil or string is an "invalid type", even when the float is whole, as
// 379.0 is.
TEST(FieldValues, IntegersAreRangeCheckedAndNeverFloats) {
  std::uint8_t u8 = 0;
  // The range check looks at the number, not at the width it was encoded with: 255 sent as a
  // 64-bit signed integer still fits a u8, and 256 is the first value that does not.
  EXPECT_TRUE(read_from(build([](Writer& w) { w.i64(255); }), u8));
  EXPECT_EQ(u8, 255);
  EXPECT_EQ(read_from(build([](Writer& w) { w.u16(256); }), u8).error(), "invalid value: integer `256`, expected u8");
  EXPECT_EQ(read_from(build([](Writer& w) { w.fixint(-1); }), u8).error(), "invalid value: integer `-1`, expected u8");
  std::int32_t i32 = 0;
  EXPECT_TRUE(read_from(build([](Writer& w) { w.fixint(-1); }), i32));
  EXPECT_EQ(i32, -1);
  EXPECT_TRUE(read_from(build([](Writer& w) { w.u32(110300000); }), i32));
  EXPECT_EQ(read_from(build([](Writer& w) { w.u32(3000000000u); }), i32).error(),
            "invalid value: integer `3000000000`, expected i32");
  // The low 32 bits of INT64_MIN are zero, so a reader that narrowed before checking would store 0
  // here and report success.
  EXPECT_EQ(read_from(build([](Writer& w) { w.i64(INT64_MIN); }), i32).error(),
            "invalid value: integer `-9223372036854775808`, expected i32");
  EXPECT_EQ(read_from(build([](Writer& w) { w.f64(379.0); }), i32).error(),
            "invalid type: floating point `379.0`, expected i32");
  std::uint64_t u64 = 0;
  EXPECT_EQ(read_from(build([](Writer& w) { w.f64(1.0); }), u64).error(),
            "invalid type: floating point `1.0`, expected u64");
  EXPECT_EQ(read_from(build([](Writer& w) { w.nil(); }), u64).error(), "invalid type: unit value, expected u64");
  std::int64_t i64 = 0;
  // This is 2^63, one more than the largest int64. Reinterpreting the unsigned bits as signed
  // would turn it into INT64_MIN.
  EXPECT_EQ(read_from(build([](Writer& w) { w.u64(9223372036854775808u); }), i64).error(),
            "invalid value: integer `9223372036854775808`, expected i64");
  std::uint16_t u16 = 0;
  EXPECT_EQ(read_from(build([](Writer& w) { w.str("1"); }), u16).error(),
            "invalid type: string \"1\", expected u16");
}

// Unlike integers, float targets accept either kind of number, and loss of precision is not a
// fault. Nil, booleans and strings are still refused.
TEST(FieldValues, FloatsTakeAnyNumberAndRoundToWidth) {
  float f = 0;
  EXPECT_TRUE(read_from(build([](Writer& w) { w.i64(3600); }), f));
  EXPECT_EQ(f, 3600.0f);
  EXPECT_TRUE(read_from(build([](Writer& w) { w.f64(0.1); }), f));
  EXPECT_EQ(f, 0.1f);
  // A double too large for a float becomes infinity with the same sign instead of a range fault.
  // The largest finite float, sent as a double below, must stay finite.
  EXPECT_TRUE(read_from(build([](Writer& w) { w.f64(1e300); }), f));
  EXPECT_EQ(f, std::numeric_limits<float>::infinity());
  EXPECT_TRUE(read_from(build([](Writer& w) { w.f64(-1e300); }), f));
  EXPECT_EQ(f, -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(read_from(build([](Writer& w) { w.f64(static_cast<double>(std::numeric_limits<float>::max())); }), f));
  EXPECT_EQ(f, std::numeric_limits<float>::max());
  EXPECT_TRUE(read_from(build([](Writer& w) { w.f64(-std::numeric_limits<double>::quiet_NaN()); }), f));
  // NaN compares unequal to itself, so the class and the sign are tested separately; the sign has
  // to survive the narrowing.
  EXPECT_TRUE(std::isnan(f) && std::signbit(f));
  EXPECT_TRUE(read_from(build([](Writer& w) { w.u64(UINT64_MAX); }), f));
  // UINT64_MAX is 2^64 - 1, which a float can't hold; the nearest float is 2^64, the value written
  // here.
  EXPECT_EQ(f, 18446744073709551616.0f);
  EXPECT_EQ(read_from(build([](Writer& w) { w.nil(); }), f).error(), "invalid type: unit value, expected f32");
  EXPECT_EQ(read_from(build([](Writer& w) { w.boolean(true); }), f).error(),
            "invalid type: boolean `true`, expected f32");
  double d = 0;
  EXPECT_TRUE(read_from(build([](Writer& w) { w.f32(0.5f); }), d));
  EXPECT_EQ(d, 0.5);
  EXPECT_EQ(read_from(build([](Writer& w) { w.str("x"); }), d).error(), "invalid type: string \"x\", expected f64");
}

// Booleans get no conversion from integers, so 1 is refused. Only the optional target accepts nil;
// the plain targets report it as a unit value.
TEST(FieldValues, BooleansTextsListsOptionals) {
  bool b = false;
  EXPECT_EQ(read_from(build([](Writer& w) { w.uint(1); }), b).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(read_from(build([](Writer& w) { w.nil(); }), b).error(), "invalid type: unit value, expected a boolean");
  std::string s;
  // Binary data is accepted as text when its bytes are valid UTF-8.
  EXPECT_TRUE(read_from(build([](Writer& w) { w.bin(Bytes{'o', 'k'}); }), s));
  EXPECT_EQ(s, "ok");
  EXPECT_EQ(read_from(build([](Writer& w) { w.nil(); }), s).error(), "invalid type: unit value, expected a string");
  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 can't continue it. A string is the right type
  // here, so the fault is about the value, not the type.
  EXPECT_EQ(read_from(build([](Writer& w) { w.str8(std::string("\xc3\x28", 2)); }), s).error(),
            "invalid value: byte array, expected a string");
  std::vector<float> list;
  // The comma operator runs the writes left to right in one expression. The header count must
  // equal the number of elements written after it. Elements follow the rules of the element type,
  // so integers are fine in a list of floats.
  EXPECT_TRUE(read_from(build([](Writer& w) { w.array_header(2), w.uint(1), w.uint(0); }), list));
  EXPECT_EQ(list, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(read_from(build([](Writer& w) { w.nil(); }), list).error(), "invalid type: unit value, expected a sequence");
  EXPECT_EQ(read_from(build([](Writer& w) { w.map_header(0); }), list).error(), "invalid type: map, expected a sequence");
  // `std::vector<bool>` hands out proxies, not `bool&`, so its elements can't be read in place
  // like those of other vectors. The fault from the second element comes back unchanged, with no
  // mention of its position.
  std::vector<bool> flags;
  EXPECT_EQ(read_from(build([](Writer& w) { w.array_header(2), w.boolean(true), w.uint(1); }), flags).error(),
            "invalid type: integer `1`, expected a boolean");
  // Starting from 5 shows that nil clears an existing value and does not merely leave the optional
  // alone.
  std::optional<std::int32_t> opt = 5;
  EXPECT_TRUE(read_from(build([](Writer& w) { w.nil(); }), opt));
  EXPECT_FALSE(opt.has_value());
  EXPECT_TRUE(read_from(build([](Writer& w) { w.fixint(-1); }), opt));
  EXPECT_EQ(opt, -1);
}

// ---- enumerations -----------------------------------------------------------

constexpr std::array<std::string_view, 3> kNames = {"red", "green", "blue"};

// The result is a position in `kNames`, so the order of that array decides the expected numbers
// below: red 0, green 1, blue 2.
std::expected<std::size_t, std::string> enum_of(const Bytes& bytes) {
  const Tree t = tree_of(bytes);
  return read_enum_index(t.root(), kNames);
}

// A variant is either a bare string or a map with one entry, whose key is the name or the index
// and whose value is nil or an empty map. Binary data works as a name only in key position.
TEST(Enumerations, Forms) {
  struct Case {
    Bytes bytes;
    std::size_t index;
  };
  const Case ok[] = {
      {build([](Writer& w) { w.str("blue"); }), 2},
      {build([](Writer& w) { w.map_header(1), w.str("green"), w.nil(); }), 1},
      {build([](Writer& w) { w.map_header(1), w.str("green"), w.map_header(0); }), 1},
      {build([](Writer& w) { w.map_header(1), w.bin(Bytes{'r', 'e', 'd'}), w.nil(); }), 0},
      {build([](Writer& w) { w.map_header(1), w.uint(2), w.nil(); }), 2},
      {build([](Writer& w) { w.map_header(1), w.u8(1), w.nil(); }), 1},
      {build([](Writer& w) { w.map_header(1), w.u64(0), w.nil(); }), 0},
  };
  for (const auto& c : ok) {
    auto r = enum_of(c.bytes);
    // Stops before the dereference below, and prints the fault if there is one.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.index);
  }
}

// Near misses of the accepted forms. A bare index is refused although the same index works as a
// map key. An empty array is no substitute for the empty map as payload. As keys, u8 and u64
// indexes are accepted above, but a u16 or a negative one is not an identifier at all, while 3 is
// a proper identifier that lies past the last variant.
TEST(Enumerations, Faults) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  const Case cases[] = {
      {build([](Writer& w) { w.str("Blue"); }), "unknown variant `Blue`, expected one of `red`, `green`, `blue`"},
      {build([](Writer& w) { w.uint(2); }), "invalid type: integer `2`, expected string or map"},
      {build([](Writer& w) { w.bin(Bytes{'r', 'e', 'd'}); }), "invalid type: byte array, expected string or map"},
      {build([](Writer& w) { w.nil(); }), "invalid type: unit value, expected string or map"},
      {build([](Writer& w) { w.map_header(1), w.uint(3), w.nil(); }),
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {build([](Writer& w) { w.map_header(1), w.u16(0), w.nil(); }),
       "invalid type: integer `0`, expected variant identifier"},
      {build([](Writer& w) { w.map_header(1), w.fixint(-1), w.nil(); }),
       "invalid type: integer `-1`, expected variant identifier"},
      {build([](Writer& w) { w.map_header(0); }), "invalid value: map, expected map with a single key"},
      {build([](Writer& w) { w.map_header(2), w.str("red"), w.nil(), w.str("blue"), w.nil(); }),
       "invalid value: map, expected map with a single key"},
      {build([](Writer& w) { w.map_header(1), w.str("red"), w.uint(0); }),
       "invalid type: integer `0`, expected unit"},
      {build([](Writer& w) { w.map_header(1), w.str("red"), w.array_header(0); }),
       "invalid type: sequence, expected unit"},
      {build([](Writer& w) { w.map_header(1), w.str("pink"), w.nil(); }),
       "unknown variant `pink`, expected one of `red`, `green`, `blue`"},
  };
  for (const auto& c : cases) {
    auto r = enum_of(c.bytes);
    // A case that unexpectedly succeeds ends the whole test here, so later cases are not run; the
    // streamed text tells which one it was.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.text);
  }
}

// ---- records ----------------------------------------------------------------

struct Inner {
  std::int32_t a{};
  std::optional<float> b;
};
Status read_value(ValueRef v, Inner& out) {
  // Built on the first call and reused afterwards. The order of the fields is part of the format,
  // since arrays are matched by position: `[3]` sets `a` and leaves `b` empty.
  static const auto def = record<Inner>("struct Inner", field("a", &Inner::a), field("b", &Inner::b));
  return def.read(v, out);
}

// A record with every presence and the nested and list kinds.
struct Sample {
  std::uint64_t first{};
  std::optional<double> maybe;
  // A default other than zero lets the tests tell a field that was left alone from one that was
  // zeroed.
  std::int32_t dflt{-1};
  std::string name;
  std::vector<Inner> inners;
  bool flag{false};
};
Status read_value(ValueRef v, Sample& out) {
  // The listed order gives the positions used by arrays and by integer keys: `first` is 0, `name`
  // is 3, `flag` is 5. Only `first` and `name` are required; `maybe` may be absent because it is
  // an optional, and the `defaulted` ones keep their member initializers. Moving an entry changes
  // both the positions and the lengths in the fault texts.
  static const auto def =
      record<Sample>("struct Sample", field("first", &Sample::first), field("maybe", &Sample::maybe),
                     defaulted("dflt", &Sample::dflt), field("name", &Sample::name),
                     defaulted("inners", &Sample::inners), defaulted("flag", &Sample::flag));
  return def.read(v, out);
}

std::expected<Sample, std::string> sample(const Bytes& bytes) {
  // A fresh object per call, so values from one case can't pass for defaults in the next.
  Sample s;
  if (auto r = read_from(bytes, s); !r) {
    return std::unexpected(r.error());
  }
  return s;
}

TEST(Records, MapFormDefaultsAndUnknownKeys) {
  auto s = sample(build([](Writer& w) {
    // The count covers the four key and value pairs below and must change with them. `dflt`,
    // `inners` and `flag` are left out, which is what puts the defaults to the test.
    w.map_header(4);
    w.str("name"), w.str("n");
    w.str("unknown"), w.map_header(1), w.str("x"), w.array_header(1), w.nil();  // ignored, whatever it holds
    w.uint(9), w.str("beyond the field count");                               // ignored too
    w.uint(0), w.i64(42);                                                     // `first` by position
  }));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->first, 42u);
  EXPECT_FALSE(s->maybe);
  EXPECT_EQ(s->dflt, -1);
  EXPECT_EQ(s->name, "n");
  EXPECT_TRUE(s->inners.empty());
}

TEST(Records, ArrayForm) {
  auto s = sample(build([](Writer& w) {
    // Five of the six elements, in declared order; nil stands in for `maybe`, and the missing
    // sixth, `flag`, falls back to its default.
    w.array_header(5), w.uint(1), w.nil(), w.fixint(-7), w.str("n");
    w.array_header(1), w.array_header(1), w.uint(3);  // Inner as an array stopping before its optional field
  }));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->first, 1u);
  EXPECT_EQ(s->dflt, -7);
  ASSERT_EQ(s->inners.size(), 1u);
  EXPECT_EQ(s->inners[0].a, 3);
  EXPECT_FALSE(s->inners[0].b);
  EXPECT_FALSE(s->flag);
}

TEST(Records, Faults) {
  struct Case {
    Bytes bytes;
    const char* text;
  };
  // A default replaces a missing key, not a nil: `dflt` sent as nil is a type fault. A short array
  // reports the position of the first required field it lacks, not its own length: two elements
  // leave `dflt` to its default and fail at `name`, position 3. A repeated key is refused even
  // when both values agree.
  const Case cases[] = {
      {build([](Writer& w) { w.map_header(0); }), "missing field `first`"},
      {build([](Writer& w) { w.map_header(1), w.str("first"), w.uint(1); }), "missing field `name`"},
      {build([](Writer& w) { w.map_header(3), w.str("name"), w.str("n"), w.str("first"), w.uint(1), w.str("first"), w.uint(1); }),
       "duplicate field `first`"},
      {build([](Writer& w) { w.map_header(2), w.str("name"), w.str("n"), w.str("dflt"), w.nil(); }),
       "invalid type: unit value, expected i32"},
      {build([](Writer& w) { w.map_header(1), w.u16(0), w.uint(1); }), "invalid type: integer `0`, expected field identifier"},
      {build([](Writer& w) { w.map_header(1), w.i8(0), w.uint(1); }), "invalid type: integer `0`, expected field identifier"},
      {build([](Writer& w) { w.map_header(1), w.nil(), w.uint(1); }), "invalid type: unit value, expected field identifier"},
      {build([](Writer& w) { w.map_header(1), w.f64(0), w.uint(1); }), "invalid type: floating point `0.0`, expected field identifier"},
      // The array stops before `name`, a required field after optional and defaulted ones.
      {build([](Writer& w) { w.array_header(2), w.uint(1), w.nil(); }), "invalid length 3, expected struct Sample with 6 elements"},
      {build([](Writer& w) { w.array_header(0); }), "invalid length 0, expected struct Sample with 6 elements"},
      {build([](Writer& w) {
         // Six well-formed elements and one extra, so the length is the only thing wrong.
         w.array_header(7), w.uint(1), w.nil(), w.uint(1), w.str("n"), w.array_header(0), w.boolean(true), w.nil();
       }),
       "invalid length 7, expected 6 elements in sequence"},
      {build([](Writer& w) { w.str("x"); }), "invalid type: string \"x\", expected struct Sample"},
      {build([](Writer& w) { w.nil(); }), "invalid type: unit value, expected struct Sample"},
      {build([](Writer& w) {
         // The outer record is complete; the fault comes from the nested one and is passed on
         // without naming `inners`.
         w.map_header(3), w.str("first"), w.uint(1), w.str("name"), w.str("n"), w.str("inners"), w.array_header(1),
             w.map_header(1), w.str("b"), w.f64(1.0);
       }),
       "missing field `a`"},
      {build([](Writer& w) {
         w.map_header(3), w.str("first"), w.uint(1), w.str("name"), w.str("n"), w.str("inners"), w.array_header(1),
             w.array_header(3), w.uint(1), w.nil(), w.nil();
       }),
       "invalid length 3, expected 2 elements in sequence"},
  };
  for (const auto& c : cases) {
    auto s = sample(c.bytes);
    ASSERT_FALSE(s) << c.text;
    EXPECT_EQ(s.error(), c.text);
  }
}

}  // namespace
}  // namespace avrel::ipc

namespace avrel::ipc {
namespace {

// Names whose lengths sit on either side of the word boundaries the key
// matcher works in, and one longer than it packs.
struct Widths {
  // Each member carries the length of its key in its name.
  std::int32_t a7{}, a8{}, a9{}, a16{}, a17{}, a32{}, a33{};
};
Status read_value(ValueRef v, Widths& out) {
  // With no required field, a document holding only unknown keys still reads successfully, which
  // the second half of the test relies on.
  static const auto def = record<Widths>(
      "struct Widths", defaulted("abcdefg", &Widths::a7), defaulted("abcdefgh", &Widths::a8),
      defaulted("abcdefghi", &Widths::a9), defaulted("abcdefghijklmnop", &Widths::a16),
      defaulted("abcdefghijklmnopq", &Widths::a17), defaulted("abcdefghijklmnopqrstuvwxyz012345", &Widths::a32),
      defaulted("abcdefghijklmnopqrstuvwxyz0123456", &Widths::a33));
  return def.read(v, out);
}

TEST(Records, KeysMatchWholeNamesAtEveryLength) {
  const std::vector<std::string> names = {"abcdefg",
                                          "abcdefgh",
                                          "abcdefghi",
                                          "abcdefghijklmnop",
                                          "abcdefghijklmnopq",
                                          "abcdefghijklmnopqrstuvwxyz012345",
                                          "abcdefghijklmnopqrstuvwxyz0123456"};
  // Exact names set their field; the same names with the last or the first byte
  // changed, or one byte longer, are unknown keys and leave the defaults.
  Bytes exact = build([&](Writer& w) {
    w.map_header(names.size());
    // Each field gets a different number, so a key matched to the wrong field is noticed as well
    // as one not matched.
    for (std::size_t i = 0; i < names.size(); ++i) w.str(names[i]), w.uint(i + 1);
  });
  Widths got;
  ASSERT_TRUE(read_from(exact, got));
  EXPECT_EQ(got.a7, 1);
  EXPECT_EQ(got.a8, 2);
  EXPECT_EQ(got.a9, 3);
  EXPECT_EQ(got.a16, 4);
  EXPECT_EQ(got.a17, 5);
  EXPECT_EQ(got.a32, 6);
  EXPECT_EQ(got.a33, 7);

  Bytes close_by = build([&](Writer& w) {
    // Three altered keys per name. The replacement bytes must not produce another real name:
    // adding `h` to the seven-letter key would give the eight-letter one, whereas `z` does not.
    w.map_header(names.size() * 3);
    for (const auto& n : names) {
      std::string last = n;
      last.back() = 'X';
      w.str(last), w.uint(9);
      w.str("?" + n.substr(1)), w.uint(9);
      w.str(n + "z"), w.uint(9);
    }
  });
  Widths none;
  ASSERT_TRUE(read_from(close_by, none));
  // A wrongly matched key would store 9, and no altered entry is negative, so the sum is zero only
  // if no field was set.
  EXPECT_EQ(none.a7 + none.a8 + none.a9 + none.a16 + none.a17 + none.a32 + none.a33, 0);
}

}  // namespace
}  // namespace avrel::ipc
