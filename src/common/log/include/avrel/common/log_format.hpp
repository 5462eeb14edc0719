#pragma once
// The building blocks behind logging::event, public for tests and tools: the category
// table, the line builder, the level filter and the rotating log file. Modules
// log through log.hpp; nothing here needs calling for that.

#include <avrel/common/log.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::common::logging {

// No line is longer: a longer one is cut between two words and says so, so a
// huge answer quoted in a field never makes a line (or the memory behind it)
// that the rotation cannot bound.
inline constexpr std::size_t MAX_LINE_BYTES = 65'536;

// The category named by a `channel` field word ("pilot", "atc", ...), exact
// and case-sensitive; none for any other text.
std::optional<LogCategory> category_of_channel(std::string_view channel) noexcept;
// The category an event's target gives when it carries no usable channel.
LogCategory category_of_target(std::string_view target) noexcept;
// The seven-character tag ("PILOT  ", "SESSION", ...).
std::string_view category_tag(LogCategory category) noexcept;
// The console colour (SGR parameters) of the category.
std::string_view category_colour(LogCategory category) noexcept;
// "TRACE", "DEBUG", "INFO ", "WARN ", "ERROR".
std::string_view level_name(Level level) noexcept;
// The colour that overrides the category's: warnings and errors only.
std::optional<std::string_view> level_colour(Level level) noexcept;

// "YYYY-MM-DDTHH:MM:SS.ffffffZ" in UTC; a time before 1970 reads as 1970-01-01T00:00:00.000000Z.
std::string format_time(std::chrono::system_clock::time_point when);

struct FormattedEvent {
  std::string line;    // the whole redacted line with its final line feed
  std::string fields;  // the redacted field text (without the separating spaces)
  LogCategory category;
};

// Builds the line of one event as it is written: time, "  CORE  ", tag, level,
// message, fields, line feed, then redaction of the whole line.
FormattedEvent format_event(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                            std::string_view message, std::initializer_list<Field> fields);

// The path followed by "." and n: the n-th older generation of a log file.
std::filesystem::path rotated_name(const std::filesystem::path& path, unsigned n);

// Level filter from directives: a bare level ("debug"), or comma-separated
// rules "target=level" or "target" (all levels), where the level words are
// trace, debug, info, warn, error and off (any case). The longest rule whose
// target is a prefix of the event's target decides; otherwise the bare level
// when one is given, else info.
class Filter {
 public:
  Filter() = default;
  static std::optional<Filter> parse(std::string_view directives);
  bool allows(Level level, std::string_view target) const noexcept;

 private:
  struct Rule {
    std::string target;
    int min_level;  // lowest level written; above error means off
  };
  int default_min_ = static_cast<int>(DEFAULT_LEVEL);
  std::vector<Rule> rules_;
};

// The log file: opened lazily, rotated before a line that would take it past
// the limit (moving the file to ".1", ".1" to ".2", ... and dropping the
// oldest), flushed at every line. Lines never interleave. All failures only
// lose lines from the file.
class RotatingLogFile {
 public:
  static constexpr std::uint64_t DEFAULT_LIMIT = 10'485'760;
  static constexpr unsigned DEFAULT_KEEP = 3;

  RotatingLogFile(std::filesystem::path path, bool rotate, std::uint64_t limit = DEFAULT_LIMIT,
                  unsigned keep = DEFAULT_KEEP);
  ~RotatingLogFile();
  RotatingLogFile(const RotatingLogFile&) = delete;
  RotatingLogFile& operator=(const RotatingLogFile&) = delete;

  void write(std::string_view line) noexcept;
  const std::filesystem::path& path() const noexcept { return path_; }
  // A new run's first generation: the file a run before left (its crash
  // included) moves to ".1" and the older ones on, rather than being emptied.
  void start_new_generation() noexcept;

 private:
  void rotate_now() noexcept;

  std::filesystem::path path_;
  bool rotate_;
  std::uint64_t limit_;
  unsigned keep_;
  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  std::uint64_t written_ = 0;
};

}  // namespace avrel::common::logging
