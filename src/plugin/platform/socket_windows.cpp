/*
 * Gives the link its socket calls on Windows, through Winsock. start_sockets must succeed before
 * the others can work, and stop_sockets is its counterpart. Sockets are passed around as integers
 * of a pointer's size and turned back into SOCKET for the calls here, and byte counts are cut to
 * INT_MAX because Winsock counts in int. The cause of a failure is kept per thread by
 * WSAGetLastError until another call replaces it.
 */
#include <avrel/plugin/transport.hpp>

#include "platform/socket.hpp"
#include "platform/text.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>

#ifndef WSA_FLAG_NO_HANDLE_INHERIT
// Some SDK headers lack this flag, which connect_loopback_port needs.
#define WSA_FLAG_NO_HANDLE_INHERIT 0x80
#endif

namespace avrel::plugin::ipc {
namespace {

bool set_timeout_ms(Socket s, int option, std::uint32_t ms) {
  // Winsock takes a DWORD of milliseconds where Linux takes a timeval, so 1500 goes in as 1500.
  // Here too 0 means no time-out.
  const DWORD value = ms;
  return setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                    sizeof value) == 0;
}

}  // namespace

bool start_sockets() {
  WSADATA data{};
  // Winsock counts successful starts for the whole process, X-Plane included, so one stop_sockets
  // belongs to each true returned here and none to a false.
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

int stop_sockets() { return WSACleanup(); }

bool set_receive_timeout(Socket s, std::uint32_t ms) { return set_timeout_ms(s, SO_RCVTIMEO, ms); }
bool set_send_timeout(Socket s, std::uint32_t ms) { return set_timeout_ms(s, SO_SNDTIMEO, ms); }

ReceiveResult receive_some(Socket s, std::uint8_t* buffer, std::size_t capacity, bool poll_first,
                           std::size_t& count) {
  count = 0;
  if (poll_first) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(static_cast<SOCKET>(s), &readable);
    timeval none{0, 0};
    // Winsock ignores the first argument, and its fd_set is a list of handles rather than a bit
    // map, so the socket's numeric value does not matter. The zero timeval makes this a look
    // without waiting.
    const int ready = select(0, &readable, nullptr, nullptr, &none);
    if (ready == SOCKET_ERROR) return ReceiveResult::failed;
    if (ready == 0) return ReceiveResult::nothing_yet;
  }
  const int got = recv(static_cast<SOCKET>(s), reinterpret_cast<char*>(buffer),
                       static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)), 0);
  if (got > 0) {
    count = static_cast<std::size_t>(got);
    return ReceiveResult::data;
  }
  if (got == 0) return ReceiveResult::closed;
  const int code = WSAGetLastError();
  // An elapsed receive time-out shows as WSAETIMEDOUT here; it means a quiet link, not a broken
  // one.
  if (code == WSAEINTR || code == WSAEWOULDBLOCK || code == WSAETIMEDOUT) return ReceiveResult::nothing_yet;
  return ReceiveResult::failed;
}

void shutdown_socket(Socket s) {
  shutdown(static_cast<SOCKET>(s), SD_BOTH);
  // A shutdown alone leaves a receive blocked on another thread waiting for its
  // time-out (Wine, and Windows does not promise otherwise): cancelling the
  // socket's pending calls makes it return now, as a failure.
  (void)CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}
void close_socket(Socket s) { closesocket(static_cast<SOCKET>(s)); }

}  // namespace avrel::plugin::ipc

namespace avrel::plugin::platform {

long send_some(ipc::Socket s, const std::uint8_t* bytes, std::size_t count) {
  // No flag is needed, as Windows raises no signal for a broken link. SOCKET_ERROR comes back as
  // -1, and a count above INT_MAX is offered in part, so the caller has to go on from the count
  // returned.
  return send(static_cast<SOCKET>(s), reinterpret_cast<const char*>(bytes),
              static_cast<int>(std::min<std::size_t>(count, INT_MAX)), 0);
}

SocketError last_socket_error() {
  // Read first, since the calls below may replace it.
  const int code = WSAGetLastError();
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address, hence the cast of
  // &text and the LocalFree below. For a code without a message n is 0: the text stays empty and
  // the code is still reported.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  SocketError error{code, n > 0 && text != nullptr ? to_utf8(std::wstring_view(text, n)) : std::string(), "WSA"};
  if (text != nullptr) LocalFree(text);
  return error;
}

ipc::Socket connect_loopback_port(int port, std::string& error) {
  // Not inheritable: the core's process and any other child must not hold the link.
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    error = "socket() failed: " + ipc::describe_socket_error();
    return ipc::INVALID_SOCKET_HANDLE;
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The text is made before closesocket, which could replace the error.
    error = "connect to the loopback port failed: " + ipc::describe_socket_error();
    closesocket(s);
    return ipc::INVALID_SOCKET_HANDLE;
  }
  const BOOL one = TRUE;
  (void)setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
  return static_cast<ipc::Socket>(s);
}

}  // namespace avrel::plugin::platform
