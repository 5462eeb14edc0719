#pragma once
// NOAA's GFS 0.25° forecast through its grib filter: which two runs to ask
// for, the request address, the streamed answer with its size cap, and the
// assembly of the decoded GRIB2 fields into a wind grid.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "avrel/common/http/client.hpp"
#include "avrel/world/aviationweather.hpp"
#include "avrel/world/windsaloft.hpp"

namespace avrel::world::gfs {

// Isobaric levels asked for, in hPa, in this order.
inline constexpr std::array<std::uint16_t, 11> LEVELS_HPA = {950, 900, 850, 800, 700, 600, 500, 400, 300, 250, 200};
inline constexpr std::size_t ANSWER_CAP_BYTES = 2'097'152;
inline constexpr std::uint32_t FORECAST_HOUR_CAP = 120;
inline constexpr std::string_view SOURCE = "NOAA GFS 0.25°";

struct RunCandidate {
  double south = 0.0, north = 0.0, west = 0.0, east = 0.0;
  std::uint64_t run_unix_s = 0;
  std::uint32_t forecast_hour = 0;
  bool operator==(const RunCandidate&) const = default;
};
using Candidates = std::array<RunCandidate, 2>;

// The two newest runs taken to be published (newest first), with the box of
// ±2° around the position rounded to the 0.25° grid.
Candidates run_candidates(double lat, double lon, std::uint64_t now_unix_s);

// The request address: the base address followed by the filter's path and query.
std::string filter_path(std::string_view base, const RunCandidate& candidate);

// The answer's fields as a grid of columns, for the box that was asked for.
std::expected<WindGrid, WorldError> decode_response(std::string_view bytes, const RunCandidate& box);

// What the real-winds task needs of a GFS source; the client below is the real one.
class GfsSource {
 public:
  virtual ~GfsSource() = default;
  // Tries the candidates in order and gives the decoded grid.
  virtual asio::awaitable<std::expected<WindGrid, WorldError>> fetch_grid(Candidates candidates) = 0;
};

struct GfsOptions {
  std::string base;  // empty: the production address
  std::chrono::milliseconds timeout{20'000};
  bool allow_plain_http_to_loopback = false;  // the stand-in
};

class GfsClient final : public GfsSource {
 public:
  GfsClient(std::shared_ptr<common::http::Client> http, std::string base, std::chrono::milliseconds timeout);
  const std::string& base() const noexcept { return base_; }
  asio::awaitable<std::expected<WindGrid, WorldError>> fetch_grid(Candidates candidates) override;

 private:
  std::shared_ptr<common::http::Client> http_;
  std::string base_;
  std::chrono::milliseconds timeout_;
};

std::expected<std::shared_ptr<GfsClient>, WorldError> new_client(GfsOptions options = {});

}  // namespace avrel::world::gfs
