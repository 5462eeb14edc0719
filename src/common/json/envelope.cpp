/*
 * Holds a list's elements as untyped trees, so one that does not fit its record can fail later by
 * itself, while malformed JSON still fails the whole list.
 */
#include "avrel/common/json/envelope.hpp"

namespace avrel::common::json {

Status ValueList::text(Reader& r, type& out) {
  // On failure `out` keeps the elements read so far plus a last unfilled one.
  return read_list(r, out, [](Reader& reader, Value& element) -> Status {
    auto v = reader.value();
    if (!v) return std::unexpected(v.error());
    element = std::move(*v);
    return {};
  });
}

Status ValueList::value(const Value& v, type& out) {
  if (!v.is_array()) return std::unexpected(invalid_type_of(v, "a sequence"));
  out = v.as_array();
  return {};
}

Status ValueList::take(Value& v, type& out) {
  if (!v.is_array()) return std::unexpected(invalid_type_of(v, "a sequence"));
  // Reached only for an array, so a mismatch leaves both `v` and `out` untouched.
  out = std::move(v.as_array());
  return {};
}

void ValueList::write(Writer& w, const type& v) {
  w.begin_array();
  for (const auto& e : v) w.value(e);
  w.end_array();
}

std::optional<std::string> next_cursor(const std::optional<Page>& page) {
  if (!page || !page->next_cursor || page->next_cursor->empty()) return std::nullopt;
  return page->next_cursor;
}

}  // namespace avrel::common::json
