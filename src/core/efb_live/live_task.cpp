// The live link's one task: report, read the answer, take in its commands,
// wait as the service paces it, back off on failures, end on a rejected key
// or account, on a session it cannot name, or at the stop flag.
#include "avrel/core/efb_live/live_link.hpp"

#include <algorithm>
#include <limits>

#include <avrel/common/json/envelope.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/transit/transit.hpp>
#include <avrel/efb/client.hpp>
#include <avrel/efb/session_build.hpp>

namespace avrel::core::efb_live {

namespace logging = common::logging;
namespace client = ::avrel::efb::client;
using ::avrel::efb::EfbError;
using ::avrel::efb::EfbErrorKind;
using namespace std::chrono_literals;
using settings::SettingKey;

namespace live_task_detail {

// Remembers the last logged state of the link, so that only changes are logged. Starting from
// unknown, the first result is logged whether it is good or bad.
enum class Condition : std::uint8_t { unknown, up, down };

struct Exchange {
  live::PollAnswer answer;
  std::vector<live::CommandAck> delivered;
};

common::Clock& clock_of(const LiveState& live) { return live.clock != nullptr ? *live.clock : common::system_clock(); }

std::optional<live::LiveProcedure> procedure_of(const std::optional<responder::AssignedProcedure>& p) {
  if (!p) return std::nullopt;
  live::LiveProcedure out;
  out.kind = p->kind;
  out.navaid = p->navaid;
  // A negative radial means that none was assigned; casting it would yield a large false bearing,
  // so the field stays empty.
  if (p->radial_deg >= 0) out.radial_deg = static_cast<std::uint16_t>(p->radial_deg);
  out.arc_nm = p->arc_nm;
  out.report_dme_nm = p->report_dme_nm;
  return out;
}

// One PUT and its answer read into a poll answer.
asio::awaitable<std::expected<live::PollAnswer, EfbError>> put_report(const client::EfbClient& efb, std::string body) {
  const std::uint64_t size = body.size();
  // Checked before anything is sent, so an oversized report costs no request and comes back as an
  // ordinary error.
  if (size > live::REPORT_BYTE_CAP) co_return std::unexpected(EfbError::too_large(size, live::REPORT_BYTE_CAP));
  client::Call call;
  call.verb = client::Verb::Put;
  call.path = "/v1/plugin/live";
  call.json_body = std::move(body);
  call.timeout = 3000ms;
  auto sending = client::send(efb, std::move(call));
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // Any status outside 200 to 299 is turned into an error by check_answer. The caller depends on
  // its kind to tell a rejected key or a rate limit from a passing failure.
  if (sent->status() < 200 || sent->status() > 299) {
    auto checking = client::check_answer(*sent, size, live::REPORT_BYTE_CAP);
    auto error = co_await std::move(checking);
    co_return std::unexpected(std::move(error));
  }
  std::string buffer;
  for (;;) {
    auto reading = sent->next_piece();
    auto piece = co_await std::move(reading);
    if (!piece) co_return std::unexpected(EfbError::unreachable(piece.error().message));
    // An empty piece marks the end of the body.
    if (!*piece) break;
    // The cap is applied while reading, so an answer that is too long ends the exchange before it
    // is all in memory.
    if (auto kept = client::append_capped(buffer, **piece, client::JSON_ANSWER_CAP); !kept) {
      co_return std::unexpected(std::move(kept.error()));
    }
  }
  auto envelope = common::json::read_envelope<common::json::AnyValue>(buffer);
  if (!envelope) co_return std::unexpected(EfbError::unreadable(envelope.error().text()));
  if (!envelope->data) co_return std::unexpected(EfbError::unreadable("the response carried no data"));
  auto answer = live::parse_poll_answer(std::move(*envelope->data));
  if (!answer) co_return std::unexpected(EfbError::unreadable(answer.error().text()));
  co_return std::move(*answer);
}

}  // namespace live_task_detail

using namespace live_task_detail;

// Keeps the service's pace between 1 and 30 seconds: 200 becomes 1000 ms and 60000 becomes 30000
// ms. With no pace given it is 2 seconds.
std::chrono::milliseconds wait_after_answer(std::optional<std::uint64_t> poll_ms) noexcept {
  if (!poll_ms) return 2000ms;
  return std::chrono::milliseconds(std::clamp<std::uint64_t>(*poll_ms, 1000, 30000));
}

// Waits 5, 10, then 30 seconds for the first, second and further failures in a row.
std::chrono::milliseconds wait_after_failure(std::uint64_t consecutive) noexcept {
  if (consecutive <= 1) return 5000ms;
  if (consecutive == 2) return 10000ms;
  return 30000ms;
}

// Keeps the wait between 1 and 300 seconds, so a zero does not lead to an immediate retry.
std::chrono::milliseconds wait_after_rate_limit(std::uint64_t retry_after_s) noexcept {
  return std::chrono::seconds(std::clamp<std::uint64_t>(retry_after_s, 1, 300));
}

// Returns false once the link is stopped, and the caller must then end. A wait of 250 ms runs as
// slices of 100, 100 and 50.
asio::awaitable<bool> wait_unless_stopped(LiveState& live, common::Clock& clock, std::chrono::milliseconds d) {
  // Short slices, so that a stop is seen within a tenth of a second.
  constexpr auto slice = 100ms;
  while (d > 0ms) {
    if (is_stopped(live)) co_return false;
    const auto step = std::min(d, std::chrono::duration_cast<std::chrono::milliseconds>(slice));
    auto sleeping = clock.sleep_for(step);
    co_await std::move(sleeping);
    d -= step;
  }
  // Checks once more, because the stop may have come during the last slice; a wait of zero also
  // gets its answer here.
  co_return !is_stopped(live);
}

void spawn_live_task(LiveParts parts) {
  // Without a link, its live state or an executor nothing is started; live_exchanges uses the
  // first two without testing them.
  if (!parts.link || !parts.link->live || !parts.executor) return;
  // Copied out first, because parts is moved into the task in the same call that needs the
  // executor.
  auto ex = parts.executor;
  runtime::spawn(ex, live_task(std::move(parts)));
}

namespace live_task_detail {

// Each round waits first and then reports, so every continue only has to set next_wait. A
// co_return ends the link for good, as no code here starts it again.
asio::awaitable<void> live_exchanges(LiveParts parts) {
  const efb::SharedLink link = parts.link;
  LiveState& live = *link->live;
  common::Clock& clock = clock_of(live);
  std::chrono::milliseconds next_wait = 2000ms;
  std::uint64_t failures = 0;
  Condition condition = Condition::unknown;
  std::optional<responder::AssignedProcedure> last_seen;
  bool waiting_for_setting = false;

  for (;;) {
    auto waiting = wait_unless_stopped(live, clock, next_wait);
    if (!co_await std::move(waiting)) co_return;
    // 3.-4.
    if (link->settings->value(SettingKey::efb_live) != "on") {
      // Said once each time it is found off, not at every reading.
      if (!waiting_for_setting) {
        logging::info(kLogTarget, "the live link is off until its setting is switched on", {{"channel", "net"}});
      }
      waiting_for_setting = true;
      next_wait = 5000ms;
      continue;
    }
    waiting_for_setting = false;
    auto snapshot = latest_snapshot(live);
    // No report goes out before the simulator has delivered its first state.
    if (!snapshot) {
      next_wait = 2000ms;
      continue;
    }
    // 5.-7.
    live::ReportInputs in;
    in.now_ms = live.now_ms();
    if (parts.responder) {
      auto assigned = responder::assigned_procedure(*parts.responder);
      // Only a change in the responder's assignment is copied. Otherwise each round would
      // overwrite the procedure that handle_command set from an EFB instruction. When the
      // assignment disappears the shown procedure stays, but the same one assigned again counts as
      // new.
      if (assigned != last_seen && assigned) {
        if (auto p = procedure_of(assigned)) set_procedure(live, std::move(*p));
      }
      last_seen = std::move(assigned);
      in.aerodrome = responder::aerodrome_and_runway(*parts.responder);
      // The station is looked up only when an aerodrome is known.
      if (in.aerodrome) in.station = responder::station_on_com1(*parts.responder);
    }
    in.acks = pending_acks(live);
    in.session_id = link->session_id;
    in.language = link->settings->value(SettingKey::language);
    in.procedure = procedure_copy(live);
    // The transcript leaves the machine only when the sync setting is "full"; otherwise the report
    // carries none.
    if (link->settings->value(SettingKey::efb_sync) == "full") in.transcript = transcript_copy(live);
    // 8.-9.
    auto report = live::build_report(std::move(*snapshot), std::move(in));
    if (!::avrel::efb::session::is_session_id(link->session_id)) {
      logging::warn(kLogTarget, "the live link cannot name this session; it is off",
                    {{"channel", "net"}, {"session", link->session_id}});
      co_return;
    }
    // 10.-12.
    std::vector<live::CommandAck> carried = report.inputs.acks;
    auto exchanging = put_report(*link->client, live::write_live_report(report));
    auto got = co_await std::move(exchanging);
    // On failure the acknowledgements are not forgotten, so the next report carries them again.
    if (!got) {
      const EfbError& e = got.error();
      if (e.kind == EfbErrorKind::KeyRejected) {
        logging::warn(kLogTarget, "the Orvane EFB rejected the key — the live link is off for this session",
                      {{"channel", "net"}});
        co_return;
      }
      if (e.kind == EfbErrorKind::AccountRefused) {
        logging::warn(kLogTarget, "the Orvane EFB refused this account — the live link is off for this session",
                      {{"channel", "net"}, {"code", e.text}});
        co_return;
      }
      // A rate limit follows the service's own waiting time and does not count as a failure, so
      // the steps of wait_after_failure do not advance.
      if (e.kind == EfbErrorKind::RateLimited) {
        if (condition != Condition::down) {
          logging::info(kLogTarget, "Orvane EFB live link down: rate limited",
                        {{"channel", "net"}, {"retry_after_s", e.retry_after_s}});
        }
        condition = Condition::down;
        next_wait = wait_after_rate_limit(e.retry_after_s);
        continue;
      }
      if (condition != Condition::down) {
        logging::info(kLogTarget, "Orvane EFB live link down",
                      {{"channel", "net"}, {"error", ::avrel::efb::describe_error(e)}});
      }
      condition = Condition::down;
      ++failures;
      next_wait = wait_after_failure(failures);
      continue;
    }
    // The answer.
    live::PollAnswer answer = std::move(*got);
    // Read as soon as the answer is in, before any command is carried out, because the time spent
    // speaking would otherwise falsify the clock offset.
    const std::uint64_t answered_at = live.now_ms();
    if (condition != Condition::up) {
      logging::info(kLogTarget, "Orvane EFB live link up", {{"channel", "net"}});
      condition = Condition::up;
    }
    forget_delivered_acks(live, carried);
    // Must come before the commands are handled, since their age is judged with this offset. An
    // answer without a time keeps the previous one.
    if (answer.server_time_ms) set_server_time(live, *answer.server_time_ms, answered_at);
    transit::apply_arm(*link->transit, answer.transit);
    failures = 0;
    next_wait = wait_after_answer(answer.poll_ms);
    for (const auto& id : answer.unreadable_ids) refuse_unreadable(live, id);
    // Comes before release_held below, so an instruction held earlier and cancelled in this answer
    // is not spoken.
    for (const auto& id : answer.cancel_ids) cancel_held(live, id);
    for (auto& command : answer.commands) {
      // Checked before each command, since carrying one out can take long enough for a stop to
      // arrive.
      if (is_stopped(live)) co_return;
      if (!accept_command(live, command, link->session_id)) continue;
      // Read again for each command, because the simulator may have been paused or resumed while
      // the previous one was being spoken.
      const auto now_snapshot = latest_snapshot(live);
      const bool control_now =
          std::holds_alternative<::avrel::efb::command::TransitSkip>(command.request) ||
          std::holds_alternative<::avrel::efb::command::TransitAbort>(command.request) ||
          std::holds_alternative<::avrel::efb::command::TransitRefresh>(command.request);
      // Skip, abort and refresh of a transit go through during a pause; the other requests wait
      // for its end.
      if (now_snapshot && now_snapshot->paused() && !control_now) {
        hold_for_pause(live, command);
        continue;
      }
      auto handling = handle_command(parts, std::move(command), false);
      co_await std::move(handling);
    }
    // Reached only after an answer has been taken in. The list is complete before the first
    // instruction is spoken, and true tells handle_command not to judge their age again.
    for (auto& command : release_held(live, live.now_ms())) {
      if (is_stopped(live)) co_return;
      auto handling = handle_command(parts, std::move(command), true);
      co_await std::move(handling);
    }
  }
}

}  // namespace live_task_detail

// Wraps the loop so that all of its exits lead to the one closing log line.
asio::awaitable<void> live_task(LiveParts parts) {
  auto exchanges = live_exchanges(std::move(parts));
  co_await std::move(exchanges);
  // Whatever ended it (a refused key or account, the session's end), no
  // report goes out after this line.
  logging::info(kLogTarget, "the live link has stopped", {{"channel", "net"}});
}

}  // namespace avrel::core::efb_live
