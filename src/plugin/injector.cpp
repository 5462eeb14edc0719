/*
 * Keeps a fixed list of datarefs that may be overwritten and puts their former values back on
 * request. The list is built first and then resolved to handles; a write saves the present value
 * before it changes anything, and the entry's saved flag means that a former value still waits to
 * be restored. Weather restores also involve the trigger dataref, which is held at 1 for a short
 * countdown, so tick_weather_trigger must be called repeatedly afterwards for the trigger to get
 * its own value back.
 */
#include <avrel/plugin/injector.hpp>

#include <avrel/common/saturating_cast.hpp>
#include <avrel/plugin/host.hpp>

#include "xplm/xplm.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace avrel::plugin::injector {
namespace {

bool is_weather(const InjectorEntry& e) { return e.name.starts_with("sim/weather/") && e.name != WEATHER_TRIGGER; }

// An empty list matches any entry; restore_all relies on this.
bool named(const InjectorEntry& e, const std::vector<std::string>& names) {
  return names.empty() || std::find(names.begin(), names.end(), e.name) != names.end();
}

// Rounds to the nearest float, clamping what a float cannot hold to its largest finite value.
float to_float(double v) {
  constexpr double max = static_cast<double>(std::numeric_limits<float>::max());
  // NaN goes round the clamp, which needs ordered values, and stays NaN. A value such as 1e300
  // becomes the largest finite float.
  return static_cast<float>(std::isnan(v) ? v : std::clamp(v, -max, max));
}

}  // namespace

Injector build_allow_list() {
  Injector inj;
  // 4 x 8 numbered failures, 9 single ones, 1 engine value, 7 weather values and the trigger make
  // 50.
  inj.entries.reserve(50);
  auto add = [&](std::string name, Kind kind, std::int32_t elements) {
    InjectorEntry e;
    e.name = std::move(name);
    e.kind = kind;
    e.elements = elements;
    inj.entries.push_back(std::move(e));
  };
  const std::string failures = "sim/operation/failures/";
  for (const char* stem : {"rel_engfai", "rel_engfir", "rel_magLFT", "rel_genera"}) {
    for (int i = 0; i < 8; ++i) {
      add(failures + stem + std::to_string(i), Kind::integer, 1);
    }
  }
  for (const char* name : {"rel_esys", "rel_vacuum", "rel_pitot", "rel_static", "rel_ss_ahz", "rel_ss_dgy", "rel_com1",
                           "rel_smoke_cpit", "rel_flap_act"}) {
    add(failures + name, Kind::integer, 1);
  }
  add("sim/aircraft/engine/acf_throtmax_FWD", Kind::real, 1);
  add("sim/weather/region/wind_speed_msc", Kind::real_array, 13);
  add("sim/weather/region/shear_speed_msc", Kind::real_array, 13);
  add("sim/weather/region/turbulence", Kind::real_array, 13);
  add("sim/weather/region/visibility_reported_sm", Kind::real, 1);
  add("sim/weather/region/cloud_base_msl_m", Kind::real_array, 3);
  add("sim/weather/region/cloud_tops_msl_m", Kind::real_array, 3);
  add("sim/weather/region/cloud_coverage_percent", Kind::real_array, 3);
  add(std::string(WEATHER_TRIGGER), Kind::integer, 1);
  return inj;
}

// An unresolved entry stays in the list with a null handle, which the read, write and restore
// paths check for.
std::size_t resolve_allow_list(Injector& inj) {
  std::size_t resolved = 0;
  for (auto& e : inj.entries) {
    e.handle = XPLMFindDataRef(e.name.c_str());
    if (e.handle != nullptr) {
      ++resolved;
    } else {
      log("injector: %s did not resolve - it will not be written", e.name.c_str());
    }
  }
  return resolved;
}

// The result points into inj.entries, so it is valid only until that vector grows or is replaced.
InjectorEntry* find_entry(Injector& inj, std::string_view name) {
  for (auto& e : inj.entries) {
    if (e.name == name) {
      return &e;
    }
  }
  return nullptr;
}

void remember_value(Injector& /*inj*/, InjectorEntry& e) {
  // A second write must not save again, or the injected value would take the place of the former
  // one.
  if (e.saved || e.handle == nullptr) {
    return;
  }
  switch (e.kind) {
    case Kind::integer: e.saved_int = XPLMGetDatai(e.handle); break;
    case Kind::real: e.saved_floats[0] = XPLMGetDataf(e.handle); break;
    case Kind::real_array:
      // XPLMGetDatavf may copy fewer elements than asked for; the rest then stay 0.
      e.saved_floats.fill(0.0F);
      XPLMGetDatavf(e.handle, e.saved_floats.data(), 0, e.elements);
      break;
  }
  e.saved = true;
}

void restore_entry(Injector& /*inj*/, InjectorEntry& e) {
  if (!e.saved || e.handle == nullptr) {
    return;
  }
  switch (e.kind) {
    case Kind::integer: XPLMSetDatai(e.handle, e.saved_int); break;
    case Kind::real: XPLMSetDataf(e.handle, e.saved_floats[0]); break;
    case Kind::real_array: XPLMSetDatavf(e.handle, e.saved_floats.data(), 0, e.elements); break;
  }
  e.saved = false;
}

bool write_dataref(Injector& inj, std::string_view name, std::int32_t index, double value) {
  InjectorEntry* e = find_entry(inj, name);
  const std::string shown(name);
  if (e == nullptr) {
    log("injector: refused %s - not on the allow-list", shown.c_str());
    return false;
  }
  if (e->handle == nullptr) {
    log("injector: refused %s - it did not resolve on this host", shown.c_str());
    return false;
  }
  const bool scalar = e->kind != Kind::real_array;
  // A scalar is addressed with index -1, an array with 0 to elements - 1: a 13-element entry takes
  // 12 and refuses 13.
  if (scalar ? index != -1 : (index < 0 || index >= e->elements)) {
    log("injector: refused %s[%d] - no such element", shown.c_str(), index);
    return false;
  }
  remember_value(inj, *e);
  switch (e->kind) {
    // Truncated toward zero; a value beyond the int range is clamped, never undefined.
    case Kind::integer: XPLMSetDatai(e->handle, common::saturating_cast<int>(value)); break;
    case Kind::real: XPLMSetDataf(e->handle, to_float(value)); break;
    case Kind::real_array: {
      float one = to_float(value);
      XPLMSetDatavf(e->handle, &one, index, 1);
      break;
    }
  }
  return true;
}

void restore_datarefs(Injector& inj, const std::vector<std::string>& names, bool final) {
  InjectorEntry* trigger = find_entry(inj, WEATHER_TRIGGER);
  // Worked out before the restore loop, because that loop clears the saved flags tested here.
  bool weather_touched = std::any_of(inj.entries.begin(), inj.entries.end(), [&](const InjectorEntry& e) {
    return is_weather(e) && e.saved && named(e, names);
  });
  if (weather_touched) {
    if (trigger != nullptr && trigger->handle != nullptr) {
      remember_value(inj, *trigger);
      XPLMSetDatai(trigger->handle, 1);
    } else {
      weather_touched = false;
    }
  }
  std::size_t restored = 0;
  for (auto& e : inj.entries) {
    // The trigger is left to the block below, so it is put back after the values it belongs to.
    if (&e != trigger && e.saved && named(e, names)) {
      restore_entry(inj, e);
      ++restored;
    }
  }
  if (trigger != nullptr && trigger->saved) {
    // A final restore does not rely on later ticks, so the trigger goes back at once and the
    // countdown is cancelled.
    if (final) {
      restore_entry(inj, *trigger);
      inj.countdown = -1;
    } else if (weather_touched) {
      // Ticks take 2 to 1 and 1 to 0; the third tick restores the trigger.
      inj.countdown = 2;
    } else if (inj.countdown < 0 && named(*trigger, names)) {
      // While a countdown runs, the trigger is left to the tick.
      restore_entry(inj, *trigger);
    }
  }
  if (restored > 0) {
    log("injector: restored %zu datarefs", restored);
  }
}

void restore_all(Injector& inj, bool final) { restore_datarefs(inj, {}, final); }

void tick_weather_trigger(Injector& inj) {
  if (inj.countdown < 0) {
    return;
  }
  if (inj.countdown > 0) {
    --inj.countdown;
    return;
  }
  inj.countdown = -1;
  if (InjectorEntry* trigger = find_entry(inj, WEATHER_TRIGGER)) {
    restore_entry(inj, *trigger);
  }
}

bool has_written(const Injector& inj) {
  return std::any_of(inj.entries.begin(), inj.entries.end(), [](const InjectorEntry& e) { return e.saved; });
}

}  // namespace avrel::plugin::injector
