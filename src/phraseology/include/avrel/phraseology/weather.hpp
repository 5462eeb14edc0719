#pragma once
// Cloud layers and present-weather groups of a METAR, in words.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "avrel/phraseology/language.hpp"

namespace avrel::phraseology {

// Cover key "few", "scattered", "broken", "overcast" or "vertical_visibility";
// an empty text without a height or for any other key.
std::string cloud_layer_phrase(std::string_view cover, std::optional<std::int32_t> height_ft,
                               std::optional<std::string_view> cloud_type, Language language);
// One group as the report writes it ("-SHRA"); an empty text when it has no wording.
std::string weather_group_phrase(std::string_view group, Language language);

}  // namespace avrel::phraseology
