#pragma once
// The record of what one pilot transmission asks for: its kind (one of 47) and
// the values heard in it, each carried in a Slot with the confidence of
// whoever extracted it. Plain values: copies are deep, nothing refers outside.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace avrel::llm {

// One extracted value. The confidence always lies within 0.0 to 1.0: the
// constructor clamps it (NaN counts as 0).
template <class T>
struct Slot {
  T value{};
  float confidence = 0.8F;

  Slot() = default;
  Slot(T v, float c) : value(std::move(v)), confidence(clamp_confidence(c)) {}

  static constexpr float clamp_confidence(float c) noexcept {
    if (!(c >= 0.0F)) {
      return 0.0F;  // below zero, and NaN
    }
    return c > 1.0F ? 1.0F : c;
  }

  bool operator==(const Slot&) const = default;
};

// A value read without a confidence of its own.
inline constexpr float default_confidence = 0.8F;

using TextSlot = Slot<std::string>;
using CharSlot = Slot<char32_t>;  // one Unicode scalar value
using BoolSlot = Slot<bool>;
using U8Slot = Slot<std::uint8_t>;
using U16Slot = Slot<std::uint16_t>;
using U32Slot = Slot<std::uint32_t>;
using I32Slot = Slot<std::int32_t>;

template <class T>
using OptSlot = std::optional<Slot<T>>;
using OptText = OptSlot<std::string>;
using OptChar = OptSlot<char32_t>;
using OptBool = OptSlot<bool>;
using OptU8 = OptSlot<std::uint8_t>;
using OptU16 = OptSlot<std::uint16_t>;
using OptU32 = OptSlot<std::uint32_t>;
using OptI32 = OptSlot<std::int32_t>;

// ---------------------------------------------------------------------------
// Read-back items: one plain value each, no confidence of their own.

enum class ReadbackElementKind : std::uint8_t {
  runway,
  taxiway,
  hold_short,
  altitude,
  heading,
  frequency_khz,
  squawk,
  qnh_hpa,
  altimeter_inhg,
};
inline constexpr std::size_t readback_element_kind_count = 9;

namespace element {
struct Runway {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::runway;
  std::string value;
  bool operator==(const Runway&) const = default;
};
struct Taxiway {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::taxiway;
  std::string value;
  bool operator==(const Taxiway&) const = default;
};
struct HoldShort {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::hold_short;
  std::string value;
  bool operator==(const HoldShort&) const = default;
};
struct Altitude {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::altitude;
  std::uint32_t value = 0;
  bool operator==(const Altitude&) const = default;
};
struct Heading {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::heading;
  std::uint16_t value = 0;
  bool operator==(const Heading&) const = default;
};
struct FrequencyKhz {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::frequency_khz;
  std::uint32_t value = 0;
  bool operator==(const FrequencyKhz&) const = default;
};
struct Squawk {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::squawk;
  std::uint16_t value = 0;
  bool operator==(const Squawk&) const = default;
};
struct QnhHpa {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::qnh_hpa;
  std::uint16_t value = 0;
  bool operator==(const QnhHpa&) const = default;
};
struct AltimeterInhg {
  static constexpr ReadbackElementKind kind = ReadbackElementKind::altimeter_inhg;
  std::uint16_t value = 0;
  bool operator==(const AltimeterInhg&) const = default;
};
}  // namespace element

// The alternatives stand in the order of ReadbackElementKind.
using ReadbackElementBody =
    std::variant<element::Runway, element::Taxiway, element::HoldShort, element::Altitude,
                 element::Heading, element::FrequencyKhz, element::Squawk, element::QnhHpa,
                 element::AltimeterInhg>;

struct ReadbackElement {
  ReadbackElementBody body;

  ReadbackElement() = default;
  template <class E>
    requires std::is_constructible_v<ReadbackElementBody, E&&> &&
             (!std::is_same_v<std::remove_cvref_t<E>, ReadbackElement>)
  ReadbackElement(E&& e) : body(std::forward<E>(e)) {}  // NOLINT: implicit by design

  ReadbackElementKind kind() const noexcept {
    return static_cast<ReadbackElementKind>(body.index());
  }
  template <class E>
  const E* get_if() const noexcept {
    return std::get_if<E>(&body);
  }
  bool operator==(const ReadbackElement&) const = default;
};

// ---------------------------------------------------------------------------
// The 47 kinds, in declaration order (the order is the kind index).

enum class IntentKind : std::uint8_t {
  initial_contact,
  request_taxi,
  request_takeoff,
  request_landing,
  readback,
  report_position,
  frequency_change,
  request_frequency,
  request_startup,
  request_clearance,
  request_atis,
  request_traffic,
  radio_check,
  request_join,
  acknowledge,
  report_vacated,
  request_instructions,
  request_procedure,
  request_touch_and_go,
  request_level_change,
  flight_plan,
  request_pushback,
  request_deicing,
  request_runway_crossing,
  report_holding_short,
  go_around,
  report_traffic,
  request_zone_transit,
  report_leaving_zone,
  request_special_vfr,
  report_level,
  report_manoeuvre,
  report_over_fix,
  request_deviation,
  request_approach,
  request_weather,
  report_hazard,
  urgency,
  report_lost,
  fuel,
  request_priority,
  request_activity_info,
  request_squawk,
  cancel,
  say_again,
  emergency,
  unrecognised,
};
inline constexpr std::size_t intent_kind_count = 47;

// Each kind's fields in declaration order (also the order of the array form).
#define AVREL_INTENT_KIND(Name, kind_value) \
  static constexpr IntentKind kind = IntentKind::kind_value; \
  bool operator==(const Name&) const = default;

struct InitialContact {
  OptText callsign;
  OptChar atis_letter;
  AVREL_INTENT_KIND(InitialContact, initial_contact)
};
struct RequestTaxi {
  OptText callsign;
  OptText runway;
  AVREL_INTENT_KIND(RequestTaxi, request_taxi)
};
struct RequestTakeoff {
  OptText callsign;
  OptText runway;
  AVREL_INTENT_KIND(RequestTakeoff, request_takeoff)
};
struct RequestLanding {
  OptText callsign;
  OptText runway;
  AVREL_INTENT_KIND(RequestLanding, request_landing)
};
struct Readback {
  OptText callsign;
  std::vector<ReadbackElement> elements;  // in the order heard
  AVREL_INTENT_KIND(Readback, readback)
};
struct ReportPosition {
  OptText callsign;
  OptText position;
  AVREL_INTENT_KIND(ReportPosition, report_position)
};
struct FrequencyChange {
  OptText callsign;
  OptU32 frequency_khz;
  AVREL_INTENT_KIND(FrequencyChange, frequency_change)
};
struct RequestFrequency {
  OptText callsign;
  OptText airport;
  OptText service;
  AVREL_INTENT_KIND(RequestFrequency, request_frequency)
};
struct RequestStartup {
  OptText callsign;
  AVREL_INTENT_KIND(RequestStartup, request_startup)
};
struct RequestClearance {
  OptText callsign;
  OptText destination;
  AVREL_INTENT_KIND(RequestClearance, request_clearance)
};
struct RequestAtis {
  OptText callsign;
  AVREL_INTENT_KIND(RequestAtis, request_atis)
};
struct RequestTraffic {
  OptText callsign;
  AVREL_INTENT_KIND(RequestTraffic, request_traffic)
};
struct RadioCheck {
  OptText callsign;
  AVREL_INTENT_KIND(RadioCheck, radio_check)
};
struct RequestJoin {
  OptText callsign;
  OptText runway;
  OptText leg;
  AVREL_INTENT_KIND(RequestJoin, request_join)
};
struct Acknowledge {
  OptText callsign;
  AVREL_INTENT_KIND(Acknowledge, acknowledge)
};
struct ReportVacated {
  OptText callsign;
  AVREL_INTENT_KIND(ReportVacated, report_vacated)
};
struct RequestInstructions {
  OptText callsign;
  AVREL_INTENT_KIND(RequestInstructions, request_instructions)
};
struct RequestProcedure {
  OptText callsign;
  AVREL_INTENT_KIND(RequestProcedure, request_procedure)
};
struct RequestTouchAndGo {
  OptText callsign;
  bool stop = false;  // true: a stop-and-go
  AVREL_INTENT_KIND(RequestTouchAndGo, request_touch_and_go)
};
struct RequestLevelChange {
  OptText callsign;
  OptI32 altitude_ft;
  AVREL_INTENT_KIND(RequestLevelChange, request_level_change)
};
struct FlightPlan {
  OptText callsign;
  OptText action;
  OptText rules;
  OptText destination;
  OptText alternate;
  OptText departure_time;
  OptText elapsed;
  OptText endurance;
  OptU16 persons;
  AVREL_INTENT_KIND(FlightPlan, flight_plan)
};
struct RequestPushback {
  OptText callsign;
  OptBool power_back;
  OptBool with_startup;
  AVREL_INTENT_KIND(RequestPushback, request_pushback)
};
struct RequestDeicing {
  OptText callsign;
  OptBool again;
  AVREL_INTENT_KIND(RequestDeicing, request_deicing)
};
struct RequestRunwayCrossing {
  OptText callsign;
  OptText runway;
  AVREL_INTENT_KIND(RequestRunwayCrossing, request_runway_crossing)
};
struct ReportHoldingShort {
  OptText callsign;
  AVREL_INTENT_KIND(ReportHoldingShort, report_holding_short)
};
struct GoAround {
  OptText callsign;
  OptText reason;
  AVREL_INTENT_KIND(GoAround, go_around)
};
struct ReportTraffic {
  OptText callsign;
  OptBool in_sight;
  AVREL_INTENT_KIND(ReportTraffic, report_traffic)
};
struct RequestZoneTransit {
  OptText callsign;
  OptI32 altitude_ft;
  OptBool entry;
  OptU16 radial;
  AVREL_INTENT_KIND(RequestZoneTransit, request_zone_transit)
};
struct ReportLeavingZone {
  OptText callsign;
  AVREL_INTENT_KIND(ReportLeavingZone, report_leaving_zone)
};
struct RequestSpecialVfr {
  OptText callsign;
  AVREL_INTENT_KIND(RequestSpecialVfr, request_special_vfr)
};
struct ReportLevel {
  OptText callsign;
  OptI32 altitude_ft;
  AVREL_INTENT_KIND(ReportLevel, report_level)
};
struct ReportManoeuvre {
  OptText callsign;
  OptText report;
  AVREL_INTENT_KIND(ReportManoeuvre, report_manoeuvre)
};
struct ReportOverFix {
  OptText callsign;
  OptText fix;
  OptI32 altitude_ft;
  OptText next_fix;
  OptText estimate;
  AVREL_INTENT_KIND(ReportOverFix, report_over_fix)
};
struct RequestDeviation {
  OptText callsign;
  OptText direction;
  OptU8 oclock;
  OptText reason;
  AVREL_INTENT_KIND(RequestDeviation, request_deviation)
};
struct RequestApproach {
  OptText callsign;
  OptText approach;
  OptText runway;
  AVREL_INTENT_KIND(RequestApproach, request_approach)
};
struct RequestWeather {
  OptText callsign;
  OptText what;
  OptText airport;
  OptU16 qnh_hpa;
  AVREL_INTENT_KIND(RequestWeather, request_weather)
};
struct ReportHazard {
  OptText callsign;
  OptText hazard;
  OptText severity;
  AVREL_INTENT_KIND(ReportHazard, report_hazard)
};
struct Urgency {
  OptText callsign;
  OptText nature;
  AVREL_INTENT_KIND(Urgency, urgency)
};
struct ReportLost {
  OptText callsign;
  OptBool emergency;
  OptBool reoriented;
  AVREL_INTENT_KIND(ReportLost, report_lost)
};
struct Fuel {
  OptText callsign;
  OptBool emergency;
  OptU32 endurance_min;
  AVREL_INTENT_KIND(Fuel, fuel)
};
struct RequestPriority {
  OptText callsign;
  OptText reason;
  AVREL_INTENT_KIND(RequestPriority, request_priority)
};
struct RequestActivityInfo {
  OptText callsign;
  OptText activity;
  OptText area;
  AVREL_INTENT_KIND(RequestActivityInfo, request_activity_info)
};
struct RequestSquawk {
  OptText callsign;
  AVREL_INTENT_KIND(RequestSquawk, request_squawk)
};
struct Cancel {
  OptText callsign;
  OptText what;
  AVREL_INTENT_KIND(Cancel, cancel)
};
struct SayAgain {
  OptText callsign;
  AVREL_INTENT_KIND(SayAgain, say_again)
};
struct Emergency {
  OptText callsign;
  OptText nature;
  AVREL_INTENT_KIND(Emergency, emergency)
};
struct Unrecognised {
  std::string heard;                 // the transcript, always present
  std::optional<std::string> guess;  // kind name of the best guess
  AVREL_INTENT_KIND(Unrecognised, unrecognised)
};

#undef AVREL_INTENT_KIND

// The alternatives stand in the order of IntentKind.
using IntentBody = std::variant<
    InitialContact, RequestTaxi, RequestTakeoff, RequestLanding, Readback, ReportPosition,
    FrequencyChange, RequestFrequency, RequestStartup, RequestClearance, RequestAtis,
    RequestTraffic, RadioCheck, RequestJoin, Acknowledge, ReportVacated, RequestInstructions,
    RequestProcedure, RequestTouchAndGo, RequestLevelChange, FlightPlan, RequestPushback,
    RequestDeicing, RequestRunwayCrossing, ReportHoldingShort, GoAround, ReportTraffic,
    RequestZoneTransit, ReportLeavingZone, RequestSpecialVfr, ReportLevel, ReportManoeuvre,
    ReportOverFix, RequestDeviation, RequestApproach, RequestWeather, ReportHazard, Urgency,
    ReportLost, Fuel, RequestPriority, RequestActivityInfo, RequestSquawk, Cancel, SayAgain,
    Emergency, Unrecognised>;
static_assert(std::variant_size_v<IntentBody> == intent_kind_count);

// One pilot transmission understood. Built from any kind:
//   Intent i = RequestTaxi{.callsign = TextSlot{"N172SP", 0.95F}, .runway = {}};
struct Intent {
  IntentBody body;

  // An empty `unrecognised`, so that a default record never claims a kind.
  Intent() : body(Unrecognised{}) {}
  template <class K>
    requires std::is_constructible_v<IntentBody, K&&> &&
             (!std::is_same_v<std::remove_cvref_t<K>, Intent>)
  Intent(K&& k) : body(std::forward<K>(k)) {}  // NOLINT: implicit by design
  // Copied, moved, compared and destroyed in one place (intent.cpp): inline,
  // every unit that handles an intent compiled the visits of all its kinds.
  Intent(const Intent&);
  Intent(Intent&&) noexcept;
  Intent& operator=(const Intent&);
  Intent& operator=(Intent&&) noexcept;
  ~Intent();

  IntentKind kind() const noexcept { return static_cast<IntentKind>(body.index()); }
  template <class K>
  const K* get_if() const noexcept {
    return std::get_if<K>(&body);
  }
  template <class K>
  K* get_if() noexcept {
    return std::get_if<K>(&body);
  }
  bool operator==(const Intent&) const;
};

namespace intent {

// The JSON tag of each kind ("request_taxi"), indexed by IntentKind.
extern const std::array<std::string_view, intent_kind_count> kind_names;
// The program's name of each kind ("RequestTaxi"), indexed by IntentKind.
extern const std::array<std::string_view, intent_kind_count> variant_names;
// The JSON tag of each read-back element ("hold_short").
extern const std::array<std::string_view, readback_element_kind_count> element_names;

std::string_view kind_name(IntentKind kind) noexcept;
std::string_view kind_name(const Intent& intent) noexcept;
std::string_view variant_name(IntentKind kind) noexcept;
std::string_view element_name(ReadbackElementKind kind) noexcept;
// The kind whose JSON tag is exactly `name` (no case folding).
std::optional<IntentKind> kind_from_name(std::string_view name) noexcept;
std::optional<ReadbackElementKind> element_kind_from_name(std::string_view name) noexcept;

// The `callsign` slot; none for `unrecognised` or when absent.
std::optional<TextSlot> callsign_slot(const Intent& intent);

}  // namespace intent

}  // namespace avrel::llm
