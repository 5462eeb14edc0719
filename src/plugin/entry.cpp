// The five functions X-Plane calls, and the plug-in's global objects. They are
// constructed when the file is loaded, in this order, and destroyed in reverse
// when it is unloaded.

#include <avrel/plugin/ipc_client.hpp>
#include <avrel/plugin/plugin.hpp>
#include <avrel/plugin/radio_audio.hpp>
#include <avrel/plugin/sidecar.hpp>
#include <avrel/plugin/windows.hpp>

// Linux: the five are the only visible symbols (exports.map as well). Windows:
// exports.def lists them.
#ifdef _WIN32
#define AVREL_PLUGIN_EXPORT
#else
#define AVREL_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

namespace {

avrel::plugin::Sidecar g_sidecar;
avrel::plugin::IpcClient g_link;
avrel::plugin::RadioAudio g_radio_audio;
avrel::plugin::Windows g_windows(&g_link);
avrel::plugin::Plugin g_plugin({&g_sidecar, &g_link, &g_radio_audio, &g_windows});

}  // namespace

extern "C" {

AVREL_PLUGIN_EXPORT int XPluginStart(char* name, char* signature, char* description) {
  return g_plugin.start(name, signature, description);
}

AVREL_PLUGIN_EXPORT void XPluginStop() { g_plugin.stop(); }

AVREL_PLUGIN_EXPORT int XPluginEnable() { return g_plugin.enable(); }

AVREL_PLUGIN_EXPORT void XPluginDisable() { g_plugin.disable(); }

AVREL_PLUGIN_EXPORT void XPluginReceiveMessage(int from, int message, void* param) {
  g_plugin.receive_message(from, message, param);
}

}  // extern "C"
