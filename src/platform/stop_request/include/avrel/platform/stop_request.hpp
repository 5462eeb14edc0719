#pragma once
// The requests from outside to end this process in order: the interrupt typed
// at the console and the termination asked by another process or the system.
// On Linux they are SIGINT and SIGTERM. On Windows they are the console's
// control events: Ctrl+C is the interrupt; Ctrl+Break (what another process
// sends a console program to stop it), closing the console window, logging
// off and shutting down are the termination.

#include <cstdint>
#include <expected>
#include <memory>
#include <system_error>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace avrel::platform::stop_request {

enum class Kind : std::uint8_t { interrupt, terminate };

class Listener {
 public:
  // Takes the requests over from the system's default action (which ends the
  // process at once) for as long as the listener lives; requests that arrive
  // before anyone waits are kept for the next wait.
  explicit Listener(asio::any_io_executor ex);
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  // The next request; an error when the requests could not be taken over.
  asio::awaitable<std::expected<Kind, std::error_code>> next();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Sends this process the request as the system would deliver it from outside
// (a signal to itself; a console control event to its console), so that the
// whole road can be tried. An error when the system refuses it.
std::expected<void, std::error_code> send_to_self(Kind kind);

}  // namespace avrel::platform::stop_request
