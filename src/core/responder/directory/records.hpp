#pragma once
// The aerodrome record behind a directory entry, shared by the directory's sources.

#include <avrel/core/responder/directory.hpp>

#include <optional>
#include <string_view>

namespace avrel::core::responder::directory::detail {

// The world's own reader when it has one, else the scenery index; none without either.
std::optional<navdata::AptAirport> read_record(const DirectoryWorld& world, std::string_view ident);

}  // namespace avrel::core::responder::directory::detail
