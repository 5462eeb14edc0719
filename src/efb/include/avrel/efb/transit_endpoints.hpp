#pragma once
// The run record's trips to the Orvane EFB: fetching an armed plan or a run
// to resume, judging what came back, sending a run, and how long to wait
// before sending an ended run again.
//
//   auto plan = co_await client::fetch_transit_plan(efb, plan_id);   // -> parse_plan
//   auto run = co_await client::fetch_transit_run(efb, run_id);
//   switch (transit_run::judge_remote_run(run, plan_id).kind) { ... }

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "avrel/common/json/value.hpp"
#include "avrel/efb/efb_error.hpp"
#include "avrel/efb/transit_run.hpp"

namespace avrel::efb::client {

class EfbClient;

// GET /v1/transit-plans/<id>: the envelope's data, for the plan reader. A
// plan id that is not a record id is refused without a request.
asio::awaitable<std::expected<common::json::Value, EfbError>> fetch_transit_plan(const EfbClient& client,
                                                                                 std::string plan_id);

// GET /v1/transit-runs/<id>, read as a run of schema 1 with that id. A record
// that cannot be read comes back as UnreadableAnswer with the reader's text.
asio::awaitable<std::expected<transit_run::TransitRun, EfbError>> fetch_transit_run(
    const EfbClient& client, std::string run_id);

// PUT /v1/plugin/transit-runs/<id> of the run, kept within 250,000 bytes by
// shortening the transcript of a copy; 5 s for the whole request. Success is
// any 2xx; its body is not read.
asio::awaitable<std::expected<void, EfbError>> send_transit_run(const EfbClient& client,
                                                                const transit_run::TransitRun& run);

}  // namespace avrel::efb::client

namespace avrel::efb::transit_run {

// What to do with a run asked for when a plan is armed again.
struct RemoteRunVerdict {
  enum class Kind : std::uint8_t {
    Resume,  // this plan's, still in progress: fly on from `run`
    Ended,   // over, or another plan's (`reason`): start a new run
    Retry,   // could not be had or read: ask again later
    Stop,    // key or account refused: do not ask again now
  };
  Kind kind = Kind::Retry;
  std::optional<TransitRun> run;
  std::string reason;
  bool operator==(const RemoteRunVerdict&) const = default;
};

// The reason texts of Ended.
inline constexpr std::string_view ended_another_plan = "another plan";
inline constexpr std::string_view ended_on_the_efb = "ended on the EFB";
inline constexpr std::string_view ended_no_such_run = "no such run";
inline constexpr std::string_view ended_here = "ended here";

// The verdict on the outcome of fetch_transit_run for the plan being armed.
RemoteRunVerdict judge_remote_run(const std::expected<TransitRun, EfbError>& fetched,
                                  std::string_view plan_id);

// Seconds before the next attempt to send an ended run, by the number of
// failed attempts so far: 15, 15, 30, 60, 120, 300, then 600 (no jitter).
std::uint32_t send_retry_delay(std::uint32_t failures) noexcept;

}  // namespace avrel::efb::transit_run
