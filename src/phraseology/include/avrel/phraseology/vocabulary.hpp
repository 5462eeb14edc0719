#pragma once
// The fixed English and Spanish words of single values: station names by
// region, facility words, greetings, deviations, approach types, circuit legs
// and the like. Keys are exact; an unknown key gives an empty text unless a
// function says otherwise.

#include <cstdint>
#include <string>
#include <string_view>

#include "avrel/phraseology/language.hpp"

namespace avrel::phraseology {

std::string station_name(std::string_view facility, std::string_view region, Language language);
// Unknown keys come back unchanged.
std::string facility_word(std::string_view key, Language language);
std::string compass_point_word(std::string_view key, Language language);
std::string ground_location_word(std::string_view key, Language language);
// Unknown keys give "activity" / "actividad".
std::string activity_word(std::string_view key, Language language);
std::string greeting_for_part_of_day(std::string_view key, Language language);
std::string controller_greeting(std::string_view key, Language language);
std::string cancellation_phrase(std::string_view key, Language language);
std::string cancel_target_phrase(std::string_view key, Language language);
std::string hold_entry_word(std::string_view key, Language language);
std::string feet_above_below(std::int32_t feet, Language language);
std::string glide_path_phrase(std::string_view key, Language language);
std::string track_phrase(std::string_view key, Language language);
// Unknown non-empty keys come back unchanged.
std::string approach_type_phrase(std::string_view key, Language language);
std::string approach_minima_word(std::string_view key);
std::string ils_category_phrase(std::string_view key, Language language);
std::string side_word(std::string_view key, Language language);
std::string surface_word(Language language);
std::string circuit_leg_phrase(std::string_view key, std::string_view region, Language language);
std::string circuit_leg_phrase_default(std::string_view key, Language language);
std::string traffic_position_phrase(std::string_view key, Language language);
std::string reason_phrase(std::string_view key, Language language);
std::string runway_condition_phrase(std::string_view key, Language language);

}  // namespace avrel::phraseology
