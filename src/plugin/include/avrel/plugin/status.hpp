#pragma once
// The read-only status datarefs under avrelatc/ that cockpit panels, scripts
// and dataref browsers read: ten values the plug-in's loops keep up to date.

#include <array>
#include <cstdint>

namespace avrel::plugin::status {

inline constexpr const char* VERSION_TEXT = "2.41 beta";
inline constexpr int PROTOCOL_VERSION = 24;

enum Slot : std::size_t {
  sidecar_connected,
  radio_engaged,
  ptt,
  ptt_channel,
  conflict,
  flight_phase,
  degraded,
  protocol_version,
  INT_SLOTS
};

struct StatusValues {
  std::array<std::int32_t, INT_SLOTS> ints{};
  float frame_ms = 0;
  bool published = false;
  std::array<void*, 10> handles{};
};

int read_int(void* slot);
float read_float(void* slot);
int read_version(void* ref, void* out, int offset, int max);

// The signature under which the DataRefTool browser announces itself.
inline constexpr const char* DATAREFTOOL_SIGNATURE = "com.leecbaker.datareftool";

}  // namespace avrel::plugin::status

namespace avrel::plugin::simdata {

void publish_status_datarefs(status::StatusValues& values);
void unpublish_status_datarefs(status::StatusValues& values);

}  // namespace avrel::plugin::simdata
