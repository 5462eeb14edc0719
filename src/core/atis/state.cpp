// The ATIS step of each simulator sample: look-ups, tuning events, the
// recordings prepared ahead and the broadcast decision.

#include <avrel/core/atis/atis.hpp>

#include <fmt/format.h>

#include <avrel/audio/radio.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/ipc/simstate.hpp>

namespace avrel::core::atis {

namespace logging = common::logging;
using namespace std::chrono_literals;

namespace {

// One shared empty list for the life of the process. Because the pointer is the same each time,
// on_sample does not rebuild the station points for it on every sample.
const std::shared_ptr<const std::vector<atc::AtisStation>>& no_stations() {
  static const auto empty = std::make_shared<const std::vector<atc::AtisStation>>();
  return empty;
}

double seconds_between(common::Instant from, common::Instant to) noexcept {
  return std::chrono::duration<double>(to - from).count();
}

std::string mhz_text(std::uint32_t khz) { return fmt::format("{}.{:03}", khz / 1000U, khz % 1000U); }

// What a broadcast needs, copied while the broadcast state is held, so that the task can be
// spawned after it is released.
struct BroadcastStart {
  atc::atis::Heard heard;
  std::uint64_t generation = 0;
  std::uint64_t session = 0;
};

// Clears "look-up running" however the look-up ends, also when the pool
// drops the job without running it.
struct LookupMark {
  std::shared_ptr<AtisState> state;
  explicit LookupMark(std::shared_ptr<AtisState> s) : state(std::move(s)) {}
  // Moving empties the source, so only the last holder clears the flag.
  LookupMark(LookupMark&& other) noexcept : state(std::move(other.state)) {}
  LookupMark(const LookupMark&) = delete;
  LookupMark& operator=(const LookupMark&) = delete;
  LookupMark& operator=(LookupMark&&) = delete;
  // Goes through state->broadcast itself, so a live mark must not be destroyed inside a with call
  // on the same state. on_sample makes its mark after its own call has ended.
  ~LookupMark() {
    if (state) {
      (void)state->broadcast.with([](BroadcastState& b) { b.lookup_running = false; });
    }
  }
};

}  // namespace

// The numbers are those resolve_frequencies gives its sources; a new source needs an entry in both
// places.
std::string_view source_name(std::uint8_t source) noexcept {
  switch (source) {
    case 0: return "simulator apt.dat";
    case 1: return "Orvane EFB card";
    case 2: return "gazetteer (OurAirports)";
    case 3: return "Orvane EFB reference (OurAirports)";
    default: return "unknown source";
  }
}

AtisState::AtisState(AtisDeps d) : deps(std::move(d)) {
  // Filled in once here so that clock() can dereference without a check.
  if (deps.clock == nullptr) deps.clock = &common::system_clock();
  sending = std::make_shared<SentencePermits>(deps.executor, 1);
}

std::shared_ptr<AtisState> new_state(AtisDeps deps) { return std::make_shared<AtisState>(std::move(deps)); }

// If resolving throws, the mark still clears the flag and the previous station list stays in use.
void lookup_task(const std::shared_ptr<AtisState>& state, double lat, double lon) {
  LookupMark mark(state);
  // The list is built before the broadcast state is entered, so samples are not held up by the
  // look-up. Its new address is what tells on_sample to rebuild the points.
  auto stations = std::make_shared<const std::vector<atc::AtisStation>>(resolve_frequencies(*state, lat, lon));
  (void)state->broadcast.with([&](BroadcastState& b) {
    b.stations = std::move(stations);
    b.lookup_running = false;
  });
}

// Decides everything inside one pass over the broadcast state and only notes the work in local
// variables, then starts look-ups and tasks once that state is released. The recordings and
// preparations maps are entered from inside the broadcast state here, so other code must not enter
// them in the opposite order.
void on_sample(const std::shared_ptr<AtisState>& state, const ipc::SimState& sample) {
  AtisState& st = *state;
  const auto& r = sample.radios;
  const auto tuned = atc::atis::tuned_list({r.com1_hz, r.com2_hz, r.com1_standby_hz, r.com2_standby_hz, r.audio_com2});
  const std::uint64_t session = st.deps.radio ? st.deps.radio->attachments.load() : 0;
  const common::Instant now = st.clock().now();
  const double lat = sample.position.latitude_deg;
  const double lon = sample.position.longitude_deg;

  bool start_lookup = false;
  bool stop = false;
  std::optional<BroadcastStart> start;
  std::vector<std::string> to_prepare;
  (void)st.broadcast.with([&](BroadcastState& b) {
    b.simulator_time = sample.zulu_time_sec;
    const bool valid = atc::atis::position_valid(lat, lon);
    if (valid) {
      const std::optional<double> since =
          b.last_lookup ? std::optional<double>(seconds_between(*b.last_lookup, now)) : std::nullopt;
      if (!b.lookup_running && atc::atis::lookup_due(since, b.last_lookup_lat, b.last_lookup_lon, lat, lon)) {
        // Flag, position and time are set when the look-up is decided, not when it finishes, so
        // the following samples do not start a second one.
        b.lookup_running = true;
        b.last_lookup_lat = lat;
        b.last_lookup_lon = lon;
        b.last_lookup = now;
        start_lookup = true;
      }
    }
    const auto stations = b.stations ? b.stations : no_stations();
    // Lists are compared by address: the points are remade only after a look-up has put in a new
    // list. This must come before on_frequency and wanted_idents, which take the list and its
    // points together.
    if (valid && b.points_of != stations) {
      b.points = atc::atis::station_points(*stations);
      b.points_of = stations;
    }
    std::optional<atc::AtisOnFrequency> found;
    // With an invalid position nothing counts as found, and the decision below sees no station
    // heard.
    if (valid) found = atc::atis::on_frequency(*stations, tuned, lat, lon, b.points);

    // Limits the tuning logs to samples where the tuned list has changed.
    if (!atc::atis::same_tuned(tuned, b.last_tuned)) {
      b.last_tuned = tuned;
      if (found) {
        bool prepared = false;
        (void)st.recordings.with([&](auto& recordings) { prepared = recordings.contains(found->station->name); });
        logging::info(LOG_TARGET, "ATIS: tuned",
                      {{"channel", "atc"},
                       {"aerodrome", found->station->name},
                       {"prepared", prepared},
                       {"receiver", found->tag},
                       {"frequency", mhz_text(found->khz)},
                       {"distance_nm", fmt::format("{:.1f}", found->distance_nm)},
                       {"source", std::string(source_name(found->station->source))}});
      } else {
        // Nothing on the new frequency: look again on the next sample, the
        // list may predate the move.
        if (!b.lookup_running && b.last_lookup &&
            atc::atis::more_than_whole_seconds(seconds_between(*b.last_lookup, now), 4)) {
          // Ages the last look-up so that the due check, which has already run for this sample,
          // sees an old one next time. The limit of four whole seconds keeps quick turns of the
          // knob from forcing repeated look-ups: one made 3 s ago is left alone, one made 20 s ago
          // is treated as 61 s old.
          b.last_lookup = now - 61s;
        }
        if (valid) {
          for (const auto& t : tuned) {
            // Explains a silent receiver in the log when a listed station uses its frequency but
            // lies out of range.
            const auto distant = atc::atis::nearest_matching(*stations, t.khz, lat, lon);
            if (!distant) continue;
            logging::info(LOG_TARGET,
                          fmt::format("ATIS: silent — that aerodrome's ATIS is beyond the {:g} nm reception range",
                                      atc::atis::RECEPTION_NM),
                          {{"channel", "atc"},
                           {"aerodrome", distant->station->name},
                           {"receiver", t.tag},
                           {"frequency", mhz_text(t.khz)},
                           {"distance_nm", fmt::format("{:.1f}", distant->distance_nm)}});
          }
        }
      }
    }

    if (valid && st.deps.executor) {  // an entry marked in progress needs its task
      const auto standby =
          atc::atis::standby_list({r.com1_hz, r.com2_hz, r.com1_standby_hz, r.com2_standby_hz, r.audio_com2});
      const auto wanted = atc::atis::wanted_idents(*stations, tuned, standby, lat, lon, b.points);
      (void)st.preparations.with([&](auto& preparations) {
        for (const auto& ident : wanted) {
          auto it = preparations.find(ident);
          if (it == preparations.end()) {
            // Marked in progress before the task exists, so the next sample does not spawn another
            // for the same aerodrome.
            preparations.emplace(ident, Preparation{now, true});
            to_prepare.push_back(ident);
          } else if (!it->second.in_progress &&
                     atc::atis::more_than_whole_seconds(seconds_between(it->second.started, now), 29)) {
            // Successful preparations are repeated as well, which is how a changed report reaches
            // the recordings map. If the text is unchanged, the repeat ends early in
            // prepare_recording.
            it->second = Preparation{now, true};
            to_prepare.push_back(ident);
          }
        }
      });
    }

    std::optional<atc::atis::Heard> heard;
    if (found) heard = atc::atis::Heard{found->station->name, found->tag};
    // A candidate counts as stale without a start time or after more than nine whole seconds; one
    // chosen 4 s ago is not.
    const bool stale =
        !b.candidate_since || atc::atis::more_than_whole_seconds(seconds_between(*b.candidate_since, now), 9);
    const auto decision =
        atc::atis::decide_broadcast({heard, &b.on_air, &b.candidate, &b.released, stale, session});
    switch (decision.action) {
      case atc::atis::BroadcastAction::Keep:
        break;
      case atc::atis::BroadcastAction::Stop:
        // A new number sets later broadcasts apart from one started before the stop, as each task
        // carries the generation it was started with.
        ++b.generation;
        b.candidate.reset();
        b.released.reset();
        if (b.on_air) {
          logging::info(LOG_TARGET,
                        "ATIS: stopped — the radio is no longer on its frequency or the aeroplane left its 60 nm",
                        {{"channel", "atc"}, {"aerodrome", b.on_air->heard.ident}});
          b.on_air.reset();
        }
        // Set whether or not a station was on air; the log line above appears only if one was.
        stop = true;
        break;
      case atc::atis::BroadcastAction::Start:
        if (decision.new_generation) ++b.generation;
        b.candidate = heard;
        b.candidate_since = now;
        b.released.reset();
        // Start must be decided only with a station heard, because heard is dereferenced here. The
        // session travels along so the task knows which plug-in attachment it was meant for.
        start = BroadcastStart{*heard, b.generation, session};
        break;
    }
  });

  auto& ex = st.deps.executor;
  if (start_lookup) {
    // The job owns the mark, so a job destroyed without running still clears the flag. Moving it
    // into a local ties the clearing to the end of the run instead of the life of the job object.
    auto job = [mark = LookupMark(state), lat, lon]() mutable {
      auto keep = std::move(mark);
      lookup_task(keep.state, lat, lon);
    };
    // Without a pool the look-up runs on the sample's own thread and enters the broadcast state
    // again, which is possible only because the pass above has ended.
    if (st.deps.blocking == nullptr) {
      job();
    } else {
      (void)st.deps.blocking->post(std::move(job));
    }
  }
  if (ex) {
    for (auto& ident : to_prepare) runtime::spawn(ex, prepare_task(state, std::move(ident)));
    if (start) {
      runtime::spawn(ex, broadcast_task(state, std::move(start->heard.ident), std::move(start->heard.receiver),
                                        start->generation, start->session));
    }
    if (stop && st.deps.radio) {
      // The link is taken now and handed to the task, so the stop goes to the plug-in attached at
      // this moment.
      if (auto link = st.deps.radio->current_plugin_link()) runtime::spawn(ex, stop_task(state, std::move(*link)));
    }
  }
}

}  // namespace avrel::core::atis
