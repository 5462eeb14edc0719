// Logging: one redacted line per event, on standard error (coloured only on a
// terminal) and in the rotating log file of the data folder.
#include "avrel/common/log.hpp"

#include "avrel/common/files.hpp"
#include "avrel/common/log_format.hpp"
#include "avrel/common/paths.hpp"
#include "avrel/common/redact.hpp"
#include "unicode_text.hpp"
#include <avrel/common/text.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>

#include <avrel/platform/environment.hpp>
#include <avrel/platform/file_io.hpp>

namespace avrel::common::logging {
namespace {

// One row per category, shared by the channel lookup, the tag and the colour, so adding a category
// means one new row and a larger array size. The colour holds only the SGR parameters;
// write_with_rotation puts the escape and the closing "m" around them.
struct CategoryInfo {
  LogCategory category;
  std::string_view tag;
  std::string_view channel;
  std::string_view colour;
};

// Each tag is padded to seven characters so that the level column lines up on every line. The
// system row must stay last, because info_of falls back to the last row.
constexpr std::array<CategoryInfo, 10> CATEGORIES{{
    {LogCategory::pilot, "PILOT  ", "pilot", "1;92"},
    {LogCategory::atc, "ATC    ", "atc", "1;96"},
    {LogCategory::llm, "LLM    ", "llm", "1;95"},
    {LogCategory::audio, "AUDIO  ", "audio", "0;35"},
    {LogCategory::sim, "SIM    ", "sim", "0;34"},
    {LogCategory::nav, "NAV    ", "nav", "1;94"},
    {LogCategory::net, "NET    ", "net", "0;33"},
    {LogCategory::ipc, "IPC    ", "ipc", "0;90"},
    {LogCategory::session, "SESSION", "session", "1;97"},
    {LogCategory::system, "SYSTEM ", "system", "0;37"},
}};

// A linear search over the ten rows. A value that matches no row, such as an integer cast to the
// enum, gets the last row instead of an invalid reference.
const CategoryInfo& info_of(LogCategory category) noexcept {
  for (const CategoryInfo& c : CATEGORIES) {
    if (c.category == category) return c;
  }
  return CATEGORIES.back();
}

// Matched by plain starts_with in table order, with the first hit deciding. No prefix here begins
// another one, so the order is free today; a more specific entry would have to stand before the
// shorter prefix it extends.
struct TargetPrefix {
  std::string_view prefix;
  LogCategory category;
};

// A library's targets are written either way, `avrel_llm::openai` or `avrel::llm`.
constexpr std::array<TargetPrefix, 18> TARGET_PREFIXES{{
    {"AvrelCore::responder", LogCategory::atc},
    {"avrel::atc", LogCategory::atc},
    {"avrel_atc", LogCategory::atc},
    {"avrel::phraseology", LogCategory::atc},
    {"avrel_phraseology", LogCategory::atc},
    {"AvrelCore::voice", LogCategory::audio},
    {"avrel::audio", LogCategory::audio},
    {"avrel_audio", LogCategory::audio},
    {"avrel::tts", LogCategory::audio},
    {"avrel_tts", LogCategory::audio},
    {"avrel::stt", LogCategory::pilot},
    {"avrel_stt", LogCategory::pilot},
    {"avrel::llm", LogCategory::llm},
    {"avrel_llm", LogCategory::llm},
    {"avrel::navdata", LogCategory::nav},
    {"avrel_navdata", LogCategory::nav},
    {"avrel::ipc", LogCategory::ipc},
    {"avrel_ipc", LogCategory::ipc},
}};

// The other spelling of a library target (`avrel_efb::queue` and
// `avrel::efb::queue`), so that a filter written either way matches both.
std::optional<std::string> other_spelling(std::string_view target) {
  // The size checks below leave a bare "avrel_" or "avrel::" without a twin. Without them the twin
  // would be an equally bare prefix that matches every library target of the other spelling.
  constexpr std::string_view kModule = "avrel_";
  constexpr std::string_view kPath = "avrel::";
  if (target.starts_with(kModule) && target.size() > kModule.size()) {
    return std::string(kPath) + std::string(target.substr(kModule.size()));
  }
  if (target.starts_with(kPath) && target.size() > kPath.size()) {
    return std::string(kModule) + std::string(target.substr(kPath.size()));
  }
  return std::nullopt;
}

// Debug form of a text: quoted, with quotes, backslashes and controls escaped.
void append_debug(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\0': out.append("\\0"); break;
      default:
        if (b < 0x20 || b == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", b);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Cuts `s` to at most `max` bytes where no word is split, so that a secret
// across the cut goes whole rather than leaving a piece the redaction no
// longer knows, and never inside a UTF-8 sequence.
void cut_between_words(std::string& s, std::size_t max) {
  if (s.size() <= max) return;
  // Every byte of a multi-byte UTF-8 sequence is 0x80 or above and so counts as part of a word;
  // that is what keeps the cut out of a sequence. The punctuation listed also occurs inside keys
  // and name=value pairs, which therefore go whole.
  const auto in_word = [](unsigned char c) {
    return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_' || c == '.' || c == '+' || c == '/' || c == '=';
  };
  std::size_t cut = max;
  // Reading s[cut] is in bounds because the early return leaves cut below the size. With "ab
  // cd-ef" and max 6 the cut moves back from 6 to 3 and leaves "ab ". A text that is one unbroken
  // word up to max becomes empty.
  while (cut > 0 && in_word(static_cast<unsigned char>(s[cut])) && in_word(static_cast<unsigned char>(s[cut - 1]))) {
    --cut;
  }
  s.resize(cut);
}

// The first `room` bytes of a text, or all of it: no field makes a line far
// longer than the cap, whatever its source.
std::string_view at_most(std::string_view s, std::size_t room) noexcept {
  return s.size() <= room ? s : s.substr(0, room);
}

void append_value(std::string& out, const FieldValue& v) {
  // One byte more than the cap, so a shortened value still pushes the line over MAX_LINE_BYTES and
  // build_event cuts it visibly. A UTF-8 sequence split by at_most lies beyond that later cut and
  // goes with it.
  const std::size_t room = MAX_LINE_BYTES + 1;
  switch (v.kind()) {
    case FieldValue::Kind::text: {
      const std::string_view t = at_most(v.text(), room);
      // Quoting shows where a value ends: an empty value prints as "" and one with white space
      // stays together. Other text is written bare, even when it contains quotes or backslashes.
      if (t.empty() || text::contains_white_space(t)) {
        append_debug(out, t);
      } else {
        out.append(t);
      }
      break;
    }
    // Taken as already in its debug form, so nothing is quoted or escaped again.
    case FieldValue::Kind::debug: out.append(at_most(v.text(), room)); break;
    case FieldValue::Kind::signed_integer: fmt::format_to(std::back_inserter(out), "{}", v.signed_value()); break;
    case FieldValue::Kind::unsigned_integer: fmt::format_to(std::back_inserter(out), "{}", v.unsigned_value()); break;
    case FieldValue::Kind::real: fmt::format_to(std::back_inserter(out), "{}", v.real()); break;
    case FieldValue::Kind::boolean: out.append(v.boolean() ? "true" : "false"); break;
  }
}

// Gives no category both for a value that cannot name a channel and for an unknown word;
// build_event then falls back to the target.
std::optional<LogCategory> channel_category(const FieldValue& v) {
  switch (v.kind()) {
    case FieldValue::Kind::text: return category_of_channel(v.text());
    case FieldValue::Kind::debug: {
      std::string_view t = v.text();
      // A debug value may carry its own quotes, so "pilot" with quotes still matches the channel
      // pilot. The size check keeps a lone quote character from counting as both the opening and
      // the closing one.
      if (t.size() >= 2 && t.front() == '"' && t.back() == '"') t = t.substr(1, t.size() - 2);
      return category_of_channel(t);
    }
    default: return std::nullopt;  // numbers and booleans name no channel
  }
}

// Returns the numeric level, or -1 for an unknown word. The whole word must match: "WARN" is
// accepted, "warning" is not.
int parse_level_word(std::string_view w) noexcept {
  auto is = [&](std::string_view lower) {
    if (w.size() != lower.size()) return false;
    for (std::size_t i = 0; i < w.size(); ++i) {
      char c = w[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
    }
    return true;
  };
  if (is("trace")) return static_cast<int>(Level::trace);
  if (is("debug")) return static_cast<int>(Level::debug);
  if (is("info")) return static_cast<int>(Level::info);
  if (is("warn")) return static_cast<int>(Level::warn);
  if (is("error")) return static_cast<int>(Level::error);
  // One above error, so the comparison in Filter::allows fails for every level.
  if (is("off")) return static_cast<int>(Level::error) + 1;
  return -1;
}

std::string_view trim_ascii(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// ---- process-wide state ----

// Written once by set_up before `initialised` is set, then only read. The
// file and the filter are never destroyed: threads may still log while the
// process runs its exit handlers.
std::once_flag init_once;
// The release store at the end of set_up pairs with the acquire loads in enabled and event: a
// thread that reads true also sees the finished filter, file and colour setting. The plain
// pointers below must not be used before that check.
std::atomic<bool> initialised{false};
const Filter* active_filter = nullptr;
RotatingLogFile* log_file = nullptr;
bool console_colours = false;

// Guards `captured`. The two atomics let event and enabled find out that nothing is being captured
// without taking the lock.
std::mutex capture_mutex;
std::atomic<bool> capture_active{false};
std::atomic<Level> capture_lowest{Level::trace};
std::vector<CapturedEvent> captured;

// A capture records the events of its level and above.
bool capturing_at(Level level) noexcept {
  // The acquire load comes first: whoever sees the flag set also sees the lowest level that the
  // Capture constructor stored before it.
  return capture_active.load(std::memory_order_acquire) && level >= capture_lowest.load(std::memory_order_relaxed);
}

// The colour goes to the console only; the file gets the plain line. The console part has its own
// try block, so a failure to build the painted copy still lets the line reach the file.
void write_with_rotation(std::string_view line, std::string_view category_colour_sgr,
                         std::optional<std::string_view> level_colour_sgr) noexcept {
  try {
    if (console_colours) {
      std::string_view bare = line;
      while (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
      // Built whole and written by one call, so the colour codes and the text travel together. The
      // line feed is taken off first and put back after the reset, so the colour does not run on
      // into the next line.
      std::string painted;
      painted.reserve(bare.size() + 16);
      painted.append("\x1b[");
      painted.append(level_colour_sgr.value_or(category_colour_sgr));
      painted.push_back('m');
      painted.append(bare);
      painted.append("\x1b[0m\n");
      (void)std::fwrite(painted.data(), 1, painted.size(), stderr);
    } else {
      (void)std::fwrite(line.data(), 1, line.size(), stderr);
    }
  } catch (...) {
    // A console write that cannot be made is skipped.
  }
  if (log_file != nullptr) log_file->write(line);
}

// A failure is ignored: the log file is opened again for appending at the next line, and that
// attempt decides whether the line is kept.
void truncate_file(const std::filesystem::path& path) noexcept {
  (void)platform::file_io::open(path, platform::file_io::OpenMode::write_truncate, files::PRIVATE_FILE_MODE);
}

// Runs under init_once. A file named by AVREL_LOG_FILE is emptied at each start and never rotated;
// the default file keeps the earlier runs as numbered generations.
void set_up() {
  std::error_code ec;
  const std::optional<std::string> named = platform::environment::variable("AVREL_LOG_FILE");
  // A name that is not valid UTF-8 is treated as if none were set, and the default file is used.
  if (named && text::is_valid_utf8(*named)) {
    // Going through char8_t makes the path read the bytes as UTF-8 on every platform; a plain char
    // string would be read in the local code page on Windows.
    const std::filesystem::path path(std::u8string(named->begin(), named->end()));
    if (path.has_parent_path()) ec = files::create_private_folders(path.parent_path());
    truncate_file(path);
    log_file = new RotatingLogFile(path, false);
  } else {
    const std::filesystem::path path = paths::log_file();
    ec = files::create_private_folders(path.parent_path());
    // A failed creation is no obstacle when the folder is there already. Otherwise log_file stays
    // null and lines go to standard error only.
    if (!ec || std::filesystem::is_directory(path.parent_path(), ec)) {
      log_file = new RotatingLogFile(path, true);
      log_file->start_new_generation();
    }
  }
  std::optional<Filter> filter;
  // The first variable that parses wins. A malformed AVREL_LOG therefore falls through to
  // AVREL_LOG_DEFAULT, and with neither usable the default Filter applies.
  for (const char* name : {"AVREL_LOG", "AVREL_LOG_DEFAULT"}) {
    if (const auto d = platform::environment::variable(name); d && !filter) filter = Filter::parse(*d);
  }
  active_filter = new Filter(filter.value_or(Filter{}));
  platform::file_io::stderr_as_bytes();
  console_colours = platform::file_io::stderr_shows_colours();
  // Must stay the last step: from here on other threads read the variables set above without a
  // lock.
  initialised.store(true, std::memory_order_release);
}

}  // namespace

// Unlike the target lookup this wants the whole word, so "pilots" and "Pilot" both give none.
std::optional<LogCategory> category_of_channel(std::string_view channel) noexcept {
  for (const CategoryInfo& c : CATEGORIES) {
    if (c.channel == channel) return c.category;
  }
  return std::nullopt;
}

// This path never yields sim, net or session; an event reaches those only through its channel
// field.
LogCategory category_of_target(std::string_view target) noexcept {
  for (const TargetPrefix& p : TARGET_PREFIXES) {
    if (target.starts_with(p.prefix)) return p.category;
  }
  return LogCategory::system;
}

std::string_view category_tag(LogCategory category) noexcept { return info_of(category).tag; }
std::string_view category_colour(LogCategory category) noexcept { return info_of(category).colour; }

// Padded to five characters so that the messages start in one column.
std::string_view level_name(Level level) noexcept {
  switch (level) {
    case Level::trace: return "TRACE";
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO ";
    case Level::warn: return "WARN ";
    case Level::error: return "ERROR";
  }
  return "INFO ";
}

// None for the lower levels, which lets write_with_rotation take the category's colour.
std::optional<std::string_view> level_colour(Level level) noexcept {
  if (level == Level::warn) return "1;93";
  if (level == Level::error) return "1;91";
  return std::nullopt;
}

namespace {

// Appends "YYYY-MM-DDTHH:MM:SS.ffffffZ", the digits written by hand: a line
// is logged now and then, seldom twice in a second, so the stamp is made
// afresh for most lines and must be cheap to make.
void append_time(std::string& out, std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Clamped first, so that the values below are never negative; `put` takes unsigned numbers and
  // would print a wrapped one.
  if (when < system_clock::time_point{}) when = system_clock::time_point{};
  const auto micros = floor<microseconds>(when);
  const auto day = floor<days>(micros);
  const year_month_day ymd{day};
  // What is left after the whole days is the time of day, always below 24 hours.
  const hh_mm_ss hms{micros - day};
  const int year = static_cast<int>(ymd.year());
  if (year > 9999) {
    // Beyond the clock's range here (to 2262); kept whole all the same.
    out.append(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", year, static_cast<unsigned>(ymd.month()),
                           static_cast<unsigned>(ymd.day()), hms.hours().count(), hms.minutes().count(),
                           hms.seconds().count(), hms.subseconds().count()));
    return;
  }
  std::array<char, 27> text{'0', '0', '0', '0', '-', '0', '0', '-', '0', '0', 'T', '0', '0', ':',
                            '0', '0', ':', '0', '0', '.', '0', '0', '0', '0', '0', '0', 'Z'};
  // The value's last `width` digits, ending just before text[end].
  const auto put = [&text](std::size_t end, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
      text[end - 1 - i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  put(4, 4, static_cast<std::uint64_t>(year));
  put(7, 2, static_cast<unsigned>(ymd.month()));
  put(10, 2, static_cast<unsigned>(ymd.day()));
  put(13, 2, static_cast<std::uint64_t>(hms.hours().count()));
  put(16, 2, static_cast<std::uint64_t>(hms.minutes().count()));
  put(19, 2, static_cast<std::uint64_t>(hms.seconds().count()));
  put(26, 6, static_cast<std::uint64_t>(hms.subseconds().count()));
  out.append(text.data(), text.size());
}

}  // namespace

std::string format_time(std::chrono::system_clock::time_point when) {
  std::string out;
  out.reserve(32);
  append_time(out, when);
  return out;
}

// Redacts the text, each choice's value (`choices`: offsets and lengths, in
// order) on its own and every stretch between them on its own: a choice's
// value is never masked for the field name before it, and a secret anywhere
// else is masked as ever (field values never span a choice).
std::string redact_around(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& choices) {
  if (choices.empty()) return redact::redact_secrets(text);
  std::string out;
  out.reserve(text.size() + 32);
  std::size_t at = 0;
  for (const auto& [from, length] : choices) {
    // The offsets were recorded before the line was cut, so a choice may now start past the end.
    // The substr calls would throw there; the stretch after the loop covers what is left.
    if (from >= text.size()) break;
    out.append(redact::redact_secrets(text.substr(at, from - at)));
    // A choice that the cut shortened is clamped to the text that remains.
    const std::size_t end = std::min(text.size(), from + length);
    out.append(redact::redact_secrets(text.substr(from, end - from)));
    at = end;
  }
  out.append(redact::redact_secrets(text.substr(at)));
  return out;
}

namespace {

// The line of an event and, when `keep_fields` (a capture records them), its
// field text redacted on its own; the product only writes the line.
FormattedEvent build_event(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                           std::string_view message, std::initializer_list<Field> fields, bool keep_fields) {
  std::string field_text;
  std::optional<LogCategory> category;
  std::vector<std::pair<std::size_t, std::size_t>> in_fields;  // the choices' values in field_text
  for (const Field& f : fields) {
    // The channel is not printed as a field; it shows as the tag. With several, the last decides,
    // and an unusable last one brings back the target's category.
    if (f.name == "channel") {
      category = channel_category(f.value);
      continue;
    }
    if (!field_text.empty()) field_text.push_back(' ');
    field_text.append(f.name);
    field_text.push_back('=');
    // Taken after the equals sign, so the recorded range holds the value alone, including any
    // quotes append_value adds.
    const std::size_t from = field_text.size();
    append_value(field_text, f.value);
    if (f.value.is_choice()) in_fields.emplace_back(from, field_text.size() - from);
  }
  const LogCategory chosen = category.value_or(category_of_target(target));
  std::string line;
  std::vector<std::pair<std::size_t, std::size_t>> in_line;  // the same in the line
  line.reserve(160);
  append_time(line, when);
  line.append("  CORE  ");
  line.append(category_tag(chosen));
  line.append("  ");
  line.append(level_name(level));
  line.append("  ");
  line.append(message);
  if (!field_text.empty()) {
    line.append("  ");
    // Shifts the ranges to their place in the line, so it must run after the two spaces and before
    // the fields are appended. With 60 bytes in the line so far, a value at offset 8 in field_text
    // lies at 68.
    for (const auto& [from, length] : in_fields) in_line.emplace_back(line.size() + from, length);
    line.append(field_text);
  }
  if (line.size() > MAX_LINE_BYTES) {
    // The 64 bytes held back leave room for the marker, 40 bytes long, and the line feed, so a cut
    // line is within the cap before redaction.
    cut_between_words(line, MAX_LINE_BYTES - 64);
    line.append(fmt::format(" … [line cut: longer than {} bytes]", MAX_LINE_BYTES));
  }
  line.push_back('\n');
  FormattedEvent formatted{redact_around(line, in_line), {}, chosen};
  if (keep_fields) {
    // The fields recorded for a capture are cut the same way but get no marker.
    if (field_text.size() > MAX_LINE_BYTES) cut_between_words(field_text, MAX_LINE_BYTES - 64);
    formatted.fields = redact_around(field_text, in_fields);
  }
  return formatted;
}

}  // namespace

// Always keeps the redacted fields, whereas event asks for them only while a capture records.
FormattedEvent format_event(std::chrono::system_clock::time_point when, Level level, std::string_view target,
                            std::string_view message, std::initializer_list<Field> fields) {
  return build_event(when, level, target, message, fields, true);
}

// The number goes after the whole name, extension included: "core.log" with 2 gives "core.log.2".
std::filesystem::path rotated_name(const std::filesystem::path& path, unsigned n) {
  std::filesystem::path p = path;
  p += fmt::format(".{}", n);
  return p;
}

// For "warn, avrel_llm=debug" the default becomes warn and two rules are stored, avrel_llm and
// avrel::llm, both at debug. Of several bare levels the last one counts.
std::optional<Filter> Filter::parse(std::string_view directives) {
  Filter f;
  bool any = false;
  while (true) {
    const std::size_t comma = directives.find(',');
    const std::string_view d = trim_ascii(directives.substr(0, comma));
    if (!d.empty()) {
      const std::size_t eq = d.find('=');
      if (eq == std::string_view::npos) {
        if (const int lvl = parse_level_word(d); lvl >= 0) {
          f.default_min_ = lvl;
        } else {
          // A bare word that is no level is taken as a target, so a misspelt level is not an
          // error: it becomes a rule that matches targets beginning with that word.
          f.rules_.push_back(Rule{std::string(d), static_cast<int>(Level::trace)});
          if (auto twin = other_spelling(d)) f.rules_.push_back(Rule{std::move(*twin), static_cast<int>(Level::trace)});
        }
      } else {
        const std::string_view target = trim_ascii(d.substr(0, eq));
        const int lvl = parse_level_word(trim_ascii(d.substr(eq + 1)));
        // One malformed rule rejects the whole text, the good rules before it included; set_up
        // then tries its next source.
        if (target.empty() || lvl < 0) return std::nullopt;
        f.rules_.push_back(Rule{std::string(target), lvl});
        if (auto twin = other_spelling(target)) f.rules_.push_back(Rule{std::move(*twin), lvl});
      }
      any = true;
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  // Empty text, or nothing but commas and blanks, counts as no filter at all, not as the default
  // one.
  if (!any) return std::nullopt;
  return f;
}

bool Filter::allows(Level level, std::string_view target) const noexcept {
  int min = default_min_;
  std::size_t best = 0;
  bool matched = false;
  for (const Rule& r : rules_) {
    // The comparison is by bare prefix, without a look at word ends, so a rule for avrel_ll also
    // covers avrel_llm. With avrel_llm=warn and avrel_llm::openai=trace, the target
    // avrel_llm::openai uses trace. Of equally long matches the later rule wins.
    if (target.starts_with(r.target) && (!matched || r.target.size() >= best)) {
      min = r.min_level;
      best = r.target.size();
      matched = true;
    }
  }
  return static_cast<int>(level) >= min;
}

RotatingLogFile::RotatingLogFile(std::filesystem::path path, bool rotate, std::uint64_t limit, unsigned keep)
    : path_(std::move(path)), rotate_(rotate), limit_(limit), keep_(keep) {}

// Takes no lock, so no other thread may still be writing. The process-wide file is never destroyed
// and does not come here.
RotatingLogFile::~RotatingLogFile() {
  if (file_ != nullptr) std::fclose(file_);
}

// The caller must hold mutex_. Leaves file_ null, so the next write opens a fresh file under the
// old name.
void RotatingLogFile::rotate_now() noexcept {
  // Closed before the moves: an open stream would go on writing into the renamed generation, and
  // Windows usually refuses to rename an open file.
  if (file_ != nullptr) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
  std::error_code ec;
  std::filesystem::remove(rotated_name(path_, keep_), ec);
  // From the oldest down, so each target name has just been vacated. With keep 3: ".3" is removed,
  // ".2" becomes ".3", ".1" becomes ".2"; the other way round, ".1" would overwrite ".2". Missing
  // generations only set ec, which is ignored.
  for (unsigned n = keep_; n > 1; --n) {
    std::filesystem::rename(rotated_name(path_, n - 1), rotated_name(path_, n), ec);
  }
  std::filesystem::rename(path_, rotated_name(path_, 1), ec);
  // When the current file cannot be moved it is emptied instead, so that its size stays bounded
  // even at the cost of its lines.
  if (ec) truncate_file(path_);
  written_ = 0;
}

void RotatingLogFile::start_new_generation() noexcept {
  std::lock_guard lock(mutex_);
  std::error_code ec;
  // An empty or missing file is left alone; otherwise a run that logged nothing would push a
  // useful older generation out. The size is read first because that call sets ec.
  if (!rotate_ || std::filesystem::file_size(path_, ec) == 0 || ec) return;
  rotate_now();
}

void RotatingLogFile::write(std::string_view line) noexcept {
  try {
    std::lock_guard lock(mutex_);
    const std::uint64_t size = line.size();
    // Held at the largest value instead of wrapping; a wrapped sum would look small and hide that
    // the limit is passed.
    const std::uint64_t after =
        written_ > std::numeric_limits<std::uint64_t>::max() - size ? std::numeric_limits<std::uint64_t>::max()
                                                                    : written_ + size;
    // With limit 100 and 90 bytes written, a line of 10 still fits and one of 20 rotates first.
    // Requiring written_ to be non-zero lets a line longer than the limit go into an empty file,
    // where rotating would not help.
    if (rotate_ && written_ != 0 && after > limit_) rotate_now();
    if (file_ == nullptr) {
      // The log names the pilot's callsign and aerodromes: the owner's alone.
      auto opened = platform::file_io::open(path_, platform::file_io::OpenMode::append, files::PRIVATE_FILE_MODE);
      if (!opened) return;  // the next line tries again
      file_ = opened->release_to_stream();
      if (file_ == nullptr) return;
      std::setvbuf(file_, nullptr, _IOFBF, 1024);
      std::error_code ec;
      // The file is opened for appending and may already hold lines, so the count starts from its
      // real size, not from zero.
      const std::uintmax_t current = std::filesystem::file_size(path_, ec);
      written_ = ec ? 0 : static_cast<std::uint64_t>(current);
    }
    // Only a line written completely is counted, so written_ can fall behind the file after a
    // failed write.
    if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) {
      written_ = written_ > std::numeric_limits<std::uint64_t>::max() - size
                     ? std::numeric_limits<std::uint64_t>::max()
                     : written_ + size;
    }
    // Flushed at every line so that a crash loses nothing already logged.
    std::fflush(file_);
  } catch (...) {
    // Lines that cannot be written are lost from the file only.
  }
}

void init() {
  try {
    // If set_up throws, call_once does not mark the flag as done, and a later init tries again.
    std::call_once(init_once, set_up);
  } catch (...) {
    // Without set-up the console and the file stay silent; the program goes on.
  }
}

// Lets a caller skip costly preparation. It makes the same two checks as event; before init has
// finished, only a capture can make it true.
bool enabled(Level level, std::string_view target) noexcept {
  if (capturing_at(level)) return true;
  return initialised.load(std::memory_order_acquire) && active_filter->allows(level, target);
}

void event(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) noexcept {
  try {
    const bool capturing = capturing_at(level);
    // The filter pointer is used only once the flag reads true; before that it may still be null.
    const bool writing =
        initialised.load(std::memory_order_acquire) && active_filter->allows(level, target);
    if (!capturing && !writing) return;
    FormattedEvent formatted =
        build_event(std::chrono::system_clock::now(), level, target, message, fields, capturing);
    if (capturing) {
      // The line as a test sees it: without the time stamp and its two spaces, and without the line feed.
      std::string_view bare = formatted.line;
      // The stamp from append_time has 27 characters for years up to 9999, so the captured text
      // begins at "CORE".
      constexpr std::size_t stamp = 27 + 2;
      bare.remove_prefix(bare.size() >= stamp ? stamp : 0);
      while (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
      std::lock_guard lock(capture_mutex);
      // Asked again under the lock, because the Capture may have ended while the line was being
      // built; without this, the event would turn up in the shared list after it was cleared.
      if (capture_active.load(std::memory_order_relaxed)) {
        captured.push_back(CapturedEvent{level, std::string(target), std::string(message), formatted.fields,
                                         formatted.category, std::string(bare)});
      }
    }
    if (writing) {
      write_with_rotation(formatted.line, category_colour(formatted.category), level_colour(level));
    }
  } catch (...) {
    // Logging never fails the caller.
  }
}

Capture::Capture() : Capture(Level::trace) {}

// There is one list for the whole process, so captures must not overlap: starting a second one
// empties the first one's events, and ending either stops the recording. The flag is set last,
// after the list and the level are ready.
Capture::Capture(Level lowest) {
  std::lock_guard lock(capture_mutex);
  captured.clear();
  capture_lowest.store(lowest, std::memory_order_relaxed);
  capture_active.store(true, std::memory_order_release);
}

Capture::~Capture() {
  std::lock_guard lock(capture_mutex);
  capture_active.store(false, std::memory_order_release);
  captured.clear();
}

// Returns a copy made under the lock, so the result stays valid while other threads go on logging.
std::vector<CapturedEvent> Capture::events() const {
  std::lock_guard lock(capture_mutex);
  return captured;
}

// Counts the given level and everything above it, so asking for warn includes errors. The search
// runs over the message alone, not the fields, and an empty part matches every message.
std::size_t Capture::count(Level level, std::string_view message_part) const {
  std::lock_guard lock(capture_mutex);
  std::size_t n = 0;
  for (const auto& e : captured) {
    if (e.level >= level && e.message.find(message_part) != std::string::npos) ++n;
  }
  return n;
}

// Drops what was recorded so far but keeps recording, so a test can check one step at a time.
void Capture::clear() {
  std::lock_guard lock(capture_mutex);
  captured.clear();
}

}  // namespace avrel::common::logging
