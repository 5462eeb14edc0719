/*
 * Fetches transit plans and runs from the EFB service, uploads runs, and works out what to do with
 * the outcome. The requests are coroutines that check the record id before they build a path, and
 * they hand errors back as values. judge_remote_run accepts the result type of fetch_transit_run,
 * error included, and reduces it to resume, ended, stop or retry. send_retry_delay turns a count
 * of failures into a wait.
 */
#include "avrel/efb/transit_endpoints.hpp"

#include <array>
#include <utility>

#include "avrel/efb/client.hpp"

namespace avrel::efb::client {

// The id is taken by value so that the coroutine owns it across suspension. The client is held by
// reference and must live until the coroutine has finished.
asio::awaitable<std::expected<common::json::Value, EfbError>> fetch_transit_plan(const EfbClient& client,
                                                                                 std::string plan_id) {
  auto id = check_record_id(plan_id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto data = co_await get_json(client, "/v1/transit-plans/" + *id);
  co_return data;
}

asio::awaitable<std::expected<transit_run::TransitRun, EfbError>> fetch_transit_run(
    const EfbClient& client, std::string run_id) {
  auto id = check_record_id(run_id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto data = co_await get_json(client, "/v1/transit-runs/" + *id);
  if (!data) co_return std::unexpected(std::move(data.error()));
  auto run = transit_run::parse_run(*data, *id);
  // The request itself succeeded but its content did not parse, so the parser's message is wrapped
  // to fit the error type shared with failed requests.
  if (!run) co_return std::unexpected(EfbError::unreadable(std::move(run.error())));
  co_return std::move(*run);
}

asio::awaitable<std::expected<void, EfbError>> send_transit_run(const EfbClient& client,
                                                                const transit_run::TransitRun& run) {
  auto id = check_record_id(run.id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  // The writer cannot fail; a body still over the cap (no transcript left to
  // shorten) goes out as it is and the service's 413 says so.
  std::string body = transit_run::encode_capped(run);
  // Must be read before body is moved into the call, as a moved-from string no longer has a
  // dependable size.
  const std::uint64_t size = body.size();
  Call call;
  call.verb = Verb::Put;
  call.path = "/v1/plugin/transit-runs/" + *id;
  call.json_body = std::move(body);
  call.timeout = UPLOAD_TIMEOUT;
  auto answer = co_await send_checked(client, std::move(call), size, transit_run::sent_run_limit);
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return std::expected<void, EfbError>{};
}

}  // namespace avrel::efb::client

namespace avrel::efb::transit_run {

RemoteRunVerdict judge_remote_run(const std::expected<TransitRun, EfbError>& fetched, std::string_view plan_id) {
  using Kind = RemoteRunVerdict::Kind;
  if (fetched) {
    switch (judge_remote_run(*fetched, plan_id)) {
      case RemoteVerdict::another_plan: return {Kind::Ended, std::nullopt, std::string(ended_another_plan)};
      case RemoteVerdict::ended_on_the_efb: return {Kind::Ended, std::nullopt, std::string(ended_on_the_efb)};
      case RemoteVerdict::resume: return {Kind::Resume, *fetched, {}};
    }
    // Reached only by a verdict outside the three cases above.
    return {Kind::Retry, std::nullopt, {}};
  }
  switch (fetched.error().kind) {
    case EfbErrorKind::KeyRejected:
    case EfbErrorKind::AccountRefused: return {Kind::Stop, std::nullopt, {}};
    case EfbErrorKind::NotFound:
    case EfbErrorKind::Gone: return {Kind::Ended, std::nullopt, std::string(ended_no_such_run)};
    // Other failures do not settle what became of the run, so the answer is to ask again.
    default: return {Kind::Retry, std::nullopt, {}};
  }
}

std::uint32_t send_retry_delay(std::uint32_t failures) noexcept {
  // The session queue's back-off steps; the first failure waits as long as none.
  static constexpr std::array<std::uint32_t, 7> seconds = {15, 15, 30, 60, 120, 300, 600};
  // Counts past the table stay at its last step: 2 failures give 30, while 6 and 50 both give 600.
  return failures < seconds.size() ? seconds[failures] : seconds.back();
}

}  // namespace avrel::efb::transit_run
