#include "avrel/copilot/memory.hpp"

#include <chrono>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include <avrel/common/files.hpp>
#include <avrel/common/path_text.hpp>
#include <avrel/common/text.hpp>

namespace avrel::copilot::memory {

const std::string_view HEADER =
    "# Avrel ATC AI \xE2\x80\x94 the instructor's memory.\n"
    "#\n"
    "# One note per line, oldest first. Written only when the pilot says \"remember this\".\n"
    "# Safe to edit by hand: delete a line to forget it, correct a line to fix it. Lines\n"
    "# starting with # are ignored, and so are blank ones.\n";

namespace {

namespace text = common::text;

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_date(std::string_view s) noexcept {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (const std::size_t i : {0U, 1U, 2U, 3U, 5U, 6U, 8U, 9U}) {
    if (!is_digit(s[i])) return false;
  }
  return true;
}

// Line breaks and other controls inside a note would split it into several
// notes in the file: each becomes a space.
bool is_control(char32_t cp) noexcept {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x2028 || cp == 0x2029;
}

std::string one_line(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = text::next_code_point(s, i);
    text::append_utf8(out, is_control(cp) ? U' ' : cp);
  }
  return out;
}

std::string first_characters(std::string_view s, std::size_t characters) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < characters && i < s.size(); ++n) text::next_code_point(s, i);
  return std::string(s.substr(0, i));
}

MemoryError io_error(std::string message) { return {MemoryError::Kind::Io, std::move(message)}; }

// Two intercom tasks may remember at once; the read-modify-write is one step.
std::mutex& remember_mutex() {
  static std::mutex mutex;
  return mutex;
}

// A file saved by an editor that marks UTF-8 starts with the mark; its first
// line is the same header line for all that.
std::string_view without_byte_order_mark(std::string_view content) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  if (content.starts_with(kMark)) content.remove_prefix(kMark.size());
  return content;
}

// The file as it will be written: its own lines kept as the pilot left them
// (comments, blank lines, hand-corrected notes), the `dropped` oldest notes
// left out, then the new note; a new or empty file starts with the header.
std::string memory_content(std::string_view existing, std::size_t dropped, const Note& added) {
  existing = without_byte_order_mark(existing);
  std::string content;
  // A file without the header gets it first: its lines say how to edit it.
  const std::string_view first_header_line = HEADER.substr(0, HEADER.find('\n') + 1);
  if (!existing.starts_with(first_header_line)) content = HEADER;
  if (!text::trim_white_space(existing).empty()) {
    std::size_t notes_seen = 0;
    while (!existing.empty()) {
      const auto end = existing.find('\n');
      const std::string_view line = existing.substr(0, end);
      const bool note = parse_note_line(line).has_value();
      if (!note || notes_seen++ >= dropped) {
        content += line;
        content += '\n';
      }
      if (end == std::string_view::npos) break;
      existing.remove_prefix(end + 1);
    }
  }
  content += note_text(added);
  content += '\n';
  return content;
}

}  // namespace

std::optional<Note> parse_note_line(std::string_view line) {
  const std::string_view trimmed = text::trim_white_space(line);
  if (trimmed.empty() || trimmed.front() == '#') return std::nullopt;
  if (const auto space = trimmed.find(' '); space != std::string_view::npos) {
    const std::string_view date = trimmed.substr(0, space);
    const std::string_view rest = text::trim_white_space(trimmed.substr(space + 1));
    if (is_date(date) && !rest.empty()) return Note{std::string(date), std::string(rest)};
  }
  return Note{{}, std::string(trimmed)};
}

std::vector<Note> parse_notes(std::string_view content) {
  content = without_byte_order_mark(content);
  std::vector<Note> notes;
  while (!content.empty()) {
    const auto end = content.find('\n');
    const std::string_view line = content.substr(0, end);
    if (auto note = parse_note_line(line)) notes.push_back(std::move(*note));
    if (end == std::string_view::npos) break;
    content.remove_prefix(end + 1);
  }
  return notes;
}

std::vector<Note> read_notes(const std::filesystem::path& path) {
  const auto content = common::files::read_whole_file(path);
  if (!content || !text::is_valid_utf8(*content)) return {};
  return parse_notes(*content);
}

std::string note_text(const Note& note) { return note.date + " " + note.text; }

std::expected<Note, MemoryError> remember(const std::filesystem::path& path, std::string_view note_words,
                                          std::string_view date) {
  const std::string flattened = one_line(note_words);
  const std::string_view trimmed = text::trim_white_space(flattened);
  if (trimmed.empty()) return std::unexpected(MemoryError{MemoryError::Kind::InvalidInput, "there was nothing to remember"});
  // The cut may leave white space at the new end; the stored line is trimmed
  // on reading, so trim it here too and the note reads back equal.
  const std::string cut = first_characters(trimmed, MAX_NOTE_CHARACTERS);
  const Note note{std::string(date), std::string(text::trim_white_space(cut))};

  std::lock_guard lock(remember_mutex());
  std::vector<Note> notes;
  std::string existing;
  if (auto content = common::files::read_whole_file(path)) {
    if (!text::is_valid_utf8(*content)) {
      return std::unexpected(
          io_error(fmt::format("the instructor's memory file {} is not UTF-8 text, so it was left as it is",
                               common::text::path_text(path))));
    }
    notes = parse_notes(*content);
    existing = std::move(*content);
  } else if (content.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(io_error(fmt::format("cannot read the instructor's memory file {}: {}",
                                                common::text::path_text(path), content.error().message())));
  }
  for (const Note& stored : notes) {
    if (stored.text == note.text) return stored;
  }
  // With the new one, at most MAX_NOTES notes stay: the oldest go.
  const std::size_t dropped = notes.size() + 1 > MAX_NOTES ? notes.size() + 1 - MAX_NOTES : 0;

  if (const auto folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(io_error(fmt::format("cannot create the folder of the instructor's memory file {}: {}",
                                                  common::text::path_text(path), ec.message())));
    }
  }
  const std::string content = memory_content(existing, dropped, note);
  if (auto written = common::files::write_atomically(path, content); !written) {
    return std::unexpected(io_error(fmt::format("cannot write the instructor's memory file {}: {}",
                                                common::text::path_text(path), written.error().text)));
  }
  return note;
}

std::string date_text(std::int64_t unix_seconds) {
  using namespace std::chrono;
  if (unix_seconds < 0) unix_seconds = 0;
  const year_month_day ymd{floor<days>(sys_seconds{seconds{unix_seconds}})};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

std::string today_text() {
  const auto now = std::chrono::system_clock::now();
  return date_text(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

}  // namespace avrel::copilot::memory
