#pragma once
// The parsed JSON value (value tree). Numbers keep their lexical form: an
// unsigned 64-bit integer, a signed one (negative integers only) or a finite
// 64-bit float (fractions, exponents, integers out of range, minus zero).
// Objects hold one entry per key; when the text repeated a key, the last
// occurrence is kept. `as_object()` walks the entries in key-byte order;
// `members()` gives them as they are held, which for small objects is the
// text's order (no sort is paid for objects that are only read once).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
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
// Entries handed to `Value::object`, in any order, keys possibly repeated.
using Object = std::vector<Member>;

// Objects of up to this many entries keep the order they were given in;
// larger ones are held in key order.
inline constexpr std::size_t small_object = 32;

// An object's entries in key-byte order, for every caller whose result
// depends on the order: written text, the first failure met, a capped walk.
// It refers to the object, which must outlive it and keep its entries while
// it is used. `M` is `Member` or `const Member`.
template <class M>
class KeyOrder {
 public:
  class iterator {
   public:
    using value_type = Member;
    using reference = M&;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    M& operator*() const noexcept { return view_->at(k_); }
    M* operator->() const noexcept { return &view_->at(k_); }
    iterator& operator++() noexcept {
      ++k_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++k_;
      return before;
    }
    bool operator==(const iterator& o) const noexcept { return k_ == o.k_; }

   private:
    friend class KeyOrder;
    iterator(const KeyOrder* view, std::size_t k) noexcept : view_(view), k_(k) {}
    const KeyOrder* view_ = nullptr;
    std::size_t k_ = 0;
  };

  KeyOrder(std::span<M> entries, bool sorted) noexcept;
  KeyOrder(const KeyOrder&) = delete;
  KeyOrder& operator=(const KeyOrder&) = delete;

  iterator begin() const noexcept { return iterator(this, 0); }
  iterator end() const noexcept { return iterator(this, entries_.size()); }
  std::size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  M& front() const noexcept { return at(0); }
  // The k-th entry in key order.
  M& at(std::size_t k) const noexcept { return entries_[sorted_ ? k : order_[k]]; }

 private:
  std::span<M> entries_;
  bool sorted_;
  // Positions of the entries in key order, for entries not held so.
  std::array<std::uint8_t, small_object> order_;
};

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
  // Takes entries in any order and keeps the last of a repeated key.
  static Value object(Object entries);
  // The same, taking the entries out of `entries` and leaving it empty (with
  // its room when the entries filled less than half of it), for a reader
  // that reuses one list per nesting level.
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
  // An object's entries in key order.
  KeyOrder<const Member> as_object() const { return {members(), members_in_key_order()}; }
  KeyOrder<Member> as_object() { return {members(), members_in_key_order()}; }
  // An object's entries as held: for a reader whose result does not depend
  // on their order. Keys are unique.
  std::span<const Member> members() const { return std::get<ObjectBox>(data_).entries; }
  std::span<Member> members() { return std::get<ObjectBox>(data_).entries; }
  // Whether `members()` already come in key order.
  bool members_in_key_order() const { return std::get<ObjectBox>(data_).by_key; }

  // The entry under `key` of an object; null for a missing key or a non-object.
  const Value* find(std::string_view key) const noexcept;
  // Sets `key` of an object, replacing its value or adding the entry.
  void set(std::string key, Value v);
  // Removes `key` of an object; whether it was there.
  bool erase(std::string_view key);

  // Keys that the text gave more than once in this object (the tree kept
  // the last value of each), in key order; empty for most objects.
  const std::vector<std::string>& repeated_keys() const noexcept;

  // Objects are equal when they hold the same keys with equal values,
  // whatever order they hold them in.
  bool operator==(const Value&) const = default;

 private:
  struct ObjectBox {
    Object entries;
    std::vector<std::string> repeated;
    bool by_key = true;  // entries held in key order (always so above small_object)
    bool operator==(const ObjectBox& o) const;
  };
  static Value from_unique(Object entries, std::vector<std::string> repeated, bool by_key);
  std::variant<std::monostate, bool, Number, std::string, Array, ObjectBox> data_;
};

}  // namespace avrel::common::json
