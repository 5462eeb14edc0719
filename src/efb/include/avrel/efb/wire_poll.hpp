#pragma once
// The answer to the live link's report (PUT /v1/plugin/live): the outline
// `RawAnswer` with each command and the transit arm kept as raw values, then
// every command and the arm read on their own so that one that cannot be
// read costs only itself. Each record is read from a parsed value, as an
// object or as an array of its values in table order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/error.hpp"
#include "avrel/common/json/value.hpp"
#include "avrel/efb/command_request.hpp"

namespace avrel::efb::live {

namespace json = avrel::common::json;

struct RawAnswer {
  std::vector<json::Value> commands;
  std::optional<double> poll_ms;
  std::optional<std::string> server_time;
  json::Value transit;  // null: no arm
  std::vector<json::Value> cancel;
};

struct IncomingCommand {
  std::string id;
  std::string created_at;
  std::optional<std::string> session_id;
  CommandRequest request;
  bool operator==(const IncomingCommand&) const = default;
};

struct TransitArm {
  std::string plan_id;
  std::string armed_at;
  std::optional<std::string> run_id;
  bool operator==(const TransitArm&) const = default;
};

struct PollAnswer {
  std::vector<IncomingCommand> commands;
  std::vector<std::string> unreadable_ids;
  std::optional<std::uint64_t> poll_ms;
  std::optional<std::int64_t> server_time_ms;
  std::optional<TransitArm> transit;
  std::vector<std::string> cancel_ids;
};

json::Result<RawAnswer> read_raw_answer(const json::Value& v);
json::Result<IncomingCommand> read_incoming_command(const json::Value& v);
json::Result<TransitArm> read_transit_arm(const json::Value& v);

// 8 to 64 bytes, each an ASCII letter or digit, '-' or '_'.
bool is_command_id(std::string_view text) noexcept;
// The strings among the values that have the command-id form, in order.
std::vector<std::string> cancel_ids_from_values(const std::vector<json::Value>& values);
// A usable `pollMs`: finite and above 0, rounded half away from zero,
// saturating; none otherwise.
std::optional<std::uint64_t> poll_ms_from(std::optional<double> value) noexcept;

// The whole answer's "data". Fails only when the outline cannot be read; a
// command or an arm that cannot be read is logged ("a live command could not
// be read", "the transit arm could not be read") and left out.
json::Result<PollAnswer> parse_poll_answer(json::Value data);

}  // namespace avrel::efb::live
