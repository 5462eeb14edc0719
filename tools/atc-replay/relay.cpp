/*
 * Turns the instructor's side of a radio call into printable text. recognise_line and
 * situation_line each print one structure as a row of name=value fields, with a dash for what is
 * absent. relay_call goes further: it builds a request from the script's fields, renders the
 * call's slots from the current aerodrome situation, turns the request into an intent and puts
 * that to the responder. The reply is printed through answer_line, so a relayed call is also noted
 * as an exchange.
 */
#include "relay.hpp"

#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/radio_call.hpp>
#include <avrel/core/responder/radio_intent.hpp>
#include <avrel/core/responder/situation.hpp>

#include <fmt/format.h>

#include <charconv>
#include <vector>

#include "say.hpp"
#include "script.hpp"

namespace avrel::tools::replay {
namespace {

namespace responder = core::responder;
namespace radio_intent = core::responder::radio_intent;
namespace radio_call = core::responder::radio_call;

// A dash for a missing value keeps the field in the line, so the output has the same fields on
// each run.
template <class T>
std::string relay_or_dash(const std::optional<T>& v) {
  return v ? fmt::format("{}", *v) : std::string("-");
}

template <class N>
std::expected<N, std::string> relay_number(std::string_view key, std::string_view value) {
  // from_chars stops at the first character it cannot use and reports overflow in ec, so both
  // checks are needed: "3000ft" leaves end short of the text, and 70000 does not fit the 16-bit
  // radial. An empty value fails too.
  N n{};
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (ec != std::errc() || end != value.data() + value.size()) {
    return std::unexpected(fmt::format("relay field {} needs a whole number, not \"{}\".", key, value));
  }
  return n;
}

}  // namespace

std::string recognise_line(std::string_view words) {
  const radio_intent::RadioIntent r = radio_intent::recognise(words);
  return fmt::format(
      "topic={} transmit={} station={} question={} facility={} runway={} altitude_ft={} destination={} "
      "approach={} cancel={} radial={} navaid={} local={} in_sight={} startup={} again={}",
      radio_intent::request_topic_name(r.topic), r.transmit, r.station, r.is_question ? 1 : 0,
      r.facility_named ? 1 : 0, relay_or_dash(r.runway), relay_or_dash(r.altitude_ft), relay_or_dash(r.destination),
      relay_or_dash(r.approach_kind), relay_or_dash(r.cancel_target), relay_or_dash(r.radial),
      relay_or_dash(r.radial_navaid), r.local_flight ? 1 : 0, r.in_sight ? 1 : 0, r.startup_words ? 1 : 0,
      r.again_words ? 1 : 0);
}

std::string situation_line(responder::AtcResponder& r) {
  const auto s = responder::aerodrome_situation(r);
  if (!s) return "none";
  std::vector<std::string> approaches;
  // Each pair becomes one "kind runway" string, because the join below needs a flat list.
  for (const auto& [kind, runway] : s->approaches) approaches.push_back(kind + " " + runway);
  return fmt::format(
      "station={} callsign={} spoken={} com1_station={} runway_in_use={} runways={} approaches={} type={} "
      "radar={} plan={} last={} altitude_ft={:.0f} distance_nm={:.1f} direction={} atis={} ground_frequency={} "
      "on_ground={} first_contact={} leg={}",
      s->station, s->callsign, s->spoken_callsign, s->com1_station, s->runway_in_use, fmt::join(s->runways, ","),
      fmt::join(approaches, ","), s->aircraft_type, relay_or_dash(s->radar_unit),
      s->plan_destination ? s->plan_destination->first : std::string("-"), relay_or_dash(s->last_template),
      s->altitude_ft, s->distance_to_field_nm, relay_or_dash(s->direction_from_field),
      s->atis_letter ? std::string(1, *s->atis_letter) : std::string("-"), s->has_ground_frequency ? 1 : 0,
      s->on_ground ? 1 : 0, s->first_contact ? 1 : 0, s->circuit_leg);
}

std::expected<RelayOutcome, std::string> relay_call(responder::AtcResponder& r, const phraseology::Catalog& catalog,
                                                    std::string_view text, bool spanish) {
  const auto words = script_words(text);
  if (words.empty()) return std::unexpected("relay needs the kind of call.");
  const auto kind = radio_intent::delegated_kind_named(words.front());
  if (!kind) return std::unexpected(fmt::format("relay does not know the call \"{}\".", words.front()));
  radio_intent::DelegatedRequest request;
  request.kind = *kind;
  // Word 0 was the kind, so the fields start at 1. They may come in any order, and a repeated
  // field overwrites the earlier one.
  for (std::size_t i = 1; i < words.size(); ++i) {
    const auto eq = words[i].find('=');
    if (eq == std::string_view::npos) return std::unexpected(fmt::format("relay field \"{}\" needs a value.", words[i]));
    const std::string_view key = words[i].substr(0, eq);
    // The value is all that follows the first equals sign. It may be empty for the text fields,
    // but not for the numbers.
    const std::string value(words[i].substr(eq + 1));
    if (key == "runway") {
      request.runway = value;
    } else if (key == "destination") {
      request.destination = value;
    } else if (key == "navaid") {
      request.radial_navaid = value;
    } else if (key == "approach") {
      request.approach_kind = value;
    } else if (key == "cancel") {
      request.cancel_target = value;
    } else if (key == "altitude_ft") {
      auto n = relay_number<std::uint32_t>(key, value);
      if (!n) return std::unexpected(n.error());
      request.altitude_ft = *n;
    } else if (key == "radial") {
      auto n = relay_number<std::uint16_t>(key, value);
      if (!n) return std::unexpected(n.error());
      request.radial = *n;
    } else if (key == "local" || key == "in_sight" || key == "startup" || key == "again") {
      // Only "1" switches a flag on; another value leaves it off without an error.
      const bool on = value == "1";
      (key == "local" ? request.local_flight
       : key == "in_sight" ? request.in_sight
       : key == "startup"  ? request.with_startup
                           : request.again) = on;
    } else {
      return std::unexpected(fmt::format("relay does not know the field \"{}\".", key));
    }
  }
  // Read after the fields have passed, so a mistyped line returns its error before the responder
  // is asked anything.
  const auto situation = responder::aerodrome_situation(r);
  // Having no aerodrome is an outcome to print, not an error in the script.
  if (!situation) return RelayOutcome{"-", "none | no aerodrome"};
  const auto language = spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  // The slots and the intent come from the same request and situation, so the printed call and the
  // one the controller answers agree.
  const atc::TextMap slots = radio_call::render_delegated_call(request, *situation, situation->aircraft_type, language);
  std::vector<std::string> parts;
  for (const auto& [k, v] : slots) parts.push_back(k + "=" + v);
  const llm::Intent intent = radio_call::intent_from_radio_intent(request, situation->callsign);
  // There is no transcript for a relayed call, so the heard text is empty here and in answer_line.
  const auto answer = responder::answer_call(r, intent, "");
  return RelayOutcome{fmt::format("{}", fmt::join(parts, ", ")), answer_line(r, catalog, answer, "", spanish)};
}

}  // namespace avrel::tools::replay
