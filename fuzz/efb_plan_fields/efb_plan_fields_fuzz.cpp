// Each field reader takes any text: a level is known only with one letter
// before at most 9999, and then lies in range; persons on board fit 16 bits
// and read back from their own digits; a whole plan read from the same text
// as JSON converts without fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/core/efb/efb_link_connect.hpp"
#include "avrel/efb/records_flight_plan.hpp"

namespace efb = avrel::core::efb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> field(text);

  if (const auto level = efb::cruising_level_ft(field)) {
    // F9999 is the highest: 999,900 ft.
    if (*level < 0 || *level > 999'900) std::abort();
  }
  if (const auto pob = efb::persons_on_board(field)) {
    if (efb::persons_on_board(std::optional<std::string>(std::to_string(*pob))) != pob) std::abort();
  }
  const auto [hhmm, valid] = efb::hhmm_value(field);
  if (valid && (hhmm > 9999 || hhmm % 100 >= 60)) std::abort();
  if (const auto rules = efb::flight_rules_of(field); !rules || (*rules != "vfr" && *rules != "ifr")) std::abort();

  if (auto value = avrel::common::json::parse(text)) {
    if (auto plan = avrel::efb::flight_plan_from_taken(std::move(*value))) {
      const efb::ControllerFlightPlan c = efb::to_controller_plan(*plan, {});
      if (c.alternates.size() > 2 || (c.cruising_level_known && c.cruising_level_ft < 0)) std::abort();
    }
  }
  return 0;
}
