#include <avrel/fake_xplane/fake_xplane.hpp>

#include <avrel/common/saturating_cast.hpp>

#include "xplm/xplm.hpp"

#include "module.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace avrel::fake_xplane {

namespace {

// Type, array length, writability and unit as X-Plane 12's DataRefs.txt gives
// them (sim_datarefs.inc names the file). X-Plane ignores a write to a
// read-only dataref, and so does this host.
struct SimRow {
  const char* name;
  Type type;
  int elements;
  bool writable = false;
  const char* unit = "";
};
constexpr SimRow SAMPLED[] = {
#include "sim_datarefs.inc"
};

// Names the plug-in writes but does not sample: the injector's allow-list,
// from the same file.
std::vector<SimRow> injector_rows() {
  static std::vector<std::string> names;  // keeps the c_str() alive
  std::vector<SimRow> rows;
  if (names.empty()) {
    for (const char* stem : {"rel_engfai", "rel_engfir", "rel_magLFT", "rel_genera"}) {
      for (int i = 0; i < 8; ++i) {
        names.push_back(std::string("sim/operation/failures/") + stem + std::to_string(i));
      }
    }
    for (const char* n : {"rel_esys", "rel_vacuum", "rel_pitot", "rel_static", "rel_ss_ahz", "rel_ss_dgy", "rel_com1",
                          "rel_smoke_cpit", "rel_flap_act"}) {
      names.push_back(std::string("sim/operation/failures/") + n);
    }
  }
  for (const auto& n : names) {
    rows.push_back({n.c_str(), Type::Int, 1, true, "failure_enum"});
  }
  rows.push_back({"sim/aircraft/engine/acf_throtmax_FWD", Type::Float, 1, true, ""});
  // Knots, whatever the names say.
  rows.push_back({"sim/weather/region/wind_speed_msc", Type::FloatArray, 13, true, "kts"});
  rows.push_back({"sim/weather/region/shear_speed_msc", Type::FloatArray, 13, true, "kts"});
  rows.push_back({"sim/weather/region/turbulence", Type::FloatArray, 13, true, "float"});
  rows.push_back({"sim/weather/region/visibility_reported_sm", Type::Float, 1, true, "statute_miles"});
  rows.push_back({"sim/weather/region/cloud_base_msl_m", Type::FloatArray, 3, true, "meters"});
  rows.push_back({"sim/weather/region/cloud_tops_msl_m", Type::FloatArray, 3, true, "meters"});
  rows.push_back({"sim/weather/region/cloud_coverage_percent", Type::FloatArray, 3, true, "float"});
  // "any weather region changes EXCEPT CLOUDS will take place immediately
  // instead of at the next update interval (currently 60 seconds)".
  rows.push_back({"sim/weather/region/update_immediately", Type::Int, 1, true, "bool"});
  return rows;
}

constexpr int MY_ID = 1;  // the loaded plug-in; 0 is X-Plane

struct Dataref {
  std::string name;
  Type type = Type::Int;
  int elements = 1;
  std::string unit;  // as DataRefs.txt gives it
  bool alive = true;
  bool foreign = false;  // owned by another plug-in
  int i = 0;
  float f = 0;
  double d = 0;
  std::vector<float> vf;
  std::vector<int> vi;
  std::string bytes;
  std::uint64_t writes = 0;
  // Registered by the plug-in:
  bool accessor = false;
  int accessor_types = 0;
  bool writable = true;
  XPLMGetDatai_f get_i = nullptr;
  XPLMGetDataf_f get_f = nullptr;
  XPLMGetDatad_f get_d = nullptr;
  XPLMGetDatavi_f get_vi = nullptr;
  XPLMGetDatavf_f get_vf = nullptr;
  XPLMGetDatab_f get_b = nullptr;
  XPLMSetDatai_f set_i = nullptr;
  XPLMSetDataf_f set_f = nullptr;
  XPLMSetDatavf_f set_vf = nullptr;
  void* read_ref = nullptr;
  void* write_ref = nullptr;
};

struct Handler {
  XPLMCommandCallback_f callback;
  int before;
  void* ref;
};

struct Command {
  std::string name, description;
  std::vector<Handler> handlers;
};

struct Plugin {
  int id;
  std::string signature, name;
  bool enabled;
  std::vector<PluginMessage> inbox;
};

struct Loop {
  XPLMFlightLoop_f callback = nullptr;
  int phase = xplm_FlightLoop_Phase_BeforeFlightModel;
  void* ref = nullptr;
  bool alive = true;
  bool scheduled = false;
  bool by_frames = false;
  std::int64_t due_ns = 0;
  std::uint64_t due_frame = 0;
  std::int64_t last_call_ns = 0;
  int counter = 0;
};

struct Menu {
  std::string name;
  Menu* parent = nullptr;
  XPLMMenuHandler_f handler = nullptr;
  void* menu_ref = nullptr;
  struct Item {
    std::string name;
    void* ref = nullptr;
    bool separator = false;
    bool enabled = true;
    bool removed = false;
    Menu* child = nullptr;
  };
  std::vector<Item> items;
  bool alive = true;
};

struct Window {
  XPLMCreateWindow_t params{};
  bool alive = true;
  bool visible = false;
  std::string title;
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  int positioning_mode = -1, monitor = 0;
};

struct Sound {
  Playback playback;
  bool freed = false;  // its bank unloaded: X-Plane let go of the channel
  avrel::plugin::xplm::PCMComplete_f done = nullptr;
  void* ref = nullptr;
};

}  // namespace

struct FakeHost::Impl {
  std::map<std::string, std::unique_ptr<Dataref>> datarefs;
  std::map<std::string, std::unique_ptr<Command>> commands;
  std::vector<Plugin> plugins;
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::unique_ptr<Menu>> menus;
  Menu* plugins_menu = nullptr;
  mutable std::recursive_mutex sound_lock;  // completions may be delivered from another thread
  std::vector<std::unique_ptr<Sound>> sounds;
  bool stop_completes_later = false;
  std::uint64_t stop_calls = 0;
  std::string system_path = "/fake-xplane/";
  std::string plugin_path;
  std::vector<std::unique_ptr<Window>> windows;
  Window* focus = nullptr;
  std::vector<DrawnText>* drawing = nullptr;  // where XPLMDrawString records, while a window draws
  std::vector<FmsEntry> fms;
  int fms_destination = 0;
  std::uint64_t fms_reads = 0;
  bool grant_sound = true;
  bool grant_fms41 = true;
  int xplane_version = 12040, xplm_version = 411, host_id = 1;
  bool has_native_paths = true, has_notifications = true;
  std::map<std::string, bool> features;
  mutable std::mutex log_lock;
  std::vector<LogLine> log;
  // X-Plane's rules: the thread every XPLM call belongs to, the loop phase
  // being run (-1 outside loops), the banks unloaded, what broke them.
  std::thread::id main_thread = std::this_thread::get_id();
  int running_phase = -1;
  bool bank_unloaded[2] = {false, false};
  bool breaches_fatal = true;
  std::vector<std::string> breaches;  // under log_lock
  FakeHost::LogHook log_hook;
  std::int64_t virtual_ns = 1'000'000'000;
  std::int64_t read_cost_ns = 0;
  bool real_time = false;
  std::uint64_t frame = 0;
  void* library = nullptr;
  int (*x_start)(char*, char*, char*) = nullptr;
  void (*x_stop)() = nullptr;
  int (*x_enable)() = nullptr;
  void (*x_disable)() = nullptr;
  void (*x_message)(int, int, void*) = nullptr;
  std::string name, signature, description;
  int start_result = 0;

  Dataref* find(const std::string& n) const {
    auto it = datarefs.find(n);
    return it != datarefs.end() && it->second->alive ? it->second.get() : nullptr;
  }
  Dataref& need(const std::string& n) const {
    Dataref* d = find(n);
    if (d == nullptr) {
      std::fprintf(stderr, "fake-xplane: no dataref %s\n", n.c_str());
      std::abort();
    }
    return *d;
  }
  void charge_read() {
    if (!real_time) {
      virtual_ns += read_cost_ns;
    }
  }
  std::int64_t now() const {
    if (real_time) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    }
    return virtual_ns;
  }
  Plugin* plugin(int id) {
    for (auto& p : plugins) {
      if (p.id == id) {
        return &p;
      }
    }
    return nullptr;
  }
  Menu* menu_named(const std::string& n) const {
    for (const auto& m : menus) {
      if (m->alive && m->name == n && m.get() != plugins_menu) {
        return m.get();
      }
    }
    return nullptr;
  }
};

namespace {

FakeHost::Impl* g_impl = nullptr;

std::string thread_name(std::thread::id id) {
  std::ostringstream out;
  out << id;
  return out.str();
}

// A rule of X-Plane's broken: one line naming the call and the thread, then
// the process ends (a test fails there) unless a test asked to collect them.
void breach(const std::string& what) {
  const std::string line = "fake-xplane: SDK rule broken: " + what;
  bool fatal = true;
  {
    std::lock_guard lock(g_impl->log_lock);
    g_impl->breaches.push_back(line);
    fatal = g_impl->breaches_fatal;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  if (fatal) std::abort();
}

// XPLM calls are "NOT thread-safe. Use ONLY from the main thread, in callbacks."
void require_main_thread(const char* call) {
  const std::thread::id here = std::this_thread::get_id();
  if (here == g_impl->main_thread) return;
  breach(std::string(call) + " was called from thread " + thread_name(here) + ", not X-Plane's main thread " +
         thread_name(g_impl->main_thread));
}

// Resources are not made in the phase after the flight model.
void require_creation_phase(const char* call) {
  if (g_impl->running_phase != xplm_FlightLoop_Phase_AfterFlightModel) return;
  breach(std::string(call) + " was called on thread " + thread_name(std::this_thread::get_id()) +
         " from a flight loop that runs after the flight model, where X-Plane forbids creating resources");
}

Dataref* as_ref(void* p) { return static_cast<Dataref*>(p); }

const char* type_word(int type) {
  switch (type) {
    case static_cast<int>(Type::Int): return "int";
    case static_cast<int>(Type::Float): return "float";
    case static_cast<int>(Type::Double): return "double";
    case static_cast<int>(Type::FloatArray): return "float array";
    case static_cast<int>(Type::IntArray): return "int array";
    case static_cast<int>(Type::Data): return "data";
    default: return "unknown";
  }
}

// The types a dataref has: its one type, or the set the plug-in registered.
int types_of(const Dataref& d) { return d.accessor ? d.accessor_types : static_cast<int>(d.type); }

std::string type_words(int types) {
  std::string out;
  for (int bit = 1; bit <= static_cast<int>(Type::Data); bit <<= 1) {
    if ((types & bit) == 0) continue;
    if (!out.empty()) out += " and ";
    out += type_word(bit);
  }
  return out.empty() ? "no type" : out;
}

// X-Plane converts no type: a read as a type the dataref does not have gives
// 0 (no element, the buffer untouched) and such a write does nothing. The
// plug-in must know each dataref's type, so here it is a breach as well.
bool typed(const char* call, const Dataref& d, Type wanted) {
  if ((types_of(d) & static_cast<int>(wanted)) != 0) return true;
  breach(std::string(call) + " was given " + d.name + ", whose type is " + type_words(types_of(d)) +
         ", on thread " + thread_name(std::this_thread::get_id()) +
         "; X-Plane converts no type: the read gives 0 and the write is dropped");
  return false;
}

int scalar_int(const Dataref& d) {
  if (d.accessor) {
    if (d.get_i != nullptr) return d.get_i(d.read_ref);
    if (d.get_f != nullptr) return common::saturating_cast<int>(static_cast<double>(d.get_f(d.read_ref)));
    if (d.get_d != nullptr) return common::saturating_cast<int>(d.get_d(d.read_ref));
    return 0;
  }
  switch (d.type) {
    case Type::Int: return d.i;
    case Type::Float: return common::saturating_cast<int>(static_cast<double>(d.f));
    case Type::Double: return common::saturating_cast<int>(d.d);
    default: return 0;
  }
}
double scalar_double(const Dataref& d) {
  if (d.accessor) {
    if (d.get_d != nullptr) return d.get_d(d.read_ref);
    if (d.get_f != nullptr) return static_cast<double>(d.get_f(d.read_ref));
    if (d.get_i != nullptr) return d.get_i(d.read_ref);
    return 0;
  }
  switch (d.type) {
    case Type::Int: return d.i;
    case Type::Float: return static_cast<double>(d.f);
    case Type::Double: return d.d;
    default: return 0;
  }
}
void set_scalar(Dataref& d, double v) {
  d.i = common::saturating_cast<int>(v);
  d.f = static_cast<float>(v);
  d.d = v;
  ++d.writes;
}

template <class T>
int read_array(const std::vector<T>& src, T* out, int offset, int max) {
  const int size = static_cast<int>(src.size());
  if (out == nullptr) {
    return size;
  }
  if (offset < 0 || offset >= size || max <= 0) {
    return 0;
  }
  const int n = std::min(max, size - offset);
  std::copy_n(src.begin() + offset, n, out);
  return n;
}

void define_rows(FakeHost& host, const SimRow* rows, std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    host.define(rows[k].name, rows[k].type, rows[k].elements);
    host.set_writable(rows[k].name, rows[k].writable);
    host.set_unit(rows[k].name, rows[k].unit);
  }
}

// A Cessna 172 parked with its engine running, COM1 on 118.005, in fair weather.
void fill_defaults(FakeHost& h) {
  auto seti = [&](const char* n, int v) { if (h.has_dataref(n)) h.set_int(n, v); };
  auto setf = [&](const char* n, float v) { if (h.has_dataref(n)) h.set_float(n, v); };
  auto setd = [&](const char* n, double v) { if (h.has_dataref(n)) h.set_double(n, v); };
  auto setfs = [&](const char* n, std::vector<float> v) { if (h.has_dataref(n)) h.set_floats(n, v); };
  auto setis = [&](const char* n, std::vector<int> v) { if (h.has_dataref(n)) h.set_ints(n, v); };
  auto setb = [&](const char* n, const char* v) { if (h.has_dataref(n)) h.set_bytes(n, v); };
  setd("sim/flightmodel/position/latitude", 47.4647);
  setd("sim/flightmodel/position/longitude", 8.5492);
  setd("sim/flightmodel/position/elevation", 432.5);
  setd("sim/flightmodel2/position/pressure_altitude", 1420.0);
  setf("sim/flightmodel/position/y_agl", 0.3F);
  setf("sim/flightmodel/position/psi", 280.0F);
  setf("sim/flightmodel/position/mag_psi", 277.5F);
  setf("sim/flightmodel/position/magnetic_variation", -2.5F);
  setf("sim/flightmodel/position/theta", 1.5F);
  setf("sim/flightmodel/position/phi", -0.25F);
  setf("sim/flightmodel/position/hpath", 279.0F);
  setf("sim/flightmodel/forces/g_nrml", 1.0F);
  setf("sim/time/total_flight_time_sec", 12.5F);
  seti("sim/flightmodel/failures/onground_any", 1);
  setf("sim/flightmodel/controls/parkbrake", 1.0F);
  setfs("sim/flightmodel2/gear/deploy_ratio", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  setis("sim/flightmodel/engine/ENGN_running", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  setf("sim/flightmodel/weight/m_total", 1000.0F);
  setf("sim/flightmodel/weight/m_fuel_total", 120.0F);
  setb("sim/aircraft/view/acf_ICAO", "C172");
  setb("sim/aircraft/view/acf_tailnum", "N172SP");
  seti("sim/cockpit2/radios/actuators/com1_frequency_hz_833", 118005);
  seti("sim/cockpit2/radios/actuators/com1_frequency_hz", 11800);
  seti("sim/cockpit2/radios/actuators/com2_frequency_hz_833", 121800);
  seti("sim/cockpit2/radios/actuators/com2_frequency_hz", 12180);
  seti("sim/cockpit2/radios/actuators/com1_standby_frequency_hz", 12175);
  seti("sim/cockpit2/radios/actuators/com2_standby_frequency_hz", 12190);
  seti("sim/cockpit2/radios/actuators/com1_standby_frequency_hz_833", 121750);
  seti("sim/cockpit2/radios/actuators/com2_standby_frequency_hz_833", 121900);
  seti("sim/cockpit2/radios/actuators/transponder_code", 7000);
  seti("sim/cockpit2/radios/actuators/transponder_mode", 1);
  seti("sim/atc/transponder_vfr_default", 7000);
  seti("sim/cockpit2/radios/actuators/audio_selection_com1", 1);
  seti("sim/atc/com1_tuned_facility", 4);
  seti("sim/atc/atis_enabled", 1);
  setf("sim/weather/aircraft/visibility_reported_sm", 10.0F);
  setf("sim/weather/aircraft/qnh_pas", 101325.0F);
  setf("sim/weather/region/sealevel_pressure_pas", 101300.0F);
  setfs("sim/weather/aircraft/wind_speed_kts", {8, 12, 20});
  setfs("sim/weather/aircraft/wind_direction_degt", {240, 250, 260});
  setfs("sim/weather/aircraft/wind_altitude_msl_m", {500, 1500, 3000});
  setfs("sim/weather/aircraft/temperatures_aloft_deg_c", {15, 9, -3});
  setfs("sim/weather/aircraft/dewpoint_deg_c", {8, 2, -10});
  setf("sim/weather/region/runway_friction", 0.0F);
  setfs("sim/weather/aircraft/cloud_base_msl_m", {900, 1500, 3000});
  setfs("sim/weather/aircraft/cloud_coverage_percent", {0.5F, 0.75F, 1.0F});
  setfs("sim/weather/aircraft/cloud_tops_msl_m", {1200, 2000, 5000});
  setfs("sim/weather/aircraft/cloud_type", {0, 1, 2});
  seti("sim/weather/region/change_mode", 0);
  setfs("sim/weather/region/atmosphere_alt_levels_m", {0, 1000, 2000});
  setfs("sim/cockpit2/tcas/targets/position/lat", {47.46F, 47.5F, 47.6F, 47.7F, 47.8F});
  setfs("sim/cockpit2/tcas/targets/position/lon", {8.54F, 8.6F, 8.7F, 8.8F, 8.9F});
  setfs("sim/cockpit2/tcas/targets/position/ele", {432, 1000, 2000, 3000, 4000});
  setfs("sim/cockpit2/tcas/targets/position/vertical_speed", {0, 500, -500, 0, 100});
  setis("sim/cockpit2/tcas/targets/modeS_id", {99, 0, 77, 0, 12});
  setf("sim/time/zulu_time_sec", 43200.0F);
  setf("sim/time/local_time_sec", 46800.0F);
  seti("sim/time/sim_speed", 1);
  seti("sim/cockpit2/radios/actuators/nav1_frequency_hz", 11030);
  seti("sim/cockpit2/radios/actuators/nav2_frequency_hz", 11485);
  setb("sim/cockpit2/radios/indicators/nav1_nav_id", "KLO");
  setb("sim/cockpit2/radios/indicators/gps_nav_id", "LSZH");
  seti("sim/cockpit2/radios/indicators/nav1_has_dme", 1);
  setf("sim/cockpit2/radios/indicators/nav1_dme_distance_nm", 3.5F);
  setf("sim/cockpit2/autopilot/altitude_dial_ft", 5000.0F);
  setf("sim/cockpit2/gauges/actuators/barometer_setting_in_hg_pilot", 29.92F);
  setfs("sim/cockpit2/engine/indicators/fuel_flow_kg_sec", {0.01F, 0.5F});
  setfs("sim/cockpit2/engine/indicators/engine_speed_rpm", {1000.0F});
  setf("sim/aircraft/view/acf_Vne", 163.0F);
  setf("sim/aircraft/view/acf_Vno", 129.0F);
  setf("sim/aircraft/view/acf_Vfe", 85.0F);
  setf("sim/aircraft/view/acf_Vso", 40.0F);
  setf("sim/aircraft/weight/acf_m_max", 1111.0F);
  seti("sim/aircraft/engine/acf_num_engines", 1);
  setis("sim/aircraft/prop/acf_en_type", {0, 0});
  seti("sim/aircraft2/metadata/is_general_aviation", 1);
  setf("sim/aircraft/controls/acf_takeoff_trim", 0.1F);
  setfs("sim/cockpit2/engine/actuators/mixture_ratio", {1.0F});
  setfs("sim/flightmodel/weight/m_fuel", {60, 60, 0, 0, 0, 0, 0, 0, 0});
  setfs("sim/aircraft/overflow/acf_tank_X", {-2.5F, 2.5F, 0, 0, 0, 0, 0, 0, 0});
  setfs("sim/aircraft/overflow/acf_tank_rat", {0.5F, 0.5F, 0, 0, 0, 0, 0, 0, 0});
  setis("sim/aircraft/parts/acf_gear_type", {1, 1, 1, 0, 0, 0, 0, 0, 0, 0});
  seti("sim/aircraft/autopilot/dg_source", 12);
  seti("sim/aircraft/autopilot/ah_source", 12);
  setf("sim/aircraft/limits/max_vac", 2.5F);  // psi
  setf("sim/cockpit2/gauges/indicators/suction_1_ratio", 0.9F);
  setf("sim/cockpit2/gauges/indicators/heading_vacuum_deg_mag_pilot", 277.0F);
  seti("sim/cockpit2/radios/actuators/adf1_power", 2);
  seti("sim/cockpit2/radios/actuators/adf1_frequency_hz", 362);
  setb("sim/cockpit2/radios/indicators/adf1_nav_id", "ZH");
  setf("sim/cockpit2/radios/indicators/adf1_relative_bearing_deg", 45.0F);
  seti("sim/cockpit2/radios/indicators/nav1_display_horizontal", 1);
  setf("sim/cockpit2/radios/indicators/nav1_bearing_deg_mag", 90.0F);
  setfs("sim/cockpit2/engine/actuators/throttle_ratio", {0.1F});
  setfs("sim/cockpit2/engine/indicators/prop_speed_rpm", {1000.0F});
  setfs("sim/cockpit2/engine/indicators/MPR_in_hg", {15.0F});
  seti("sim/cockpit2/controls/gear_handle_down", 1);
  setf("sim/weather/aircraft/temperature_ambient_deg_c", 15.0F);
  for (const SimRow& row : injector_rows()) {
    if (row.type == Type::FloatArray && h.has_dataref(row.name)) {
      h.set_floats(row.name, std::vector<float>(static_cast<std::size_t>(row.elements), 0.0F));
    }
  }
}

}  // namespace

std::optional<Profile> profile_from_name(std::string_view name) {
  if (name == "full") return Profile::full;
  if (name == "missing names") return Profile::missing_names;
  if (name == "no sim/atc") return Profile::no_sim_atc;
  return std::nullopt;
}

const std::vector<std::string>& missing_profile_names() {
  // What an older or thinner host lacks: the X-Plane 12 weather names, the
  // aircraft metadata, optional gauges and engine instruments.
  static const std::vector<std::string> names = {
      "sim/flightmodel/position/hpath",
      "sim/flightmodel/position/theta",
      "sim/cockpit2/gauges/indicators/slip_deg",
      "sim/flightmodel/forces/g_nrml",
      "sim/time/total_flight_time_sec",
      "sim/cockpit2/controls/yoke_heading_ratio",
      "sim/weather/aircraft/qnh_pas",
      "sim/weather/aircraft/wind_speed_kts",
      "sim/weather/aircraft/cloud_tops_msl_m",
      "sim/weather/aircraft/cloud_type",
      "sim/weather/region/runway_friction",
      "sim/weather/region/change_mode",
      "sim/weather/region/atmosphere_alt_levels_m",
      "sim/aircraft2/metadata/is_ultralight",
      "sim/aircraft2/metadata/is_experimental",
      "sim/aircraft2/metadata/is_general_aviation",
      "sim/aircraft2/metadata/is_airliner",
      "sim/aircraft2/metadata/is_military",
      "sim/aircraft2/metadata/is_cargo",
      "sim/aircraft2/metadata/is_glider",
      "sim/aircraft2/metadata/is_seaplane",
      "sim/aircraft2/metadata/is_helicopter",
      "sim/aircraft2/metadata/is_vtol",
      "sim/aircraft2/metadata/is_sci_fi",
      "sim/aircraft/controls/acf_takeoff_trim",
      "sim/aircraft/engine/acf_ITT_is_C",
      "sim/aircraft/weight/acf_m_max",
      "sim/aircraft/engine/acf_num_engines",
      "sim/cockpit2/electrical/APU_running",
      "sim/cockpit2/electrical/APU_N1_percent",
      "sim/cockpit2/hydraulics/indicators/hydraulic_pressure_1",
      "sim/cockpit2/hydraulics/indicators/hydraulic_pressure_2",
      "sim/flightmodel2/position/pressure_altitude",
      "sim/time/sim_speed",
      "sim/cockpit2/radios/actuators/adf1_power",
      "sim/weather/region/wind_speed_msc",
      "sim/weather/region/update_immediately",
  };
  return names;
}

FakeHost::FakeHost() : impl_(new Impl) { g_impl = impl_; }

FakeHost& FakeHost::get() {
  static FakeHost host;
  return host;
}

void FakeHost::reset(Profile profile) {
  if (impl_->library != nullptr) {
    unload();
  }
  Impl* old = impl_;
  impl_ = new Impl;
  g_impl = impl_;
  delete old;
  impl_->plugins_menu = impl_->menus.emplace_back(std::make_unique<Menu>()).get();
  impl_->plugins_menu->name = "Plugins";
  define_rows(*this, SAMPLED, std::size(SAMPLED));
  const auto rows = injector_rows();
  define_rows(*this, rows.data(), rows.size());
  if (profile == Profile::missing_names) {
    for (const auto& n : missing_profile_names()) {
      remove_dataref(n);
    }
  } else if (profile == Profile::no_sim_atc) {
    for (const SimRow& row : SAMPLED) {
      if (std::string_view(row.name).starts_with("sim/atc/")) {
        remove_dataref(row.name);
      }
    }
  }
  fill_defaults(*this);
}

void FakeHost::define(const std::string& name, Type type, int elements) {
  auto d = std::make_unique<Dataref>();
  d->name = name;
  d->type = type;
  d->elements = elements;
  if (type == Type::FloatArray) d->vf.assign(static_cast<std::size_t>(elements), 0.0F);
  if (type == Type::IntArray) d->vi.assign(static_cast<std::size_t>(elements), 0);
  auto& slot = impl_->datarefs[name];
  if (slot) {
    *slot = std::move(*d);  // the handle a plug-in may hold stays valid
  } else {
    slot = std::move(d);
  }
}

void FakeHost::remove_dataref(const std::string& name) {
  if (Dataref* d = impl_->find(name)) d->alive = false;
}
bool FakeHost::has_dataref(const std::string& name) const { return impl_->find(name) != nullptr; }
void FakeHost::set_int(const std::string& n, int v) { set_scalar(impl_->need(n), v); }
void FakeHost::set_float(const std::string& n, float v) { set_scalar(impl_->need(n), static_cast<double>(v)); }
void FakeHost::set_double(const std::string& n, double v) { set_scalar(impl_->need(n), v); }
void FakeHost::set_floats(const std::string& n, const std::vector<float>& v) { impl_->need(n).vf = v; }
void FakeHost::set_ints(const std::string& n, const std::vector<int>& v) { impl_->need(n).vi = v; }
void FakeHost::set_bytes(const std::string& n, const std::string& b) { impl_->need(n).bytes = b; }
int FakeHost::get_int(const std::string& n) const { return scalar_int(impl_->need(n)); }
float FakeHost::get_float(const std::string& n) const {
  const Dataref& d = impl_->need(n);
  if (d.accessor && d.get_f != nullptr) return d.get_f(d.read_ref);
  return static_cast<float>(scalar_double(d));
}
double FakeHost::get_double(const std::string& n) const { return scalar_double(impl_->need(n)); }
std::vector<float> FakeHost::get_floats(const std::string& n) const { return impl_->need(n).vf; }
std::vector<int> FakeHost::get_ints(const std::string& n) const { return impl_->need(n).vi; }
std::string FakeHost::get_bytes(const std::string& n, int offset, int max) const {
  const Dataref& d = impl_->need(n);
  std::string out(static_cast<std::size_t>(std::max(max, 0)), '\0');
  const int got = XPLMGetDatab(const_cast<Dataref*>(&d), out.data(), offset, max);
  out.resize(static_cast<std::size_t>(std::max(got, 0)));
  return out;
}
int FakeHost::bytes_size(const std::string& n) const {
  return XPLMGetDatab(const_cast<Dataref*>(&impl_->need(n)), nullptr, 0, 0);
}
bool FakeHost::is_registered(const std::string& n) const {
  const Dataref* d = impl_->find(n);
  return d != nullptr && d->accessor;
}
void FakeHost::set_writable(const std::string& n, bool writable) { impl_->need(n).writable = writable; }
std::string FakeHost::unit(const std::string& n) const { return impl_->need(n).unit; }
void FakeHost::set_unit(const std::string& n, const std::string& unit) { impl_->need(n).unit = unit; }
bool FakeHost::is_writable(const std::string& n) const {
  const Dataref* d = impl_->find(n);
  return d != nullptr && d->writable;
}
std::uint64_t FakeHost::write_count(const std::string& n) const { return impl_->need(n).writes; }
void FakeHost::claim_dataref(const std::string& n) {
  define(n, Type::Int);
  impl_->need(n).foreign = true;
}

int FakeHost::add_plugin(const std::string& signature, const std::string& name, bool enabled) {
  const int id = 2 + static_cast<int>(impl_->plugins.size());
  impl_->plugins.push_back({id, signature, name, enabled, {}});
  return id;
}

std::vector<PluginMessage> FakeHost::messages_to(const std::string& signature) const {
  for (const auto& p : impl_->plugins) {
    if (p.signature == signature) return p.inbox;
  }
  return {};
}

bool FakeHost::load(const std::string& path) {
  Impl& m = *impl_;
  std::string error;
  m.library = open_module(path, error);
  if (m.plugin_path.empty()) m.plugin_path = path;
  if (m.library == nullptr) {
    std::fprintf(stderr, "fake-xplane: %s\n", error.c_str());
    return false;
  }
  auto sym = [&](const char* n) { return module_symbol(m.library, n); };
  m.x_start = reinterpret_cast<int (*)(char*, char*, char*)>(sym("XPluginStart"));
  m.x_stop = reinterpret_cast<void (*)()>(sym("XPluginStop"));
  m.x_enable = reinterpret_cast<int (*)()>(sym("XPluginEnable"));
  m.x_disable = reinterpret_cast<void (*)()>(sym("XPluginDisable"));
  m.x_message = reinterpret_cast<void (*)(int, int, void*)>(sym("XPluginReceiveMessage"));
  if (!m.x_start || !m.x_stop || !m.x_enable || !m.x_disable || !m.x_message) {
    close_module(m.library);
    m.library = nullptr;
    return false;
  }
  char name[256] = {}, signature[256] = {}, description[256] = {};
  m.start_result = m.x_start(name, signature, description);
  m.name = name;
  m.signature = signature;
  m.description = description;
  return m.start_result == 1;
}

void FakeHost::enable() { impl_->x_enable(); }
void FakeHost::disable() { impl_->x_disable(); }
void FakeHost::stop() { impl_->x_stop(); }
void FakeHost::unload() {
  if (impl_->library != nullptr) {
    close_module(impl_->library);
    impl_->library = nullptr;
  }
}
bool FakeHost::loaded() const { return impl_->library != nullptr; }
void FakeHost::set_system_path(const std::string& path) {
  impl_->system_path = path;
  // X-Plane ends its folder with the separator.
  if (!path.empty() && path.back() != '/' && path.back() != '\\') {
    impl_->system_path += static_cast<char>(std::filesystem::path::preferred_separator);
  }
}
void FakeHost::set_plugin_path(const std::string& path) { impl_->plugin_path = path; }
void FakeHost::send_message(int message, std::intptr_t param) {
  impl_->x_message(0, message, reinterpret_cast<void*>(param));
}
const std::string& FakeHost::plugin_name() const { return impl_->name; }
const std::string& FakeHost::plugin_signature() const { return impl_->signature; }
const std::string& FakeHost::plugin_description() const { return impl_->description; }
int FakeHost::start_result() const { return impl_->start_result; }

namespace {
void run_command(Command* c, int phase) {
  if (c == nullptr) return;
  const auto handlers = c->handlers;  // a handler may unregister itself
  for (const Handler& h : handlers) {
    if (h.callback(c, phase, h.ref) == 0) break;
  }
}
Command* command(FakeHost::Impl& m, const std::string& n) {
  auto it = m.commands.find(n);
  return it != m.commands.end() ? it->second.get() : nullptr;
}
}  // namespace

void FakeHost::command_begin(const std::string& n) { run_command(command(*impl_, n), xplm_CommandBegin); }
void FakeHost::command_continue(const std::string& n) { run_command(command(*impl_, n), xplm_CommandContinue); }
void FakeHost::command_end(const std::string& n) { run_command(command(*impl_, n), xplm_CommandEnd); }
bool FakeHost::has_command(const std::string& n) const { return command(*impl_, n) != nullptr; }
std::string FakeHost::command_description(const std::string& n) const {
  const Command* c = command(*impl_, n);
  return c != nullptr ? c->description : std::string();
}
int FakeHost::handler_count(const std::string& n) const {
  const Command* c = command(*impl_, n);
  return c != nullptr ? static_cast<int>(c->handlers.size()) : 0;
}

void FakeHost::run_frames(int frames, float frame_s) {
  Impl& m = *impl_;
  const auto frame_ns = static_cast<std::int64_t>(static_cast<double>(frame_s) * 1e9);
  for (int k = 0; k < frames; ++k) {
    if (m.real_time) {
      // Until the deadline: a sleep may end early (Windows rounds it to its timer).
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(frame_ns);
      while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_until(until);
    } else {
      m.virtual_ns += frame_ns;
    }
    ++m.frame;
    const std::int64_t now = m.now();
    // X-Plane's order: the loops before the flight model, then those after it.
    for (const int phase : {xplm_FlightLoop_Phase_BeforeFlightModel, xplm_FlightLoop_Phase_AfterFlightModel}) {
      for (std::size_t i = 0; i < m.loops.size(); ++i) {
        Loop* loop = m.loops[i].get();
        if (!loop->alive || !loop->scheduled || loop->phase != phase) continue;
        const bool due = loop->by_frames ? m.frame >= loop->due_frame : now >= loop->due_ns;
        if (!due) continue;
        const float since = static_cast<float>(static_cast<double>(now - loop->last_call_ns) / 1e9);
        loop->last_call_ns = now;
        m.running_phase = phase;
        const float next = loop->callback(since, since, ++loop->counter, loop->ref);
        m.running_phase = -1;
        if (!loop->alive) continue;
        if (next > 0) {
          loop->by_frames = false;
          loop->due_ns = now + static_cast<std::int64_t>(static_cast<double>(next) * 1e9);
        } else if (next < 0) {
          loop->by_frames = true;
          loop->due_frame =
              m.frame + static_cast<std::uint64_t>(std::max(1, common::saturating_cast<int>(static_cast<double>(-next))));
        } else {
          loop->scheduled = false;
        }
      }
    }
  }
}

void FakeHost::run_for(float seconds, float frame_s) {
  run_frames(std::max(1, common::saturating_cast<int>(static_cast<double>(seconds / frame_s) + 0.5)), frame_s);
}
void FakeHost::set_real_time(bool real) { impl_->real_time = real; }
std::int64_t FakeHost::now_ns() const { return impl_->now(); }
void FakeHost::advance_ns(std::int64_t ns) { impl_->virtual_ns += ns; }
void FakeHost::set_read_cost_ns(std::int64_t ns) { impl_->read_cost_ns = ns; }
std::size_t FakeHost::live_flight_loops() const {
  return static_cast<std::size_t>(std::count_if(impl_->loops.begin(), impl_->loops.end(),
                                                [](const auto& l) { return l->alive; }));
}

std::vector<std::string> FakeHost::plugins_menu() const {
  std::vector<std::string> out;
  for (const auto& item : impl_->plugins_menu->items) {
    if (!item.removed) out.push_back(item.name);
  }
  return out;
}

std::vector<MenuItem> FakeHost::menu(const std::string& name) const {
  std::vector<MenuItem> out;
  if (const Menu* m = impl_->menu_named(name)) {
    for (const auto& item : m->items) {
      if (!item.removed) out.push_back({item.name, item.separator, item.enabled});
    }
  }
  return out;
}

bool FakeHost::click_menu(const std::string& menu_name, const std::string& item) {
  Menu* m = impl_->menu_named(menu_name);
  if (m == nullptr) return false;
  for (const auto& it : m->items) {
    if (!it.removed && !it.separator && it.name == item && it.enabled) {
      if (m->handler != nullptr) m->handler(m->menu_ref, it.ref);
      return true;
    }
  }
  return false;
}

void FakeHost::set_flight_plan(const std::vector<FmsEntry>& entries, int destination) {
  impl_->fms = entries;
  impl_->fms_destination = destination;
}
void FakeHost::grant_symbols(bool sound, bool flight_plan_41) {
  impl_->grant_sound = sound;
  impl_->grant_fms41 = flight_plan_41;
}
std::uint64_t FakeHost::fms_entry_reads() const { return impl_->fms_reads; }

void FakeHost::set_versions(int xplane, int xplm, int host_id) {
  impl_->xplane_version = xplane;
  impl_->xplm_version = xplm;
  impl_->host_id = host_id;
}
void FakeHost::set_features(bool native_paths, bool dataref_notifications) {
  impl_->has_native_paths = native_paths;
  impl_->has_notifications = dataref_notifications;
}
bool FakeHost::feature_enabled(const std::string& name) const {
  auto it = impl_->features.find(name);
  return it != impl_->features.end() && it->second;
}

std::vector<LogLine> FakeHost::log() const {
  std::lock_guard lock(impl_->log_lock);
  return impl_->log;
}
std::vector<std::string> FakeHost::log_texts() const {
  std::vector<std::string> out;
  for (const auto& line : log()) {
    std::string_view t = line.text;
    if (t.starts_with("[AvrelATC] ")) t.remove_prefix(11);
    if (t.ends_with('\n')) t.remove_suffix(1);
    out.emplace_back(t);
  }
  return out;
}
void FakeHost::clear_log() {
  std::lock_guard lock(impl_->log_lock);
  impl_->log.clear();
}
void FakeHost::set_log_hook(LogHook hook) {
  std::lock_guard lock(impl_->log_lock);
  impl_->log_hook = std::move(hook);
}

namespace {
Window* live_window(FakeHost::Impl& m, std::size_t index) {
  std::size_t n = 0;
  for (auto& w : m.windows) {
    if (!w->alive) continue;
    if (n++ == index) return w.get();
  }
  return nullptr;
}
}  // namespace

std::size_t FakeHost::window_count() const {
  return static_cast<std::size_t>(
      std::count_if(impl_->windows.begin(), impl_->windows.end(), [](const auto& w) { return w->alive; }));
}
bool FakeHost::window_visible(std::size_t index) const {
  const Window* w = live_window(*impl_, index);
  return w != nullptr && w->visible;
}
std::vector<DrawnText> FakeHost::draw_window(std::size_t index) {
  std::vector<DrawnText> drawn;
  Window* w = live_window(*impl_, index);
  if (w != nullptr && w->visible && w->params.drawWindowFunc != nullptr) {
    impl_->drawing = &drawn;
    w->params.drawWindowFunc(w, w->params.refcon);
    impl_->drawing = nullptr;
  }
  return drawn;
}
bool FakeHost::click_window(std::size_t index, int x, int y) {
  Window* w = live_window(*impl_, index);
  if (w == nullptr || !w->visible || w->params.handleMouseClickFunc == nullptr) return false;
  const bool inside = x >= w->params.left && x <= w->params.right && y <= w->params.top && y >= w->params.bottom;
  if (!inside) return false;
  const int down = w->params.handleMouseClickFunc(w, x, y, xplm_MouseDown, w->params.refcon);
  w->params.handleMouseClickFunc(w, x, y, xplm_MouseUp, w->params.refcon);
  return down != 0;
}
bool FakeHost::type_key(char key) {
  Window* w = impl_->focus;
  if (w == nullptr || !w->alive || w->params.handleKeyFunc == nullptr) return false;
  w->params.handleKeyFunc(w, key, 0, key, w->params.refcon, 0);
  return true;
}
bool FakeHost::key_event(char key, int flags, char virtual_key) {
  Window* w = impl_->focus;
  if (w == nullptr || !w->alive || w->params.handleKeyFunc == nullptr) return false;
  w->params.handleKeyFunc(w, key, flags, virtual_key, w->params.refcon, 0);
  return true;
}
WindowInfo FakeHost::window_info(std::size_t index) const {
  WindowInfo info;
  const Window* w = live_window(*impl_, index);
  if (w == nullptr) return info;
  info = {w->params.left, w->params.top, w->params.right, w->params.bottom, w->visible,
          w->params.decorateAsFloatingWindow, w->params.layer, w->title, w->min_width, w->min_height,
          w->max_width, w->max_height, w->positioning_mode, w->monitor, impl_->focus == w};
  return info;
}
int FakeHost::mouse_event(std::size_t index, int x, int y, int status) {
  Window* w = live_window(*impl_, index);
  if (w == nullptr || !w->visible || w->params.handleMouseClickFunc == nullptr) return -1;
  return w->params.handleMouseClickFunc(w, x, y, status, w->params.refcon);
}

std::vector<Playback> FakeHost::playbacks() const {
  std::lock_guard lock(impl_->sound_lock);
  std::vector<Playback> out;
  for (const auto& s : impl_->sounds) out.push_back(s->playback);
  return out;
}
void FakeHost::set_stop_completes_later(bool later) {
  std::lock_guard lock(impl_->sound_lock);
  impl_->stop_completes_later = later;
}
std::uint64_t FakeHost::stop_calls() const {
  std::lock_guard lock(impl_->sound_lock);
  return impl_->stop_calls;
}

void FakeHost::unload_sound_bank(int bank) {
  if (bank != 0 && bank != 1) return;
  // Told first, as X-Plane tells its plug-ins; then the bank's channels go.
  if (impl_->x_message != nullptr) {
    impl_->x_message(0, XPLM_MSG_FMOD_BANK_UNLOADING, reinterpret_cast<void*>(static_cast<std::intptr_t>(bank)));
  }
  std::lock_guard lock(impl_->sound_lock);
  impl_->bank_unloaded[bank] = true;
  for (auto& s : impl_->sounds) {
    if (s->playback.done || avrel::plugin::xplm::bank_of_bus(s->playback.bus) != bank) continue;
    s->freed = true;
    s->playback.done = true;  // no completion: the channel is simply gone
    s->playback.freed = true;
  }
}
void FakeHost::load_sound_bank(int bank) {
  if (bank != 0 && bank != 1) return;
  {
    std::lock_guard lock(impl_->sound_lock);
    impl_->bank_unloaded[bank] = false;
  }
  if (impl_->x_message != nullptr) {
    impl_->x_message(0, XPLM_MSG_FMOD_BANK_LOADED, reinterpret_cast<void*>(static_cast<std::intptr_t>(bank)));
  }
}
std::vector<std::string> FakeHost::breaches() const {
  std::lock_guard lock(impl_->log_lock);
  return impl_->breaches;
}
void FakeHost::set_breaches_fatal(bool fatal) {
  std::lock_guard lock(impl_->log_lock);
  impl_->breaches_fatal = fatal;
}

void FakeHost::finish_sounds(bool only_stopped) {
  std::lock_guard lock(impl_->sound_lock);
  for (auto& s : impl_->sounds) {
    if (s->playback.done || (only_stopped && !s->playback.stopped)) continue;
    const auto* bytes = static_cast<const unsigned char*>(s->playback.buffer);
    volatile unsigned sum = 0;
    for (std::uint32_t k = 0; k < s->playback.size; ++k) sum = sum + bytes[k];
    s->playback.done = true;
    if (s->done != nullptr) s->done(s->ref, 0);
  }
}

void FakeHost::finish_sounds_keeping_loops() {
  std::lock_guard lock(impl_->sound_lock);
  for (auto& s : impl_->sounds) {
    if (s->playback.done || (s->playback.loop && !s->playback.stopped)) continue;
    const auto* bytes = static_cast<const unsigned char*>(s->playback.buffer);
    volatile unsigned sum = 0;
    for (std::uint32_t k = 0; k < s->playback.size; ++k) sum = sum + bytes[k];
    s->playback.done = true;
    if (s->done != nullptr) s->done(s->ref, 0);
  }
}

}  // namespace avrel::fake_xplane

// ---- the XPLM functions ------------------------------------------------------------

using avrel::fake_xplane::Type;
using avrel::fake_xplane::g_impl;
namespace fx = avrel::fake_xplane;

extern "C" {

std::int64_t AvrelHostSteadyClockNs() { return g_impl->now(); }

XPLMDataRef XPLMFindDataRef(const char* name) {
  fx::require_main_thread("XPLMFindDataRef"); return name != nullptr ? g_impl->find(name) : nullptr; }

int XPLMGetDatai(XPLMDataRef ref) {
  fx::require_main_thread("XPLMGetDatai");
  g_impl->charge_read();
  if (ref == nullptr) return 0;
  const auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMGetDatai", d, Type::Int)) return 0;
  if (d.accessor) return d.get_i != nullptr ? d.get_i(d.read_ref) : 0;
  return d.i;
}
float XPLMGetDataf(XPLMDataRef ref) {
  fx::require_main_thread("XPLMGetDataf");
  g_impl->charge_read();
  if (ref == nullptr) return 0;
  const auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMGetDataf", d, Type::Float)) return 0;
  if (d.accessor) return d.get_f != nullptr ? d.get_f(d.read_ref) : 0;
  return d.f;
}
double XPLMGetDatad(XPLMDataRef ref) {
  fx::require_main_thread("XPLMGetDatad");
  g_impl->charge_read();
  if (ref == nullptr) return 0;
  const auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMGetDatad", d, Type::Double)) return 0;
  if (d.accessor) return d.get_d != nullptr ? d.get_d(d.read_ref) : 0;
  return d.d;
}
int XPLMGetDatavi(XPLMDataRef ref, int* values, int offset, int max) {
  fx::require_main_thread("XPLMGetDatavi");
  g_impl->charge_read();
  if (ref == nullptr) return 0;
  const auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMGetDatavi", d, Type::IntArray)) return 0;
  if (d.accessor) return d.get_vi != nullptr ? d.get_vi(d.read_ref, values, offset, max) : 0;
  return fx::read_array(d.vi, values, offset, max);
}
int XPLMGetDatavf(XPLMDataRef ref, float* values, int offset, int max) {
  fx::require_main_thread("XPLMGetDatavf");
  g_impl->charge_read();
  if (ref == nullptr) return 0;
  const auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMGetDatavf", d, Type::FloatArray)) return 0;
  if (d.accessor) return d.get_vf != nullptr ? d.get_vf(d.read_ref, values, offset, max) : 0;
  return fx::read_array(d.vf, values, offset, max);
}
int XPLMGetDatab(XPLMDataRef ref, void* values, int offset, int max) {
  fx::require_main_thread("XPLMGetDatab");
  g_impl->charge_read();
  if (ref == nullptr) return 0;
  const auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMGetDatab", d, Type::Data)) return 0;
  if (d.accessor) return d.get_b != nullptr ? d.get_b(d.read_ref, values, offset, max) : 0;
  // X-Plane's byte datarefs have a fixed size; what is not text is zeros.
  // Copied without allocating, so the plug-in's frame can be counted clean.
  const int size = d.elements;
  if (values == nullptr) return size;
  if (offset < 0 || offset >= size || max <= 0) return 0;
  const int n = std::min(max, size - offset);
  auto* out = static_cast<char*>(values);
  for (int k = 0; k < n; ++k) {
    const auto at = static_cast<std::size_t>(offset + k);
    out[k] = at < d.bytes.size() ? d.bytes[at] : '\0';
  }
  return n;
}
void XPLMSetDatai(XPLMDataRef ref, int value) {
  fx::require_main_thread("XPLMSetDatai");
  if (ref == nullptr) return;
  auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMSetDatai", d, Type::Int) || !d.writable) return;  // X-Plane ignores it
  if (d.accessor) {
    if (d.set_i != nullptr) d.set_i(d.write_ref, value);
    return;
  }
  fx::set_scalar(d, value);
}
void XPLMSetDataf(XPLMDataRef ref, float value) {
  fx::require_main_thread("XPLMSetDataf");
  if (ref == nullptr) return;
  auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMSetDataf", d, Type::Float) || !d.writable) return;  // X-Plane ignores it
  if (d.accessor) {
    if (d.set_f != nullptr) d.set_f(d.write_ref, value);
    return;
  }
  fx::set_scalar(d, static_cast<double>(value));
}
void XPLMSetDatavf(XPLMDataRef ref, float* values, int offset, int count) {
  fx::require_main_thread("XPLMSetDatavf");
  if (ref == nullptr || values == nullptr) return;
  auto& d = *fx::as_ref(ref);
  if (!d.alive || !fx::typed("XPLMSetDatavf", d, Type::FloatArray) || !d.writable) return;  // X-Plane ignores it
  if (d.accessor) {
    if (d.set_vf != nullptr) d.set_vf(d.write_ref, values, offset, count);
    return;
  }
  if (offset < 0) return;
  for (int k = 0; k < count && offset + k < static_cast<int>(d.vf.size()); ++k) {
    d.vf[static_cast<std::size_t>(offset + k)] = values[k];
  }
  ++d.writes;
}

XPLMDataRef XPLMRegisterDataAccessor(const char* name, XPLMDataTypeID type, int writable, XPLMGetDatai_f get_i,
                                     XPLMSetDatai_f set_i, XPLMGetDataf_f get_f, XPLMSetDataf_f set_f,
                                     XPLMGetDatad_f get_d, XPLMSetDatad_f, XPLMGetDatavi_f get_vi,
                                     XPLMSetDatavi_f, XPLMGetDatavf_f get_vf, XPLMSetDatavf_f set_vf,
                                     XPLMGetDatab_f get_b, XPLMSetDatab_f, void* read_ref, void* write_ref) {
  fx::require_main_thread("XPLMRegisterDataAccessor");
  if (name == nullptr) return nullptr;
  if (fx::Dataref* existing = g_impl->find(name); existing != nullptr) {
    return nullptr;  // the name belongs to X-Plane or another plug-in
  }
  auto& slot = g_impl->datarefs[name];
  if (!slot) slot = std::make_unique<fx::Dataref>();
  fx::Dataref& d = *slot;
  d = fx::Dataref{};
  d.name = name;
  d.type = static_cast<Type>(type);
  d.accessor = true;
  d.accessor_types = type;
  d.writable = writable != 0;
  d.get_i = get_i;
  d.get_f = get_f;
  d.get_d = get_d;
  d.get_vi = get_vi;
  d.get_vf = get_vf;
  d.get_b = get_b;
  d.set_i = set_i;
  d.set_f = set_f;
  d.set_vf = set_vf;
  d.read_ref = read_ref;
  d.write_ref = write_ref;
  return &d;
}

void XPLMUnregisterDataAccessor(XPLMDataRef ref) {
  fx::require_main_thread("XPLMUnregisterDataAccessor");
  if (ref != nullptr) {
    auto& d = *fx::as_ref(ref);
    d.alive = false;
    d.accessor = false;
    d.get_i = nullptr;
    d.get_f = nullptr;
    d.get_b = nullptr;
  }
}

XPLMCommandRef XPLMCreateCommand(const char* name, const char* description) {
  fx::require_main_thread("XPLMCreateCommand");
  auto& slot = g_impl->commands[name];
  if (!slot) {
    slot = std::make_unique<fx::Command>();
    slot->name = name;
    slot->description = description != nullptr ? description : "";
  }
  return slot.get();
}
void XPLMRegisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before, void* ref) {
  fx::require_main_thread("XPLMRegisterCommandHandler");
  auto* c = static_cast<fx::Command*>(command);
  if (c != nullptr) c->handlers.push_back({handler, before, ref});
}
void XPLMUnregisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before, void* ref) {
  fx::require_main_thread("XPLMUnregisterCommandHandler");
  auto* c = static_cast<fx::Command*>(command);
  if (c == nullptr) return;
  std::erase_if(c->handlers,
                [&](const fx::Handler& h) { return h.callback == handler && h.before == before && h.ref == ref; });
}

XPLMPluginID XPLMFindPluginBySignature(const char* signature) {
  fx::require_main_thread("XPLMFindPluginBySignature");
  for (const auto& p : g_impl->plugins) {
    if (p.signature == signature) return p.id;
  }
  return XPLM_NO_PLUGIN_ID;
}
int XPLMIsPluginEnabled(XPLMPluginID id) {
  fx::require_main_thread("XPLMIsPluginEnabled");
  if (id == fx::MY_ID) return 1;
  const fx::Plugin* p = g_impl->plugin(id);
  return p != nullptr && p->enabled ? 1 : 0;
}
void XPLMSendMessageToPlugin(XPLMPluginID id, int message, void* param) {
  fx::require_main_thread("XPLMSendMessageToPlugin");
  if (fx::Plugin* p = g_impl->plugin(id)) {
    p->inbox.push_back({fx::MY_ID, message, param != nullptr ? std::string(static_cast<const char*>(param)) : ""});
  }
}
XPLMPluginID XPLMGetMyID() {
  fx::require_main_thread("XPLMGetMyID"); return fx::MY_ID; }
void XPLMGetPluginInfo(XPLMPluginID id, char* out_name, char* out_file_path, char* out_signature,
                       char* out_description) {
  fx::require_main_thread("XPLMGetPluginInfo");
  const bool mine = id == fx::MY_ID;
  if (out_name != nullptr) std::snprintf(out_name, 256, "%s", mine ? g_impl->name.c_str() : "");
  if (out_file_path != nullptr) std::snprintf(out_file_path, 1024, "%s", mine ? g_impl->plugin_path.c_str() : "");
  if (out_signature != nullptr) std::snprintf(out_signature, 256, "%s", mine ? g_impl->signature.c_str() : "");
  if (out_description != nullptr) std::snprintf(out_description, 256, "%s", mine ? g_impl->description.c_str() : "");
}
void XPLMGetSystemPath(char* out_path) {
  fx::require_main_thread("XPLMGetSystemPath");
  if (out_path != nullptr) std::snprintf(out_path, 1024, "%s", g_impl->system_path.c_str());
}

int XPLMHasFeature(const char* feature) {
  fx::require_main_thread("XPLMHasFeature");
  const std::string_view f = feature;
  if (f == "XPLM_USE_NATIVE_PATHS") return g_impl->has_native_paths ? 1 : 0;
  if (f == "XPLM_WANTS_DATAREF_NOTIFICATIONS") return g_impl->has_notifications ? 1 : 0;
  return 0;
}
int XPLMIsFeatureEnabled(const char* feature) {
  fx::require_main_thread("XPLMIsFeatureEnabled");
  // The SDK: asking of a feature the host does not have is an error.
  if (feature == nullptr || XPLMHasFeature(feature) == 0) {
    fx::breach(std::string("XPLMIsFeatureEnabled was asked of ") + (feature != nullptr ? feature : "(null)") +
               ", which XPLMHasFeature says this host lacks (thread " + fx::thread_name(std::this_thread::get_id()) +
               ")");
    return 0;
  }
  auto it = g_impl->features.find(feature);
  return it != g_impl->features.end() && it->second ? 1 : 0;
}
void XPLMEnableFeature(const char* feature, int enable) {
  fx::require_main_thread("XPLMEnableFeature");
  if (XPLMHasFeature(feature) != 0) g_impl->features[feature] = enable != 0;
}
void XPLMGetVersions(int* xplane_version, int* xplm_version, XPLMHostApplicationID* host_id) {
  fx::require_main_thread("XPLMGetVersions");
  if (xplane_version != nullptr) *xplane_version = g_impl->xplane_version;
  if (xplm_version != nullptr) *xplm_version = g_impl->xplm_version;
  if (host_id != nullptr) *host_id = g_impl->host_id;
}
void XPLMDebugString(const char* text) {
  fx::require_main_thread("XPLMDebugString");
  std::string line = text != nullptr ? text : "";
  fx::FakeHost::LogHook hook;
  {
    std::lock_guard lock(g_impl->log_lock);
    hook = g_impl->log_hook;
  }
  if (hook) hook(line);
  std::lock_guard lock(g_impl->log_lock);
  g_impl->log.push_back({std::move(line), std::this_thread::get_id()});
}

namespace {
// Not X-Plane's: told of a plug-in's line that waits for the main thread, on
// the thread that wrote it, so a test's log hook can hold that thread there.
void off_thread_line(const char* text) {
  fx::FakeHost::LogHook hook;
  {
    std::lock_guard lock(g_impl->log_lock);
    hook = g_impl->log_hook;
  }
  if (hook && text != nullptr) hook(text);
}
int fms_count41(int) {
  fx::require_main_thread("XPLMCountFMSFlightPlanEntries");
  return static_cast<int>(g_impl->fms.size());
}
int fms_destination41(int) {
  fx::require_main_thread("XPLMGetDestinationFMSFlightPlanEntry");
  return g_impl->fms_destination;
}
void fms_entry41(int, int index, int* type, char* ident, XPLMNavRef* ref, int* altitude, float* lat, float* lon) {
  fx::require_main_thread("XPLMGetFMSFlightPlanEntryInfo");
  XPLMGetFMSEntryInfo(index, type, ident, ref, altitude, lat, lon);
}
void* play_pcm(void* buffer, std::uint32_t size, int format, int freq_hz, int channels, int loop, XPLMAudioBus bus,
               avrel::plugin::xplm::PCMComplete_f done, void* ref) {
  fx::require_main_thread("XPLMPlayPCMOnBus");
  fx::require_creation_phase("XPLMPlayPCMOnBus");
  std::lock_guard lock(g_impl->sound_lock);
  if (g_impl->bank_unloaded[avrel::plugin::xplm::bank_of_bus(bus)]) return nullptr;  // no bank, no channel
  auto sound = std::make_unique<fx::Sound>();
  sound->playback = {buffer, size, format, freq_hz, channels, bus, loop != 0, false, false};
  sound->done = done;
  sound->ref = ref;
  void* handle = sound.get();
  g_impl->sounds.push_back(std::move(sound));
  return handle;
}
int stop_audio(void* channel) {
  fx::require_main_thread("XPLMStopAudio");
  std::lock_guard lock(g_impl->sound_lock);
  ++g_impl->stop_calls;
  for (auto& s : g_impl->sounds) {
    if (s.get() == channel && s->freed) {
      char text[160];
      std::snprintf(text, sizeof text, "XPLMStopAudio was given channel %p on bus %d, freed when its sound bank unloaded",
                    channel, s->playback.bus);
      fx::breach(std::string(text) + " (thread " + fx::thread_name(std::this_thread::get_id()) + ")");
      return 1;
    }
    if (s.get() == channel && !s->playback.done) {
      if (g_impl->stop_completes_later) {
        s->playback.stopped = true;  // still read until the next finish_sounds
        return 0;
      }
      s->playback.done = true;
      if (s->done != nullptr) s->done(s->ref, 1);
      return 0;
    }
  }
  return 1;
}
}  // namespace

void* XPLMFindSymbol(const char* name) {
  fx::require_main_thread("XPLMFindSymbol");
  const std::string_view n = name;
  if (n == avrel::plugin::xplm::HOST_CLOCK_SYMBOL) return reinterpret_cast<void*>(&AvrelHostSteadyClockNs);
  if (n == avrel::plugin::xplm::HOST_OFF_THREAD_LINE_SYMBOL) return reinterpret_cast<void*>(&off_thread_line);
  if (g_impl->grant_sound) {
    if (n == "XPLMPlayPCMOnBus") return reinterpret_cast<void*>(&play_pcm);
    if (n == "XPLMStopAudio") return reinterpret_cast<void*>(&stop_audio);
  }
  if (g_impl->grant_fms41) {
    if (n == "XPLMCountFMSFlightPlanEntries") return reinterpret_cast<void*>(&fms_count41);
    if (n == "XPLMGetDestinationFMSFlightPlanEntry") return reinterpret_cast<void*>(&fms_destination41);
    if (n == "XPLMGetFMSFlightPlanEntryInfo") return reinterpret_cast<void*>(&fms_entry41);
  }
  return nullptr;
}

XPLMMenuID XPLMFindPluginsMenu() {
  fx::require_main_thread("XPLMFindPluginsMenu"); return g_impl->plugins_menu; }
XPLMMenuID XPLMCreateMenu(const char* name, XPLMMenuID parent, int parent_item, XPLMMenuHandler_f handler,
                          void* menu_ref) {
  fx::require_main_thread("XPLMCreateMenu");
  auto* p = static_cast<fx::Menu*>(parent);
  if (p != nullptr && (parent_item < 0 || parent_item >= static_cast<int>(p->items.size()))) return nullptr;
  auto& m = g_impl->menus.emplace_back(std::make_unique<fx::Menu>());
  m->name = name;
  m->parent = p;
  m->handler = handler;
  m->menu_ref = menu_ref;
  if (p != nullptr) p->items[static_cast<std::size_t>(parent_item)].child = m.get();
  return m.get();
}
int XPLMAppendMenuItem(XPLMMenuID menu, const char* name, void* item_ref, int) {
  fx::require_main_thread("XPLMAppendMenuItem");
  auto* m = static_cast<fx::Menu*>(menu);
  if (m == nullptr) return -1;
  m->items.push_back({name, item_ref, false, true, false, nullptr});
  return static_cast<int>(m->items.size()) - 1;
}
void XPLMAppendMenuSeparator(XPLMMenuID menu) {
  fx::require_main_thread("XPLMAppendMenuSeparator");
  if (auto* m = static_cast<fx::Menu*>(menu)) m->items.push_back({"", nullptr, true, true, false, nullptr});
}
void XPLMEnableMenuItem(XPLMMenuID menu, int index, int enabled) {
  fx::require_main_thread("XPLMEnableMenuItem");
  auto* m = static_cast<fx::Menu*>(menu);
  if (m != nullptr && index >= 0 && index < static_cast<int>(m->items.size())) {
    m->items[static_cast<std::size_t>(index)].enabled = enabled != 0;
  }
}
void XPLMRemoveMenuItem(XPLMMenuID menu, int index) {
  fx::require_main_thread("XPLMRemoveMenuItem");
  auto* m = static_cast<fx::Menu*>(menu);
  if (m != nullptr && index >= 0 && index < static_cast<int>(m->items.size())) {
    m->items[static_cast<std::size_t>(index)].removed = true;
  }
}
void XPLMDestroyMenu(XPLMMenuID menu) {
  fx::require_main_thread("XPLMDestroyMenu");
  if (auto* m = static_cast<fx::Menu*>(menu)) m->alive = false;
}

XPLMFlightLoopID XPLMCreateFlightLoop(XPLMCreateFlightLoop_t* params) {
  fx::require_main_thread("XPLMCreateFlightLoop");
  if (params == nullptr || params->structSize != 24 || params->callbackFunc == nullptr) return nullptr;
  auto& loop = g_impl->loops.emplace_back(std::make_unique<fx::Loop>());
  loop->callback = params->callbackFunc;
  loop->phase = params->phase;
  loop->ref = params->refcon;
  loop->last_call_ns = g_impl->now();
  return loop.get();
}
void XPLMScheduleFlightLoop(XPLMFlightLoopID id, float interval, int) {
  fx::require_main_thread("XPLMScheduleFlightLoop");
  auto* loop = static_cast<fx::Loop*>(id);
  if (loop == nullptr || !loop->alive) return;
  const std::int64_t now = g_impl->now();
  loop->last_call_ns = now;
  if (interval > 0) {
    loop->scheduled = true;
    loop->by_frames = false;
    loop->due_ns = now + static_cast<std::int64_t>(static_cast<double>(interval) * 1e9);
  } else if (interval < 0) {
    loop->scheduled = true;
    loop->by_frames = true;
    loop->due_frame = g_impl->frame + static_cast<std::uint64_t>(
                                          std::max(1, avrel::common::saturating_cast<int>(static_cast<double>(-interval))));
  } else {
    loop->scheduled = false;
  }
}
void XPLMDestroyFlightLoop(XPLMFlightLoopID id) {
  fx::require_main_thread("XPLMDestroyFlightLoop");
  if (auto* loop = static_cast<fx::Loop*>(id)) {
    loop->alive = false;
    loop->scheduled = false;
  }
}

XPLMWindowID XPLMCreateWindowEx(XPLMCreateWindow_t* params) {
  fx::require_main_thread("XPLMCreateWindowEx");
  fx::require_creation_phase("XPLMCreateWindowEx");
  if (params == nullptr || params->structSize != static_cast<int>(sizeof(XPLMCreateWindow_t))) return nullptr;
  auto& w = g_impl->windows.emplace_back(std::make_unique<fx::Window>());
  w->params = *params;
  w->visible = params->visible != 0;
  return w.get();
}
void XPLMDestroyWindow(XPLMWindowID window) {
  fx::require_main_thread("XPLMDestroyWindow");
  if (auto* w = static_cast<fx::Window*>(window)) {
    if (w->alive && g_impl->focus == w && w->params.handleKeyFunc != nullptr) {
      w->params.handleKeyFunc(w, 0, 0, 0, w->params.refcon, 1);
    }
    w->alive = false;
    if (g_impl->focus == w) g_impl->focus = nullptr;
  }
}
void XPLMSetWindowIsVisible(XPLMWindowID window, int visible) {
  fx::require_main_thread("XPLMSetWindowIsVisible");
  if (auto* w = static_cast<fx::Window*>(window)) w->visible = visible != 0;
}
int XPLMGetWindowIsVisible(XPLMWindowID window) {
  fx::require_main_thread("XPLMGetWindowIsVisible");
  auto* w = static_cast<fx::Window*>(window);
  return w != nullptr && w->alive && w->visible ? 1 : 0;
}
void XPLMGetScreenBoundsGlobal(int* left, int* top, int* right, int* bottom) {
  fx::require_main_thread("XPLMGetScreenBoundsGlobal");
  if (left != nullptr) *left = 0;
  if (top != nullptr) *top = 1080;
  if (right != nullptr) *right = 1920;
  if (bottom != nullptr) *bottom = 0;
}
void XPLMSetGraphicsState(int, int, int, int, int, int, int) {
  fx::require_main_thread("XPLMSetGraphicsState");}
void XPLMDrawString(float* rgb, int x, int y, const char* text, int* wrap, int font) {
  fx::require_main_thread("XPLMDrawString");
  if (g_impl->drawing == nullptr || text == nullptr) return;
  fx::DrawnText d;
  d.text = text;
  d.x = x;
  d.y = y;
  if (rgb != nullptr) {
    d.rgb[0] = rgb[0];
    d.rgb[1] = rgb[1];
    d.rgb[2] = rgb[2];
  }
  d.wrap_width = wrap != nullptr ? *wrap : 0;
  d.font = font;
  g_impl->drawing->push_back(std::move(d));
}
int XPLMHasKeyboardFocus(XPLMWindowID window) {
  fx::require_main_thread("XPLMHasKeyboardFocus");
  return window != nullptr && g_impl->focus == static_cast<fx::Window*>(window) ? 1 : 0;
}
void XPLMGetWindowGeometry(XPLMWindowID window, int* left, int* top, int* right, int* bottom) {
  fx::require_main_thread("XPLMGetWindowGeometry");
  auto* w = static_cast<fx::Window*>(window);
  if (w == nullptr) return;
  if (left != nullptr) *left = w->params.left;
  if (top != nullptr) *top = w->params.top;
  if (right != nullptr) *right = w->params.right;
  if (bottom != nullptr) *bottom = w->params.bottom;
}
void XPLMSetWindowTitle(XPLMWindowID window, const char* title) {
  fx::require_main_thread("XPLMSetWindowTitle");
  if (auto* w = static_cast<fx::Window*>(window)) w->title = title != nullptr ? title : "";
}
void XPLMSetWindowResizingLimits(XPLMWindowID window, int min_width, int min_height, int max_width, int max_height) {
  fx::require_main_thread("XPLMSetWindowResizingLimits");
  if (auto* w = static_cast<fx::Window*>(window)) {
    w->min_width = min_width;
    w->min_height = min_height;
    w->max_width = max_width;
    w->max_height = max_height;
  }
}
void XPLMSetWindowPositioningMode(XPLMWindowID window, int mode, int monitor_index) {
  fx::require_main_thread("XPLMSetWindowPositioningMode");
  if (auto* w = static_cast<fx::Window*>(window)) {
    w->positioning_mode = mode;
    w->monitor = monitor_index;
  }
}
void XPLMBringWindowToFront(XPLMWindowID) {
  fx::require_main_thread("XPLMBringWindowToFront");}
void XPLMTakeKeyboardFocus(XPLMWindowID window) {
  fx::require_main_thread("XPLMTakeKeyboardFocus");
  auto* w = static_cast<fx::Window*>(window);
  if (g_impl->focus != nullptr && g_impl->focus != w && g_impl->focus->params.handleKeyFunc != nullptr) {
    g_impl->focus->params.handleKeyFunc(g_impl->focus, 0, 0, 0, g_impl->focus->params.refcon, 1);
  }
  g_impl->focus = w;
}

int XPLMCountFMSEntries() {
  fx::require_main_thread("XPLMCountFMSEntries"); return static_cast<int>(g_impl->fms.size()); }
int XPLMGetDestinationFMSEntry() {
  fx::require_main_thread("XPLMGetDestinationFMSEntry"); return g_impl->fms_destination; }
void XPLMGetFMSEntryInfo(int index, int* nav_type, char* ident, XPLMNavRef* navaid, int* altitude, float* latitude,
                         float* longitude) {
  fx::require_main_thread("XPLMGetFMSEntryInfo");
  ++g_impl->fms_reads;
  if (index < 0 || index >= static_cast<int>(g_impl->fms.size())) return;
  const auto& e = g_impl->fms[static_cast<std::size_t>(index)];
  if (nav_type != nullptr) *nav_type = e.nav_type;
  if (navaid != nullptr) *navaid = XPLM_NAV_NOT_FOUND;  // an int, as X-Plane writes it (no navaid database here)
  if (ident != nullptr) std::snprintf(ident, 256, "%s", e.ident.c_str());
  if (altitude != nullptr) *altitude = e.altitude_ft;
  if (latitude != nullptr) *latitude = e.latitude;
  if (longitude != nullptr) *longitude = e.longitude;
}

}  // extern "C"
