// What only Windows has (the rest of the plug-in's tests run on both): the
// token file's security descriptor, CreateProcess's refusal, and the real
// win_x64 .xpl in the fake host launching a stand-in core that reads its Hello
// with the core's own codec.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/sidecar.hpp>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "platform/token_file.hpp"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace avrel::plugin {
namespace {

using fake_xplane::FakeHost;

// Polls every 5 ms. The condition is asked before the clock, so one that already holds returns
// without a sleep, and even a zero limit gives it at least one try. It may do work of its own: the
// plug-in test below runs host frames inside it.
bool wait_for(const std::function<bool()>& condition, int limit_ms = 15'000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Binary mode keeps line ends as they were written. A file that cannot be opened reads as an empty
// string, so a record can be polled before the core has created it.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool logged(const std::string& line) {
  const auto lines = FakeHost::get().log_texts();
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

bool logged_starting(const std::string& start) {
  const auto lines = FakeHost::get().log_texts();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
}

// The value after "key=" in the stub core's record, up to the next space.
std::string record_field(const std::string& record, const std::string& key) {
  // In "pid=42 token=ab\n" the key "token" is found at 7, so the value starts at 7 + 5 + 1 = 13
  // and runs for two characters, up to the newline. With no space or newline after it, the length
  // is larger than what is left and substr stops at the end of the text.
  const auto at = record.find(key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 1;
  return record.substr(start, record.find_first_of(" \n", start) - start);
}

// Ended, or ended within the limit; a process id nobody holds any more counts as ended.
bool process_ends(unsigned long pid, DWORD limit_ms = 5'000) {
  // SYNCHRONIZE is the one right that a wait needs.
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

const std::string kStubCore = AVREL_STUB_CORE;
const std::string kPluginXpl = AVREL_PLUGIN_XPL;

// Wine's ntdll exports this function and the one in Windows does not.
bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  // Holds the TOKEN_USER and, behind it, the SID that its pointer leads to, so the SID has to be
  // turned into text while the buffer is alive. If the query fails the result is an empty string.
  char buffer[512];
  DWORD size = 0;
  std::wstring out;
  if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size)) {
    wchar_t* sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) out = sid;
    LocalFree(sid);
  }
  CloseHandle(token);
  return out;
}

TEST(WindowsTokenFile, GrantsTheOwnerAloneAndReplacesAnEarlierFile) {
  test::TempDir dir("plugin-win");
  const std::string path = (dir.path() / "avrel.token").string();
  // The unnamed stream closes at the end of this statement, so the test holds no handle on the
  // file when it is replaced.
  std::ofstream(path, std::ios::binary) << "an earlier token that is longer than the new one, by far";
  const std::string token(64, 'e');
  ASSERT_TRUE(platform::write_token_file(path, token).has_value());
  EXPECT_EQ(read_all(path), token);

  // Read back as the system keeps it: every entry grants full access to the
  // owner or to this user, and nobody else has one. Wine keeps no DACL: it
  // answers with one made from the file's Unix mode, which names SYSTEM too.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Points into the descriptor and is not an allocation of its own: the descriptor may be freed
  // only after the last entry has been looked at.
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(std::filesystem::path(path).wstring().c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
  // A null DACL grants everyone full access, unlike an empty one, which grants nobody any.
  ASSERT_NE(dacl, nullptr);
  wchar_t* text = nullptr;
  ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text,
                                                       nullptr);
  const std::wstring sddl = text != nullptr ? text : L"";
  LocalFree(text);
  EXPECT_GE(dacl->AceCount, 1) << std::filesystem::path(sddl).string();
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // Masking and then comparing with the same constant demands every bit of full access, while
    // further bits in the entry do no harm.
    EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    wchar_t* sid = nullptr;
    // The SID lies inside the entry, beginning at SidStart, so the address of that field is the
    // SID's own.
    ConvertSidToStringSidW(&ace->SidStart, &sid);
    const std::wstring name = sid != nullptr ? sid : L"";
    LocalFree(sid);
    // S-1-3-4 is the well-known OWNER RIGHTS and S-1-5-18 is SYSTEM, which passes under Wine
    // alone.
    EXPECT_TRUE(name == L"S-1-3-4" || name == current_user_sid() || (under_wine() && name == L"S-1-5-18"))
        << std::filesystem::path(sddl).string();
  }
  LocalFree(descriptor);
  // What the core and the stop do with it: read it, then delete it.
  EXPECT_EQ(read_all(path), token);
  EXPECT_TRUE(DeleteFileW(std::filesystem::path(path).wstring().c_str())) << GetLastError();

  const auto refused = platform::write_token_file((dir.path() / "missing" / "avrel.token").string(), "x");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "could not create the token file (error 3)");  // ERROR_PATH_NOT_FOUND
}

class WindowsSidecar : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeHost::get().reset();
    FakeHost::get().set_system_path((scratch.path() / "X-Plane 12").string() + "\\");
    FakeHost::get().set_plugin_path((scratch.path() / "plugins" / "AvrelATC" / "win_x64" / "AvrelATC.xpl").string());
  }

  // The order of these three matters: the record's path is built from the folder and the variable
  // from the path. They go in reverse, so the variable is dropped before the folder.
  test::TempDir scratch{"plugin-win"};
  const std::string record = (scratch.path() / "record.txt").string();
  test::ScopedEnv record_env{"AVREL_STUB_RECORD", record};
};

TEST_F(WindowsSidecar, AProgramWindowsCannotStartGivesTheCreateProcessError) {
  const std::string not_a_program = (scratch.path() / "AvrelCore.exe").string();
  std::ofstream(not_a_program, std::ios::binary) << "not a program";
  test::ScopedEnv core{"AVREL_CORE_PATH", not_a_program};
  Sidecar sidecar;
  EXPECT_FALSE(sidecar.launch());
  const std::string error = sidecar.last_error();
  EXPECT_TRUE(error.starts_with("CreateProcess failed (error ")) << error;
  EXPECT_TRUE(error.ends_with(")")) << error;
  // The number itself is left open, but 0 means success and would show that the real error was
  // lost before it was read.
  EXPECT_NE(error, "CreateProcess failed (error 0)");
  EXPECT_FALSE(sidecar.running());
}

TEST_F(WindowsSidecar, TheRealPluginInTheFakeHostLaunchesTheCoreWhichHearsItsHello) {
  test::ScopedEnv core{"AVREL_CORE_PATH", kStubCore};
  test::ScopedEnv mode{"AVREL_STUB_MODE", "serve"};
  FakeHost& host = FakeHost::get();
  host.set_real_time(true);
  ASSERT_TRUE(host.load(kPluginXpl));
  host.enable();
  // The plug-in gets its frames only from run_for, so each try moves the host on before it looks
  // for the Hello in the record.
  const bool heard = wait_for([&] {
    host.run_for(0.05F);
    return read_all(record).find("hello_token=") != std::string::npos;
  });
  const std::string text = read_all(record);
  EXPECT_TRUE(heard) << text;
  EXPECT_EQ(record_field(text, "hello_token"), record_field(text, "token"));
  // Two missing fields would both read as empty and compare equal above; the length rules that
  // out.
  EXPECT_EQ(record_field(text, "token").size(), 64U);
  EXPECT_EQ(record_field(text, "hello_platform"), "windows");
  EXPECT_TRUE(wait_for([&] {
    host.run_for(0.05F);
    return logged_starting("connected to sidecar");
  }));
  // Taken while the core still runs, since the last check needs it after the plug-in is gone. An
  // absent pid makes stoul throw, which fails the test.
  const unsigned long core_pid = std::stoul(record_field(text, "pid"));
  EXPECT_TRUE(logged("sidecar launched (pid " + std::to_string(core_pid) + ") — " + kStubCore));
  // The same order in which X-Plane takes a plug-in down. Nothing here ends the core directly, so
  // its exit has to follow from these calls.
  host.disable();
  host.stop();
  host.unload();
  EXPECT_TRUE(process_ends(core_pid));
}

}  // namespace
}  // namespace avrel::plugin
