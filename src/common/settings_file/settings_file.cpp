#include "avrel/common/settings_file.hpp"

#include <avrel/common/files.hpp>
#include <avrel/common/path_text.hpp>

#include <fmt/format.h>

#include <avrel/platform/file_io.hpp>

#include <algorithm>

namespace avrel::common::settings_file {
namespace {

namespace fs = std::filesystem;
namespace schema = ipc::settings;

constexpr std::string_view HEADER[] = {
    "# AvrelATC settings. Written by AvrelATC Setup; safe to edit by hand.",
    "# A value this file does not accept is ignored and the default used instead.",
    "# No key or password is ever stored here.",
};

struct ReadFailure {
  std::error_code code;
  bool not_found;
};

std::expected<std::string, ReadFailure> read_text(const fs::path& path) {
  auto failed = [](std::error_code code) {
    return std::unexpected(ReadFailure{
        code, code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory});
  };
  auto opened = platform::file_io::open(path, platform::file_io::OpenMode::read, 0);
  if (!opened) return failed(opened.error());
  auto read = opened->read_rest();
  if (!read) return failed(read.error());
  std::string text = std::move(*read);
  if (!schema::is_valid_utf8(text)) {
    return std::unexpected(ReadFailure{std::make_error_code(std::errc::illegal_byte_sequence), false});
  }
  return text;
}

std::size_t index(SettingKey key) { return schema::index_of(key); }

}  // namespace

SettingsDocument parse(std::string_view text) {
  SettingsDocument doc;
  const bool marked = schema::has_format_marker(text);
  for (const std::string_view line : split_lines(text)) {
    const auto name = line_key(line);
    const auto key = name ? schema::key_index(*name) : std::nullopt;
    if (!key) {
      doc.lines.emplace_back(RawLine{std::string(line)});
      continue;
    }
    std::string value(line_value(line));
    if (!marked) {
      if (auto migrated = schema::migrated_value(*key, value)) value = std::move(*migrated);
    }
    doc.lines.emplace_back(KeyLine{*key, std::move(value)});
  }
  return doc;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    const bool last = lf == std::string_view::npos;
    if (last) lf = text.size();
    std::string_view line = text.substr(start, lf - start);
    start = lf + 1;
    // CR before the LF is the line end; one more CR goes with it.
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::string_view> line_key(std::string_view line) {
  const std::string_view t = schema::trim_white_space(line);
  const std::size_t eq = t.find('=');
  if (t.starts_with('#') || eq == std::string_view::npos) return std::nullopt;
  return schema::trim_white_space(t.substr(0, eq));
}

std::string_view line_value(std::string_view line) {
  const std::string_view t = schema::trim_white_space(line);
  const std::size_t eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return schema::trim_white_space(t.substr(eq + 1));
}

bool is_marker_line(std::string_view line) { return schema::trim_white_space(line) == schema::FORMAT_MARKER; }

void put_line(std::vector<std::string>& lines, std::string_view name, std::string_view value) {
  std::string text;
  text.reserve(name.size() + 1 + value.size());
  text.append(name);
  text.push_back('=');
  text.append(value);
  bool placed = false;
  std::erase_if(lines, [&](std::string& line) {
    if (line_key(line) != name) return false;
    if (placed) return true;
    line = text;
    placed = true;
    return false;
  });
  if (!placed) lines.push_back(std::move(text));
}

void append_marker_if_missing(std::vector<std::string>& lines) {
  if (std::none_of(lines.begin(), lines.end(), [](const std::string& l) { return is_marker_line(l); })) {
    lines.emplace_back(schema::FORMAT_MARKER);
  }
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const auto& l : lines) size += l.size() + 1;
  std::string out;
  out.reserve(size);
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

SettingsDocument load(const fs::path& path) {
  auto text = read_text(path);
  return parse(text ? std::string_view(*text) : std::string_view());
}

std::optional<std::string> normalise_value(SettingKey key, std::string_view value) {
  const std::string_view t = schema::trim_white_space(value);
  // "off" once meant no statistics either; it now keeps the smallest sync.
  if (key == SettingKey::efb_sync && t == "off") return std::string("stats");
  if (!schema::value_is_accepted(key, t)) return std::nullopt;
  return std::string(t);
}

std::string value_or_default(const SettingsDocument& document, SettingKey key) {
  for (auto it = document.lines.rbegin(); it != document.lines.rend(); ++it) {
    const auto* line = std::get_if<KeyLine>(&*it);
    if (line == nullptr || line->key != key) continue;
    if (auto value = normalise_value(key, line->value)) return std::move(*value);
    break;
  }
  return std::string(schema::default_value(key));
}

bool has_accepted_value(const SettingsDocument& document, SettingKey key) {
  for (const auto& l : document.lines) {
    const auto* line = std::get_if<KeyLine>(&l);
    if (line != nullptr && line->key == key && normalise_value(key, line->value)) return true;
  }
  return false;
}

bool set_value(SettingsDocument& document, SettingKey key, std::string_view value) {
  auto normalised = normalise_value(key, value);
  if (!normalised) return false;
  bool placed = false;
  std::erase_if(document.lines, [&](SettingsLine& l) {
    auto* line = std::get_if<KeyLine>(&l);
    if (line == nullptr || line->key != key) return false;
    if (placed) return true;
    line->value = *normalised;
    placed = true;
    return false;
  });
  if (!placed) document.lines.emplace_back(KeyLine{key, std::move(*normalised)});
  document.changed.set(index(key));
  return true;
}

std::string render(const SettingsDocument& document) {
  SettingsDocument copy = document;
  if (copy.lines.empty()) {
    for (std::string_view h : HEADER) copy.lines.emplace_back(RawLine{std::string(h)});
  }
  const bool marked = std::any_of(copy.lines.begin(), copy.lines.end(), [](const SettingsLine& l) {
    const auto* raw = std::get_if<RawLine>(&l);
    return raw != nullptr && is_marker_line(raw->text);
  });
  if (!marked) copy.lines.emplace_back(RawLine{std::string(schema::FORMAT_MARKER)});
  for (const auto& info : schema::all_keys()) {
    (void)set_value(copy, info.key, value_or_default(document, info.key));
  }
  std::string out;
  for (const auto& l : copy.lines) {
    if (const auto* raw = std::get_if<RawLine>(&l)) {
      out += raw->text;
    } else {
      const auto& line = std::get<KeyLine>(l);
      out += schema::key_name(line.key);
      out += '=';
      out += line.value;
    }
    out += '\n';
  }
  return out;
}

std::expected<void, SaveError> save(SettingsDocument& document, const fs::path& path) {
  using Kind = SaveError::Kind;
  if (path.has_parent_path()) {
    const std::error_code ec = files::create_private_folders(path.parent_path());
    if (ec) return std::unexpected(SaveError{Kind::write, path, ec});
  }
  // The lock is held until this function returns: closing releases it.
  auto lock = files::lock_exclusive(path);
  if (!lock) {
    const auto& e = lock.error();
    return std::unexpected(SaveError{Kind::lock, files::lock_path_for(path),
                                     e.timed_out() ? std::make_error_code(std::errc::timed_out) : e.code});
  }
  auto current = read_text(path);
  if (!current && !current.error().not_found) return std::unexpected(SaveError{Kind::read, path, current.error().code});
  SettingsDocument fresh = parse(current ? std::string_view(*current) : std::string_view());
  // A missing or empty file gets the header and the marker above our changes,
  // as it would had it been rendered before they were applied.
  if (fresh.lines.empty()) {
    for (std::string_view h : HEADER) fresh.lines.emplace_back(RawLine{std::string(h)});
    fresh.lines.emplace_back(RawLine{std::string(schema::FORMAT_MARKER)});
  }
  for (const auto& info : schema::all_keys()) {
    if (document.changed.test(index(info.key))) (void)set_value(fresh, info.key, value_or_default(document, info.key));
  }
  fresh.changed.reset();
  if (auto written = files::write_atomically(path, render(fresh)); !written) {
    return std::unexpected(SaveError{Kind::write, path, written.error().code});
  }
  document = std::move(fresh);
  return {};
}

std::string describe_save_error(const SaveError& error) {
  const char* verb = error.kind == SaveError::Kind::write ? "write" : error.kind == SaveError::Kind::read ? "read" : "lock";
  const std::string cause = error.kind == SaveError::Kind::lock && error.cause == std::errc::timed_out
                                ? std::string(LOCK_TIMED_OUT_TEXT)
                                : error.cause.message();
  return fmt::format("could not {} {}: {}", verb, common::text::path_text(error.path), cause);
}

}  // namespace avrel::common::settings_file
