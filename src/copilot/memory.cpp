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
  if (auto content = common::files::read_whole_file(path)) {
    if (!text::is_valid_utf8(*content)) {
      return std::unexpected(
          io_error(fmt::format("the instructor's memory file {} is not UTF-8 text, so it was left as it is",
                               common::text::path_text(path))));
    }
    notes = parse_notes(*content);
  } else if (content.error() != std::errc::no_such_file_or_directory) {
    return std::unexpected(io_error(fmt::format("cannot read the instructor's memory file {}: {}",
                                                common::text::path_text(path), content.error().message())));
  }
  for (const Note& stored : notes) {
    if (stored.text == note.text) return stored;
  }
  notes.push_back(note);
  if (notes.size() > MAX_NOTES) notes.erase(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(notes.size() - MAX_NOTES));

  if (const auto folder = path.parent_path(); !folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      return std::unexpected(io_error(fmt::format("cannot create the folder of the instructor's memory file {}: {}",
                                                  common::text::path_text(path), ec.message())));
    }
  }
  std::string content(HEADER);
  for (const Note& n : notes) {
    content += note_text(n);
    content += '\n';
  }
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
