#pragma once
// Pieces the language-model clients share: reading an answer body as JSON,
// token counts, elapsed milliseconds and the HTTP client they build.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <avrel/common/http/client.hpp>
#include <avrel/common/json/reader.hpp>
#include <avrel/common/json/value.hpp>
#include <avrel/llm/llm_model.hpp>

namespace avrel::llm::detail {

// An answer body read once, for both its text and its usage counts.
using ReadBody = std::expected<common::json::Value, common::json::Error>;

inline ReadBody read_json(std::string_view body) { return common::json::parse(body); }

// A count that is a non-negative integer; 0 for anything else or a missing one.
inline std::uint64_t count_of(const common::json::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return 0;
  const common::json::Value* v = object->find(key);
  if (v == nullptr || !v->is_number()) return 0;
  const auto& n = v->as_number();
  return n.form == common::json::Number::Form::u64 ? n.u : 0;
}

inline const std::string* string_at(const common::json::Value* object, std::string_view key) {
  if (object == nullptr || !object->is_object()) return nullptr;
  const common::json::Value* v = object->find(key);
  return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

inline std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point since) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
  if (ms <= 0) return 0;
  return ms > 0xFFFFFFFFLL ? 0xFFFFFFFFU : static_cast<std::uint32_t>(ms);
}

inline std::string transport_text(const common::http::Error& e) {
  if (!e.message.empty()) return e.message;
  switch (e.kind) {
    case common::http::Error::Kind::Timeout: return "the request timed out";
    case common::http::Error::Kind::Cancelled: return "the request was cancelled";
    default: return "the request failed";
  }
}

// One UTF-8 sequence at the start of `text`: its scalar value (or -1 when it
// is malformed) and its length in bytes (at least 1).
inline std::int32_t decode_first(std::string_view text, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(text[0]);
  length = 1;
  if (b0 < 0x80) return b0;
  std::size_t need = 0;
  std::int32_t cp = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
  } else {
    return -1;
  }
  if (text.size() < need + 1) return -1;
  for (std::size_t k = 1; k <= need; ++k) {
    const auto b = static_cast<unsigned char>(text[k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  length = need + 1;
  return cp;
}

}  // namespace avrel::llm::detail
