#pragma once
// The shared real-winds service: keeps a GFS wind grid around the aircraft
// current in the background and lets the instructor sample it. Three cells,
// each behind its own lock and never two held at once: the grid slot, the
// request state (one fetch in flight at most, spaced retries) and the last
// error's text.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/world/gfs.hpp"
#include "avrel/world/windsaloft.hpp"

namespace avrel::world {

class RealWinds : public std::enable_shared_from_this<RealWinds> {
 public:
  struct RequestState {
    std::uint64_t next_attempt_unix_s = 0;
    std::uint32_t consecutive_failures = 0;
    bool in_flight = false;
    bool operator==(const RequestState&) const = default;
  };

  // Without a source (the client could not be built) nothing is ever fetched.
  static std::shared_ptr<RealWinds> create(asio::any_io_executor executor, std::shared_ptr<gfs::GfsSource> source);

  // From the instructor's per-sample tick: drops the grid when disabled,
  // otherwise starts a fetch when the held grid is not current and the
  // retry spacing allows it. Never waits.
  void winds_for_position(bool enabled, double lat, double lon, std::uint64_t now_unix_s);

  // The background task; `now_unix_s` is the time it was started with.
  asio::awaitable<void> fetch(gfs::Candidates candidates, std::uint64_t now_unix_s);

  bool enabled() const noexcept;
  bool has_source() const noexcept { return source_ != nullptr; }
  // Runs f with the held grid (or none) under the grid slot's lock.
  void with_grid(const std::function<void(const std::optional<WindGrid>&, std::uint64_t fetched_at_unix_s)>& f) const;
  std::optional<ColumnSample> sample(double lat, double lon) const;
  RequestState request_state() const;
  std::optional<std::string> last_error() const;

 private:
  RealWinds(asio::any_io_executor executor, std::shared_ptr<gfs::GfsSource> source);

  asio::any_io_executor executor_;
  std::shared_ptr<gfs::GfsSource> source_;
  std::atomic<bool> enabled_{false};

  mutable std::mutex grid_m_;
  std::optional<WindGrid> grid_;
  std::uint64_t fetched_at_unix_s_ = 0;

  mutable std::mutex request_m_;
  RequestState request_;

  mutable std::mutex error_m_;
  std::optional<std::string> last_error_;
};

}  // namespace avrel::world
