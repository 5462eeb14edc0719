/*
 * Small pure helpers for a transit run: they derive a repeatable seed and a readable id from the
 * run's start, join the texts of several parts into one message, and turn names and speeds into
 * report kinds and categories. The seed from run_seed is meant to fit run_id, which shows its low
 * 16 bits. Input that cannot be classified gives an empty optional.
 */
#include "avrel/scenarios/transit_text.hpp"

#include <cmath>
#include <cstdio>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace avrel::scenarios::transit {

namespace {

constexpr std::uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// The result is a view into s, so it lives no longer than the text behind s.
std::string_view trimmed(std::string_view s) noexcept {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

// The first character upper-cased by Unicode's rule, the rest as given.
std::string capitalised(std::string_view s) {
  if (s.empty()) return {};
  std::int32_t i = 0;
  UChar32 c = 0;
  // Moves i past the first character, however many bytes it has, and leaves c negative when those
  // bytes are not valid UTF-8; the text then goes back unchanged.
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), i, static_cast<std::int32_t>(s.size()), c);
  if (c < 0) return std::string(s);
  const auto up = static_cast<std::uint32_t>(u_toupper(c));
  std::string out;
  if (up < 0x80) {
    out += static_cast<char>(up);
  } else if (up < 0x800) {
    // The new character is encoded by hand: "é" becomes U+00C9, and 0xC9 gives the bytes C3 and
    // 89.
    out += static_cast<char>(0xC0 | (up >> 6));
    out += static_cast<char>(0x80 | (up & 0x3F));
  } else if (up < 0x10000) {
    out += static_cast<char>(0xE0 | (up >> 12));
    out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (up & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (up >> 18));
    out += static_cast<char>(0x80 | ((up >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((up >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (up & 0x3F));
  }
  out.append(s.substr(static_cast<std::size_t>(i)));
  return out;
}

}  // namespace

// FNV-1a over the id's bytes and then the start time, so equal inputs give an equal seed.
std::uint64_t run_seed(std::string_view plan_id, std::uint64_t start_ms) noexcept {
  std::uint64_t h = kFnvOffset;
  for (const char c : plan_id) {
    // Without the cast a negative char would be sign-extended and flip the upper bits of h.
    h ^= static_cast<std::uint8_t>(c);
    h *= kFnvPrime;
  }
  for (int b = 0; b < 8; ++b) {
    // Shifting takes the low byte first on every machine, whatever its byte order.
    h ^= (start_ms >> (8 * b)) & 0xFFU;
    h *= kFnvPrime;
  }
  return h;
}

std::string run_id(std::uint64_t start_ms, std::uint64_t seed) {
  char tail[8];
  // The mask leaves at most four hex digits, which fit tail with the terminator: seed 0x1A2B3
  // gives "a2b3".
  std::snprintf(tail, sizeof tail, "%04x", static_cast<unsigned>(seed & 0xFFFFU));
  return "tr-" + std::to_string(start_ms) + "-" + tail;
}

std::string join_part_texts(const std::vector<std::string>& texts) {
  if (texts.empty()) return {};
  const std::string_view first = texts.front();
  // The text before the first comma, or the whole first text without one, is the opening that
  // later parts may repeat.
  const std::string_view prefix = trimmed(first.substr(0, first.find(',')));
  std::string out(trimmed(first));
  for (std::size_t i = 1; i < texts.size(); ++i) {
    std::string_view t = trimmed(texts[i]);
    // A repeated opening is dropped: "LV-ABC, climb" and "LV-ABC, report level" join as "LV-ABC,
    // climb Report level". The comparison is exact, case included.
    if (!prefix.empty() && t.size() >= prefix.size() && t.substr(0, prefix.size()) == prefix) {
      t.remove_prefix(prefix.size());
      const auto rest = t.find_first_not_of(", ");
      t = rest == std::string_view::npos ? std::string_view() : t.substr(rest);
    }
    out += ' ';
    out += capitalised(t);
  }
  return out;
}

std::optional<efb::transit_plan::ReportKind> completion_from_name(std::string_view name) noexcept {
  using R = efb::transit_plan::ReportKind;
  if (name == "complete") return R::complete;
  if (name == "established") return R::established;
  if (name == "level") return R::level;
  if (name == "holdEntered") return R::holdEntered;
  if (name == "lapsComplete") return R::lapsComplete;
  return std::nullopt;
}

std::optional<std::uint8_t> approach_category(std::optional<double> stall_speed_kt) noexcept {
  if (!stall_speed_kt || !std::isfinite(*stall_speed_kt) || *stall_speed_kt <= 0.0) return std::nullopt;
  // Rounding comes before the limits: 69 kt gives 89.7, then 90 and category 0, while 70 kt gives
  // 91 and category 1.
  const double v = std::round(*stall_speed_kt * 1.3);
  if (v < 91.0) return 0;
  if (v <= 120.0) return 1;
  if (v <= 140.0) return 2;
  if (v <= 165.0) return 3;
  return 4;
}

}  // namespace avrel::scenarios::transit
