#pragma once
// Shared glue of the record sources: one record through its table, from a
// reader or a tree, and the log line of a list element left out.

#include <optional>
#include <string_view>

#include "avrel/common/json/record.hpp"

namespace avrel::efb::detail {

namespace json = avrel::common::json;

inline constexpr std::string_view log_target = "avrel_efb::client";

template <class R, std::size_t N>
json::Result<R> read_one(json::Reader& r, const json::RecordTable<R, N>& table) {
  R out{};
  if (auto s = json::read_record(r, table, out); !s) return std::unexpected(s.error());
  return out;
}

template <class R, std::size_t N>
std::optional<std::size_t> index_of(const json::RecordTable<R, N>& table, std::string_view key) noexcept {
  const std::size_t i = table.index_of(key);
  if (i == N) return std::nullopt;
  return i;
}

void log_skipped(const json::Error& e) noexcept;

}  // namespace avrel::efb::detail
