/*
 * Decodes a buffer of back-to-back GRIB2 messages into a flat list of fields with their values
 * unpacked. decode walks the messages and the sections inside each, and every section reader
 * either checks its bytes and records what it learned in MessageState or returns a GribError that
 * ends the whole decode. A data section uses up that state: read_data joins the latest grid,
 * product, packing, bitmap and reference time into one GribField, so those sections must come
 * before it. Simple and complex packing both end as scaled integers, which read_data turns into
 * physical values. A point budget and scratch buffers are shared across the whole buffer.
 */
#include "avrel/world/grib2.hpp"

#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace avrel::world::grib2 {
namespace {

using Status = std::expected<void, GribError>;

// A section seen through its own bounds: a field at offset o of width w needs
// o + w bytes, else the section is truncated at o.
class Section {
 public:
  // Borrows the bytes, so the buffer given to decode must outlive the Section.
  Section(const std::uint8_t* p, std::uint64_t length) : p_(p), len_(length) {}

  std::uint64_t length() const noexcept { return len_; }
  const std::uint8_t* data() const noexcept { return p_; }

  // Testing o first keeps len_ - o from wrapping, and the form avoids an overflowing o + w.
  bool has(std::uint64_t o, std::uint64_t w) const noexcept { return o <= len_ && w <= len_ - o; }
  GribError cut(std::uint64_t o) const { return GribError::truncated(o); }

  // Reads a big-endian integer without a bounds check. Call it only for bytes that has, or a
  // successful get at the same or a later offset, has already proved present.
  std::uint64_t raw(std::uint64_t o, unsigned w) const noexcept {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < w; ++i) v = (v << 8) | p_[o + i];
    return v;
  }

  std::expected<std::uint64_t, GribError> get(std::uint64_t o, unsigned w) const {
    if (!has(o, w)) return std::unexpected(cut(o));
    return raw(o, w);
  }

 private:
  const std::uint8_t* p_;
  std::uint64_t len_;
};

// A w-byte sign-magnitude integer (most significant bit is the sign).
std::int64_t sign_magnitude(std::uint64_t raw, unsigned bits) noexcept {
  // A zero width would make the shift below negative, which is undefined. Zero-width descriptors
  // in complex packing do reach this line.
  if (bits == 0) return 0;
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  // With 16 bits, 0x8005 has the sign bit set and magnitude 5, so it gives -5; two's complement
  // would read it quite differently.
  const auto magnitude = static_cast<std::int64_t>(raw & (sign - 1));
  return (raw & sign) != 0 ? -magnitude : magnitude;
}

// w bits (at most 32) at bit offset pos, most significant first. The caller
// has checked that pos + w lies inside the n bytes at p.
inline std::uint32_t bits_at(const std::uint8_t* p, std::uint64_t pos, unsigned w) noexcept {
  // Returns before touching p, so a zero-width read may sit at the very end of the data.
  if (w == 0) return 0;
  const std::uint64_t byte = pos >> 3;
  const unsigned shift = static_cast<unsigned>(pos & 7U);
  // Counts the bytes the value touches, at most five for 32 bits starting at bit 7. For pos 13 and
  // w 6 the value starts at bit 5 of byte 1 and spans two bytes; shifting right by 5 drops the
  // bits after it and the mask drops those before.
  const unsigned span = (shift + w + 7U) / 8U;
  std::uint64_t acc = 0;
  for (unsigned i = 0; i < span; ++i) acc = (acc << 8) | p[byte + i];
  acc >>= (span * 8U - shift - w);
  return static_cast<std::uint32_t>(acc & ((std::uint64_t{1} << w) - 1U));
}

// Counts days since 1970-01-01, with years that begin in March so the leap day comes last. For
// 2024-03-01, era is 5 and yoe 24, so doe is 8766 and the result is 730485 + 8766 - 719468 =
// 19783.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) noexcept {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool is_space(std::uint8_t c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Angles are in degrees. points() cannot overflow because read_grid limits the product before a
// Grid is stored.
struct Grid {
  std::uint64_t ni = 0, nj = 0;
  double la1 = 0, lo1 = 0, di = 0, dj = 0;
  std::uint8_t scanning_mode = 0;
  bool grid_relative = false;
  std::uint64_t points() const noexcept { return ni * nj; }
};

// level already has its decimal scale applied, so it is in the unit of the surface type.
struct Product {
  std::uint8_t category = 0, number = 0, surface_type = 0;
  std::uint32_t forecast_hours = 0;
  double level = 0;
};

// Complex packing with spatial differencing (template 5.3) on top of the
// simple packing's reference, scales and width.
struct Complex {
  std::uint8_t missing_management = 0;
  std::uint32_t groups = 0;
  std::uint8_t width_reference = 0;
  std::uint8_t width_bits = 0;
  std::uint32_t length_reference = 0;
  std::uint8_t length_increment = 0;
  std::uint32_t last_length = 0;
  std::uint8_t length_bits = 0;
  std::uint8_t order = 0;
  std::uint8_t descriptor_octets = 0;
};

// A stored integer x stands for (reference + x * 2^binary_scale) / 10^decimal_scale. points counts
// the values actually packed, which is fewer than the grid's when a bitmap masks some.
struct Packing {
  std::uint32_t points = 0;
  double reference = 0;
  int binary_scale = 0;
  int decimal_scale = 0;
  unsigned bits = 0;
  std::optional<Complex> complex;
};

// What the sections of one message have said so far. A later section replaces what an earlier one
// of its kind stored, so a message can repeat its product, packing and data sections over one grid
// and yield several fields.
struct MessageState {
  std::optional<Grid> grid;
  std::optional<Product> product;
  std::optional<Packing> packing;
  std::optional<std::int64_t> reference_unix_s;
  std::optional<std::vector<bool>> bitmap;
  std::uint8_t discipline = 0;
};

Status read_identification(const Section& s, MessageState& m) {
  auto year = s.get(12, 2);
  if (!year) return std::unexpected(year.error());
  if (!s.has(14, 5)) {
    // Finds the first byte that is absent so the error names it. Past this block the five raw
    // reads are in bounds.
    for (std::uint64_t o = 14; o < 19; ++o) {
      if (!s.has(o, 1)) return std::unexpected(s.cut(o));
    }
  }
  const std::uint64_t month = s.raw(14, 1), day = s.raw(15, 1), hour = s.raw(16, 1), minute = s.raw(17, 1),
                      second = s.raw(18, 1);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) {
    return std::unexpected(GribError::malformed("reference time"));
  }
  const std::int64_t days = days_from_civil(static_cast<std::int64_t>(*year), static_cast<std::int64_t>(month),
                                            static_cast<std::int64_t>(day));
  // Keeps the reference time from being negative.
  if (days < 0) return std::unexpected(GribError::malformed("reference time before 1970"));
  m.reference_unix_s = days * 86400 + static_cast<std::int64_t>(hour * 3600 + minute * 60 + second);
  return {};
}

Status read_grid(const Section& s, MessageState& m) {
  auto templ = s.get(12, 2);
  if (!templ) return std::unexpected(templ.error());
  // Template 0 is the plain latitude/longitude grid, and the offsets below hold for that layout
  // alone.
  if (*templ != 0) return std::unexpected(GribError::unsupported("grid", static_cast<std::uint16_t>(*templ)));
  auto ni = s.get(30, 4);
  if (!ni) return std::unexpected(ni.error());
  auto nj = s.get(34, 4);
  if (!nj) return std::unexpected(nj.error());
  // Both factors fit in 32 bits, so the 64-bit product cannot overflow before it is compared.
  if (*ni == 0 || *nj == 0 || *ni * *nj > MAX_GRID_POINTS) return std::unexpected(GribError::malformed("grid size"));
  auto basic = s.get(38, 4);
  if (!basic) return std::unexpected(basic.error());
  // Zero or all ones means the standard unit of a millionth of a degree, which the divisions by
  // 1e6 below depend on.
  if (*basic != 0 && *basic != 0xFFFFFFFFULL) return std::unexpected(GribError::malformed("grid basic angle"));
  auto flags = s.get(54, 1);
  if (!flags) return std::unexpected(flags.error());
  // Reading the octet at 71 also proves that the section holds everything before it, which is what
  // lets the raw reads below go unchecked. Keep this ahead of them.
  auto scan = s.get(71, 1);
  if (!scan) return std::unexpected(scan.error());
  // Values are later indexed row by row, so a layout that runs along columns first would put them
  // at the wrong points.
  if ((*scan & 0x20U) != 0) return std::unexpected(GribError::malformed("j-consecutive scanning"));
  Grid g;
  g.ni = *ni;
  g.nj = *nj;
  // Latitude carries a sign bit, while longitude is read as unsigned and may exceed 180.
  g.la1 = static_cast<double>(sign_magnitude(s.raw(46, 4), 32)) / 1e6;
  g.lo1 = static_cast<double>(s.raw(50, 4)) / 1e6;
  g.grid_relative = (*flags & 0x08U) != 0;
  g.di = static_cast<double>(s.raw(63, 4)) / 1e6;
  g.dj = static_cast<double>(s.raw(67, 4)) / 1e6;
  g.scanning_mode = static_cast<std::uint8_t>(*scan);
  m.grid = g;
  return {};
}

Status read_product(const Section& s, MessageState& m) {
  auto templ = s.get(7, 2);
  if (!templ) return std::unexpected(templ.error());
  if (*templ != 0) return std::unexpected(GribError::unsupported("product", static_cast<std::uint16_t>(*templ)));
  Product p;
  auto category = s.get(9, 1);
  if (!category) return std::unexpected(category.error());
  auto number = s.get(10, 1);
  if (!number) return std::unexpected(number.error());
  auto unit = s.get(17, 1);
  if (!unit) return std::unexpected(unit.error());
  // forecast_hours is used as hours without conversion, so any other unit would give a wrong valid
  // time.
  if (*unit != 1) return std::unexpected(GribError::malformed("forecast time unit is not the hour"));
  auto hours = s.get(18, 4);
  if (!hours) return std::unexpected(hours.error());
  auto surface = s.get(22, 1);
  if (!surface) return std::unexpected(surface.error());
  auto scale = s.get(23, 1);
  if (!scale) return std::unexpected(scale.error());
  auto value = s.get(24, 4);
  if (!value) return std::unexpected(value.error());
  p.category = static_cast<std::uint8_t>(*category);
  p.number = static_cast<std::uint8_t>(*number);
  p.forecast_hours = static_cast<std::uint32_t>(*hours);
  p.surface_type = static_cast<std::uint8_t>(*surface);
  const std::int64_t factor = sign_magnitude(*scale, 8);
  // A positive factor moves the decimal point left and a negative one right: value 85 with factor
  // -3 gives 85000.
  p.level = static_cast<double>(sign_magnitude(*value, 32)) / std::pow(10.0, static_cast<double>(factor));
  m.product = p;
  return {};
}

Status read_packing(const Section& s, MessageState& m) {
  auto templ = s.get(9, 2);
  if (!templ) return std::unexpected(templ.error());
  if (*templ != 0 && *templ != 3) {
    return std::unexpected(GribError::unsupported("data representation", static_cast<std::uint16_t>(*templ)));
  }
  // This is the last octet the simple template needs, so success here covers the raw reads from 5
  // to 18 below.
  auto bits = s.get(19, 1);
  if (!bits) return std::unexpected(bits.error());
  if (*bits > MAX_BITS_PER_VALUE) return std::unexpected(GribError::malformed("bit width"));
  Packing p;
  p.bits = static_cast<unsigned>(*bits);
  p.points = static_cast<std::uint32_t>(s.raw(5, 4));
  // The reference is a big-endian IEEE single; its bits are reinterpreted, not converted as a
  // number.
  p.reference = static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(s.raw(11, 4))));
  p.binary_scale = static_cast<int>(sign_magnitude(s.raw(15, 2), 16));
  p.decimal_scale = static_cast<int>(sign_magnitude(s.raw(17, 2), 16));
  if (*templ == 3) {
    // Walks the fields in order so that the error names the first one cut off. After the loop the
    // raw reads up to offset 48 are in bounds.
    for (const std::uint64_t o : {20U, 21U, 22U, 23U, 27U, 31U, 35U, 36U, 37U, 41U, 42U, 46U, 47U, 48U}) {
      const unsigned w = (o == 23 || o == 27 || o == 31 || o == 37 || o == 42) ? 4U : 1U;
      if (!s.has(o, w)) return std::unexpected(s.cut(o));
    }
    Complex c;
    c.missing_management = static_cast<std::uint8_t>(s.raw(22, 1));
    c.groups = static_cast<std::uint32_t>(s.raw(31, 4));
    c.width_reference = static_cast<std::uint8_t>(s.raw(35, 1));
    c.width_bits = static_cast<std::uint8_t>(s.raw(36, 1));
    c.length_reference = static_cast<std::uint32_t>(s.raw(37, 4));
    c.length_increment = static_cast<std::uint8_t>(s.raw(41, 1));
    c.last_length = static_cast<std::uint32_t>(s.raw(42, 4));
    c.length_bits = static_cast<std::uint8_t>(s.raw(46, 1));
    c.order = static_cast<std::uint8_t>(s.raw(47, 1));
    c.descriptor_octets = static_cast<std::uint8_t>(s.raw(48, 1));
    if (c.width_bits > MAX_BITS_PER_VALUE || c.length_bits > MAX_BITS_PER_VALUE) {
      return std::unexpected(GribError::malformed("bit width"));
    }
    if (c.missing_management > 2) return std::unexpected(GribError::malformed("missing value management"));
    // Order 0 (plain complex packing, as eccodes writes small fields) carries
    // no extra descriptors.
    if (c.order > 2 || (c.order == 0 && c.descriptor_octets != 0)) {
      return std::unexpected(GribError::malformed("spatial differencing order"));
    }
    // bits_at reads at most 32 bits, so a wider descriptor could not be read in one call.
    if (c.descriptor_octets > 4) return std::unexpected(GribError::malformed("extra descriptor width"));
    p.complex = c;
  }
  m.packing = p;
  return {};
}

Status read_bitmap(const Section& s, MessageState& m) {
  auto indicator = s.get(5, 1);
  if (!indicator) return std::unexpected(indicator.error());
  // 255 says no bitmap applies, which also drops one kept from an earlier field of the message.
  if (*indicator == 255) {
    m.bitmap.reset();
    return {};
  }
  if (*indicator != 0) return std::unexpected(GribError::unsupported("bitmap", static_cast<std::uint16_t>(*indicator)));
  if (!m.grid) return std::unexpected(GribError::malformed("bitmap before its grid"));
  const std::uint64_t n = m.grid->points();
  // The indicator at offset 5 was read, so the length is at least 6 and the subtraction cannot
  // wrap. One bit is needed per grid point.
  if ((s.length() - 6) * 8 < n) return std::unexpected(s.cut(s.length()));
  std::vector<bool> bits(n);
  const std::uint8_t* p = s.data() + 6;
  // The first point is the top bit of the first byte; point 10 is in byte 1, shifted down by 5.
  for (std::uint64_t k = 0; k < n; ++k) bits[k] = ((static_cast<unsigned>(p[k >> 3]) >> (7U - (k & 7U))) & 1U) != 0;
  m.bitmap = std::move(bits);
  return {};
}

// The scaled integers of a simple-packed section, one per present value.
void unpack_simple(const Section& s, const Packing& p, std::uint64_t present, std::vector<std::int64_t>& out) {
  const std::uint8_t* data = s.data();
  std::uint64_t pos = 5 * 8;
  out.resize(present);
  // With zero bits per value every integer is 0, so the field is constant at its reference.
  for (std::uint64_t k = 0; k < present; ++k, pos += p.bits) out[k] = bits_at(data, pos, p.bits);
}

// The scaled integers of a complex-packed section with spatial differencing,
// one per present value; `missing` marks those the packing itself calls
// missing.
Status unpack_complex(const Section& s, const Packing& p, std::uint64_t present, std::vector<std::int64_t>& out,
                      std::vector<bool>& missing) {
  const Complex& c = *p.complex;
  const std::uint8_t* data = s.data();
  const std::uint64_t end_bits = s.length() * 8;
  std::uint64_t pos = 5 * 8;
  const unsigned descriptor_bits = c.descriptor_octets * 8U;
  // Order 1 stores the first value and the minimum difference; order 2 puts the second value
  // between them. Each is descriptor_octets wide.
  const std::uint64_t descriptors = c.order == 0 ? 0U : c.order + 1U;
  if (pos + descriptor_bits * descriptors > end_bits) return std::unexpected(s.cut(s.length()));
  std::int64_t first = 0, second = 0, minimum = 0;
  if (c.order >= 1) {
    first = sign_magnitude(bits_at(data, pos, descriptor_bits), descriptor_bits);
    pos += descriptor_bits;
  }
  if (c.order == 2) {
    second = sign_magnitude(bits_at(data, pos, descriptor_bits), descriptor_bits);
    pos += descriptor_bits;
  }
  if (c.order >= 1) {
    minimum = sign_magnitude(bits_at(data, pos, descriptor_bits), descriptor_bits);
    pos += descriptor_bits;
  }

  const std::uint64_t groups = c.groups;
  // Limits the table sizes and both loops below by the point count before anything is computed
  // from groups.
  if (groups > present) return std::unexpected(GribError::malformed("group lengths disagree with the point count"));
  // Moves up to the next byte boundary: bit 41 becomes 48, and 48 stays.
  auto round_up = [](std::uint64_t bit) { return (bit + 7U) & ~std::uint64_t{7}; };
  const std::uint64_t refs_at = pos;
  // Group references, widths and lengths form three tables in a row, each starting on a whole
  // byte, and the packed values follow. Once values_at is known to fit, the table reads in both
  // passes are in bounds.
  const std::uint64_t widths_at = round_up(refs_at + groups * p.bits);
  const std::uint64_t lengths_at = round_up(widths_at + groups * c.width_bits);
  const std::uint64_t values_at = round_up(lengths_at + groups * c.length_bits);
  if (values_at > end_bits) return std::unexpected(s.cut(s.length()));

  // First pass: the groups must cover exactly the present values and fit.
  std::uint64_t covered = 0, value_bits = 0;
  for (std::uint64_t g = 0; g < groups; ++g) {
    const std::uint64_t width = c.width_reference + std::uint64_t{bits_at(data, widths_at + g * c.width_bits, c.width_bits)};
    if (width > MAX_BITS_PER_VALUE) return std::unexpected(GribError::malformed("bit width"));
    // A length is the reference plus a scaled step, so reference 10, increment 2 and stored 3 give
    // 16. The last group's length is stated outright in the packing section instead.
    const std::uint64_t length =
        g + 1 == groups ? c.last_length
                        : c.length_reference + std::uint64_t{bits_at(data, lengths_at + g * c.length_bits, c.length_bits)} *
                                                   c.length_increment;
    // covered never exceeds present, so this subtraction cannot wrap.
    if (length > present - covered) {
      return std::unexpected(GribError::malformed("group lengths disagree with the point count"));
    }
    covered += length;
    value_bits += length * width;
  }
  if (covered != present) return std::unexpected(GribError::malformed("group lengths disagree with the point count"));
  // With the total size proved here, the second pass reads values without a check of its own. Both
  // passes must therefore derive widths and lengths in the same way.
  if (value_bits > end_bits - values_at) return std::unexpected(s.cut(s.length()));

  out.resize(present);
  missing.assign(present, false);
  std::uint64_t at = values_at, k = 0, non_missing = 0;
  const std::uint64_t ref_all_ones = p.bits == 0 ? 0 : (std::uint64_t{1} << p.bits) - 1U;
  for (std::uint64_t g = 0; g < groups; ++g) {
    const std::uint64_t ref = bits_at(data, refs_at + g * p.bits, p.bits);
    const unsigned width = c.width_reference + bits_at(data, widths_at + g * c.width_bits, c.width_bits);
    const std::uint64_t length =
        g + 1 == groups ? c.last_length
                        : c.length_reference + std::uint64_t{bits_at(data, lengths_at + g * c.length_bits, c.length_bits)} *
                                                   c.length_increment;
    // The highest code of a group marks a missing value, and with management 2 the next one down
    // does too: at width 4 these are 15 and 14.
    const std::uint64_t all_ones = width == 0 ? 0 : (std::uint64_t{1} << width) - 1U;
    for (std::uint64_t i = 0; i < length; ++i, ++k) {
      bool gone = false;
      std::uint64_t x = ref;
      if (width != 0) {
        const std::uint64_t v = bits_at(data, at, width);
        at += width;
        gone = c.missing_management >= 1 &&
               (v == all_ones || (c.missing_management == 2 && all_ones > 0 && v == all_ones - 1U));
        x = ref + v;
      } else if (c.missing_management >= 1 && p.bits != 0) {
        gone = ref == ref_all_ones || (c.missing_management == 2 && ref_all_ones > 0 && ref == ref_all_ones - 1U);
      }
      missing[k] = gone;
      // Values that exist are packed together at the front, because the differences were taken
      // between neighbours that exist and skip the gaps.
      if (!gone) out[non_missing++] = static_cast<std::int64_t>(x);
    }
  }

  // Undo the differencing over the values that are there, in order; wrapping
  // arithmetic keeps hostile input defined.
  auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
  if (c.order == 0) {
    // No differencing: the group values are the scaled values.
  } else if (c.order == 1) {
    // The stored entry at the start is a placeholder that the descriptor replaces. With first 10,
    // minimum -2 and stored differences 5 and 3, the next values are 13 and 14.
    if (non_missing > 0) out[0] = first;
    for (std::uint64_t n = 1; n < non_missing; ++n) {
      out[n] = static_cast<std::int64_t>(u(out[n]) + u(minimum) + u(out[n - 1]));
    }
  } else {
    if (non_missing > 0) out[0] = first;
    if (non_missing > 1) out[1] = second;
    for (std::uint64_t n = 2; n < non_missing; ++n) {
      // Second order adds back the change of the slope. With first 10, second 12, minimum -1 and a
      // stored 4, the third value is 4 - 1 + 24 - 10 = 17.
      out[n] = static_cast<std::int64_t>(u(out[n]) + u(minimum) + 2U * u(out[n - 1]) - u(out[n - 2]));
    }
  }
  // Spread the values back over the present positions.
  if (non_missing != present) {
    std::uint64_t src = non_missing;
    // Works from the end so that no value is overwritten before it has moved. Values 7 and 9 with
    // the middle of three points missing move 9 to index 2 and leave 7 at 0. Missing slots keep
    // leftover numbers, so a reader must consult missing first.
    for (std::uint64_t n = present; n-- > 0;) {
      if (!missing[n]) out[n] = out[--src];
    }
  }
  return {};
}

// Buffers reused by every data section of one buffer.
struct Scratch {
  std::vector<std::int64_t> scaled;
  std::vector<bool> missing;
};

Status read_data(const Section& s, MessageState& m, std::uint64_t& budget, std::vector<GribField>& fields,
                 Scratch& scratch) {
  if (!m.grid) return std::unexpected(GribError::malformed("data before its grid"));
  if (!m.product) return std::unexpected(GribError::malformed("data before its product"));
  if (!m.packing) return std::unexpected(GribError::malformed("data before its packing"));
  const Grid& grid = *m.grid;
  const Packing& packing = *m.packing;
  const std::uint64_t n = grid.points();
  // The budget is shared by every field in the buffer, so many small messages cannot add up to
  // unlimited output. It is charged before anything is allocated for the field.
  if (n > budget) return std::unexpected(GribError::malformed("more values than any box we ask for"));
  budget -= n;
  // A bitmap kept from an earlier grid of the message must match this one.
  if (m.bitmap && m.bitmap->size() != n) {
    return std::unexpected(GribError::malformed("bitmap size disagrees with the grid"));
  }
  std::uint64_t present = n;
  if (m.bitmap) {
    present = 0;
    for (const bool b : *m.bitmap) present += b ? 1U : 0U;
  }
  // The packing section states its own count. It must equal the grid size or, with a bitmap, the
  // number of set bits, because the unpackers trust present from here on.
  if (present != packing.points) return std::unexpected(GribError::malformed("point count disagrees with the grid"));

  std::vector<std::int64_t>& scaled = scratch.scaled;
  std::vector<bool>& missing = scratch.missing;
  // An empty vector means no packed value is missing. Without this, flags from an earlier complex
  // section would be applied to a simple one, since the scratch is reused.
  missing.clear();
  if (!packing.complex) {
    // decode refuses sections shorter than 5 bytes, so the subtraction cannot wrap. unpack_simple
    // relies on this check.
    if (present * packing.bits > (s.length() - 5) * 8) return std::unexpected(s.cut(s.length()));
    unpack_simple(s, packing, present, scaled);
  } else if (auto unpacked = unpack_complex(s, packing, present, scaled, missing); !unpacked) {
    return std::unexpected(unpacked.error());
  }

  GribField f;
  f.values.resize(n);
  const double binary = std::ldexp(1.0, packing.binary_scale);
  // The power is kept positive and then divided or multiplied by, since 10 to a negative power has
  // no exact double. Reference 2500, x 37, binary scale 0 and decimal scale 1 give 253.7.
  const double decimal = std::pow(10.0, static_cast<double>(packing.decimal_scale < 0 ? -packing.decimal_scale
                                                                                      : packing.decimal_scale));
  const bool divide = packing.decimal_scale >= 0;
  auto value_of = [&](std::int64_t x) {
    const double v = packing.reference + static_cast<double>(x) * binary;
    return divide ? v / decimal : v * decimal;
  };
  std::uint64_t next = 0;
  const std::vector<bool>* bitmap = m.bitmap ? &*m.bitmap : nullptr;
  for (std::uint64_t k = 0; k < n; ++k) {
    if (bitmap != nullptr && !(*bitmap)[k]) continue;
    // k walks the grid and i only the packed values. With bitmap 1, 0, 1 the third point reads
    // scaled[1]. Masked or missing points keep the default GribValue from the resize.
    const std::uint64_t i = next++;
    if (!missing.empty() && missing[i]) continue;
    f.values[k] = GribValue{true, value_of(scaled[i])};
  }
  if (!m.reference_unix_s) return std::unexpected(GribError::malformed("data before its reference time"));
  f.ni = grid.ni;
  f.nj = grid.nj;
  f.la1 = grid.la1;
  f.lo1 = grid.lo1;
  f.di = grid.di;
  f.dj = grid.dj;
  f.scanning_mode = grid.scanning_mode;
  f.grid_relative = grid.grid_relative;
  f.level = m.product->level;
  f.reference_unix_s = *m.reference_unix_s;
  f.forecast_hours = m.product->forecast_hours;
  f.discipline = m.discipline;
  f.category = m.product->category;
  f.number = m.product->number;
  f.surface_type = m.product->surface_type;
  fields.push_back(std::move(f));
  return {};
}

std::uint64_t be(const std::uint8_t* p, unsigned w) noexcept {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < w; ++i) v = (v << 8) | p[i];
  return v;
}

// Reads four bytes unchecked, so the caller must know they are there.
bool is_tag(const std::uint8_t* p, const char (&tag)[5]) noexcept {
  return p[0] == static_cast<std::uint8_t>(tag[0]) && p[1] == static_cast<std::uint8_t>(tag[1]) &&
         p[2] == static_cast<std::uint8_t>(tag[2]) && p[3] == static_cast<std::uint8_t>(tag[3]);
}

}  // namespace

// These builders fill just the members that text() prints for their kind and leave the rest empty
// or zero.
GribError GribError::truncated(std::uint64_t at) { return {Kind::Truncated, at, {}, 0, {}}; }
GribError GribError::not_grib2(std::uint64_t at) { return {Kind::NotGrib2, at, {}, 0, {}}; }
GribError GribError::unsupported(std::string what, std::uint16_t number) {
  return {Kind::Unsupported, 0, std::move(what), number, {}};
}
GribError GribError::malformed(std::string reason) { return {Kind::Malformed, 0, {}, 0, std::move(reason)}; }

std::string GribError::text() const {
  switch (kind) {
    case Kind::Truncated: return fmt::format("GRIB2 data is truncated at byte {}", at);
    case Kind::NotGrib2: return fmt::format("not a GRIB2 message at byte {}", at);
    case Kind::Unsupported: return fmt::format("GRIB2 {} template {} is not supported", what, number);
    case Kind::Malformed: return fmt::format("GRIB2 message is malformed: {}", reason);
  }
  return reason;
}

DecodeResult decode(std::string_view bytes) {
  return decode(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An empty or all-whitespace buffer gives an empty list, not an error. On any error the fields
// decoded so far are discarded.
DecodeResult decode(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* buf = bytes.data();
  const std::uint64_t size = bytes.size();
  std::vector<GribField> fields;
  std::uint64_t budget = MAX_TOTAL_POINTS;
  Scratch scratch;
  std::uint64_t pos = 0;
  for (;;) {
    bool only_space = true;
    // Whitespace is accepted only after the last message; a space in front of another message is
    // reported as not GRIB2.
    for (std::uint64_t i = pos; i < size && only_space; ++i) only_space = is_space(buf[i]);
    if (pos >= size || only_space) return fields;
    const std::uint64_t left = size - pos;
    if (left < 4 || !is_tag(buf + pos, "GRIB")) return std::unexpected(GribError::not_grib2(pos));
    if (left < 8) return std::unexpected(GribError::truncated(pos + 7));
    if (buf[pos + 7] != 2) return std::unexpected(GribError::not_grib2(pos));
    if (left < 16) return std::unexpected(GribError::truncated(pos + 8));
    const std::uint64_t total = be(buf + pos + 8, 8);
    // The smallest message is the 16-byte header plus the 4-byte end tag, which also makes the
    // first tag test in the section loop fit in the buffer.
    if (total < 20) return std::unexpected(GribError::malformed("message length"));
    // Compared with what is left, so pos + total below can neither overflow nor pass the end of
    // the buffer.
    if (total > left) return std::unexpected(GribError::truncated(size));
    const std::uint64_t message_end = pos + total;

    // Fresh for each message, so no grid, packing or bitmap carries over into the next one.
    MessageState m;
    m.discipline = buf[pos + 6];
    std::uint64_t s = pos + 16;
    for (;;) {
      if (is_tag(buf + s, "7777")) break;
      // The section number is the fifth byte, so it must exist before it is read below.
      if (s + 4 >= size) return std::unexpected(GribError::truncated(s + 4));
      const std::uint64_t length = be(buf + s, 4);
      // Five bytes hold the length and the section number. This minimum also guarantees that s
      // moves forward on each round.
      if (length < 5 || length > size - s) return std::unexpected(GribError::truncated(s));
      const std::uint8_t number = buf[s + 4];
      const Section section(buf + s, length);
      Status handled;
      switch (number) {
        case 1: handled = read_identification(section, m); break;
        // Section 2 holds local data and is skipped; handled starts out as success, so the loop
        // simply goes on.
        case 2: break;
        case 3: handled = read_grid(section, m); break;
        case 4: handled = read_product(section, m); break;
        case 5: handled = read_packing(section, m); break;
        case 6: handled = read_bitmap(section, m); break;
        case 7: handled = read_data(section, m, budget, fields, scratch); break;
        default: return std::unexpected(GribError::malformed("unknown section number"));
      }
      if (!handled) return std::unexpected(handled.error());
      s += length;
      if (s >= message_end) break;
      // The loop begins by comparing a four-byte tag, so four bytes must remain.
      if (size - s < 4) return std::unexpected(GribError::truncated(s));
    }
    // The next message starts where the header's length says, wherever the section loop stopped.
    pos = message_end;
  }
}

}  // namespace avrel::world::grib2
