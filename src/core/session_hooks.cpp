// The plain forms of the rules the session hands work to. The settings rules
// check and store a change and list the values in force; push-to-talk only
// keeps track of the keyed channel; the snapshot lines are left out. The full
// modules replace them through SessionHooks.

#include <avrel/core/session.hpp>

#include <fmt/format.h>

#include <avrel/common/log.hpp>

namespace avrel::core::session {

namespace logging = common::logging;

namespace {

constexpr std::string_view kTarget = "AvrelCore";

// A value as the refusal text shows it: in double quotes, with quotes and
// backslashes escaped and control characters written as escapes.
std::string quoted(std::string_view value) {
  // Each branch adds whole characters, so the result can be read back without doubt: the value a"b
  // comes out as "a\"b", with the outer quotes added here and at the end.
  std::string out = "\"";
  for (const char c : value) {
    // The byte is compared as unsigned because plain char may be signed; bytes of UTF-8 text from
    // 0x80 up would then be negative, fall below 0x20 and be escaped, where now they pass through
    // unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", u);
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

// Both refusals return before the store is touched. On success the parsed key comes back, in the
// type apply_setting_live takes.
std::expected<SettingKey, std::string> SessionHooks::apply_from_plugin(settings::SettingsStore& store,
                                                                       std::string_view key, std::string_view value) {
  const auto k = ipc::settings::key_index(key);
  if (!k) return std::unexpected(std::string(key) + " is not a setting this product has");
  if (!ipc::settings::value_is_accepted(*k, value)) {
    return std::unexpected(quoted(value) + " is not a value " + std::string(ipc::settings::key_name(*k)) + " accepts");
  }
  std::string stored(value);
  // An efb_sync of "off" is accepted but kept as "stats". The swap comes before the store and the
  // save so that both get the same text.
  if (*k == SettingKey::efb_sync && stored == "off") stored = "stats";
  store.set_value(*k, stored);
  const settings::Change change{*k, stored};
  // A failed save is logged and not returned as an error, because the store already holds the new
  // value.
  if (auto saved = settings::save(store.path(), std::span<const settings::Change>(&change, 1)); !saved) {
    logging::warn("AvrelCore::config", "could not save settings — the change applies to this session only",
                  {{"channel", "session"}, {"error", saved.error().text}, {"path", store.path().string()}});
  }
  return *k;
}

// The new value must be in the store before this call, since visual_debug is read from there and
// not passed in. Keys outside the switch return false.
bool SessionHooks::apply_setting_live(SettingKey key, settings::SettingsStore& store, const ServicesSlot&) {
  switch (key) {
    case SettingKey::instructor:
    case SettingKey::instructor_voice:
    case SettingKey::traffic:
    case SettingKey::network_weather:
      return true;
    case SettingKey::visual_debug: {
      const bool on = settings::get_value(store, key) == "on";
      // Relaxed order makes the flag itself atomic and orders no other memory, so a reader must
      // not take it as a sign that other data is ready.
      process().counters.activity_enabled.store(on, std::memory_order_relaxed);
      logging::info(kTarget, "visual debug overlay — the log and the session file are unchanged",
                    {{"channel", "session"}, {"on", on}});
      return true;
    }
    default:
      return false;
  }
}

ipc::Settings SessionHooks::settings_message(const settings::SettingsStore& store, const ServicesSlot&) {
  ipc::Settings m;
  for (const auto& info : ipc::settings::all_keys()) {
    const std::string value = settings::get_value(store, info.key);
    m.options.push_back(std::string(info.name) + "=" + value);
    m.entries.push_back(std::string(info.name) + "=" + value);
  }
  return m;
}

// A second down overwrites the first. An up for the earlier channel then no longer matches and
// ptt_up turns it away.
void SessionHooks::ptt_down(PttState& ptt, const ipc::PttDown& m) {
  logging::info(kTarget, "PTT down", {{"channel", "pilot"}, {"radio", ipc::ptt_channel_name(m.channel)}});
  ptt.keyed = m.channel;
  ptt.pressed_at = std::chrono::steady_clock::now();
}

void SessionHooks::ptt_up(PttState& ptt, const ipc::PttUp& m) {
  // The empty test comes first because the optional is dereferenced after it. An up for another
  // channel leaves the keyed one held.
  if (!ptt.keyed || *ptt.keyed != m.channel) {
    logging::warn(kTarget, "PTT up without a matching down",
                  {{"channel", "pilot"}, {"radio", ipc::ptt_channel_name(m.channel)}});
    return;
  }
  ptt.keyed.reset();
  ptt.pressed_at.reset();
  logging::info(kTarget, "PTT up",
                {{"channel", "pilot"}, {"radio", ipc::ptt_channel_name(m.channel)}, {"held_ms", m.held_ms}});
}

void SessionHooks::state_line(const ipc::SimState&, const SampleCounters&) {}
void SessionHooks::simulator_trace_line(const ipc::SimState&) {}

SessionHooks& default_hooks() {
  static SessionHooks hooks;
  return hooks;
}

}  // namespace avrel::core::session
