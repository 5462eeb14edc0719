/*
 * Reads the JSON envelopes of EFB answers and draws a short text out of refusals. Each record has
 * a constexpr table that ties JSON names to members, and the read functions run a text through the
 * matching table. The error member may be a record or a bare string, which ErrorBodyRule settles.
 * refusal_message and refusal_detail both go through error_body, which turns an unreadable or
 * missing error into no value, so callers get either a text that is not blank or nothing.
 */
#include "avrel/efb/envelope.hpp"

#include "avrel/efb/records_flight_plan.hpp"
#include "avrel/efb/session_stats.hpp"
#include "wire_support.hpp"

namespace avrel::efb::client {

namespace {

inline constexpr auto accepted_table = json::record<Accepted>(
    "struct Accepted", json::field<&Accepted::id, json::PlainText>("id"),
    json::field<&Accepted::status, json::PlainText>("status"),
    json::field<&Accepted::received_at, json::PlainText>("receivedAt"),
    json::field<&Accepted::events_stored, session::U32>("eventsStored"),
    json::field<&Accepted::events_dropped, session::U32>("eventsDropped"));

inline constexpr auto page_object_table =
    json::record<Page>("struct Page", json::field<&Page::next_cursor, json::OptText>("nextCursor"));

// The tables for data and page are template arguments here, so they must be declared above this
// one.
inline constexpr auto upload_envelope_table = json::record<UploadEnvelope>(
    "struct Envelope", json::field<&UploadEnvelope::data, wire::OptObject<accepted_table>>("data"),
    json::field<&UploadEnvelope::page, wire::OptObject<page_object_table>>("page"));

inline constexpr auto api_error_table = json::record<ApiError>(
    "struct ApiError", json::field<&ApiError::code, json::PlainText>("code"),
    json::field<&ApiError::message, json::PlainText>("message"));

// The `error` member: buffered whole, then tried as an ApiError and as a text.
struct ErrorBodyRule {
  using type = std::optional<ApiErrorBody>;
  // The record is tried first and the plain string second. Both failures are dropped in favour of
  // one message, so the caller doesn't learn which member of a record was wrong.
  static json::Result<ApiErrorBody> from(const json::Value& v) {
    if (auto e = api_error_from_content(v)) return ApiErrorBody{std::move(*e)};
    if (auto s = string_from_content(v)) return ApiErrorBody{std::move(*s)};
    return json::fail("data did not match any variant of untagged enum ApiErrorBody");
  }
  // Reads the member from running text. Null clears the value and counts as success, which is why
  // read_api_error_body has to turn null away by itself.
  static json::Status text(json::Reader& r, type& out) {
    auto v = r.value();
    if (!v) return std::unexpected(v.error());
    if (v->is_null()) {
      out.reset();
      return {};
    }
    auto body = from(*v);
    // The value has already been consumed at this point, so the error carries the reader's offset
    // after it.
    if (!body) return std::unexpected(r.error_at(body.error().message, r.offset()));
    out = std::move(*body);
    return {};
  }
  static json::Status value(const json::Value& v, type& out) {
    if (v.is_null()) {
      out.reset();
      return {};
    }
    auto body = from(v);
    if (!body) return std::unexpected(body.error());
    out = std::move(*body);
    return {};
  }
  // A missing member ends up the same as an explicit null: no value.
  static void absent(type& out) { out.reset(); }
  static void write(json::Writer& w, const type& v) {
    if (!v) {
      w.null();
    } else if (const auto* e = std::get_if<ApiError>(&*v)) {
      json::write_record(w, api_error_table, *e);
    } else {
      w.string(std::get<std::string>(*v));
    }
  }
};

inline constexpr auto error_envelope_table = json::record<ErrorEnvelope>(
    "struct ErrorEnvelope", json::field<&ErrorEnvelope::error, ErrorBodyRule>("error"));

std::optional<std::string> non_empty_trimmed(std::string_view s) {
  const auto t = trim_unicode_space(s);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Gives up the reason for a failed read on purpose of its return type: bad JSON, a wrong shape and
// an absent error all become nullopt.
std::optional<ApiErrorBody> error_body(std::string_view body) {
  auto env = read_error_envelope(body);
  if (!env || !env->error) return std::nullopt;
  return std::move(env->error);
}

}  // namespace

json::Result<UploadEnvelope> read_envelope(std::string_view text) {
  return wire::object_from_text(text, upload_envelope_table);
}
json::Result<Accepted> read_accepted(std::string_view text) { return wire::object_from_text(text, accepted_table); }
json::Result<Page> read_page(std::string_view text) { return wire::object_from_text(text, page_object_table); }
json::Result<ErrorEnvelope> read_error_envelope(std::string_view text) {
  return wire::object_from_text(text, error_envelope_table);
}

json::Result<ApiErrorBody> read_api_error_body(std::string_view text) {
  json::Reader r(text);
  ErrorBodyRule::type out;
  // ErrorBodyRule accepts null and leaves the optional empty, and the dereference at the end needs
  // a value, so null is refused before the rule runs.
  if (r.peek() == 'n') return std::unexpected(r.invalid_type_here("struct ApiError or a string"));
  if (auto s = ErrorBodyRule::text(r, out); !s) return std::unexpected(s.error());
  // Finishing the reader after the value makes leftover text an error instead of ignoring it.
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return std::move(*out);
}

json::Result<ApiError> api_error_from_content(const json::Value& v) { return wire::object_from_value(v, api_error_table); }

json::Result<std::string> string_from_content(const json::Value& v) {
  if (!v.is_string()) return std::unexpected(json::invalid_type_of(v, "a string"));
  return v.as_string();
}

// Prefers the message and falls back to the code. With code "LIMIT" and a message of blanks the
// result is "LIMIT"; when both are blank there is no value.
std::optional<std::string> refusal_message(std::string_view body) {
  auto e = error_body(body);
  if (!e) return std::nullopt;
  if (const auto* api = std::get_if<ApiError>(&*e)) {
    if (auto m = non_empty_trimmed(api->message)) return m;
    return non_empty_trimmed(api->code);
  }
  return non_empty_trimmed(std::get<std::string>(*e));
}

// Takes the same two fields in the opposite order: the code wins, and the message is used only
// when the code is blank.
std::optional<std::string> refusal_detail(std::string_view body) {
  auto e = error_body(body);
  if (!e) return std::nullopt;
  if (const auto* api = std::get_if<ApiError>(&*e)) {
    if (auto c = non_empty_trimmed(api->code)) return c;
    return non_empty_trimmed(api->message);
  }
  return non_empty_trimmed(std::get<std::string>(*e));
}

}  // namespace avrel::efb::client
