/*
 * Publishes a StatusValues object to X-Plane as read-only datarefs and withdraws them again.
 * X-Plane keeps pointers into that object and reads it through the status accessors, so updating a
 * field is enough to change what others see. The object must therefore stay at the same address
 * from publishing until unpublishing.
 */
#include <avrel/plugin/status.hpp>

#include <avrel/plugin/host.hpp>

#include "xplm/xplm.hpp"

#include <algorithm>
#include <cstring>

namespace avrel::plugin::simdata {
namespace {

// The position in this list is the index into ints, so the order must match the slot constants
// such as status::protocol_version.
constexpr const char* INT_NAMES[status::INT_SLOTS] = {
    "avrelatc/status/sidecar_connected", "avrelatc/status/radio_engaged", "avrelatc/status/ptt",
    "avrelatc/status/ptt_channel",       "avrelatc/status/conflict",      "avrelatc/status/flight_phase",
    "avrelatc/status/degraded",          "avrelatc/status/protocol_version"};

// Tells dataref browser plugins about the name; one that is not loaded yields XPLM_NO_PLUGIN_ID
// and is skipped.
void announce(const char* name) {
  for (const char* signature : {"xplanesdk.examples.DataRefEditor", status::DATAREFTOOL_SIGNATURE}) {
    const XPLMPluginID id = XPLMFindPluginBySignature(signature);
    if (id != XPLM_NO_PLUGIN_ID) {
      XPLMSendMessageToPlugin(id, XPLM_MSG_ANNOUNCE_DATAREF, const_cast<char*>(name));
    }
  }
}

// The 0 marks the dataref as not writable. The ref argument comes back to the reader as its first
// parameter, which is how one read_int serves all the integer slots.
XPLMDataRef register_one(const char* name, XPLMDataTypeID type, XPLMGetDatai_f get_i, XPLMGetDataf_f get_f,
                         XPLMGetDatab_f get_b, void* ref) {
  return XPLMRegisterDataAccessor(name, type, 0, get_i, nullptr, get_f, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, get_b, nullptr, ref, nullptr);
}

}  // namespace

void publish_status_datarefs(status::StatusValues& v) {
  if (v.published) {
    return;
  }
  v.ints.fill(0);
  v.frame_ms = 0;
  // This must follow the fill, which would otherwise wipe it.
  v.ints[status::protocol_version] = status::PROTOCOL_VERSION;
  for (std::size_t i = 0; i < status::INT_SLOTS; ++i) {
    v.handles[i] = register_one(INT_NAMES[i], xplmType_Int, &status::read_int, nullptr, nullptr, &v.ints[i]);
    if (v.handles[i] != nullptr) {
      announce(INT_NAMES[i]);
    } else {
      log_category(SIM, "WARNING: could not publish %s", INT_NAMES[i]);
    }
  }
  // Handles 8 and 9 come after the integer slots.
  v.handles[8] = register_one("avrelatc/status/frame_ms", xplmType_Float, nullptr, &status::read_float, nullptr,
                              &v.frame_ms);
  if (v.handles[8] != nullptr) {
    announce("avrelatc/status/frame_ms");
  }
  v.handles[9] = register_one("avrelatc/version", xplmType_Data, nullptr, nullptr, &status::read_version, nullptr);
  if (v.handles[9] != nullptr) {
    announce("avrelatc/version");
  }
  v.published = true;
  log_category(SIM, "published %zu status datarefs under avrelatc/", std::size_t{10});
}

void unpublish_status_datarefs(status::StatusValues& v) {
  if (!v.published) {
    return;
  }
  for (void*& handle : v.handles) {
    if (handle != nullptr) {
      XPLMUnregisterDataAccessor(handle);
    }
    // Clearing the handle keeps a stale one from being unregistered twice.
    handle = nullptr;
  }
  v.published = false;
}

}  // namespace avrel::plugin::simdata
