#pragma once
// The reference search's records: the request body sent to the web-search
// service, its answer, and the passages kept in the world cache.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/common/json/reader.hpp"
#include "avrel/common/json/writer.hpp"

namespace avrel::world {

namespace json = avrel::common::json;

// The sites a search is restricted to, always in this order.
inline constexpr std::array<std::string_view, 20> reference_sites = {
    "anac.gob.ar",       "ais.anac.gob.ar",  "argentina.gob.ar",     "faa.gov",          "ecfr.gov",
    "icao.int",          "skybrary.aero",    "easa.europa.eu",       "weather.gov",      "aviationweather.gov",
    "dgac.gob.cl",       "dinacia.gub.uy",   "dinac.gov.py",         "decea.mil.br",     "anac.gov.br",
    "corpac.gob.pe",     "aerocivil.gov.co", "inac.gob.ve",          "enaire.es",        "seguridadaerea.gob.es",
};

struct SearchRequest {
  std::string_view query;
  std::string_view search_depth = "basic";
  std::uint8_t max_results = 4;
  const std::array<std::string_view, 20>* include_domains = &reference_sites;
  std::string_view include_domains_mode = "filter";
  bool include_answer = false;
  bool include_raw_content = false;
  bool include_images = false;
};

struct SearchResult {
  std::string title;
  std::string url;
  std::string content;
  bool operator==(const SearchResult&) const = default;
};

struct SearchResponse {
  std::vector<SearchResult> results;
  bool operator==(const SearchResponse&) const = default;
};

struct Passage {
  std::string title;
  std::string domain;
  std::string url;
  std::string excerpt;
  bool operator==(const Passage&) const = default;
};

// The request body: all eight keys in order, compact.
std::string write_search_request(const SearchRequest& request);
// Whole answer bodies (white space around the value only).
json::Result<SearchResponse> read_search_response(std::string_view text);
json::Result<SearchResult> read_search_result(std::string_view text);
// One passage at the reader's position; every field is required.
json::Result<Passage> read_passage(json::Reader& r);
json::Result<Passage> read_passage(std::string_view text);
void write_passage(json::Writer& w, const Passage& p);

}  // namespace avrel::world
