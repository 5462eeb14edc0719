// Log texts of a relayed request's reading and of the call planned for it,
// in the same one-line record forms as the intent's own log text.

#include <avrel/core/responder/radio_call.hpp>

#include <array>

#include <avrel/llm/enum_texts.hpp>

#include <fmt/format.h>

namespace avrel::core::responder::radio_call {
namespace {

// The kind names the log shows; two differ from the phrase tables' names
// (Entry, RequestCancel), which the replay's scripts keep using.
constexpr std::array<std::string_view, radio_intent::DELEGATED_KIND_COUNT> kLogNames = {
    "RadioCheck",  "Startup",        "Taxi",        "ReadyForDeparture", "Inbound",        "Downwind",
    "Final",       "TrafficInformation", "Qnh",     "Wind",              "Clearance",      "TouchAndGo",
    "LevelChange", "Vacated",        "RunwayCrossing", "ZoneTransit",    "PositionReport", "CloseFlightPlan",
    "Approach",    "Pushback",       "Deicing",     "Squawk",            "FrequencyChange", "EntryRequest",
    "Cancel",      "SayAgain",       "Wilco",       "Roger"};

std::string text_of(const std::optional<std::string>& t) {
  return t ? "Some(" + llm::quoted_log_text(*t) + ")" : std::string("None");
}
template <class I>
std::string text_of(const std::optional<I>& n) {
  return n ? fmt::format("Some({})", *n) : std::string("None");
}
std::string_view text_of(bool b) { return b ? "true" : "false"; }

struct Reading {
  std::string operator()(const Request& r) const {
    // A reading always carries its request; an empty one plans no call.
    return r.request ? "Call(" + log_text(*r.request) + ")" : std::string("Unsupported");
  }
  std::string operator()(const Readback&) const { return "ReadBack"; }
  std::string operator()(const Unsupported&) const { return "Unsupported"; }
  std::string operator()(const MissingDetail& m) const { return "NeedsDetail(" + log_text(m) + ")"; }
  std::string operator()(const Emergency&) const { return "Emergency"; }
  std::string operator()(const Unrecognised&) const { return "NotARadioCall"; }
  std::string operator()(const UnresolvedPlace& p) const { return "UnknownPlace(" + llm::quoted_log_text(p.text) + ")"; }
};

}  // namespace

std::string_view log_name(DelegatedKind kind) noexcept {
  const auto i = static_cast<std::size_t>(kind);
  return i < kLogNames.size() ? kLogNames[i] : std::string_view("Roger");
}

std::string log_text(const DelegatedRequest& planned) {
  return fmt::format(
      "Planned {{ call: {}, runway: {}, altitude_ft: {}, destination: {}, local: {}, approach: {}, in_sight: {}, "
      "startup: {}, again: {}, radial: {}, navaid: {}, cancel: {} }}",
      log_name(planned.kind), text_of(planned.runway), text_of(planned.altitude_ft), text_of(planned.destination),
      text_of(planned.local_flight), text_of(planned.approach_kind), text_of(planned.in_sight),
      text_of(planned.with_startup), text_of(planned.again), text_of(planned.radial), text_of(planned.radial_navaid),
      text_of(planned.cancel_target));
}

std::string log_text(const MissingDetail& missing) {
  switch (missing.code) {
    case MISSING_LEVEL: return "Level";
    case MISSING_POSITION: return "Position";
    case MISSING_APPROACH: return "Approach";
    default: break;
  }
  // Any other code is the kind of call that needs its runway.
  return "Runway(" + std::string(log_name(static_cast<DelegatedKind>(missing.code))) + ")";
}

std::string log_text(const RequestReading& reading) { return std::visit(Reading{}, reading); }

}  // namespace avrel::core::responder::radio_call
