/*
 * Copies the simulator's flight plan into a record, a few entries per call. select_plan_source
 * must run first to choose between the newer flight-plan functions and the older single FMS calls;
 * until then read_navigator_plan returns false. Each pass fills `working`, and only a finished
 * pass is copied to `completed`.
 */
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/simdata.hpp>

#include "xplm/xplm.hpp"

#include <algorithm>
#include <cstring>

namespace avrel::plugin::simdata {
namespace {

template <class Fn>
Fn as_fn(void* p) {
  return reinterpret_cast<Fn>(p);
}

}  // namespace

PlanSource select_plan_source(NavigatorReader& r) {
  // Looked up at run time, because older simulators lack these functions and a direct link to them
  // would stop the plugin from loading.
  r.count_fn = XPLMFindSymbol("XPLMCountFMSFlightPlanEntries");
  r.destination_fn = XPLMFindSymbol("XPLMGetDestinationFMSFlightPlanEntry");
  r.entry_info_fn = XPLMFindSymbol("XPLMGetFMSFlightPlanEntryInfo");
  // The SDK asks for the version as well as the symbols: XPLM 4.1 (410) and later.
  if (host::xplm_version() >= 410 && r.count_fn != nullptr && r.destination_fn != nullptr &&
      r.entry_info_fn != nullptr) {
    r.source = PlanSource::flight_plan;
    log("navigator plan: reading the pilot's primary flight plan (SDK 4.1)");
  } else {
    r.source = PlanSource::single_fms;
    log("navigator plan: reading the single FMS (pre-4.1 SDK)");
  }
  // Starts a new pass, so entries from two sources are not mixed in one plan.
  r.position = 0;
  return r.source;
}

void read_plan_entry(NavigatorReader& r, int index, NavigatorEntryRecord& out) {
  int type = 0;
  int altitude = 0;
  float lat = 0;
  float lon = 0;
  XPLMNavRef navaid = XPLM_NAV_NOT_FOUND;  // set before the call, as the SDK asks
  // Emptied first so an ident from the previous entry cannot survive a call that writes none.
  r.ident_buffer[0] = '\0';
  if (r.source == PlanSource::flight_plan) {
    as_fn<xplm::GetFMSFlightPlanEntryInfo_f>(r.entry_info_fn)(0, index, &type, r.ident_buffer, &navaid, &altitude,
                                                               &lat, &lon);
  } else {
    XPLMGetFMSEntryInfo(index, &type, r.ident_buffer, &navaid, &altitude, &lat, &lon);
  }
  // Guarantees an end for the strlen below, however much the call wrote.
  r.ident_buffer[sizeof r.ident_buffer - 1] = '\0';
  out.nav_type = type;
  out.ident.fill('\0');
  const std::size_t n = std::min(std::strlen(r.ident_buffer), IDENT_BYTES - 1);
  std::memcpy(out.ident.data(), r.ident_buffer, n);
  out.altitude_ft = altitude;
  out.latitude_deg = lat;
  out.longitude_deg = lon;
}

// Returns true only on the call that finishes a pass. A plan of 25 entries stops at 10, then 20,
// and completes on the third call; an empty plan completes at once.
bool read_navigator_plan(NavigatorReader& r) {
  if (r.source == PlanSource::none) {
    return false;
  }
  // Count and destination are sampled once, at the start of the pass.
  if (r.position == 0) {
    const int count = r.source == PlanSource::flight_plan
                          ? as_fn<xplm::CountFMSFlightPlanEntries_f>(r.count_fn)(0)
                          : XPLMCountFMSEntries();
    // Negative counts become 0, and the upper limit keeps the index inside `entries`.
    r.working.count = count > 0 ? std::min(static_cast<std::uint64_t>(count), std::uint64_t{MAX_PLAN_ENTRIES}) : 0;
    r.working.active_index = r.source == PlanSource::flight_plan
                                 ? as_fn<xplm::GetDestinationFMSFlightPlanEntry_f>(r.destination_fn)(0)
                                 : XPLMGetDestinationFMSEntry();
  }
  const std::uint64_t end = std::min(r.working.count, r.position + 10);
  while (r.position < end) {
    read_plan_entry(r, static_cast<int>(r.position), r.working.entries[r.position]);
    ++r.position;
  }
  if (r.position < r.working.count) {
    return false;
  }
  r.completed = r.working;
  r.position = 0;
  return true;
}

// The active index is not compared, so a new destination entry alone does not make plans differ.
// Coordinates must match exactly, and a NaN always counts as a difference.
bool same_plan(const NavigatorPlanRecord& a, const NavigatorPlanRecord& b) {
  if (a.count != b.count) {
    return false;
  }
  for (std::uint64_t i = 0; i < a.count && i < MAX_PLAN_ENTRIES; ++i) {
    const auto& x = a.entries[i];
    const auto& y = b.entries[i];
    if (x.nav_type != y.nav_type || std::strncmp(x.ident.data(), y.ident.data(), IDENT_BYTES) != 0 ||
        x.altitude_ft != y.altitude_ft || !(x.latitude_deg == y.latitude_deg) ||
        !(x.longitude_deg == y.longitude_deg)) {
      return false;
    }
  }
  return true;
}

}  // namespace avrel::plugin::simdata
