#pragma once
// Our own GRIB edition 2 decoder for what NOAA's GFS grib filter answers: one
// or more messages on regular latitude/longitude grids (grid template 0),
// analyses or forecasts at a horizontal level (product template 0), simple
// packing (data representation 0) or complex packing with spatial
// differencing (data representation 3), with or without a bitmap. Everything
// else is refused with a precise error. Written for untrusted bytes: every
// length, offset and count is checked against the bytes present before use,
// and the work is bounded by the point limits below.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::world::grib2 {

// Points per grid and summed over every data section of one buffer.
inline constexpr std::uint64_t MAX_GRID_POINTS = 200'000;
inline constexpr std::uint64_t MAX_TOTAL_POINTS = 1'000'000;
inline constexpr unsigned MAX_BITS_PER_VALUE = 32;

struct GribValue {
  bool present = false;
  double value = 0.0;
  bool operator==(const GribValue&) const = default;
};

// One decoded data section.
struct GribField {
  std::vector<GribValue> values;  // one per grid point, in scanning order
  std::uint64_t ni = 0;           // points along a parallel
  std::uint64_t nj = 0;           // points along a meridian
  double la1 = 0.0;               // first point, degrees
  double lo1 = 0.0;
  double di = 0.0;  // increments, degrees
  double dj = 0.0;
  std::uint8_t scanning_mode = 0;  // flag table 3.4, as read
  bool grid_relative = false;      // u/v relative to the grid
  double level = 0.0;              // first fixed surface (Pa for isobaric levels)
  std::int64_t reference_unix_s = 0;
  std::uint32_t forecast_hours = 0;
  std::uint8_t discipline = 0;
  std::uint8_t category = 0;
  std::uint8_t number = 0;
  std::uint8_t surface_type = 0;
};

struct GribError {
  enum class Kind : std::uint8_t { Truncated, NotGrib2, Unsupported, Malformed };
  Kind kind = Kind::Malformed;
  std::uint64_t at = 0;      // Truncated, NotGrib2
  std::string what;          // Unsupported: "grid", "product", "data representation", "bitmap"
  std::uint16_t number = 0;  // Unsupported: the template (or bitmap indicator)
  std::string reason;        // Malformed

  static GribError truncated(std::uint64_t at);
  static GribError not_grib2(std::uint64_t at);
  static GribError unsupported(std::string what, std::uint16_t number);
  static GribError malformed(std::string reason);

  std::string text() const;
  bool operator==(const GribError&) const = default;
};

using DecodeResult = std::expected<std::vector<GribField>, GribError>;

// Every data section of the buffer, in order; the first error ends decoding
// and nothing partial is returned.
DecodeResult decode(std::span<const std::uint8_t> bytes);
DecodeResult decode(std::string_view bytes);

}  // namespace avrel::world::grib2
