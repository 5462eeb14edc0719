/*
 * Starts programs, captures their output and answers questions about the user's session through
 * the Win32 API. Both ways of starting a program build a Start from the shared command_line
 * quoting and pass it to create_process, which limits the handles the child inherits to a given
 * list. Text is UTF-8 at the interface and UTF-16 towards the system. Failures travel through the
 * thread's last-error value, so it has to be read or saved before another system call can replace
 * it.
 */
#include "avrel/platform/desktop.hpp"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace avrel::platform::desktop {
namespace {

namespace fs = std::filesystem;

// Call it directly after the failed call, before any cleanup.
std::error_code last_error() { return {static_cast<int>(::GetLastError()), std::system_category()}; }

// Goes through char8_t because a path built from plain char would be read in the active code page,
// not as UTF-8.
std::wstring wide(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string utf8(const std::wstring& text) {
  const std::u8string u = fs::path(text).u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace

// Gives a full path, so a program started with it is not searched for and a file of the same name
// elsewhere cannot take its place.
fs::path system_program(std::string_view name, bool windows_folder) {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = windows_folder ? ::GetWindowsDirectoryW(buffer, MAX_PATH + 1) : ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
  // On success the length leaves out the closing zero; when the buffer is too small it is the size
  // needed, hence above MAX_PATH. Both that and zero fall back to the usual folder.
  const fs::path folder = length == 0 || length > MAX_PATH ? fs::path(windows_folder ? L"C:\\Windows" : L"C:\\Windows\\System32")
                                                            : fs::path(std::wstring(buffer, length));
  return folder / fs::path(std::u8string(name.begin(), name.end()));
}

namespace {

// The program as CreateProcessW's first word: a bare name is searched for the
// system's way; a path is named whole, so no prefix of it can be run instead.
struct Start {
  std::wstring application;
  // Must stay mutable: CreateProcessW may write into the command line it is given.
  std::wstring command;
  Start(const fs::path& program, std::span<const std::string> args) {
    // Left empty for a bare name, which makes CreateProcessW take the program from the first word
    // of the command and search for it.
    if (program.has_parent_path()) application = program.wstring();
    const std::u8string name = program.u8string();
    command = wide(command_line(std::string(name.begin(), name.end()), args));
  }
  const wchar_t* application_or_null() const { return application.empty() ? nullptr : application.c_str(); }
};

// Creates the process handing down exactly `inherited` (each inheritable), or
// nothing when the list is empty: a pipe that another thread is setting up for
// its own child at that moment never leaks into this one, where it would keep
// that pipe open for as long as this child lives.
BOOL create_process(Start& start, DWORD flags, const std::wstring& folder, STARTUPINFOW startup,
                    std::vector<HANDLE> inherited, PROCESS_INFORMATION& info) {
  const wchar_t* cwd = folder.empty() ? nullptr : folder.c_str();
  if (inherited.empty()) {
    startup.cb = sizeof startup;
    return ::CreateProcessW(start.application_or_null(), start.command.data(), nullptr, nullptr, FALSE, flags, nullptr,
                            cwd, &startup, &info);
  }
  // This first call is expected to fail; it only reports how many bytes the list needs.
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> storage(size);
  const auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return FALSE;
  // The list keeps a pointer to the handles rather than a copy, so inherited must stay alive and
  // unchanged until CreateProcessW returns.
  BOOL created = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                             inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  if (created) {
    STARTUPINFOEXW extended{};
    extended.StartupInfo = startup;
    // The size of the extended structure goes with the EXTENDED_STARTUPINFO_PRESENT flag below.
    // Inheritance must also be TRUE there, or the handle list cannot be used; the list then
    // narrows it.
    extended.StartupInfo.cb = sizeof extended;
    extended.lpAttributeList = list;
    created = ::CreateProcessW(start.application_or_null(), start.command.data(), nullptr, nullptr, TRUE,
                               flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, cwd, &extended.StartupInfo, &info);
  }
  // Kept across the cleanup, so that the caller's last_error reports why the creation failed.
  const DWORD error = ::GetLastError();
  ::DeleteProcThreadAttributeList(list);
  ::SetLastError(error);
  return created;
}

// Inheritable copies of this process's standard handles, closed when it goes.
struct InheritedStandardHandles {
  HANDLE copies[3] = {nullptr, nullptr, nullptr};
  InheritedStandardHandles() {
    const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int i = 0; i < 3; ++i) {
      const HANDLE own = ::GetStdHandle(which[i]);
      // A windowed program may have no standard handles at all. Such a slot stays null, and the
      // others are still passed on. Duplicating leaves the inherit flag of our own handles as it
      // was.
      if (own == nullptr || own == INVALID_HANDLE_VALUE ||
          !::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copies[i], 0, TRUE,
                             DUPLICATE_SAME_ACCESS)) {
        copies[i] = nullptr;
      }
    }
  }
  ~InheritedStandardHandles() {
    for (const HANDLE h : copies) {
      if (h != nullptr) ::CloseHandle(h);
    }
  }
  // A copy would close the same handles a second time.
  InheritedStandardHandles(const InheritedStandardHandles&) = delete;
  InheritedStandardHandles& operator=(const InheritedStandardHandles&) = delete;
  // Only real handles may go into the attribute list, so null slots are left out. If all three are
  // null the list is empty and create_process turns inheritance off.
  std::vector<HANDLE> list() const {
    std::vector<HANDLE> out;
    for (const HANDLE h : copies) {
      if (h != nullptr && std::find(out.begin(), out.end(), h) == out.end()) out.push_back(h);
    }
    return out;
  }
};

}  // namespace

std::expected<void, std::error_code> start_detached(const fs::path& program, std::span<const std::string> args,
                                                    const fs::path& working_folder, Launch how) {
  Start start(program, args);
  DWORD flags = 0;
  STARTUPINFOW startup{};
  // Declared outside the switch because the copies must stay open until create_process has
  // returned; they close when this function ends.
  std::optional<InheritedStandardHandles> standard;
  switch (how) {
    case Launch::plain: break;
    case Launch::no_window: flags = CREATE_NO_WINDOW; break;
    case Launch::detached_group:
      // The child gets no console of its own or ours, and the new group keeps a Ctrl+C meant for
      // us away from it. Output still reaches the standard handles passed on here, for instance a
      // log file we were redirected to.
      flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
      standard.emplace();
      startup.dwFlags = STARTF_USESTDHANDLES;
      startup.hStdInput = standard->copies[0];
      startup.hStdOutput = standard->copies[1];
      startup.hStdError = standard->copies[2];
      break;
  }
  PROCESS_INFORMATION info{};
  // The other launch kinds pass an empty list, so their child inherits no handles. Closing the two
  // returned handles afterwards does not end the process.
  if (!create_process(start, flags, working_folder.wstring(), startup,
                      standard ? standard->list() : std::vector<HANDLE>{}, info)) {
    return std::unexpected(last_error());
  }
  ::CloseHandle(info.hThread);
  ::CloseHandle(info.hProcess);
  return {};
}

std::expected<std::string, std::error_code> output_of(const fs::path& program, std::span<const std::string> args,
                                                      std::size_t limit) {
  Start start(program, args);
  SECURITY_ATTRIBUTES inheritable{};
  inheritable.nLength = sizeof inheritable;
  inheritable.bInheritHandle = TRUE;
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return std::unexpected(last_error());
  // Only the child's end is handed down; ours would keep the pipe open for ever.
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.dwFlags = STARTF_USESTDHANDLES;
  // Only output is connected; the child's standard input and error stay null.
  startup.hStdOutput = write_end;
  PROCESS_INFORMATION info{};
  const BOOL started = create_process(start, CREATE_NO_WINDOW, {}, startup, {write_end}, info);
  // Saved before CloseHandle can replace it. The write end is then closed in either case, since
  // the read loop would never see the end of the output while we held it open.
  const std::error_code start_error = started ? std::error_code{} : last_error();
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    return std::unexpected(start_error);
  }
  ::CloseHandle(info.hThread);
  std::string out;
  char buf[4096];
  DWORD n = 0;
  // Once the child's end is closed, ReadFile fails with a broken pipe, which is the normal way out
  // of this loop.
  while (::ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) {
    // Reading goes on past the limit, with the excess dropped, so that the child can finish and
    // the wait below can return.
    const std::size_t room = limit - std::min(limit, out.size());
    out.append(buf, std::min<std::size_t>(room, n));
  }
  ::CloseHandle(read_end);
  ::WaitForSingleObject(info.hProcess, INFINITE);
  ::CloseHandle(info.hProcess);
  return out;
}

std::optional<fs::path> own_program() {
  std::vector<wchar_t> buffer(MAX_PATH);
  // The name is cut to the buffer without a sign of it but the length: grow until it fits.
  while (buffer.size() <= 32768) {
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    // A name that fits gives a length without the closing zero, so it is below the buffer size; a
    // length equal to the size means it was cut.
    if (length < buffer.size()) {
      const fs::path program(std::wstring(buffer.data(), length));
      std::error_code ec;
      const fs::path resolved = fs::canonical(program, ec);
      // If links cannot be resolved, the name as the system gave it is still usable.
      return ec ? program : resolved;
    }
    // The sizes tried are 260, 520 and so on up to 16640; the next doubling gives 33280, which
    // ends the loop with no result.
    buffer.resize(buffer.size() * 2);
  }
  return std::nullopt;
}

std::optional<std::string> preferred_ui_language() {
  ULONG count = 0;
  ULONG size = 0;
  // With no buffer, the call only reports the size needed, in characters.
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return std::nullopt;
  std::vector<wchar_t> list(size);
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, list.data(), &size) || count == 0) {
    return std::nullopt;
  }
  // Guarantees an end for the string constructor below; the size was checked above, so there is a
  // last element.
  list.back() = L'\0';
  const std::wstring first(list.data());  // a list of names, each ended by a zero
  if (first.empty()) return std::nullopt;
  return utf8(first);
}

std::optional<fs::path> pick_folder() {
  // The new dialog style needs COM initialised on this thread as a single-threaded apartment.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  BROWSEINFOW browse{};
  browse.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  std::optional<fs::path> chosen;
  if (PIDLIST_ABSOLUTE item = ::SHBrowseForFolderW(&browse)) {
    wchar_t path[MAX_PATH + 1] = {};
    // Fails for a shell item that has no file system path; the result is then empty, as after a
    // cancel.
    if (::SHGetPathFromIDListW(item, path)) chosen = fs::path(std::wstring(path));
    ::CoTaskMemFree(item);
  }
  // S_FALSE, for a thread already initialised, also counts as success and needs its matching call.
  // After a failure there is nothing to undo, and undoing it would upset someone else's
  // initialisation.
  if (SUCCEEDED(com)) ::CoUninitialize();
  return chosen;
}

// Lets a windowed program print to the console it was started from. Existing output handles are
// left alone, so a redirection to a file or pipe stays in force.
void use_parent_console() {
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (out != nullptr && out != INVALID_HANDLE_VALUE) return;  // redirected, or a console program
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;        // started from Explorer: no console
  (void)std::freopen("CONOUT$", "w", stdout);
  (void)std::freopen("CONOUT$", "w", stderr);
}

}  // namespace avrel::platform::desktop
