/*
 * Builds, names and words the errors of EFB calls. The factories set a kind plus the fields that
 * belong to it, and describe_error later reads those fields back by kind. A new kind therefore
 * needs a factory, a case in kind_name, a case in describe_error and a decision in is_transient.
 * The ground-school fetch schedule also branches on the kind and reads retry_after_s from a
 * RateLimited error.
 */
#include "avrel/efb/efb_error.hpp"

#include <utility>

#include <fmt/format.h>

namespace avrel::efb {

namespace {
// Fields other than the kind keep their default values, so a reader should look only at those its
// kind fills.
EfbError of(EfbErrorKind kind) {
  EfbError e;
  e.kind = kind;
  return e;
}
EfbError with_text(EfbErrorKind kind, std::string text) {
  EfbError e = of(kind);
  e.text = std::move(text);
  return e;
}
}  // namespace

EfbError EfbError::unreachable(std::string d) { return with_text(EfbErrorKind::Unreachable, std::move(d)); }
EfbError EfbError::key_rejected() { return of(EfbErrorKind::KeyRejected); }
EfbError EfbError::account_refused(std::string d) { return with_text(EfbErrorKind::AccountRefused, std::move(d)); }
EfbError EfbError::not_found() { return of(EfbErrorKind::NotFound); }
EfbError EfbError::gone() { return of(EfbErrorKind::Gone); }
EfbError EfbError::request_refused(std::string m) { return with_text(EfbErrorKind::RequestRefused, std::move(m)); }
// Keeps both numbers for the message: too_large(600, 500) is described as "the snapshot is 600
// bytes, over the 500 byte limit".
EfbError EfbError::too_large(std::uint64_t size, std::uint64_t limit) {
  EfbError e = of(EfbErrorKind::TooLarge);
  e.size = size;
  e.limit = limit;
  return e;
}
EfbError EfbError::unsupported_media_type() { return of(EfbErrorKind::UnsupportedMediaType); }
// The seconds do more than fill the message: schedule_after_fetch uses them, within its own
// bounds, as the wait before the next attempt.
EfbError EfbError::rate_limited(std::uint64_t seconds) {
  EfbError e = of(EfbErrorKind::RateLimited);
  e.retry_after_s = seconds;
  return e;
}
EfbError EfbError::http(std::uint16_t status) {
  EfbError e = of(EfbErrorKind::HttpStatus);
  // The same number goes into both fields; describe_error prints status_code, so setting
  // http_status alone would leave the message with the default.
  e.status_code = status;
  e.http_status = status;
  return e;
}
EfbError EfbError::unreadable(std::string d) { return with_text(EfbErrorKind::UnreadableAnswer, std::move(d)); }
EfbError EfbError::bad_session_id(std::string id) { return with_text(EfbErrorKind::BadSessionId, std::move(id)); }
EfbError EfbError::client_not_built(std::string d) { return with_text(EfbErrorKind::ClientNotBuilt, std::move(d)); }
EfbError EfbError::queue_not_written(std::string d) { return with_text(EfbErrorKind::QueueNotWritten, std::move(d)); }

// The views returned point at string literals, so they stay valid for the whole run and may be
// kept without a copy.
std::string_view kind_name(EfbErrorKind kind) noexcept {
  switch (kind) {
    case EfbErrorKind::Unreachable: return "Unreachable";
    case EfbErrorKind::KeyRejected: return "KeyRejected";
    case EfbErrorKind::AccountRefused: return "AccountRefused";
    case EfbErrorKind::NotFound: return "NotFound";
    case EfbErrorKind::Gone: return "Gone";
    case EfbErrorKind::RequestRefused: return "RequestRefused";
    case EfbErrorKind::TooLarge: return "TooLarge";
    case EfbErrorKind::UnsupportedMediaType: return "UnsupportedMediaType";
    case EfbErrorKind::RateLimited: return "RateLimited";
    case EfbErrorKind::HttpStatus: return "HttpStatus";
    case EfbErrorKind::UnreadableAnswer: return "UnreadableAnswer";
    case EfbErrorKind::BadSessionId: return "BadSessionId";
    case EfbErrorKind::ClientNotBuilt: return "ClientNotBuilt";
    case EfbErrorKind::QueueNotWritten: return "QueueNotWritten";
  }
  // Reached only by a value outside the listed enumerators. As the switch has no default, a
  // compiler can warn when a new kind is left without a case.
  return "Unknown";
}

// The stored text is passed to fmt as an argument and not as the format string, so braces in a
// server's message are printed as they stand.
std::string describe_error(const EfbError& e) {
  switch (e.kind) {
    case EfbErrorKind::Unreachable: return fmt::format("the Orvane EFB could not be reached: {}", e.text);
    case EfbErrorKind::KeyRejected:
      return "the Orvane EFB did not accept the key (HTTP 401) \u2014 it may have been rotated";
    case EfbErrorKind::AccountRefused: return fmt::format("the Orvane EFB refused this account (HTTP 403): {}", e.text);
    case EfbErrorKind::NotFound: return "the Orvane EFB has no such record (HTTP 404)";
    case EfbErrorKind::Gone: return "the pilot deleted this session in the Orvane EFB (HTTP 410)";
    case EfbErrorKind::RequestRefused: return fmt::format("the Orvane EFB refused the request (HTTP 400): {}", e.text);
    case EfbErrorKind::TooLarge: return fmt::format("the snapshot is {} bytes, over the {} byte limit", e.size, e.limit);
    case EfbErrorKind::UnsupportedMediaType: return "the Orvane EFB expects application/json (HTTP 415)";
    case EfbErrorKind::RateLimited:
      return fmt::format("the Orvane EFB rate limit was reached (HTTP 429); not before {} s", e.retry_after_s);
    case EfbErrorKind::HttpStatus: return fmt::format("the Orvane EFB answered HTTP {}", e.status_code);
    case EfbErrorKind::UnreadableAnswer:
      return fmt::format("the Orvane EFB answered something this client could not read: {}", e.text);
    case EfbErrorKind::BadSessionId:
      return fmt::format(
          "\"{}\" is not a session id: 3 to 128 characters of [A-Za-z0-9._-], starting with a letter or a digit",
          e.text);
    case EfbErrorKind::ClientNotBuilt: return fmt::format("the Orvane EFB client could not be built: {}", e.text);
    case EfbErrorKind::QueueNotWritten: return fmt::format("the Orvane EFB queue could not be written: {}", e.text);
  }
  return "the Orvane EFB call failed";
}

// True for the kinds a later attempt may get past without a change to the request or the key.
// HttpStatus counts whatever its number is, so a status that must not be retried needs a kind of
// its own. NotFound, Gone and the refusals are final here.
bool is_transient(const EfbError& e) noexcept {
  return e.kind == EfbErrorKind::Unreachable || e.kind == EfbErrorKind::RateLimited ||
         e.kind == EfbErrorKind::HttpStatus || e.kind == EfbErrorKind::UnreadableAnswer;
}

}  // namespace avrel::efb
