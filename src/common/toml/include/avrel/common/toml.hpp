#pragma once
// Reading a TOML document (TOML 1.1 as toml++ reads it) into a plain tree.
// Every file format of ours that is written in TOML is read through here.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::common::toml {

// Where a value or a fault begins, both counted from 1.
struct Place {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct Member;

struct Node {
  enum class Kind : std::uint8_t { String, Integer, Float, Boolean, Date, Time, DateTime, Array, Table };
  Kind kind = Kind::Table;
  Place place;
  std::string text;           // String; Date, Time, DateTime as ISO 8601 text
  std::int64_t integer = 0;   // Integer
  double floating = 0.0;      // Float
  bool boolean = false;       // Boolean
  std::vector<Node> items;    // Array
  std::vector<Member> members;  // Table, in the byte order of the keys

  const std::string* as_string() const noexcept { return kind == Kind::String ? &text : nullptr; }
  bool is_table() const noexcept { return kind == Kind::Table; }
  bool is_array() const noexcept { return kind == Kind::Array; }
  // The member of a table by key, or none.
  const Node* find(std::string_view key) const noexcept;
};

struct Member {
  std::string key;
  Node value;
};

// "a string", "an integer", "a table" ...
std::string_view kind_name(Node::Kind kind) noexcept;

struct ParseError {
  std::string description;  // the reader's own words
  Place place;

  // "{description} at line {line}, column {column}"
  std::string describe() const;
};

// The document's root table. `source` names the text in the reader's messages.
std::expected<Node, ParseError> parse(std::string_view text, std::string_view source);

}  // namespace avrel::common::toml
