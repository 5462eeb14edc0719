#pragma once
// Field rules of the knowledge records, so that the envelope reader and the
// answer cache can carry them like any other rule of the JSON engine. The
// records read from text; a value tree is read through its text.

#include "avrel/common/json/record.hpp"
#include "avrel/efb/knowledge.hpp"
#include "avrel/efb/records_account.hpp"

namespace avrel::efb {

using AccountRule = json::Nested<account_table>;

struct KnowledgeRule {
  using type = AerodromeKnowledge;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = type{}; }
  static void write(json::Writer& w, const type& v) { write_aerodrome_knowledge(w, v); }
};

// The knowledge around a position is never stored, so it has no writer of
// its own: it is written as null.
struct NearbyRule {
  using type = NearbyKnowledge;
  static json::Status text(json::Reader& r, type& out);
  static json::Status value(const json::Value& v, type& out);
  static void absent(type& out) { out = type{}; }
  static void write(json::Writer& w, const type&) { w.null(); }
};

}  // namespace avrel::efb
