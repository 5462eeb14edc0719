#pragma once
// The radio calls the instructor makes for the pilot, as the controller's
// side sees them: the spoken slots of the pilot's call, the call as an Intent
// the responder answers, the approach and runway to ask for, what the pilot
// owes after a controller message, and a relayed request read as a call.

#include <avrel/atc/common.hpp>
#include <avrel/core/responder/radio_intent.hpp>
#include <avrel/core/responder/situation.hpp>
#include <avrel/llm/intent.hpp>
#include <avrel/phraseology/language.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace avrel::core::responder {

class AtcResponder;

namespace radio_call {

using radio_intent::DelegatedKind;
using radio_intent::DelegatedRequest;

// --- Readings of a request ---------------------------------------------------------

// A request to transmit, in a record of its own.
struct Request {
  std::unique_ptr<DelegatedRequest> request;
};
// 3 take-off runway unknown, 14 runway to cross, 28 level, 30 position, 31 approach.
struct MissingDetail {
  std::uint8_t code = 0;
  friend bool operator==(const MissingDetail&, const MissingDetail&) = default;
};
struct Readback {
  friend bool operator==(const Readback&, const Readback&) = default;
};
struct Unsupported {
  friend bool operator==(const Unsupported&, const Unsupported&) = default;
};
struct Emergency {
  friend bool operator==(const Emergency&, const Emergency&) = default;
};
struct Unrecognised {
  friend bool operator==(const Unrecognised&, const Unrecognised&) = default;
};
struct UnresolvedPlace {
  std::string text;  // as the pilot said it
  friend bool operator==(const UnresolvedPlace&, const UnresolvedPlace&) = default;
};

using ApproachChoice = std::variant<Request, MissingDetail>;
using RequestReading =
    std::variant<Request, Readback, Unsupported, MissingDetail, Emergency, Unrecognised, UnresolvedPlace>;

inline constexpr std::uint8_t MISSING_TAKEOFF_RUNWAY = 3;
inline constexpr std::uint8_t MISSING_CROSSING_RUNWAY = 14;
inline constexpr std::uint8_t MISSING_LEVEL = 28;
inline constexpr std::uint8_t MISSING_POSITION = 30;
inline constexpr std::uint8_t MISSING_APPROACH = 31;

// Log texts, one line each, such as
//   Call(Planned { call: Taxi, runway: Some("27"), altitude_ft: None, ... })
//   NeedsDetail(Runway(Taxi))
std::string_view log_name(DelegatedKind kind) noexcept;  // "RadioCheck" ... "EntryRequest", "Cancel" ...
std::string log_text(const DelegatedRequest& planned);
std::string log_text(const MissingDetail& missing);
std::string log_text(const RequestReading& reading);

// --- What the pilot owes after a controller message ------------------------------------

enum class PilotReplyKind : std::uint8_t {
  RepeatRequest = 0,
  ReadbackWith,
  ReportPosition,
  ReportLater,
  ReportLevel,
  PilotAnswers,
  GenericReadback,
  NothingOwed,
};
struct PilotReply {
  PilotReplyKind kind = PilotReplyKind::NothingOwed;
  std::string template_id;  // ReadbackWith only
  friend bool operator==(const PilotReply&, const PilotReply&) = default;
};

// --- Vocabulary --------------------------------------------------------------------

// The aerodrome's runway a text names ("rwy 7" is "07"), as the list writes it.
std::optional<std::string> runway_in_text(std::string_view text, std::span<const std::string> runways);
// "ils", "loc", "vor", "ndb", "rnav", "visual", or none.
std::optional<std::string> approach_kind_word(std::string_view text);
ApproachChoice choose_approach_runway(std::optional<std::string_view> kind, std::optional<std::string_view> runway,
                                      bool in_sight, const AerodromeSituation& situation);
// "ILS 29, visual 11": the published approaches as the pilot hears them.
std::string approaches_text(const AerodromeSituation& situation, phraseology::Language language);
PilotReply pilot_reply_for_message(std::string_view message_id, bool readback_asked);

// The Intent the responder answers for a delegated request; `unrecognised`
// when the object does not read. The callsign rides as a sure slot.
llm::Intent intent_from_radio_intent(const DelegatedRequest& request, std::string_view callsign);

// A relayed request the language model (or the second reading) gave as an Intent.
RequestReading classify_pilot_request(const llm::Intent& intent, const AerodromeSituation& situation,
                                      std::optional<std::string_view> last_message_id, AtcResponder& responder);
RequestReading classify_fallback_request(const llm::Intent& intent, const AerodromeSituation& situation);

// The slots of the pilot's call, every value in spoken form.
atc::TextMap render_delegated_call(const DelegatedRequest& request, const AerodromeSituation& situation,
                                   std::string_view aircraft_words, phraseology::Language language);

}  // namespace radio_call
}  // namespace avrel::core::responder
