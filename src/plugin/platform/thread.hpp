#pragma once
// Threads of the plug-in's own that may still be running when X-Plane stops
// and unloads it. Each one's code, its return path included, must stay in
// memory until the thread has wholly ended.

#include <functional>

namespace avrel::plugin::platform {

// Runs `work` (which throws nothing) on a new thread; false when none could
// be started. Windows: the thread holds a reference to the plug-in's file and
// lets go of it as it exits, so the file stays loaded past X-Plane's unload
// until then. Linux: the thread is kept for end_threads.
bool start_thread(std::function<void()> work);
// Waits for the threads start_thread started. Linux: X-Plane calls
// XPluginStop before it closes the file, and the stop calls this. Windows:
// nothing to wait for (and no waiting at unload, under the loader's lock,
// where a thread's exit waits for that lock).
void end_threads();

}  // namespace avrel::plugin::platform
