#pragma once

// Splits a byte reader into lines (each up to and including its "\n"; the last
// may lack it) through a fixed buffer. A line longer than the buffer is
// gathered in a side string that grows only with the bytes actually read.

#include <avrel/navdata/io.hpp>

#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace avrel::navdata::detail {

// The first "\n" in [p, p + n), or null. apt.dat lines are short, where a
// plain 16-byte compare beats memchr's set-up cost per call.
inline const char* find_newline(const char* p, std::size_t n) noexcept {
#if defined(__SSE2__)
  const __m128i nl = _mm_set1_epi8('\n');
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, nl));
    if (mask != 0) {
      return p + i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
  }
  for (; i < n; ++i) {
    if (p[i] == '\n') {
      return p + i;
    }
  }
  return nullptr;
#else
  return static_cast<const char*>(n == 0 ? nullptr : std::memchr(p, '\n', n));
#endif
}

class LineReader {
 public:
  LineReader(ByteReader& reader, std::size_t buffer_bytes)
      : reader_(reader),
        capacity_(buffer_bytes < 64 ? 64 : buffer_bytes),
        // Not zero-filled: only bytes actually read are ever looked at.
        owned_(std::make_unique_for_overwrite<char[]>(capacity_)),
        buffer_(owned_.get()) {}
  // Reads through the caller's buffer (at least 64 bytes), so one buffer can
  // serve many files.
  LineReader(ByteReader& reader, std::span<char> buffer)
      : reader_(reader), capacity_(buffer.size()), buffer_(buffer.data()) {}

  // The next line, none at the end of the input, or the read error.
  std::expected<std::optional<std::string_view>, IoError> next() {
    long_line_.clear();
    bool spilling = false;
    while (true) {
      const char* begin = buffer_ + pos_;
      const std::size_t avail = end_ - pos_;
      const char* nl = find_newline(begin, avail);
      if (nl != nullptr) {
        const std::size_t len = static_cast<std::size_t>(nl - begin) + 1;
        pos_ += len;
        if (spilling) {
          if (long_line_.size() + len > MAX_LINE_BYTES) return std::unexpected(line_too_long());
          long_line_.append(begin, len);
          return std::optional<std::string_view>(long_line_);
        }
        if (len > MAX_LINE_BYTES) return std::unexpected(line_too_long());
        return std::optional<std::string_view>(std::string_view(begin, len));
      }
      if (eof_) {
        pos_ = end_;
        if (spilling) {
          if (long_line_.size() + avail > MAX_LINE_BYTES) return std::unexpected(line_too_long());
          long_line_.append(begin, avail);
          return std::optional<std::string_view>(long_line_);
        }
        if (avail == 0) {
          return std::optional<std::string_view>();
        }
        // The buffer stays untouched until the next call, so the view is safe.
        return std::optional<std::string_view>(std::string_view(begin, avail));
      }
      // Keep the partial line: move it to the front, or into the side string
      // when it already fills the buffer.
      if (pos_ == 0 && end_ == capacity_) {
        if (long_line_.size() + avail > MAX_LINE_BYTES) return std::unexpected(line_too_long());
        long_line_.append(begin, avail);
        spilling = true;
        pos_ = end_ = 0;
      } else if (pos_ != 0) {
        std::memmove(buffer_, begin, avail);
        end_ = avail;
        pos_ = 0;
      }
      auto n = reader_.read(std::span<char>(buffer_ + end_, capacity_ - end_));
      if (!n) {
        return std::unexpected(std::move(n.error()));
      }
      if (*n == 0) {
        eof_ = true;
      }
      end_ += *n;
    }
  }

 private:
  ByteReader& reader_;
  std::size_t capacity_;
  std::unique_ptr<char[]> owned_;
  char* buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string long_line_;
};

}  // namespace avrel::navdata::detail
