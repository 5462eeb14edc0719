#include "unprompted_step.hpp"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

#include <avrel/core/responder/radar.hpp>
#include <avrel/core/responder/unprompted.hpp>

#include "say.hpp"

namespace avrel::tools::replay {

namespace responder = core::responder;

std::vector<std::string> unprompted_lines(responder::AtcResponder& r, const phraseology::Catalog& catalog,
                                          bool spanish) {
  using Call = std::optional<atc::ControllerResponse> (*)(responder::AtcResponder&);
  // The radar unit first, then the aerodrome's calls as the loop gathers them.
  static constexpr std::array<std::pair<std::string_view, Call>, 7> kCalls{{
      {"radar", &responder::radar::unprompted_radar_call},
      {"runway-change", &responder::unprompted_runway_change},
      {"go-around", &responder::unprompted_go_around},
      {"held-clearances", &responder::release_held_clearances},
      {"qnh", &responder::unprompted_qnh_update},
      {"traffic", &responder::unprompted_traffic_information},
      {"departure-handoff", &responder::departure_handoff},
  }};
  std::vector<std::string> out;
  for (const auto& [name, call] : kCalls) {
    if (auto response = call(r)) {
      out.push_back(std::string(name) + " | " + answer_line(r, catalog, response, "", spanish));
    }
  }
  if (out.empty()) out.emplace_back("none");
  return out;
}

}  // namespace avrel::tools::replay
