/*
 * Turns the parsed answer of a live poll into a PollAnswer, tolerating bad parts. The answer is
 * first read into a RawAnswer whose commands, cancel entries and transit arm stay raw JSON values,
 * and parse_poll_answer then converts these one at a time. Only a wrong outer shape fails the
 * call; an unreadable command or arm is logged and the rest is still delivered.
 */
#include "avrel/efb/wire_poll.hpp"

#include <cmath>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"
#include "avrel/common/log.hpp"
#include "avrel/common/saturating_cast.hpp"
#include "avrel/efb/records_time.hpp"

namespace avrel::efb::live {

namespace logging = avrel::common::logging;

namespace {

constexpr std::string_view log_target = "avrel_efb::live";

// A JSON value kept as it is, null meaning none.
struct OptAnyValue {
  using type = json::Value;
  // Missing and null both end as a null value, which is why parse_poll_answer tests transit with
  // is_null.
  static json::Status text(json::Reader& r, type& out) { return json::AnyValue::text(r, out); }
  static json::Status value(const json::Value& v, type& out) { return out = v, json::Status{}; }
  static void absent(type& out) { out = json::Value(); }
  static void write(json::Writer& w, const type& v) { w.value(v); }
};

// The command itself, by the command reader; the core never writes it back.
struct Request {
  using type = CommandRequest;
  // Buffers the value and hands it to the function below, so commands read from text and from a
  // value follow the same path.
  static json::Status text(json::Reader& r, type& out) {
    auto v = r.value();
    if (!v) return std::unexpected(v.error());
    return value(*v, out);
  }
  static json::Status value(const json::Value& v, type& out) {
    auto c = command_request_from_content(v);
    if (!c) return std::unexpected(c.error());
    out = std::move(*c);
    return {};
  }
  static void absent(type& out) { out = CommandRequest{}; }
  static void write(json::Writer& w, const type&) { w.null(); }
};

// No key is required, so an empty object is a valid answer with nothing to do.
inline constexpr auto raw_answer_table = json::record<RawAnswer>(
    "struct RawAnswer", json::field<&RawAnswer::commands, json::ValueList>("commands"),
    json::field<&RawAnswer::poll_ms, json::OptNumber>("pollMs"),
    json::field<&RawAnswer::server_time, json::OptText>("serverTime"),
    json::field<&RawAnswer::transit, OptAnyValue>("transit"),
    json::field<&RawAnswer::cancel, json::ValueList>("cancel"));

inline constexpr auto incoming_table = json::record<IncomingCommand>(
    "struct IncomingCommand", json::required_field<&IncomingCommand::id, json::PlainText>("id"),
    json::required_field<&IncomingCommand::created_at, json::PlainText>("createdAt"),
    json::field<&IncomingCommand::session_id, json::OptText>("sessionId"),
    json::required_field<&IncomingCommand::request, Request>("request"));

inline constexpr auto arm_table = json::record<TransitArm>(
    "struct TransitArm", json::required_field<&TransitArm::plan_id, json::PlainText>("planId"),
    json::required_field<&TransitArm::armed_at, json::PlainText>("armedAt"),
    json::field<&TransitArm::run_id, json::OptText>("runId"));

// Objects and arrays of the values in table order; `exact` arrays must hold
// every value ("struct X with N elements").
template <class R, std::size_t N>
json::Result<R> record_or_sequence(const json::Value& v, const json::RecordTable<R, N>& table, bool exact) {
  if (!v.is_object() && !v.is_array()) return std::unexpected(json::invalid_type_of(v, table.expected));
  // The record has N fields, so with exact set an IncomingCommand array of 3 values fails because
  // 4 are needed. RawAnswer is read without exact, so a short array is not refused here.
  if (exact && v.is_array() && v.as_array().size() < N) {
    return json::fail(json::invalid_length(v.as_array().size(), std::string(table.expected) + " with " +
                                                                      std::to_string(N) + " elements"));
  }
  return json::record_from_value(v, table);
}

}  // namespace

json::Result<RawAnswer> read_raw_answer(const json::Value& v) { return record_or_sequence(v, raw_answer_table, false); }
json::Result<IncomingCommand> read_incoming_command(const json::Value& v) {
  return record_or_sequence(v, incoming_table, true);
}
json::Result<TransitArm> read_transit_arm(const json::Value& v) { return record_or_sequence(v, arm_table, true); }

// Accepts 8 to 64 characters from ASCII letters, digits, hyphen and underscore. Cancel entries and
// the ids of unreadable commands must pass it before they are handed on.
bool is_command_id(std::string_view text) noexcept {
  if (text.size() < 8 || text.size() > 64) return false;
  for (const char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Entries that are not strings or not well-formed ids are skipped without a log line; order and
// repeats are kept.
std::vector<std::string> cancel_ids_from_values(const std::vector<json::Value>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (v.is_string() && is_command_id(v.as_string())) out.push_back(v.as_string());
  }
  return out;
}

// Missing, zero, negative, infinite and NaN values all give no interval. Others are rounded to the
// nearest integer, so 1499.6 becomes 1500, and the cast saturates for a double too large for 64
// bits.
std::optional<std::uint64_t> poll_ms_from(std::optional<double> value) noexcept {
  if (!value || !std::isfinite(*value) || *value <= 0.0) return std::nullopt;
  return common::saturating_cast<std::uint64_t>(std::round(*value));
}

json::Result<PollAnswer> parse_poll_answer(json::Value data) {
  auto raw = read_raw_answer(data);
  if (!raw) return std::unexpected(raw.error());
  PollAnswer out;
  out.poll_ms = poll_ms_from(raw->poll_ms);
  if (raw->server_time) out.server_time_ms = parse_rfc3339_ms(*raw->server_time);
  if (!raw->transit.is_null()) {
    // On failure out.transit stays unset, so apart from the log line a caller sees the same as
    // when no arm was sent.
    if (auto arm = read_transit_arm(raw->transit)) {
      out.transit = std::move(*arm);
    } else {
      logging::warn(log_target, "the transit arm could not be read",
                    {{"channel", "net"}, {"error", arm.error().message}});
    }
  }
  out.cancel_ids = cancel_ids_from_values(raw->cancel);
  out.commands.reserve(raw->commands.size());
  for (const auto& element : raw->commands) {
    auto command = read_incoming_command(element);
    if (command) {
      out.commands.push_back(std::move(*command));
      continue;
    }
    // A command may also come as an array, which has no keys to search, so one that fails in that
    // form is logged without an id.
    const json::Value* id = element.is_object() ? element.find("id") : nullptr;
    if (id != nullptr && id->is_string() && is_command_id(id->as_string())) {
      logging::warn(log_target, "a live command could not be read",
                    {{"channel", "net"}, {"error", command.error().message}, {"id", id->as_string()}});
      // Keeps the id so that the caller can still tell which command was not understood.
      out.unreadable_ids.push_back(id->as_string());
    } else {
      logging::warn(log_target, "a live command could not be read",
                    {{"channel", "net"}, {"error", command.error().message}});
    }
  }
  return out;
}

}  // namespace avrel::efb::live
