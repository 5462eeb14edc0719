#include <avrel/plugin/simdata.hpp>

namespace avrel::plugin::simdata {
namespace {

using P = FlightPhase;

P keep(P current) { return current == P::unknown ? P::cruise : current; }

float hold_time_s(P candidate, P current) {
  switch (candidate) {
    case P::go_around: return 0.5F;
    case P::taxi:
    case P::takeoff:
    case P::landing: return 2.0F;
    case P::cruise: return 6.0F;
    default: return current == P::cruise ? 6.0F : 2.0F;
  }
}

}  // namespace

const char* phase_name(FlightPhase phase) {
  switch (phase) {
    case FlightPhase::parked: return "parked";
    case FlightPhase::taxi: return "taxi";
    case FlightPhase::takeoff: return "takeoff";
    case FlightPhase::climb: return "climb";
    case FlightPhase::cruise: return "cruise";
    case FlightPhase::descent: return "descent";
    case FlightPhase::approach: return "approach";
    case FlightPhase::landing: return "landing";
    case FlightPhase::go_around: return "go_around";
    default: return "unknown";
  }
}

FlightPhase classify_phase(const PhaseInputs& in, FlightPhase current) {
  if (in.on_ground) {
    if (in.groundspeed_kt > 40.0F) {
      return (current == P::descent || current == P::approach || current == P::landing) ? P::landing : P::takeoff;
    }
    if (in.groundspeed_kt > 0.5F) {
      return P::taxi;
    }
    if (in.parking_brake > 0.5F) {
      return P::parked;
    }
    return in.engines_running > 0 ? P::taxi : P::parked;
  }
  const float h = in.height_ft;
  const float vs = in.vertical_speed_fpm;
  if (vs > 500.0F) {
    if (h >= 1000.0F) {
      return P::climb;
    }
    if (in.gear_deployed && (current == P::approach || current == P::landing)) {
      return P::go_around;
    }
    return h < 50.0F ? P::takeoff : P::climb;
  }
  if (h < 50.0F) {
    return vs > 0.0F ? P::takeoff : P::landing;
  }
  if (h >= 3000.0F) {
    if (vs > 300.0F) {
      return P::climb;
    }
    if (vs < -300.0F) {
      return P::descent;
    }
    return h > 3000.0F ? P::cruise : keep(current);
  }
  if (vs > 300.0F) {
    return P::climb;
  }
  if (vs == 300.0F) {
    return keep(current);
  }
  if (current == P::descent || current == P::approach) {
    return P::approach;
  }
  return vs < -300.0F ? P::descent : keep(current);
}

FlightPhase update_phase(PhaseDetector& d, const PhaseInputs& in, float elapsed_s) {
  const P candidate = classify_phase(in, d.phase);
  if (candidate == d.phase || candidate != d.candidate) {
    d.candidate = candidate;
    d.held_s = 0;
    return candidate;
  }
  d.held_s += elapsed_s;
  if (d.held_s >= hold_time_s(candidate, d.phase)) {
    d.phase = candidate;
    d.held_s = 0;
  }
  return candidate;
}

void reset_phase(PhaseDetector& d) { d = PhaseDetector{}; }

}  // namespace avrel::plugin::simdata
