// SID choice, the overhead-join words and designator search.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/clearance.hpp>

#include <algorithm>
#include <array>

#include "text.hpp"

namespace avrel::atc::clearance {
namespace {

namespace cifp = navdata::cifp;

// Picks a departure procedure from the filed route and runway, sorts overhead-join calls by their
// words, and finds a runway designator in a list. For the departure, choose_sid first keeps the
// SIDs that know the runway, then tries the route against them by exact name, by letter prefix and
// by shared fix. The first test that matches ends the search, and sid_transition then looks for a
// transition along the same route. No state is kept between calls, and an empty optional means
// nothing matched.
bool by_name(const cifp::CifpProcedure* a, const cifp::CifpProcedure* b) { return a->ident < b->ident; }

}  // namespace

// Route order decides: the earliest route item that names a transition wins, whatever order the
// procedure lists them in.
std::optional<std::string> sid_transition(const cifp::CifpProcedure& sid, std::span<const std::string> route) {
  for (const auto& item : route) {
    for (const auto& t : sid.transitions) {
      const std::string_view name = text::trim(t.name);
      // Runway transitions are passed over, so the result is an enroute name or nothing.
      if (name.starts_with("RW")) {
        continue;
      }
      if (text::iequals(name, item)) {
        return std::string(name);
      }
    }
  }
  return std::nullopt;
}

std::optional<SidChoice> choose_sid(std::span<const cifp::CifpProcedure> procedures, std::string_view runway,
                                    std::span<const std::string> route) {
  std::vector<const cifp::CifpProcedure*> candidates;
  for (const auto& p : procedures) {
    if (p.kind == cifp::ProcedureKind::Sid && cifp::knows_runway(p, runway)) {
      candidates.push_back(&p);
    }
  }
  if (candidates.empty()) {
    return std::nullopt;
  }
  std::vector<std::string> items;
  for (const auto& raw : route) {
    std::string_view t = text::trim(raw);
    // Trailing slashes go before the comparison, so "ABC//" becomes "ABC" and a lone "/" becomes
    // empty and is dropped below.
    while (!t.empty() && t.back() == '/') {
      t.remove_suffix(1);
    }
    std::string item = text::upper(t);
    if (!item.empty() && item != "DCT") {
      items.push_back(std::move(item));
    }
  }
  if (items.empty()) {
    return std::nullopt;
  }
  auto answer = [&](const cifp::CifpProcedure* p) {
    return SidChoice{p->ident, sid_transition(*p, items)};
  };
  // The whole route is tried for exact names first, so an exact match late in the route beats a
  // prefix match near its start.
  for (const auto& item : items) {
    for (const auto* p : candidates) {
      if (text::iequals(item, p->ident)) {
        return answer(p);
      }
    }
  }
  for (const auto& item : items) {
    std::size_t n = 0;
    while (n < item.size() && text::is_alpha(item[n])) {
      ++n;
    }
    // Accepts three or more letters followed by a digit, at most seven characters in all.
    // "ABCDE3X" has n = 5 and gives the prefix "ABCDE", which also finds "ABCDE4"; "UA300" has n =
    // 2 and is refused.
    if (n > 2 && item.size() <= 7 && n < item.size() && text::is_digit(item[n])) {
      const std::string_view prefix(item.data(), n);
      std::vector<const cifp::CifpProcedure*> family;
      for (const auto* p : candidates) {
        if (text::upper(p->ident).starts_with(prefix)) {
          family.push_back(p);
        }
      }
      if (!family.empty()) {
        // Sorting makes the pick independent of the order in which the procedures were loaded.
        std::sort(family.begin(), family.end(), by_name);
        return answer(family.front());
      }
    }
  }
  // Only the first item of two to five letters or digits is tried as a fix. If no candidate SID
  // contains it, the search ends without trying later items.
  const auto fix = std::find_if(items.begin(), items.end(), [](const std::string& s) {
    return s.size() >= 2 && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](char c) { return text::is_alnum(c); });
  });
  if (fix == items.end()) {
    return std::nullopt;
  }
  std::vector<const cifp::CifpProcedure*> on_fix;
  for (const auto* p : candidates) {
    const auto names = cifp::procedure_fix_names(*p);
    if (std::any_of(names.begin(), names.end(), [&](const std::string& f) { return text::iequals(f, *fix); })) {
      on_fix.push_back(p);
    }
  }
  if (on_fix.empty()) {
    return std::nullopt;
  }
  std::sort(on_fix.begin(), on_fix.end(), by_name);
  return answer(on_fix.front());
}

std::optional<OverheadCall> overhead_call_words(std::string_view transcript) {
  const auto words = text::split_ws(claim::normalise(transcript));
  auto any = [&](std::initializer_list<std::string_view> list) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return std::find(list.begin(), list.end(), w) != list.end(); });
  };
  // Next to "initial", these words show that it is used as an adjective, as in "initial climb" or
  // "contacto inicial", and not as the reporting point.
  static constexpr std::array<std::string_view, 11> not_the_point = {
      "call", "climb", "nivel", "contact", "altitud", "ascenso", "llamada", "approach", "altitude", "contacto",
      "aproximacion"};
  auto excluded = [&](std::size_t k) {
    return std::find(not_the_point.begin(), not_the_point.end(), words[k]) != not_the_point.end();
  };
  bool initial = false;
  for (std::size_t i = 0; i < words.size() && !initial; ++i) {
    if (words[i] != "initial" && words[i] != "inicial") {
      continue;
    }
    // Both neighbours are checked, with bounds tests for the first and last word. One occurrence
    // that passes is enough, so an excluded "initial contact" does not hide a later plain
    // "initial".
    initial = !(i > 0 && excluded(i - 1)) && !(i + 1 < words.size() && excluded(i + 1));
  }
  // Break words outrank the request words below: with a valid "initial" the call is a Join,
  // without it a Break.
  if (any({"rompimiento", "rompiendo", "break"})) {
    return initial ? OverheadCall::Join : OverheadCall::Break;
  }
  if (!initial) {
    return any({"overhead"}) ? std::optional(OverheadCall::Join) : std::nullopt;
  }
  if (any({"pido", "request", "solicito", "requiero", "requesting", "requerimos", "solicitamos"})) {
    return OverheadCall::Join;
  }
  return OverheadCall::Initial;
}

// Zeros are stripped from the candidates only, so the target must arrive in upper case without a
// leading zero: "09l" matches "9L". The first match gives the index.
std::optional<std::size_t> normalise_runway_designator(std::span<const std::string> candidates,
                                                       std::string_view target) {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    std::string_view s = candidates[i];
    while (!s.empty() && s.front() == '0') {
      s.remove_prefix(1);
    }
    if (text::upper(s) == target) {
      return i;
    }
  }
  return std::nullopt;
}

}  // namespace avrel::atc::clearance
