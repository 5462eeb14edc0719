#pragma once

// Aerodromes from X-Plane's apt.dat: one record per aerodrome, the whole-file
// scan that finds every aerodrome's block, and the read of one block. Bad rows
// are counted and sampled, never fatal; undecodable bytes become U+FFFD.

#include <avrel/navdata/geodesy.hpp>
#include <avrel/navdata/io.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::navdata {

// Aerodrome reference code letters A..F as 0..5; 255 for none or unknown.
inline constexpr std::uint8_t WIDTH_CLASS_NONE = 255;

enum class AirportKind : std::uint8_t { airport = 0, seaplane_base = 1, heliport = 2 };
enum class FrequencyKind : std::uint8_t { atis = 0, unicom, delivery, ground, tower, approach, departure };
enum class StartLocationKind : std::uint8_t { gate = 0, hangar, misc, tie_down };
enum class TaxiNodeUsage : std::uint8_t { init = 0, dest, both, junc };

struct AptTower {
  double lat = 0.0;
  double lon = 0.0;
  double height_ft = 0.0;
};

struct AptRunwayEnd {
  std::string designator;
  double lat = 0.0;
  double lon = 0.0;
  double displaced_threshold_m = 0.0;
};

struct AptRunway {
  std::array<AptRunwayEnd, 2> ends;
  double width_m = 0.0;
  std::uint8_t surface = 0;
};

struct AptFrequency {
  std::string name;
  std::uint32_t khz = 0;
  FrequencyKind kind = FrequencyKind::atis;
};

struct AptStartLocation {
  std::optional<std::string> name;
  double lat = 0.0;
  double lon = 0.0;
  double heading_deg = 0.0;
  StartLocationKind kind = StartLocationKind::gate;
  std::vector<std::string> aircraft_types;
  std::uint8_t width_class = WIDTH_CLASS_NONE;
  std::optional<std::string> operation_type;
  std::vector<std::string> airlines;
};

struct AptTaxiNode {
  std::optional<std::string> name;
  double lat = 0.0;
  double lon = 0.0;
  std::uint32_t id = 0;
  TaxiNodeUsage usage = TaxiNodeUsage::junc;
};

struct AptTaxiEdge {
  std::optional<std::string> name;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  bool one_way = false;
  bool is_runway = false;
  std::uint8_t width_class = WIDTH_CLASS_NONE;
};

struct AptAirport {
  std::string ident;
  std::string name;
  AirportKind kind = AirportKind::airport;
  std::int32_t elevation_ft = 0;
  std::optional<AptTower> tower;
  std::vector<AptRunway> runways;
  std::vector<AptFrequency> frequencies;
  std::vector<AptStartLocation> start_locations;
  std::vector<AptTaxiNode> taxi_nodes;
  std::vector<AptTaxiEdge> taxi_edges;
  std::optional<std::string> icao_code;
  std::optional<std::string> iata_code;
  std::optional<std::string> faa_code;
  std::optional<std::string> city;
  std::optional<std::string> country;
  std::optional<std::string> transition_level;
  std::optional<std::int32_t> transition_alt;

  // Reader state, not data: whether the last row applied was a good row 1300,
  // which the next row 1301 completes.
  bool after_start_location = false;

  const AptFrequency* frequency_of_kind(FrequencyKind k) const noexcept;
};

struct BadRowSample {
  std::uint64_t line = 0;  // from 1
  std::uint16_t code = 0;
  friend bool operator==(const BadRowSample&, const BadRowSample&) = default;
};

struct AptScanStats {
  static constexpr std::size_t MAX_SAMPLES = 16;
  std::uint64_t lines = 0;
  std::uint64_t ignored_rows = 0;
  std::uint64_t airports = 0;
  std::uint64_t bad_rows = 0;
  std::vector<BadRowSample> bad_row_samples;
  // The summary scan saw the closing "99" row; a file without it was cut short.
  bool closed = false;
};

// Starts an aerodrome from a header row (code 1, 16 or 17). The aerodrome
// open until then, if any, is moved out of `open` and handed back.
std::optional<AptAirport> start_apt_airport(std::optional<AptAirport>& open, std::span<const std::string_view> tokens,
                                            std::uint16_t code);

// Applies one non-header row to the open aerodrome. True when applied or
// ignored by rule (also when no aerodrome is open); false for a bad row,
// which changes nothing.
bool apply_apt_row(AptAirport* open, std::span<const std::string_view> tokens, std::uint16_t code);

// Reads one runway end from tokens k.. (designator, position, displaced threshold).
std::optional<AptRunwayEnd> parse_runway_end(std::span<const std::string_view> tokens, std::size_t k);

// Whether the scan hands this row code to apply_apt_row.
bool is_applied_row_code(std::uint16_t code) noexcept;

inline constexpr std::size_t SCAN_BUFFER_BYTES = 1U << 20;
inline constexpr std::size_t BLOCK_BUFFER_BYTES = 8U << 10;

using AptSink = std::function<void(AptAirport&& airport, std::uint64_t offset, std::uint64_t length)>;

// Reads a whole apt.dat; the sink gets every completed aerodrome with the byte
// offset of its header line and the length of its block.
std::expected<AptScanStats, IoError> scan_apt_file(ByteReader& reader, const AptSink& sink,
                                                   std::size_t buffer_bytes = SCAN_BUFFER_BYTES);
// The same through the caller's buffer (at least 64 bytes), for scanning many files with one.
std::expected<AptScanStats, IoError> scan_apt_file(ByteReader& reader, const AptSink& sink, std::span<char> buffer);

// What the aerodrome index keeps of one aerodrome, taken from its rows
// without building the full record.
struct AptSummary {
  std::string ident;
  std::string name;
  AirportKind kind = AirportKind::airport;
  std::optional<LatLon> reference;  // airport_reference_point of the full record
  std::uint64_t taxi_nodes = 0;     // rows 1201 that read
  std::uint64_t taxi_edges = 0;     // rows 1202 that read
  bool has_tower_frequency = false;
  friend bool operator==(const AptSummary&, const AptSummary&) = default;
};

// The summary of a full record, as the summary scan gives it.
AptSummary summarise_apt_airport(const AptAirport& airport);

using AptSummarySink = std::function<void(AptSummary&& summary, std::uint64_t offset, std::uint64_t length)>;

// The whole-file scan for the index: the same blocks, offsets, lengths, line
// and bad-row counts and samples as scan_apt_file, and for every aerodrome
// the summary of the record that scan would build. Rows that cannot matter to
// a summary are passed over unread, so `ignored_rows` is not counted (0).
// Reads through the caller's buffer (at least 64 bytes). Where the processor
// has 64-byte vector registers they are used unless `wide_registers` is false
// (both ways give the same results).
std::expected<AptScanStats, IoError> scan_apt_summaries(ByteReader& reader, const AptSummarySink& sink,
                                                        std::span<char> buffer, bool wide_registers = true);

struct AptBlock {
  std::optional<AptAirport> airport;  // none when the block held no header
  AptScanStats stats;
};

// Reads one aerodrome from a reader positioned at its block and limited to its length.
std::expected<AptBlock, IoError> read_apt_block(ByteReader& reader, std::size_t buffer_bytes = BLOCK_BUFFER_BYTES);

// Tower viewpoint, else the first runway's midpoint (only when valid; no
// further fallback), else the first stand, else the first taxi node.
std::optional<LatLon> airport_reference_point(const AptAirport& airport) noexcept;

// Initial great-circle bearing from the first threshold to the second, or back.
double runway_true_heading(const AptRunway& runway, bool reverse) noexcept;

std::uint8_t width_class(std::string_view text) noexcept;

#if defined(AVREL_NAVDATA_PORTABLE_WIDE)
// Only in the portable test build (navdata_portable_test), where the 64-byte
// forms are SIMDe's portable C: whether the scans started from now on take
// them (the processor's answer in every other build), and how many times one
// of them has run since the program started.
namespace testing {
void use_wide_registers(bool taken) noexcept;
bool wide_registers_taken() noexcept;
std::uint64_t wide_form_runs() noexcept;
void count_wide_form() noexcept;
}  // namespace testing
#endif

}  // namespace avrel::navdata
