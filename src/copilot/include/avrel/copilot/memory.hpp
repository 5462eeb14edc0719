#pragma once
// The instructor's memory: the notes the pilot asked it to remember, one per
// line of a plain UTF-8 text file the pilot may also edit by hand. Only
// `remember` writes; callers run it on the blocking pool.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::copilot::memory {

inline constexpr std::size_t MAX_NOTES = 200;
inline constexpr std::size_t MAX_NOTE_CHARACTERS = 300;

// The five comment lines every write puts first.
extern const std::string_view HEADER;

struct Note {
  std::string date;  // "YYYY-MM-DD", or empty
  std::string text;

  friend bool operator==(const Note&, const Note&) = default;
};

struct MemoryError {
  enum class Kind : std::uint8_t { InvalidInput, Io };
  Kind kind = Kind::Io;
  std::string message;  // one sentence, without the final full stop
};

// None for a blank or "#" line; a leading well-formed date followed by text
// dates the note, anything else is an undated note of the whole trimmed line.
std::optional<Note> parse_note_line(std::string_view line);

// The notes of a text, in order; the text is taken as it is (no UTF-8 check).
std::vector<Note> parse_notes(std::string_view text);

// The notes of the file; a missing, unreadable or non-UTF-8 file gives none.
std::vector<Note> read_notes(const std::filesystem::path& path);

// The date, one space, the text.
std::string note_text(const Note& note);

// Stores the note with the date (trimmed, controls made spaces, cut to 300
// characters) after the file's notes, keeping the last 200, and gives it; a
// note of the same text already there is given as stored and nothing is
// written. The file is replaced whole or not at all. A file that exists but
// cannot be read as UTF-8 is left untouched and the call fails, so a hand edit
// in another encoding never costs the pilot the other notes.
std::expected<Note, MemoryError> remember(const std::filesystem::path& path, std::string_view text,
                                          std::string_view date);

// The UTC calendar date of the Unix time (seconds), "YYYY-MM-DD"; times before
// 1970 give 1970-01-01.
std::string date_text(std::int64_t unix_seconds);

// Today's date in UTC.
std::string today_text();

}  // namespace avrel::copilot::memory
