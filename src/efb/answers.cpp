/*
 * Adapts the aerodrome and nearby knowledge readers to a pair of rules that accept either JSON
 * text or an already parsed value. The value path writes the value back to text and reads that, so
 * both paths go through the same reader and accept the same records.
 */
#include "avrel/efb/answers.hpp"

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"

namespace avrel::efb {

namespace {
template <class T, class Read>
json::Status read_into(json::Reader& r, T& out, Read read) {
  auto got = read(r);
  if (!got) return std::unexpected(std::move(got.error()));
  // Assigned only after the read succeeds, so a failure leaves the caller's old value in place.
  out = std::move(*got);
  return {};
}

template <class T, class Read>
json::Status read_value_into(const json::Value& v, T& out, Read read) {
  json::Writer w;
  w.value(v);
  const std::string text = w.take();
  json::Reader r(text);
  if (auto s = read_into(r, out, read); !s) return s;
  return r.finish();
}
}  // namespace

json::Status KnowledgeRule::text(json::Reader& r, type& out) {
  return read_into(r, out, [](json::Reader& in) { return read_aerodrome_knowledge(in); });
}
json::Status KnowledgeRule::value(const json::Value& v, type& out) {
  return read_value_into(v, out, [](json::Reader& in) { return read_aerodrome_knowledge(in); });
}
json::Status NearbyRule::text(json::Reader& r, type& out) {
  return read_into(r, out, [](json::Reader& in) { return read_nearby_knowledge(in); });
}
json::Status NearbyRule::value(const json::Value& v, type& out) {
  return read_value_into(v, out, [](json::Reader& in) { return read_nearby_knowledge(in); });
}

}  // namespace avrel::efb
