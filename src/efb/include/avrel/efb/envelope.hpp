#pragma once
// The wrappers the Orvane EFB puts around its answers: the success envelope
// of a session upload with its receipt (`Accepted`) and paging, and the body
// of a failing answer (`ErrorEnvelope`, whose `error` is an `ApiError` object
// or a plain text). All are read from JSON text and must be JSON objects; a
// key given twice in one object is refused.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "avrel/common/json/envelope.hpp"
#include "avrel/common/json/record.hpp"

namespace avrel::efb::client {

namespace json = avrel::common::json;

// The service's receipt for an uploaded session snapshot; every member
// defaults when missing (null is refused).
struct Accepted {
  std::string id;
  std::string status;
  std::string received_at;
  std::uint32_t events_stored = 0;
  std::uint32_t events_dropped = 0;
  bool operator==(const Accepted&) const = default;
};

using Page = json::Page;

// The body of a successful session upload. A `data` of null reads as absent.
struct UploadEnvelope {
  std::optional<Accepted> data;
  std::optional<Page> page;
  bool operator==(const UploadEnvelope&) const = default;
};

struct ApiError {
  std::string code;
  std::string message;
  bool operator==(const ApiError&) const = default;
};

// Either the service's code-and-message object or a plain text.
using ApiErrorBody = std::variant<ApiError, std::string>;

struct ErrorEnvelope {
  std::optional<ApiErrorBody> error;
  bool operator==(const ErrorEnvelope&) const = default;
};

// Readers of whole texts (white space around the value only).
json::Result<UploadEnvelope> read_envelope(std::string_view text);
json::Result<Accepted> read_accepted(std::string_view text);
json::Result<Page> read_page(std::string_view text);
json::Result<ErrorEnvelope> read_error_envelope(std::string_view text);
json::Result<ApiErrorBody> read_api_error_body(std::string_view text);

// Readers of a buffered value. An object that repeated a key is refused.
json::Result<ApiError> api_error_from_content(const json::Value& v);
json::Result<std::string> string_from_content(const json::Value& v);

// What a refusal says, from a failing answer's body: the message (else the
// code) trimmed, or the plain text trimmed; none when all are empty, the body
// cannot be read or has no `error`.
std::optional<std::string> refusal_message(std::string_view body);
// The same for an HTTP 403: the code first, then as refusal_message.
std::optional<std::string> refusal_detail(std::string_view body);

}  // namespace avrel::efb::client
