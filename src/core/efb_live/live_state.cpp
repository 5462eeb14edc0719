// The live state's members and the per-state and per-record updates.
#include "avrel/core/efb_live/live_state.hpp"

#include <algorithm>
#include <cmath>

#include <avrel/common/clock.hpp>

namespace avrel::core::efb_live {

namespace {

constexpr double FT_PER_M = 3.280839895;

}  // namespace

// The null test is needed on each call because the clock is optional; a clock given to
// new_live_state must outlive the state, which holds only a plain pointer.
std::uint64_t LiveState::now_ms() const noexcept {
  return (clock != nullptr ? *clock : common::system_clock()).unix_ms();
}

std::shared_ptr<LiveState> new_live_state(common::Clock* clock) {
  auto live = std::make_shared<LiveState>();
  live->clock = clock;
  return live;
}

// Each state updates the pause memory, then the turn rate, then the snapshot, each under its own
// lock. A reader may therefore see the new pause state with the previous snapshot for a moment.
void record_state(LiveState& live, const ipc::SimState& state) {
  const std::uint64_t now = live.now_ms();
  (void)live.pause.with([&](PauseMemory& m) {
    if (state.paused) {
      m.paused = true;
      m.resumed_at_ms.reset();
    } else if (m.paused) {
      // The resume time is set only on the change from paused to running. Later running states
      // leave it alone, so the delay in release_held is not pushed back by each new sample.
      m.paused = false;
      m.resumed_at_ms = now;
    }
  });
  // Stays empty if the turn-rate lock is broken, and the snapshot is then built without a rate.
  std::optional<double> rate;
  (void)live.turn_rate.with([&](live::TurnRateMemory& m) { rate = live::measure_turn_rate(m, state); });
  auto snapshot = live::snapshot_of(state, rate);
  (void)live.snapshot.with([&](std::optional<live::LiveSnapshot>& s) { s = std::move(snapshot); });
}

scenarios::FlightSample flight_sample_of(const ipc::SimState& s, std::uint64_t now_ms) {
  scenarios::FlightSample f;
  const auto& p = s.position;
  f.time_ms = now_ms;
  f.paused = s.paused;
  f.on_ground = s.aircraft.on_ground;
  f.agl_ft = static_cast<double>(p.agl_m) * FT_PER_M;
  f.altitude_ft = p.elevation_m * FT_PER_M;
  f.heading_mag_deg = p.heading_mag_deg;
  // Brings true minus magnetic heading into -180 up to, but not including, 180. True 5 and
  // magnetic 350 give -165 after adding 180; fmod keeps the sign, so 360 is added to make 195, and
  // taking off 180 leaves 15 degrees.
  double v = std::fmod(static_cast<double>(p.heading_true_deg) - p.heading_mag_deg + 180.0, 360.0);
  if (v < 0.0) v += 360.0;
  f.true_minus_mag_deg = v - 180.0;
  f.indicated_airspeed_kt = p.indicated_airspeed_kt;
  // Metres per second to knots.
  f.groundspeed_kt = static_cast<double>(p.groundspeed_ms) * 1.943844492;
  f.roll_deg = p.roll_deg;
  f.pitch_deg = p.pitch_deg;
  f.stall_warning = s.avionics.stall_warning;
  f.vertical_speed_fpm = p.vertical_speed_fpm;
  f.latitude_deg = p.latitude_deg;
  f.longitude_deg = p.longitude_deg;
  // The sample's slip has the opposite sign to the simulator state's. Without a reading the field
  // keeps its default.
  if (p.slip_deg) f.slip_deg = -static_cast<double>(*p.slip_deg);
  // A missing, infinite or NaN deviation leaves the field at its default, so no such value reaches
  // the transit runs.
  if (const auto& h = s.avionics.hsi_hdef_dots; h && std::isfinite(*h)) f.course_deviation_dots = *h;
  if (const auto& h = s.avionics.hsi_vdef_dots; h && std::isfinite(*h)) f.glideslope_deviation_dots = *h;
  f.winds_aloft.reserve(s.weather.winds_aloft.size());
  for (const auto& l : s.weather.winds_aloft) f.winds_aloft.emplace_back(l.altitude_msl_m, l.speed_kt);
  f.engines_running = s.aircraft.engines_running > 0;
  // Zero and negative counts become 0 before the cast, which would turn -1 into a huge unsigned
  // number.
  f.engine_count = s.aircraft.engine_count < 1 ? 0U : static_cast<std::uint32_t>(s.aircraft.engine_count);
  f.parking_brake_set = s.aircraft.parking_brake > 0.5F;
  const auto code = s.radios.transponder_code;
  // A code outside 0 to 65535 is reported as 0.
  f.squawk = code >= 0 && code < 65536 ? static_cast<std::uint32_t>(code) : 0U;
  // Without a reported mode real_weather keeps its default instead of being set to no.
  if (s.weather.change_mode) {
    f.real_weather = *s.weather.change_mode == 7 ? scenarios::TriState::yes : scenarios::TriState::no;
  }
  return f;
}

void sample_state(efb::TransitState& transit, const ipc::SimState& state, std::uint64_t now_ms) {
  // The sample is built before the lock is taken, so sample_mutex is held only for the move.
  auto sample = flight_sample_of(state, now_ms);
  std::lock_guard lock(transit.sample_mutex);
  transit.sample = std::move(sample);
}

std::optional<live::LiveSnapshot> latest_snapshot(LiveState& live) {
  std::optional<live::LiveSnapshot> out;
  (void)live.snapshot.with([&](std::optional<live::LiveSnapshot>& s) { out = s; });
  return out;
}

// Turns one record into at most two lines and drops those whose text comes out empty. Records of
// other kinds, and unprompted ones by other speakers, add nothing.
void add_transcript_lines(LiveState& live, const avrel::session::Record& record) {
  using avrel::efb::LineSpeaker;
  std::vector<live::TranscriptLine> lines;
  auto add = [&](std::uint64_t at, LineSpeaker who, std::optional<std::string> station, std::string_view said) {
    auto line = live::transcript_line(at, who, std::move(station), said);
    if (!line.text.empty()) lines.push_back(std::move(line));
  };
  if (const auto* t = std::get_if<avrel::session::Turn>(&record)) {
    std::optional<std::string> station;
    if (!t->station.empty()) station = t->station;
    add(t->at_ms, LineSpeaker::pilot, station, t->heard);
    // The reply is stamped one millisecond after the call, so the two lines of an exchange have
    // distinct times in the right order.
    add(t->at_ms + 1, LineSpeaker::atc, station, t->said);
  } else if (const auto* i = std::get_if<avrel::session::Instructor>(&record)) {
    add(i->at_ms, LineSpeaker::pilot, std::nullopt, i->heard);
    add(i->at_ms + 1, LineSpeaker::instructor, std::nullopt, i->said);
  } else if (const auto* u = std::get_if<avrel::session::Unprompted>(&record)) {
    if (u->speaker == "efb") add(u->at_ms, LineSpeaker::efb, std::nullopt, u->said);
    if (u->speaker == "tower") add(u->at_ms, LineSpeaker::atc, std::nullopt, u->said);
  }
  if (lines.empty()) return;
  (void)live.transcript.with([&](std::vector<live::TranscriptLine>& buffer) {
    for (auto& l : lines) buffer.push_back(std::move(l));
    if (buffer.size() > live::TRANSCRIPT_LINES) {
      // Removes from the front, so the newest TRANSCRIPT_LINES lines are kept.
      buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(live::TRANSCRIPT_LINES));
    }
  });
}

// Works from the template of the controller's reply, not from the pilot's words. A further
// emergency reply overwrites the time, which restarts the ten minutes counted in emergency_active.
void track_emergency_phrase(LiveState& live, const avrel::session::Record& record) {
  std::string_view template_id;
  std::uint64_t at = 0;
  if (const auto* t = std::get_if<avrel::session::Turn>(&record)) {
    template_id = t->template_id;
    at = t->at_ms;
  } else if (const auto* u = std::get_if<avrel::session::Unprompted>(&record)) {
    template_id = u->template_id;
    at = u->at_ms;
  } else {
    return;
  }
  const bool sets = template_id == "emergency-ground" || template_id == "urgency-acknowledged" ||
                    template_id == "emergency-acknowledge" || template_id == "fuel-emergency-acknowledged";
  const bool clears = template_id == "emergency-cancelled";
  if (!sets && !clears) return;
  (void)live.emergency_at_ms.with([&](std::optional<std::uint64_t>& m) {
    if (sets) {
      m = at;
    } else {
      m.reset();
    }
  });
}

// Either sign is enough: a transponder code of 7500, 7600 or 7700 counts for as long as it is set,
// whatever the memory says, while a remembered phrase wears off.
bool emergency_active(LiveState& live, const std::optional<live::LiveSnapshot>& snapshot, std::uint64_t now_ms) {
  if (snapshot) {
    const auto code = snapshot->transponder_code();
    if (code == 7500 || code == 7600 || code == 7700) return true;
  }
  bool active = false;
  (void)live.emergency_at_ms.with([&](std::optional<std::uint64_t>& m) {
    // Active for ten minutes: a phrase at 1000000 counts up to 1599999 and no longer at 1600000. A
    // stamp later than now_ms gives age 0 instead of wrapping.
    if (m) active = (now_ms > *m ? now_ms - *m : 0) < 600000;
  });
  return active;
}

void push_ack(LiveState& live, live::CommandAck ack) {
  (void)live.acks.with([&](std::vector<live::CommandAck>& acks) {
    acks.push_back(std::move(ack));
    // When the list is over its limit the oldest acknowledgements are dropped, even if no report
    // has delivered them yet.
    if (acks.size() > live::PENDING_ACKS) {
      acks.erase(acks.begin(), acks.end() - static_cast<std::ptrdiff_t>(live::PENDING_ACKS));
    }
  });
}

std::vector<live::CommandAck> pending_acks(LiveState& live) {
  std::vector<live::CommandAck> out;
  (void)live.acks.with([&](std::vector<live::CommandAck>& acks) { out = acks; });
  return out;
}

// Compares whole acknowledgements, not ids. If "held" was delivered while "spoken" for the same
// command was added, only the first is removed and the second goes out with the next report.
void forget_delivered_acks(LiveState& live, const std::vector<live::CommandAck>& delivered) {
  if (delivered.empty()) return;
  (void)live.acks.with([&](std::vector<live::CommandAck>& acks) {
    std::erase_if(acks, [&](const live::CommandAck& a) {
      return std::find(delivered.begin(), delivered.end(), a) != delivered.end();
    });
  });
}

void set_procedure(LiveState& live, live::LiveProcedure procedure) {
  (void)live.procedure.with([&](std::optional<live::LiveProcedure>& p) { p = std::move(procedure); });
}

std::vector<live::TranscriptLine> transcript_copy(LiveState& live) {
  std::vector<live::TranscriptLine> out;
  (void)live.transcript.with([&](std::vector<live::TranscriptLine>& b) { out = b; });
  return out;
}

std::optional<live::LiveProcedure> procedure_copy(LiveState& live) {
  std::optional<live::LiveProcedure> out;
  (void)live.procedure.with([&](std::optional<live::LiveProcedure>& p) { out = p; });
  return out;
}

bool is_stopped(const LiveState& live) noexcept { return live.stopped.load(); }

void stop(LiveState& live) noexcept { live.stopped.store(true); }

}  // namespace avrel::core::efb_live
