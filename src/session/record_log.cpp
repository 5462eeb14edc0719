#include "avrel/session/record_log.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "utf8_text.hpp"

namespace avrel::session {

// The file's bytes, with zeroed bytes after them so that a 16-byte load that
// starts inside the text never leaves the block, and the copies of texts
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

// Reads the lines this program writes: {"v":1,"kind":"<kind>", then the
// kind's fields in the writer's order, no blanks, strings without \u escapes.
// Whatever else a line holds, it is handed to record::decode_record, so a
// line's record is the same either way; this path only decides sooner.
class FastLine {
 public:
  FastLine(const char* p, const char* end, RecordLog::Storage& storage) : p_(p), end_(end), storage_(storage) {}

  // The line's record, or false.
  bool read(RecordView& out) {
    if (!literal("{\"v\":1,\"kind\":\"")) {
      return false;
    }
    if (literal("turn\",\"at_ms\":")) {
      TurnView v;
      std::uint64_t perceived = 0;
      if (number(UINT64_MAX, v.at_ms) && key(",\"station\":") && text(v.station) && key(",\"heard_raw\":") &&
          text(v.heard_raw) && key(",\"heard\":") && text(v.heard) && key(",\"intent\":") && text(v.intent) &&
          key(",\"template\":") && text(v.template_id) && key(",\"said\":") && text(v.said) &&
          key(",\"fast_path\":") && boolean(v.fast_path) && key(",\"perceived_ms\":") &&
          number(UINT32_MAX, perceived) && finish()) {
        v.perceived_ms = static_cast<std::uint32_t>(perceived);
        out = v;
        return true;
      }
    } else if (literal("silence\",\"at_ms\":")) {
      SilenceView v;
      if (number(UINT64_MAX, v.at_ms) && key(",\"reason\":") && text(v.reason) && finish()) {
        out = v;
        return true;
      }
    } else if (literal("unprompted\",\"at_ms\":")) {
      UnpromptedView v;
      if (number(UINT64_MAX, v.at_ms) && key(",\"speaker\":") && text(v.speaker) && key(",\"template\":") &&
          text(v.template_id) && key(",\"said\":") && text(v.said) && finish()) {
        out = v;
        return true;
      }
    } else if (literal("instructor\",\"at_ms\":")) {
      InstructorView v;
      if (number(UINT64_MAX, v.at_ms) && key(",\"what\":") && text(v.what) &&
          (!literal(",\"heard\":") || text(v.heard)) && key(",\"said\":") && text(v.said) && finish()) {
        out = v;
        return true;
      }
    } else if (literal("session-start\",\"session\":")) {
      SessionStartView v;
      if (text(v.session) && key(",\"at_ms\":") && number(UINT64_MAX, v.at_ms) && key(",\"core_version\":") &&
          text(v.core_version) && key(",\"language\":") && text(v.language) && key(",\"seed\":") &&
          number(UINT64_MAX, v.seed) && finish()) {
        out = v;
        return true;
      }
    } else if (literal("error\",\"at_ms\":")) {
      ErrorView v;
      if (number(UINT64_MAX, v.at_ms) && key(",\"stage\":") && text(v.stage) && key(",\"message\":") &&
          text(v.message) && finish()) {
        out = v;
        return true;
      }
    } else if (literal("session-end\",\"at_ms\":")) {
      SessionEndView v;
      std::uint64_t turns = 0;
      if (number(UINT64_MAX, v.at_ms) && key(",\"turns\":") && number(UINT32_MAX, turns) && finish()) {
        v.turns = static_cast<std::uint32_t>(turns);
        out = v;
        return true;
      }
    }
    return false;
  }

 private:
  // The object's close and nothing but white space after it.
  bool finish() noexcept {
    if (!literal("}")) {
      return false;
    }
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) {
      ++p_;
    }
    return p_ == end_;
  }

  // Inlined with the literal's length known, the compare is a few loads
  // rather than a call per key.
  template <std::size_t N>
  [[gnu::always_inline]] bool literal(const char (&s)[N]) noexcept {
    constexpr std::size_t n = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < n || !same(p_, s)) {
      return false;
    }
    p_ += n;
    return true;
  }
  // The n = N - 1 bytes at p (all inside the line) against the literal's, in
  // 8-byte words, the last one overlapping the one before it.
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
  template <std::size_t N>
  [[gnu::always_inline]] bool key(const char (&s)[N]) noexcept {
    return literal(s);
  }

  // A JSON integer without sign, fraction, exponent or leading zero, at most `max`.
  bool number(std::uint64_t max, std::uint64_t& out) noexcept {
    const char* const start = p_;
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
    if (v > max) {
      return false;  // too large: the careful reading gives the error
    }
    p_ = q;
    // A fraction or exponent would follow directly.
    if (p_ != end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      return false;
    }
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

  // A JSON string: a view of the line when it holds no escape, else a copy
  // with the simple escapes undone. Bytes beyond ASCII must be valid UTF-8.
  bool text(std::string_view& out) {
    if (p_ == end_ || *p_ != '"') {
      return false;
    }
    ++p_;
    const char* start = p_;
    bool beyond_ascii = false;
    while (true) {
      const char* stop = find_special(p_);
      if (stop >= end_) {
        return false;  // the line ends inside the string
      }
      p_ = stop;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        break;
      }
      if (c >= 0x80) {
        beyond_ascii = true;
        ++p_;
        continue;
      }
      if (c == '\\') {
        return escaped(start, beyond_ascii, out);
      }
      return false;  // a control byte: not JSON
    }
    const std::string_view s(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    if (beyond_ascii && !valid_utf8(s)) {
      return false;
    }
    out = s;
    return true;
  }

  // The rest of a string from its first backslash on, undone into the log's
  // copy (never longer than the escaped text, so it is sized by that).
  bool escaped(const char* start, bool beyond_ascii, std::string_view& out) {
    char* const copy = storage_.allocate(static_cast<std::size_t>(end_ - start));
    std::size_t n = static_cast<std::size_t>(p_ - start);
    std::memcpy(copy, start, n);
    auto fail = [&] {
      storage_.give_back(copy, static_cast<std::size_t>(end_ - start));
      return false;
    };
    while (p_ != end_) {
      // Plain runs go across whole: only the bytes find_special stops at
      // are looked at one by one.
      const char* stop = find_special(p_);
      if (stop > end_) {
        stop = end_;
      }
      const auto run = static_cast<std::size_t>(stop - p_);
      std::memcpy(copy + n, p_, run);
      n += run;
      p_ = stop;
      if (p_ == end_) {
        break;
      }
      const char c = *p_++;
      if (c == '"') {
        const std::string_view s(copy, n);
        if (beyond_ascii && !valid_utf8(s)) {
          return fail();
        }
        storage_.give_back(copy + n, static_cast<std::size_t>(end_ - start) - n);
        out = s;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return fail();
      }
      if (c != '\\') {
        beyond_ascii |= static_cast<unsigned char>(c) >= 0x80;
        copy[n++] = c;
        continue;
      }
      if (p_ == end_) {
        return fail();
      }
      switch (*p_++) {
        case '"': copy[n++] = '"'; break;
        case '\\': copy[n++] = '\\'; break;
        case '/': copy[n++] = '/'; break;
        case 'b': copy[n++] = '\b'; break;
        case 'f': copy[n++] = '\f'; break;
        case 'n': copy[n++] = '\n'; break;
        case 'r': copy[n++] = '\r'; break;
        case 't': copy[n++] = '\t'; break;
        default: return fail();  // \u and anything else: the careful reading decides
      }
    }
    return fail();
  }

  // The first '"', '\\', control byte or byte beyond ASCII at or after p; at
  // or past end_ when there is none before it. The text's padding makes the
  // 16-byte loads safe up to 16 bytes past end_.
  const char* find_special(const char* p) const noexcept {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    while (p < end_) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      // Signed compare: bytes 0x80 and up count as below 0x20 too.
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                       _mm_cmplt_epi8(v, space));
      const int mask = _mm_movemask_epi8(hit);
      if (mask != 0) {
        return p + __builtin_ctz(static_cast<unsigned>(mask));
      }
      p += 16;
    }
    return p;
#else
    while (p < end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) {
        return p;
      }
      ++p;
    }
    return p;
#endif
  }

  const char* p_;
  const char* end_;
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

// Each line's record in file order: `view` for a line read straight (its
// texts borrowed from [p, end) or from `storage`), `careful` for one only the
// full decoder reads. Lines that decode neither way are left out. The 16 bytes
// after `end` must be readable.
template <class View, class Careful>
void each_record(const char* p, const char* const end, RecordLog::Storage& storage, View view, Careful careful) {
  RecordView v;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    const char* line_end = nl != nullptr ? nl : end;
    const char* stop = line_end;
    if (stop != p && stop[-1] == '\r') {
      --stop;
    }
    FastLine fast(p, stop, storage);
    if (fast.read(v)) {
      view(v);
    } else if (auto r = record::decode_record(std::string_view(p, static_cast<std::size_t>(stop - p)))) {
      careful(std::move(*r));
    }
    p = nl != nullptr ? nl + 1 : end;
  }
}

void read_lines(RecordLog::Storage& storage, std::vector<RecordView>& out) {
  // Untouched capacity costs no memory: a generous guess saves regrowing.
  out.reserve(storage.size / 48 + 16);
  const char* const text = storage.text.get();
  each_record(
      text, text + storage.size, storage, [&](const RecordView& v) { out.push_back(v); },
      [&](Record&& r) { out.push_back(kept_view(r, storage)); });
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
  each_record(
      text, text + storage->size, *storage, [&](const RecordView& v) { out.push_back(to_record(v)); },
      [&](Record&& r) { out.push_back(std::move(r)); });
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
