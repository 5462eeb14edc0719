#include "avrel/common/redact.hpp"

#include "unicode_text.hpp"
#include <avrel/common/text.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace avrel::common::redact {
namespace {

constexpr char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool is_name_char(char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

constexpr bool is_space_or_tab(char c) noexcept { return c == ' ' || c == '\t'; }

constexpr bool is_delimiter(char c) noexcept {
  switch (c) {
    case '\t': case '\n': case '\f': case '\r': case ' ':
    case '"': case '&': case '\'': case ')': case ',': case ';': case '<': case '>': case ']': case '}':
      return true;
    default:
      return false;
  }
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view lower) noexcept {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

// Room for the input plus some growth: a mask is often longer than the value
// it replaces, and regrowing a large line would copy it again.
std::size_t output_room(std::size_t input) noexcept { return input + input / 4 + 32; }

// A short, fixed-capacity view of a name in lower case without "-" and "_".
// Names longer than the buffer are judged on a lower-cased copy on the heap.
class Compact {
 public:
  explicit Compact(std::string_view name) {
    if (name.size() > buffer_.size()) {
      heap_.reserve(name.size());
      for (char c : name) {
        if (c != '-' && c != '_') heap_.push_back(ascii_lower(c));
      }
      view_ = heap_;
      return;
    }
    std::size_t n = 0;
    for (char c : name) {
      if (c != '-' && c != '_') buffer_[n++] = ascii_lower(c);
    }
    view_ = std::string_view(buffer_.data(), n);
  }
  std::string_view view() const noexcept { return view_; }

 private:
  std::array<char, 64> buffer_;  // only the first view_.size() bytes are written and read
  std::string heap_;
  std::string_view view_;
};

constexpr std::array<std::string_view, 9> SECRET_PARTS{"apikey",     "token",     "secret",     "password", "passwd",
                                                       "authorization", "credential", "accesskey", "privatekey"};
constexpr std::array<std::string_view, 3> SCHEME_WORDS{"bearer", "basic", "token"};
constexpr std::array<std::string_view, 5> TRIGGER_WORDS{"bearer", "authorization", "authorization:", "x-api-key",
                                                        "x-api-key:"};

// Every secret-bearing compact name contains one of these (ASCII case ignored).
constexpr std::array<std::string_view, 6> SECRET_CORES{"key", "tok", "auth", "secret", "pass", "credential"};

// Whether `core` starts at s[i], ASCII case ignored, with any "-" and "_"
// inside it ("api-key" is fine, "to_ken" is rare): the compact form's match.
bool core_at(std::string_view s, std::size_t i, std::string_view core) noexcept {
  if (s.size() - i < core.size()) return false;
  std::size_t j = i;
  std::size_t k = 0;
  while (j < s.size() && k < core.size()) {
    const char d = ascii_lower(s[j]);
    if (d == '-' || d == '_') {
      ++j;
      continue;
    }
    if (d != core[k]) return false;
    ++j, ++k;
  }
  return k == core.size();
}

bool may_be_secret(std::string_view name) noexcept {
  for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
    const char c = ascii_lower(name[i]);
    if (c != 'k' && c != 't' && c != 'a' && c != 's' && c != 'p' && c != 'c') continue;
    for (std::string_view core : SECRET_CORES) {
      if (core[0] == c && core_at(name, i, core)) return true;
    }
  }
  return false;
}

SecretNameKind judge(std::string_view name) {
  // Most names in a line are ordinary words; none shorter than "key" can bear a secret.
  if (name.size() < 3 || !may_be_secret(name)) return SecretNameKind::not_secret;
  const Compact compact_name(name);
  const std::string_view compact = compact_name.view();
  if (compact.ends_with("tokens")) return SecretNameKind::not_secret;
  if (compact == "key") return SecretNameKind::bare_key;
  if (compact == "apikey" || compact == "authorization" || compact == "proxyauthorization") {
    return SecretNameKind::header;
  }
  if (name.size() >= 2 && ascii_lower(name[0]) == 'x' && name[1] == '-') {
    if (compact.ends_with("key") || compact.find("token") != std::string_view::npos) return SecretNameKind::header;
  }
  if (compact == "auth") return SecretNameKind::secret;
  for (std::string_view part : SECRET_PARTS) {
    if (compact.find(part) != std::string_view::npos) return SecretNameKind::secret;
  }
  return SecretNameKind::not_secret;
}

// Whether the name starting at `start` is the last part of a path: right
// after ".", "/" or "\\" in a word that holds a folder separator. The word
// ends at a delimiter or white space, where any value masked before it ends
// too: a second pass over the masked line reads the same word.
bool ends_a_path(std::string_view s, std::size_t start) noexcept {
  if (start == 0) return false;
  const char before = s[start - 1];
  if (before != '.' && before != '/' && before != '\\') return false;
  for (std::size_t i = start; i-- > 0;) {
    const char c = s[i];
    if (c == '/' || c == '\\') return true;
    if (c == '=' || is_delimiter(c) || text::white_space_at(s, i) != 0) return false;
  }
  return false;
}

// First pass: secret-bearing names followed by a value. Writes into `out`
// only when something is masked; false when the text stays as it is.
bool mask_assignments(std::string_view s, std::string& out) {
  out.clear();
  bool reserved = false;
  std::size_t copied = 0;  // s[copied..] is not yet in out
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    if (!is_name_char(s[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < n && is_name_char(s[i])) ++i;
    const std::size_t name_end = i;  // scanning resumes here unless a value is masked
    const SecretNameKind kind = judge(s.substr(start, name_end - start));
    if (kind == SecretNameKind::not_secret) continue;

    std::size_t k = name_end;
    bool quoted = false;
    if (start > 0 && (s[start - 1] == '"' || s[start - 1] == '\'') && k < n && s[k] == s[start - 1]) {
      ++k;
      quoted = true;
    }
    const std::size_t before_gap = k;
    while (k < n && is_space_or_tab(s[k])) ++k;
    const bool gap = k > before_gap;
    if (k >= n) continue;
    if (s[k] == ':' || s[k] == '=') {
      if (kind == SecretNameKind::bare_key && s[k] == ':' && !quoted) continue;
      // The end of a file's path before its reason ("…/avrel.token: No such
      // file") names no field: the reason is what the line is for.
      if (s[k] == ':' && !quoted && ends_a_path(s, start)) continue;
      ++k;
      while (k < n && is_space_or_tab(s[k])) ++k;
      if (k >= n) continue;
    } else if (!(kind == SecretNameKind::header && gap)) {
      continue;
    }

    std::size_t value_start = k;
    std::size_t value_end = k;
    const char first = s[k];
    if (first == '"' || first == '\'') {
      value_start = k + 1;
      value_end = value_start;
      while (value_end < n && !(s[value_end] == first && s[value_end - 1] != '\\')) ++value_end;
      if (value_end == value_start) continue;
    } else if (first == '[' || first == '{') {
      continue;
    } else {
      while (value_end < n && !is_delimiter(s[value_end])) ++value_end;
      const std::string_view word = s.substr(value_start, value_end - value_start);
      if (word.empty() || word == "null" || word == "true" || word == "false") continue;
      bool scheme = false;
      for (std::string_view w : SCHEME_WORDS) scheme = scheme || equals_ignoring_ascii_case(word, w);
      if (scheme) {
        std::size_t m = value_end;
        while (m < n && is_space_or_tab(s[m])) ++m;
        if (m > value_end && m < n && !is_delimiter(s[m])) {
          value_end = m;
          while (value_end < n && !is_delimiter(s[value_end])) ++value_end;
        }
      }
    }
    const std::string_view value = s.substr(value_start, value_end - value_start);
    if (value == MASK) {
      i = value_end;
      continue;
    }
    if (!reserved) {
      out.reserve(output_room(s.size()));
      reserved = true;
    }
    out.append(s.substr(copied, value_start - copied));
    out.append(MASK);
    copied = value_end;
    i = value_end;
  }
  if (copied == 0) return false;
  out.append(s.substr(copied));
  return true;
}

// Whether the word holds a provider key prefix at its start or right after a
// character that is neither a letter nor a digit.
bool has_provider_prefix(std::string_view word) {
  for (std::size_t p = 0; p < word.size(); ++p) {
    const char c = ascii_lower(word[p]);
    if (c != 's' && c != 'x' && c != 't' && c != 'o') continue;
    bool matches = false;
    for (std::string_view prefix : PROVIDER_KEY_PREFIXES) {
      if (prefix[0] == c && word.size() - p >= prefix.size() &&
          equals_ignoring_ascii_case(word.substr(p, prefix.size()), prefix)) {
        matches = true;
        break;
      }
    }
    if (!matches) continue;
    if (p == 0 || !text::is_alphanumeric(text::decode_before(word, p))) return true;
  }
  return false;
}

// Offset of the first letter or digit, or the word's size when there is none.
std::size_t first_alphanumeric(std::string_view word) {
  std::size_t i = 0;
  while (i < word.size()) {
    std::size_t length = 1;
    if (text::is_alphanumeric(text::decode_at(word, i, length))) return i;
    i += length;
  }
  return word.size();
}

bool is_trigger_word(std::string_view word) {
  const std::string_view rest = word.substr(first_alphanumeric(word));
  for (std::string_view t : TRIGGER_WORDS) {
    if (equals_ignoring_ascii_case(rest, t)) return true;
  }
  return false;
}

bool word_needs_mask(std::string_view word, bool after_trigger) {
  if (after_trigger) return true;
  if (has_provider_prefix(word)) return true;
  const std::size_t eq = word.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view rest = word.substr(eq + 1);
  if (rest.empty() || rest == MASK) return false;
  const std::string_view before = word.substr(0, eq);
  const std::size_t from = first_alphanumeric(before);
  return judge(before.substr(from)) != SecretNameKind::not_secret;
}

// Second pass: whitespace-separated words.
std::string mask_words(std::string_view s) {
  std::string out;
  out.reserve(output_room(s.size()));
  const std::size_t n = s.size();
  std::size_t copied = 0;
  std::size_t word_start = 0;
  bool after_trigger = false;
  std::size_t i = 0;
  while (word_start < n) {
    // Find the end of the word and the width of the white space ending it.
    std::size_t ws = 0;
    i = word_start;
    while (i < n && (ws = text::white_space_at(s, i)) == 0) ++i;
    const std::string_view word = s.substr(word_start, i - word_start);
    const std::size_t next = i < n ? i + ws : n;
    if (word.empty()) {
      after_trigger = false;
    } else {
      const bool follows_trigger = after_trigger;
      const bool mask = word != MASK && word_needs_mask(word, follows_trigger);
      after_trigger = is_trigger_word(word);
      if (mask) {
        out.append(s.substr(copied, word_start - copied));
        // The part up to "=" stays only when it names the secret: the word
        // after a trigger, or a provider key before its "=", is the secret
        // itself, padding and all ("Bearer dXNlcjpwYXNz==").
        const std::size_t eq = word.find('=');
        if (eq != std::string_view::npos && !follows_trigger && !has_provider_prefix(word.substr(0, eq))) {
          out.append(word.substr(0, eq + 1));
        }
        out.append(MASK);
        copied = i;  // the white space that ended the word is copied with the next stretch
      }
    }
    word_start = next;
  }
  if (copied == 0) return std::string(s);
  out.append(s.substr(copied));
  return out;
}

// What a text must hold for any rule above to mask something in it: a
// secret-bearing name holds a core, a word after a trigger word follows one,
// and a provider key holds its prefix. Most lines hold none, and a scan for
// these few words proves them clean at a fraction of the two passes' cost.
struct Needle {
  std::string_view word;  // in lower case
  bool compact;           // matched as a core, with "-" and "_" inside it
};

constexpr std::size_t NEEDLE_COUNT = SECRET_CORES.size() + TRIGGER_WORDS.size() + PROVIDER_KEY_PREFIXES.size();

constexpr std::array<Needle, NEEDLE_COUNT> NEEDLES = [] {
  std::array<Needle, NEEDLE_COUNT> all{};
  std::size_t n = 0;
  for (std::string_view w : SECRET_CORES) all[n++] = Needle{w, true};
  for (std::string_view w : TRIGGER_WORDS) all[n++] = Needle{w, false};
  for (std::string_view w : PROVIDER_KEY_PREFIXES) all[n++] = Needle{w, false};
  return all;
}();
static_assert(NEEDLE_COUNT <= 32, "one bit per needle");
static_assert(std::ranges::all_of(NEEDLES, [](const Needle& n) { return n.word.size() >= 2; }),
              "a needle's second byte is read before the rest");

// For each byte, the needles that can start at it (either ASCII case).
constexpr std::array<std::uint32_t, 256> NEEDLES_STARTING = [] {
  std::array<std::uint32_t, 256> table{};
  for (std::size_t k = 0; k < NEEDLES.size(); ++k) {
    const char first = NEEDLES[k].word[0];
    table[static_cast<unsigned char>(first)] |= std::uint32_t{1} << k;
    if (first >= 'a' && first <= 'z') table[static_cast<unsigned char>(first - 'a' + 'A')] |= std::uint32_t{1} << k;
  }
  return table;
}();

bool might_mask(std::string_view s) noexcept {
  for (std::size_t i = 0; i < s.size(); ++i) {
    std::uint32_t candidates = NEEDLES_STARTING[static_cast<unsigned char>(s[i])];
    while (candidates != 0) {
      const Needle& needle = NEEDLES[static_cast<std::size_t>(std::countr_zero(candidates))];
      candidates &= candidates - 1;
      // Even a core with "-" or "_" inside takes no fewer bytes than it has.
      if (s.size() - i < needle.word.size()) continue;
      // Most candidates fail at their second byte.
      const char next = ascii_lower(s[i + 1]);
      if (next != needle.word[1] && !(needle.compact && (next == '-' || next == '_'))) continue;
      if (needle.compact ? core_at(s, i, needle.word)
                         : equals_ignoring_ascii_case(s.substr(i, needle.word.size()), needle.word)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

SecretNameKind is_secret_name(std::string_view name) noexcept {
  try {
    return judge(name);
  } catch (...) {
    return SecretNameKind::not_secret;  // only an allocation of a very long name can fail
  }
}

std::string redact_secrets_by_every_rule(std::string_view text) {
  if (text.empty()) return {};
  // The first pass's result lives only until the second has read it; one
  // buffer per thread saves allocating (and faulting in) a fresh one per line.
  thread_local std::string scratch;
  constexpr std::size_t KEEP_AT_MOST = std::size_t{6} << 20;  // above the largest line the link carries
  const bool masked = mask_assignments(text, scratch);
  std::string result = mask_words(masked ? std::string_view(scratch) : text);
  if (scratch.capacity() > KEEP_AT_MOST) {
    std::string().swap(scratch);
  }
  return result;
}

std::string redact_secrets(std::string_view text) {
  if (!might_mask(text)) return std::string(text);
  return redact_secrets_by_every_rule(text);
}

}  // namespace avrel::common::redact
