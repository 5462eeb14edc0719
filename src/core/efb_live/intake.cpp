// The live commands, one at a time: accepted or dropped, held for the end of
// a pause, or carried out (a transit control, or an instruction the
// controller checks and speaks), and acknowledged exactly once.
#include "avrel/core/efb_live/live_link.hpp"

#include <limits>
#include <variant>

#include <avrel/common/log.hpp>
#include <avrel/core/link/runtime.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/transit/transit.hpp>
#include <avrel/core/voice/standby.hpp>
#include <avrel/efb/records_time.hpp>

namespace avrel::core::efb_live {

namespace logging = common::logging;
namespace ins = atc::instruction;

namespace intake_detail {

// TransitRefresh is not among these: handle_command awaits a plan edit for it, while these three
// go to transit::handle_control.
bool is_transit_control(const ::avrel::efb::CommandRequest& r) noexcept {
  return std::holds_alternative<::avrel::efb::command::TransitSkip>(r) ||
         std::holds_alternative<::avrel::efb::command::TransitAbort>(r) ||
         std::holds_alternative<::avrel::efb::command::TransitEmergency>(r);
}

// The kinds that leave a radar approach running.
bool keeps_radar_approach(const ins::Instruction& i) noexcept {
  // An instruction of a kind not listed here raises radar_generation once it has been spoken, so a
  // kind newly added to ins::Instruction ends a running approach unless it is named here too.
  return std::holds_alternative<ins::Altitude>(i) || std::holds_alternative<ins::Squawk>(i) ||
         std::holds_alternative<ins::Contact>(i) || std::holds_alternative<ins::Report>(i) ||
         std::holds_alternative<ins::Landing>(i) || std::holds_alternative<ins::Qnh>(i);
}

// One refusal feeds both the log line and the acknowledgement, so the two carry the same code and
// detail.
void refuse(LiveState& live, const live::IncomingCommand& c, const CommandRefusal& r) {
  log_refused(c.id, ::avrel::efb::command_kind_text(c.request), r);
  push_ack(live, ack_record(c.id, r, live.now_ms()));
}

// Used for the transit commands, which pass an empty text because nothing is transmitted for them
// here. Instructions log and acknowledge separately at the end of handle_command, where other
// updates come in between.
void spoken(LiveState& live, const live::IncomingCommand& c, std::string_view template_id, std::string_view said) {
  logging::info(kLogTarget, "EFB instruction",
                {{"channel", "net"},
                 {"command", c.id},
                 {"kind", ::avrel::efb::command_kind_text(c.request)},
                 {"outcome", "spoken"},
                 {"template", template_id}});
  push_ack(live, live::ack_spoken(c.id, live.now_ms(), said));
}

CommandRefusal expired() { return {ins::RefusalCode::Expired, std::string(kExpired)}; }

}  // namespace intake_detail

using namespace intake_detail;

// Returns true just once for an id while it is remembered. If the lock is broken the update does
// not run and fresh stays false, so the command is dropped rather than possibly acted on twice.
bool remember_command_id(LiveState& live, std::string_view id) {
  bool fresh = false;
  (void)live.acted_on.with([&](ActedOn& a) {
    std::string key(id);
    if (a.ids.contains(key)) return;
    a.ids.insert(key);
    a.order.push_back(std::move(key));
    // The set answers the lookup and the deque keeps the age order, so both must change together.
    // With 256 ids remembered, the 257th pushes out the oldest, and that id would then count as
    // new again.
    while (a.order.size() > ACTED_ON_IDS) {
      // The set entry goes first, because its key is read from the deque's front element, which
      // pop_front destroys.
      a.ids.erase(a.order.front());
      a.order.pop_front();
    }
    fresh = true;
  });
  return fresh;
}

// The order of the checks matters: the id is remembered last, so a command with an unusable id or
// for another session takes no place among the remembered ids. Once this returns true the id is
// spent, and a redelivery is dropped even if the command was refused.
bool accept_command(LiveState& live, const live::IncomingCommand& c, std::string_view session_id) {
  if (!live::is_command_id(c.id)) {
    logging::warn(kLogTarget, "a live command with an unusable id was ignored", {{"channel", "net"}});
    return false;
  }
  // A command that names no session passes; only a different name is turned away.
  if (c.session_id && *c.session_id != session_id) {
    logging::info(kLogTarget, "a live command for another session was ignored", {{"channel", "net"}, {"id", c.id}});
    return false;
  }
  if (!remember_command_id(live, c.id)) {
    logging::debug(kLogTarget, "a redelivered live command was already acted on", {{"channel", "net"}, {"id", c.id}});
    return false;
  }
  return true;
}

void refuse_unreadable(LiveState& live, std::string_view id) {
  // An unreadable request delivered again is refused and acknowledged only the first time, since
  // its id goes into the same memory as those of the accepted commands.
  if (!remember_command_id(live, id)) return;
  const CommandRefusal r{ins::RefusalCode::Invalid, "the request could not be read"};
  log_refused(id, "unreadable", r);
  push_ack(live, ack_record(id, r, live.now_ms()));
}

// Reaches only instructions still waiting in the pause memory. An id that is not there, because it
// was already released or was never held, gets no acknowledgement.
void cancel_held(LiveState& live, std::string_view id) {
  std::size_t removed = 0;
  (void)live.pause.with([&](PauseMemory& m) {
    removed = std::erase_if(m.held, [&](const live::IncomingCommand& c) { return c.id == id; });
  });
  if (removed == 0) return;
  logging::info(kLogTarget, "EFB instruction", {{"channel", "net"}, {"command", id}, {"outcome", "cancelled"}});
  push_ack(live, live::ack_cancelled(id, live.now_ms()));
}

// Turns a local time into the service's time with the offset kept by set_server_time. It saturates
// at both ends: with an offset of -5000, a local time of 3000 gives 0 instead of wrapping to a
// huge value.
std::uint64_t server_now_ms(const LiveState& live, std::uint64_t local_ms) noexcept {
  const std::int64_t offset = live.server_offset_ms.load();
  if (offset >= 0) {
    const auto add = static_cast<std::uint64_t>(offset);
    return local_ms > std::numeric_limits<std::uint64_t>::max() - add ? std::numeric_limits<std::uint64_t>::max()
                                                                       : local_ms + add;
  }
  // Negating the smallest int64 overflows, so its magnitude is built as the largest value plus
  // one, in unsigned arithmetic.
  const std::uint64_t sub = offset == std::numeric_limits<std::int64_t>::min()
                                ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1U
                                : static_cast<std::uint64_t>(-offset);
  return local_ms > sub ? local_ms - sub : 0;
}

// The offset is service time minus local time. With server_ms 1000000 and local_ms 1002500 it is
// -2500, and server_now_ms then maps local 1002600 to 1000100.
void set_server_time(LiveState& live, std::int64_t server_ms, std::uint64_t local_ms) noexcept {
  // Saturates rather than overflows, whatever the two clocks say.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Clamped before the cast, because a local time above the int64 range would otherwise turn
  // negative and spoil the subtraction.
  const std::int64_t local = local_ms > static_cast<std::uint64_t>(kMax) ? kMax : static_cast<std::int64_t>(local_ms);
  std::int64_t offset = 0;
  if (__builtin_sub_overflow(server_ms, local, &offset)) offset = server_ms < 0 ? kMin : kMax;
  live.server_offset_ms.store(offset);
}

// The command's creation time comes from the service, so server_now must be on the service's clock
// too, not the local one. An unreadable time counts as not fresh, and an age of exactly FRESH_MS
// is still fresh.
bool is_fresh(const live::IncomingCommand& c, std::uint64_t server_now) noexcept {
  const auto created = live::parse_rfc3339_ms(c.created_at);
  if (!created) return false;
  const auto at = static_cast<std::uint64_t>(*created);
  // A creation time ahead of server_now gives age 0; a plain unsigned subtraction would wrap and
  // make the command look very old.
  const std::uint64_t age = server_now > at ? server_now - at : 0;
  return age <= FRESH_MS;
}

// Age is judged here, on the way in, because a released command skips that check in
// handle_command: the length of the pause must not make it expire.
void hold_for_pause(LiveState& live, const live::IncomingCommand& c) {
  if (!is_fresh(c, server_now_ms(live, live.now_ms()))) {
    refuse(live, c, expired());
    return;
  }
  // The refusal is only noted under the pause lock and sent after it is released, which keeps
  // logging and the acknowledgement list out of the locked section.
  std::optional<CommandRefusal> refusal;
  const bool locked = live.pause.with([&](PauseMemory& m) {
    // With ten instructions waiting, the eleventh is refused as busy and the ten stay as they are.
    if (m.held.size() >= HELD_INSTRUCTIONS) {
      refusal = CommandRefusal{ins::RefusalCode::Busy,
                               std::to_string(HELD_INSTRUCTIONS) + " instructions are already held for the end of the pause"};
      return;
    }
    m.held.push_back(c);
  });
  // A broken lock means the command was not stored, so it must be refused; acknowledging it as
  // held would promise something that never comes.
  if (!locked) refusal = CommandRefusal{ins::RefusalCode::Busy, "the plugin was busy; ask again"};
  if (refusal) {
    refuse(live, c, *refusal);
    return;
  }
  logging::info(kLogTarget, "EFB instruction held for the end of the pause",
                {{"channel", "net"},
                 {"command", c.id},
                 {"kind", ::avrel::efb::command_kind_text(c.request)},
                 {"outcome", "held"}});
  push_ack(live, live::ack_held(c.id, live.now_ms()));
}

// Hands over all held instructions at once, in the order they arrived, and leaves the list empty.
// The caller must carry them out, as nothing here keeps a copy.
std::vector<live::IncomingCommand> release_held(LiveState& live, std::uint64_t now_ms) {
  std::vector<live::IncomingCommand> out;
  (void)live.pause.with([&](PauseMemory& m) {
    if (m.held.empty() || m.paused) return;
    // Waits four seconds after the pause ends: resumed at 100000, the list is released from 104000
    // on. With no resume time recorded there is no wait. A new pause clears the time, so the four
    // seconds start over.
    if (m.resumed_at_ms && now_ms < *m.resumed_at_ms + 4000) return;
    out = std::move(m.held);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before new
    // instructions are added.
    m.held.clear();
    m.resumed_at_ms.reset();
  });
  return out;
}

// The checks run in a fixed order and the first that fails gives the reason: creation time, age,
// missing state, pause, emergency. An empty server_now skips the age check alone. On success the
// snapshot is known to be present, which handle_command relies on later.
std::expected<ins::Instruction, CommandRefusal> check_expiry(const live::IncomingCommand& c,
                                                             const std::optional<live::LiveSnapshot>& snapshot,
                                                             bool emergency, std::optional<std::uint64_t> server_now) {
  const auto created = live::parse_rfc3339_ms(c.created_at);
  if (!created) {
    return std::unexpected(CommandRefusal{ins::RefusalCode::Invalid, "the command carries no readable creation time"});
  }
  if (server_now) {
    const auto at = static_cast<std::uint64_t>(*created);
    if ((*server_now > at ? *server_now - at : 0) > FRESH_MS) return std::unexpected(expired());
  }
  if (!snapshot) {
    return std::unexpected(CommandRefusal{ins::RefusalCode::Invalid, "the simulator has not reported a state yet"});
  }
  // Also catches a released instruction when the simulator was paused again in the meantime; it is
  // refused then, not held a second time.
  if (snapshot->paused()) return std::unexpected(CommandRefusal{ins::RefusalCode::Paused, "the simulator is paused"});
  if (emergency) {
    return std::unexpected(CommandRefusal{ins::RefusalCode::Emergency,
                                          "the pilot is handling an emergency; the controller is not giving exercises"});
  }
  return instruction_from_command(c.request);
}

live::CommandAck ack_record(std::string_view command_id, const CommandRefusal& r, std::uint64_t at_ms) {
  return live::ack_refused(command_id, at_ms, ins::refusal_code_word(r.reason), r.detail);
}

void log_refused(std::string_view command_id, std::string_view kind, const CommandRefusal& r) {
  logging::info(kLogTarget, "EFB instruction",
                {{"channel", "net"},
                 {"command", command_id},
                 {"kind", kind},
                 {"outcome", "refused"},
                 {"reason", ins::refusal_code_word(r.reason)},
                 {"detail", r.detail}});
}

// parts is taken by reference, so the caller must keep it alive until the coroutine has finished;
// live_exchanges does so by awaiting it. The command is taken by value and lives in the
// coroutine's own frame across the suspensions.
asio::awaitable<void> handle_command(const LiveParts& parts, live::IncomingCommand c, bool released) {
  LiveState& live = *parts.link->live;
  const auto snapshot = latest_snapshot(live);
  const std::uint64_t now = live.now_ms();
  const auto& request = c.request;

  // A. and B.: the transit run's controls and the edit of its plan.
  if (is_transit_control(request) || std::holds_alternative<::avrel::efb::command::TransitRefresh>(request)) {
    if (!is_fresh(c, server_now_ms(live, now))) {
      refuse(live, c, expired());
      co_return;
    }
    if (const auto* edit = std::get_if<::avrel::efb::command::TransitRefresh>(&request)) {
      // Without the run being flown nothing is asked of the service.
      auto editing = transit::apply_plan_edit(parts.link->transit, edit->run_id);
      auto edited = co_await std::move(editing);
      if (!edited) {
        refuse(live, c, edited.error());
        co_return;
      }
      spoken(live, c, "transit", "");
      co_return;
    }
    // A control gives steps and reads the controller behind its blocking lock.
    using Done = std::expected<void, CommandRefusal>;
    auto transit_state = parts.link->transit;
    // Captures its own copies of the transit state handle and the request, so the job on the
    // blocking pool does not refer to this coroutine's locals.
    auto control = [transit_state, request]() -> Done { return transit::handle_control(*transit_state, request); };
    Done done;
    if (parts.blocking != nullptr) {
      auto job = runtime::run_blocking(*parts.blocking, std::move(control));
      done = co_await std::move(job);
    } else {
      // Without a blocking pool the control runs in place, on the calling thread.
      done = control();
    }
    if (!done) {
      refuse(live, c, done.error());
      co_return;
    }
    spoken(live, c, "transit", "");
    co_return;
  }

  // C. The instructions.
  const bool emergency = emergency_active(live, snapshot, now);
  // Released instructions carry no service time, which tells check_expiry to leave their age
  // alone.
  const std::optional<std::uint64_t> server_now =
      released ? std::nullopt : std::optional<std::uint64_t>(server_now_ms(live, now));
  auto instruction = check_expiry(c, snapshot, emergency, server_now);
  if (!instruction) {
    refuse(live, c, instruction.error());
    co_return;
  }
  if (!parts.responder) {
    refuse(live, c, CommandRefusal{ins::RefusalCode::Invalid, "the controller's state could not be read"});
    co_return;
  }
  // The controller's state sits behind a blocking lock: its view is taken
  // off the asynchronous threads.
  using View = std::expected<ins::InstructionContext, std::string>;
  auto responder = parts.responder;
  const ins::Instruction asked = *instruction;
  auto ask = [responder, asked]() -> View { return responder::controller_context(*responder, asked); };
  // Two layers of failure: the outer one means the work itself threw, the inner one that the
  // controller could give no view. The first is answered as busy, the second as invalid.
  std::expected<View, std::string> worked;
  try {
    if (parts.blocking != nullptr) {
      auto job = runtime::run_blocking(*parts.blocking, std::move(ask));
      worked = co_await std::move(job);
    } else {
      worked = ask();
    }
  } catch (const std::exception& e) {
    worked = std::unexpected(std::string(e.what()));
  }
  if (!worked) {
    refuse(live, c, CommandRefusal{ins::RefusalCode::Busy, "the plugin was busy: " + worked.error()});
    co_return;
  }
  if (!*worked) {
    refuse(live, c, CommandRefusal{ins::RefusalCode::Invalid, worked->error()});
    co_return;
  }
  ins::InstructionContext view = std::move(**worked);
  // The view leaves the variation to its caller; without it a divert or a
  // vector would have no magnetic track.
  view.magnetic_variation_deg = snapshot->magnetic_variation_deg;
  auto rendered = ins::check_and_render(*instruction, view);
  if (!rendered) {
    refuse(live, c, CommandRefusal{rendered.error().code, rendered.error().explanation});
    co_return;
  }
  if (!parts.context) {
    refuse(live, c, CommandRefusal{ins::RefusalCode::Busy,
                                   "the transmission could not be spoken (the radio is not ready); ask again"});
    co_return;
  }
  const std::string template_id = rendered->response.template_id;
  auto speaking = ambient::transmit_unprompted(rendered->response, "efb", ipc::PttChannel::Com1,
                                               audio::resilience::SYNTHESIS_POLICY, parts.context);
  // Everything that changes the flight's state comes after this wait, so an instruction that could
  // not be spoken leaves a running radar approach and the shown procedure untouched.
  auto said = co_await std::move(speaking);
  if (!said) {
    refuse(live, c,
           CommandRefusal{ins::RefusalCode::Busy, "the transmission could not be spoken (" + said.error() + "); ask again"});
    co_return;
  }
  logging::info(kLogTarget, "EFB instruction",
                {{"channel", "net"},
                 {"command", c.id},
                 {"kind", ::avrel::efb::command_kind_text(request)},
                 {"outcome", "spoken"},
                 {"template", template_id}});
  // Raised before a new approach is started on the next line, so the new one begins after the
  // change that outdates the earlier one.
  if (!keeps_radar_approach(*instruction)) live.radar_generation.fetch_add(1);
  if (rendered->radar_approach) start_radar_approach(parts, std::move(*rendered->radar_approach));
  if (rendered->track) {
    const auto& t = *rendered->track;
    set_procedure(live, live::LiveProcedure{std::string(t.kind), t.ident, t.course_deg, t.arc_nm, t.report_dme_nm});
  }
  // Sent last, with the text returned by the transmission, so the service hears of success only
  // once the procedure is already updated.
  push_ack(live, live::ack_spoken(c.id, live.now_ms(), *said));
}

}  // namespace avrel::core::efb_live
