// The rules of reading the pilot's EFB messages aloud: the flight rule, the
// poll schedule, the inbox's merge and reading state, and the spoken texts.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "avrel/efb/messages_speech.hpp"

namespace {

namespace m = avrel::efb::messages;
using avrel::efb::EfbError;
using avrel::ipc::FlightPhase;
using m::HoldReason;

// Hand-made samples, answers and phrases go straight into the message functions, and the results
// and changed fields are compared. Time is passed in as plain seconds, so the waits are checked as
// numbers. The schedule and inbox tests carry one object through many calls, and each expectation
// rests on the state the earlier steps left. Moving or removing a step there changes what the
// later ones mean.
TEST(MessagesFlightRule, PhasesHeightsAndSpeeds) {
  struct Row {
    FlightPhase phase;
    double agl_ft;
    double kt;
    bool on_ground;
    std::optional<HoldReason> hold;
  };
  // Neighbouring rows pin the edges. In the air 999 ft holds and 1000 ft does not; on the ground
  // in an unknown phase 29 kt is free and 30 kt holds. An unknown phase in the air holds even at
  // 3000 ft.
  const Row rows[] = {
      {FlightPhase::parked, 0, 0, true, std::nullopt},
      {FlightPhase::taxi, 0, 15, true, std::nullopt},
      {FlightPhase::cruise, 4500, 110, false, std::nullopt},
      {FlightPhase::takeoff, 0, 50, true, HoldReason::CriticalPhase},
      {FlightPhase::landing, 20, 60, false, HoldReason::CriticalPhase},
      {FlightPhase::go_around, 300, 70, false, HoldReason::CriticalPhase},
      {FlightPhase::climb, 900, 80, false, HoldReason::CriticalPhase},
      {FlightPhase::climb, 1000, 80, false, std::nullopt},
      {FlightPhase::descent, 999, 90, false, HoldReason::CriticalPhase},
      {FlightPhase::approach, 400, 70, true, std::nullopt},  // on the ground: the height does not count
      {FlightPhase::unknown, 0, 29, true, std::nullopt},
      {FlightPhase::unknown, 0, 30, true, HoldReason::CriticalPhase},
      {FlightPhase::unknown, 3000, 10, false, HoldReason::CriticalPhase},
  };
  for (const auto& r : rows) {
    // The sample is filled by position and its order differs from Row's: height, speed, phase,
    // ground flag.
    const m::FlightSample s{r.agl_ft, r.kt, r.phase, r.on_ground};
    EXPECT_EQ(m::flight_hold(s), r.hold) << avrel::ipc::flight_phase_name(r.phase) << " " << r.agl_ft << " ft "
                                         << r.kt << " kt";
  }
  // Without a sample the answer is a hold with its own reason, not permission to read.
  EXPECT_EQ(m::flight_hold(std::nullopt), HoldReason::NoSample);
  // The sample's metres and metres per second become feet and knots.
  avrel::ipc::SimState sim;
  // 304.8 m / 0.3048 is 1000 ft, and 10 m/s is 19.43844 kt. The inputs are floats, hence the
  // tolerances.
  sim.position.agl_m = 304.8F;
  sim.position.groundspeed_ms = 10.0F;
  const auto f = m::flight_sample_of(sim);
  EXPECT_NEAR(f.agl_ft, 1000.0, 0.01);
  EXPECT_NEAR(f.groundspeed_kt, 19.43844, 1e-4);
}

TEST(MessagesPollSchedule, BackOffRateLimitRefusalAndAskedPolls) {
  m::PollSchedule s;
  // The poll time is inclusive: 1019 is too early, 1020 is due.
  s.next_poll = 1020;
  EXPECT_FALSE(m::poll_due(s, 1019, false));
  EXPECT_TRUE(m::poll_due(s, 1019, true));  // asked and never polled
  EXPECT_TRUE(m::poll_due(s, 1020, false));
  // Four failures in a row, then a success.
  const EfbError down = EfbError::unreachable("connection refused");
  std::vector<std::uint64_t> waits;
  std::uint64_t now = 2000;
  for (int i = 0; i < 5; ++i) {
    // The wait doubles with each failure from 240 s, and the fourth, which would be 1920, is
    // capped at 1800.
    m::schedule_after_poll(s, now, &down);
    waits.push_back(s.next_poll - now);
    now = s.next_poll;
  }
  EXPECT_EQ(waits, (std::vector<std::uint64_t>{240, 480, 960, 1800, 1800}));
  // A null error means the poll succeeded: the failure count restarts and the normal 120 s
  // interval returns.
  m::schedule_after_poll(s, now, nullptr);
  EXPECT_EQ(s.next_poll, now + 120);
  EXPECT_EQ(s.failures, 0U);
  // Asked: never sooner than 20 s after the last poll.
  EXPECT_FALSE(m::poll_due(s, now + 19, true));
  // The planned poll is still 100 s away here; asking brings it forward, but only down to the 20 s
  // gap.
  EXPECT_TRUE(m::poll_due(s, now + 20, true));
  // A rate limit as the first failure: the longer of the back-off and the wait.
  struct Row {
    std::uint64_t wait_s;
    std::uint64_t next_after;
  };
  for (const Row r : {Row{900, 900}, Row{10, 240}}) {
    m::PollSchedule fresh;
    // The success first leaves no failures, so the rate limit meets the first back-off of 240 s: a
    // wait of 900 wins over it, a wait of 10 does not.
    m::schedule_after_poll(fresh, 5000, nullptr);
    const EfbError limited = EfbError::rate_limited(r.wait_s);
    m::schedule_after_poll(fresh, 5000, &limited);
    EXPECT_EQ(fresh.next_poll, 5000 + r.next_after) << r.wait_s;
  }
  // 401 and 403 turn the polls off; the next poll time stays.
  for (const EfbError& refused : {EfbError::key_rejected(), EfbError::account_refused("no")}) {
    m::PollSchedule t;
    t.next_poll = 77;
    EXPECT_TRUE(m::schedule_after_poll(t, 70, &refused));
    EXPECT_TRUE(t.off);
    EXPECT_EQ(t.next_poll, 77U);
    // Off outranks both an asked poll and a poll time long past.
    EXPECT_FALSE(m::poll_due(t, 10'000, true));
  }
}

m::Message msg(const std::string& id) { return m::Message{id, "Ops", false, false, std::nullopt, "b " + id, ""}; }

// The unread total is given apart from the ids, so an answer can report more unread messages than
// it lists.
m::MessagesAnswer answer(std::vector<std::string> ids, std::uint32_t unread) {
  m::MessagesAnswer a;
  for (const auto& id : ids) a.messages.push_back(msg(id));
  a.unread = unread;
  return a;
}

TEST(MessagesInbox, MergeCountsAndReadingState) {
  m::InboxMessages in;
  m::merge_fetched(in, answer({"a", "b", "c"}, 3));
  // The count comes first, and messages follow only once announced is set. std::get throws if
  // next_item holds another kind of result.
  EXPECT_EQ(std::get<std::uint32_t>(m::next_item(in)), 3U);
  EXPECT_EQ(in.service, m::ServiceState::Reachable);
  in.announced = true;
  EXPECT_EQ(std::get<m::Message>(m::next_item(in)).id, "a");
  in.current = "a";
  // Heard to the end, "a" leaves the queue and waits in pending.
  EXPECT_TRUE(m::finish_item(in, "a", true));
  EXPECT_EQ(in.pending, (std::vector<std::string>{"a"}));
  EXPECT_FALSE(in.current);
  // A later answer still lists "a" (its mark-read pending): it stays out,
  // and nothing new means no new announcement.
  m::merge_fetched(in, answer({"a", "b", "c"}, 3));
  ASSERT_EQ(in.queue.size(), 2U);
  EXPECT_EQ(in.queue.front().id, "b");
  EXPECT_TRUE(in.announced);
  // 3 unread less 2 queued and 1 pending leaves none.
  EXPECT_EQ(in.extra_unread, 0U);
  // Not heard: nothing changes.
  EXPECT_FALSE(m::finish_item(in, "b", false));
  EXPECT_EQ(in.queue.size(), 2U);
  // The pilot skips "b" while it is read.
  in.current = "b";
  // Skipping treats "b" like a heard message, moving it to pending, and also raises
  // skip_requested.
  m::skip_current(in);
  EXPECT_EQ(in.queue.front().id, "c");
  EXPECT_EQ(in.pending, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(in.skip_requested);
  // Stop: nothing more until something new arrives.
  EXPECT_TRUE(m::stop_reading(in));
  // The second stop returns false because reading had already stopped.
  EXPECT_FALSE(m::stop_reading(in));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(m::next_item(in)));
  m::merge_fetched(in, answer({"c"}, 3));
  EXPECT_TRUE(in.stopped);  // nothing new
  // "d" is the new id, so reading resumes and the count is due to be announced again.
  m::merge_fetched(in, answer({"c", "d"}, 4));
  EXPECT_FALSE(in.stopped);
  EXPECT_FALSE(in.announced);
  // 25 unread with 10 listed and two pending: 13 more on the service.
  m::settle_pending(in, "a");
  m::settle_pending(in, "b");
  std::vector<std::string> ten;
  for (int i = 0; i < 10; ++i) ten.push_back("n" + std::to_string(i));
  m::merge_fetched(in, answer(ten, 25));
  EXPECT_EQ(std::get<std::uint32_t>(m::next_item(in)), 25U);
  // Neither id is in the list, yet both still count in the service's total: 25 - 10 - 2 = 13.
  in.pending = {"x", "y"};
  m::merge_fetched(in, answer(ten, 25));
  EXPECT_EQ(in.extra_unread, 13U);
  // 5 is less than the 12 already known, and the result stays at 0 instead of wrapping round.
  m::merge_fetched(in, answer(ten, 5));
  EXPECT_EQ(in.extra_unread, 0U);
}

TEST(MessagesTexts, CountAndMessageTexts) {
  std::map<std::string, std::string, std::less<>> phrases = {
      {"efb-messages-one", "One message."},
      {"efb-messages-many", "{count} messages, {count}."},
      {"efb-message-link", "a link"},
      {"efb-message-from", "From {from}:  "},
      {"efb-message-from-subject", "From {from} on {subject}:"}};
  // The lookup holds phrases by reference, so the erasures further down take effect without
  // building it again.
  const m::PhraseLookup lookup = [&phrases](std::string_view key) -> std::optional<std::string> {
    const auto it = phrases.find(key);
    if (it == phrases.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(m::count_text(lookup, 1), "One message.");
  EXPECT_EQ(m::count_text(lookup, 3), "3 messages, 3.");
  // Zero takes the plural phrase; the repeated {count} shows that every occurrence is filled in.
  EXPECT_EQ(m::count_text(lookup, 0), "0 messages, 0.");
  struct Row {
    std::string from;
    std::optional<std::string> subject;
    std::string body;
    std::string text;
  };
  // A blank sender becomes "Orvane EFB", a blank subject counts as none, and a blank body also
  // drops the colon. The phrase's two trailing spaces come out as one.
  const std::vector<Row> rows = {
      {"Ops", "Fuel", "See https://x.invalid now.", "From Ops on Fuel: See a link now."},
      {"", std::nullopt, "Hello.", "From Orvane EFB: Hello."},
      {" \t ", "   ", "Hi", "From Orvane EFB: Hi"},
      {"Ops", std::nullopt, "", "From Ops"},
      {"Ops", "Fuel", "  ", "From Ops on Fuel"},
  };
  for (const auto& r : rows) {
    const m::Message message{"id-1", r.from, false, false, r.subject, r.body, ""};
    EXPECT_EQ(m::message_text(lookup, message), r.text) << r.from << "|" << r.body;
  }
  phrases.erase("efb-message-from-subject");
  // A missing phrase gives no text at all; the wording without a subject is not used in its place.
  EXPECT_EQ(m::message_text(lookup, m::Message{"i", "Ops", false, false, "Fuel", "b", ""}), std::nullopt);
  EXPECT_EQ(m::message_text(lookup, m::Message{"i", "Ops", false, false, std::nullopt, "b", ""}), "From Ops: b");
  phrases.erase("efb-message-link");
  // The link phrase is required even though this body has no link.
  EXPECT_EQ(m::message_text(lookup, m::Message{"i", "Ops", false, false, std::nullopt, "b", ""}), std::nullopt);
  phrases.erase("efb-messages-many");
  EXPECT_EQ(m::count_text(lookup, 2), std::nullopt);
}

}  // namespace
