// Any bytes as the pilot's intercom words: recognised, answered, read for
// numbers and places, then turned into the call's Intent and slots. The first
// byte picks the kind when the words name none and the on-ground state; the
// Intent must read back from its JSON form unchanged.

#include <avrel/core/responder/radio_call.hpp>
#include <avrel/core/responder/radio_intent.hpp>
#include <avrel/llm/intent_json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace avrel::core::responder;
using radio_intent::DelegatedKind;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte is needed as the selector, so empty input has nothing to run.
  if (size < 1) {
    return 0;
  }
  const std::uint8_t selector = data[0];
  // The words start after the selector, so the fuzzer can change the choices without changing the
  // text.
  const std::string_view words(reinterpret_cast<const char*>(data + 1), size - 1);

  const radio_intent::RadioIntent heard = radio_intent::recognise(words);
  // Static, like the lists below, so it is built once and shared by later runs.
  static const std::vector<DelegatedKind> offered = {DelegatedKind::Taxi, DelegatedKind::ReadyForDeparture};
  (void)radio_intent::is_cancel_request(words);
  (void)radio_intent::says_cannot_use_radio(words);
  (void)radio_intent::choice_reply(words, offered, static_cast<std::uint8_t>(selector % 3));
  (void)radio_intent::altitude_in(words);
  (void)radio_intent::runway_in(words);
  static const std::vector<std::string> places = {"San Fernando", "Morón", "Ministro Pistarini (Ezeiza)"};
  (void)radio_intent::closest_place_name(words.substr(0, 256), places);
  static const std::vector<std::string> runways = {"05", "23", "11L"};
  (void)radio_call::runway_in_text(words, runways);
  (void)radio_call::approach_kind_word(words);

  radio_intent::DelegatedRequest request;
  // The topic heard decides the kind if it maps to one. Otherwise the remainder keeps the cast
  // value below DELEGATED_KIND_COUNT.
  request.kind = radio_intent::kind_of_topic(heard.topic)
                     .value_or(static_cast<DelegatedKind>(selector % radio_intent::DELEGATED_KIND_COUNT));
  // The remaining fields are copied just as they were recognised, so the request may combine
  // details that do not suit its kind.
  request.runway = heard.runway;
  request.destination = heard.destination;
  request.radial_navaid = heard.radial_navaid;
  request.altitude_ft = heard.altitude_ft;
  request.approach_kind = heard.approach_kind;
  request.cancel_target = heard.cancel_target;
  request.radial = heard.radial;
  request.local_flight = heard.local_flight;
  request.in_sight = heard.in_sight;
  request.with_startup = heard.startup_words;
  request.again = heard.again_words;

  // The words themselves as the callsign: outside text of any shape.
  const avrel::llm::Intent intent = radio_call::intent_from_radio_intent(request, words.substr(0, 64));
  // The text must parse before it is compared, so JSON that its own reader refuses aborts as well.
  const auto again = avrel::llm::intent::from_json_text(avrel::llm::intent::to_json(intent));
  if (!again || !(*again == intent)) {
    std::abort();
  }

  AerodromeSituation situation;
  situation.station = "San Fernando Tower";
  // Cuts by bytes, so a multi-byte UTF-8 character may be split at the end. Shorter input is taken
  // whole.
  situation.callsign = std::string(words.substr(0, 16));
  situation.runway_in_use = "23";
  situation.runways = runways;
  // Runs from 0 to 25,500 feet, while the distance below reaches about 36.4 nautical miles. Both
  // grow with the same byte, so they do not vary independently.
  situation.altitude_ft = static_cast<double>(selector) * 100.0;
  situation.distance_to_field_nm = static_cast<double>(selector) / 7.0;
  situation.direction_from_field = "north";
  // Any byte may arrive here, not just a letter, and one above 127 becomes negative where char is
  // signed.
  situation.atis_letter = static_cast<char>(selector);
  // The low three bits choose ground, first contact and language. A selector of 5 means on the
  // ground, not the first contact, and Spanish, with an altitude of 500 feet.
  situation.on_ground = (selector & 1) != 0;
  situation.first_contact = (selector & 2) != 0;
  const auto language = (selector & 4) != 0 ? avrel::phraseology::Language::Spanish
                                            : avrel::phraseology::Language::English;
  (void)radio_call::render_delegated_call(request, situation, words.substr(0, 8), language);
  (void)radio_call::classify_fallback_request(intent, situation);
  // The rendered call and the classification are not compared with anything; they only have to
  // finish.
  return 0;
}
