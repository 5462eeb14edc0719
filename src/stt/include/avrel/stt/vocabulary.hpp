#pragma once
// What the pilot may say at the present place. The ATC responder fills it; the
// normaliser and the hint builder only read it for the length of one call.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace avrel::stt {

struct Vocabulary {
  std::optional<std::string> callsign;  // absent when the responder knows none
  std::set<std::string> runways;        // both designators of every runway (09, 27L)
  std::set<std::string> taxiways;       // taxiway names of the aerodrome
  // Three word sets the responder leaves empty today; the hints take what they hold.
  std::set<std::string> other_words_1;
  std::set<std::string> other_words_2;
  std::set<std::string> other_words_3;
  std::set<std::uint32_t> frequencies_khz;  // the aerodrome's frequencies
  std::set<std::string> other_words_4;      // also left empty by the responder
  std::set<std::string> aerodromes_in_range;  // ident and short name of nearby aerodromes
};

}  // namespace avrel::stt
