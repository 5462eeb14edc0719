#pragma once
// The one JSON text reader: walks the characters once, reports every failure
// with its line and column, and allows 127 levels of arrays and objects.
// Records are read straight from it; a value tree is built only on request.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"

namespace avrel::common::json {

inline constexpr std::size_t max_depth = 127;

class Reader {
 public:
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  // The next byte after white space, or 0 at the end (the reader stays there).
  char peek();
  std::size_t offset() const noexcept { return pos_; }
  std::string_view text() const noexcept { return text_; }

  // One value of any kind, as a tree.
  Result<Value> value();
  // One value checked for being well-formed and dropped. Its nesting does not
  // count against the limit and uses no recursion.
  Status skip();
  Result<std::string> string();
  Result<Number> number();
  Result<bool> boolean();
  // Consumes "null" when it comes next; false when another value comes.
  Result<bool> null();

  // Object walking: begin_object() consumes "{"; next_key() gives true with
  // the key (the reader then stands before its value) or false after "}".
  Status begin_object();
  Result<bool> next_key(std::string& key);
  // Array walking: begin_array() consumes "["; next_element() gives true when
  // a value follows, false after "]".
  Status begin_array();
  Result<bool> next_element();

  // After the top-level value: white space only.
  Status finish();

  // A failure at the reader's position.
  Error error(std::string message) const;
  Error error_at(std::string message, std::size_t consumed) const;
  // "invalid type: <found>, expected <expected>" for the value that comes next
  // (a scalar is read to describe it).
  Error invalid_type_here(std::string_view expected);
  // Describes a parsed value as the invalid-type text does.
  static std::string describe(const Value& v);
  static std::string describe(const Number& n);

  // Place of a byte count within the text (for failures found later).
  Place place_of(std::size_t consumed) const noexcept;

 private:
  Status expect_literal(std::string_view rest, std::size_t start);
  Status enter();
  Result<Value> value_at_depth();
  Status parse_string_into(std::string& out);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  // Per open container of the walking interface: whether an element was met.
  std::uint64_t first_bits_[2] = {0, 0};
  bool first(std::size_t d) const noexcept { return (first_bits_[d / 64] >> (d % 64)) & 1U; }
  void set_first(std::size_t d, bool v) noexcept {
    if (v) {
      first_bits_[d / 64] |= (std::uint64_t{1} << (d % 64));
    } else {
      first_bits_[d / 64] &= ~(std::uint64_t{1} << (d % 64));
    }
  }
};

// Reads one whole text as a value tree (white space around it only).
Result<Value> parse(std::string_view text);

}  // namespace avrel::common::json
