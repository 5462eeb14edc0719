// The pilot's short answers while a delegated call is being handled: a
// cancel, "I can't use the radio", and which of the offered requests.

#include <avrel/core/responder/radio_intent.hpp>

#include <algorithm>
#include <string>

#include "tables.hpp"

namespace avrel::core::responder::radio_intent {
namespace {

ChoiceReply reply_for_kind(DelegatedKind kind, std::span<const DelegatedKind> offered) {
  const auto it = std::find(offered.begin(), offered.end(), kind);
  if (it != offered.end()) return choice::Chosen{static_cast<std::size_t>(it - offered.begin())};
  return choice::Named{kind};
}

}  // namespace

bool is_cancel_request(std::string_view words) {
  const std::string n = normalise_words(words);
  // "cancelá la aproximación" asks the controller to cancel something.
  if (detail::cancels_something(n)) return false;
  return topic_of(n) == RequestTopic::NoTopic && contains_any(n, table::cancel_phrases);
}

std::optional<std::string_view> says_cannot_use_radio(std::string_view words) {
  std::string cleaned = clean_words(words);
  // Cleaning split "can't" into "can t"; make the contraction whole again.
  std::size_t pos = 0;
  while ((pos = cleaned.find(" t ", pos)) != std::string::npos) {
    cleaned.replace(pos, 3, "'t ");
    pos += 3;
  }
  const std::string padded = " " + cleaned + " ";
  for (std::string_view phrase : table::cannot_use_radio) {
    if (contains_phrase(padded, phrase)) return phrase;
  }
  return std::nullopt;
}

ChoiceReply choice_reply(std::string_view words, std::span<const DelegatedKind> offered, std::uint8_t on_ground) {
  const std::string n = normalise_words(words);
  if (contains_any(n, table::none_words) && !contains_phrase(n, "no se")) return choice::Declined{};
  const RequestTopic topic = topic_of(n);
  if (const auto kind = kind_of_topic(topic)) return reply_for_kind(*kind, offered);
  if (on_ground <= 1) {
    if (topic == RequestTopic::RunwayMention) {
      return reply_for_kind(on_ground == 1 ? DelegatedKind::ReadyForDeparture : DelegatedKind::Inbound, offered);
    }
    if (topic == RequestTopic::Destination) {
      return reply_for_kind(on_ground == 1 ? DelegatedKind::Taxi : DelegatedKind::Clearance, offered);
    }
  }
  if (contains_any(n, table::second_words) && offered.size() >= 2) return choice::Chosen{1};
  if (contains_any(n, table::yes_words) && !offered.empty()) return choice::Chosen{0};
  return choice::Unclear{};
}

}  // namespace avrel::core::responder::radio_intent
