/*
 * Fetches a small box of GFS forecast winds around a point and turns it into columns of wind and
 * temperature by altitude. run_candidates picks two model runs, newest first, and
 * GfsClient::fetch_grid asks for them in that order through filter_path, moving on when a run is
 * not there yet. The body is gathered under a size cap and handed to decode_response, which relies
 * on grib2::decode for the fields and then joins four of them per pressure level. Failures come
 * back as WorldError values.
 */
#include "avrel/world/gfs.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "avrel/common/saturating_cast.hpp"
#include "avrel/world/addresses.hpp"
#include "avrel/world/grib2.hpp"

namespace avrel::world::gfs {
namespace {

namespace http = common::http;

constexpr std::uint64_t CYCLE_S = 21600;
constexpr std::uint64_t PUBLISHED_AFTER_S = 18000;

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

// Turns days since 1970-01-01 into a calendar date. Years are counted from 1 March, so the leap
// day falls last and the month lengths follow one formula. Day 0 becomes 719468, which is era 4,
// year 369 and day 306 of that year; mp is then 10, giving 1 January, and the year moves up from
// 1969 to 1970.
Civil civil_from_days(std::int64_t z) noexcept {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {y + (m <= 2 ? 1 : 0), m, d};
}

WorldError reason(std::string_view text) { return WorldError::read_failed(fmt::format("GFS response {}", text)); }

bool same_grid(const grib2::GribField& a, const grib2::GribField& b) noexcept {
  // Exact comparison of the doubles works because equal integers in the message decode to equal
  // values.
  return a.ni == b.ni && a.nj == b.nj && a.values.size() == b.values.size() && a.la1 == b.la1 && a.lo1 == b.lo1 &&
         a.di == b.di && a.dj == b.dj && a.scanning_mode == b.scanning_mode && a.grid_relative == b.grid_relative;
}

std::int64_t valid_time(const grib2::GribField& f) noexcept {
  return f.reference_unix_s + static_cast<std::int64_t>(f.forecast_hours) * 3600;
}

const grib2::GribField* find_field(const std::vector<grib2::GribField>& fields, std::uint16_t hpa, std::uint8_t category,
                                   std::uint8_t number) {
  for (const auto& f : fields) {
    // The level is in pascals, so 500 hPa matches 50000. The half-pascal slack absorbs rounding
    // from the decimal scaling of the level.
    if (f.discipline == 0 && f.surface_type == 100 && std::fabs(f.level - hpa * 100.0) <= 0.5 &&
        f.category == category && f.number == number) {
      return &f;
    }
  }
  return nullptr;
}

}  // namespace

Candidates run_candidates(double lat, double lon, std::uint64_t now_unix_s) {
  // Snaps to the quarter-degree grid: latitude 47.3 becomes 47.25, and the box runs from 45.25 to
  // 49.25. Latitude stops at the poles, but longitude is not wrapped, so a centre of -179 gives a
  // west edge of -181.
  const double lat_r = std::round(lat * 4.0) * 0.25;
  const double lon_r = std::round(lon * 4.0) * 0.25;
  RunCandidate box;
  box.south = lat_r - 2.0 > -90.0 ? lat_r - 2.0 : -90.0;
  box.north = lat_r + 2.0 < 90.0 ? lat_r + 2.0 : 90.0;
  box.west = lon_r - 2.0;
  box.east = lon_r + 2.0;
  // Steps back five hours, then rounds down to a six-hour cycle. At 10:00 UTC this gives 05:00 and
  // so the 00 run, with 18 of the day before as second choice. The comparisons keep the unsigned
  // subtractions from wrapping near time zero.
  const std::uint64_t first = (now_unix_s > PUBLISHED_AFTER_S ? now_unix_s - PUBLISHED_AFTER_S : 0) / CYCLE_S * CYCLE_S;
  const std::uint64_t second = first >= CYCLE_S ? first - CYCLE_S : 0;
  auto hour_for = [&](std::uint64_t run) {
    const std::uint64_t since = now_unix_s > run ? now_unix_s - run : 0;
    // Rounds to the nearest hour: at 10:00 the 00 run is asked for hour 10 and the previous 18 run
    // for hour 16, so both describe about the same moment unless the cap cuts in.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>((since + 1800) / 3600, FORECAST_HOUR_CAP));
  };
  RunCandidate a = box, b = box;
  a.run_unix_s = first;
  a.forecast_hour = hour_for(first);
  b.run_unix_s = second;
  b.forecast_hour = hour_for(second);
  return {a, b};
}

std::string filter_path(std::string_view base, const RunCandidate& c) {
  const Civil date = civil_from_days(static_cast<std::int64_t>(c.run_unix_s / 86400));
  const std::uint64_t hour = (c.run_unix_s % 86400) / 3600;
  std::string levels;
  // The levels requested here are the ones decode_response later looks up, so both must keep using
  // LEVELS_HPA.
  for (const auto hpa : LEVELS_HPA) levels += fmt::format("&lev_{}_mb=on", hpa);
  return fmt::format(
      "{}/cgi-bin/filter_gfs_0p25.pl?file=gfs.t{:02}z.pgrb2.0p25.f{:03}&var_HGT=on&var_TMP=on&var_UGRD=on&var_VGRD=on{}"
      "&subregion=&leftlon={:.2f}&rightlon={:.2f}&toplat={:.2f}&bottomlat={:.2f}&dir=%2Fgfs.{:04}{:02}{:02}%2F{:02}%2Fatmos",
      base, hour, c.forecast_hour, levels, c.west, c.east, c.north, c.south, date.year, date.month, date.day, hour);
}

std::expected<WindGrid, WorldError> decode_response(std::string_view bytes, const RunCandidate& box) {
  if (bytes.size() > ANSWER_CAP_BYTES) {
    return std::unexpected(reason(fmt::format("of {} bytes is larger than any box we ask for", bytes.size())));
  }
  auto decoded = grib2::decode(bytes);
  if (!decoded) return std::unexpected(WorldError::read_failed(fmt::format("GFS response: {}", decoded.error().text())));
  const auto& fields = *decoded;
  if (fields.empty()) return std::unexpected(reason("held no field"));
  const grib2::GribField& first = fields.front();
  for (const auto& f : fields) {
    // same_grid also compares grid_relative, so testing that flag on the first field settles it
    // for the rest. Grid-relative winds are refused because their directions would not refer to
    // true north.
    if (!same_grid(first, f) || first.grid_relative) return std::unexpected(reason("mixed grids or grid-relative winds"));
  }
  for (const auto& f : fields) {
    if (valid_time(f) != valid_time(first)) return std::unexpected(reason("mixed valid times"));
  }
  const std::uint64_t n = first.ni * first.nj;
  WindGrid grid;
  grid.columns.reserve(first.values.size());
  for (std::uint64_t k = 0; k < first.values.size(); ++k) {
    // Points are stored row by row, ni to a row. The decoder rejects a zero ni, so the division is
    // defined.
    const std::uint64_t j = k / first.ni, i = k % first.ni;
    WindColumn c;
    const double dj = static_cast<double>(j) * first.dj, di = static_cast<double>(i) * first.di;
    // Bit 0x40 means rows run from south to north, and bit 0x80 means points run from east to
    // west.
    c.latitude_deg = (first.scanning_mode & 0x40U) != 0 ? first.la1 + dj : first.la1 - dj;
    double lon = (first.scanning_mode & 0x80U) == 0 ? first.lo1 + di : first.lo1 - di;
    // Brings longitude into -180 up to but not including 180: 350 becomes 530, leaves 170 and ends
    // as -10.
    lon = std::fmod(lon + 180.0, 360.0);
    if (lon < 0) lon += 360.0;
    if (lon >= 360.0) lon -= 360.0;  // a tiny negative remainder rounds up to 360
    c.longitude_deg = lon - 180.0;
    grid.columns.push_back(std::move(c));
  }
  // From here k below n is a valid index into the columns and, since same_grid compared the sizes,
  // into the values of every field.
  if (grid.columns.size() != n) return std::unexpected(reason("had a grid point outside its grid"));

  for (const auto hpa : LEVELS_HPA) {
    const auto* u = find_field(fields, hpa, 2, 2);
    const auto* v = find_field(fields, hpa, 2, 3);
    const auto* t = find_field(fields, hpa, 0, 0);
    const auto* h = find_field(fields, hpa, 3, 5);
    // A level needs both wind components, temperature and height. If one field is absent the level
    // is dropped for the whole grid; a gap at a single point drops it for that column only.
    if (u == nullptr || v == nullptr || t == nullptr || h == nullptr) continue;
    for (std::uint64_t k = 0; k < n; ++k) {
      const auto &uk = u->values[k], &vk = v->values[k], &tk = t->values[k], &hk = h->values[k];
      if (!uk.present || !vk.present || !tk.present || !hk.present) continue;
      if (!std::isfinite(uk.value) || !std::isfinite(vk.value) || !std::isfinite(tk.value) || !std::isfinite(hk.value)) {
        continue;
      }
      if (tk.value < 150.0 || tk.value > 350.0 || hk.value < -500.0 || hk.value > 20000.0) continue;
      const auto wind = windsaloft::wind_from(uk.value, vk.value);
      ColumnLevel level;
      // Metres to whole feet: 5500 m becomes 18045 ft. Heights below sea level count as 0 ft.
      level.altitude_ft = common::saturating_cast<std::uint32_t>(std::round(std::max(hk.value, 0.0) * 3.28084));
      level.pressure_hpa = hpa;
      level.direction_true_deg = wind.direction_true_deg;
      level.speed_kt = wind.speed_kt;
      level.temperature_c = windsaloft::celsius_of(tk.value);
      grid.columns[k].levels.push_back(level);
    }
  }
  bool any = false;
  for (auto& c : grid.columns) {
    // Levels clamped to 0 ft can tie, and the stable sort leaves them in LEVELS_HPA order.
    std::stable_sort(c.levels.begin(), c.levels.end(),
                     [](const ColumnLevel& a, const ColumnLevel& b) { return a.altitude_ft < b.altitude_ft; });
    any = any || !c.levels.empty();
  }
  if (!any) return std::unexpected(reason("had no complete level"));
  grid.run_unix_s = first.reference_unix_s;
  grid.valid_unix_s = valid_time(first);
  // The bounds are those of the requested box, not the extent of the points received.
  grid.south = box.south;
  grid.north = box.north;
  grid.west = box.west;
  grid.east = box.east;
  return grid;
}

GfsClient::GfsClient(std::shared_ptr<http::Client> http, std::string base, std::chrono::milliseconds timeout)
    : http_(std::move(http)), base_(trim_base(base)), timeout_(timeout) {}

std::expected<std::shared_ptr<GfsClient>, WorldError> new_client(GfsOptions options) {
  auto settings = world_http_settings(options.allow_plain_http_to_loopback);
  settings.default_headers = {{"Accept", "*/*"}, {"User-Agent", std::string(USER_AGENT)}};
  auto http = http::Client::create(std::move(settings));
  if (!http) return std::unexpected(WorldError::client_build(http.error().message));
  std::string base = options.base.empty() ? ServiceAddresses::production().gfs_filter : options.base;
  return std::make_shared<GfsClient>(std::move(*http), std::move(base), options.timeout);
}

asio::awaitable<std::expected<WindGrid, WorldError>> GfsClient::fetch_grid(Candidates candidates) {
  const std::string too_large = "GFS response is larger than any box we ask for";
  for (const RunCandidate& candidate : candidates) {
    http::Request req;
    req.method = http::Method::Get;
    req.url = filter_path(base_, candidate);
    req.timeout = timeout_;
    auto sent = co_await http_->send(std::move(req));
    if (!sent) co_return std::unexpected(WorldError::read_failed(sent.error().message));
    const std::uint16_t status = sent->status();
    // These two statuses are taken to mean the run is not published yet, so the next candidate is
    // tried. Any other failure ends the fetch.
    if (status == 403 || status == 404) continue;
    if (status == 429) co_return std::unexpected(WorldError::rate_limited(base_));
    if (status < 200 || status > 299) co_return std::unexpected(WorldError::rejected(base_, status));
    if (auto announced = sent->header("Content-Length")) {
      std::uint64_t length = 0;
      const auto [end, ec] = std::from_chars(announced->data(), announced->data() + announced->size(), length);
      // The header only allows an early refusal. If it is absent or unreadable, the loop below
      // still enforces the cap.
      if (ec == std::errc{} && end == announced->data() + announced->size() && length > ANSWER_CAP_BYTES) {
        co_return std::unexpected(WorldError::read_failed(too_large));
      }
    }
    std::string body;
    for (;;) {
      auto piece = co_await sent->next_piece();
      if (!piece) co_return std::unexpected(WorldError::read_failed(piece.error().message));
      if (!*piece) break;
      // Checked before appending, so body never exceeds the cap and the subtraction cannot wrap.
      if ((*piece)->size() > ANSWER_CAP_BYTES - body.size()) co_return std::unexpected(WorldError::read_failed(too_large));
      body += **piece;
    }
    // Once a run has answered, its decoding result is final; a decoding error does not fall back
    // to the older run.
    co_return decode_response(body, candidate);
  }
  co_return std::unexpected(WorldError::read_failed("neither of the last two GFS runs is published yet"));
}

}  // namespace avrel::world::gfs
