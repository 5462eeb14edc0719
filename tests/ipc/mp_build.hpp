#pragma once
// Test helpers: build MessagePack bytes and parse them back.

#include <avrel/ipc/msgpack_writer.hpp>
#include <avrel/ipc/value.hpp>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace avrel::ipc::test {

using Bytes = std::vector<std::uint8_t>;

// Runs `fill` on a fresh writer and returns what it wrote.
inline Bytes build(const std::function<void(Writer&)>& fill) {
  Bytes out;
  Writer w(out);
  fill(w);
  return out;
}

// Parses bytes that the test itself built; a parse failure is a bug in the test.
inline Tree tree_of(const Bytes& bytes) {
  auto t = parse_value(bytes);
  if (!t) {
    throw std::runtime_error("test bytes do not parse: " + t.error());
  }
  return std::move(*t);
}

inline Bytes hex(std::string_view text) {
  Bytes out;
  int nibble = -1;
  for (char c : text) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (nibble < 0) {
      nibble = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(nibble * 16 + v));
      nibble = -1;
    }
  }
  return out;
}

}  // namespace avrel::ipc::test

namespace avrel::ipc::test {
inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace avrel::ipc::test
