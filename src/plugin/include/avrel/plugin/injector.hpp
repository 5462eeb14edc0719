#pragma once
// The allow-listed dataref injector: the only simulator values the core may
// have the plug-in write (failures and weather for training runs), each saved
// before its first write and put back on request, at a run's end, when the core
// is gone and when the plug-in is disabled.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace avrel::plugin::injector {

enum class Kind : std::int32_t { integer = 0, real = 1, real_array = 2 };

struct InjectorEntry {
  std::string name;
  Kind kind = Kind::integer;
  std::int32_t elements = 1;
  void* handle = nullptr;
  bool saved = false;
  std::int32_t saved_int = 0;
  std::array<float, 13> saved_floats{};
};

struct Injector {
  std::vector<InjectorEntry> entries;
  std::int32_t countdown = -1;  // -1 idle; 0..2 runs until the weather trigger is put back
};

inline constexpr std::string_view WEATHER_TRIGGER = "sim/weather/region/update_immediately";

Injector build_allow_list();
std::size_t resolve_allow_list(Injector& injector);
InjectorEntry* find_entry(Injector& injector, std::string_view name);
bool write_dataref(Injector& injector, std::string_view name, std::int32_t index, double value);
void restore_datarefs(Injector& injector, const std::vector<std::string>& names, bool final);
void restore_all(Injector& injector, bool final);
void tick_weather_trigger(Injector& injector);
bool has_written(const Injector& injector);
void remember_value(Injector& injector, InjectorEntry& entry);
void restore_entry(Injector& injector, InjectorEntry& entry);

}  // namespace avrel::plugin::injector
