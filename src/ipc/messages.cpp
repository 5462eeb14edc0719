/*
 * Translates message bodies in both directions: a decoded value tree becomes a PluginToCore
 * alternative, and a CoreToPlugin alternative becomes a MessagePack map. Reading picks the
 * alternative by its position in the variant and hands the entries to a record definition, or to
 * deserialize_sim_state for snapshots, and a failure comes back as the error text. Writing visits
 * the variant and emits the entry count, then "type", then the fields. The name tables, the
 * variants' order and the switch on `kind` all depend on the same numbering, so they have to
 * change together.
 */
#include <avrel/ipc/messages.hpp>
#include <avrel/ipc/records.hpp>

#include <array>

#include "message_io.hpp"

namespace avrel::ipc {

namespace {

// Indexed by the enumerator's numeric value, so the order must follow PttChannel. The same table
// serves reading and writing: a changed entry alters both what is accepted and what is sent.
constexpr std::array<std::string_view, 3> kChannelNames = {"com1", "com2", "interphone"};
constexpr std::array<std::string_view, 5> kErrorCodeNames = {"bad_token", "protocol_mismatch",
                                                             "handshake_expected", "malformed", "internal"};

}  // namespace

// The cast value indexes the table unchecked, so the caller must pass a declared enumerator, here
// 0 to 2.
std::string_view ptt_channel_name(PttChannel c) { return kChannelNames[static_cast<std::size_t>(c)]; }
std::string_view error_code_name(ErrorCode c) { return kErrorCodeNames[static_cast<std::size_t>(c)]; }

// The name is found by the position of the held alternative, so the name list must run in the
// variant's own order.
std::string_view message_name(const PluginToCore& m) { return PLUGIN_TO_CORE_NAMES[m.index()]; }
std::string_view message_name(const CoreToPlugin& m) { return CORE_TO_PLUGIN_NAMES[m.index()]; }

Status read_value(ValueRef v, PttChannel& out) { return read_enum(v, kChannelNames, out); }

Status read_value(ValueRef v, NavigatorEntry& out) {
  // Built once, on the first call, and reused after that. The order of the field() entries matters
  // as well as their names, because a record may also arrive as an array, where position alone
  // identifies a field.
  static const auto def = record<NavigatorEntry>(
      "struct NavigatorEntry", field("nav_type", &NavigatorEntry::nav_type), field("ident", &NavigatorEntry::ident),
      field("altitude_ft", &NavigatorEntry::altitude_ft), field("latitude_deg", &NavigatorEntry::latitude_deg),
      field("longitude_deg", &NavigatorEntry::longitude_deg));
  return def.read(v, out);
}

namespace detail {

namespace {

template <class M, class Def>
std::expected<PluginToCore, std::string> read_with(const Def& def, ValueRef fields) {
  // Filled in place and moved into the variant only on success, so a half-read message never
  // leaves this function. The reader's error text is passed on unchanged.
  M m;
  if (auto r = def.read(fields, m); !r) {
    return std::unexpected(std::move(r.error()));
  }
  return PluginToCore(std::move(m));
}

}  // namespace

std::expected<PluginToCore, std::string> read_message_body(std::size_t kind, ValueRef fields) {
  // Each case number is the alternative's position in PluginToCore. A new message type needs its
  // own case: any number not listed ends in the default branch and yields Shutdown.
  switch (kind) {
    case 0: {
      static const auto def = record<Hello>(
          "struct variant PluginToCore::Hello", field("protocol_version", &Hello::protocol_version),
          field("xplane_version", &Hello::xplane_version), field("sdk_version", &Hello::sdk_version),
          field("platform", &Hello::platform), field("token", &Hello::token));
      return read_with<Hello>(def, fields);
    }
    case 1: {
      auto s = deserialize_sim_state(fields);
      if (!s) {
        return std::unexpected(std::move(s.error()));
      }
      // The snapshot is moved to the heap, so the variant holds a pointer for this alternative
      // rather than room for a whole SimState.
      return PluginToCore(State{std::make_unique<SimState>(std::move(*s))});
    }
    case 2: {
      static const auto def =
          record<PttDown>("struct variant PluginToCore::PttDown", field("channel", &PttDown::channel));
      return read_with<PttDown>(def, fields);
    }
    case 3: {
      static const auto def = record<PttUp>("struct variant PluginToCore::PttUp", field("channel", &PttUp::channel),
                                            field("held_ms", &PttUp::held_ms));
      return read_with<PttUp>(def, fields);
    }
    case 4: {
      static const auto def = record<Ping>("struct variant PluginToCore::Ping", field("nonce", &Ping::nonce));
      return read_with<Ping>(def, fields);
    }
    case 5: {
      static const auto def = record<SetSetting>("struct variant PluginToCore::SetSetting",
                                                 field("key", &SetSetting::key), field("value", &SetSetting::value));
      return read_with<SetSetting>(def, fields);
    }
    case 6:
      return PluginToCore(ShowSettings{});  // whatever else the map holds is ignored
    case 7: {
      static const auto def = record<InstructorCommand>("struct variant PluginToCore::InstructorCommand",
                                                        field("command", &InstructorCommand::command));
      return read_with<InstructorCommand>(def, fields);
    }
    case 8: {
      static const auto def =
          record<NavigatorPlan>("struct variant PluginToCore::NavigatorPlan", field("entries", &NavigatorPlan::entries),
                                field("active_index", &NavigatorPlan::active_index));
      return read_with<NavigatorPlan>(def, fields);
    }
    default:
      return PluginToCore(Shutdown{});
  }
}

namespace {

// Writes the map header, "type" and the name; `fields` is the entry count after "type".
void open(Writer& w, const CoreToPlugin& m, std::size_t fields) {
  // The count goes out before any entry, so `fields` must equal the number of key and value pairs
  // the caller writes next. Pong passes 1, giving a header of 2: "type" and "nonce". A wrong count
  // would make a decoder take too few or too many entries for this map.
  w.map_header(1 + fields);
  w.str("type");
  w.str(message_name(m));
}

void texts(Writer& w, const std::vector<std::string>& list) {
  w.array_header(list.size());
  for (const auto& s : list) {
    w.str(s);
  }
}

void opt_str(Writer& w, std::string_view key, const std::optional<std::string>& v) {
  // An absent value writes neither key nor nil, so the caller must leave it out of its count too.
  // A present but empty text is still written.
  if (v) {
    w.str(key);
    w.str(*v);
  }
}
void opt_uint(Writer& w, std::string_view key, const std::optional<std::uint32_t>& v) {
  if (v) {
    w.str(key);
    w.uint(*v);
  }
}

// One layout serves both the transmission and the ATIS messages. The wire name comes from the
// variant `m`, not from Tag, so `s` must be the alternative that `m` holds.
template <class Tag>
void write_start(Writer& w, const CoreToPlugin& m, const StartOf<Tag>& s) {
  open(w, m, 3);
  // The comma operator runs left to right, which guarantees that the key is written before its
  // value.
  w.str("channel"), w.str(ptt_channel_name(s.channel));
  w.str("sample_rate_hz"), w.uint(s.sample_rate_hz);
  w.str("expected_samples"), w.uint(s.expected_samples);
}
template <class Tag>
void write_chunk(Writer& w, const CoreToPlugin& m, const ChunkOf<Tag>& c) {
  open(w, m, 2);
  w.str("sequence"), w.uint(c.sequence);
  w.str("pcm"), w.bin(c.pcm);
}
template <class Tag>
void write_end(Writer& w, const CoreToPlugin& m, const EndOf<Tag>& e) {
  open(w, m, 2);
  w.str("channel"), w.str(ptt_channel_name(e.channel));
  w.str("chunks"), w.uint(e.chunks);
}

// Visitor with one overload per alternative; std::visit needs a match for each, so a message type
// added without one does not compile. `m` is the variant holding the visited alternative, kept
// because its index gives the name. Both members are references and must outlive the visit.
struct BodyWriter {
  Writer& w;
  const CoreToPlugin& m;

  void operator()(const Ready& r) const {
    open(w, m, 3);
    w.str("core_version"), w.str(r.core_version);
    w.str("protocol_version"), w.uint(r.protocol_version);
    w.str("capabilities"), texts(w, r.capabilities);
  }
  void operator()(const Pong& p) const {
    open(w, m, 1);
    w.str("nonce"), w.uint(p.nonce);
  }
  void operator()(const Error& e) const {
    open(w, m, 3);
    w.str("code"), w.str(error_code_name(e.code));
    w.str("message"), w.str(e.message);
    w.str("recoverable"), w.boolean(e.recoverable);
  }
  void operator()(const TransmissionStart& s) const { write_start(w, m, s); }
  void operator()(const AudioChunk& c) const { write_chunk(w, m, c); }
  void operator()(const TransmissionEnd& e) const { write_end(w, m, e); }
  void operator()(const AtisStart& s) const { write_start(w, m, s); }
  void operator()(const AtisChunk& c) const { write_chunk(w, m, c); }
  void operator()(const AtisEnd& e) const { write_end(w, m, e); }
  // No fields: the map holds the "type" entry alone.
  void operator()(const AtisStop&) const { open(w, m, 0); }
  void operator()(const SimWrite& s) const {
    open(w, m, 3);
    w.str("dataref"), w.str(s.dataref);
    w.str("index"), w.sint(s.index);
    w.str("value_milli"), w.sint(s.value_milli);
  }
  void operator()(const SimRestore& s) const {
    open(w, m, 1);
    w.str("datarefs"), texts(w, s.datarefs);
  }
  void operator()(const TransitEnded& t) const {
    open(w, m, 1);
    w.str("run_id"), w.str(t.run_id);
  }
  void operator()(const Activity& a) const {
    open(w, m, 3);
    w.str("at_ms"), w.uint(a.at_ms);
    w.str("kind"), w.str(a.kind);
    w.str("text"), w.str(a.text);
  }
  void operator()(const Settings& s) const {
    open(w, m, 2);
    w.str("entries"), texts(w, s.entries);
    w.str("options"), texts(w, s.options);
  }
  void operator()(const CoreStatus& s) const {
    // Absent optionals are left out altogether, and the count counts what is written.
    const auto n = [](const auto&... opt) { return (std::size_t{0} + ... + (opt.has_value() ? 1u : 0u)); };
    // The leading 1 stands for api_key_present, which is written even when false. With only
    // airport and model set, this gives 3 and the map header says 4, "type" included. An optional
    // added to CoreStatus must appear both in this list and among the writes below, or the header
    // no longer matches the entries. Presence is what counts, so a navdata_age_days of 0 is
    // counted and written.
    const std::size_t present =
        1 + n(s.airport, s.station, s.runway, s.last_perceived_ms, s.provider, s.navdata_age_days, s.model, s.weather,
              s.instructor, s.update_available, s.update_display, s.pilot_name, s.efb_waiting);
    open(w, m, present);
    opt_str(w, "airport", s.airport);
    opt_str(w, "station", s.station);
    opt_str(w, "runway", s.runway);
    opt_uint(w, "last_perceived_ms", s.last_perceived_ms);
    opt_str(w, "provider", s.provider);
    w.str("api_key_present"), w.boolean(s.api_key_present);
    opt_uint(w, "navdata_age_days", s.navdata_age_days);
    opt_str(w, "model", s.model);
    opt_str(w, "weather", s.weather);
    opt_str(w, "instructor", s.instructor);
    opt_str(w, "update_available", s.update_available);
    opt_str(w, "update_display", s.update_display);
    opt_str(w, "pilot_name", s.pilot_name);
    opt_uint(w, "efb_waiting", s.efb_waiting);
  }
};

}  // namespace

// The message is passed twice: once inside the visitor for its name, once as the variant to be
// visited.
void write_message(const CoreToPlugin& message, Writer& w) { std::visit(BodyWriter{w, message}, message); }

}  // namespace detail

}  // namespace avrel::ipc
