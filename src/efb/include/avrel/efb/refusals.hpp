#pragma once
// The session queue's count of refusals of one queued session
// (efb-queue/<id>.refusals): how often the Orvane EFB refused it, and why the
// last time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/common/json/error.hpp"

namespace avrel::efb::queue {

namespace json = avrel::common::json;

struct Refusals {
  std::uint32_t count = 0;
  std::string reason;  // at most 400 characters
  bool operator==(const Refusals&) const = default;
};

inline constexpr std::size_t refusal_reason_limit = 400;

// The whole file's text; a JSON object holding both members.
json::Result<Refusals> read_refusals(std::string_view text);
// {"count":N,"reason":"..."}, compact.
void write_refusals(const Refusals& r, std::string& out);
// The record after one more refusal: the count goes up by one (from 1 when
// nothing readable was stored, stopping at 4294967295), the reason becomes
// the first 400 characters of the refusal's text.
Refusals after_refusal(const std::optional<Refusals>& stored, std::string_view reason);

}  // namespace avrel::efb::queue
