/*
 * Builds the snapshot of a session from its log records and the context the caller supplies. After
 * the session id is checked, one pass finds the start and end, another gathers statistics, and
 * further passes make events when full sync is on. Texts are clipped and lists capped along the
 * way, and entries that break the rules are left out instead of failing the build. A snapshot with
 * events finally goes through encode_capped under the byte limit.
 */
#include "avrel/efb/session_build.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "avrel/efb/records_time.hpp"
#include "records_text.hpp"

namespace avrel::efb::session {

namespace rec = avrel::session;

namespace {

using text::ascii_alnum;
constexpr bool lower_alnum(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Changes ASCII letters only; the bytes of other UTF-8 characters pass unchanged.
std::string ascii_upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}
std::string ascii_lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Trimmed, cased, then cut with "…" to the limit.
std::optional<std::string> cased_clip(std::string_view s, std::size_t limit, std::string (*casing)(std::string)) {
  // With this limit the first clip trims and repairs but never cuts, so the one cut is made on the
  // cased text.
  auto trimmed = text::clipped(s, std::numeric_limits<std::size_t>::max());
  if (!trimmed) return std::nullopt;
  return text::clipped(casing(std::move(*trimmed)), limit);
}

std::optional<std::string> aerodrome_code(std::string_view s) {
  // A text that is too long is refused, not shortened to a code: "EDDF Frankfurt" clips to "EDDF
  // Fr…", which is 10 bytes and fails the length test. " eddf " gives "EDDF".
  auto t = text::clipped(s, 8);
  if (!t) return std::nullopt;
  std::string code = ascii_upper(std::move(*t));
  if (code.size() < 3 || code.size() > 4) return std::nullopt;
  if (!std::all_of(code.begin(), code.end(), ascii_alnum)) return std::nullopt;
  return code;
}

bool valid_provider(std::string_view p) noexcept {
  if (p.empty() || p.size() > 40 || !lower_alnum(p.front())) return false;
  return std::all_of(p.begin(), p.end(), [](char c) { return lower_alnum(c) || c == '.' || c == '_' || c == '-'; });
}
bool valid_model(std::string_view m) noexcept {
  if (m.empty() || m.size() > 64 || !ascii_alnum(m.front())) return false;
  return std::all_of(m.begin(), m.end(), [](char c) {
    return ascii_alnum(c) || c == '+' || c == '-' || c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
  });
}
bool valid_kind(std::string_view k) noexcept { return k == "llm" || k == "stt" || k == "tts" || k == "search"; }

std::uint64_t at_of(const rec::Record& r) {
  return std::visit([](const auto& line) { return line.at_ms; }, r);
}

// Session start and end lines give no event. The count and the loop in build_snapshot both use
// this test and must agree on it.
bool gives_event(const rec::Record& r) {
  return !std::holds_alternative<rec::SessionStart>(r) && !std::holds_alternative<rec::SessionEnd>(r);
}

// A start or end record would come out with just its time set, so callers filter with gives_event
// first.
Event event_of(const rec::Record& r) {
  Event e;
  e.at = format_utc_ms(at_of(r));
  std::visit(
      [&](const auto& line) {
        using T = std::decay_t<decltype(line)>;
        if constexpr (std::is_same_v<T, rec::Turn>) {
          e.kind = EventKind::turn;
          e.station = text::clipped(line.station, 80);
          // Uses the same key as the intent counts in the statistics, so events and counts can be
          // matched. An empty key leaves the intent unset.
          if (auto key = intent_key(line.intent); !key.empty()) e.intent = std::move(key);
          e.template_ = text::clipped(line.template_id, 60);
          e.heard = text::clipped(line.heard, 160);
          e.said = text::clipped(line.said, 240);
        } else if constexpr (std::is_same_v<T, rec::Unprompted>) {
          e.kind = EventKind::unprompted;
          e.station = text::clipped(line.speaker, 80);
          e.template_ = text::clipped(line.template_id, 60);
          e.said = text::clipped(line.said, 240);
        } else if constexpr (std::is_same_v<T, rec::Silence>) {
          e.kind = EventKind::silence;
          e.intent = text::clipped(line.reason, 60);
        } else if constexpr (std::is_same_v<T, rec::Error>) {
          e.kind = EventKind::error;
          e.intent = text::clipped(line.stage, 60);
          e.said = text::clipped(line.message, 240);
        } else if constexpr (std::is_same_v<T, rec::Instructor>) {
          e.kind = EventKind::instructor;
          e.intent = text::clipped(line.what, 60);
          e.heard = text::clipped(line.heard, 160);
          e.said = text::clipped(line.said, 240);
        }
      },
      r);
  return e;
}

// Matches template names exactly; a name not listed here changes no counter.
void count_template(Stats& s, std::string_view t) {
  if (t == "say-again") {
    count_one(s.say_again);
  } else if (t == "readback-correct") {
    count_one(s.readbacks_correct);
  } else if (t == "readback-incorrect" || t == "readback-incomplete") {
    count_one(s.readbacks_incorrect);
  } else if (t == "position-incorrect") {
    count_one(s.position_corrections);
  } else if (t == "emergency-ground" || t == "urgency-acknowledged" || t == "emergency-acknowledge" ||
             t == "fuel-emergency-acknowledged") {
    count_one(s.emergencies);
  }
}

// A flight's turns name a few stations and intents over and over: each
// distinct text is keyed and found in its count map once, not once a turn.
// The texts are views into the records, which outlive the count.
class CountMemo {
 public:
  // Holds a reference to `counts` and pointers to its values. A std::map does not move its entries
  // on insertion, so the pointers last until an entry is erased.
  CountMemo(std::map<std::string, std::uint32_t>& counts, std::string (*key_of)(std::string_view))
      : counts_(counts), key_of_(key_of) {}

  void count(std::string_view text) {
    // Compares the raw text, not the key. Two spellings with the same key get separate entries
    // here but share one counter.
    for (const auto& [seen, counter] : seen_) {
      if (seen == text) {
        if (counter != nullptr) count_one(*counter);
        return;
      }
    }
    std::string key = key_of_(text);
    // A text with an empty key is remembered with a null counter, so it is not keyed again and
    // never counted.
    std::uint32_t* counter = key.empty() ? nullptr : &counts_[std::move(key)];
    if (counter != nullptr) count_one(*counter);
    // Past a few dozen distinct texts a linear look costs more than keying again.
    if (seen_.size() < 32) seen_.emplace_back(text, counter);
  }

 private:
  std::map<std::string, std::uint32_t>& counts_;
  std::string (*key_of_)(std::string_view);
  std::vector<std::pair<std::string_view, std::uint32_t*>> seen_;
};

// Response times and the station and intent counts come from turns alone. Retries, standbys and
// callbacks are taken from the context, as they are not counted from the records.
Stats stats_of(std::span<const rec::Record> records, const SnapshotContext& context) {
  Stats s;
  std::vector<std::uint32_t> times;
  times.reserve(records.size());
  CountMemo stations(s.by_station, station_key);
  CountMemo intents(s.by_intent, intent_key);
  for (const auto& r : records) {
    if (const auto* turn = std::get_if<rec::Turn>(&r)) {
      count_one(s.transmissions);
      // A turn adds to one of these two counters, never to both.
      count_one(turn->fast_path ? s.fast_path : s.model_calls);
      count_template(s, turn->template_id);
      times.push_back(turn->perceived_ms);
      stations.count(turn->station);
      intents.count(turn->intent);
    } else if (std::holds_alternative<rec::Unprompted>(r)) {
      count_one(s.unprompted);
    } else if (const auto* inst = std::get_if<rec::Instructor>(&r)) {
      if (inst->what == "answer") count_one(s.instructor_questions);
    }
  }
  const auto rt = response_times(times);
  s.mean_response_ms = rt.mean_ms;
  s.p95_response_ms = rt.p95_ms;
  s.retries = context.retries;
  s.standbys = context.standbys;
  s.callbacks = context.callbacks;
  // Has to follow the loop: the memos hold pointers into both maps, and an entry cut early could
  // still have gained counts.
  keep_top(s.by_station, 30);
  keep_top(s.by_intent, 60);
  return s;
}

}  // namespace

bool is_session_id(std::string_view id) noexcept {
  if (id.size() < 3 || id.size() > 128 || !ascii_alnum(id.front())) return false;
  return std::all_of(id.begin(), id.end(), [](char c) { return ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
}

bool is_finding_id(std::string_view id) noexcept {
  // The prefix "fd-" plus 1 to 40 characters.
  if (id.size() < 4 || id.size() > 43 || !id.starts_with("fd-")) return false;
  return std::all_of(id.begin() + 3, id.end(), [](char c) { return lower_alnum(c) || c == '-'; });
}

bool is_valid_finding(std::string_view id, std::string_view rank) noexcept {
  if (!is_finding_id(id)) return false;
  return rank == "good" || rank == "safety" || rank == "caution" || rank == "technique";
}

bool is_slot_name(std::string_view name) noexcept {
  if (name.empty() || name.size() > 24 || name.front() < 'a' || name.front() > 'z') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return ascii_alnum(c) || c == '_'; });
}

// Fails only for a bad session id; other unusable input leaves its field unset or its entry out.
// The snapshot owns copies of its texts, so it may outlive `records` and `context`.
std::expected<SessionSnapshot, std::string> build_snapshot(std::string_view session_id,
                                                           std::span<const rec::Record> records,
                                                           const SnapshotContext& context, std::uint64_t now_ms) {
  if (!is_session_id(session_id)) {
    return std::unexpected(std::string("The session id is not 3 to 128 letters, digits, '-', '.' or '_'."));
  }
  SessionSnapshot s;
  s.session_id = std::string(session_id);
  s.schema = 1;
  s.status = context.status;

  const rec::SessionStart* start = nullptr;
  const rec::SessionEnd* end = nullptr;
  for (const auto& r : records) {
    // Keeps the first start but the last end: starts at 100 and 500 with ends at 400 and 900 give
    // a session from 100 to 900.
    if (const auto* st = std::get_if<rec::SessionStart>(&r); st != nullptr && start == nullptr) start = st;
    if (const auto* en = std::get_if<rec::SessionEnd>(&r)) end = en;
  }
  // Without a start line the first record's time is used, and with no records at all the current
  // time.
  s.started_at = format_utc_ms(start != nullptr ? start->at_ms : records.empty() ? now_ms : at_of(records.front()));
  if (end != nullptr) s.ended_at = format_utc_ms(end->at_ms);

  s.plugin_version = text::clipped(context.plugin_version, 32);
  s.protocol_version = text::clipped(protocol_version_text, 16);
  s.simulator = text::clipped(simulator_text, 40);
  // A language set in the context wins even when it is blank, in which case the snapshot has none;
  // the start line is not tried then.
  const std::string_view language = context.language ? std::string_view(*context.language)
                                    : start != nullptr ? std::string_view(start->language)
                                                       : std::string_view();
  s.language = cased_clip(language, 8, ascii_lower);
  s.region = cased_clip(context.region, 8, ascii_upper);
  // An unknown name leaves the field at its default.
  if (auto d = data_source_from_name(context.data_source)) s.data_source = *d;
  AircraftIdent aircraft{cased_clip(context.registration, 16, ascii_upper), cased_clip(context.icao_type, 8, ascii_upper)};
  // Either the registration or the type is enough; with neither, the aircraft stays unset.
  if (aircraft.registration || aircraft.icao_type) s.aircraft = std::move(aircraft);

  if (!context.aerodromes.empty()) {
    // Departure and arrival are strictly the first and last entries. If one is not a valid code,
    // its field stays empty and no neighbour takes its place.
    s.departure = aerodrome_code(context.aerodromes.front());
    if (context.aerodromes.size() >= 2) s.arrival = aerodrome_code(context.aerodromes.back());
  }
  std::set<std::string> seen;
  for (const auto& a : context.aerodromes) {
    // The cap is on codes kept, so invalid and repeated entries use up no room.
    if (s.aerodromes_visited.size() == 20) break;
    auto code = aerodrome_code(a);
    // Duplicates are found on the normalized code, and the order of first visits is kept. EDDF,
    // EDDM, eddf has EDDF as departure and arrival but lists just two aerodromes.
    if (code && seen.insert(*code).second) s.aerodromes_visited.push_back(std::move(*code));
  }

  s.stats = stats_of(records, context);

  if (context.efb_sync_full) {
    // Only the newest 200 lines that give events are made into events.
    std::size_t eligible = 0;
    for (const auto& r : records) eligible += gives_event(r) ? 1U : 0U;
    // With 230 eligible lines, skip is 30: the oldest 30 are passed over, 200 events are made and
    // events_dropped is 30.
    const std::size_t skip = eligible > 200 ? eligible - 200 : 0;
    s.events.reserve(eligible - skip);
    std::size_t index = 0;
    for (const auto& r : records) {
      if (!gives_event(r)) continue;
      // `index` counts eligible lines only, so it is raised after the gives_event test, for
      // skipped lines too.
      if (index++ < skip) continue;
      s.events.push_back(event_of(r));
    }
    s.events_dropped = skip > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(skip);
  }

  for (const auto& u : context.usage) {
    if (s.ai_usage.size() == 40) break;
    if (!valid_provider(u.provider) || !valid_kind(u.kind)) continue;
    // Trimmed but not cut, because clipping to 64 would add a "…" that valid_model refuses.
    // first_chars makes a plain cut, so a long model name can still be kept.
    auto model = text::clipped(u.model, std::numeric_limits<std::size_t>::max());
    if (!model) continue;
    std::string cut = text::first_chars(*model, 64);
    if (!valid_model(cut)) continue;
    // Copies the whole entry, so its other fields pass unchanged and just the model name is
    // replaced.
    AiUsage kept = u;
    kept.model = std::move(cut);
    s.ai_usage.push_back(std::move(kept));
  }

  // Airborne minutes alone do not make a debrief; it takes a takeoff, a landing or a finding. The
  // findings are not yet checked here, so the debrief can end up with an empty list.
  if (context.takeoffs > 0 || context.landings > 0 || !context.findings.empty()) {
    Debrief d{context.airborne_minutes, context.takeoffs, context.landings, {}};
    for (const auto& f : context.findings) {
      if (d.findings.size() == 40) break;
      // Refused findings do not count toward the 40.
      if (!is_valid_finding(f.id, f.rank)) continue;
      DebriefFinding kept{f.id, f.rank, {}};
      for (const auto& [name, value] : f.slots) {
        // A bad slot name drops that slot, not the finding.
        if (!is_slot_name(name)) continue;
        // Strings are repaired so that they can be written as valid JSON; slot values of other
        // types are copied as they are.
        if (const auto* t = std::get_if<std::string>(&value)) {
          kept.slots.insert_or_assign(text::well_formed(name), SlotValue{text::well_formed(*t)});
        } else {
          kept.slots.insert_or_assign(text::well_formed(name), value);
        }
      }
      d.findings.push_back(std::move(kept));
    }
    s.debrief = std::move(d);
  }

  // Comes last so that the rest of the snapshot is already in place when the byte limit is
  // applied. The return value is not needed here, and a snapshot without events skips the step.
  if (!s.events.empty()) (void)encode_capped(s, snapshot_byte_limit);
  return s;
}

std::string encode_snapshot(const SessionSnapshot& s) {
  std::string out;
  write_snapshot(s, out);
  return out;
}

}  // namespace avrel::efb::session
