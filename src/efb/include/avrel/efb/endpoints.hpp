/*
 * A compile-time table describes each call by verb, path, limits and the form of its answer, and
 * `verb_text` supplies the method name for a row's verb. The path alone does not identify a row:
 * "/v1/aerodrome-knowledge" appears both with and without an id, so a lookup has to compare verb,
 * path and `with_id` together.
 */
#pragma once
// Every endpoint of the Orvane EFB that the core calls, in one table: what
// the probe lists and the stand-in answers.

#include <array>
#include <chrono>
#include <cstddef>
#include <string_view>

#include "avrel/efb/client.hpp"

namespace avrel::efb::client {

// The texts are views that own nothing, so a row built elsewhere must point at storage that
// outlives it; the table's own rows use string literals.
struct Endpoint {
  Verb verb;
  std::string_view path;     // fixed part; `with_id` appends "/" + id
  bool with_id;
  std::string_view query;    // as documentation: the pairs the caller adds
  std::size_t body_cap;      // request body cap in bytes, 0 for none
  std::chrono::milliseconds timeout;
  std::string_view answer;
};

// The size is part of the type, so adding a row means raising 14: an extra row would not compile,
// while a size left too large would add rows with empty paths and zero timeouts.
inline constexpr std::array<Endpoint, 14> ENDPOINTS{{
    {Verb::Get, "/v1/me", false, "", 0, REQUEST_TIMEOUT, "envelope, data one Account"},
    {Verb::Get, "/v1/flight-plans", false, "limit=200, then cursor", 0, REQUEST_TIMEOUT, "pages of FlightPlan, 10 at most"},
    {Verb::Get, "/v1/aircraft", false, "limit=200, then cursor", 0, REQUEST_TIMEOUT, "pages of Aircraft, 10 at most"},
    {Verb::Get, "/v1/aerodrome-knowledge", true, "", 0, REQUEST_TIMEOUT, "envelope, data one AerodromeKnowledge"},
    {Verb::Get, "/v1/aerodrome-knowledge", false, "lat, lon, radiusNm, limit=10", 0, REQUEST_TIMEOUT,
     "envelope, data the knowledge around a position"},
    {Verb::Get, "/v1/ground-school", false, "", 0, REQUEST_TIMEOUT, "whole body, the ground-school course"},
    {Verb::Get, "/v1/plugin/credentials", false, "", 0, REQUEST_TIMEOUT, "whole body, the provider keys"},
    {Verb::Get, "/v1/plugin/messages", false, "limit=10", 0, REQUEST_TIMEOUT, "whole body, the messages"},
    {Verb::Post, "/v1/plugin/messages", true, "", 0, REQUEST_TIMEOUT, "status only (id + \"/read\")"},
    {Verb::Get, "/v1/transit-plans", true, "", 0, REQUEST_TIMEOUT, "envelope capped at 1000000 bytes, any data"},
    {Verb::Get, "/v1/transit-runs", true, "", 0, REQUEST_TIMEOUT, "envelope capped at 1000000 bytes, any data"},
    {Verb::Put, "/v1/plugin/transit-runs", true, "", 250'000, UPLOAD_TIMEOUT, "status only"},
    {Verb::Put, "/v1/plugin/live", false, "", 0, std::chrono::milliseconds{3'000}, "envelope, any data"},
    {Verb::Put, "/v1/plugin/sessions", true, "", SESSION_BODY_CAP, UPLOAD_TIMEOUT, "envelope, data one Accepted"},
}};

// PUT is the result for whatever is neither `Get` nor `Post`, so a new verb needs its own branch
// here or it would be shown as "PUT".
inline constexpr std::string_view verb_text(Verb v) noexcept {
  return v == Verb::Get ? "GET" : v == Verb::Post ? "POST" : "PUT";
}

}  // namespace avrel::efb::client
