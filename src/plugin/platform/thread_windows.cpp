#include "platform/thread.hpp"

#include <windows.h>

#include <memory>

namespace avrel::plugin::platform {
namespace {

struct Start {
  std::function<void()> work;
  HMODULE file;  // the plug-in, held for the thread
};

DWORD WINAPI run(LPVOID param) {
  std::unique_ptr<Start> start(static_cast<Start*>(param));
  const HMODULE file = start->file;
  start->work();
  start.reset();
  // Never returns into the plug-in: when this is the last reference, the file
  // is unloaded here, and the thread ends in the system's code.
  FreeLibraryAndExitThread(file, 0);
}

}  // namespace

bool start_thread(std::function<void()> work) {
  auto start = std::make_unique<Start>(Start{std::move(work), nullptr});
  // The reference is taken here, before the thread exists, so that no unload
  // can come between its start and its hold.
  const auto inside = reinterpret_cast<LPCWSTR>(&run);  // any address in the file names it
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, inside, &start->file) == 0) return false;
  const HANDLE thread = CreateThread(nullptr, 0, &run, start.get(), 0, nullptr);
  if (thread == nullptr) {
    FreeLibrary(start->file);
    return false;
  }
  static_cast<void>(start.release());  // the thread's now
  CloseHandle(thread);
  return true;
}

void end_threads() {}

}  // namespace avrel::plugin::platform
