/*
 * Turns numbers into text in two styles, one for records and one for logs, both built on the
 * shortest digits that read back to the same float. A float is split into significant digits and a
 * decimal exponent, which are then laid out in plain or scientific notation. The digits come from
 * the absolute value, so the callers write the sign and deal with zero first. The styles differ in
 * where plain notation ends and in whether a positive exponent carries a plus.
 */
#include "avrel/common/json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace avrel::common::json {
namespace {

// Scientific to_chars gives the shortest round-trip digits as "d.ddde±XX".
template <class F>
ShortestDigits shortest(F v) noexcept {
  ShortestDigits out;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const char* p = buf;
  while (p < r.ptr && *p != 'e') {
    if (*p != '.') {
      out.digits[out.count++] = *p;
    }
    ++p;
  }
  while (out.count > 1 && out.digits[out.count - 1] == '0') {
    --out.count;
  }
  int e = 0;
  // from_chars takes a minus but not a plus, so a plus is stepped over. 1200 prints as "1.2e+03"
  // and yields digits "12" with exponent 3.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e);
  out.exponent = e;
  return out;
}

void append_zeros(std::string& out, int n) {
  if (n > 0) out.append(static_cast<std::size_t>(n), '0');
}

// Digits in plain notation with at least one fractional digit.
void append_plain(std::string& out, const ShortestDigits& d) {
  const int n = d.count;
  const int e = d.exponent;
  if (e < 0) {
    out += "0.";
    append_zeros(out, -e - 1);
    out.append(d.digits, static_cast<std::size_t>(n));
  } else if (n - 1 <= e) {
    out.append(d.digits, static_cast<std::size_t>(n));
    // Digits "12" with exponent 3 need two zeros, giving "1200.0".
    append_zeros(out, e - (n - 1));
    out += ".0";
  } else {
    out.append(d.digits, static_cast<std::size_t>(e + 1));
    out += '.';
    out.append(d.digits + e + 1, static_cast<std::size_t>(n - e - 1));
  }
}

void append_scientific(std::string& out, const ShortestDigits& d, bool plus_sign) {
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<std::size_t>(d.count - 1));
  }
  out += 'e';
  if (d.exponent < 0) {
    out += '-';
  } else if (plus_sign) {
    out += '+';
  }
  char buf[8];
  auto r = std::to_chars(buf, buf + sizeof buf, d.exponent < 0 ? -d.exponent : d.exponent);
  out.append(buf, r.ptr);
}

template <class F>
std::string log_text_of(F v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  std::string out;
  if (std::signbit(v)) out += '-';
  if (v == 0) {
    out += "0.0";
    return out;
  }
  const ShortestDigits d = shortest(v);
  const F mag = std::fabs(v);
  // The bounds are cast to F so that a float is compared with the float nearest 1e-4; against the
  // double, 1e-4f would count as smaller and turn scientific.
  if (mag >= static_cast<F>(1e16) || mag < static_cast<F>(1e-4)) {
    append_scientific(out, d, false);
  } else {
    append_plain(out, d);
  }
  return out;
}

}  // namespace

ShortestDigits shortest_digits(double v) noexcept { return shortest(v); }
ShortestDigits shortest_digits(float v) noexcept { return shortest(v); }

// Needs a finite v: the digit split relies on an exponent part, which the text of NaN or infinity
// lacks. Minus zero gives "-0.0".
void append_record_text(std::string& out, double v) {
  if (std::signbit(v)) out += '-';
  if (v == 0.0) {
    out += "0.0";
    return;
  }
  const ShortestDigits d = shortest(v);
  // Plain notation reaches one decade lower than in log text: 0.00001 stays "0.00001" here and is
  // "1e-5" there.
  if (d.exponent >= -5 && d.exponent <= 15) {
    append_plain(out, d);
  } else {
    append_scientific(out, d, true);
  }
}

std::string record_text(double v) {
  std::string out;
  append_record_text(out, v);
  return out;
}

std::string record_text(const Number& n) {
  char buf[32];
  switch (n.form) {
    case Number::Form::u64: {
      auto r = std::to_chars(buf, buf + sizeof buf, n.u);
      return std::string(buf, r.ptr);
    }
    case Number::Form::i64: {
      auto r = std::to_chars(buf, buf + sizeof buf, n.i);
      return std::string(buf, r.ptr);
    }
    case Number::Form::f64: return record_text(n.f);
  }
  return {};
}

std::string log_text(double v) { return log_text_of(v); }
std::string log_text(float v) { return log_text_of(v); }

}  // namespace avrel::common::json
