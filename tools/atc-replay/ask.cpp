/*
 * Answers a question in the replay by building the facts and the system prompt as tagged lines. A
 * text that starts with "metar " is decoded and kept in the step instead, so it must come before
 * the questions that need it. The kept report is the only state that outlives a call.
 */
#include "ask.hpp"

#include <fmt/format.h>

#include <avrel/copilot/coach.hpp>

namespace avrel::tools::replay {
namespace {

void ask_append_lines(std::vector<std::string>& out, std::string_view tag, std::string_view text) {
  // "a\nb\n" gives two lines: the newline at the end adds no empty third one.
  while (!text.empty()) {
    const auto end = text.find('\n');
    out.push_back(fmt::format("{} {}", tag, text.substr(0, end)));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<std::string> AskStep::ask_picture(std::string_view text, const copilot::coach::CoachState& state,
                                              const copilot::coach::CoachSample& sample,
                                              copilot::facts::CoachContext c, std::string_view pilot_name) {
  if (text.starts_with("metar ")) {
    const std::string_view raw = text.substr(6);
    auto decoded = navdata::decode_metar(raw);
    // A report that does not decode leaves the one held before in place.
    if (!decoded) return {fmt::format("METAR not understood: {}", raw)};
    metar_ = std::move(*decoded);
    return {fmt::format("METAR held {}", raw)};
  }
  // The report joins only a context whose aerodrome is its station. c is a copy, so the caller's
  // context stays unchanged.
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
