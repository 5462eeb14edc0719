#pragma once
// The connect task of the EFB link: the account greeting, the first upload
// pass, then the pilot's flight plans every 300 s, each turned into the form
// in which the controller takes a filed plan and handed over newest first.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/core/efb/account.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/efb/records_flight_plan.hpp"

namespace avrel::core::efb {

inline constexpr std::chrono::seconds plan_period{300};
inline constexpr std::size_t plans_for_knowledge = 3;
inline constexpr double feet_per_metre = 3.280839895;

struct ControllerFlightPlan {
  std::vector<std::string> alternates;
  std::vector<std::string> other_codes;
  std::vector<std::string> route_points;
  std::optional<std::string> flight_rules;  // "ifr" or "vfr"
  std::optional<std::pair<std::string, std::string>> destination_name;
  std::optional<std::pair<std::string, std::string>> first_alternate_name;
  std::optional<std::string> airline_callsign;
  bool cruising_level_known = false;
  std::int32_t cruising_level_ft = 0;
  bool off_block_valid = false;
  std::uint16_t off_block = 0;
  bool total_eet_valid = false;
  std::uint16_t total_eet = 0;
  bool endurance_valid = false;
  std::uint16_t endurance = 0;
  bool persons_on_board_known = false;
  std::uint16_t persons_on_board = 0;
  bool flag_first = false;
  bool flag_second = true;
  std::optional<std::string> departure;
  std::optional<std::string> destination;
  bool operator==(const ControllerFlightPlan&) const = default;
};

using DatedPlan = std::pair<std::optional<std::string>, ControllerFlightPlan>;

// What the task reaches of the responder and the rest of the core. The
// responder is handed the plans through `set_flight_plans`.
struct ConnectHooks {
  std::function<std::optional<std::pair<std::string, std::string>>(std::string_view)> aerodrome_name;
  std::function<bool(std::string_view)> airline_telephony_known;
  std::function<void(std::vector<DatedPlan>)> set_flight_plans;
  std::function<void(std::vector<std::string>)> note_plan_aerodromes;  // the link's knowledge store when unset
  account::AccountShared* account = nullptr;  // the process's record when none
};

// The four-digit HHMM rule; none when not valid. (Value, valid.)
std::pair<std::uint16_t, bool> hhmm_value(const std::optional<std::string>& text);
std::optional<std::uint16_t> persons_on_board(const std::optional<std::string>& text);
std::optional<std::int32_t> cruising_level_ft(const std::optional<std::string>& text);
std::optional<std::string> flight_rules_of(const std::optional<std::string>& text);

ControllerFlightPlan to_controller_plan(const avrel::efb::FlightPlan& plan, const ConnectHooks& hooks);
// Skips flown and cancelled plans, converts the rest and sorts them newest first.
std::vector<DatedPlan> plans_on_file(const std::vector<avrel::efb::FlightPlan>& plans, const ConnectHooks& hooks);

asio::awaitable<void> connect(SharedLink link, ConnectHooks hooks);
// Starts the connect task once per link.
void spawn_connect(const SharedLink& link, ConnectHooks hooks, const asio::any_io_executor& executor);

}  // namespace avrel::core::efb
