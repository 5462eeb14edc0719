/*
 * Plain value types for both directions of the link, gathered in one std::variant per direction
 * with a name table beside it. Inbound, the codec looks up the "type" tag in PLUGIN_TO_CORE_NAMES,
 * and the position it finds selects the body to read. Outbound, a filled CoreToPlugin goes to
 * encode_frame, which writes the payload behind its length prefix. A new kind therefore needs its
 * struct, its variant alternative and its name, the last two at the same position.
 */
#pragma once

// The vocabulary of the plug-in link: what the plug-in sends (PluginToCore)
// and what the core sends (CoreToPlugin). Alternatives sit in the variants in
// the declared order, which is also each kind's numeric tag.

#include <avrel/ipc/simstate.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace avrel::ipc {

inline constexpr std::uint16_t PROTOCOL_VERSION = 24;
inline constexpr std::string_view CORE_VERSION = "2.41.0-beta";
// The size is spelled out, so it must grow with the list: a size of 5 with four names would
// compile and add an empty string to every default Ready.
inline constexpr std::array<std::string_view, 4> CORE_CAPABILITIES = {"ipc", "settings", "instructor",
                                                                     "traffic"};

// Values run from 0 without gaps, the numbering read_enum relies on when it casts a name's
// position to an enum. A value-initialised channel is Com1.
enum class PttChannel : std::uint8_t { Com1, Com2, Interphone };
std::string_view ptt_channel_name(PttChannel c);

// Zero is BadToken, so an Error whose code is never set reports that.
enum class ErrorCode : std::uint8_t { BadToken, ProtocolMismatch, HandshakeExpected, Malformed, Internal };
std::string_view error_code_name(ErrorCode c);

// ---- plug-in to core --------------------------------------------------------

struct Hello {
  std::uint16_t protocol_version{};
  std::int32_t xplane_version{};
  std::int32_t sdk_version{};
  std::string platform;
  std::string token;  // the connection's secret: never log it
};

struct State {
  // The pointer makes State, and with it PluginToCore, move-only, which is why the codec moves
  // decoded messages out. A default-constructed State holds null.
  std::unique_ptr<SimState> state;  // one separate allocation keeps the other kinds small
};

struct PttDown {
  PttChannel channel{};
};

struct PttUp {
  PttChannel channel{};
  std::uint32_t held_ms{};
};

struct Ping {
  std::uint64_t nonce{};
};

struct SetSetting {
  std::string key;
  std::string value;
};

// No fields: the tag says it all. In map form the codec drops the tag entry, leaving an empty root
// map.
struct ShowSettings {};

struct InstructorCommand {
  std::string command;
};

struct NavigatorEntry {
  std::int32_t nav_type{};
  std::string ident;
  std::int32_t altitude_ft{};
  double latitude_deg{};
  double longitude_deg{};
};

struct NavigatorPlan {
  std::vector<NavigatorEntry> entries;
  std::int32_t active_index{};
};

struct Shutdown {};

using PluginToCore = std::variant<Hello, State, PttDown, PttUp, Ping, SetSetting, ShowSettings,
                                  InstructorCommand, NavigatorPlan, Shutdown>;

inline constexpr std::array<std::string_view, 10> PLUGIN_TO_CORE_NAMES = {
    "Hello", "State", "PttDown", "PttUp", "Ping", "SetSetting", "ShowSettings", "InstructorCommand",
    "NavigatorPlan", "Shutdown"};
// Catches a missing name, not a swapped one: exchanging "PttDown" (2) and "PttUp" (3) would still
// compile and decode each as the other.
static_assert(PLUGIN_TO_CORE_NAMES.size() == std::variant_size_v<PluginToCore>);

std::string_view message_name(const PluginToCore& m);

// Readers used by the message bodies (and by any record that holds these types).
Status read_value(ValueRef v, PttChannel& out);
// The std::vector reader calls read_value on each element and finds this overload by
// argument-dependent lookup, which lets NavigatorPlan::entries be read as a list.
Status read_value(ValueRef v, NavigatorEntry& out);

// ---- core to plug-in --------------------------------------------------------

struct Ready {
  std::string core_version{CORE_VERSION};
  std::uint16_t protocol_version{PROTOCOL_VERSION};
  // The braces still pick the iterator-range constructor, since an array iterator does not convert
  // to std::string.
  std::vector<std::string> capabilities{CORE_CAPABILITIES.begin(), CORE_CAPABILITIES.end()};
};

struct Pong {
  std::uint64_t nonce{};
};

struct Error {
  ErrorCode code{};
  std::string message;
  bool recoverable{false};
};

// The radio transmissions and the ATIS recordings share their three shapes;
// the tag keeps them distinct alternatives.
template <class Tag>
struct StartOf {
  PttChannel channel{};
  std::uint32_t sample_rate_hz{};
  std::uint32_t expected_samples{};
};
template <class Tag>
struct ChunkOf {
  std::uint32_t sequence{};
  // Counted in bytes, two per sample: 480 samples take 960 bytes, for which encode_frame reserves
  // 4 + 960 + 40 = 1004.
  std::vector<std::uint8_t> pcm;  // mono 16-bit little-endian samples
};
template <class Tag>
struct EndOf {
  PttChannel channel{};
  std::uint32_t chunks{};
};
// Declared but never defined, as the tags only serve as template arguments. With one shared tag,
// AudioChunk and AtisChunk would be the same type and std::get_if could not select by type.
struct RadioTag;
struct AtisTag;
using TransmissionStart = StartOf<RadioTag>;
using AudioChunk = ChunkOf<RadioTag>;
using TransmissionEnd = EndOf<RadioTag>;
using AtisStart = StartOf<AtisTag>;
using AtisChunk = ChunkOf<AtisTag>;
using AtisEnd = EndOf<AtisTag>;

struct AtisStop {};

struct SimWrite {
  std::string dataref;
  std::int32_t index{-1};  // -1: not an array
  std::int64_t value_milli{};
};

struct SimRestore {
  std::vector<std::string> datarefs;  // empty: every written value
};

struct TransitEnded {
  std::string run_id;
};

struct Activity {
  std::uint64_t at_ms{};
  std::string kind;
  std::string text;
};

struct Settings {
  std::vector<std::string> entries;
  std::vector<std::string> options;
};

struct CoreStatus {
  std::optional<std::string> airport;
  std::optional<std::string> station;
  std::optional<std::string> runway;
  std::optional<std::uint32_t> last_perceived_ms;
  std::optional<std::string> provider;
  // Only the key's presence is reported; the key itself has no field here.
  bool api_key_present{false};
  std::optional<std::uint32_t> navdata_age_days;
  std::optional<std::string> model;
  std::optional<std::string> weather;
  std::optional<std::string> instructor;
  std::optional<std::string> update_available;
  std::optional<std::string> update_display;
  std::optional<std::string> pilot_name;
  std::optional<std::uint32_t> efb_waiting;
};

using CoreToPlugin =
    std::variant<Ready, Pong, Error, TransmissionStart, AudioChunk, TransmissionEnd, AtisStart, AtisChunk,
                 AtisEnd, AtisStop, SimWrite, SimRestore, TransitEnded, Activity, Settings, CoreStatus>;

inline constexpr std::array<std::string_view, 16> CORE_TO_PLUGIN_NAMES = {
    "Ready",   "Pong",      "Error",    "TransmissionStart", "AudioChunk",   "TransmissionEnd",
    "AtisStart", "AtisChunk", "AtisEnd", "AtisStop",          "SimWrite",     "SimRestore",
    "TransitEnded", "Activity", "Settings", "CoreStatus"};
// Compares counts only, so the order of the names must be kept in step with CoreToPlugin by hand.
static_assert(CORE_TO_PLUGIN_NAMES.size() == std::variant_size_v<CoreToPlugin>);

std::string_view message_name(const CoreToPlugin& m);

}  // namespace avrel::ipc
