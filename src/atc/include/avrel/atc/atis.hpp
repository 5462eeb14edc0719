#pragma once
// The recorded ATIS's rules, free of clocks and locks: which radios are
// tuned, when the nearby stations are looked up again, which recordings are
// prepared ahead, whether a broadcast starts, stays or stops, and how a
// broadcast text is cut into sentences. The core's ATIS step holds the state
// and the instants and asks these rules.

#include <avrel/atc/station.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <array>
#include <vector>

namespace avrel::atc::atis {

inline constexpr double RECEPTION_NM = 60.0;
inline constexpr double LOOKUP_MOVE_NM = 5.0;
inline constexpr double LOOKUP_EVERY_S = 60.0;
inline constexpr std::size_t WANTED_MAX = 3;

// The link channel names double as the receiver tags of the tuned list.
inline constexpr std::string_view COM1 = "com1";
inline constexpr std::string_view COM2 = "com2";

// Radio frequencies in Hz as the simulator reports them.
struct Radios {
  std::int64_t com1_hz = 0;
  std::int64_t com2_hz = 0;
  std::int64_t com1_standby_hz = 0;
  std::int64_t com2_standby_hz = 0;
  bool audio_com2 = false;
};

// COM1 when above 999 Hz, then COM2 when it is listened to and above 999 Hz;
// each as whole kHz.
std::vector<TunedEntry> tuned_list(const Radios& radios);
// The standby frequencies above 999 Hz, COM1's first, as whole kHz.
std::vector<std::uint32_t> standby_list(const Radios& radios);
bool same_tuned(std::span<const TunedEntry> a, std::span<const TunedEntry> b) noexcept;

bool position_valid(double lat, double lon) noexcept;

// Due without an earlier look-up, after a move of more than 5 nm, or when
// more than 60 s have passed (exactly 60 s is not yet due).
bool lookup_due(std::optional<double> since_last_s, double last_lat, double last_lon, double lat, double lon) noexcept;

// Among every station whose frequencies match `khz`, the nearest (the earlier
// one on a tie), wherever it is; for the "beyond reception" line.
struct NearestMatch {
  const AtisStation* station = nullptr;
  double distance_nm = 0.0;
};
std::optional<NearestMatch> nearest_matching(std::span<const AtisStation> stations, std::uint32_t khz, double lat,
                                             double lon);

// The idents worth preparing: the stations within reception, nearest first,
// that carry a tuned or standby frequency, then the nearest station, at most
// three in all.
std::vector<std::string> wanted_idents(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                       std::span<const std::uint32_t> standby, double lat, double lon);

// Each station's place on the unit sphere and its channels, worked out once
// per list, so that the per-sample pass ranks stations by chord (three
// products), matches channels without division, and evaluates the
// great-circle distance only for the few it may keep.
struct StationPoints {
  std::vector<std::array<double, 3>> xyz;  // by station; NaN outside plain coordinates
  std::vector<std::size_t> first_channel;  // by station, then the end: its range in `channels`
  std::vector<std::uint64_t> channels;     // station::channel_hz of each non-zero frequency
  bool plain = false;                      // no station's point is NaN
};
StationPoints station_points(std::span<const AtisStation> stations);
// The same list as above, for the stations `points` was made from.
std::vector<std::string> wanted_idents(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                       std::span<const std::uint32_t> standby, double lat, double lon,
                                       const StationPoints& points);

// station::atis_on_frequency's answer, for the stations `points` was made
// from: the channels matched without division, the distance worked out only
// for a station on a tuned channel (a list `points` was not made from is
// searched in full).
std::optional<AtisOnFrequency> on_frequency(std::span<const AtisStation> stations, std::span<const TunedEntry> tuned,
                                            double lat, double lon, const StationPoints& points);

// Whole seconds, as the timed rules count them: "more than 9 whole seconds".
bool more_than_whole_seconds(double elapsed_s, std::uint32_t whole) noexcept;

struct Heard {
  std::string ident;
  std::string receiver;  // COM1 or COM2
  friend bool operator==(const Heard&, const Heard&) = default;
};
struct OnAir {
  Heard heard;
  std::uint64_t session = 0;
  char letter = 'A';
};

// What the step knows when it decides; `released` is the station whose last
// broadcast ended without going on air, kept until the stop or the on-air mark.
struct BroadcastView {
  std::optional<Heard> found;
  const std::optional<OnAir>* on_air = nullptr;
  const std::optional<Heard>* candidate = nullptr;
  const std::optional<Heard>* released = nullptr;
  bool stale = true;  // no candidate instant, or more than 9 whole seconds old
  std::uint64_t session = 0;
};
enum class BroadcastAction : std::uint8_t { Keep, Stop, Start };
struct BroadcastDecision {
  BroadcastAction action = BroadcastAction::Keep;
  bool new_generation = false;
};
// A failed broadcast does not start again at once: a station that cannot be
// recorded would otherwise start a task every sample.
BroadcastDecision decide_broadcast(const BroadcastView& view);

// The sentences of a broadcast text: a full stop followed by white space ends
// one (the white space is dropped); a full stop inside a number does not.
std::vector<std::string> split_sentences(std::string_view text);

}  // namespace avrel::atc::atis
