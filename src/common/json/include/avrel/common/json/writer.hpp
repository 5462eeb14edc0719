#pragma once
// The compact JSON writer: no white space, keys in the order given (a value
// tree's objects come out in key order). Strings escape the quote, the
// backslash and the control characters; every other character is written as
// it is. Floats follow the record text rule; a non-finite float is null.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/value.hpp"

namespace avrel::common::json {

class Writer {
 public:
  void null();
  void boolean(bool b);
  void u64(std::uint64_t v);
  void i64(std::int64_t v);
  void f64(double v);
  void number(const Number& n);
  void string(std::string_view s);
  void value(const Value& v);

  void begin_object();
  void key(std::string_view k);  // then one value
  void end_object();
  void begin_array();
  void end_array();

  const std::string& text() const noexcept { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();
  std::string out_;
  std::vector<bool> first_;  // per open container: no element written yet
  bool after_key_ = false;
};

void append_escaped(std::string& out, std::string_view s);
std::string write(const Value& v);

}  // namespace avrel::common::json
