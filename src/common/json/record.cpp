/*
 * Reads and writes single fields of JSON records under strict and lenient rules. A strict rule
 * refuses a value of the wrong kind, though the Opt ones take null as none; a lenient one turns a
 * wrong kind into none or an empty result and fails only when the Reader does. Values come from
 * text through a Reader or from a Value tree. `out` is assigned only once the reading has
 * succeeded, so a failure leaves its old content in place.
 */
#include "avrel/common/json/record.hpp"

#include <cmath>
#include <type_traits>

#include "avrel/common/json/number_text.hpp"

namespace avrel::common::json {

Error invalid_type_of(const Value& v, std::string_view expected) {
  return Error{invalid_type(Reader::describe(v), expected), std::nullopt};
}

// Only strings and numbers have a text here; booleans, null, arrays and objects give none. An
// empty string is still a text, not none.
std::optional<std::string> opt_text_from_value(const Value& v) {
  if (v.is_string()) return v.as_string();
  if (v.is_number()) return record_text(v.as_number());
  return std::nullopt;
}

std::string text_or_empty_from_value(const Value& v) {
  auto t = opt_text_from_value(v);
  return t ? std::move(*t) : std::string();
}

std::optional<double> opt_number_from_value(const Value& v) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.as_number().as_f64();
  // An infinite or NaN double counts as no number, so callers never get one from here.
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<bool> opt_bool_from_value(const Value& v) {
  if (!v.is_bool()) return std::nullopt;
  return v.as_bool();
}

// Elements that are neither strings nor numbers are dropped, so indexes can shift: ["a", null,
// "b"] gives two entries, with "b" at 1. A value that is no array gives an empty list, just as an
// empty array does.
std::vector<std::string> text_list_from_value(const Value& v) {
  std::vector<std::string> out;
  if (!v.is_array()) return out;
  for (const auto& e : v.as_array()) {
    if (e.is_string()) {
      out.push_back(e.as_string());
    } else if (e.is_number()) {
      out.push_back(record_text(e.as_number()));
    }
  }
  return out;
}

Result<std::optional<std::string>> opt_text_from_json(Reader& r) {
  // The value is read whole before its kind is judged, so an unwanted array or object is consumed
  // too and the Reader can go on after it.
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return opt_text_from_value(*v);
}
Result<std::string> text_or_empty_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return text_or_empty_from_value(*v);
}
Result<std::optional<double>> opt_number_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return opt_number_from_value(*v);
}
Result<std::optional<bool>> opt_bool_from_json(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  return opt_bool_from_value(*v);
}

// Unlike text_list_from_value, a value that is no array is an error here, null included; the
// elements come back as a copy.
Result<Array> list_from_value(const Value& v) {
  if (!v.is_array()) return std::unexpected(invalid_type_of(v, "a sequence"));
  return v.as_array();
}

// --- strict rules ----------------------------------------------------------

Status PlainText::text(Reader& r, type& out) {
  auto s = r.string();
  if (!s) return std::unexpected(s.error());
  out = std::move(*s);
  return {};
}
namespace {

// The text rule on a value of a tree: a const value's text is copied, a
// taken one's moved.
template <class V>
Status string_into(V& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type_of(v, "a string"));
  if constexpr (std::is_const_v<V>) {
    out = v.as_string();
  } else {
    out = std::move(v.as_string());
  }
  return {};
}
// The same, null giving none; `out` is filled only when the value passes.
template <class V>
Status opt_string_into(V& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  // Checked before the emplace below, though string_into checks again: otherwise a number would
  // leave an empty string in an `out` that held none.
  if (!v.is_string()) return std::unexpected(invalid_type_of(v, "a string"));
  if (!out) out.emplace();
  return string_into(v, *out);
}

}  // namespace

// V is deduced as const Value here and as Value in take, which makes string_into copy in one and
// move in the other. Both refuse null.
Status PlainText::value(const Value& v, type& out) { return string_into(v, out); }
Status PlainText::take(Value& v, type& out) { return string_into(v, out); }

namespace {

// The optional rules share their handling of null: it gives none, and any
// other value must pass the rule's own reading, which fills `out` only when
// it passes.
template <class T, class Read>
Status opt_rule_text(Reader& r, std::optional<T>& out, Read read) {
  auto n = r.null();
  if (!n) return std::unexpected(n.error());
  // Null ends the reading here, so the `read` functions passed in need no case for it.
  if (*n) {
    out.reset();
    return {};
  }
  auto got = read(r);
  if (!got) return std::unexpected(got.error());
  out = std::move(*got);
  return {};
}
template <class T, class Read>
Status opt_rule_value(const Value& v, std::optional<T>& out, Read read) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  auto got = read(v);
  if (!got) return std::unexpected(got.error());
  out = std::move(*got);
  return {};
}
template <class T, class Put>
void opt_rule_write(Writer& w, const std::optional<T>& v, Put put) {
  if (v) {
    put(*v);
  } else {
    // None is written as null, not skipped, so a key already written gets its value and the text
    // reads back as none.
    w.null();
  }
}

Result<std::uint32_t> count_from_number(const Number& n) {
  // Only the u64 form can pass: 4294967295 is accepted, 4294967296 is an invalid value, and so is
  // anything in i64 form. The f64 form is a wrong type whatever its value.
  if (n.form == Number::Form::u64 && n.u <= 0xFFFFFFFFULL) return static_cast<std::uint32_t>(n.u);
  if (n.form == Number::Form::f64) return fail(invalid_type(Reader::describe(n), "u32"));
  return fail(invalid_value(Reader::describe(n), "u32"));
}

}  // namespace

Status OptText::text(Reader& r, type& out) {
  return opt_rule_text(r, out, [](Reader& rr) { return rr.string(); });
}
Status OptText::value(const Value& v, type& out) { return opt_string_into(v, out); }
Status OptText::take(Value& v, type& out) { return opt_string_into(v, out); }
void OptText::write(Writer& w, const type& v) {
  opt_rule_write(w, v, [&w](const std::string& s) { w.string(s); });
}

Status OptNumber::text(Reader& r, type& out) {
  return opt_rule_text(r, out, [](Reader& rr) -> Result<double> {
    const char c = rr.peek();
    // Only a minus sign or a digit can start a number, so a quoted "12" is reported as a wrong
    // type and never reaches number().
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(rr.invalid_type_here("f64"));
    auto num = rr.number();
    if (!num) return std::unexpected(num.error());
    return num->as_f64();
  });
}
Status OptNumber::value(const Value& v, type& out) {
  return opt_rule_value(v, out, [](const Value& x) -> Result<double> {
    if (!x.is_number()) return std::unexpected(invalid_type_of(x, "f64"));
    return x.as_number().as_f64();
  });
}
void OptNumber::write(Writer& w, const type& v) {
  // Writer::f64 turns a non-finite number into null, so it reads back as none.
  opt_rule_write(w, v, [&w](double d) { w.f64(d); });
}

Status OptBool::text(Reader& r, type& out) {
  return opt_rule_text(r, out, [](Reader& rr) { return rr.boolean(); });
}
Status OptBool::value(const Value& v, type& out) {
  return opt_rule_value(v, out, [](const Value& x) -> Result<bool> {
    if (!x.is_bool()) return std::unexpected(invalid_type_of(x, "a boolean"));
    return x.as_bool();
  });
}
void OptBool::write(Writer& w, const type& v) {
  opt_rule_write(w, v, [&w](bool b) { w.boolean(b); });
}

// An out-of-range count is reported where the number ends.
Status OptCount::text(Reader& r, type& out) {
  return opt_rule_text(r, out, [](Reader& rr) -> Result<std::uint32_t> {
    const char c = rr.peek();
    if (c != '-' && (c < '0' || c > '9')) return std::unexpected(rr.invalid_type_here("u32"));
    auto num = rr.number();
    if (!num) return std::unexpected(num.error());
    auto count = count_from_number(*num);
    // count_from_number has no Reader, so its message is taken over and given the offset here.
    if (!count) return std::unexpected(rr.error_at(count.error().message, rr.offset()));
    return count;
  });
}
Status OptCount::value(const Value& v, type& out) {
  return opt_rule_value(v, out, [](const Value& x) -> Result<std::uint32_t> {
    if (!x.is_number()) return std::unexpected(invalid_type_of(x, "u32"));
    return count_from_number(x.as_number());
  });
}
void OptCount::write(Writer& w, const type& v) {
  opt_rule_write(w, v, [&w](std::uint32_t n) { w.u64(n); });
}

Status LenientText::text(Reader& r, type& out) {
  auto t = opt_text_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = std::move(*t);
  return {};
}
namespace {

// A lenient text rule on a taken value: a string moves, any other kind goes
// through the rule.
template <class T, class Rule>
Status take_lenient_text(Value& v, T& out, Rule rule) {
  if (v.is_string()) {
    // Moving spares the copy the rule would make from its const Value; the text is the same, since
    // both rules pass a string on unchanged.
    out = std::move(v.as_string());
  } else {
    out = rule(v);
  }
  return {};
}

}  // namespace

Status LenientText::take(Value& v, type& out) { return take_lenient_text(v, out, opt_text_from_value); }
// For true or null, LenientText gives none and TextOrEmpty an empty string.
Status TextOrEmpty::take(Value& v, type& out) { return take_lenient_text(v, out, text_or_empty_from_value); }
Status TextOrEmpty::text(Reader& r, type& out) {
  auto t = text_or_empty_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = std::move(*t);
  return {};
}
Status LenientNumber::text(Reader& r, type& out) {
  auto t = opt_number_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}
Status LenientBool::text(Reader& r, type& out) {
  auto t = opt_bool_from_json(r);
  if (!t) return std::unexpected(t.error());
  out = *t;
  return {};
}
Status TextList::text(Reader& r, type& out) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  out = text_list_from_value(*v);
  return {};
}
void TextList::write(Writer& w, const type& v) {
  w.begin_array();
  // Every entry goes out as a string, so a number taken in by text_list_from_value comes back
  // quoted.
  for (const auto& s : v) w.string(s);
  w.end_array();
}
Status AnyValue::text(Reader& r, type& out) {
  auto v = r.value();
  if (!v) return std::unexpected(v.error());
  out = std::move(*v);
  return {};
}

}  // namespace avrel::common::json
