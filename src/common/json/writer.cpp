/*
 * Builds JSON text by appending to one string, with commas placed by separate() from a stack of
 * one flag per open container and from after_key_. Inside an object each value must follow its own
 * key() call, and each begin needs its matching end, which pops that stack. write() runs a whole
 * Value tree through a fresh Writer.
 */
#include "avrel/common/json/writer.hpp"

#include <charconv>
#include <cmath>

#include "avrel/common/json/number_text.hpp"

namespace avrel::common::json {

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // Plain bytes wait in the run and are copied in one go at the next escape or at the end. Bytes
    // of 0x80 and above pass unchanged, so UTF-8 text stays as it is.
    if (c >= 0x20U && c != '"' && c != '\\') {
      continue;
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xFU];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::separate() {
  // A value after its key takes no comma. In {"a":1,"b":2}, key a finds the flag true and clears
  // it, 1 only resets after_key_, and key b finds the flag false and adds the comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) {
      out_ += ',';
    }
    first_.back() = false;
  }
}

void Writer::null() {
  separate();
  out_ += "null";
}
void Writer::boolean(bool b) {
  separate();
  out_ += b ? "true" : "false";
}
void Writer::u64(std::uint64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}
void Writer::i64(std::int64_t v) {
  separate();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}
void Writer::f64(double v) {
  if (!std::isfinite(v)) {
    // null() calls separate() itself; calling it here as well could put two commas in an array.
    null();
    return;
  }
  separate();
  append_record_text(out_, v);
}
void Writer::number(const Number& n) {
  switch (n.form) {
    case Number::Form::u64: u64(n.u); break;
    case Number::Form::i64: i64(n.i); break;
    case Number::Form::f64: f64(n.f); break;
  }
}
void Writer::string(std::string_view s) {
  separate();
  append_escaped(out_, s);
}
void Writer::begin_object() {
  // The comma belongs to the enclosing container, so it is settled before the new flag is pushed.
  separate();
  out_ += '{';
  first_.push_back(true);
}
void Writer::key(std::string_view k) {
  separate();
  append_escaped(out_, k);
  out_ += ':';
  after_key_ = true;
}
void Writer::end_object() {
  first_.pop_back();
  out_ += '}';
}
void Writer::begin_array() {
  separate();
  out_ += '[';
  first_.push_back(true);
}
void Writer::end_array() {
  first_.pop_back();
  out_ += ']';
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Kind::null: null(); break;
    case Kind::boolean: boolean(v.as_bool()); break;
    case Kind::number: number(v.as_number()); break;
    case Kind::string: string(v.as_string()); break;
    case Kind::array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      break;
    case Kind::object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

std::string write(const Value& v) {
  Writer w;
  w.value(v);
  return w.take();
}

}  // namespace avrel::common::json
