/*
 * Reads comma-separated procedure records and groups them into procedures, transitions and legs.
 * read_airport_procedures picks the lines whose type it knows, splits them into fields and passes
 * these to parse_leg_record, which checks one record and converts its values. The remaining
 * functions take a finished CifpProcedure and derive runway names, runway matches and fix names
 * from it.
 */
#include <avrel/navdata/cifp.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <array>
#include <cmath>

#include "line_reader.hpp"

namespace avrel::navdata::cifp {

namespace {

constexpr std::size_t CIFP_READ_BUFFER_BYTES = 8192;

bool is_ascii_letter(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Turns an empty field into no value, so callers need not test for empty strings.
std::optional<std::string> non_empty(std::string_view s) {
  return s.empty() ? std::nullopt : std::optional<std::string>(std::string(s));
}

// Reads a number given in tenths, with both range ends allowed. With a high of 360, "0875" gives
// 87.5 and "3600" gives 360, while "3601" gives no value.
std::optional<double> tenths_in(std::string_view s, double high) {
  const auto v = text::parse_double(s);
  if (!v || !std::isfinite(*v)) {
    return std::nullopt;
  }
  const double value = *v / 10.0;
  return value >= 0.0 && value <= high ? std::optional<double>(value) : std::nullopt;
}

}  // namespace

// Gives feet from either form: "FL180" becomes 18000 and "05000" becomes 5000. A bare "FL" has no
// value.
std::optional<std::int32_t> parse_altitude(std::string_view raw) {
  if (!text::is_valid_utf8(raw)) {
    return std::nullopt;  // cannot be a number either way
  }
  const std::string_view t = text::trim(raw);
  if (t.starts_with("FL")) {
    if (t.size() == 2) {
      return std::nullopt;
    }
    const auto level = text::parse_i32(t.substr(2));
    if (!level) {
      return std::nullopt;
    }
    // Widened before multiplying, since a level such as 30000000 fits 32 bits but its product does
    // not.
    const std::int64_t feet = static_cast<std::int64_t>(*level) * 100;
    if (feet > INT32_MAX || feet < INT32_MIN) {
      return std::nullopt;
    }
    return static_cast<std::int32_t>(feet);
  }
  return text::parse_i32(t);
}

// Needs at least 12 fields, a procedure name, a two-letter path terminator and a numeric sequence;
// otherwise the record is refused. Later fields are optional, and a bad value there usually leaves
// just that part of the leg unset.
std::optional<LegRecord> parse_leg_record(std::span<const std::string_view> f) {
  const std::size_t n = f.size();
  // Indexes past the end read as empty, so a short record cannot cause an access outside the span.
  auto field = [&](std::size_t i) { return i < n ? text::trim(f[i]) : std::string_view(); };
  if (n < 3 || field(2).empty()) {
    return std::nullopt;
  }
  const std::string_view pt = field(11);
  if (n < 12 || pt.size() != 2 || !is_ascii_letter(pt[0]) || !is_ascii_letter(pt[1])) {
    return std::nullopt;
  }
  const auto sequence = text::parse_u16(field(0));
  if (!sequence) {
    return std::nullopt;
  }
  LegRecord r;
  r.procedure_ident = std::string(field(2));
  r.route_type = std::string(field(1));
  r.transition_name = std::string(field(3));
  CifpLeg& leg = r.leg;
  leg.sequence = *sequence;
  leg.path_terminator = text::to_upper_ascii(pt);
  leg.fix = non_empty(field(4));
  leg.fix_region = non_empty(field(5));
  if (const std::string_view turn = field(9); !turn.empty() && (turn[0] == 'L' || turn[0] == 'R')) {
    leg.turn_direction = turn[0];
  }
  if (n >= 14) {
    leg.recommended_navaid = non_empty(field(13));
  }
  if (n >= 21) {
    leg.course_deg = tenths_in(field(20), 360.0);
  }
  if (n >= 22) {
    leg.distance_or_time = tenths_in(field(21), 1000.0);
  }
  // The first altitude decides whether there is a constraint at all; the descriptor then only
  // selects its kind, and an unknown or empty one means At.
  if (const auto a = n >= 24 ? parse_altitude(field(23)) : std::nullopt; a && !field(23).empty()) {
    using K = AltitudeConstraint::Kind;
    const std::string_view d = n >= 23 ? field(22) : std::string_view();
    if (d == "+") {
      leg.altitude = {K::AtOrAbove, *a, 0};
    } else if (d == "-") {
      leg.altitude = {K::AtOrBelow, *a, 0};
    } else if (d == "B") {
      // The two altitudes may come in either order: 14000 and 10000 give Between 10000 and 14000.
      // Without a readable second one, the first is taken as At.
      const auto b = n >= 25 && !field(24).empty() ? parse_altitude(field(24)) : std::nullopt;
      leg.altitude = b ? AltitudeConstraint{K::Between, std::min(*a, *b), std::max(*a, *b)}
                       : AltitudeConstraint{K::At, *a, 0};
    } else {
      leg.altitude = {K::At, *a, 0};
    }
  }
  if (n >= 27) {
    leg.speed_limit_kt = text::parse_u16(field(26));
  }
  return r;
}

// Procedures, transitions and legs keep the order in which they first appear; legs are not sorted
// by sequence. Unusable lines are passed over, but a read error discards everything gathered so
// far.
std::expected<std::vector<CifpProcedure>, IoError> read_airport_procedures(ByteReader& reader) {
  detail::LineReader lines(reader, CIFP_READ_BUFFER_BYTES);
  std::vector<CifpProcedure> out;
  std::string decoded;
  std::vector<std::string_view> fields;
  while (true) {
    auto next = lines.next();
    if (!next) {
      return std::unexpected(std::move(next.error()));
    }
    if (!*next) {
      return out;
    }
    std::string_view line = **next;
    if (!text::is_valid_utf8(line)) {
      // The line and its fields are views, so the decoded text must live outside this block; it
      // stays valid until the next line is decoded.
      decoded = text::decode_utf8_lossy(line);
      line = decoded;
    }
    // Trimming must come before the semicolon check below, because a line ending would hide the
    // semicolon.
    line = text::trim(line);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      continue;
    }
    const std::string_view type = line.substr(0, colon);
    ProcedureKind kind;
    if (type == "SID") {
      kind = ProcedureKind::Sid;
    } else if (type == "STAR") {
      kind = ProcedureKind::Star;
    } else if (type == "APPCH") {
      kind = ProcedureKind::Approach;
    } else {
      continue;
    }
    std::string_view body = line.substr(colon + 1);
    while (body.ends_with(';')) {
      body.remove_suffix(1);
    }
    fields.clear();
    // Empty fields are kept because parse_leg_record goes by position: "a,,b" gives three fields.
    while (true) {
      const std::size_t comma = body.find(',');
      fields.push_back(body.substr(0, comma));
      if (comma == std::string_view::npos) {
        break;
      }
      body = body.substr(comma + 1);
    }
    auto record = parse_leg_record(fields);
    if (!record) {
      continue;
    }
    // Kind is part of the key, so a SID and a STAR with the same name stay separate.
    auto proc = std::find_if(out.begin(), out.end(), [&](const CifpProcedure& p) {
      return p.kind == kind && p.ident == record->procedure_ident;
    });
    if (proc == out.end()) {
      // The route type comes from the first record of the procedure; those of later records are
      // not stored.
      out.push_back(CifpProcedure{record->procedure_ident, record->route_type, {}, kind});
      // push_back may move the elements, so the iterator is taken afresh.
      proc = out.end() - 1;
    }
    auto tr = std::find_if(proc->transitions.begin(), proc->transitions.end(),
                           [&](const CifpTransition& t) { return t.name == record->transition_name; });
    if (tr == proc->transitions.end()) {
      proc->transitions.push_back(CifpTransition{std::move(record->transition_name), {std::move(record->leg)}});
    } else {
      tr->legs.push_back(std::move(record->leg));
    }
  }
}

// Runway names are given without their prefix: "RW16L" becomes "16L".
std::vector<std::string> runway_transitions(const CifpProcedure& procedure) {
  std::vector<std::string> out;
  for (const CifpTransition& t : procedure.transitions) {
    if (t.name.starts_with("RW")) {
      out.push_back(t.name.substr(2));
    }
  }
  return out;
}

// A procedure without runway transitions applies to every runway. Otherwise a name ending in B
// also matches without it, so "RW16B" accepts both "16B" and "16".
bool knows_runway(const CifpProcedure& procedure, std::string_view runway) {
  const auto names = runway_transitions(procedure);
  if (names.empty()) {
    return true;
  }
  return std::any_of(names.begin(), names.end(), [&](const std::string& t) {
    std::string_view stripped = t;
    while (stripped.ends_with('B')) {
      stripped.remove_suffix(1);
    }
    return t == runway || stripped == runway || text::trim(t) == runway;
  });
}

// Compares in upper case only; parse_leg_record has already converted the legs it makes.
bool ends_at_fix(std::string_view pt) noexcept {
  static constexpr std::array<std::string_view, 9> FIX_ENDING{"IF", "TF", "CF", "DF", "RF", "AF", "HF", "HM", "HA"};
  return std::find(FIX_ENDING.begin(), FIX_ENDING.end(), pt) != FIX_ENDING.end();
}

// Lists each fix once, in order of first appearance, even when several transitions share it. Legs
// without a fix, or whose path terminator is not in the list above, add nothing.
std::vector<std::string> procedure_fix_names(const CifpProcedure& procedure) {
  std::vector<std::string> out;
  for (const CifpTransition& t : procedure.transitions) {
    for (const CifpLeg& leg : t.legs) {
      if (leg.fix && ends_at_fix(leg.path_terminator) && std::find(out.begin(), out.end(), *leg.fix) == out.end()) {
        out.push_back(*leg.fix);
      }
    }
  }
  return out;
}

}  // namespace avrel::navdata::cifp
