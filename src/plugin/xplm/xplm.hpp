#pragma once
// Our own declarations of the X-Plane plug-in interface, written from what the
// plug-in calls. This header is the one place a host is replaced: X-Plane
// resolves these symbols when it loads the plug-in, the fake host in
// tools/fake-xplane exports them for the tests.
//
// Values the plug-in's own rules fix (the creation structure of 24 bytes, the
// message numbers, the command phases 0/1/2) are used as given. The others are
// our own constants: each is marked "check" and must be checked against the
// public SDK documentation before a build for a real X-Plane.

#include <cstddef>
#include <cstdint>

extern "C" {

using XPLMDataRef = void*;
using XPLMCommandRef = void*;
using XPLMMenuID = void*;
using XPLMFlightLoopID = void*;
using XPLMWindowID = void*;
using XPLMPluginID = int;
using XPLMDataTypeID = int;
using XPLMCommandPhase = int;
using XPLMFlightLoopPhaseType = int;
using XPLMHostApplicationID = int;
using XPLMAudioBus = int;
using XPLMNavRef = int;
inline constexpr XPLMNavRef XPLM_NAV_NOT_FOUND = -1;

inline constexpr XPLMPluginID XPLM_NO_PLUGIN_ID = -1;  // check

// Data types, combinable as bits. check
inline constexpr XPLMDataTypeID xplmType_Unknown = 0;
inline constexpr XPLMDataTypeID xplmType_Int = 1;
inline constexpr XPLMDataTypeID xplmType_Float = 2;
inline constexpr XPLMDataTypeID xplmType_Double = 4;
inline constexpr XPLMDataTypeID xplmType_FloatArray = 8;
inline constexpr XPLMDataTypeID xplmType_IntArray = 16;
inline constexpr XPLMDataTypeID xplmType_Data = 32;

inline constexpr XPLMCommandPhase xplm_CommandBegin = 0;
inline constexpr XPLMCommandPhase xplm_CommandContinue = 1;
inline constexpr XPLMCommandPhase xplm_CommandEnd = 2;

inline constexpr XPLMFlightLoopPhaseType xplm_FlightLoop_Phase_BeforeFlightModel = 0;  // check
inline constexpr XPLMFlightLoopPhaseType xplm_FlightLoop_Phase_AfterFlightModel = 1;   // check

// Messages X-Plane sends to every plug-in (numbers as the plug-in handles them).
inline constexpr int XPLM_MSG_PLANE_LOADED = 102;
inline constexpr int XPLM_MSG_AIRPORT_LOADED = 103;
inline constexpr int XPLM_MSG_SCENERY_LOADED = 104;
inline constexpr int XPLM_MSG_DATAREFS_ADDED = 114;
// The parameter is the bank: 0 the master bank, 1 the radio bank (COM1, COM2,
// pilot, copilot, ground). Before an unload every channel of the bank goes.
inline constexpr int XPLM_MSG_FMOD_BANK_LOADED = 112;
inline constexpr int XPLM_MSG_FMOD_BANK_UNLOADING = 113;
// Sent to a dataref browser with a dataref name as the parameter.
inline constexpr int XPLM_MSG_ANNOUNCE_DATAREF = 0x01000000;

using XPLMGetDatai_f = int (*)(void* ref);
using XPLMSetDatai_f = void (*)(void* ref, int value);
using XPLMGetDataf_f = float (*)(void* ref);
using XPLMSetDataf_f = void (*)(void* ref, float value);
using XPLMGetDatad_f = double (*)(void* ref);
using XPLMSetDatad_f = void (*)(void* ref, double value);
using XPLMGetDatavi_f = int (*)(void* ref, int* values, int offset, int max);
using XPLMSetDatavi_f = void (*)(void* ref, int* values, int offset, int count);
using XPLMGetDatavf_f = int (*)(void* ref, float* values, int offset, int max);
using XPLMSetDatavf_f = void (*)(void* ref, float* values, int offset, int count);
using XPLMGetDatab_f = int (*)(void* ref, void* values, int offset, int max);
using XPLMSetDatab_f = void (*)(void* ref, void* values, int offset, int count);

using XPLMCommandCallback_f = int (*)(XPLMCommandRef command, XPLMCommandPhase phase, void* ref);
using XPLMMenuHandler_f = void (*)(void* menu_ref, void* item_ref);
using XPLMFlightLoop_f = float (*)(float since_last_call, float since_last_loop, int counter, void* ref);

struct XPLMCreateFlightLoop_t {
  int structSize;
  XPLMFlightLoopPhaseType phase;
  XPLMFlightLoop_f callbackFunc;
  void* refcon;
};

// Datarefs
XPLMDataRef XPLMFindDataRef(const char* name);
int XPLMGetDatai(XPLMDataRef ref);
float XPLMGetDataf(XPLMDataRef ref);
double XPLMGetDatad(XPLMDataRef ref);
int XPLMGetDatavi(XPLMDataRef ref, int* values, int offset, int max);
int XPLMGetDatavf(XPLMDataRef ref, float* values, int offset, int max);
int XPLMGetDatab(XPLMDataRef ref, void* values, int offset, int max);
void XPLMSetDatai(XPLMDataRef ref, int value);
void XPLMSetDataf(XPLMDataRef ref, float value);
void XPLMSetDatavf(XPLMDataRef ref, float* values, int offset, int count);
XPLMDataRef XPLMRegisterDataAccessor(const char* name, XPLMDataTypeID type, int writable,
                                     XPLMGetDatai_f get_i, XPLMSetDatai_f set_i, XPLMGetDataf_f get_f,
                                     XPLMSetDataf_f set_f, XPLMGetDatad_f get_d, XPLMSetDatad_f set_d,
                                     XPLMGetDatavi_f get_vi, XPLMSetDatavi_f set_vi, XPLMGetDatavf_f get_vf,
                                     XPLMSetDatavf_f set_vf, XPLMGetDatab_f get_b, XPLMSetDatab_f set_b,
                                     void* read_ref, void* write_ref);
void XPLMUnregisterDataAccessor(XPLMDataRef ref);

// Commands
XPLMCommandRef XPLMCreateCommand(const char* name, const char* description);
void XPLMRegisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before, void* ref);
void XPLMUnregisterCommandHandler(XPLMCommandRef command, XPLMCommandCallback_f handler, int before, void* ref);

// Plug-ins, features, versions, log
XPLMPluginID XPLMFindPluginBySignature(const char* signature);
int XPLMIsPluginEnabled(XPLMPluginID id);
void XPLMSendMessageToPlugin(XPLMPluginID id, int message, void* param);
XPLMPluginID XPLMGetMyID();
// Buffers of at least 256 bytes (the plug-in passes 1024); any output may be null.
void XPLMGetPluginInfo(XPLMPluginID id, char* out_name, char* out_file_path, char* out_signature,
                       char* out_description);
void XPLMGetSystemPath(char* out_path);
int XPLMHasFeature(const char* feature);
int XPLMIsFeatureEnabled(const char* feature);
void XPLMEnableFeature(const char* feature, int enable);
void XPLMGetVersions(int* xplane_version, int* xplm_version, XPLMHostApplicationID* host_id);
void XPLMDebugString(const char* text);
void* XPLMFindSymbol(const char* name);

// Menus
XPLMMenuID XPLMFindPluginsMenu();
XPLMMenuID XPLMCreateMenu(const char* name, XPLMMenuID parent, int parent_item, XPLMMenuHandler_f handler,
                          void* menu_ref);
int XPLMAppendMenuItem(XPLMMenuID menu, const char* name, void* item_ref, int deprecated_force_english);
void XPLMAppendMenuSeparator(XPLMMenuID menu);
void XPLMEnableMenuItem(XPLMMenuID menu, int index, int enabled);
void XPLMRemoveMenuItem(XPLMMenuID menu, int index);
void XPLMDestroyMenu(XPLMMenuID menu);

// Flight loops
XPLMFlightLoopID XPLMCreateFlightLoop(XPLMCreateFlightLoop_t* params);
void XPLMScheduleFlightLoop(XPLMFlightLoopID loop, float interval, int relative_to_now);
void XPLMDestroyFlightLoop(XPLMFlightLoopID loop);

// Windows and drawing. The creation structure's layout and the mouse and
// layer numbers are our own. check
inline constexpr int xplm_MouseDown = 1;  // check
inline constexpr int xplm_MouseDrag = 2;  // check
inline constexpr int xplm_MouseUp = 3;    // check
inline constexpr int xplm_WindowLayerFloatingWindows = 1;  // check
inline constexpr int xplm_WindowDecorationRoundRectangle = 1;  // check
inline constexpr int xplm_WindowDecorationNone = 0;             // check
inline constexpr int xplm_WindowPositionFree = 0;               // check
inline constexpr int xplm_CursorDefault = 0;                    // check
// Key flags: the press has the down flag, the release the up flag, and the
// repeats of a key held down neither.
inline constexpr int xplm_DownFlag = 8;
inline constexpr int xplm_UpFlag = 16;
inline constexpr int xplmFont_Basic = 0;                        // check
inline constexpr int xplmFont_Proportional = 18;

using XPLMDrawWindow_f = void (*)(XPLMWindowID window, void* ref);
using XPLMHandleKey_f = void (*)(XPLMWindowID window, char key, int flags, char virtual_key, void* ref,
                                 int losing_focus);
using XPLMHandleMouseClick_f = int (*)(XPLMWindowID window, int x, int y, int mouse_status, void* ref);
using XPLMHandleCursor_f = int (*)(XPLMWindowID window, int x, int y, void* ref);
using XPLMHandleMouseWheel_f = int (*)(XPLMWindowID window, int x, int y, int wheel, int clicks, void* ref);

struct XPLMCreateWindow_t {
  int structSize;
  int left, top, right, bottom;
  int visible;
  XPLMDrawWindow_f drawWindowFunc;
  XPLMHandleMouseClick_f handleMouseClickFunc;
  XPLMHandleKey_f handleKeyFunc;
  XPLMHandleCursor_f handleCursorFunc;
  XPLMHandleMouseWheel_f handleMouseWheelFunc;
  void* refcon;
  int decorateAsFloatingWindow;
  int layer;
  XPLMHandleMouseClick_f handleRightClickFunc;
};

XPLMWindowID XPLMCreateWindowEx(XPLMCreateWindow_t* params);
void XPLMDestroyWindow(XPLMWindowID window);
void XPLMSetWindowIsVisible(XPLMWindowID window, int visible);
int XPLMGetWindowIsVisible(XPLMWindowID window);
void XPLMGetScreenBoundsGlobal(int* left, int* top, int* right, int* bottom);
void XPLMSetGraphicsState(int fog, int textures, int lighting, int alpha_testing, int alpha_blending,
                          int depth_testing, int depth_writing);
void XPLMDrawString(float* rgb, int x, int y, const char* text, int* word_wrap_width, int font_id);
void XPLMTakeKeyboardFocus(XPLMWindowID window);  // null gives the keyboard back to X-Plane
int XPLMHasKeyboardFocus(XPLMWindowID window);
void XPLMGetWindowGeometry(XPLMWindowID window, int* left, int* top, int* right, int* bottom);
void XPLMSetWindowTitle(XPLMWindowID window, const char* title);
void XPLMSetWindowResizingLimits(XPLMWindowID window, int min_width, int min_height, int max_width, int max_height);
void XPLMSetWindowPositioningMode(XPLMWindowID window, int mode, int monitor_index);
void XPLMBringWindowToFront(XPLMWindowID window);

// The single FMS of the older interface. The newer flight-plan functions are
// found by name with XPLMFindSymbol (their types are below).
int XPLMCountFMSEntries();
int XPLMGetDestinationFMSEntry();
void XPLMGetFMSEntryInfo(int index, int* nav_type, char* ident, XPLMNavRef* navaid_ref, int* altitude,
                         float* latitude, float* longitude);

}  // extern "C"

namespace avrel::plugin::xplm {

// The flight-plan functions of SDK 4.1, looked up by name; flight plan 0 is the
// pilot's primary plan.
using CountFMSFlightPlanEntries_f = int (*)(int flight_plan);
using GetDestinationFMSFlightPlanEntry_f = int (*)(int flight_plan);
using GetFMSFlightPlanEntryInfo_f = void (*)(int flight_plan, int index, int* nav_type, char* ident,
                                             XPLMNavRef* navaid_ref, int* altitude, float* latitude,
                                             float* longitude);

// Playback on an audio bus, looked up by name ("XPLMPlayPCMOnBus"). The host
// reads the buffer until the completion callback: it must outlive playback.
// check: the format and bus constants below.
using PCMComplete_f = void (*)(void* ref, int status);
using PlayPCMOnBus_f = void* (*)(void* buffer, std::uint32_t size, int format, int freq_hz, int channels,
                                 int loop, XPLMAudioBus bus, PCMComplete_f done, void* ref);
using StopAudio_f = int (*)(void* channel);
inline constexpr int SOUND_FORMAT_PCM16 = 2;  // check
// XPLMBankID: the radio bank carries the buses COM1 0, COM2 1, pilot 2,
// copilot 3 and ground 9; every other bus is the master bank's.
inline constexpr int MASTER_BANK = 0;
inline constexpr int RADIO_BANK = 1;
inline constexpr int bank_of_bus(int bus) { return bus <= 3 || bus == 9 ? RADIO_BANK : MASTER_BANK; }

// The fake host's virtual clock (steady nanoseconds), offered under this name
// by XPLMFindSymbol; X-Plane has no such symbol, so a real host keeps the
// plug-in on the steady clock.
inline constexpr const char* HOST_CLOCK_SYMBOL = "AvrelHostSteadyClockNs";
using HostClock_f = std::int64_t (*)();
// The fake host's hook for a log line that waits for the main thread (given
// the whole line, on the thread that wrote it); X-Plane has no such symbol.
inline constexpr const char* HOST_OFF_THREAD_LINE_SYMBOL = "AvrelHostOffThreadLogLine";

}  // namespace avrel::plugin::xplm
