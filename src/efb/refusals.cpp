/*
 * Keeps a count of refusals together with the latest reason as a small JSON record. after_refusal
 * works out the next record from the stored one, and the other two functions read and write its
 * text.
 */
#include "avrel/efb/refusals.hpp"

#include <limits>

#include "avrel/common/json/record.hpp"
#include "avrel/efb/session_stats.hpp"
#include "records_text.hpp"
#include "wire_support.hpp"

namespace avrel::efb::queue {

namespace {
inline constexpr auto refusals_table = json::record<Refusals>(
    "struct Refusals", json::required_field<&Refusals::count, session::U32>("count"),
    json::required_field<&Refusals::reason, json::PlainText>("reason"));
}  // namespace

json::Result<Refusals> read_refusals(std::string_view text) { return wire::object_from_text(text, refusals_table); }

// Appends to `out` and leaves what is already there.
void write_refusals(const Refusals& r, std::string& out) {
  json::Writer w;
  w.begin_object();
  w.key("count");
  w.u64(r.count);
  w.key("reason");
  w.string(text::well_formed(r.reason));
  w.end_object();
  out += w.text();
}

Refusals after_refusal(const std::optional<Refusals>& stored, std::string_view reason) {
  Refusals next;
  next.count = 1;
  if (stored) {
    // The count stays at its maximum instead of wrapping to 0.
    next.count = stored->count == std::numeric_limits<std::uint32_t>::max() ? stored->count : stored->count + 1;
  }
  // Cut by characters and made well-formed, with no ellipsis added.
  next.reason = text::first_chars(reason, refusal_reason_limit);
  return next;
}

}  // namespace avrel::efb::queue
