#pragma once
// The parsed JSON value (value tree). Numbers keep their lexical form: an
// unsigned 64-bit integer, a signed one (negative integers only) or a finite
// 64-bit float (fractions, exponents, integers out of range, minus zero).
// Objects hold one entry per key, ordered by key bytes; when the text repeated
// a key, the last occurrence is kept.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::common::json {

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

struct Number {
  enum class Form : std::uint8_t { u64, i64, f64 };
  Form form = Form::u64;
  std::uint64_t u = 0;  // form u64
  std::int64_t i = 0;   // form i64 (always negative)
  double f = 0.0;       // form f64 (always finite)

  static Number from_u64(std::uint64_t v) noexcept { return {Form::u64, v, 0, 0.0}; }
  static Number from_i64(std::int64_t v) noexcept {
    if (v >= 0) {
      return from_u64(static_cast<std::uint64_t>(v));
    }
    return {Form::i64, 0, v, 0.0};
  }
  static Number from_f64(double v) noexcept { return {Form::f64, 0, 0, v}; }

  bool is_integer() const noexcept { return form != Form::f64; }
  // The value as a 64-bit float, integers rounded to the nearest.
  double as_f64() const noexcept {
    switch (form) {
      case Form::u64: return static_cast<double>(u);
      case Form::i64: return static_cast<double>(i);
      case Form::f64: return f;
    }
    return f;
  }
  bool operator==(const Number& o) const noexcept {
    if (form != o.form) {
      return false;
    }
    switch (form) {
      case Form::u64: return u == o.u;
      case Form::i64: return i == o.i;
      case Form::f64: return f == o.f;
    }
    return false;
  }
};

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // sorted by key bytes, unique keys

class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : data_(b) {}
  Value(Number n) : data_(n) {}
  Value(std::string s) : data_(std::move(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(Array a) : data_(std::move(a)) {}
  // Takes entries in any order; sorts them and keeps the last of a repeated key.
  static Value object(Object entries);
  // The same, moving the entries out of `entries` and leaving it empty with
  // its capacity, for a reader that reuses one list per nesting level.
  static Value object_from(Object& entries);
  static Value u64(std::uint64_t v) { return Value(Number::from_u64(v)); }
  static Value i64(std::int64_t v) { return Value(Number::from_i64(v)); }
  static Value f64(double v) { return Value(Number::from_f64(v)); }

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
  bool is_null() const noexcept { return kind() == Kind::null; }
  bool is_bool() const noexcept { return kind() == Kind::boolean; }
  bool is_number() const noexcept { return kind() == Kind::number; }
  bool is_string() const noexcept { return kind() == Kind::string; }
  bool is_array() const noexcept { return kind() == Kind::array; }
  bool is_object() const noexcept { return kind() == Kind::object; }

  bool as_bool() const { return std::get<bool>(data_); }
  const Number& as_number() const { return std::get<Number>(data_); }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<ObjectBox>(data_).entries; }
  Object& as_object() { return std::get<ObjectBox>(data_).entries; }

  // The entry under `key` of an object; null for a missing key or a non-object.
  const Value* find(std::string_view key) const noexcept;
  // Sets `key` of an object, keeping the key order.
  void set(std::string key, Value v);
  // Removes `key` of an object; whether it was there.
  bool erase(std::string_view key);

  // Keys that the text gave more than once in this object (the tree kept
  // the last value of each); empty for most objects.
  const std::vector<std::string>& repeated_keys() const noexcept;

  bool operator==(const Value&) const = default;

 private:
  struct ObjectBox {
    Object entries;
    std::vector<std::string> repeated;
    bool operator==(const ObjectBox& o) const { return entries == o.entries; }
  };
  std::variant<std::monostate, bool, Number, std::string, Array, ObjectBox> data_;
};

}  // namespace avrel::common::json
