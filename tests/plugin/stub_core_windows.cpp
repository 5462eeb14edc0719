// A stand-in for AvrelCore.exe in the plug-in's Windows tests: it records how
// it was started (its process id, the token it read from the token file, its
// arguments) in AVREL_STUB_RECORD and then behaves as AVREL_STUB_MODE says:
//   stay (default)   sleeps until it is ended
//   exit             ends at once
//   exit-after       ends after AVREL_STUB_MS milliseconds (a core obeying Shutdown)
//   child            starts itself again as a grandchild that stays, records
//                    the grandchild's id, then stays
//   serve            listens on loopback, writes avrel.port beside the socket
//                    path, accepts the plug-in, reads its Hello with the
//                    core's own codec, answers Ready, records the Hello, stays

#include <avrel/ipc/codec.hpp>

#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : fallback;
}

void record(const std::string& line) {
  const std::string path = env("AVREL_STUB_RECORD", "");
  if (!path.empty()) std::ofstream(path, std::ios::app | std::ios::binary) << line << "\n";
}

[[noreturn]] void stay() {
  for (;;) Sleep(1000);
}

unsigned long start_grandchild() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\"";
  SetEnvironmentVariableW(L"AVREL_STUB_MODE", L"stay");
  SetEnvironmentVariableW(L"AVREL_STUB_RECORD", nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return 0;
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

std::string serve(const std::string& socket_path) {
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return "serve=no-winsock";
  SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return "serve=no-listener";
  }
  const auto cut = socket_path.find_last_of("/\\");
  const std::string port_file = (cut == std::string::npos ? std::string() : socket_path.substr(0, cut + 1)) + "avrel.port";
  std::ofstream(port_file, std::ios::binary) << ntohs(address.sin_port) << "\n";
  SOCKET connection = accept(listener, nullptr, nullptr);
  if (connection == INVALID_SOCKET) return "serve=no-connection";
  std::vector<std::uint8_t> buffer;
  for (;;) {
    auto decoded = avrel::ipc::codec::decode_frame(buffer);
    if (!decoded) return "serve=bad-frame";
    if (decoded->has_value()) {
      const auto* hello = std::get_if<avrel::ipc::Hello>(&(*decoded)->message);
      if (hello == nullptr) return "serve=not-hello";
      const auto ready = avrel::ipc::codec::encode_frame(avrel::ipc::CoreToPlugin{avrel::ipc::Ready{}});
      if (ready) send(connection, reinterpret_cast<const char*>(ready->data()), static_cast<int>(ready->size()), 0);
      return "hello_token=" + hello->token + " hello_platform=" + hello->platform;
    }
    char block[4096];
    const int n = recv(connection, block, sizeof block, 0);
    if (n <= 0) return "serve=closed";
    buffer.insert(buffer.end(), block, block + n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string token_file, socket_path;
  std::ostringstream args;
  for (int i = 1; i < argc; ++i) {
    args << (i > 1 ? " " : "") << argv[i];
    if (std::string(argv[i]) == "--token-file" && i + 1 < argc) token_file = argv[i + 1];
    if (std::string(argv[i]) == "--socket" && i + 1 < argc) socket_path = argv[i + 1];
  }
  std::string token;
  std::ifstream(token_file, std::ios::binary) >> token;
  const std::string mode = env("AVREL_STUB_MODE", "stay");
  const unsigned long grandchild = mode == "child" ? start_grandchild() : 0;
  record("pid=" + std::to_string(GetCurrentProcessId()) + " token=" + token +
         " grandchild=" + std::to_string(grandchild) + " args=" + args.str());
  if (mode == "exit") return 0;
  if (mode == "exit-after") {
    Sleep(static_cast<DWORD>(std::atoi(env("AVREL_STUB_MS", "300").c_str())));
    return 0;
  }
  if (mode == "serve") record(serve(socket_path));
  stay();
}
