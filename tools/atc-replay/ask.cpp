#include "ask.hpp"

#include <fmt/format.h>

#include <avrel/copilot/coach.hpp>
#include <avrel/copilot/picture_facts.hpp>
#include <avrel/core/responder/places.hpp>

namespace avrel::tools::replay {
namespace {

namespace responder = core::responder;

// The instructor's picture asks for the navaids within 80 NM, at most 8.
constexpr double ASK_NAVAID_RANGE_NM = 80.0;
constexpr std::size_t ASK_NAVAID_COUNT = 8;

void ask_append_lines(std::vector<std::string>& out, std::string_view tag, std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    out.push_back(fmt::format("{} {}", tag, text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> AskStep::ask(std::string_view text, responder::AtcResponder& responder,
                                      const copilot::coach::CoachState& state,
                                      const copilot::coach::CoachSample& sample,
                                      const copilot::facts::CoachContext& context, std::string_view pilot_name) {
  if (text.starts_with("metar ")) {
    const std::string_view raw = text.substr(6);
    auto decoded = navdata::decode_metar(raw);
    if (!decoded) return {fmt::format("METAR not understood: {}", raw)};
    metar_ = std::move(*decoded);
    return {fmt::format("METAR held {}", raw)};
  }
  copilot::facts::CoachContext c = context;
  {
    auto guard = responder.state.lock();
    if (guard && (*guard)->aerodrome) {
      const auto& controller = (*guard)->aerodrome->controller;
      c.aerodrome = copilot::facts::aerodrome_from_record(controller.aerodrome, sample.latitude_deg,
                                                          sample.longitude_deg);
      if (!controller.runway_in_use.empty()) {
        copilot::facts::set_runway_in_use(*c.aerodrome, controller.aerodrome, controller.runway_in_use);
      }
    }
  }
  if (sample.position_valid) {
    const auto navaids = responder::navaids_in_range(responder, sample.latitude_deg, sample.longitude_deg,
                                                     ASK_NAVAID_RANGE_NM, ASK_NAVAID_COUNT);
    c.navaids.clear();
    for (const auto& n : navaids) {
      c.navaids.push_back({n.ident, n.name, n.kind, static_cast<std::uint32_t>(std::max(n.frequency, 0)),
                           n.distance_nm, n.radial_deg, n.bearing_deg, n.has_dme});
    }
  }
  return ask_picture(text, state, sample, std::move(c), pilot_name);
}

std::vector<std::string> AskStep::ask_picture(std::string_view text, const copilot::coach::CoachState& state,
                                              const copilot::coach::CoachSample& sample,
                                              copilot::facts::CoachContext c, std::string_view pilot_name) {
  if (text.starts_with("metar ")) {
    const std::string_view raw = text.substr(6);
    auto decoded = navdata::decode_metar(raw);
    if (!decoded) return {fmt::format("METAR not understood: {}", raw)};
    metar_ = std::move(*decoded);
    return {fmt::format("METAR held {}", raw)};
  }
  if (metar_ && c.aerodrome && metar_->station == c.aerodrome->icao) c.metar = metar_;

  std::vector<std::string> out{fmt::format("ASK {}", text)};
  ask_append_lines(out, "FACTS", copilot::facts::build_facts(sample, c, state.tables, {}));
  const auto pilot = copilot::coach::pilot_name(pilot_name, std::nullopt);
  ask_append_lines(out, "PROMPT",
                   copilot::coach::system_prompt_in_language(
                       state, c.aircraft_type, c.tier,
                       pilot ? std::optional<std::string_view>(*pilot) : std::nullopt));
  return out;
}

}  // namespace avrel::tools::replay
