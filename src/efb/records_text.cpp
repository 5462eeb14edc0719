/*
 * Cuts and repairs UTF-8 text by whole characters. copy_chars does the work for the functions that
 * return text, and its result tells clipped whether an ellipsis is needed.
 */
#include "records_text.hpp"

#include <avrel/common/text.hpp>

#include "avrel/efb/records_flight_plan.hpp"
#include "session_support.hpp"

namespace avrel::efb::text {

namespace {

using avrel::common::text::append_utf8;

// Copies at most `n` characters of `s` into `out`; whether all of `s` fit.
bool copy_chars(std::string_view s, std::size_t n, std::string& out) {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size()) {
    // Tested only while input remains, so a text of exactly `n` characters still counts as
    // fitting.
    if (count == n) return false;
    const std::size_t start = i;
    const char32_t cp = session::detail::next_code_point(s, i);
    // A U+FFFD really present in the input is copied; one that stands for broken bytes is written
    // anew.
    if (cp == 0xFFFD && !(i - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) {
      append_utf8(out, 0xFFFD);
    } else {
      out.append(s.substr(start, i - start));
    }
    ++count;
  }
  return true;
}

}  // namespace

std::string well_formed(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  copy_chars(s, s.size(), out);
  return out;
}

std::size_t char_count(std::string_view s) noexcept {
  std::size_t i = 0;
  std::size_t count = 0;
  while (i < s.size()) {
    session::detail::next_code_point(s, i);
    ++count;
  }
  return count;
}

std::string first_chars(std::string_view s, std::size_t n) {
  std::string out;
  copy_chars(s, n, out);
  return out;
}

std::optional<std::string> clipped(std::string_view s, std::size_t limit) {
  s = trim_unicode_space(s);
  if (s.empty() || limit == 0) return std::nullopt;
  std::string out;
  // A character takes at most 4 bytes.
  out.reserve(s.size() < 4 * limit ? s.size() : 4 * limit);
  // With limit 5, "abcde" returns here, while "abcdefg" is copied again as "abcd" plus "…".
  if (copy_chars(s, limit, out)) return out;
  out.clear();
  copy_chars(s, limit - 1, out);
  out += "\xE2\x80\xA6";
  return out;
}

}  // namespace avrel::efb::text
