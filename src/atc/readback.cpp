// Judging the pilot's read-back, by its classified elements or by its words,
// and the say-again request.

#include <avrel/atc/claim.hpp>
#include <avrel/atc/elapsed.hpp>
#include <avrel/atc/ground.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/number.hpp>

#include "text.hpp"

#include <cstdlib>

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
  if (const auto* a = e.get_if<llm::element::AltimeterInhg>()) {
    return ReadItem{"altimeter", std::to_string(a->value)};
  }
  if (const auto* l = e.get_if<llm::element::Altitude>()) {
    return ReadItem{"altitude", std::to_string(l->value)};
  }
  if (const auto* h = e.get_if<llm::element::Heading>()) {
    const unsigned d = h->value % 360U;
    return ReadItem{"heading", std::to_string(d == 0 ? 360U : d)};
  }
  if (const auto* f = e.get_if<llm::element::FrequencyKhz>()) {
    return ReadItem{"frequency", std::to_string(f->value)};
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

// The expected hold shorts: a taxi route may cross several runways ("16L 34C").
std::vector<std::string> expected_holds(std::string_view value) { return text::split_ws(value); }

bool holds_include(const AerodromeController& c, std::string_view expected, std::string_view read) {
  for (const auto& h : expected_holds(expected)) {
    const std::string want = normalise_designator(h);
    if (want == read || other_end_of_same_runway(c, want, read)) {
      return true;
    }
  }
  return false;
}

std::string correction(const AerodromeController& c, std::string_view item, const std::string& expected) {
  const bool es = c.language == Language::Spanish;
  if (item == "hold_short") {
    return hold_short_phrases(expected_holds(expected), c.language);
  }
  if (item == "runway") {
    return std::string(es ? "pista " : "runway ") + num::runway_designator(expected, c.language);
  }
  if (item == "qnh") {
    return num::qnh(text::u16_or_zero(expected), c.language);
  }
  if (item == "altimeter") {
    return es ? "altímetro " + num::digit_words(expected, c.language) : num::altimeter_inhg(text::u16_or_zero(expected));
  }
  if (item == "heading") {
    return std::string(es ? "rumbo " : "heading ") + num::digit_words(expected, c.language);
  }
  if (item == "frequency") {
    const auto khz = static_cast<std::uint32_t>(std::strtoul(expected.c_str(), nullptr, 10));
    return std::string(es ? "frecuencia " : "frequency ") + num::frequency(khz, false, c.language);
  }
  if (item == "altitude") {
    const auto feet = static_cast<std::uint32_t>(std::strtoul(expected.c_str(), nullptr, 10));
    return common::level_words(feet, c.aerodrome.transition_alt, c.language);
  }
  return std::string(es ? "código " : "squawk ") + num::squawk(text::u16_or_zero(expected), c.language);
}

}  // namespace

std::string hold_short_phrases(std::span<const std::string> designators, Language language) {
  const std::string_view lead = language == Language::Spanish ? "mantenga fuera de pista " : "hold short of runway ";
  std::string out;
  for (const auto& d : designators) {
    if (!out.empty()) {
      out += ", ";
    }
    out += lead;
    out += num::runway_designator(d, language);
  }
  return out;
}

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
    if (item->name == "hold_short" ? holds_include(c, found->second, item->value)
                                   : normalise_designator(found->second) == item->value) {
      continue;
    }
    ControllerResponse r = reply(c, "readback-incorrect", callsign, station);
    r.slots["correction"] = correction(c, item->name, found->second);
    // A level is corrected with the instruction's verb, as a controller repeats it.
    if (item->name == "altitude" && c.view.position) {
      const auto feet = static_cast<std::uint32_t>(std::strtoul(found->second.c_str(), nullptr, 10));
      r.slots[std::string(common::vertical_sense(feet, true, c.view.altitude_ft))] = text::flag();
    }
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
      const std::vector<std::string> values =
          name == "hold_short" ? expected_holds(value) : std::vector<std::string>{value};
      for (const auto& one : values) {
        const std::string want = normalise_designator(one);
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

void expire_readback(AerodromeController& c, std::uint32_t tuned_khz) {
  if (c.expected_readback.empty()) {
    return;
  }
  const bool late = !c.readback_since || common::elapsed_s(c.view.now, *c.readback_since) > kReadbackWindow_s;
  const bool left = tuned_khz != 0 && c.readback_khz != 0 && tuned_khz != c.readback_khz;
  if (late || left) {
    c.expected_readback.clear();
    c.readback_since.reset();
  }
}

void note_readback_answer(AerodromeController& c, const ControllerResponse& answer, std::uint32_t tuned_khz) {
  if (answer.template_id == "readback-correct") {
    c.expected_readback.clear();
    c.readback_since.reset();
  } else if (!answer.readback.empty()) {
    c.readback_khz = tuned_khz;
  }
}

}  // namespace avrel::atc::ground
