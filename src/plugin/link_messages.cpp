/*
 * Turns outgoing messages into length-prefixed frames and incoming frames into a CoreMessage. An
 * encoder starts a field list with its type name, adds its fields, and passes the list to
 * finish(), which encodes and frames it. In the other direction decode_core_message checks the
 * length prefix, lets decode_map sort the payload into tables by value type, and then read_fields
 * copies out the fields that belong to the named message type. Both directions share the channel
 * names, so channel_name and parse_channel have to agree.
 */
#include <avrel/plugin/field_list.hpp>
#include <avrel/plugin/link_messages.hpp>
#include <avrel/plugin/msgpack_reader.hpp>
#include <avrel/plugin/msgpack_writer.hpp>

#include <array>
#include <utility>

namespace avrel::plugin::ipc {
namespace {

// An encoding error is handed to the caller in the returned Frame, and nothing is framed in that
// case.
Frame finish(const FieldList& list) {
  auto payload = encode_map(list);
  if (!payload) return std::unexpected(payload.error());
  return frame_message(*payload);
}

FieldList typed(std::string_view name) {
  FieldList list;
  list.add_text("type", name);
  return list;
}

// Keeps the low bits only, as the record's field width holds them.
template <class T>
T low_bits(std::int64_t v) {
  // Values out of range wrap instead of failing: 65537 read as 16 bits gives 1, and -1 read as
  // unsigned 32 bits gives 4294967295.
  return static_cast<T>(v);
}

// A missing key leaves `out` as it was, while a list that is present but empty clears it.
void take_list(const std::map<std::string, std::vector<std::string>, std::less<>>& table, std::string_view key,
               std::vector<std::string>& out) {
  const auto it = table.find(key);
  if (it != table.end()) out = it->second;
}

// Moves the bytes out of the table to spare a copy of the audio, so a key can be taken only once
// per decoded message.
void take_bytes(DecodedFields& f, std::string_view key, std::vector<std::uint8_t>& out) {
  const auto it = f.byte_strings.find(key);
  if (it != f.byte_strings.end()) out = std::move(it->second);
}

// A missing key and a stored false give the same answer.
bool take_bool(const DecodedFields& f, std::string_view key) {
  const auto it = f.booleans.find(key);
  return it != f.booleans.end() && it->second;
}

// The order is tied to CoreKind: the name at position i stands for enum value i + 1. A name added
// in the middle shifts all those after it, so the enum has to change in step.
constexpr std::array<std::string_view, 16> kNames = {
    "Ready",    "Pong",    "Error",     "TransmissionStart", "AudioChunk", "TransmissionEnd",
    "Settings", "CoreStatus", "Activity", "AtisStart",       "AtisChunk",  "AtisEnd",
    "AtisStop", "SimWrite", "SimRestore", "TransitEnded"};

// Writes only the fields of the matched kind; the rest of `m` keeps what it held before. A value
// sent with an unexpected type sits in another table, so it reads as missing and the fallback
// applies.
void read_fields(DecodedFields& f, CoreMessage& m) {
  const std::string type = field_text(f, "type", "");
  m.kind = CoreKind::unrecognised;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    // "Error" is at position 2 and so becomes the kind with value 3. A type that matches no name
    // stays unrecognised.
    if (type == kNames[i]) m.kind = static_cast<CoreKind>(i + 1);
  }
  switch (m.kind) {
    case CoreKind::unrecognised:
      break;
    case CoreKind::ready:
      m.core_version = field_text(f, "core_version", "");
      m.protocol_version = low_bits<std::uint16_t>(field_int(f, "protocol_version", 0));
      take_list(f.text_lists, "capabilities", m.capabilities);
      break;
    case CoreKind::pong:
      // Undoes the signed cast made in encode_ping, so a nonce above 2^63 - 1 comes back with the
      // same bits.
      m.nonce = low_bits<std::uint64_t>(field_int(f, "nonce", 0));
      break;
    case CoreKind::error:
      m.error_code = field_text(f, "code", "");
      m.error_message = field_text(f, "message", "");
      m.recoverable = take_bool(f, "recoverable");
      break;
    case CoreKind::transmission_start:
      m.channel = parse_channel(field_text(f, "channel", ""));
      m.sample_rate_hz = low_bits<std::uint32_t>(field_int(f, "sample_rate_hz", 24'000));
      m.expected_samples = low_bits<std::uint32_t>(field_int(f, "expected_samples", 0));
      break;
    case CoreKind::audio_chunk:
      m.sequence = low_bits<std::uint32_t>(field_int(f, "sequence", 0));
      take_bytes(f, "pcm", m.pcm);
      break;
    case CoreKind::transmission_end:
      // Kept apart from `channel`, so an end message does not overwrite what the start message
      // stored.
      m.end_channel = parse_channel(field_text(f, "channel", ""));
      m.chunks = low_bits<std::uint32_t>(field_int(f, "chunks", 0));
      break;
    case CoreKind::settings:
      take_list(f.text_lists, "entries", m.entries);
      take_list(f.text_lists, "options", m.options);
      break;
    case CoreKind::core_status:
      m.airport = field_text(f, "airport", "");
      m.station = field_text(f, "station", "");
      m.runway = field_text(f, "runway", "");
      m.last_perceived_ms = low_bits<std::uint32_t>(field_int(f, "last_perceived_ms", 0));
      m.provider = field_text(f, "provider", "");
      m.api_key_present = take_bool(f, "api_key_present");
      m.navdata_age_days = low_bits<std::uint32_t>(field_int(f, "navdata_age_days", 0));
      m.model = field_text(f, "model", "");
      m.weather = field_text(f, "weather", "");
      m.instructor = field_text(f, "instructor", "");
      m.update_available = field_text(f, "update_available", "");
      m.update_display = field_text(f, "update_display", "");
      m.pilot_name = field_text(f, "pilot_name", "");
      m.efb_waiting = low_bits<std::uint32_t>(field_int(f, "efb_waiting", 0));
      break;
    case CoreKind::activity:
      m.at_ms = low_bits<std::uint64_t>(field_int(f, "at_ms", 0));
      m.activity_kind = field_text(f, "kind", "");
      m.activity_text = field_text(f, "text", "");
      break;
    // The ATIS messages use the same wire keys as the transmission ones but fill their own
    // members, so neither stream disturbs the other's values.
    case CoreKind::atis_start:
      m.atis_channel = parse_channel(field_text(f, "channel", ""));
      m.atis_sample_rate_hz = low_bits<std::uint32_t>(field_int(f, "sample_rate_hz", 24'000));
      m.atis_expected_samples = low_bits<std::uint32_t>(field_int(f, "expected_samples", 0));
      break;
    case CoreKind::atis_chunk:
      m.atis_sequence = low_bits<std::uint32_t>(field_int(f, "sequence", 0));
      take_bytes(f, "pcm", m.atis_pcm);
      break;
    case CoreKind::atis_end:
      m.atis_end_channel = parse_channel(field_text(f, "channel", ""));
      m.atis_chunks = low_bits<std::uint32_t>(field_int(f, "chunks", 0));
      break;
    case CoreKind::atis_stop:
      break;
    case CoreKind::sim_write:
      m.dataref = field_text(f, "dataref", "");
      // The fallback of -1 keeps a missing index distinct from element 0.
      m.index = low_bits<std::int32_t>(field_int(f, "index", -1));
      m.value_milli = field_int(f, "value_milli", 0);
      break;
    case CoreKind::sim_restore:
      take_list(f.text_lists, "datarefs", m.datarefs);
      break;
    case CoreKind::transit_ended:
      m.run_id = field_text(f, "run_id", "");
      break;
  }
}

}  // namespace

// Any number other than 1 or 2 maps to com1. The result is a string literal, so the caller need
// not free or copy it.
const char* channel_name(int channel) {
  if (channel == 1) return "com2";
  if (channel == 2) return "interphone";
  return "com1";
}

// The match is exact and case-sensitive; unknown or missing names fall back to com1, as in
// channel_name.
PttChannel parse_channel(std::string_view text) {
  if (text == "com2") return PttChannel::com2;
  if (text == "interphone") return PttChannel::interphone;
  return PttChannel::com1;
}

Frame encode_hello(std::uint16_t protocol_version, std::int32_t xplane_version, std::int32_t sdk_version,
                   std::string_view platform, std::string_view token) {
  FieldList l = typed("Hello");
  l.add_int("protocol_version", protocol_version);
  l.add_int("xplane_version", xplane_version);
  l.add_int("sdk_version", sdk_version);
  l.add_text("platform", platform);
  l.add_text("token", token);
  return finish(l);
}

Frame encode_ptt_down(int channel) {
  FieldList l = typed("PttDown");
  l.add_text("channel", channel_name(channel));
  return finish(l);
}

Frame encode_ptt_up(int channel, std::uint32_t held_ms) {
  FieldList l = typed("PttUp");
  l.add_text("channel", channel_name(channel));
  l.add_int("held_ms", held_ms);
  return finish(l);
}

Frame encode_ping(std::uint64_t nonce) {
  FieldList l = typed("Ping");
  // The subset writes every integer as signed; a nonce above 2^63 - 1 keeps its bit pattern.
  l.add_int("nonce", static_cast<std::int64_t>(nonce));
  return finish(l);
}

Frame encode_shutdown() { return finish(typed("Shutdown")); }

Frame encode_set_setting(std::string_view key, std::string_view value) {
  FieldList l = typed("SetSetting");
  l.add_text("key", key);
  l.add_text("value", value);
  return finish(l);
}

Frame encode_instructor_command(std::string_view command) {
  FieldList l = typed("InstructorCommand");
  l.add_text("command", command);
  return finish(l);
}

Frame encode_show_settings() { return finish(typed("ShowSettings")); }

// Returns the bytes consumed, which the caller can drop before decoding the next frame. A return
// of 0 with `ok` true means the frame is not complete yet; 0 with `ok` false means it is malformed
// or too long.
std::size_t decode_core_message(const std::uint8_t* bytes, std::size_t size, CoreMessage& out, bool& ok) {
  ok = true;
  if (bytes == nullptr || size < 4) return 0;
  // The prefix is little-endian: bytes 05 01 00 00 give 5 + 256 = 261. Each byte is widened before
  // the shift so the top one cannot land in an int's sign bit.
  const std::uint32_t length = static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                               (static_cast<std::uint32_t>(bytes[2]) << 16) |
                               (static_cast<std::uint32_t>(bytes[3]) << 24);
  // Tested before the completeness check, so an oversized length is refused at once instead of
  // waiting for bytes to arrive.
  if (length > MAX_FRAME_BYTES) {
    ok = false;
    return 0;
  }
  // The subtraction cannot wrap because size is at least 4 here. With 10 bytes present and a
  // length of 8, 6 < 8 asks for more input.
  if (size - 4 < length) return 0;
  DecodedFields fields;
  // A length of 0 also ends here, since decode_map refuses an empty payload.
  if (!decode_map(bytes + 4, length, fields)) {
    ok = false;
    return 0;
  }
  // `out` is touched only once the whole payload has decoded. An unrecognised type still consumes
  // its frame, so the stream can go on to the next one.
  read_fields(fields, out);
  return static_cast<std::size_t>(length) + 4;
}

}  // namespace avrel::plugin::ipc
