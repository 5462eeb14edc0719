// Approach kinds and the preferred published approach to a runway.

#include <avrel/atc/common.hpp>
#include <avrel/atc/operations.hpp>

#include <algorithm>
#include <array>
#include <tuple>

namespace avrel::atc::operations {
namespace {

namespace cifp = navdata::cifp;

// The position in the list is the rank, and lower is better: ils is 0 and tacan is 7. An unknown
// kind gets 8 and sorts last.
int kind_priority(std::string_view kind) noexcept {
  static constexpr std::array<std::string_view, 8> order = {"ils", "gls", "rnav", "loc", "lda", "vor", "ndb", "tacan"};
  const auto it = std::find(order.begin(), order.end(), kind);
  return static_cast<int>(it - order.begin());
}

// An empty string counts as blank too, because there is no character to fail the test.
bool blank(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

}  // namespace

// Turns "09L" into "9L" for comparing. It neither trims nor changes case, so both sides must
// already agree in those respects.
std::string without_leading_zeros(std::string_view s) {
  while (!s.empty() && s.front() == '0') {
    s.remove_prefix(1);
  }
  return std::string(s);
}

// A kind not listed is returned unchanged, not refused.
std::string approach_kind_name(std::string_view kind) {
  if (kind == "ils") return "ILS";
  if (kind == "loc") return "LOC";
  if (kind == "vor") return "VOR";
  if (kind == "ndb") return "NDB";
  if (kind == "gls") return "GLS";
  if (kind == "lda") return "LDA";
  if (kind == "rnav") return "RNAV";
  if (kind == "tacan") return "TACAN";
  return std::string(kind);
}

// Several letters share one kind, so the kind alone does not give the letter back. Only capital
// letters match.
std::optional<std::string_view> approach_kind_of_letter(char letter) noexcept {
  switch (letter) {
    case 'B': return "loc";
    case 'D': return "vor";
    case 'H': return "rnav";
    case 'I': return "ils";
    case 'J': return "gls";
    case 'L': return "loc";
    case 'N': return "ndb";
    case 'P': return "rnav";
    case 'Q': return "ndb";
    case 'R': return "rnav";
    case 'S': return "vor";
    case 'T': return "tacan";
    case 'V': return "vor";
    case 'X': return "lda";
    default: return std::nullopt;
  }
}

// Gathers each approach to the runway that has a usable first altitude, then picks the best by
// kind and ident. No candidate gives an empty result.
std::optional<PreferredApproach> preferred_approach(std::span<const cifp::CifpProcedure> procedures,
                                                    std::string_view runway) {
  const std::string r = without_leading_zeros(runway);
  std::vector<PreferredApproach> candidates;
  for (const auto& p : procedures) {
    if (p.ident.empty()) {
      continue;
    }
    const auto kind = approach_kind_of_letter(p.ident.front());
    if (!kind) {
      continue;
    }
    const auto named = common::runway_of_approach_ident(p.ident);
    // Both sides lose their leading zeros, so "9" finds an approach to "09". An approach without
    // transitions has no legs to take an altitude from.
    if (!named || without_leading_zeros(*named) != r || p.transitions.empty()) {
      continue;
    }
    // Transitions without a name first, each group in the procedure's order.
    std::vector<const cifp::CifpTransition*> ordered;
    for (const auto& t : p.transitions) {
      if (blank(t.name)) {
        ordered.push_back(&t);
      }
    }
    for (const auto& t : p.transitions) {
      if (!blank(t.name)) {
        ordered.push_back(&t);
      }
    }
    std::optional<std::int32_t> altitude;
    // Kept apart from the altitude, because a constraint can end the search without giving a
    // usable value.
    bool decided = false;
    for (const auto* t : ordered) {
      for (const auto& leg : t->legs) {
        using K = cifp::AltitudeConstraint::Kind;
        const K k = leg.altitude.kind;
        if (k != K::At && k != K::AtOrAbove && k != K::Between) {
          continue;
        }
        // The first constraint of these three kinds settles the matter even when its value is out
        // of range. With 400 ft first and 3000 ft on a later leg, the search stops at 400, no
        // altitude is set and the approach is dropped.
        decided = true;
        if (leg.altitude.feet >= 500 && leg.altitude.feet <= 18000) {
          altitude = leg.altitude.feet;
        }
        break;
      }
      if (decided) {
        break;
      }
    }
    if (altitude) {
      candidates.push_back(PreferredApproach{p.ident, std::string(*kind), *altitude});
    }
  }
  if (candidates.empty()) {
    return std::nullopt;
  }
  // Kind rank decides first, so an ILS beats an RNAV approach. Within a kind the ident decides, so
  // I27-Y comes before I27-Z, and the result does not depend on the order of the data.
  const auto best = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    return std::tuple(kind_priority(a.kind), a.kind, a.ident, a.altitude_ft) <
           std::tuple(kind_priority(b.kind), b.kind, b.ident, b.altitude_ft);
  });
  return *best;
}

}  // namespace avrel::atc::operations
