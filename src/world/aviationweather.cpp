/*
 * Fetches METARs and TAFs from the aviation weather service and supplies helpers that other world
 * sources share, such as the HTTP settings and the error type. A fetch cleans the station list,
 * sends one request for all of it, parses the JSON rows, writes each report to the cache under its
 * station and logs the result. Transport and status problems come back as a WorldError, whereas a
 * body that cannot be parsed yields an empty list and a debug event. Within a body, unusable rows
 * are skipped one by one.
 */
#include "avrel/world/aviationweather.hpp"

#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/world/addresses.hpp"
#include "world_text.hpp"
#include "world_log.hpp"

namespace avrel::world {
namespace {

namespace json = common::json;
namespace http = common::http;
namespace logging = common::logging;
namespace cache = common::cache;

std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) out += sep;
    out += items[i];
  }
  return out;
}

// The rows of an answer body; none (after a debug event) when it is not a
// JSON array.
std::optional<json::Array> body_rows(std::string_view body, std::string_view host) {
  auto parsed = json::parse(body);
  if (!parsed) {
    const std::string message = fmt::format("{} body was not JSON", host);
    const std::string error = parsed.error().text();
    logging::debug(LOG_TARGET, message, {{"channel", "net"}, {"error", error}});
    return std::nullopt;
  }
  if (!parsed->is_array()) {
    const std::string message = fmt::format("{} body was not a JSON array", host);
    logging::debug(LOG_TARGET, message, {{"channel", "net"}});
    return std::nullopt;
  }
  return std::move(parsed->as_array());
}

// A text member that may be absent or null; false when it has another type.
bool optional_text(const json::Value& row, std::string_view key, std::optional<std::string>& out) {
  // An absent or null member returns true and leaves out untouched, so callers that need the text
  // must also test out itself.
  const json::Value* v = row.find(key);
  if (v == nullptr || v->is_null()) return true;
  if (!v->is_string()) return false;
  out = v->as_string();
  return true;
}

std::optional<std::uint64_t> digits_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops at the first character that is no digit, so "12a" reads as 12 and is refused
  // here because the end was not reached. A number beyond 64 bits is refused through the error
  // code.
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Days from 1970-01-01 to a Gregorian date, negative before it. Years are counted from March,
// which puts the leap day last and leaves the month lengths in a regular pattern. For 1970-01-01
// the year becomes 1969, era 4, year of era 369, day of year 306 and day of era 135080; 4 * 146097
// + 135080 - 719468 is 0.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) noexcept {
  y -= m <= 2 ? 1 : 0;
  // Division truncates towards zero, so negative years are shifted first to land in the era below.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Reads the runs of digits and ignores what separates them, so "2024-05-01T12:30:00.000Z" and
// "2024-05-01 12:30" give the same 1714566600. The first six runs count, in the order year to
// second, and the time is taken as UTC.
std::optional<std::uint64_t> date_time_seconds(std::string_view s) {
  std::vector<std::string_view> numbers;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] < '0' || s[i] > '9')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i > start) numbers.push_back(s.substr(start, i - start));
  }
  if (numbers.size() < 3) return std::nullopt;
  const auto year = digits_u64(numbers[0]);
  const auto month = digits_u64(numbers[1]);
  const auto day = digits_u64(numbers[2]);
  // Years past a billion are out of any range this reads; they would overflow.
  if (!year || !month || !day || *year > 1'000'000'000ULL) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;
  // Parts of the time that are missing count as 0, so a bare date means midnight.
  auto number_at = [&](std::size_t k) -> std::uint64_t {
    if (k >= numbers.size()) return 0;
    return digits_u64(numbers[k]).value_or(0);
  };
  const std::uint64_t hour = number_at(3), minute = number_at(4), second = number_at(5);
  // Second 60 is let through, as a leap second is written that way; it yields the first second of
  // the next minute.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const std::int64_t days = days_from_civil(static_cast<std::int64_t>(*year), static_cast<std::int64_t>(*month),
                                            static_cast<std::int64_t>(*day));
  const std::int64_t total = days * 86400 + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
  // The result is unsigned, so a date before 1970 has no value here.
  if (total < 0) return std::nullopt;
  return static_cast<std::uint64_t>(total);
}

}  // namespace

// The factories fill the members by position: kind, detail, source, status. Each sets just those
// that text() prints for its kind, so a new kind needs both a factory and a case there.
WorldError WorldError::no_data(std::string subject) { return {Kind::NoData, std::move(subject), {}, 0}; }
WorldError WorldError::read_failed(std::string detail) { return {Kind::ReadFailed, std::move(detail), {}, 0}; }
WorldError WorldError::rejected(std::string source, std::uint16_t status) {
  return {Kind::Rejected, {}, std::move(source), status};
}
WorldError WorldError::rate_limited(std::string source) { return {Kind::RateLimited, {}, std::move(source), 429}; }
WorldError WorldError::client_build(std::string detail) { return {Kind::ClientBuild, std::move(detail), {}, 0}; }

std::string WorldError::text() const {
  switch (kind) {
    case Kind::NoData: return fmt::format("this source has nothing to say about {}", detail);
    case Kind::ReadFailed: return fmt::format("could not read the source: {}", detail);
    case Kind::Rejected: return fmt::format("{} rejected the request with HTTP {}", source, status);
    case Kind::RateLimited: return fmt::format("{} rate limit reached (HTTP 429); backing off", source);
    case Kind::ClientBuild: return fmt::format("could not build the HTTP client: {}", detail);
  }
  return detail;
}

// Brings the idents to their key form, keeps those of three or four letters or digits and drops
// repeats, in the order of first appearance. request() puts the result into the URL without
// escaping, so the character test also keeps out commas and ampersands that would change the
// query.
std::vector<std::string> normalise_idents(const std::vector<std::string>& idents) {
  std::vector<std::string> out;
  for (const auto& ident : idents) {
    std::string k = text::key_of(ident);
    if (k.size() < 3 || k.size() > 4) continue;
    bool ok = true;
    for (const char c : k) ok = ok && text::is_ascii_alnum(c);
    if (!ok) continue;
    bool seen = false;
    for (const auto& o : out) seen = seen || o == k;
    if (!seen) out.push_back(std::move(k));
  }
  return out;
}

// Accepts a time as a Unix number, as a string of digits or as date text, since the callers hand
// over whatever the row holds. Other JSON types give none.
std::optional<std::uint64_t> json_unix_seconds(const json::Value& value) {
  if (value.is_number()) {
    const json::Number& n = value.as_number();
    switch (n.form) {
      case json::Number::Form::u64: return n.u;
      case json::Number::Form::i64: return std::nullopt;
      case json::Number::Form::f64:
        // Written as a negation so that NaN is refused along with negative numbers.
        if (!(n.f >= 0.0)) return std::nullopt;
        return common::saturating_cast<std::uint64_t>(n.f);
    }
    return std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  std::string_view s = text::trim(value.as_string());
  std::string_view digits = s;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  bool all_digits = !digits.empty();
  for (const char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
  if (all_digits) {
    // Digits too large for 64 bits fall through to the date reader, which finds a single run where
    // it needs three and returns none.
    if (auto v = digits_u64(digits)) return v;
  }
  return date_time_seconds(s);
}

std::vector<MetarPair> parse_metars(std::string_view body, std::string_view host) {
  std::vector<MetarPair> out;
  auto rows = body_rows(body, host);
  if (!rows) return out;
  for (const auto& row : *rows) {
    if (!row.is_object()) continue;
    std::optional<std::string> ident, raw;
    if (!optional_text(row, "icaoId", ident) || !optional_text(row, "rawOb", raw) || !raw) continue;
    auto decoded = navdata::decode_metar(*raw);
    if (!decoded) continue;
    std::string station;
    // The station named in the report itself comes first; icaoId steps in when the decoder found
    // fewer than three characters. With neither, the row is dropped, as there would be no key to
    // file it under.
    if (decoded->station.size() >= 3) {
      station = decoded->station;
    } else if (ident && !ident->empty()) {
      station = *ident;
    } else {
      continue;
    }
    out.emplace_back(text::ascii_upper(station), std::move(*decoded));
  }
  return out;
}

std::vector<Taf> parse_tafs(std::string_view body, std::string_view host) {
  std::vector<Taf> out;
  auto rows = body_rows(body, host);
  if (!rows) return out;
  for (const auto& row : *rows) {
    if (!row.is_object()) continue;
    std::optional<std::string> ident, raw_text;
    if (!optional_text(row, "icaoId", ident) || !optional_text(row, "rawTAF", raw_text) || !raw_text) continue;
    Taf taf;
    taf.raw = std::string(text::trim(*raw_text));
    if (taf.raw.empty()) continue;
    // For a TAF the order is the reverse of the METAR case: icaoId comes first and the raw text is
    // searched if that is missing or blank.
    const std::string trimmed_ident = ident ? std::string(text::trim(*ident)) : std::string();
    if (!trimmed_ident.empty()) {
      taf.station = text::ascii_upper(trimmed_ident);
    } else {
      std::string_view rest = taf.raw;
      // Takes the first word of exactly four letters or digits. In "TAF AMD KJFK 011720Z" the
      // words TAF and AMD have three letters and are passed over, so the station is KJFK.
      while (!rest.empty()) {
        std::size_t i = 0;
        while (i < rest.size() && text::is_ascii_space(rest[i])) ++i;
        rest.remove_prefix(i);
        std::size_t n = 0;
        while (n < rest.size() && !text::is_ascii_space(rest[n])) ++n;
        const std::string_view token = rest.substr(0, n);
        rest.remove_prefix(n);
        bool ok = token.size() == 4;
        for (const char c : token) ok = ok && text::is_ascii_alnum(c);
        if (ok) {
          taf.station = std::string(token);
          break;
        }
      }
      if (taf.station.empty()) continue;
    }
    // A missing or unreadable time leaves its field empty and does not cost the row.
    auto time_of = [&](std::string_view key) -> std::optional<std::uint64_t> {
      const json::Value* v = row.find(key);
      return v == nullptr ? std::nullopt : json_unix_seconds(*v);
    };
    taf.issued_unix_s = time_of("issueTime");
    taf.valid_from_unix_s = time_of("validTimeFrom");
    taf.valid_to_unix_s = time_of("validTimeTo");
    out.push_back(std::move(taf));
  }
  return out;
}

// The cache's typed load and store work through this rule. A failed read passes its error on and
// leaves out as it was.
json::Status StoredMetarRule::text(json::Reader& r, type& out) {
  auto got = read_stored_metar(r);
  if (!got) return std::unexpected(std::move(got.error()));
  out = std::move(*got);
  return {};
}

json::Status TafRule::text(json::Reader& r, type& out) {
  auto got = read_taf(r);
  if (!got) return std::unexpected(std::move(got.error()));
  out = std::move(*got);
  return {};
}

namespace world_cache {

std::optional<cache::Stored<StoredMetar>> read_metar(cache::WorldCache& c, std::string_view station) {
  return c.load<StoredMetarRule>(cache::ns::METAR, station);
}
bool write_metar(cache::WorldCache& c, const StoredMetar& metar, std::uint64_t now_unix_s) {
  // The record's own station is the key, so it must be filled in before the write; the parsers
  // ensure this by dropping rows without one.
  return c.store<StoredMetarRule>(cache::ns::METAR, metar.station, metar, now_unix_s);
}
std::optional<cache::Stored<Taf>> read_taf(cache::WorldCache& c, std::string_view station) {
  return c.load<TafRule>(cache::ns::TAF, station);
}
bool write_taf(cache::WorldCache& c, const Taf& taf, std::uint64_t now_unix_s) {
  return c.store<TafRule>(cache::ns::TAF, taf.station, taf, now_unix_s);
}

}  // namespace world_cache

// Common base for the clients of this namespace; a caller may adjust the copy it gets, as the
// airspace client does with its read timeout. Idle connections are kept for 300 seconds so that
// later requests can reuse them.
http::Settings world_http_settings(bool allow_plain_http_to_loopback) {
  http::Settings s;
  s.idle_connection_kept = std::chrono::seconds(300);
  s.allow_plain_http_to_loopback = allow_plain_http_to_loopback;
  s.default_headers = {{"Accept", "application/json"}, {"User-Agent", std::string(USER_AGENT)}};
  return s;
}

// host_ is computed from the trimmed base_. Members are initialised in the order of their
// declaration, so base_ has to be declared before host_ in the class.
MetarTafClient::MetarTafClient(std::shared_ptr<http::Client> http, std::shared_ptr<cache::WorldCache> cache,
                               std::string base, std::chrono::milliseconds timeout)
    : http_(std::move(http)),
      cache_(std::move(cache)),
      base_(trim_base(base)),
      host_(host_of(base_)),
      timeout_(timeout) {}

// An empty base selects the production address. The cache may be null, in which case the client
// fetches without storing.
std::expected<std::shared_ptr<MetarTafClient>, WorldError> new_client(std::shared_ptr<cache::WorldCache> cache,
                                                                      MetarTafOptions options) {
  auto http = http::Client::create(world_http_settings(options.allow_plain_http_to_loopback));
  if (!http) return std::unexpected(WorldError::client_build(http.error().message));
  std::string base = options.base.empty() ? ServiceAddresses::production().aviation_weather : options.base;
  return std::make_shared<MetarTafClient>(std::move(*http), std::move(cache), std::move(base), options.timeout);
}

asio::awaitable<std::expected<std::string, WorldError>> MetarTafClient::request(
    std::string_view kind, const std::vector<std::string>& idents) {
  http::Request req;
  req.method = http::Method::Get;
  req.url = fmt::format("{}/api/data/{}?ids={}&format=json", base_, kind, join(idents, ","));
  req.timeout = timeout_;
  // Answers with a status outside 200 to 299 are dropped below without reading their body.
  req.drain_when_dropped = true;
  auto sent = co_await http_->send(std::move(req));
  if (!sent) co_return std::unexpected(WorldError::read_failed(fmt::format("{}: {}", base_, sent.error().message)));
  const std::uint16_t status = sent->status();
  // 429 gets its own kind so that callers can tell a rate limit from a refusal. Of the others, 503
  // counts as a failed read and 404 as rejected.
  if (status == 429) co_return std::unexpected(WorldError::rate_limited(base_));
  if (status >= 500 && status <= 599) {
    co_return std::unexpected(WorldError::read_failed(fmt::format("{} answered HTTP {}", base_, status)));
  }
  if (status >= 200 && status <= 299) {
    auto body = co_await sent->read_all();
    if (!body) co_return std::unexpected(WorldError::read_failed(fmt::format("{}: {}", base_, body.error().message)));
    co_return std::move(*body);
  }
  co_return std::unexpected(WorldError::rejected(base_, status));
}

asio::awaitable<MetarResult> MetarTafClient::fetch_metars(std::vector<std::string> idents, std::uint64_t now_unix_s) {
  const std::vector<std::string> asked = normalise_idents(idents);
  // Nothing valid to ask for is a success with an empty list, and no request is sent.
  if (asked.empty()) co_return std::vector<MetarPair>{};
  auto body = co_await request("metar", asked);
  if (!body) co_return std::unexpected(std::move(body.error()));
  // An unreadable body also ends as an empty list here, so a caller cannot tell it from an answer
  // without reports.
  std::vector<MetarPair> pairs = parse_metars(*body, host_);
  std::vector<std::string> reports;
  reports.reserve(pairs.size());
  for (const auto& [station, metar] : pairs) {
    // Just the station and the raw text are stored, so whoever reads the entry has to decode the
    // report again. The outcome of the write is ignored: a failed one does not cost the caller the
    // fetched report.
    if (cache_) world_cache::write_metar(*cache_, StoredMetar{station, metar.raw}, now_unix_s);
    reports.push_back(metar.raw);
  }
  const std::string asked_text = join(asked, " ");
  // METARs contain spaces, so a bar separates them in the log line.
  const std::string reports_text = join(reports, " | ");
  logging::info(LOG_TARGET, "METARs fetched",
                {{"channel", "net"},
                 {"source", host_},
                 {"endpoint", "/api/data/metar"},
                 {"asked", asked_text},
                 {"received", pairs.size()},
                 {"reports", reports_text}});
  co_return pairs;
}

// Runs the same steps as fetch_metars(), but caches the whole Taf with its times and leaves the
// report texts out of the log line.
asio::awaitable<TafResult> MetarTafClient::fetch_tafs(std::vector<std::string> idents, std::uint64_t now_unix_s) {
  const std::vector<std::string> asked = normalise_idents(idents);
  if (asked.empty()) co_return std::vector<Taf>{};
  auto body = co_await request("taf", asked);
  if (!body) co_return std::unexpected(std::move(body.error()));
  std::vector<Taf> tafs = parse_tafs(*body, host_);
  if (cache_) {
    for (const auto& taf : tafs) world_cache::write_taf(*cache_, taf, now_unix_s);
  }
  const std::string asked_text = join(asked, " ");
  logging::info(LOG_TARGET, "TAFs fetched",
                {{"channel", "net"},
                 {"source", host_},
                 {"endpoint", "/api/data/taf"},
                 {"asked", asked_text},
                 {"received", tafs.size()}});
  co_return tafs;
}

}  // namespace avrel::world
