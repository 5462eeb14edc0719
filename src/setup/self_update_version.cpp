/*
 * Parses, compares and shows version texts, and holds the rule for which web addresses may be
 * opened or downloaded. parse_version is the base for the rest: display_version shortens its
 * result, and compare_versions orders two results by release and then by build identifiers. The
 * functions keep no state. Text that does not parse is never newer than anything and is shown as
 * it stands, trimmed.
 */
#include "avrel/setup/self_update.hpp"

#include <avrel/ipc/settings.hpp>
#include <avrel/setup/desktop.hpp>

#include <charconv>

namespace avrel::setup::self_update {
namespace {

bool is_alnum_or_hyphen(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// A lone "0" is a number but "01" is not, and a value above 18446744073709551615 fails instead of
// wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Splits at dots, so "rc.1" gives "rc" and "1"; an empty piece, as in "a..b" or an empty text,
// fails. With numeric_rule, all-digit pieces must also pass number(): "01" is refused before the
// '+', but allowed in build text.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numeric_rule) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return std::nullopt;
    for (char c : id) {
      if (!is_alnum_or_hyphen(c)) return std::nullopt;
    }
    if (numeric_rule && all_digits(id) && !number(id)) return std::nullopt;
    out.emplace_back(id);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Needs a text that is not empty. All zeros keep their last digit, so "000" gives "0".
std::string_view without_leading_zeros(std::string_view s) {
  const std::size_t first = s.find_first_not_of('0');
  return first == std::string_view::npos ? s.substr(s.size() - 1) : s.substr(first);
}

// Digits-only identifiers rank below the others and compare by value at any length, so "9" is
// below "10" and "007" equals "7". When the shared positions are equal, the longer list is the
// larger.
int compare_identifiers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool an = all_digits(a[i]);
    const bool bn = all_digits(b[i]);
    if (an && bn) {
      // Digits only: without leading zeros, the longer one is the larger.
      const std::string_view x = without_leading_zeros(a[i]);
      const std::string_view y = without_leading_zeros(b[i]);
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (const int c = x.compare(y); c != 0) return c < 0 ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;
    } else if (const int c = a[i].compare(b[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace

std::optional<SemanticVersion> parse_version(std::string_view text) {
  std::string_view t = ipc::settings::trim_white_space(text);
  if (t.starts_with('v')) t.remove_prefix(1);
  SemanticVersion v;
  // The build part is cut off first because it may hold hyphens: in "1.2.3+a-b" the '-' must not
  // start a pre-release.
  if (const std::size_t plus = t.find('+'); plus != std::string_view::npos) {
    auto build = identifiers(t.substr(plus + 1), false);
    if (!build) return std::nullopt;
    v.build = std::move(*build);
    t = t.substr(0, plus);
  }
  if (const std::size_t dash = t.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(t.substr(dash + 1), true);
    if (!pre) return std::nullopt;
    v.release.pre = std::move(*pre);
    v.pre_text = std::string(t.substr(dash + 1));
    t = t.substr(0, dash);
  }
  std::optional<std::uint64_t> parts[3];
  for (auto& part : parts) {
    const std::size_t dot = t.find('.');
    part = number(t.substr(0, dot));
    if (!part) return std::nullopt;
    t = dot == std::string_view::npos ? std::string_view() : t.substr(dot + 1);
    if (&part != &parts[2] && dot == std::string_view::npos) return std::nullopt;
    if (&part == &parts[2] && dot != std::string_view::npos) return std::nullopt;
  }
  v.release.major = *parts[0];
  v.release.minor = *parts[1];
  v.release.patch = *parts[2];
  return v;
}

// Drops a zero patch and the build text: "1.2.0-rc.1+7" is shown as "1.2 rc.1".
std::string display_version(std::string_view text) {
  const std::string_view trimmed = ipc::settings::trim_white_space(text);
  const auto v = parse_version(trimmed);
  if (!v) return std::string(trimmed);
  std::string out = std::to_string(v->release.major);
  out += '.';
  out += std::to_string(v->release.minor);
  if (v->release.patch != 0) {
    out += '.';
    out += std::to_string(v->release.patch);
  }
  if (!v->pre_text.empty()) out += " " + v->pre_text;
  return out;
}

bool check_download_url(std::string_view address, std::string_view site_host) {
  constexpr std::string_view scheme = "https://";
  if (!address.starts_with(scheme)) return false;
  const std::string_view rest = address.substr(scheme.size());
  const std::size_t end = rest.find_first_of("/?#");
  // The host must match exactly up to the first '/', so a port or a user name before the host
  // makes the address fail.
  if (end == std::string_view::npos || rest[end] != '/' || rest.substr(0, end) != site_host) return false;
  if (end + 1 >= rest.size()) return false;
  // No white space of any script, and no backslash, anywhere in the address.
  if (!ipc::settings::is_valid_utf8(address) || address.find('\\') != std::string_view::npos) return false;
  std::size_t i = 0;
  while (i < address.size()) {
    const std::size_t before = i;
    const std::string_view left = address.substr(i);
    const std::string_view trimmed = ipc::settings::trim_white_space(left);
    // Trimming each remaining tail finds inner white space too, because the tail that begins there
    // gets shorter.
    if (trimmed.size() != left.size()) return false;  // white space starts here
    // Advance by one UTF-8 sequence.
    const auto lead = static_cast<unsigned char>(address[i]);
    i += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (i <= before) return false;
  }
  return true;
}

std::expected<void, std::error_code> open_release_page(std::string_view address, std::string_view site_host) {
  if (!check_download_url(address, site_host)) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
  return desktop::open_url(address);
}

// True only when a is strictly newer than b. Build identifiers break a tie, so "1.0.0+2" is newer
// than "1.0.0+1".
bool compare_versions(std::string_view a, std::string_view b) {
  const auto x = parse_version(a);
  const auto y = parse_version(b);
  if (!x || !y) return false;
  const auto order = common::version::compare(x->release, y->release);
  if (order != std::strong_ordering::equal) return order == std::strong_ordering::greater;
  return compare_identifiers(x->build, y->build) > 0;
}

}  // namespace avrel::setup::self_update
