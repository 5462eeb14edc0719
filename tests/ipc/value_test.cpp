/*
 * Parses one small MessagePack value per marker form and checks the kind that the root of the
 * parsed tree reports.
 */
#include <avrel/ipc/value.hpp>

#include <gtest/gtest.h>

#include "mp_build.hpp"

namespace avrel::ipc {
namespace {

using test::hex;

TEST(ValueTree, KeepsMarkerKinds) {
  struct Case {
    const char* bytes;
    Kind kind;
  };
  // The kind follows the marker and not the number: zero comes out as U8, U16, U32, U64, I8, I16,
  // I32 or I64 depending on its marker, while the one-byte 7f shares U8 with cc.
  const Case cases[] = {
      {"00", Kind::U8},       {"7f", Kind::U8},       {"cc 00", Kind::U8},   {"cd 00 00", Kind::U16},
      {"ce 00 00 00 00", Kind::U32}, {"cf 00 00 00 00 00 00 00 00", Kind::U64},
      {"ff", Kind::I8},       {"e0", Kind::I8},       {"d0 00", Kind::I8},   {"d1 00 00", Kind::I16},
      {"d2 00 00 00 00", Kind::I32}, {"d3 00 00 00 00 00 00 00 00", Kind::I64},
      {"ca 00 00 00 00", Kind::F32}, {"cb 00 00 00 00 00 00 00 00", Kind::F64},
      {"c0", Kind::Nil},      {"c2", Kind::Bool},     {"a0", Kind::Str},     {"d9 00", Kind::Str},
      {"c4 00", Kind::Bin},   {"90", Kind::Array},    {"80", Kind::Map},     {"d4 01 00", Kind::Ext},
  };
  for (const auto& c : cases) {
    auto t = parse_value(hex(c.bytes));
    ASSERT_TRUE(t) << c.bytes << ": " << t.error();
    EXPECT_EQ(t->root().kind(), c.kind) << c.bytes;
  }
}

}  // namespace
}  // namespace avrel::ipc
