// The live link's command intake on its own state: which commands are
// accepted, held, released, refused, and what they leave to acknowledge.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "avrel/common/clock.hpp"
#include "avrel/core/efb_live/live_link.hpp"
#include "avrel/efb/records_time.hpp"

namespace {

namespace efb_live = avrel::core::efb_live;
namespace live = avrel::efb::live;
using namespace std::chrono_literals;

// Drives the live link's command intake by direct calls, with no network and no event loop. The
// steps work together through one live state: record_state sets whether the simulator is paused,
// the intake functions remember ids and hold commands there, and refusals and cancellations
// collect there as acknowledgements. Time comes from a manual clock or is passed in as a number,
// so age limits are tested to the millisecond. The rows and calls of a test share that state, and
// most depend on what the earlier ones left in it.
live::IncomingCommand command(std::string id, std::uint64_t created_ms, std::optional<std::string> session = {}) {
  live::IncomingCommand c;
  c.id = std::move(id);
  c.created_at = avrel::efb::session::format_utc_ms(created_ms);
  c.session_id = std::move(session);
  c.request = avrel::efb::command::Altitude{3000.0};
  return c;
}

// By default a state with an ordinary squawk, so that only a test that passes 7700 raises an
// emergency through the transponder.
avrel::ipc::SimState state(bool paused, std::int32_t squawk = 7000) {
  avrel::ipc::SimState s;
  s.paused = paused;
  s.radios.transponder_code = squawk;
  s.position.heading_true_deg = 10.0F;
  return s;
}

// Gives each acknowledgement as "id:outcome" or "id:outcome:reason". Reading does not empty the
// list, so a test can call this repeatedly and count from the start.
std::vector<std::string> outcomes(efb_live::LiveState& l) {
  std::vector<std::string> out;
  for (const auto& a : efb_live::pending_acks(l)) {
    out.push_back(a.command_id + ":" + std::string(live::ack_outcome_text(a.outcome)) +
                  (a.reason ? ":" + *a.reason : ""));
  }
  return out;
}

TEST(LiveIntake, AcceptanceByIdSessionAndRedelivery) {
  avrel::common::ManualClock clock;
  auto l = efb_live::new_live_state(&clock);
  struct Case {
    std::string id;
    std::optional<std::string> session;
    bool accepted;
  };
  // Ids run from 8 to 64 characters. "abcdefg.h" and "abcdéfgh" are long enough and fail for their
  // characters. The rows run in order on one state: "cmd-other" is refused for session s-2 and
  // still accepted for s-1, so that refusal does not use up the id, while the acceptance does.
  const std::vector<Case> cases = {
      {std::string(7, 'a'), {}, false},        {std::string(65, 'a'), {}, false},
      {"abcdefg.h", {}, false},                {"abcdéfgh", {}, false},
      {std::string(8, 'a'), {}, true},         {std::string(64, 'b'), {}, true},
      {"cmd-other", std::string("s-2"), false}, {"cmd-other", std::string("s-1"), true},
      {"cmd-other", std::string("s-1"), false},  // redelivered
  };
  for (const auto& c : cases) {
    EXPECT_EQ(efb_live::accept_command(*l, command(c.id, 0, c.session), "s-1"), c.accepted) << c.id;
  }
  // After 256 other ids the first is forgotten.
  for (int i = 0; i < 256; ++i) EXPECT_TRUE(efb_live::remember_command_id(*l, "fill-" + std::to_string(100000 + i)));
  EXPECT_TRUE(efb_live::accept_command(*l, command(std::string(8, 'a'), 0), "s-1"));
  // An unreadable command is refused once.
  efb_live::refuse_unreadable(*l, "unreadable-1");
  efb_live::refuse_unreadable(*l, "unreadable-1");
  // One entry for two calls: the id was remembered the first time.
  EXPECT_EQ(outcomes(*l), std::vector<std::string>{"unreadable-1:refused:invalid"});
}

TEST(LiveIntake, HeldDuringAPauseReleasedFourSecondsAfterIt) {
  avrel::common::ManualClock clock;
  auto l = efb_live::new_live_state(&clock);
  efb_live::record_state(*l, state(true));
  const std::uint64_t now = clock.unix_ms();
  // One more than the limit of 10, so held-10010 is refused as busy.
  for (int i = 0; i < 11; ++i) efb_live::hold_for_pause(*l, command("held-" + std::to_string(10000 + i), now));
  // 121 s old. The list is full as well, but the reason given is the age.
  efb_live::hold_for_pause(*l, command("too-old-1", now - 121000));
  auto acks = efb_live::pending_acks(*l);
  // Each of the 12 calls leaves an acknowledgement, the ten held commands included.
  ASSERT_EQ(acks.size(), 12U);
  EXPECT_EQ(acks[10].reason, "busy");
  EXPECT_EQ(acks[10].detail, "10 instructions are already held for the end of the pause");
  EXPECT_EQ(acks[11].reason, "expired");
  efb_live::cancel_held(*l, "held-10001");
  efb_live::cancel_held(*l, "never-held");
  EXPECT_EQ(outcomes(*l).back(), "held-10001:cancelled");
  // 12 + 1: cancelling a command that was never held adds nothing.
  EXPECT_EQ(outcomes(*l).size(), 13U);

  EXPECT_TRUE(efb_live::release_held(*l, clock.unix_ms()).empty());  // still paused
  efb_live::record_state(*l, state(false));
  // The four seconds count from the state that ended the pause, recorded just before without
  // moving the clock: 3999 ms is too early, 4000 ms releases.
  clock.advance(3999ms);
  EXPECT_TRUE(efb_live::release_held(*l, clock.unix_ms()).empty());
  clock.advance(1ms);
  const auto released = efb_live::release_held(*l, clock.unix_ms());
  // Ten held less the cancelled held-10001, in the order they came.
  ASSERT_EQ(released.size(), 9U);
  EXPECT_EQ(released[0].id, "held-10000");
  EXPECT_EQ(released[1].id, "held-10002");
  // Release hands the commands over, so a second call finds none.
  EXPECT_TRUE(efb_live::release_held(*l, clock.unix_ms()).empty());
}

TEST(LiveIntake, ChecksBeforeTheTranslationComeInOrder) {
  avrel::common::ManualClock clock;
  auto l = efb_live::new_live_state(&clock);
  const std::uint64_t now = clock.unix_ms();
  auto reason = [&](const live::IncomingCommand& c, const std::optional<live::LiveSnapshot>& snap, bool emergency,
                    std::optional<std::uint64_t> server) -> std::string {
    auto got = efb_live::check_expiry(c, snap, emergency, server);
    return got ? "ok" : std::string(avrel::atc::instruction::refusal_code_word(got.error().reason));
  };
  auto unreadable = command("cmd-aaaaaaaa", now);
  unreadable.created_at = "yesterday";
  efb_live::record_state(*l, state(true));
  // Kept from before the pause ends, so that both snapshots are at hand for the checks.
  const auto paused = efb_live::latest_snapshot(*l);
  efb_live::record_state(*l, state(false));
  const auto flying = efb_live::latest_snapshot(*l);
  EXPECT_EQ(reason(unreadable, flying, false, now), "invalid");
  // Most calls here break several rules at once, and the word returned shows which is checked
  // first. This one is too old, has no snapshot and falls in an emergency, and age wins. Next come
  // the missing snapshot ("invalid"), then the pause, then the emergency.
  EXPECT_EQ(reason(command("c-aaaaaaaa", now - 121000), std::nullopt, true, now), "expired");
  EXPECT_EQ(reason(command("c-aaaaaaaa", now - 119000), std::nullopt, true, now), "invalid");
  EXPECT_EQ(reason(command("c-aaaaaaaa", now), paused, true, now), "paused");
  EXPECT_EQ(reason(command("c-aaaaaaaa", now), flying, true, now), "emergency");
  EXPECT_EQ(reason(command("c-aaaaaaaa", now - 600000), flying, false, std::nullopt), "ok");  // released: not aged
  // The service's clock: 119 s old by it, although the local clock is 10 minutes behind.
  l->server_offset_ms.store(600000);
  // The service's time is now + 600000, so this command is 119 s old by it, although by the local
  // clock it lies 481 s ahead.
  EXPECT_TRUE(efb_live::is_fresh(command("c-aaaaaaaa", now + 600000 - 119000), efb_live::server_now_ms(*l, now)));
  EXPECT_FALSE(efb_live::is_fresh(command("c-aaaaaaaa", now + 600000 - 121000), efb_live::server_now_ms(*l, now)));
  // A server time any distance from ours keeps an offset that saturates.
  struct Server {
    std::int64_t server_ms;
    std::uint64_t server_now;
  };
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // kMin less the local time does not fit a signed 64-bit number, so the offset stops at the
  // limit, and the time computed from it stops at 0 instead of wrapping to a huge unsigned value.
  for (const auto& c : {Server{static_cast<std::int64_t>(now) + 5000, now + 5000}, Server{0, 0}, Server{kMin, 0},
                        Server{kMax, static_cast<std::uint64_t>(kMax)}}) {
    efb_live::set_server_time(*l, c.server_ms, now);
    EXPECT_EQ(efb_live::server_now_ms(*l, now), c.server_now) << c.server_ms;
  }
}

TEST(LiveIntake, TheEmergencyMemory) {
  avrel::common::ManualClock clock;
  auto l = efb_live::new_live_state(&clock);
  const std::uint64_t t0 = clock.unix_ms();
  efb_live::record_state(*l, state(false));
  auto snap = efb_live::latest_snapshot(*l);
  EXPECT_FALSE(efb_live::emergency_active(*l, snap, t0));
  efb_live::track_emergency_phrase(*l, avrel::session::Unprompted{t0, "tower", "emergency-acknowledge", "x"});
  // The phrase keeps the emergency for ten minutes with the end left out: 599999 ms is inside,
  // 600000 ms is not.
  EXPECT_TRUE(efb_live::emergency_active(*l, snap, t0 + 599999));
  EXPECT_FALSE(efb_live::emergency_active(*l, snap, t0 + 600000));
  efb_live::track_emergency_phrase(*l, avrel::session::Turn{t0, "", "", "", "", "emergency-cancelled", "", false, 0});
  // Well within the ten minutes, so it is the cancelling phrase that ended it.
  EXPECT_FALSE(efb_live::emergency_active(*l, snap, t0 + 1));
  efb_live::record_state(*l, state(false, 7700));
  // The squawk alone is enough, with the phrase already cancelled.
  EXPECT_TRUE(efb_live::emergency_active(*l, efb_live::latest_snapshot(*l), t0));
}

TEST(LiveIntake, TranscriptLinesFromRecords) {
  avrel::common::ManualClock clock;
  auto l = efb_live::new_live_state(&clock);
  efb_live::add_transcript_lines(*l, avrel::session::Turn{1000, "San Fernando Tower", "", "request taxi", "", "t",
                                                          "taxi to holding point", false, 0});
  efb_live::add_transcript_lines(*l, avrel::session::Unprompted{2000, "efb", "heading-instruction", "turn left"});
  efb_live::add_transcript_lines(*l, avrel::session::Unprompted{3000, "standby", "x", "not carried"});
  efb_live::add_transcript_lines(*l, avrel::session::Instructor{4000, "q", "  ", "keep the ball centred"});
  const auto lines = efb_live::transcript_copy(*l);
  // The turn gives two lines, the call and the answer; the efb record and the instructor's answer
  // give one each. The standby record gives none, nor does the instructor's blank question.
  ASSERT_EQ(lines.size(), 4U);
  // The answer is dated 1 ms after the call, so the two lines of a turn differ in time and keep
  // their order.
  EXPECT_EQ(lines[1].at, "1970-01-01T00:00:01.001Z");
  EXPECT_EQ(lines[1].station, "San Fernando Tower");
  EXPECT_EQ(lines[2].who, avrel::efb::LineSpeaker::efb);
  EXPECT_EQ(lines[3].who, avrel::efb::LineSpeaker::instructor);
  for (int i = 0; i < 30; ++i) efb_live::add_transcript_lines(*l, avrel::session::Unprompted{5000, "efb", "x", "y"});
  // 4 + 30 lines were added; the transcript keeps 20.
  EXPECT_EQ(efb_live::transcript_copy(*l).size(), 20U);
}

TEST(LiveIntake, Pacing) {
  // The interval asked for by the service, in milliseconds, is kept between 1 s and 30 s; without
  // one the wait is 2 s.
  EXPECT_EQ(efb_live::wait_after_answer(500), 1000ms);
  EXPECT_EQ(efb_live::wait_after_answer(45000), 30000ms);
  EXPECT_EQ(efb_live::wait_after_answer(std::nullopt), 2000ms);
  EXPECT_EQ(efb_live::wait_after_answer(30000), 30000ms);
  EXPECT_EQ(efb_live::wait_after_failure(1), 5000ms);
  EXPECT_EQ(efb_live::wait_after_failure(2), 10000ms);
  EXPECT_EQ(efb_live::wait_after_failure(3), 30000ms);
  // This argument is in seconds, unlike the one of wait_after_answer: 60 gives 60000 ms. The
  // result stays between 1 s and 300 s, so 0 does not lead to an immediate retry.
  EXPECT_EQ(efb_live::wait_after_rate_limit(0), 1000ms);
  EXPECT_EQ(efb_live::wait_after_rate_limit(900), 300000ms);
  EXPECT_EQ(efb_live::wait_after_rate_limit(60), 60000ms);
}

}  // namespace
