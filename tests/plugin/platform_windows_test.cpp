// The plug-in's Windows side under Wine (or Windows): the loopback transport
// over Winsock, the owner-only token file, the core launched in a job object,
// the setup program opened through the shell, and the real win_x64 .xpl in the
// fake host launching a stand-in core that completes the handshake.

#include <avrel/fake_xplane/fake_xplane.hpp>
#include <avrel/plugin/host.hpp>
#include <avrel/plugin/sidecar.hpp>
#include <avrel/plugin/transport.hpp>
#include <avrel/plugin/windows.hpp>

#include "../support/scoped_env.hpp"
#include "../support/temp_dir.hpp"
#include "platform/token_file.hpp"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <knownfolders.h>
#include <shlobj.h>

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

bool wait_for(const std::function<bool()>& condition, int limit_ms = 15'000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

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
  const auto at = record.find(key + "=");
  if (at == std::string::npos) return {};
  const auto start = at + key.size() + 1;
  return record.substr(start, record.find_first_of(" \n", start) - start);
}

// Ended, or ended within the limit; a process id nobody holds any more counts as ended.
bool process_ends(unsigned long pid, DWORD limit_ms = 5'000) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (process == nullptr) return true;
  const bool ended = WaitForSingleObject(process, limit_ms) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

std::string known_roaming_folder() {
  PWSTR path = nullptr;
  std::string out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path))) {
    const std::u8string text = std::filesystem::path(path).u8string();
    out.assign(text.begin(), text.end());
  }
  CoTaskMemFree(path);
  return out;
}

// The build names its files by their Linux paths; Wine sees them on drive Z:.
std::string windows_path(std::string path) {
  if (path.starts_with("/")) path = "Z:" + path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}
const std::string kStubCore = AVREL_STUB_CORE;
const std::string kPluginXpl = windows_path(AVREL_PLUGIN_XPL);

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

std::wstring current_user_sid() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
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

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ipc::start_sockets()); }
  void TearDown() override { EXPECT_EQ(ipc::stop_sockets(), 0); }

  // A listener on an ephemeral loopback port.
  static SOCKET listen_loopback(int& port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, 1);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
  }
};

TEST_F(Winsock, PortFilesThatNameNoListenerGiveTheirTexts) {
  test::TempDir dir("plugin-win");
  const std::string socket_path = (dir.path() / "avrel.sock").string();
  const std::string port_file = (dir.path() / "avrel.port").string();
  std::string error;
  EXPECT_EQ(ipc::connect_loopback(socket_path, error), ipc::INVALID_SOCKET_HANDLE);
  EXPECT_EQ(error, "no port file yet at " + port_file);

  for (const char* text : {"0", "65536", "-1", "abc"}) {
    std::ofstream(port_file, std::ios::binary) << text << "\n";
    error.clear();
    EXPECT_EQ(ipc::connect_loopback(socket_path, error), ipc::INVALID_SOCKET_HANDLE) << text;
    EXPECT_EQ(error, "the port file " + port_file + " does not hold a port") << text;
  }

  int port = 0;
  closesocket(listen_loopback(port));  // a port nobody listens on any more
  std::ofstream(port_file, std::ios::binary) << port << "\r\n";
  error.clear();
  EXPECT_EQ(ipc::connect_loopback(socket_path, error), ipc::INVALID_SOCKET_HANDLE);
  EXPECT_TRUE(error.starts_with("connect to the loopback port failed: ")) << error;
  EXPECT_TRUE(error.ends_with(" (WSA 10061)")) << error;
}

TEST_F(Winsock, ReceivesWhatArrivesThenNothingYetThenClosed) {
  test::TempDir dir("plugin-win");
  int port = 0;
  const SOCKET listener = listen_loopback(port);
  std::ofstream(dir.path() / "avrel.port", std::ios::binary) << port << "abc";  // digits first: the rest is ignored
  std::string error;
  const ipc::Socket s = ipc::connect_loopback((dir.path() / "avrel.sock").string(), error);
  ASSERT_NE(s, ipc::INVALID_SOCKET_HANDLE) << error;
  const SOCKET peer = accept(listener, nullptr, nullptr);
  ASSERT_NE(peer, INVALID_SOCKET);
  EXPECT_TRUE(ipc::set_receive_timeout(s, 200));
  EXPECT_TRUE(ipc::set_send_timeout(s, 1000));

  std::uint8_t buffer[16];
  std::size_t count = 99;
  EXPECT_EQ(ipc::receive_some(s, buffer, sizeof buffer, true, count), ipc::ReceiveResult::nothing_yet);
  EXPECT_EQ(count, 0U);
  // Without the poll, the receive time-out shows as nothing yet (WSAETIMEDOUT).
  EXPECT_EQ(ipc::receive_some(s, buffer, sizeof buffer, false, count), ipc::ReceiveResult::nothing_yet);

  EXPECT_TRUE(ipc::send_all(s, nullptr, 0));
  const std::uint8_t hello[] = {1, 2, 3};
  EXPECT_TRUE(ipc::send_all(s, hello, sizeof hello));
  char got[3] = {};
  EXPECT_EQ(recv(peer, got, sizeof got, MSG_WAITALL), 3);
  send(peer, "xyz", 3, 0);
  ASSERT_TRUE(wait_for([&] { return ipc::receive_some(s, buffer, sizeof buffer, true, count) != ipc::ReceiveResult::nothing_yet; }));
  EXPECT_EQ(count, 3U);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), count), "xyz");

  closesocket(peer);
  EXPECT_EQ(ipc::receive_some(s, buffer, sizeof buffer, false, count), ipc::ReceiveResult::closed);
  ipc::shutdown_socket(s);
  ipc::close_socket(s);
  closesocket(listener);
}

TEST(WindowsTokenFile, GrantsTheOwnerAloneAndReplacesAnEarlierFile) {
  test::TempDir dir("plugin-win");
  const std::string path = (dir.path() / "avrel.token").string();
  std::ofstream(path, std::ios::binary) << "an earlier token that is longer than the new one, by far";
  const std::string token(64, 'e');
  ASSERT_TRUE(platform::write_token_file(path, token).has_value());
  EXPECT_EQ(read_all(path), token);

  // Read back as the system keeps it: every entry grants full access to the
  // owner or to this user, and nobody else has one. Wine keeps no DACL: it
  // answers with one made from the file's Unix mode, which names SYSTEM too.
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL dacl = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(std::filesystem::path(path).wstring().c_str(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &descriptor),
            ERROR_SUCCESS);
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
    EXPECT_EQ(ace->Mask & FILE_ALL_ACCESS, static_cast<DWORD>(FILE_ALL_ACCESS));
    wchar_t* sid = nullptr;
    ConvertSidToStringSidW(&ace->SidStart, &sid);
    const std::wstring name = sid != nullptr ? sid : L"";
    LocalFree(sid);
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

  test::TempDir scratch{"plugin-win"};
  const std::string record = (scratch.path() / "record.txt").string();
  test::ScopedEnv record_env{"AVREL_STUB_RECORD", record};
};

TEST_F(WindowsSidecar, LaunchesTheCoreInAJobThatEndsWithItsChildren) {
  test::ScopedEnv core{"AVREL_CORE_PATH", kStubCore};
  test::ScopedEnv mode{"AVREL_STUB_MODE", "child"};
  unsigned long grandchild = 0;
  {
    Sidecar sidecar;
    ASSERT_TRUE(sidecar.launch()) << sidecar.last_error();
    ASSERT_TRUE(wait_for([&] { return read_all(record).find('\n') != std::string::npos; }));
    const std::string line = read_all(record);
    const std::string folder = known_roaming_folder() + "\\AvrelATC";
    EXPECT_EQ(sidecar.socket_path(), folder + "\\avrel.sock");
    EXPECT_EQ(sidecar.token_file_path(), folder + "\\avrel.token");
    EXPECT_EQ(record_field(line, "token"), sidecar.token());
    EXPECT_EQ(record_field(line, "pid"), std::to_string(sidecar.pid()));
    EXPECT_NE(line.find("args=--socket " + folder + "\\avrel.sock --token-file " + folder + "\\avrel.token"),
              std::string::npos)
        << line;
    EXPECT_TRUE(logged("sidecar launched (pid " + std::to_string(sidecar.pid()) + ") — " + kStubCore));
    EXPECT_FALSE(logged_starting("WARNING: the sidecar could not join its job object"));
    grandchild = std::stoul(record_field(line, "grandchild"));
    ASSERT_NE(grandchild, 0UL);
    EXPECT_TRUE(sidecar.running());

    const unsigned long core_pid = sidecar.pid();
    sidecar.stop(false);
    EXPECT_TRUE(logged("terminating sidecar"));
    EXPECT_TRUE(logged("sidecar terminated"));
    EXPECT_TRUE(process_ends(core_pid));
    EXPECT_FALSE(std::filesystem::exists(folder + "\\avrel.token"));
  }
  // The grandchild was never the plug-in's to end: the job took it.
  EXPECT_TRUE(process_ends(grandchild));
}

TEST_F(WindowsSidecar, AProgramWindowsCannotStartGivesTheCreateProcessError) {
  const std::string not_a_program = (scratch.path() / "AvrelCore.exe").string();
  std::ofstream(not_a_program, std::ios::binary) << "not a program";
  test::ScopedEnv core{"AVREL_CORE_PATH", not_a_program};
  Sidecar sidecar;
  EXPECT_FALSE(sidecar.launch());
  const std::string error = sidecar.last_error();
  EXPECT_TRUE(error.starts_with("CreateProcess failed (error ")) << error;
  EXPECT_TRUE(error.ends_with(")")) << error;
  EXPECT_NE(error, "CreateProcess failed (error 0)");
  EXPECT_FALSE(sidecar.running());
}

TEST_F(WindowsSidecar, WithoutAnyCandidateTheProgramIsNamedInTheError) {
  test::ScopedEnv core{"AVREL_CORE_PATH", std::nullopt};
  Sidecar sidecar;
  EXPECT_FALSE(sidecar.launch());
  EXPECT_EQ(sidecar.last_error(),
            "AvrelCore.exe not found — see the candidate paths logged above; set AVREL_CORE_PATH to override");
  const std::string system = (scratch.path() / "X-Plane 12").string();
  EXPECT_TRUE(logged("  not here: " + system + "\\Resources\\plugins\\AvrelATC\\Resources\\win\\AvrelCore.exe"));
  EXPECT_TRUE(logged("  not here: " + (scratch.path() / "plugins" / "AvrelATC").string() +
                     "\\Resources\\win\\AvrelCore.exe"));
}

class WindowsOpener : public WindowsSidecar {
 protected:
  void SetUp() override {
    WindowsSidecar::SetUp();
    ASSERT_TRUE(host::ensure_folder(host::run_folder()));
    saved = read_all(setup_path);
    had = std::filesystem::exists(setup_path);
  }
  void TearDown() override {
    if (had) {
      std::ofstream(setup_path, std::ios::binary) << saved;
    } else {
      std::filesystem::remove(setup_path);
    }
  }
  void name_in_setup_path(const std::string& program) {
    std::ofstream(setup_path, std::ios::binary) << program << "\r\n  \nsecond line\n";
  }

  const std::string setup_path = host::run_folder() + "\\setup-path";
  std::string saved;
  bool had = false;
};

TEST_F(WindowsOpener, OpensWhatSetupPathNamesThroughTheShell) {
  test::ScopedEnv mode{"AVREL_STUB_MODE", "exit"};
  name_in_setup_path(kStubCore);
  host::open_setup_program(true);
  EXPECT_TRUE(logged("setup: opened " + kStubCore + " --update"));
  ASSERT_TRUE(wait_for([&] { return read_all(record).find('\n') != std::string::npos; }));
  EXPECT_NE(read_all(record).find("args=--update\n"), std::string::npos) << read_all(record);

  FakeHost::get().clear_log();
  host::open_setup_program(false);
  EXPECT_TRUE(logged("setup: opened " + kStubCore));
}

TEST_F(WindowsOpener, RefusalsAndMissingProgramsEndInTheirLines) {
  const std::string folder = host::run_folder();
  const std::string nothing_opens = (scratch.path() / "setup.avrel-no-program").string();
  std::ofstream(nothing_opens, std::ios::binary) << "no program opens this";
  name_in_setup_path(nothing_opens);
  host::open_setup_program(false);
  EXPECT_TRUE(logged_starting("setup: could not open " + nothing_opens + " (ShellExecute ")) << [] {
    std::string all;
    for (const auto& l : FakeHost::get().log_texts()) all += l + "\n";
    return all;
  }();

  const std::string gone = (scratch.path() / "gone.exe").string();
  name_in_setup_path(gone);
  FakeHost::get().clear_log();
  host::open_setup_program(false);
  EXPECT_TRUE(logged("setup: " + folder + "/setup-path names " + gone + ", which is not there"));
  EXPECT_TRUE(logged_starting("setup: AvrelATC Setup is not installed where the plugin can find it - download it from "));
}

TEST_F(WindowsSidecar, TheRealPluginInTheFakeHostLaunchesTheCoreWhichHearsItsHello) {
  test::ScopedEnv core{"AVREL_CORE_PATH", kStubCore};
  test::ScopedEnv mode{"AVREL_STUB_MODE", "serve"};
  FakeHost& host = FakeHost::get();
  host.set_real_time(true);
  ASSERT_TRUE(host.load(kPluginXpl));
  host.enable();
  const bool heard = wait_for([&] {
    host.run_for(0.05F);
    return read_all(record).find("hello_token=") != std::string::npos;
  });
  const std::string text = read_all(record);
  EXPECT_TRUE(heard) << text;
  EXPECT_EQ(record_field(text, "hello_token"), record_field(text, "token"));
  EXPECT_EQ(record_field(text, "token").size(), 64U);
  EXPECT_EQ(record_field(text, "hello_platform"), "windows");
  EXPECT_TRUE(wait_for([&] {
    host.run_for(0.05F);
    return logged_starting("connected to sidecar");
  }));
  const unsigned long core_pid = std::stoul(record_field(text, "pid"));
  EXPECT_TRUE(logged("sidecar launched (pid " + std::to_string(core_pid) + ") — " + kStubCore));
  host.disable();
  host.stop();
  host.unload();
  EXPECT_TRUE(process_ends(core_pid));
}

}  // namespace
}  // namespace avrel::plugin
