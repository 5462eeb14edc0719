/*
 * Serves interface texts by language and key from two embedded tables of `key=value` lines. The
 * first lookup parses both; `text` then tries the asked language, English and last the key itself,
 * and `fill` puts arguments into the `{}` holes of a text. Views from `text` point into storage
 * that is never freed, so callers may keep them.
 */
#include "avrel/setup/ui/strings.hpp"

#include <avrel/ipc/settings.hpp>

#include <map>
#include <mutex>

namespace avrel::setup::ui::strings::detail {
extern const std::string_view EN_TABLE;
extern const std::string_view ES_TABLE;
}  // namespace avrel::setup::ui::strings::detail

namespace avrel::setup::ui {

std::string_view language_code(UiLanguage language) noexcept { return language == UiLanguage::Es ? "es" : "en"; }

}  // namespace avrel::setup::ui

namespace avrel::setup::ui::strings {
namespace {

using ipc::settings::trim_white_space;

struct Tables {
  Table en;
  Table es;
};

const Tables& tables() {
  // Built once, then only read; never freed, so every view stays valid.
  static const Tables* built = [] {
    auto* t = new Tables;
    parse_table(detail::EN_TABLE, t->en);
    parse_table(detail::ES_TABLE, t->es);
    return t;
  }();
  return *built;
}

// Only a backslash followed by `n` is an escape; any other backslash, a trailing one included, is
// kept as it stands.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out.push_back('\n');
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace

// Splits at the first `=`, so `a = x=1` gives key `a` and value `x=1`; lines without one are
// skipped, and a repeated key takes the later value.
void parse_table(std::string_view table_text, Table& table) {
  std::size_t start = 0;
  // `<=` admits start == size after a final newline: the line is then empty and the loop ends at
  // the break.
  while (start <= table_text.size()) {
    std::size_t end = table_text.find('\n', start);
    std::string_view line = table_text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view visible = trim_white_space(line);
    if (!(visible.starts_with('#'))) {
      std::size_t eq = line.find('=');
      if (eq != std::string_view::npos) {
        std::string_view key = trim_white_space(line.substr(0, eq));
        // Unescaped after trimming, so that a line break written at either end of a value
        // survives.
        table.insert_or_assign(key, unescape(trim_white_space(line.substr(eq + 1))));
      }
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

const Table& table(UiLanguage language) { return language == UiLanguage::Es ? tables().es : tables().en; }

std::string_view embedded_text(UiLanguage language) noexcept {
  return language == UiLanguage::Es ? detail::ES_TABLE : detail::EN_TABLE;
}

std::string_view text(UiLanguage language, std::string_view key) {
  const Table& own = table(language);
  if (!own.empty()) {
    if (auto it = own.find(key); it != own.end()) return it->second;
  }
  const Table& en = tables().en;
  if (!en.empty()) {
    if (auto it = en.find(key); it != en.end()) return it->second;
  }
  // A missing key shows itself; each distinct one is copied once and kept.
  static std::mutex missing_mutex;
  // Map nodes do not move on insertion, so views handed out earlier stay valid as keys are added.
  static auto* missing = new std::map<std::string, std::string, std::less<>>;
  std::lock_guard lock(missing_mutex);
  if (auto it = missing->find(key); it != missing->end()) return it->second;
  auto [it, inserted] = missing->emplace(std::string(key), std::string(key));
  (void)inserted;
  return it->second;
}

// The language is ignored: a key found only in the Spanish table gives false.
bool has_text(UiLanguage, std::string_view key) { return tables().en.contains(key); }

// Arguments go in order and are not searched for holes themselves; spare ones are dropped and
// unfilled holes stay: "{} of {}" with "2" gives "2 of {}".
std::string fill(std::string_view text, std::span<const std::string_view> arguments) {
  std::string out;
  std::size_t next = 0;
  std::size_t pos = 0;
  while (true) {
    std::size_t hole = text.find("{}", pos);
    if (hole == std::string_view::npos) {
      out.append(text.substr(pos));
      return out;
    }
    out.append(text.substr(pos, hole - pos));
    if (next < arguments.size()) {
      out.append(arguments[next++]);
    } else {
      out.append("{}");
    }
    pos = hole + 2;
  }
}

std::string fill(std::string_view text, std::initializer_list<std::string_view> arguments) {
  return fill(text, std::span<const std::string_view>(arguments.begin(), arguments.size()));
}

}  // namespace avrel::setup::ui::strings
