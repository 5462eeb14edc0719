// Judging the pilot's read-back, by its classified elements or by its words,
// and the say-again request.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>

#include "text.hpp"

namespace avrel::atc::ground {
namespace {

namespace num = phraseology::number;

struct ReadItem {
  std::string_view name;
  std::string value;
};

std::optional<ReadItem> item_of(const llm::ReadbackElement& e) {
  if (const auto* r = e.get_if<llm::element::Runway>()) {
    return ReadItem{"runway", normalise_designator(r->value)};
  }
  if (const auto* h = e.get_if<llm::element::HoldShort>()) {
    return ReadItem{"hold_short", normalise_designator(h->value)};
  }
  if (const auto* s = e.get_if<llm::element::Squawk>()) {
    return ReadItem{"squawk", std::to_string(s->value)};
  }
  if (const auto* q = e.get_if<llm::element::QnhHpa>()) {
    return ReadItem{"qnh", std::to_string(q->value)};
  }
  return std::nullopt;
}

// A hold short read back with the other end of the same runway is right.
bool other_end_of_same_runway(const AerodromeController& c, std::string_view expected, std::string_view read) {
  for (const auto& r : c.aerodrome.runways) {
    for (std::size_t e = 0; e < 2; ++e) {
      if (normalise_designator(r.ends[e].designator) == expected) {
        return normalise_designator(r.ends[1 - e].designator) == read;
      }
    }
  }
  return false;
}

std::string correction(const AerodromeController& c, std::string_view item, const std::string& expected) {
  const bool es = c.language == Language::Spanish;
  if (item == "hold_short") {
    return std::string(es ? "mantenga fuera de pista " : "hold short of runway ") +
           num::runway_designator(expected, c.language);
  }
  if (item == "runway") {
    return std::string(es ? "pista " : "runway ") + num::runway_designator(expected, c.language);
  }
  if (item == "qnh") {
    return num::qnh(text::u16_or_zero(expected), c.language);
  }
  return num::squawk(text::u16_or_zero(expected), c.language);
}

}  // namespace

std::optional<ControllerResponse> answer_readback(const AerodromeController& c,
                                                  std::span<const llm::ReadbackElement> elements,
                                                  std::string_view callsign, AerodromeStation station) {
  std::size_t checked = 0;
  for (const auto& e : elements) {
    const auto item = item_of(e);
    if (!item) {
      continue;
    }
    const auto found = c.expected_readback.find(item->name);
    if (found == c.expected_readback.end()) {
      continue;
    }
    ++checked;
    const std::string expected = normalise_designator(found->second);
    if (expected == item->value) {
      continue;
    }
    if (item->name == "hold_short" && other_end_of_same_runway(c, expected, item->value)) {
      continue;
    }
    ControllerResponse r = reply(c, "readback-incorrect", callsign, station);
    r.slots["correction"] = correction(c, item->name, found->second);
    return r;
  }
  if (checked == 0) {
    return std::nullopt;
  }
  return reply(c, "readback-correct", callsign, station);
}

std::optional<ControllerResponse> check_readback(const AerodromeController& c, std::string_view callsign,
                                                 AerodromeStation station, std::string_view transcript) {
  if (!c.expected_readback.empty()) {
    std::vector<std::string> words = text::split_ws(transcript);
    for (auto& w : words) {
      // Recognised speech punctuates ("squawk 2713, LV-ABC"): the comma is not part of the value.
      std::string_view v = w;
      while (!v.empty() && std::string_view(",.;:!?\"'()").find(v.back()) != std::string_view::npos) {
        v.remove_suffix(1);
      }
      while (!v.empty() && std::string_view(",.;:!?\"'()").find(v.front()) != std::string_view::npos) {
        v.remove_prefix(1);
      }
      w = normalise_designator(v);
    }
    for (const auto& [name, value] : c.expected_readback) {
      const std::string want = normalise_designator(value);
      if (want.empty()) {
        continue;  // nothing left to hear ("0", "00")
      }
      for (const auto& w : words) {
        if (w == want) {
          return reply(c, "readback-correct", callsign, station);
        }
      }
    }
  }
  if (parse_radial_report(transcript)) {
    return position_and_readiness(c, callsign, station, transcript);
  }
  const auto names = taxiway_names(c);
  if (claim::read_claims(transcript, names).empty()) {
    return std::nullopt;
  }
  return position_and_readiness(c, callsign, station, transcript);
}

ControllerResponse say_again(const AerodromeController& c, std::string_view callsign,
                             std::span<const std::string> elements, AerodromeStation station) {
  ControllerResponse r = reply(c, "say-again", callsign, station);
  if (!elements.empty()) {
    r.slots["element"] = phraseology::alphabet::spell(elements.front(), c.language);
  }
  return r;
}

}  // namespace avrel::atc::ground
