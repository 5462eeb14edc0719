#pragma once
// Messages the plug-in sends are gathered as an ordered list of named fields and
// written as one MessagePack map in the plug-in's fixed subset. Nothing merges
// or checks keys: a key added twice is written twice, in the order added.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin::ipc {

enum class FieldKind : std::int32_t { text = 0, integer = 1, boolean = 2, float64 = 3, encoded = 4 };

struct Field {
  std::string key;
  FieldKind kind = FieldKind::text;
  std::string text;
  std::int64_t integer = 0;  // also a boolean: non-zero is true
  double real = 0.0;
  std::vector<std::uint8_t> encoded;  // nil, a nested map or an array, already written
};

class FieldList {
 public:
  void add_text(std::string_view key, std::string_view value);
  void add_int(std::string_view key, std::int64_t value);
  void add_bool(std::string_view key, bool value);
  void add_float(std::string_view key, double value);
  void add_optional_float(std::string_view key, bool present, float value);
  void add_nil(std::string_view key);
  void add_map(std::string_view key, const FieldList& inner);
  void add_map_array(std::string_view key, std::span<const FieldList> elements);
  void add_int_array(std::string_view key, const std::int32_t* values, std::size_t count);
  void add_bool_array(std::string_view key, const std::uint8_t* values, std::size_t count);
  void add_float_array(std::string_view key, const float* values, std::size_t count);
  void push(Field field);

  std::span<const Field> fields() const { return fields_; }
  // Set when a nested map or an array could not be written (kept for encode_map to report).
  const std::string& error() const { return error_; }

 private:
  std::vector<Field> fields_;
  std::string error_;
};

// One map; refused (with a sentence) when a text, a map or an array does not fit
// the subset's longest form, because its length would not fit the header.
std::expected<std::vector<std::uint8_t>, std::string> encode_map(const FieldList& list);

}  // namespace avrel::plugin::ipc
