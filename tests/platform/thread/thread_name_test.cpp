// A thread's name as the system reads it back after set_thread_name.

#include <avrel/platform/thread.hpp>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <optional>
#include <string>
#include <thread>

namespace avrel::platform::thread {
namespace {

// The calling thread's name; none where the system cannot say.
std::optional<std::string> name_of_this_thread() {
#ifdef _WIN32
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto call = reinterpret_cast<GetDescription>(
      reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "GetThreadDescription")));
  if (call == nullptr) return std::nullopt;
  PWSTR text = nullptr;
  if (FAILED(call(::GetCurrentThread(), &text)) || text == nullptr) return std::nullopt;
  std::string out;
  for (const wchar_t* c = text; *c != L'\0'; ++c) out += static_cast<char>(*c);  // the cases are ASCII
  ::LocalFree(text);
  return out;
#else
  char name[64] = {};
  if (::pthread_getname_np(::pthread_self(), name, sizeof name) != 0) return std::nullopt;
  return std::string(name);
#endif
}

TEST(SetThreadName, TheSystemReadsTheNameBack) {
  struct Case {
    std::string given;
    std::string linux_name;  // Linux keeps 15 bytes; a longer name must not leave the old one
  };
  const Case cases[] = {
      {"avrel-capture", "avrel-capture"},
      {"avrel-blocking-pool-7", "avrel-blocking-"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::optional<std::string> seen;
    std::thread([&] {
      set_thread_name(c.given);
      seen = name_of_this_thread();
    }).join();
    if (!seen) GTEST_SKIP() << "this system cannot read a thread's name back";
#ifdef _WIN32
    EXPECT_EQ(*seen, c.given);
#else
    EXPECT_EQ(*seen, c.linux_name);
#endif
  }
}

}  // namespace
}  // namespace avrel::platform::thread
