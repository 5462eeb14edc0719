/*
 * Reads JSON text in one forward pass, either piece by piece for a caller that knows the expected
 * shape, or as a whole value tree. The methods share a read position, a nesting depth and one flag
 * per open level telling whether an entry has been read there. Opening a container raises the
 * depth, and the next_key or next_element call that meets its closing bracket lowers it again;
 * between those calls the caller reads one value per entry. Failures come back as values holding a
 * message and a line and column, and the position is then left near the failure, so a failed read
 * is not meant to be resumed.
 */
#include "avrel/common/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "avrel/common/json/number_text.hpp"

namespace avrel::common::json {
namespace {

inline bool is_ws(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
// char may be signed, in which case bytes from 0x80 up would compare as negative numbers.
inline unsigned char byte(char c) noexcept { return static_cast<unsigned char>(c); }

// Length of the valid UTF-8 sequence starting at s[i], or 0 when invalid.
std::size_t utf8_length(std::string_view s, std::size_t i) noexcept {
  const unsigned char c = byte(s[i]);
  // The bounds test comes first, so a sequence cut off by the end of the text is invalid rather
  // than read past.
  auto cont = [&](std::size_t k) { return i + k < s.size() && (byte(s[i + k]) & 0xC0U) == 0x80U; };
  if (c < 0x80U) {
    return 1;
  }
  // 0xC0 and 0xC1 could only start overlong forms, so they fall through to the final 0, as do
  // stray continuation bytes and bytes above 0xF4.
  if (c >= 0xC2U && c <= 0xDFU) {
    return cont(1) ? 2 : 0;
  }
  if (c >= 0xE0U && c <= 0xEFU) {
    if (!cont(1) || !cont(2)) {
      return 0;
    }
    const unsigned char c1 = byte(s[i + 1]);
    if ((c == 0xE0U && c1 < 0xA0U) || (c == 0xEDU && c1 >= 0xA0U)) {
      return 0;  // overlong, or a surrogate
    }
    return 3;
  }
  if (c >= 0xF0U && c <= 0xF4U) {
    if (!cont(1) || !cont(2) || !cont(3)) {
      return 0;
    }
    const unsigned char c1 = byte(s[i + 1]);
    // After 0xF0 a second byte below 0x90 is overlong; after 0xF4 one from 0x90 up would pass
    // U+10FFFF.
    if ((c == 0xF0U && c1 < 0x90U) || (c == 0xF4U && c1 >= 0x90U)) {
      return 0;
    }
    return 4;
  }
  return 0;
}

// Expects a code point up to 0x10FFFF that is not a surrogate; parse_string_into joins or rejects
// surrogates before calling. 0x20AC takes the three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80U) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800U) {
    out.push_back(static_cast<char>(0xC0U | (cp >> 6)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else if (cp < 0x10000U) {
    out.push_back(static_cast<char>(0xE0U | (cp >> 12)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  } else {
    out.push_back(static_cast<char>(0xF0U | (cp >> 18)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 12) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | ((cp >> 6) & 0x3FU)));
    out.push_back(static_cast<char>(0x80U | (cp & 0x3FU)));
  }
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string Error::text() const {
  if (!place) {
    return message;
  }
  return fmt::format("{} at line {} column {}", message, place->line, place->column);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}
std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}
std::string invalid_length(std::size_t n, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", n, expected);
}
std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }
// The names are listed in the order given, each in backquotes. The "one of" wording is used for a
// single name too.
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string out = fmt::format("unknown variant `{}`, expected ", name);
  if (count == 0) {
    out += "there are no variants";
    return out;
  }
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) {
      out += ", ";
    }
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

// Counts lines by scanning the text from its start, a cost paid when an error is built rather than
// on each byte read. The column is the number of bytes, not characters, consumed since the last
// line break: for "ab\ncd" with 4 bytes consumed it is 1. A count beyond the text is cut to its
// length.
Place Reader::place_of(std::size_t consumed) const noexcept {
  Place p;
  std::size_t line_start = 0;
  const std::size_t end = consumed < text_.size() ? consumed : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = end - line_start;
  return p;
}

Error Reader::error_at(std::string message, std::size_t consumed) const {
  return Error{std::move(message), place_of(consumed)};
}

// The failure names the byte just read: the column counts it.
Error Reader::error(std::string message) const {
  return error_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : pos_);
}

// Skips white space and returns the next byte without consuming it. '\0' stands both for the end
// of the text and for a real zero byte, so a caller that must tell them apart also compares pos_
// with the size.
char Reader::peek() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) {
    ++pos_;
  }
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

Status Reader::finish() {
  // The second test catches a zero byte left in the text, which peek reports just like the end.
  if (peek() != '\0' || pos_ < text_.size()) {
    return std::unexpected(error("trailing characters"));
  }
  return {};
}

// Matches the letters after the first and moves pos_ past them, or to the place of the mismatch.
// What follows the word is not looked at: in "nullx" the x is left for the next read to reject.
Status Reader::expect_literal(std::string_view rest, std::size_t start) {
  // `start` is the first letter, already matched.
  std::size_t i = start + 1;
  for (char c : rest) {
    if (i >= text_.size()) {
      pos_ = i;
      return std::unexpected(error_at("EOF while parsing a value", i));
    }
    if (text_[i] != c) {
      pos_ = i;
      return std::unexpected(error_at("expected ident", i + 1));
    }
    ++i;
  }
  pos_ = i;
  return {};
}

// Tests before raising the depth, so a refused level leaves depth_ unchanged. The flag of the
// newest level sits at depth_ - 1, hence callers run this before set_first.
Status Reader::enter() {
  if (depth_ + 1 > max_depth) {
    return std::unexpected(error("recursion limit exceeded"));
  }
  ++depth_;
  return {};
}

// False means that another kind of value follows and nothing but white space was consumed, so the
// caller can go on to read that value. A broken word such as "nul" is an error, not false.
Result<bool> Reader::null() {
  if (peek() != 'n') {
    return false;
  }
  if (auto s = expect_literal("ull", pos_); !s) {
    return std::unexpected(s.error());
  }
  return true;
}

Result<bool> Reader::boolean() {
  const char c = peek();
  if (c == 't') {
    if (auto s = expect_literal("rue", pos_); !s) return std::unexpected(s.error());
    return true;
  }
  if (c == 'f') {
    if (auto s = expect_literal("alse", pos_); !s) return std::unexpected(s.error());
    return false;
  }
  return std::unexpected(invalid_type_here("a boolean"));
}

// First walks the text by the JSON grammar, then converts the span it found. The walk can't be
// left to from_chars, which also takes forms that JSON forbids, such as "01" or "1.".
Result<Number> Reader::number() {
  peek();
  const std::size_t start = pos_;
  std::size_t i = pos_;
  const std::size_t n = text_.size();
  const bool negative = i < n && text_[i] == '-';
  if (negative) {
    ++i;
  }
  // Moves pos_ to the offending byte; running out of text is reported as an early end instead of a
  // bad number.
  auto bad = [&](std::size_t at) {
    pos_ = at;
    return std::unexpected(at >= n ? error_at("EOF while parsing a value", n)
                                   : error_at("invalid number", at + 1));
  };
  if (i >= n || !is_digit(text_[i])) {
    if (!negative) {
      return std::unexpected(invalid_type_here("a number"));
    }
    return bad(i);
  }
  // A leading zero must be the whole integer part: "0" and "0.5" pass, "01" fails at the 1.
  if (text_[i] == '0') {
    ++i;
    if (i < n && is_digit(text_[i])) {
      return bad(i);
    }
  } else {
    while (i < n && is_digit(text_[i])) ++i;
  }
  const std::size_t int_end = i;
  bool is_float = false;
  if (i < n && text_[i] == '.') {
    is_float = true;
    ++i;
    if (i >= n || !is_digit(text_[i])) {
      return bad(i);
    }
    while (i < n && is_digit(text_[i])) ++i;
  }
  const std::size_t frac_end = i;
  std::int64_t exp_value = 0;
  if (i < n && (text_[i] == 'e' || text_[i] == 'E')) {
    is_float = true;
    ++i;
    bool exp_negative = false;
    if (i < n && (text_[i] == '+' || text_[i] == '-')) {
      exp_negative = text_[i] == '-';
      ++i;
    }
    if (i >= n || !is_digit(text_[i])) {
      return bad(i);
    }
    while (i < n && is_digit(text_[i])) {
      // Digits past this cap are consumed but not added, which keeps the value below ten billion
      // however long the exponent is, so it can't overflow.
      if (exp_value < 1'000'000'000) {
        exp_value = exp_value * 10 + (text_[i] - '0');
      }
      ++i;
    }
    if (exp_negative) exp_value = -exp_value;
  }
  pos_ = i;
  const char* first = text_.data() + start;
  const char* last = text_.data() + i;
  if (!is_float) {
    if (!negative) {
      std::uint64_t u = 0;
      auto r = std::from_chars(first, last, u);
      // A value too large falls through to the float conversion: 18446744073709551616, one above
      // the largest unsigned value, becomes a float.
      if (r.ec == std::errc()) {
        return Number::from_u64(u);
      }
    } else if (int_end - start > 2 || text_[start + 1] != '0') {
      // Of the negative integers, "-0" alone misses this branch, since a signed integer would lose
      // its minus: "-5" has no zero after the sign and "-10" is longer than two characters.
      std::int64_t v = 0;
      auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc()) {
        return Number::from_i64(v);
      }
    }
    // "-0" and integers out of the 64-bit ranges are floats.
  }
  double d = 0.0;
  auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc() && std::isfinite(d)) {
    return Number::from_f64(d);
  }
  // from_chars reports underflow and overflow alike. Tell them apart by the
  // decimal magnitude: the place of the first non-zero digit plus the exponent.
  std::int64_t magnitude = 0;
  bool nonzero = false;
  const std::size_t digits_start = negative ? start + 1 : start;
  // Starts as the count of integer digits and drops by one for each leading zero, so the number
  // equals 0.d... times ten to the power place, before its exponent. "12e400" gives 2 and a
  // magnitude of 402, out of range; "0.001e-400" gives -2 and -402, which becomes zero.
  std::int64_t place = static_cast<std::int64_t>(int_end - digits_start);
  for (std::size_t k = digits_start; k < frac_end; ++k) {
    if (text_[k] == '.') {
      continue;
    }
    if (text_[k] != '0') {
      nonzero = true;
      break;
    }
    --place;
  }
  magnitude = place + exp_value;
  if (!nonzero || magnitude <= 0) {
    // An underflow keeps its sign, so "-1e-400" reads as minus zero.
    return Number::from_f64(negative ? -0.0 : 0.0);
  }
  return std::unexpected(error_at("number out of range", i));
}

// Appends to `out` without clearing it, and on failure leaves there what was decoded so far. On
// success pos_ stands after the closing quote.
Status Reader::parse_string_into(std::string& out) {
  // pos_ stands on the opening quote.
  ++pos_;
  const std::size_t n = text_.size();
  for (;;) {
    // Plain ASCII is gathered into a run and copied with one append; the loop stops at bytes that
    // need a decision: a quote, a backslash, a control character or the start of a multi-byte
    // sequence.
    std::size_t run = pos_;
    while (run < n) {
      const char c = text_[run];
      if (c == '"' || c == '\\' || byte(c) < 0x20U || byte(c) >= 0x80U) {
        break;
      }
      ++run;
    }
    out.append(text_.data() + pos_, run - pos_);
    pos_ = run;
    if (pos_ >= n) {
      return std::unexpected(error_at("EOF while parsing a string", n));
    }
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (byte(c) >= 0x80U) {
      const std::size_t len = utf8_length(text_, pos_);
      if (len == 0) {
        return std::unexpected(error("invalid unicode code point"));
      }
      out.append(text_.data() + pos_, len);
      pos_ += len;
      continue;
    }
    if (byte(c) < 0x20U) {
      return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // An escape.
    ++pos_;
    if (pos_ >= n) {
      return std::unexpected(error_at("EOF while parsing a string", n));
    }
    const char e = text_[pos_];
    // In these cases `continue` goes back to the outer loop for the next run. Only the u case
    // breaks out of the switch, to read hex digits below.
    switch (e) {
      case '"': out.push_back('"'); ++pos_; continue;
      case '\\': out.push_back('\\'); ++pos_; continue;
      case '/': out.push_back('/'); ++pos_; continue;
      case 'b': out.push_back('\b'); ++pos_; continue;
      case 'f': out.push_back('\f'); ++pos_; continue;
      case 'n': out.push_back('\n'); ++pos_; continue;
      case 'r': out.push_back('\r'); ++pos_; continue;
      case 't': out.push_back('\t'); ++pos_; continue;
      case 'u': break;
      default: return std::unexpected(error("invalid escape"));
    }
    ++pos_;
    // Consumes exactly four hex digits. On a bad one pos_ stays on it, so the error's column
    // points there.
    auto hex4 = [&]() -> Result<std::uint32_t> {
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        if (pos_ >= n) {
          return std::unexpected(error_at("EOF while parsing a string", n));
        }
        const int h = hex_value(text_[pos_]);
        if (h < 0) {
          return std::unexpected(error("invalid escape"));
        }
        v = v * 16U + static_cast<std::uint32_t>(h);
        ++pos_;
      }
      return v;
    };
    auto cp = hex4();
    if (!cp) {
      return std::unexpected(cp.error());
    }
    std::uint32_t code = *cp;
    if (code >= 0xDC00U && code <= 0xDFFFU) {
      return std::unexpected(error_at("lone leading surrogate in hex escape", pos_));
    }
    if (code >= 0xD800U && code <= 0xDBFFU) {
      if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
        if (pos_ >= n) {
          return std::unexpected(error_at("EOF while parsing a string", n));
        }
        return std::unexpected(error("unexpected end of hex escape"));
      }
      pos_ += 2;
      auto low = hex4();
      if (!low) {
        return std::unexpected(low.error());
      }
      if (*low < 0xDC00U || *low > 0xDFFFU) {
        return std::unexpected(error_at("lone leading surrogate in hex escape", pos_));
      }
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      code = 0x10000U + ((code - 0xD800U) << 10) + (*low - 0xDC00U);
    }
    append_utf8(out, code);
  }
}

Result<std::string> Reader::string() {
  if (peek() != '"') {
    return std::unexpected(invalid_type_here("a string"));
  }
  std::string out;
  if (auto s = parse_string_into(out); !s) {
    return std::unexpected(s.error());
  }
  return out;
}

Status Reader::begin_object() {
  if (peek() != '{') {
    return std::unexpected(invalid_type_here("a map"));
  }
  // Entering comes before the bracket is consumed, so a depth error counts the bracket as the byte
  // just read.
  if (auto s = enter(); !s) return s;
  ++pos_;
  set_first(depth_ - 1, true);
  return {};
}

// Call after begin_object has succeeded, and again after each value. True means the key is in
// `key` and pos_ is past the colon, so the caller must now read one value; false means the object
// has been closed and its level left.
Result<bool> Reader::next_key(std::string& key) {
  const std::size_t d = depth_ - 1;
  char c = peek();
  if (c == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first(d)) {
    if (c == '\0') return std::unexpected(error_at("EOF while parsing an object", pos_));
    if (c != ',') return std::unexpected(error("expected `,` or `}`"));
    ++pos_;
    c = peek();
    // The closing test above ran before the comma was read, so "{\"a\":1,}" needs this second one.
    if (c == '}') return std::unexpected(error("trailing comma"));
  }
  if (c == '\0') return std::unexpected(error_at("EOF while parsing an object", pos_));
  if (c != '"') return std::unexpected(error("key must be a string"));
  set_first(d, false);
  // parse_string_into appends, and value_at_depth passes a string that it has moved from, whose
  // content is unspecified.
  key.clear();
  if (auto s = parse_string_into(key); !s) return std::unexpected(s.error());
  c = peek();
  if (c == '\0') return std::unexpected(error_at("EOF while parsing an object", pos_));
  if (c != ':') return std::unexpected(error("expected `:`"));
  ++pos_;
  return true;
}

Status Reader::begin_array() {
  if (peek() != '[') {
    return std::unexpected(invalid_type_here("a sequence"));
  }
  if (auto s = enter(); !s) return s;
  ++pos_;
  set_first(depth_ - 1, true);
  return {};
}

// Works like next_key, but on true pos_ stands on the first byte of the element. Whether that byte
// can start a value is left to the read that follows.
Result<bool> Reader::next_element() {
  const std::size_t d = depth_ - 1;
  char c = peek();
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first(d)) {
    if (c == '\0') return std::unexpected(error_at("EOF while parsing a list", pos_));
    if (c != ',') return std::unexpected(error("expected `,` or `]`"));
    ++pos_;
    c = peek();
    if (c == ']') return std::unexpected(error("trailing comma"));
  }
  if (c == '\0') return std::unexpected(error_at("EOF while parsing a list", pos_));
  set_first(d, false);
  return true;
}

// May also be called for a value inside a container opened with begin_object or begin_array:
// depth_ carries on from there, so the nesting limit covers both.
Result<Value> Reader::value() { return value_at_depth(); }

// Builds the tree with an explicit stack, so that depth costs heap, not stack.
// The frames stay for the next container at their level, so each level's
// list of object entries grows once per read, not once per object.
Result<Value> Reader::value_at_depth() {
  struct Frame {
    bool is_object = false;
    Array array;
    Object object;
    std::string key;
  };
  std::vector<Frame> stack;
  // Frames at and above `open` are closed but keep their memory for reuse, which is why the stack
  // is not shrunk when a container ends.
  std::size_t open = 0;  // frames in use: stack[0, open)
  for (;;) {
    Value v;
    // Read one value, or open a container.
    const char c = peek();
    switch (c) {
      case '{':
      case '[': {
        if (auto s = enter(); !s) return std::unexpected(s.error());
        ++pos_;
        set_first(depth_ - 1, true);
        // Adding a frame may move the others, so references into the stack are taken anew after
        // this point and not kept across it.
        if (open == stack.size()) {
          // Room for a small object's entries from the start.
          stack.emplace_back().object.reserve(small_object);
        }
        stack[open++].is_object = c == '{';
        // A container just opened has no finished value to place yet. The jump goes straight to
        // looking for its first entry, which also closes an empty container at once.
        goto next_in_container;
      }
      case '"': {
        if (open > 0) {
          // Read straight into its place: a text is not moved three times.
          Frame& top = stack[open - 1];
          // The pointer stays valid while the string is parsed, because nothing is added to the
          // list in the meantime.
          std::string* into = nullptr;
          if (top.is_object) {
            into = &top.object.emplace_back(std::move(top.key), Value(std::string())).second.as_string();
          } else {
            into = &top.array.emplace_back(std::string()).as_string();
          }
          if (auto st = parse_string_into(*into); !st) return std::unexpected(st.error());
          goto next_in_container;
        }
        std::string s;
        if (auto st = parse_string_into(s); !st) return std::unexpected(st.error());
        v = Value(std::move(s));
        break;
      }
      case 't':
      case 'f': {
        auto b = boolean();
        if (!b) return std::unexpected(b.error());
        v = Value(*b);
        break;
      }
      case 'n': {
        if (auto s = expect_literal("ull", pos_); !s) return std::unexpected(s.error());
        // v is already null from its default construction, so matching the word is enough.
        break;
      }
      case '\0':
        if (pos_ >= text_.size()) {
          return std::unexpected(error_at("EOF while parsing a value", pos_));
        }
        return std::unexpected(error("expected value"));
      default: {
        if (c == '-' || is_digit(c)) {
          auto num = number();
          if (!num) return std::unexpected(num.error());
          v = Value(*num);
          break;
        }
        return std::unexpected(error("expected value"));
      }
    }
    // Place the finished value.
    for (;;) {
      if (open == 0) {
        return v;
      }
      {
        // The inner block ends this reference before the label, since a goto may not jump past an
        // initialised variable into its scope.
        Frame& top = stack[open - 1];
        if (top.is_object) {
          top.object.emplace_back(std::move(top.key), std::move(v));
        } else {
          top.array.push_back(std::move(v));
        }
      }
    next_in_container:
      Frame& top = stack[open - 1];
      // For an object, the key stays in the frame until its value is finished, even while nested
      // containers are read in frames above.
      Result<bool> more = top.is_object ? next_key(top.key) : next_element();
      if (!more) return std::unexpected(more.error());
      if (*more) {
        break;  // read the next value
      }
      // object_from takes the list or leaves it empty with its room; an
      // array's list goes with its value.
      v = top.is_object ? Value::object_from(top.object) : Value(std::exchange(top.array, Array{}));
      // The closed container is now v, and the loop places it one level down. In "[[1]]" the 1
      // goes into stack[1]; the first bracket turns that list into v, which goes into stack[0];
      // the second leaves `open` at 0 and v is returned.
      --open;
    }
  }
}

// Moves past one value, checking it as it goes but building no tree. Malformed text inside the
// skipped value is still an error, and so is a number out of range.
Status Reader::skip() {
  // Only the kind of each open container is kept: one bit per level.
  std::vector<bool> open;
  std::size_t saved_depth = depth_;
  std::uint64_t saved_bits[2] = {first_bits_[0], first_bits_[1]};
  // One flag serves all levels: it is set on opening a container and cleared on closing one,
  // because the container around it has by then had at least one entry.
  bool first_in = false;
  auto result = [&]() -> Status {
    for (;;) {
      char c = peek();
      // Inside a container: separators first.
      if (!open.empty()) {
        const bool obj = open.back();
        if (c == (obj ? '}' : ']')) {
          ++pos_;
          open.pop_back();
          first_in = false;
          if (open.empty()) return {};
          continue;
        }
        if (c == '\0' && pos_ >= text_.size()) {
          return std::unexpected(error_at(obj ? "EOF while parsing an object" : "EOF while parsing a list", pos_));
        }
        if (!first_in) {
          if (c == '\0') return std::unexpected(error_at(obj ? "EOF while parsing an object" : "EOF while parsing a list", pos_));
          if (c != ',') return std::unexpected(error(obj ? "expected `,` or `}`" : "expected `,` or `]`"));
          ++pos_;
          c = peek();
          if (c == (obj ? '}' : ']')) return std::unexpected(error("trailing comma"));
        }
        first_in = false;
        // For an object the key and colon are consumed here, and c is read again so that the
        // switch below sees the first byte of the value. An array element goes to the switch
        // directly.
        if (obj) {
          if (c == '\0') return std::unexpected(error_at("EOF while parsing an object", pos_));
          if (c != '"') return std::unexpected(error("key must be a string"));
          std::string scratch;
          if (auto s = parse_string_into(scratch); !s) return s;
          c = peek();
          if (c == '\0') return std::unexpected(error_at("EOF while parsing an object", pos_));
          if (c != ':') return std::unexpected(error("expected `:`"));
          ++pos_;
          c = peek();
        }
      }
      switch (c) {
        case '{':
        case '[':
          ++pos_;
          open.push_back(c == '{');
          first_in = true;
          // Goes round again instead of reaching the end test below, which is for values already
          // complete.
          continue;
        case '"': {
          std::string scratch;
          if (auto s = parse_string_into(scratch); !s) return s;
          break;
        }
        case 't':
          if (auto s = expect_literal("rue", pos_); !s) return s;
          break;
        case 'f':
          if (auto s = expect_literal("alse", pos_); !s) return s;
          break;
        case 'n':
          if (auto s = expect_literal("ull", pos_); !s) return s;
          break;
        case '\0':
          if (pos_ >= text_.size()) return std::unexpected(error_at("EOF while parsing a value", pos_));
          return std::unexpected(error("expected value"));
        default:
          if (c == '-' || is_digit(c)) {
            // The result is dropped; the call is made to check the number and move pos_ past it.
            auto num = number();
            if (!num) return std::unexpected(num.error());
            break;
          }
          return std::unexpected(error("expected value"));
      }
      if (open.empty()) return {};
    }
  }();
  depth_ = saved_depth;
  first_bits_[0] = saved_bits[0];
  first_bits_[1] = saved_bits[1];
  return result;
}

// Floats use the record text, so 1.0 is shown as "1.0" and can't be mistaken for the integer 1.
std::string Reader::describe(const Number& n) {
  switch (n.form) {
    case Number::Form::u64: return fmt::format("integer `{}`", n.u);
    case Number::Form::i64: return fmt::format("integer `{}`", n.i);
    case Number::Form::f64: return fmt::format("floating point `{}`", record_text(n.f));
  }
  return {};
}

std::string Reader::describe(const Value& v) {
  switch (v.kind()) {
    case Kind::null: return "unit value";
    case Kind::boolean: return fmt::format("boolean `{}`", v.as_bool());
    case Kind::number: return describe(v.as_number());
    case Kind::string: {
      // A long text is quoted by its start and its length: an error about a
      // huge value stays short, and so does every log line that carries it.
      constexpr std::size_t kQuoted = 64;
      const std::string& s = v.as_string();
      if (s.size() <= kQuoted) return fmt::format("string \"{}\"", s);
      // Steps back from byte 64 to the start of a character, so that a multi-byte character is not
      // cut in half: if byte 64 is the second of a two-byte character, 63 bytes are quoted. The
      // size reported is that of the full string.
      std::size_t cut = kQuoted;
      while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0U) == 0x80U) --cut;
      return fmt::format("string \"{}…\" ({} bytes)", std::string_view(s).substr(0, cut), s.size());
    }
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return {};
}

// Builds the error for a value of the wrong kind. A container is named by its bracket without
// being read, while a scalar is read in full so the message can quote it, which moves pos_ past
// it. If that scalar is itself malformed, its own error is returned instead.
Error Reader::invalid_type_here(std::string_view expected) {
  const char c = peek();
  switch (c) {
    case '[': return error(invalid_type("sequence", expected));
    case '{': return error(invalid_type("map", expected));
    case '\0':
      if (pos_ >= text_.size()) return error_at("EOF while parsing a value", pos_);
      return error("expected value");
    default: break;
  }
  if (c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || is_digit(c)) {
    const std::size_t save_depth = depth_;
    // This can't recurse without end: boolean and number come here only when the next byte is not
    // one that value would hand back to them.
    auto v = value();
    depth_ = save_depth;
    if (!v) return v.error();
    return error_at(invalid_type(describe(*v), expected), pos_);
  }
  return error("expected value");
}

// The text must hold exactly one value, with nothing but white space around it. The tree owns its
// strings, so it does not depend on `text` after the call.
Result<Value> parse(std::string_view text) {
  Reader r(text);
  auto v = r.value();
  if (!v) return v;
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return v;
}

}  // namespace avrel::common::json
