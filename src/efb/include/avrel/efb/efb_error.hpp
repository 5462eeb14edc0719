#pragma once
// The one error of every call to the Orvane EFB: a kind that callers decide
// by, the HTTP status when an answer of the service caused it, and the
// kind's payload. Its display form (`describe_error`) is fixed English.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::efb {

enum class EfbErrorKind : std::uint8_t {
  Unreachable,           // not sent, or no complete answer in time
  KeyRejected,           // 401
  AccountRefused,        // 403
  NotFound,              // 404
  Gone,                  // 410
  RequestRefused,        // 400, or our own refusal of a bad argument
  TooLarge,              // 413, or a request body over its cap
  UnsupportedMediaType,  // 415
  RateLimited,           // 429
  HttpStatus,            // any other status outside 200-299
  UnreadableAnswer,      // over its cap, not JSON, wrong shape, no data
  BadSessionId,
  ClientNotBuilt,
  QueueNotWritten,
};

struct EfbError {
  EfbErrorKind kind = EfbErrorKind::Unreachable;
  // The status of the answer that caused the error, when one did.
  std::optional<std::uint16_t> http_status;
  // The text payload: failure description, detail, message or id by kind.
  std::string text;
  // TooLarge: size and limit in bytes.
  std::uint64_t size = 0;
  std::uint64_t limit = 0;
  // RateLimited: seconds to wait.
  std::uint64_t retry_after_s = 0;
  // HttpStatus: the code (also in http_status).
  std::uint16_t status_code = 0;

  static EfbError unreachable(std::string description);
  static EfbError key_rejected();
  static EfbError account_refused(std::string detail);
  static EfbError not_found();
  static EfbError gone();
  static EfbError request_refused(std::string message);
  static EfbError too_large(std::uint64_t size, std::uint64_t limit);
  static EfbError unsupported_media_type();
  static EfbError rate_limited(std::uint64_t seconds);
  static EfbError http(std::uint16_t status);
  static EfbError unreadable(std::string description);
  static EfbError bad_session_id(std::string id);
  static EfbError client_not_built(std::string description);
  static EfbError queue_not_written(std::string description);

  bool operator==(const EfbError&) const = default;
};

// The kind's name as written in code ("RateLimited"), for logs and tests.
std::string_view kind_name(EfbErrorKind kind) noexcept;

// The error's text; also its display form in every log line and message.
std::string describe_error(const EfbError& error);

// Unreachable, RateLimited, HttpStatus and UnreadableAnswer: the failures
// after which what was read last may stand in for a fresh answer.
bool is_transient(const EfbError& error) noexcept;

}  // namespace avrel::efb
