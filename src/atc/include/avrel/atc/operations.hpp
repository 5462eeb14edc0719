#pragma once
// Approach-unit services the aerodrome controller also uses: the display name
// of an approach kind and the preferred published approach to a runway.

#include <avrel/navdata/cifp.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace avrel::atc {

struct PreferredApproach {
  std::string ident;
  std::string kind;  // ils, gls, rnav, loc, lda, vor, ndb, tacan
  std::int32_t altitude_ft = 0;
  friend bool operator==(const PreferredApproach&, const PreferredApproach&) = default;
};

namespace operations {

std::string approach_kind_name(std::string_view kind);
// A runway text as compared: "09" and "9" are one runway.
std::string without_leading_zeros(std::string_view s);
// By the first letter of a published approach ident; none for other letters.
std::optional<std::string_view> approach_kind_of_letter(char letter) noexcept;
std::optional<PreferredApproach> preferred_approach(std::span<const navdata::cifp::CifpProcedure> procedures,
                                                    std::string_view runway);

}  // namespace operations
}  // namespace avrel::atc
