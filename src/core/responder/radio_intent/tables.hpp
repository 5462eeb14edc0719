#pragma once
// The phrase tables of the intercom words, as constant data (tables.cpp).
// Phrases are lower-case ASCII words: the words are folded before matching.

#include <avrel/core/responder/radio_intent.hpp>

#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace avrel::core::responder::radio_intent::table {

using WordPair = std::pair<std::string_view, std::string_view>;

// Recognition.
extern const PhraseTable relay;
extern const PhraseTable request_verbs;
extern const PhraseTable addressees;
extern const PhraseTable facilities;
extern const PhraseTable tower_words;
extern const PhraseTable ground_words;
extern const PhraseTable questions;
extern const PhraseTable obligations;
extern const PhraseTable polite_requests;
extern const PhraseTable transmit_words;
extern const PhraseTable in_sight;
extern const PhraseTable startup;
extern const PhraseTable again;
extern const PhraseTable rodaje_station;
extern const PhraseTable cancel_verbs;
extern const PhraseTable emergency_or_priority;
extern const PhraseTable approach_words;
extern const PhraseTable request_words;
extern const PhraseTable radial_fillers;

// Normalisation.
extern const std::span<const WordPair> word_variants;
extern const std::span<const WordPair> joined_repairs;

// Topic classification, by step.
extern const PhraseTable traffic_in_sight;
extern const PhraseTable emergency_topic;
extern const PhraseTable readback_topic;
extern const PhraseTable say_again_topic;
extern const PhraseTable radio_check_topic;
extern const PhraseTable acknowledge_topic;
extern const PhraseTable frequency_change_topic;
extern const PhraseTable close_plan_topic;
extern const PhraseTable startup_topic;
extern const PhraseTable touch_and_go_topic;
extern const PhraseTable runway_crossing_topic;
extern const PhraseTable zone_transit_topic;
extern const PhraseTable entry_words;
extern const PhraseTable downwind_topic;
extern const PhraseTable final_topic;
extern const PhraseTable vacated_topic;
extern const PhraseTable position_topic;
extern const PhraseTable position_at_topic;
extern const PhraseTable level_change_words;
extern const PhraseTable level_words;
extern const PhraseTable inbound_topic;
extern const PhraseTable taxi_topic;
extern const PhraseTable clearance_topic;
extern const PhraseTable clearance_not_takeoff;
extern const PhraseTable ready_topic;
extern const PhraseTable traffic_topic;
extern const PhraseTable qnh_topic;
extern const PhraseTable wind_topic;
extern const PhraseTable destination_topic_leads;
extern const PhraseTable runway_mention;

// Compound tests.
extern const PhraseTable squawk_not;
extern const PhraseTable squawk_words;
extern const PhraseTable squawk_code_words;
extern const PhraseTable pushback_not;
extern const PhraseTable pushback_words;
extern const PhraseTable own_ice_protection;
extern const PhraseTable deicing_words;

// Approach kinds.
extern const PhraseTable approach_under_way;
extern const PhraseTable approach_word;
extern const PhraseTable approach_articles;
extern const PhraseTable approach_without_kind;
struct KindWord {
  std::string_view word;
  std::string_view kind;
  bool strong;
};
extern const std::span<const KindWord> approach_kind_words;

// Place names and numbers.
extern const PhraseTable destination_leads;
extern const PhraseTable destination_stops;
extern const PhraseTable runway_keywords;

// Short answers.
extern const PhraseTable cancel_phrases;
extern const PhraseTable cannot_use_radio;
extern const PhraseTable none_words;
extern const PhraseTable second_words;
extern const PhraseTable yes_words;

// Local flight (substring test on the lower-cased words).
extern const PhraseTable local_flight;

}  // namespace avrel::core::responder::radio_intent::table

namespace avrel::core::responder::radio_intent::detail {
// A cancel verb with what it cancels (an emergency or priority, an approach,
// a request): the topic and the cancel answer read it alike.
bool cancels_something(std::string_view normalised) noexcept;
// The words of a text, split on ASCII white space.
std::vector<std::string_view> split_words(std::string_view text);
}  // namespace avrel::core::responder::radio_intent::detail
