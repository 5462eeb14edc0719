#include "avrel/session/record_log.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utf8_text.hpp"

namespace avrel::session {

// The file's bytes, with zeroed bytes after them so that a 64-byte load that
// starts inside the text (or at its end) never leaves the block, and the copies of texts
// that needed unescaping (or came from a line read the careful way).
struct RecordLog::Storage {
  static constexpr std::size_t PADDING = 64;
  std::unique_ptr<char[]> text;
  std::size_t size = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  char* free = nullptr;
  std::size_t left = 0;

  // Room for n bytes that stay where they are for the log's life.
  char* allocate(std::size_t n) {
    if (n > left) {
      const std::size_t block = n > BLOCK_BYTES ? n : BLOCK_BYTES;
      blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
      free = blocks.back().get();
      left = block;
    }
    char* out = free;
    free += n;
    left -= n;
    return out;
  }
  // Returns the last n bytes handed out, when [at, at + n) is still the end of them.
  void give_back(char* at, std::size_t n) noexcept {
    if (at + n == free) {
      free = at;
      left += n;
    }
  }
  std::string_view keep(std::string_view s) {
    if (s.empty()) {
      return {};
    }
    char* out = allocate(s.size());
    std::memcpy(out, s.data(), s.size());
    return {out, s.size()};
  }

 private:
  static constexpr std::size_t BLOCK_BYTES = 64 * 1024;
};

RecordLog::RecordLog() = default;
RecordLog::~RecordLog() = default;
RecordLog::RecordLog(RecordLog&&) noexcept = default;
RecordLog& RecordLog::operator=(RecordLog&&) noexcept = default;

namespace {

// The stop bytes of the text's strings, '"', '\\', control bytes (line feeds
// and the padding's zeros among them) and bytes beyond ASCII, as one bit per
// byte, found for a stretch of the text at a time: every string, and the
// line's end, is then a bit scan away rather than a scan of its own. The
// stretch (8 KB) and its bits stay in the nearest cache until its lines are
// read, whatever the text's size.
class StopBytes {
 public:
  // The text's bytes and the storage's padding after them.
  StopBytes(const char* text, const char* end) noexcept
      : text_(text), last_word_(static_cast<std::size_t>(end - text) / 64), base_(text) {}

  // The first stop byte at or after q, which is never past the text's end
  // and never before a stop asked for earlier.
  [[gnu::always_inline]] const char* next(const char* q) noexcept {
    const auto off = static_cast<std::size_t>(q - base_);
    const std::size_t w = off / 64;
    // Most strings end in the word they start in or the one after it.
    if (w + 1 < count_) [[likely]] {
      std::uint64_t m = words_[w] >> (off % 64);
      if (m != 0) [[likely]] {
        return q + __builtin_ctzll(m);
      }
      m = words_[w + 1];
      if (m != 0) [[likely]] {
        return base_ + 64 * (w + 1) + __builtin_ctzll(m);
      }
    }
    return next_in_later_words(q);
  }

 private:
  [[gnu::noinline]] const char* next_in_later_words(const char* q) noexcept {
    for (;;) {
      auto off = static_cast<std::size_t>(q - base_);
      std::size_t w = off / 64;
      if (w >= count_) {
        fill(static_cast<std::size_t>(q - text_) / 64);
        off = static_cast<std::size_t>(q - base_);
        w = off / 64;
      }
      std::uint64_t m = words_[w] >> (off % 64);
      // The padding's zeros stop every scan at the text's end at the latest,
      // inside the last word.
      while (m == 0) {
        q = base_ + 64 * (w + 1);
        off = 64 * (w + 1);
        if (++w == count_) {
          break;
        }
        m = words_[w];
      }
      if (m != 0) {
        return q + __builtin_ctzll(m);
      }
    }
  }

  // The words from the text's 64-byte word `first` on, as many as fit and
  // the text (with the word its end falls in) has.
  void fill(std::size_t first) noexcept {
    const std::size_t count = std::min(WORDS, last_word_ + 1 - first);
    base_ = text_ + 64 * first;
    count_ = count;
    for (std::size_t w = 0; w < count; ++w) {
      words_[w] = stop_bits(base_ + 64 * w);
    }
  }

  // Bit i: byte i of the 64 at p stops a string.
  static std::uint64_t stop_bits(const char* p) noexcept {
#if defined(__SSE2__)
    // Bit i: byte i of the 16 at `at` does not stop a string. With bit 1
    // flipped, '"' becomes ' ', the control bytes stay below it and every
    // other byte but '\\' (and, as signed bytes, those from 0x80 on) lies
    // above it.
    const auto passes = [](const char* at) noexcept {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i above = _mm_cmpgt_epi8(_mm_xor_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x20));
      const __m128i plain = _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\')), above);
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(plain)));
    };
    return ~(passes(p) | (passes(p + 16) << 16) | (passes(p + 32) << 32) | (passes(p + 48) << 48));
#else
    std::uint64_t bits = 0;
    for (int i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      bits |= static_cast<std::uint64_t>(c == '"' || c == '\\' || c < 0x20 || c >= 0x80) << i;
    }
    return bits;
#endif
  }

  static constexpr std::size_t WORDS = 128;
  const char* const text_;
  const std::size_t last_word_;
  // words_[w] holds the bits of the 64 bytes at base_ + 64 * w, w < count_.
  const char* base_;
  std::size_t count_ = 0;
  std::uint64_t words_[WORDS];
};

// What each simple escape's letter stands for; 0 for the rest (\u among them,
// which the careful reading decides).
constexpr std::array<char, 256> SIMPLE_ESCAPES = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// Reads the lines this program writes: {"v":1,"kind":"<kind>", then the
// kind's fields in the writer's order, no blanks, strings without \u escapes.
// Whatever else a line holds, it is handed to record::decode_record, so a
// line's record is the same either way; this path only decides sooner.
//
// The line's end is found as it is read (a string stops at any control
// byte, a line feed among them), so a line runs from p to the text's end as
// far as this reader knows. Every read past the text's end lands in the
// storage's zeroed padding, which no literal, digit or string byte matches:
// the checks of what was read bound the reads.
class FastLine {
 public:
  FastLine(const char* p, const char* text_end, StopBytes& stops, RecordLog::Storage& storage)
      : p_(p), end_(text_end), stops_(stops), storage_(storage) {}

  // The line's record, read into `out` (which holds no record when this
  // fails), and where the next line starts, or null.
  const char* read(RecordView& out) {
    if (!literal("{\"v\":1,\"kind\":\"")) {
      return nullptr;
    }
    switch (*p_) {
      case 't': {
        auto& v = out.emplace<TurnView>();
        std::uint64_t perceived = 0;
        if (literal("turn\",\"at_ms\":") && number(UINT64_MAX, v.at_ms) && literal(",\"station\":\"") &&
            string_rest(v.station) && literal(",\"heard_raw\":\"") && string_rest(v.heard_raw) &&
            literal(",\"heard\":\"") && string_rest(v.heard) && literal(",\"intent\":\"") &&
            string_rest(v.intent) && literal(",\"template\":\"") && string_rest(v.template_id) &&
            literal(",\"said\":\"") && string_rest(v.said) && literal(",\"fast_path\":") && boolean(v.fast_path) &&
            literal(",\"perceived_ms\":") && number(UINT32_MAX, perceived)) {
          v.perceived_ms = static_cast<std::uint32_t>(perceived);
          return finish();
        }
        return nullptr;
      }
      case 's': {
        if (literal("silence\",\"at_ms\":")) {
          auto& v = out.emplace<SilenceView>();
          if (number(UINT64_MAX, v.at_ms) && literal(",\"reason\":\"") && string_rest(v.reason)) {
            return finish();
          }
        } else if (literal("session-start\",\"session\":\"")) {
          auto& v = out.emplace<SessionStartView>();
          if (string_rest(v.session) && literal(",\"at_ms\":") && number(UINT64_MAX, v.at_ms) &&
              literal(",\"core_version\":\"") && string_rest(v.core_version) && literal(",\"language\":\"") &&
              string_rest(v.language) && literal(",\"seed\":") && number(UINT64_MAX, v.seed)) {
            return finish();
          }
        } else if (literal("session-end\",\"at_ms\":")) {
          auto& v = out.emplace<SessionEndView>();
          std::uint64_t turns = 0;
          if (number(UINT64_MAX, v.at_ms) && literal(",\"turns\":") && number(UINT32_MAX, turns)) {
            v.turns = static_cast<std::uint32_t>(turns);
            return finish();
          }
        }
        return nullptr;
      }
      case 'u': {
        auto& v = out.emplace<UnpromptedView>();
        if (literal("unprompted\",\"at_ms\":") && number(UINT64_MAX, v.at_ms) && literal(",\"speaker\":\"") &&
            string_rest(v.speaker) && literal(",\"template\":\"") && string_rest(v.template_id) &&
            literal(",\"said\":\"") && string_rest(v.said)) {
          return finish();
        }
        return nullptr;
      }
      case 'i': {
        auto& v = out.emplace<InstructorView>();
        if (literal("instructor\",\"at_ms\":") && number(UINT64_MAX, v.at_ms) && literal(",\"what\":\"") &&
            string_rest(v.what) && (!literal(",\"heard\":\"") || string_rest(v.heard)) &&
            literal(",\"said\":\"") && string_rest(v.said)) {
          return finish();
        }
        return nullptr;
      }
      case 'e': {
        auto& v = out.emplace<ErrorView>();
        if (literal("error\",\"at_ms\":") && number(UINT64_MAX, v.at_ms) && literal(",\"stage\":\"") &&
            string_rest(v.stage) && literal(",\"message\":\"") && string_rest(v.message)) {
          return finish();
        }
        return nullptr;
      }
      default: return nullptr;
    }
  }

 private:
  // The object's close, blanks, then the line feed or the text's end: the
  // next line's start.
  const char* finish() noexcept {
    // As written: the close and the line feed. A '}' lies inside the text
    // (the padding is zeros), so the byte after it can be read.
    if (p_[0] == '}' && p_[1] == '\n') [[likely]] {
      return p_ + 2;
    }
    if (*p_ != '}') {
      return nullptr;
    }
    ++p_;
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r')) {
      ++p_;
    }
    if (p_ != end_) {
      if (*p_ != '\n') {
        return nullptr;
      }
      ++p_;
    }
    return p_;
  }

  // Inlined with the literal's length known, the compare is a few loads
  // rather than a call per key. No literal holds a zero byte, so one never
  // matches into the padding, and none is longer than it.
  template <std::size_t N>
  [[gnu::always_inline]] bool literal(const char (&s)[N]) noexcept {
    static_assert(N - 1 <= RecordLog::Storage::PADDING);
    if (!same(p_, s)) {
      return false;
    }
    p_ += N - 1;
    return true;
  }
  // The n = N - 1 bytes at p against the literal's, in 8-byte words, the
  // last one overlapping the one before it.
  template <std::size_t N>
  [[gnu::always_inline]] static bool same(const char* p, const char (&s)[N]) noexcept {
    constexpr std::size_t n = N - 1;
    if constexpr (n < 8) {
      return std::memcmp(p, s, n) == 0;
    } else {
      const auto word = [](const char* at) {
        std::uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return w;
      };
      std::uint64_t diff = 0;
      for (std::size_t i = 0; i + 8 <= n; i += 8) {
        diff |= word(p + i) ^ word(s + i);
      }
      if constexpr (n % 8 != 0) {
        diff |= word(p + n - 8) ^ word(s + n - 8);
      }
      return diff == 0;
    }
  }

  // Eight digit values (0..9, the first in the lowest byte) as their number:
  // three multiply-and-fold steps instead of eight.
  [[gnu::always_inline]] static std::uint64_t fold_eight(std::uint64_t w) noexcept {
    w = (w * 10U + (w >> 8)) & 0x00FF00FF00FF00FFULL;
    w = (w * 100U + (w >> 16)) & 0x0000FFFF0000FFFFULL;
    return (w * 10000U + (w >> 32)) & 0xFFFFFFFFULL;
  }

  // A JSON integer without sign, fraction, exponent or leading zero, at most `max`.
  [[gnu::always_inline]] bool number(std::uint64_t max, std::uint64_t& out) noexcept {
    const char* const start = p_;
#if defined(__SSE2__)
    {
      // Up to fifteen digits (a time in milliseconds has thirteen) in one
      // step: which of the 16 bytes at p_ are digits, their values folded
      // eight at a time. A digit run never reaches into the padding.
      const __m128i values = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(start)), _mm_set1_epi8('0'));
      const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
      const auto digits =
          static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(digit))));
      if (digits < 16) {
        if (digits == 0 || (digits > 1 && *start == '0')) {
          return false;
        }
        static constexpr std::uint64_t POWERS_OF_TEN[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        std::uint64_t words[2];
        std::memcpy(words, &values, sizeof words);
        // Shifted up, the bytes past the run leave and zeros (leading
        // zero digits) come in below.
        const std::uint64_t v =
            digits <= 8 ? fold_eight(words[0] << (8 * (8 - digits)))
                        : fold_eight(words[0]) * POWERS_OF_TEN[digits - 8] + fold_eight(words[1] << (8 * (16 - digits)));
        return number_end(start + digits, v, max, out);
      }
    }
#endif
    const char* q = start;
    // Nineteen digits always fit in 64 bits: one pass reads them, and only
    // a twentieth is checked for overflow; more never fit.
    const char* const plain_end = end_ - q > 19 ? q + 19 : end_;
    std::uint64_t v = 0;
    while (q != plain_end) {
      const auto d = static_cast<unsigned char>(*q - '0');
      if (d >= 10) {
        break;
      }
      v = v * 10 + d;
      ++q;
    }
    const auto digit_at = [&](const char* at) {
      return at != end_ && static_cast<unsigned char>(*at - '0') < 10;
    };
    if (q == plain_end && digit_at(q)) {
      if (__builtin_mul_overflow(v, 10U, &v) ||
          __builtin_add_overflow(v, static_cast<std::uint64_t>(*q - '0'), &v)) {
        return false;
      }
      ++q;
      if (digit_at(q)) {
        return false;
      }
    }
    const auto digits = static_cast<std::size_t>(q - start);
    if (digits == 0 || (digits > 1 && *start == '0')) {
      return false;
    }
    return number_end(q, v, max, out);
  }
  // A number's value `v` read up to q: taken unless too large, or a
  // fraction or exponent follows directly.
  bool number_end(const char* q, std::uint64_t v, std::uint64_t max, std::uint64_t& out) noexcept {
    if (v > max) {
      return false;  // too large: the careful reading gives the error
    }
    // A fraction or exponent would follow directly (at the text's end, the
    // padding's zero).
    if (const char c = *q; c == '.' || (c | 0x20) == 'e') {
      return false;
    }
    p_ = q;
    out = v;
    return true;
  }

  bool boolean(bool& out) noexcept {
    if (literal("true")) {
      out = true;
      return true;
    }
    if (literal("false")) {
      out = false;
      return true;
    }
    return false;
  }

  // The rest of a JSON string whose opening quote has been read: a view of
  // the text when it holds no escape, else a copy with the simple escapes
  // undone. Bytes beyond ASCII must be valid UTF-8.
  [[gnu::always_inline]] bool string_rest(std::string_view& out) {
    const char* const start = p_;
    const char* const q = stops_.next(start);
    if (*q == '"') [[likely]] {
      out = std::string_view(start, static_cast<std::size_t>(q - start));
      p_ = q + 1;
      return true;
    }
    return string_rest_after(start, q, out);
  }
  // The same from the string's first stop byte at q, not its plain end.
  [[gnu::noinline]] bool string_rest_after(const char* start, const char* q, std::string_view& out) {
    std::size_t escapes = 0;
    bool beyond_ascii = false;
    for (;; q = stops_.next(q)) {
      const auto c = static_cast<unsigned char>(*q);
      if (c == '"') {
        break;
      }
      if (c >= 0x80) {
        beyond_ascii = true;
        ++q;
      } else if (c == '\\' && SIMPLE_ESCAPES[static_cast<unsigned char>(q[1])] != 0) {
        ++escapes;
        q += 2;
      } else {
        // A control byte (the line ends inside the string, or it is not
        // JSON), or \u or another escape: the careful reading decides.
        return false;
      }
    }
    p_ = q + 1;
    const std::string_view s(start, static_cast<std::size_t>(q - start));
    // Undoing an escape puts one ASCII byte for two, so the text is valid
    // UTF-8 exactly when the undone one is.
    if (beyond_ascii && !valid_utf8(s)) {
      return false;
    }
    out = escapes == 0 ? s : unescaped(s, escapes);
    return true;
  }

  // `s` with its `escapes` simple escapes undone, in the log's copy (never
  // longer than the escaped text, so it is sized by that). Plain runs go
  // across whole.
  std::string_view unescaped(std::string_view s, std::size_t escapes) {
    char* const copy = storage_.allocate(s.size());
    const char* p = s.data();
    const char* const end = p + s.size();
    std::size_t n = 0;
    for (; escapes != 0; --escapes) {
      const auto* backslash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
      const auto run = static_cast<std::size_t>(backslash - p);
      std::memcpy(copy + n, p, run);
      n += run;
      copy[n++] = SIMPLE_ESCAPES[static_cast<unsigned char>(backslash[1])];
      p = backslash + 2;
    }
    std::memcpy(copy + n, p, static_cast<std::size_t>(end - p));
    n += static_cast<std::size_t>(end - p);
    storage_.give_back(copy + n, s.size() - n);
    return {copy, n};
  }

  const char* p_;
  const char* end_;
  StopBytes& stops_;
  RecordLog::Storage& storage_;
};

// A record read the careful way, its texts copied into the log.
RecordView kept_view(const Record& r, RecordLog::Storage& storage) {
  RecordView v = view_of(r);
  std::visit(
      [&](auto& x) {
        using V = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<V, SessionStartView>) {
          x.session = storage.keep(x.session);
          x.core_version = storage.keep(x.core_version);
          x.language = storage.keep(x.language);
        } else if constexpr (std::is_same_v<V, TurnView>) {
          x.station = storage.keep(x.station);
          x.heard_raw = storage.keep(x.heard_raw);
          x.heard = storage.keep(x.heard);
          x.intent = storage.keep(x.intent);
          x.template_id = storage.keep(x.template_id);
          x.said = storage.keep(x.said);
        } else if constexpr (std::is_same_v<V, SilenceView>) {
          x.reason = storage.keep(x.reason);
        } else if constexpr (std::is_same_v<V, ErrorView>) {
          x.stage = storage.keep(x.stage);
          x.message = storage.keep(x.message);
        } else if constexpr (std::is_same_v<V, UnpromptedView>) {
          x.speaker = storage.keep(x.speaker);
          x.template_id = storage.keep(x.template_id);
          x.said = storage.keep(x.said);
        } else if constexpr (std::is_same_v<V, InstructorView>) {
          x.what = storage.keep(x.what);
          x.heard = storage.keep(x.heard);
          x.said = storage.keep(x.said);
        }
      },
      v);
  return v;
}

// Each line's record in file order, handed to `sink`: a line read straight
// is read into sink.slot() (its texts borrowed from [p, end) or from
// `storage`) and then taken or, when that fails, given back; one only the
// full decoder reads goes to sink.careful. Lines that decode neither way are
// left out. The storage's padding must follow `end`.
template <class Sink>
void each_record(const char* p, const char* const end, RecordLog::Storage& storage, Sink& sink) {
  StopBytes stops(p, end);
  while (p < end) {
    FastLine fast(p, end, stops, storage);
    if (const char* next = fast.read(sink.slot())) {
      sink.take();
      p = next;
      continue;
    }
    sink.give_back();
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* stop = nl != nullptr ? nl : end;
    if (stop != p && stop[-1] == '\r') {
      --stop;
    }
    if (auto r = record::decode_record(std::string_view(p, static_cast<std::size_t>(stop - p)))) {
      sink.careful(std::move(*r));
    }
    p = nl != nullptr ? nl + 1 : end;
  }
}

void read_lines(RecordLog::Storage& storage, std::vector<RecordView>& out) {
  // Untouched capacity costs no memory: a generous guess saves regrowing.
  out.reserve(storage.size / 48 + 16);
  // Read straight into the log's own next record, not copied there.
  struct Views {
    std::vector<RecordView>& out;
    RecordLog::Storage& storage;
    // The smallest alternative: its few bytes are all that is set before
    // the line's own kind replaces it.
    RecordView& slot() { return out.emplace_back(std::in_place_type<SessionEndView>); }
    void take() noexcept {}
    void give_back() noexcept { out.pop_back(); }
    void careful(Record&& r) { out.push_back(kept_view(r, storage)); }
  } views{out, storage};
  const char* const text = storage.text.get();
  each_record(text, text + storage.size, storage, views);
}

std::unique_ptr<RecordLog::Storage> storage_for(std::size_t size) {
  auto s = std::make_unique<RecordLog::Storage>();
  s->text = std::make_unique_for_overwrite<char[]>(size + RecordLog::Storage::PADDING);
  std::memset(s->text.get() + size, 0, RecordLog::Storage::PADDING);
  s->size = size;
  return s;
}

}  // namespace

RecordLog record_log_from_text(std::string_view text) {
  RecordLog log;
  log.storage_ = storage_for(text.size());
  if (!text.empty()) {
    std::memcpy(log.storage_->text.get(), text.data(), text.size());
  }
  read_lines(*log.storage_, log.records_);
  return log;
}

namespace {

// The file's bytes in a log's storage, padded; none when it cannot be read.
std::unique_ptr<RecordLog::Storage> record_file_text(const std::filesystem::path& file) {
  std::filebuf in;
  in.pubsetbuf(nullptr, 0);
  if (in.open(file, std::ios::in | std::ios::binary) == nullptr) {
    return nullptr;
  }
  std::error_code sized;
  const std::uintmax_t on_disk = std::filesystem::file_size(file, sized);
  std::size_t capacity = !sized && on_disk > 0 ? static_cast<std::size_t>(on_disk) : 0;
  // A writer may still be appending: read to the end, growing if need be.
  capacity += 4096;
  auto storage = storage_for(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      auto bigger = storage_for(capacity * 2);
      std::memcpy(bigger->text.get(), storage->text.get(), size);
      storage = std::move(bigger);
      capacity *= 2;
    }
    std::streamsize n = 0;
    try {
      n = in.sgetn(storage->text.get() + size, static_cast<std::streamsize>(capacity - size));
    } catch (const std::ios_base::failure&) {
      return nullptr;  // the stream reports a failed read by throwing
    }
    if (n == 0) {
      break;
    }
    size += static_cast<std::size_t>(n);
  }
  std::memset(storage->text.get() + size, 0, RecordLog::Storage::PADDING);
  storage->size = size;
  return storage;
}

}  // namespace

RecordLog read_record_log(const std::filesystem::path& file) {
  RecordLog log;
  log.storage_ = record_file_text(file);
  if (log.storage_ == nullptr) {
    return RecordLog();
  }
  read_lines(*log.storage_, log.records_);
  return log;
}

namespace record {

// Read as the log reads a file (the records decode_record gives line by
// line), each record then taking its own copies of its texts. The file's
// bytes come in one block sized from the file, not a string grown by copies.
std::vector<Record> read_records(const std::filesystem::path& file) {
  const auto storage = record_file_text(file);
  if (storage == nullptr) return {};
  const char* const text = storage->text.get();
  // One record per line at most: no growth and no moving of records.
  std::vector<Record> out;
  out.reserve(static_cast<std::size_t>(std::count(text, text + storage->size, '\n')) + 1);
  struct Records {
    std::vector<Record>& out;
    RecordView view;
    RecordView& slot() noexcept { return view; }
    void take() { out.push_back(to_record(view)); }
    void give_back() noexcept {}
    void careful(Record&& r) { out.push_back(std::move(r)); }
  } records{out, {}};
  each_record(text, text + storage->size, *storage, records);
  return out;
}

}  // namespace record

Record to_record(const RecordView& view) {
  return std::visit(
      [](const auto& v) -> Record {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, SessionStartView>) {
          return SessionStart{std::string(v.session), v.at_ms, std::string(v.core_version), std::string(v.language),
                              v.seed};
        } else if constexpr (std::is_same_v<V, TurnView>) {
          return Turn{v.at_ms,
                      std::string(v.station),
                      std::string(v.heard_raw),
                      std::string(v.heard),
                      std::string(v.intent),
                      std::string(v.template_id),
                      std::string(v.said),
                      v.fast_path,
                      v.perceived_ms};
        } else if constexpr (std::is_same_v<V, SilenceView>) {
          return Silence{v.at_ms, std::string(v.reason)};
        } else if constexpr (std::is_same_v<V, ErrorView>) {
          return Error{v.at_ms, std::string(v.stage), std::string(v.message)};
        } else if constexpr (std::is_same_v<V, UnpromptedView>) {
          return Unprompted{v.at_ms, std::string(v.speaker), std::string(v.template_id), std::string(v.said)};
        } else if constexpr (std::is_same_v<V, InstructorView>) {
          return Instructor{v.at_ms, std::string(v.what), std::string(v.heard), std::string(v.said)};
        } else {
          return SessionEnd{v.at_ms, v.turns};
        }
      },
      view);
}

RecordView view_of(const Record& record) {
  return std::visit(
      [](const auto& r) -> RecordView {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, SessionStart>) {
          return SessionStartView{r.session, r.at_ms, r.core_version, r.language, r.seed};
        } else if constexpr (std::is_same_v<R, Turn>) {
          return TurnView{r.at_ms, r.station, r.heard_raw, r.heard, r.intent, r.template_id, r.said, r.fast_path,
                          r.perceived_ms};
        } else if constexpr (std::is_same_v<R, Silence>) {
          return SilenceView{r.at_ms, r.reason};
        } else if constexpr (std::is_same_v<R, Error>) {
          return ErrorView{r.at_ms, r.stage, r.message};
        } else if constexpr (std::is_same_v<R, Unprompted>) {
          return UnpromptedView{r.at_ms, r.speaker, r.template_id, r.said};
        } else if constexpr (std::is_same_v<R, Instructor>) {
          return InstructorView{r.at_ms, r.what, r.heard, r.said};
        } else {
          return SessionEndView{r.at_ms, r.turns};
        }
      },
      record);
}

std::string latest_taxi_route(const RecordLog& log) {
  const auto& records = log.records();
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    std::string_view said;
    bool clearance = false;
    if (const auto* t = std::get_if<TurnView>(&*it); t && t->template_id == "taxi-clearance") {
      said = t->said;
      clearance = true;
    }
    if (const auto* u = std::get_if<UnpromptedView>(&*it); u && u->template_id == "taxi-clearance") {
      said = u->said;
      clearance = true;
    }
    if (!clearance) {
      continue;
    }
    if (std::string route = record::taxi_route_of(said); !route.empty()) {
      return route;
    }
  }
  return {};
}

}  // namespace avrel::session
