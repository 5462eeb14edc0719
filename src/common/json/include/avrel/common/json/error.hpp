#pragma once
// A reading failure: one message, and for failures found in JSON text the
// place, shown as " at line L column C" behind the message.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>

namespace avrel::common::json {

struct Place {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Place&) const = default;
};

struct Error {
  std::string message;
  std::optional<Place> place;

  // The message with its place, as it appears in logs.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message), std::nullopt});
}

// The fixed texts that record readers share.
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected one of `a`, `b`" (or "there are no variants").
std::string unknown_variant(std::string_view name, const std::string_view* names, std::size_t count);

}  // namespace avrel::common::json
