/*
 * Maps search requests, search answers and passages to and from JSON. The tables tie a struct
 * member to its key and rule, and the read and write functions run the shared record engine over
 * them. Passages are read and written through one table, so both directions agree on names and
 * order. The request is written by hand, as it is never read back here.
 */
#include "avrel/world/records_search.hpp"

#include "avrel/common/json/record.hpp"

namespace avrel::world {
namespace {

using json::field;
using json::PlainText;
using json::required_field;

inline constexpr auto result_table = json::record<SearchResult>(
    "struct SearchResult", field<&SearchResult::title, PlainText>("title"),
    field<&SearchResult::url, PlainText>("url"), field<&SearchResult::content, PlainText>("content"));

// Uses result_table as a template argument, so that table has to be defined first.
inline constexpr auto response_table = json::record<SearchResponse>(
    "struct SearchResponse", field<&SearchResponse::results, json::ListOf<result_table>>("results"));

inline constexpr auto passage_table = json::record<Passage>(
    "struct Passage", required_field<&Passage::title, PlainText>("title"),
    required_field<&Passage::domain, PlainText>("domain"), required_field<&Passage::url, PlainText>("url"),
    required_field<&Passage::excerpt, PlainText>("excerpt"));

}  // namespace

std::string write_search_request(const SearchRequest& request) {
  json::Writer w;
  w.begin_object();
  w.key("query");
  w.string(request.query);
  w.key("search_depth");
  w.string(request.search_depth);
  w.key("max_results");
  w.u64(request.max_results);
  w.key("include_domains");
  w.begin_array();
  // A null domain list is written as an empty array, so the key is present either way.
  if (request.include_domains != nullptr) {
    for (auto d : *request.include_domains) w.string(d);
  }
  w.end_array();
  w.key("include_domains_mode");
  w.string(request.include_domains_mode);
  w.key("include_answer");
  w.boolean(request.include_answer);
  w.key("include_raw_content");
  w.boolean(request.include_raw_content);
  w.key("include_images");
  w.boolean(request.include_images);
  w.end_object();
  return w.take();
}

json::Result<SearchResponse> read_search_response(std::string_view text) {
  return json::read_record_text(text, response_table);
}
json::Result<SearchResult> read_search_result(std::string_view text) {
  return json::read_record_text(text, result_table);
}

// Accepts an object or a positional array. For an array that is too short the error is rewritten:
// if the engine reports "excerpt" missing, its index 3 equals the number of elements given, and
// the message becomes an invalid length of 3. Other errors pass through unchanged.
json::Result<Passage> read_passage(json::Reader& r) {
  const bool positional = r.peek() == '[';
  // Taken before the read moves the reader on, so the length error points at the start of the
  // passage.
  const std::size_t start = r.offset();
  Passage out;
  auto s = json::read_record(r, passage_table, out);
  if (!s) {
    // A short positional passage names its length rather than a key.
    if (positional && s.error().message.starts_with("missing field")) {
      std::size_t given = 0;
      for (std::size_t i = 0; i < passage_table.size; ++i) {
        if (s.error().message == json::missing_field(passage_table.fields[i].key)) given = i;
      }
      return std::unexpected(r.error_at(json::invalid_length(given, "struct Passage with 4 elements"), start));
    }
    return std::unexpected(s.error());
  }
  return out;
}

json::Result<Passage> read_passage(std::string_view text) {
  json::Reader r(text);
  auto p = read_passage(r);
  if (!p) return p;
  // Done in this overload alone, because the reader overload may be in the middle of a longer
  // document.
  if (auto s = r.finish(); !s) return std::unexpected(s.error());
  return p;
}

void write_passage(json::Writer& w, const Passage& p) { json::write_record(w, passage_table, p); }

}  // namespace avrel::world
