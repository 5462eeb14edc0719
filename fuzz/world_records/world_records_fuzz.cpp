// Every input goes through the knowledge card, the world-cache records and
// the release manifest. Whatever reads must write a form that reads back to
// the same record.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/common/manifest.hpp"
#include "avrel/efb/knowledge.hpp"
#include "avrel/world/records.hpp"
#include "avrel/world/records_search.hpp"

namespace json = avrel::common::json;

namespace {

// Reads the text as one record, writes it, reads the written form and compares the two. The read
// and write pointers share R, so a mismatched pair does not compile, and R needs an equality
// operator.
template <class R>
void round_trip(std::string_view text, json::Result<R> (*read)(json::Reader&), void (*write)(json::Writer&, const R&)) {
  json::Reader r(text);
  auto first = read(r);
  // Input that is refused, or that finish() turns down after the record, ends the check quietly,
  // since most random bytes are no record.
  if (!first || !r.finish()) return;
  json::Writer w;
  write(w, *first);
  json::Reader again(w.text());
  auto second = read(again);
  // From here on a refusal counts as a failure, because the text came from the writer itself.
  if (!second || !again.finish() || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Each call builds its own reader over the whole input, so a refusal by one record type leaves
  // the others untouched.
  round_trip(text, avrel::efb::read_aerodrome_knowledge, avrel::efb::write_aerodrome_knowledge);
  round_trip(text, avrel::world::read_volumes, avrel::world::write_volumes);
  round_trip(text, avrel::world::read_winds_aloft, avrel::world::write_winds_aloft);
  round_trip(text, avrel::world::read_taf, avrel::world::write_taf);
  round_trip(text, avrel::world::read_passage, avrel::world::write_passage);
  { json::Reader r(text); (void)avrel::efb::read_nearby_knowledge(r); }
  (void)avrel::world::read_search_response(text);
  (void)avrel::common::manifest::read_manifest(text);
  return 0;
}
