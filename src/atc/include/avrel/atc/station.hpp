#pragma once
// Station facts shared by the controller: frequency comparison under 8.33 kHz
// channel naming, which unit COM1 is tuned to (and why nobody answers when
// none is), the ATIS information with its letter rule and change list, the
// slots of an ATIS broadcast and report, the ATIS search on the tuned
// frequencies, and the follow-up that repeats an instruction not complied with.

#include <avrel/atc/response.hpp>
#include <avrel/navdata/apt.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::atc {

using navdata::FrequencyKind;
std::string_view frequency_kind_word(FrequencyKind kind) noexcept;  // "atis" ... "departure"

namespace silence {
struct NoTower {
  std::optional<std::uint32_t> self_announce_khz;
  friend bool operator==(const NoTower&, const NoTower&) = default;
};
struct OtherUnit {
  std::uint32_t khz = 0;
  FrequencyKind kind = FrequencyKind::atis;
  friend bool operator==(const OtherUnit&, const OtherUnit&) = default;
};
struct NotPublished {
  std::uint32_t khz = 0;
  friend bool operator==(const NotPublished&, const NotPublished&) = default;
};
struct NotControlled {
  std::string source;
  friend bool operator==(const NotControlled&, const NotControlled&) = default;
};
}  // namespace silence
using SilenceReason = std::variant<silence::NoTower, silence::OtherUnit, silence::NotPublished, silence::NotControlled>;

// Either the controller answers (as this station byte, 255 unknown) or nobody does.
using TunedStation = std::variant<std::uint8_t, SilenceReason>;

struct AtisWind {
  std::uint16_t direction_deg = 0;
  std::uint16_t speed_kt = 0;
  friend bool operator==(const AtisWind&, const AtisWind&) = default;
};

struct AtisReport {
  std::string runway;
  std::optional<std::string> approach;
  std::optional<std::uint32_t> visibility_m;
  std::optional<std::uint32_t> ceiling_ft;
  std::optional<std::uint32_t> transition_level_ft;
  std::optional<std::uint16_t> gust_kt;
  std::optional<std::int16_t> temperature_c;
  std::optional<std::int16_t> dewpoint_c;
  std::optional<std::uint16_t> qnh_hpa;
  std::optional<std::uint16_t> altimeter;  // hundredths of inHg
  std::optional<AtisWind> wind;
  bool ceiling_overcast = false;  // else broken
  bool north_american = false;
  friend bool operator==(const AtisReport&, const AtisReport&) = default;
};

struct AtisInformation {
  std::optional<double> change_seen_at;
  AtisReport report;
  double issued_at = 0.0;
  char letter = 'A';
  friend bool operator==(const AtisInformation&, const AtisInformation&) = default;
};

enum class FollowUpKind : std::uint8_t { HoldStill = 0, Heading = 1, Proceed = 2, Turn = 3 };
struct TurnReference {
  double heading = 0.0;
  double time = 0.0;
};
struct FollowUp {
  std::optional<double> complied_since;
  std::optional<double> last_repeat;
  std::optional<TurnReference> turn_reference;
  std::uint8_t kind = 0;  // FollowUpKind; values above 3 count as HoldStill
  double target_heading = 0.0;
  double target_lat = 0.0;
  double target_lon = 0.0;
  double issued_at = 0.0;
  std::uint32_t repeats = 0;
  std::optional<bool> on_ground;
};
struct FollowUpSample {
  std::optional<double> magnetic_heading;
  std::optional<navdata::LatLon> position;
  double time = 0.0;
  double ground_speed_kt = 0.0;
  bool on_ground = false;
};
enum class FollowUpStep : std::uint8_t { Wait = 0, Repeat = 1, Over = 2 };

// A frequency of one of the ATIS sources: 0 the simulator's apt.dat, 1 the
// EFB card, 2 the gazetteer, 3 the EFB reference.
struct SourcedFrequency {
  std::uint8_t source = 0;
  std::uint32_t khz = 0;
  friend bool operator==(const SourcedFrequency&, const SourcedFrequency&) = default;
};
struct AtisStation {
  std::string name;  // the aerodrome's ident
  double lat = 0.0;
  double lon = 0.0;
  std::vector<std::uint32_t> frequencies_khz;
  std::vector<SourcedFrequency> disagreeing;
  std::uint8_t source = 0;
};
struct TunedEntry {
  std::uint32_t khz = 0;
  std::string tag;  // "com1", "com2"
};
struct AtisOnFrequency {
  const AtisStation* station = nullptr;
  double distance_nm = 0.0;
  std::uint32_t khz = 0;
  std::string tag;
};
// One source's list, given in priority order.
struct FrequencySource {
  std::uint8_t source = 0;
  std::vector<std::uint32_t> khz;
};
struct AtisFrequencies {
  std::vector<std::uint32_t> khz;  // ascending, matching neighbours merged
  std::uint8_t source = 0;
  std::vector<SourcedFrequency> further;  // later sources' frequencies that match none of khz
};

namespace station {

bool frequencies_match(std::uint32_t a_khz, std::uint32_t b_khz) noexcept;
// The channel a whole-kHz frequency names, in Hz (the 8.33 kHz channels read
// from their names); two non-zero frequencies match when their channels lie
// within 2 kHz of each other.
std::uint64_t channel_hz(std::uint32_t khz) noexcept;
inline bool channels_match(std::uint64_t x_hz, std::uint64_t y_hz) noexcept {
  return (x_hz > y_hz ? x_hz - y_hz : y_hz - x_hz) <= 2000U;
}
// The aerodrome's frequency record COM1 selects: of the records on exactly
// that frequency, the first this controller works (delivery, ground, tower,
// approach, departure), else the first; none for COM1 0 or no record.
const navdata::AptFrequency* tuned_frequency(const navdata::AptAirport& aerodrome, std::uint32_t com1_khz) noexcept;
TunedStation tuned_station(const navdata::AptAirport& aerodrome, std::uint32_t com1_khz,
                           std::optional<std::string_view> uncontrolled_source);
std::string why_nobody_answers(const SilenceReason& reason, const navdata::AptAirport& aerodrome);
std::vector<std::string> atis_change_list(const AtisReport& old_report, const AtisReport& new_report);
bool atis_information_changed(AtisInformation& information, AtisReport new_report, double time);
TextMap report_slot_map(const AtisInformation& information, Language language);
ControllerResponse atis_slots(std::string_view station_name, const AtisInformation& information, Language language);
ControllerResponse atis_report_answer(std::string_view callsign, std::string_view station_name,
                                      const AtisInformation& information, Language language);
bool has_pressure(const TextMap& slots);
std::optional<AtisOnFrequency> atis_on_frequency(std::span<const AtisStation> stations,
                                                 std::span<const TunedEntry> tuned, double lat, double lon);
// The first source (in the given order) with an in-band frequency, and what
// the later ones say that disagrees.
std::optional<AtisFrequencies> resolve_atis_frequency(std::span<const FrequencySource> sources);
bool is_automatic_station(std::string_view name);
// The place words a controller says before the facility, in the case a person
// writes: the built-in short name, else the place words of the station's own
// frequency row ("PROVIDENCE TWR" -> "Providence"), else the aerodrome's name
// without "Intl", "International", "Airport", "Regional", "Muni".
std::string spoken_place_name(const navdata::AptAirport& aerodrome, FrequencyKind kind);
// An aerodrome's name as said before a facility: without "Intl",
// "International", "Airport", "Regional", "Muni"; the name itself when
// nothing else is left.
std::string spoken_name_words(std::string_view name);
// The place words of a frequency row: the words before its first facility
// word (TWR, GND, DEL, APP, DEP, APP/DEP, APPROACH, DEPARTURE, DIRECTOR,
// RADAR, CTR ...), as a person writes them: "SEATTLE APP/DEP" gives
// "Seattle", "PROVIDENCE TWR" "Providence"; none when the row begins with a
// facility word or has none. The one rule for station and radar-unit names.
std::optional<std::string> row_place_words(std::string_view row);
// The aerodrome as named on the radio: the built-in short name, else its
// name cleaned as above.
std::string spoken_aerodrome_name(const navdata::AptAirport& aerodrome);
FollowUpStep follow_up_compliance(FollowUp& follow_up, const FollowUpSample& sample);

}  // namespace station
}  // namespace avrel::atc
