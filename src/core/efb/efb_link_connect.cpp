/*
 * Turns the EFB's filed flight plans into plans a controller can use, and runs the coroutine that
 * keeps them current. The text helpers read the loosely typed plan fields and report absent or
 * unusable text as unknown. to_controller_plan combines their results for one plan, and
 * plans_on_file filters and orders a whole list. connect checks the account first, then makes one
 * pass over the session queue, then reads the plans once per plan_period and passes the results to
 * the hooks. The link and its atomic connect_started flag are the shared state, and spawn_connect
 * uses that flag to start connect.
 */
#include "avrel/core/efb/efb_link_connect.hpp"

#include <algorithm>
#include <cmath>

#include "avrel/common/log.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/core/efb/efb_knowledge_store.hpp"
#include "avrel/core/link/runtime.hpp"
#include "avrel/efb/aerodrome_model.hpp"
#include "avrel/efb/answers.hpp"
#include "avrel/efb/answers_rules.hpp"
#include "avrel/efb/efb_cache.hpp"

namespace avrel::core::efb {

namespace logging = avrel::common::logging;
namespace client = avrel::efb::client;
using avrel::efb::EfbError;
using avrel::efb::EfbErrorKind;
using avrel::efb::FlightPlan;

namespace {

constexpr std::string_view CONNECT_TARGET = "AvrelCore::efb";

// Returns a view into the caller's text, so that text must outlive the result. Text made only of
// blanks gives an empty view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Changes only the ASCII letters a to z. Other bytes pass through untouched, whatever the locale.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view a, std::string_view b) { return upper(a) == upper(b); }

}  // namespace

// Keeps only the digits and needs exactly four of them, so "09:45" and "0945" both give {945,
// true}. The number is the clock reading and not a count of minutes. The flag is false when the
// last two digits are 60 or more: "1275" gives {1275, false}. Absent text or another digit count
// gives {0, false}, so callers must read the flag to tell that from a real "0000", which gives {0,
// true}.
std::pair<std::uint16_t, bool> hhmm_value(const std::optional<std::string>& text) {
  if (!text) return {0, false};
  std::string digits;
  for (char c : *text) {
    if (is_digit(c)) digits.push_back(c);
  }
  if (digits.size() != 4) return {0, false};
  const auto value = static_cast<std::uint16_t>(std::stoi(digits));
  return {value, value % 100 < 60};
}

namespace {

// All ASCII digits, read as one number no larger than `max`; leading zeros are
// part of the number, so the length of the text is no limit of its own.
std::optional<std::uint32_t> bounded_decimal(std::string_view digits, std::uint32_t max) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checking after each digit keeps value at or below max before the next multiplication. With
    // max 65535 the largest intermediate result is 655359, which fits in 32 bits however long the
    // text is. "00012" gives 12 and "65536" gives nothing.
    if (value > max) return std::nullopt;
  }
  return value;
}

}  // namespace

// The limit of 65535 is the largest value the 16-bit result can hold, so the final cast cannot
// lose anything. Surrounding blanks and one leading plus sign are accepted: " +180 " gives 180,
// while "++3" or "180 PAX" gives nothing.
std::optional<std::uint16_t> persons_on_board(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim(*text);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto value = bounded_decimal(t, 65535);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

// The letter picks the unit and the digits the amount. A and F count hundreds of feet, so "F350"
// gives 35000 and "a045" gives 4500. M and S count tens of metres, so "M0840" is 8400 m, about
// 27559 ft after rounding. Another letter, or text such as "VFR" with no digit in second place,
// gives nothing.
std::optional<std::int32_t> cruising_level_ft(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string t = upper(trim(*text));
  // Exactly one letter before the digits, and at least one digit after it.
  if (t.size() < 2 || is_digit(t.front()) || !is_digit(t[1])) return std::nullopt;
  // The limit of 9999 keeps the products below well inside 32 bits: at most 999900 ft for A and F,
  // and 99990 m before conversion for M and S.
  const auto number = bounded_decimal(std::string_view(t).substr(1), 9999);
  if (!number) return std::nullopt;
  const auto n = static_cast<std::int32_t>(*number);
  switch (t.front()) {
    case 'A':
    case 'F': return n * 100;
    case 'M':
    case 'S': return common::saturating_cast<std::int32_t>(std::round(n * 10 * feet_per_metre));
    default: return std::nullopt;
  }
}

// Only V and Z count as vfr. Other text that is present, even blank text, becomes ifr, while an
// absent field stays unknown.
std::optional<std::string> flight_rules_of(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string t = upper(trim(*text));
  return (t == "V" || t == "Z") ? std::string("vfr") : std::string("ifr");
}

// Builds the controller's view of one plan. Fields that cannot be read keep their default value
// with the matching known or valid flag unset, so a reader must test the flag before the number.
// Each hook is optional, and without aerodrome_name the name fields simply stay empty.
ControllerFlightPlan to_controller_plan(const FlightPlan& plan, const ConnectHooks& hooks) {
  ControllerFlightPlan c;
  c.destination = avrel::efb::model::upper_code(plan.destination_aerodrome);
  c.alternates = avrel::efb::model::alternate_codes(plan);
  c.departure = avrel::efb::model::upper_code(plan.departure_aerodrome);
  c.flight_rules = flight_rules_of(plan.flight_rules);
  if (hooks.aerodrome_name) {
    if (c.destination) c.destination_name = hooks.aerodrome_name(*c.destination);
    if (!c.alternates.empty()) c.first_alternate_name = hooks.aerodrome_name(c.alternates.front());
  }
  std::tie(c.off_block, c.off_block_valid) = hhmm_value(plan.departure_time);
  std::tie(c.total_eet, c.total_eet_valid) = hhmm_value(plan.total_eet);
  // A plan without the supplementary part is handled like one with an absent endurance field,
  // giving {0, false}.
  std::tie(c.endurance, c.endurance_valid) =
      hhmm_value(plan.supplementary ? plan.supplementary->endurance : std::optional<std::string>());
  if (const auto pob = persons_on_board(plan.supplementary ? plan.supplementary->persons_on_board
                                                           : std::optional<std::string>())) {
    c.persons_on_board_known = true;
    c.persons_on_board = *pob;
  }
  if (const auto level = cruising_level_ft(plan.cruising_level)) {
    c.cruising_level_known = true;
    c.cruising_level_ft = *level;
  }
  c.route_points = avrel::efb::model::route_points(plan);
  if (auto callsign = avrel::efb::model::airline_callsign(plan)) {
    // The designator is a view into callsign, so the hook must be asked before the string is moved
    // away. Without the hook, or when it does not know these first three characters, the plan
    // carries no airline callsign.
    const std::string_view designator = std::string_view(*callsign).substr(0, 3);
    if (hooks.airline_telephony_known && hooks.airline_telephony_known(designator)) c.airline_callsign = std::move(*callsign);
  }
  return c;
}

// Drops the plans marked flown or cancelled, ignoring case and surrounding blanks. A plan with no
// status, or with another one, stays on file.
std::vector<DatedPlan> plans_on_file(const std::vector<FlightPlan>& plans, const ConnectHooks& hooks) {
  std::vector<DatedPlan> out;
  for (const auto& plan : plans) {
    if (plan.status) {
      const auto status = trim(*plan.status);
      if (equals_ignoring_case(status, "flown") || equals_ignoring_case(status, "cancelled")) continue;
    }
    out.emplace_back(plan.updated_at, to_controller_plan(plan, hooks));
  }
  // Newest first, with undated plans at the end: updated_at values of 5, none and 9 come out as 9,
  // 5, none. The first test separates dated from undated plans, so the second compares two dates
  // or finds none. Equal dates keep the order of the list because the sort is stable.
  std::stable_sort(out.begin(), out.end(), [](const DatedPlan& a, const DatedPlan& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    return a.first && *a.first > *b.first;
  });
  return out;
}

void spawn_connect(const SharedLink& link, ConnectHooks hooks, const asio::any_io_executor& executor) {
  // The exchange sets the flag and reads its old value in one step, so even with simultaneous
  // calls only one of them spawns connect for this link.
  if (!link || link->connect_started.exchange(true)) return;
  runtime::spawn(executor, connect(link, std::move(hooks)));
}

// Takes link and hooks by value so that they live in the coroutine's frame across every wait. It
// returns only when the EFB refuses the key or the account; otherwise the plan loop runs without
// end.
asio::awaitable<void> connect(SharedLink link, ConnectHooks hooks) {
  account::AccountShared& account_record = hooks.account != nullptr ? *hooks.account : account::shared();
  auto greeting = avrel::efb::get_record<avrel::efb::AccountRule>(*link->client, "/v1/me");
  auto me = co_await std::move(greeting);
  if (me) {
    // The placeholder is for the log alone. The account record gets an empty optional for an empty
    // name, so readers can tell that there is none.
    const std::string name = me->display_name.empty() ? std::string("(no name)") : me->display_name;
    logging::info(CONNECT_TARGET, "Orvane EFB connected", {{"channel", "net"}, {"account", name}});
    // The status and the pilot's name read the account's name from here.
    account_record.write_link_state(me->display_name.empty() ? std::nullopt : std::optional<std::string>(me->display_name));
  } else {
    const std::string error = avrel::efb::describe_error(me.error());
    // A refusal ends the coroutine before the session queue and the plan loop. Any other error is
    // treated as passing, and both still run.
    if (me.error().kind == EfbErrorKind::KeyRejected || me.error().kind == EfbErrorKind::AccountRefused) {
      logging::warn(CONNECT_TARGET, "the Orvane EFB refused this key — the plugin carries on without the account's data",
                    {{"channel", "net"}, {"error", error}});
      co_return;
    }
    logging::warn(CONNECT_TARGET,
                  "the Orvane EFB did not answer — the plugin carries on without it, reads the account again every "
                  "few minutes, and the session statistics wait on this computer until it answers",
                  {{"channel", "net"}, {"error", error}});
  }
  auto first_pass = run_session_queue(link);
  co_await std::move(first_pass);

  auto& clock = link->clock();
  // Starting from the present time makes the first plan read happen at once instead of one period
  // later.
  auto next = clock.now();
  for (;;) {
    const auto now = clock.now();
    if (now < next) {
      auto wait = clock.sleep_for(next - now);
      co_await std::move(wait);
    }
    // Set before anything below can continue, since a skipped round would otherwise spin without
    // waiting. Taking the later of the two times drops missed rounds: with a period of 300 s, a
    // round due at 100 s but begun at 130 s is followed by one at 430 s, with no burst to catch
    // up.
    next = std::max(clock.now(), next) + plan_period;
    // Read again in every round, so a change of the setting takes effect at the next one without a
    // restart.
    if (!efb_data_enabled(*link->settings)) continue;
    const std::uint64_t now_s = link->now_s();
    auto read = client::list_all<FlightPlan>(*link->client, "/v1/flight-plans",
                                             [](avrel::common::json::Value&& v) {
                                               return avrel::efb::flight_plan_from_taken(std::move(v));
                                             });
    auto listed = co_await std::move(read);
    auto served = avrel::efb::with_cache_fallback<avrel::efb::FlightPlanListRule>(link->client->cache(), "flight-plans",
                                                                                 std::move(listed), now_s);
    // A failed round calls no hook, so the receiver is not sent an empty list in place of the
    // plans it already got. A successful read with no plans does send an empty list.
    if (!served) {
      const std::string error = avrel::efb::describe_error(served.error());
      logging::info(CONNECT_TARGET, "no flight plans from the Orvane EFB", {{"channel", "net"}, {"error", error}});
      continue;
    }
    auto on_file = plans_on_file(served->value, hooks);
    std::vector<std::string> codes;
    // The list is sorted newest first, so the limit picks the most recently updated plans. Codes
    // shared by several plans appear more than once.
    for (std::size_t i = 0; i < on_file.size() && i < plans_for_knowledge; ++i) {
      const auto& plan = on_file[i].second;
      if (plan.destination) codes.push_back(*plan.destination);
      codes.insert(codes.end(), plan.alternates.begin(), plan.alternates.end());
    }
    if (hooks.note_plan_aerodromes) {
      hooks.note_plan_aerodromes(std::move(codes));
    } else {
      efb_knowledge::note_plan_aerodromes(link->knowledge, std::move(codes));
    }
    logging::info(CONNECT_TARGET, "flight plans read from the Orvane EFB",
                  {{"channel", "net"}, {"read", served->value.size()}, {"on_file", on_file.size()}});
    // The plans are moved out here, so this must stay after the code collection and the log line
    // that use on_file.
    if (hooks.set_flight_plans) hooks.set_flight_plans(std::move(on_file));
  }
}

}  // namespace avrel::core::efb
