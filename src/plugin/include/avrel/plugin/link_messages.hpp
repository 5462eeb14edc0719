#pragma once
// The control messages the plug-in sends to the core (each encoder returns one
// whole frame), and the plug-in's record of one message from the core with the
// decoder that fills it from the front of the receive buffer.

#include <avrel/plugin/radio_owner.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin::ipc {

inline constexpr std::uint16_t PROTOCOL_VERSION = 24;
inline constexpr std::uint32_t MAX_FRAME_BYTES = 4'194'304;

using Frame = std::expected<std::vector<std::uint8_t>, std::string>;

// 1 is "com2", 2 "interphone", any other value "com1".
const char* channel_name(int channel);
// "com2" and "interphone" name theirs; every other text, "COM2" included, is com1.
PttChannel parse_channel(std::string_view text);

Frame encode_hello(std::uint16_t protocol_version, std::int32_t xplane_version, std::int32_t sdk_version,
                   std::string_view platform, std::string_view token);
Frame encode_ptt_down(int channel);
Frame encode_ptt_up(int channel, std::uint32_t held_ms);
Frame encode_ping(std::uint64_t nonce);
Frame encode_shutdown();
Frame encode_set_setting(std::string_view key, std::string_view value);
Frame encode_instructor_command(std::string_view command);
Frame encode_show_settings();

enum class CoreKind : std::int32_t {
  unrecognised = 0,
  ready = 1,
  pong = 2,
  error = 3,
  transmission_start = 4,
  audio_chunk = 5,
  transmission_end = 6,
  settings = 7,
  core_status = 8,
  activity = 9,
  atis_start = 10,
  atis_chunk = 11,
  atis_end = 12,
  atis_stop = 13,
  sim_write = 14,
  sim_restore = 15,
  transit_ended = 16,
};

struct CoreMessage {
  CoreKind kind = CoreKind::unrecognised;
  // Ready
  std::string core_version;
  std::uint16_t protocol_version = 0;
  std::vector<std::string> capabilities;
  // Pong
  std::uint64_t nonce = 0;
  // Error
  std::string error_code;
  std::string error_message;
  bool recoverable = false;
  // Transmission
  PttChannel channel = PttChannel::com1;
  std::uint32_t sample_rate_hz = 24'000;
  std::uint32_t expected_samples = 0;
  std::uint32_t sequence = 0;
  std::vector<std::uint8_t> pcm;
  PttChannel end_channel = PttChannel::com1;
  std::uint32_t chunks = 0;
  // Settings
  std::vector<std::string> entries;
  std::vector<std::string> options;
  // CoreStatus
  std::string airport, station, runway;
  std::uint32_t last_perceived_ms = 0;
  std::string provider;
  bool api_key_present = false;
  std::uint32_t navdata_age_days = 0;
  std::string model, weather, instructor;
  std::string update_available, update_display, pilot_name;
  std::uint32_t efb_waiting = 0;
  // Activity
  std::uint64_t at_ms = 0;
  std::string activity_kind, activity_text;
  // ATIS
  PttChannel atis_channel = PttChannel::com1;
  std::uint32_t atis_sample_rate_hz = 24'000;
  std::uint32_t atis_expected_samples = 0;
  std::uint32_t atis_sequence = 0;
  std::vector<std::uint8_t> atis_pcm;
  PttChannel atis_end_channel = PttChannel::com1;
  std::uint32_t atis_chunks = 0;
  // SimWrite / SimRestore / TransitEnded
  std::string dataref;
  std::int32_t index = -1;
  std::int64_t value_milli = 0;
  std::vector<std::string> datarefs;
  std::string run_id;
};

// Reads the frame at the front of `bytes`. Returns the bytes it used (the
// frame's length + 4) with ok true; 0 with ok true when no whole frame is there
// yet; 0 with ok false when the stream cannot be read further (a length above
// the frame limit, or a payload the reader refuses). A frame naming no known
// type is used up as kind unrecognised.
std::size_t decode_core_message(const std::uint8_t* bytes, std::size_t size, CoreMessage& out, bool& ok);

}  // namespace avrel::plugin::ipc
