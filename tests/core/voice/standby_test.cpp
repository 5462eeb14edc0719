// The standby rule in virtual time: what the pilot hears for each outcome and
// delivery, the short calls and the unable tone, the fallback phrases, the
// outage watch and the waiting instruction.
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <avrel/core/link/runtime.hpp>
#include <avrel/core/responder/places.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/session/record.hpp>

#include "../support/shutdown_in_flight.hpp"
#include "standby_rig.hpp"

namespace avrel::core {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::spoken_answer;
using testing::StandbyRig;
using Ch = ipc::PttChannel;
namespace logging = common::logging;

// The spoken text the rows below expect from spoken_answer(), both when it is heard from the
// controller and when it is kept as unheard.
const std::string kSaid = "LV-ABC, taxi to holding point runway 11";

// Two inputs decide how a late outcome is delivered. A new press outranks the elapsed time, so
// both 7 s and 90 s give Superseded; without one, 60 s is the last instant that still gives
// CallBack.
TEST(StandbyDelivery, LateOutcomesAreCalledBackUpToExactlySixtySeconds) {
  struct Row {
    bool keyed_again;
    audio::Duration elapsed;
    Delivery expected;
  };
  // The 60 s and 60 s + 1 ns rows pin the limit as inclusive: a change from <= to < would turn the
  // second row into Stale and fail here.
  const Row rows[] = {
      {false, 6s, Delivery::CallBack},
      {false, 60s, Delivery::CallBack},
      {false, 60s + 1ns, Delivery::Stale},
      {true, 7s, Delivery::Superseded},
      {true, 90s, Delivery::Superseded},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(standby::classify_late(r.keyed_again, r.elapsed), r.expected)
        << r.keyed_again << " " << r.elapsed.count() << "ns";
  }
  EXPECT_EQ(delivery_name(Delivery::CallBack), "CallBack");
}

// What the pilot hears, by outcome and delivery.
TEST(StandbyTurn, WhatThePilotHearsByOutcomeAndDelivery) {
  // Heard pairs who spoke with the text. The short calls share the speaker "standby", so a
  // stand-by can only be told from a say-again or a say-request by its text.
  const Heard standby{"standby", "standby LV-ABC"};
  const Heard answer{"controller", kSaid};
  const Heard say_again{"standby", "say-again LV-ABC"};
  const Heard say_request{"standby", "say-request LV-ABC"};
  struct Press {
    audio::Duration at;
    Ch channel;
  };
  struct Row {
    const char* name;
    // Virtual time from the start of the turn until the scripted work returns. The same value is
    // expected back as since_release_ms in the closing log line, for example 30 s as 30000.
    audio::Duration ready;
    TurnAnswer outcome;
    std::optional<Press> press;
    std::vector<Heard> heard;
    std::optional<std::string> delivery;  // none: in time, no "turn behind a standby" line
    std::uint32_t callbacks;
    bool dropped;  // the answer's text kept as unheard
  };
  // Silent and Failed take different paths once late: a late Silent still earns a say-again after
  // the standby, while a late Failed adds no such call and leaves the standby as the last thing
  // heard.
  const TurnAnswer silent = turn::Silent{800};
  const TurnAnswer failed = turn::Failed{"recognition", "the speech service could not be reached.", 20'000};
  // Work that finishes in the same instant as the 6 s timer counts as in time, so there is no
  // standby and no closing line. Only a press on the channel the turn was asked on supersedes it:
  // Com2 at 10 s leaves the call back alone, Com1 at 10 s cancels it. A Com1 press at 3 s cancels
  // the standby as well. An answer at 61 s is replaced by the request to say it again, and its
  // text is kept.
  const std::vector<Row> rows = {
      {"answer at 5.9 s", 5900ms, spoken_answer(), {}, {answer}, {}, 0, false},
      {"answer with the timer", 6s, spoken_answer(), {}, {answer}, {}, 0, false},
      {"answer at 30 s", 30s, spoken_answer(), {}, {standby, answer}, "CallBack", 1, false},
      {"answer at exactly 60 s", 60s, spoken_answer(), {}, {standby, answer}, "CallBack", 1, false},
      {"keyed again at 10 s", 20s, spoken_answer(), Press{10s, Ch::Com1}, {standby}, "Superseded", 0, true},
      {"keyed before the budget", 20s, spoken_answer(), Press{3s, Ch::Com1}, {}, "Superseded", 0, true},
      {"other radio keyed", 20s, spoken_answer(), Press{10s, Ch::Com2}, {standby, answer}, "CallBack", 1, false},
      {"answer at 61 s", 61s, spoken_answer(), {}, {standby, say_request}, "Stale", 0, true},
      {"silent in time", 2s, silent, {}, {}, {}, 0, false},
      {"silent late", 8s, silent, {}, {standby, say_again}, "CallBack", 0, false},
      {"failed in time", 3s, failed, {}, {say_again}, {}, 0, false},
      {"failed late", 25s, failed, {}, {standby}, "CallBack", 0, false},
      {"failed late and stale", 70s, failed, {}, {standby}, "Stale", 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StandbyRig rig;
    // Without this a probe could succeed within the 120 s run, and the watch's own say-request
    // call would be added to what the failed rows expect to hear.
    rig.speech_stays_down();  // an outage watch, once started, keeps watching
    rig.script_work(row.ready, row.outcome);
    if (row.press) {
      rig.press_at(row.press->at, row.press->channel);
    }
    // These totals are reached through free functions and not through the rig, so they can carry
    // counts from earlier rows and tests. Only the difference across this turn is compared.
    const auto callbacks = standby::callbacks().load();
    const auto standbys = standby::standbys().load();
    // Read before the turn starts, so that the standby itself is part of the difference checked
    // below.
    const auto turns = rig.ctx->radio.counters()->of(Ch::Com1).load();
    rig.start_turn();
    // Long enough for the slowest row, which is ready at 70 s, and for anything said after it. A
    // stray extra call would therefore show up in heard().
    rig.run_until(120s);
    EXPECT_EQ(rig.heard(), row.heard);
    EXPECT_EQ(standby::callbacks().load() - callbacks, row.callbacks);
    // The whole first entry is compared and not just its speaker, because the in-time failure also
    // begins with the speaker "standby" but says say-again, which must not count as a stand-by.
    const bool stood_by = !row.heard.empty() && row.heard.front() == standby;
    EXPECT_EQ(standby::standbys().load() - standbys, stood_by ? 1U : 0U);
    const auto ended = rig.fields_of("the turn behind a standby has ended");
    // A delivery is expected exactly when the work outlasted the 6 s budget, even if a press kept
    // the standby from being said. The row keyed at 3 s hears nothing and still logs Superseded.
    if (row.delivery) {
      ASSERT_EQ(ended.size(), 1U);
      EXPECT_EQ(testing::field_of(ended[0], "delivery"), *row.delivery) << ended[0];
      EXPECT_EQ(testing::field_of(ended[0], "outcome"), outcome_text(row.outcome)) << ended[0];
      EXPECT_EQ(testing::field_of(ended[0], "since_release_ms"),
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(row.ready).count()));
    } else {
      EXPECT_TRUE(ended.empty());
    }
    // The log line and the standby counter must agree with what was heard: a turn keyed again
    // before 6 s neither says the standby nor claims to.
    EXPECT_EQ(rig.lines("no answer yet — saying stand by while the turn keeps working"), stood_by ? 1U : 0U);
    // Only answers that were ready but not spoken are kept here, in the Superseded and Stale rows.
    // A Silent or Failed outcome has no text to keep, so nothing is expected for it even when it
    // is stale.
    EXPECT_EQ(rig.ctx->pipeline->unheard.peek(), row.dropped ? std::optional<std::string>(kSaid) : std::nullopt);
    // Every transmission queued, and every outcome without one, moves the
    // channel's turn counter on, which ends the waiting cue.
    const bool answered = std::ranges::find(row.heard, answer) != row.heard.end();
    // An outcome that is not an answer moves the counter at least once more than the calls heard:
    // a late Silent is heard as two calls and must move it by three or more. For an answer the
    // match is exact, so the turn keyed again at 10 s moves it by one, for its standby alone.
    if (row.outcome.index() != 0 && !(row.delivery && *row.delivery == "Superseded")) {
      EXPECT_GE(rig.ctx->radio.counters()->of(Ch::Com1).load() - turns, row.heard.size() + 1);
    } else {
      EXPECT_EQ(rig.ctx->radio.counters()->of(Ch::Com1).load() - turns, row.heard.size());
    }
    // A latency figure is published once when the controller's answer is heard, including on a
    // call back. Stale and superseded answers publish nothing, since the pilot heard no answer.
    EXPECT_EQ(rig.published.size(), answered ? 1U : 0U);
  }
}

// Steps through one late answer on Com2, stopping just before and after each event so that the
// order and timing are checked as well as the final list.
TEST(StandbyTurn, CallBackComesAfterTheStandbyWithItsLinesAndStatus) {
  StandbyRig rig;
  rig.script_work(30s, spoken_answer());
  rig.start_turn(Ch::Com2);
  // One millisecond before the 6 s budget ends, nothing may have been said yet.
  rig.run_until(5999ms);
  EXPECT_TRUE(rig.heard().empty());
  rig.run_until(6500ms);
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"standby", "standby LV-ABC"}}));
  EXPECT_EQ(rig.lines("said by the standby"), 1U);
  rig.run_until(29s);
  EXPECT_EQ(rig.heard().size(), 1U);
  rig.run_until(31s);
  ASSERT_EQ(rig.heard().size(), 2U);
  const auto answering = rig.fields_of("answering");
  ASSERT_EQ(answering.size(), 1U);
  // The perceived latency comes from the timings carried by the answer and not from the 30 s the
  // turn really took. That is why it stays at 1200 ms and, being under the 1500 ms budget, writes
  // no budget line below.
  EXPECT_EQ(testing::field_of(answering[0], "perceived_ms"), "1200");
  EXPECT_EQ(testing::field_of(answering[0], "interpret_ms"), "200");
  EXPECT_EQ(rig.lines("calling the pilot back with the answer"), 1U);
  EXPECT_EQ(rig.lines("turn exceeded the latency budget"), 0U);
  EXPECT_EQ(rig.published, std::vector<std::uint32_t>{1200});
  // The answer went out on the channel it was asked on; COM1 saw nothing.
  EXPECT_EQ(rig.ctx->radio.counters()->of(Ch::Com2).load(), 2U);
  EXPECT_EQ(rig.ctx->radio.counters()->of(Ch::Com1).load(), 0U);
  auto guard = rig.ctx->proactive->core.lock();
  // The lock can be refused, as it is when the same thread already holds it, so the guard is
  // checked before it is dereferenced.
  ASSERT_TRUE(guard);
  // A called-back answer must leave the same trace as one given in time, so that later proactive
  // decisions know the last template the controller used.
  EXPECT_EQ((*guard)->last_controller_template, "taxi-clearance");
}

// The latency budget only produces a log line. Going over it neither suppresses the answer nor
// brings in a standby, which depends on the 6 s timer instead.
TEST(StandbyTurn, SlowPerceivedAnswerIsOnlyLogged) {
  StandbyRig rig;
  TurnAnswer slow = spoken_answer();
  // The other timings of spoken_answer() add up to 900 ms, so 900 + 1000 gives 1900 ms against a
  // budget of 1500. The work itself is ready after 1 s, which shows again that elapsed time is not
  // what is measured.
  std::get<turn::Answer>(slow).timings.first_audio_ms = 1000;  // 1,900 ms in all
  rig.script_work(1s, slow);
  rig.start_turn();
  rig.run_until(10s);
  const auto over = rig.fields_of("turn exceeded the latency budget");
  ASSERT_EQ(over.size(), 1U);
  EXPECT_EQ(testing::field_of(over[0], "perceived_ms"), "1900");
  EXPECT_EQ(testing::field_of(over[0], "budget_ms"), "1500");
  EXPECT_EQ(rig.heard().size(), 1U);
}

// An exception that leaves the work must end as a failed turn does. It happens well inside the 6 s
// budget, so the pilot hears say-again with no standby before it.
TEST(StandbyTurn, WorkThatThrowsEndsInTheSayAgainCall) {
  StandbyRig rig;
  rig.ctx->work = [](std::vector<float>, audio::Instant) -> asio::awaitable<TurnAnswer> {
    throw std::runtime_error("broken");
    // Not reached, but it makes the lambda a coroutine. The exception is then raised when the work
    // is awaited; without this line it would be thrown by the call that creates the awaitable.
    co_return TurnAnswer{};
  };
  rig.start_turn();
  rig.run_until(10s);
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"standby", "say-again LV-ABC"}}));
  EXPECT_EQ(rig.lines("the turn failed — the pilot is not left with silence"), 1U);
}

// A streamed answer carries its remaining audio through a shared slot. The turn has to take the
// receiver out of it, and a second take must find the slot empty.
TEST(StandbyTurn, StreamedAnswerHandsOverItsPiecesOnce) {
  StandbyRig rig;
  auto [sender, pieces] = audio::make_piece_queue(rig.io.get_executor());
  TurnAnswer streamed = spoken_answer();
  std::get<turn::Answer>(streamed).more = std::make_shared<StreamSlot>(pieces);
  // A second reference to the same slot. Copies of the answer share it through the pointer, so the
  // test can look into it after the turn has consumed its own copy.
  auto slot = std::get<turn::Answer>(streamed).more;
  rig.script_work(1s, streamed);
  rig.start_turn();
  rig.run_until(3s);
  EXPECT_EQ(rig.heard().size(), 1U);
  EXPECT_EQ(slot->take(), nullptr);  // the turn took the receiver
}

// ---- the short calls -----------------------------------------------------------------

TEST(StandbyCalls, CallsThatCannotBeBuiltOrVoicedBecomeTheUnableTone) {
  struct Row {
    const char* name;
    bool no_standby_reply;
    bool voice_fails;
    std::string why;
  };
  const Row rows[] = {
      {"no call sign", true, false, "no aerodrome or call sign to say stand by with"},
      {"voice refuses", false, true,
       "standby could not be voiced: the network voice refused the key (401) after 1 attempt."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StandbyRig rig;
    if (row.no_standby_reply) {
      // An empty reply stands for a responder that has no aerodrome or call sign to build the call
      // from.
      rig.calls->standby.reset();
    }
    if (row.voice_fails) {
      testing::Answer refused;
      // The voice refuses for want of a credential. Only one scripted result is needed, because
      // the run stops before the answer is due.
      refused.error = tts::SynthesisError{tts::SynthesisError::Kind::NoCredential, 0, 0, ""};
      rig.network->script = {refused};
    }
    // The answer is not ready until 20 s while the run ends at 10 s, so the single thing heard can
    // only be what replaced the standby.
    rig.script_work(20s, spoken_answer());
    const auto standbys = standby::standbys().load();
    rig.start_turn();
    rig.run_until(10s);
    const auto heard = rig.heard();
    ASSERT_EQ(heard.size(), 1U);
    EXPECT_EQ(heard[0], (Heard{"unable", ""}));
    const auto why = rig.fields_of("the controller cannot be voiced — playing the unable tone instead of silence");
    ASSERT_EQ(why.size(), 1U);
    if (row.no_standby_reply) {
      EXPECT_EQ(testing::field_of(why[0], "why"), row.why);
    } else {
      // Only the prefix is compared here, so the wording of the voice's own error can change
      // without failing this test.
      EXPECT_TRUE(testing::field_of(why[0], "why").starts_with("standby could not be voiced: ")) << why[0];
    }
    // The tone is not counted as a stand-by: the counter records stand-by calls that were really
    // voiced.
    EXPECT_EQ(standby::standbys().load(), standbys);
  }
}

// The two requests fail for the same cause but must name different purposes in the log. They are
// spawned in this order on one context, and the log entries are read back in that order.
TEST(StandbyCalls, MissingSayAgainAndSayRequestRepliesGiveTheirOwnReasons) {
  StandbyRig rig;
  rig.calls->say_again.reset();
  rig.calls->say_request.reset();
  asio::co_spawn(rig.io, standby::ask_for_repeat(rig.ctx, Ch::Com1), asio::detached);
  asio::co_spawn(rig.io, standby::ask_for_request(rig.ctx, Ch::Com1), asio::detached);
  rig.run_until(1s);
  const auto why = rig.fields_of("the controller cannot be voiced — playing the unable tone instead of silence");
  ASSERT_EQ(why.size(), 2U);
  EXPECT_EQ(testing::field_of(why[0], "why"), "no aerodrome or call sign to ask for a repeat with");
  EXPECT_EQ(testing::field_of(why[1], "why"), "no aerodrome or call sign to ask for the request with");
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"unable", ""}, {"unable", ""}}));
}

// Rendering comes first, so a failure there must leave no trace further on: no synthesis, no note
// to the responder and nothing queued.
TEST(StandbyCalls, UnpromptedTransmissionThatDoesNotRenderQueuesNothing) {
  StandbyRig rig;
  auto said = rig.run(ambient::transmit_unprompted(testing::standby_call("unrenderable"), "standby", Ch::Com1,
                                                   audio::resilience::SYNTHESIS_POLICY, rig.ctx));
  // Two layers are unwrapped: the outer one belongs to rig.run, the inner one is the
  // transmission's own result, either the text said or the reason it failed.
  ASSERT_TRUE(said);
  ASSERT_FALSE(*said);
  EXPECT_EQ(said->error(), "no template unrenderable for en/_base");
  // run_until takes a time since the rig's epoch, not a duration. This form lets one more virtual
  // second pass from wherever the previous run left the clock, so that queued audio has time to be
  // heard.
  rig.run_until(rig.clock.now() - rig.epoch + 1s);
  EXPECT_TRUE(rig.heard().empty());
  EXPECT_TRUE(rig.calls->noted.empty());
  EXPECT_EQ(rig.network->synth_calls, 0);
}

// The successful counterpart: one transmission must reach the responder's notes, the session
// record, the radio queue and the Com2 counter, each with the same text or a count of one.
TEST(StandbyCalls, UnpromptedTransmissionIsNotedRecordedAndQueued) {
  StandbyRig rig;
  // The process id keeps test processes running side by side off each other's file, and the
  // removal clears one left by an earlier run with the same id, whose lines could otherwise
  // satisfy the search below.
  const auto file = std::filesystem::temp_directory_path() / ("standby-record-" + std::to_string(::getpid()) + ".jsonl");
  std::filesystem::remove(file);
  rig.ctx->pipeline->recorder = std::make_shared<avrel::session::Recorder>(file);
  auto said = rig.run(ambient::transmit_unprompted(testing::standby_call("say-request"), "standby", Ch::Com2,
                                                   audio::resilience::SYNTHESIS_POLICY, rig.ctx));
  ASSERT_TRUE(said && *said);
  EXPECT_EQ(**said, "say-request LV-ABC");
  rig.run_until(rig.clock.now() - rig.epoch + 1s);
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"standby", "say-request LV-ABC"}}));
  EXPECT_EQ(rig.calls->noted, std::vector<std::string>{"say-request LV-ABC"});
  EXPECT_EQ(rig.ctx->radio.counters()->of(Ch::Com2).load(), 1U);
  // The recorder is still held by the pipeline at this point, so the line must already be in the
  // file and not wait for the recorder to be destroyed.
  std::ifstream in(file);
  const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(line.find("\"unprompted\""), std::string::npos) << line;
  EXPECT_NE(line.find("say-request LV-ABC"), std::string::npos) << line;
  std::filesystem::remove(file);
}

// ---- fallback phrases ----------------------------------------------------------------

TEST(StandbyFallbacks, PreparedOncePerCallSignAndStation) {
  // Preparation is keyed by call sign and station together. Three phrases are made for a key:
  // stand by, say again and say request.
  StandbyRig rig;
  const auto ready_lines = [&] { return rig.lines("fallback phrase ready"); };
  standby::refresh_fallbacks(rig.ctx);
  rig.run_until(5s);
  EXPECT_EQ(ready_lines(), 3U);
  EXPECT_EQ(rig.network->synth_calls, 3);
  EXPECT_EQ(rig.ctx->fallback_key.peek(), "LV-ABC|Ezeiza Ground");

  // The key is unchanged, so this refresh must do nothing; the count of ready lines stays at
  // three.
  standby::refresh_fallbacks(rig.ctx);
  rig.run_until(10s);
  EXPECT_EQ(ready_lines(), 3U);

  // The station is changed in all three replies, so that they describe the same new controller.
  // The key then differs from the stored one and all three phrases are made again, bringing the
  // total to six.
  for (auto* reply : {&rig.calls->standby, &rig.calls->say_again, &rig.calls->say_request}) {
    (*reply)->station = "Ezeiza Tower";
  }
  standby::refresh_fallbacks(rig.ctx);
  rig.run_until(15s);
  EXPECT_EQ(ready_lines(), 6U);
  EXPECT_EQ(rig.ctx->fallback_key.peek(), "LV-ABC|Ezeiza Tower");

  // The standby call is now said from the phrase cache, without the voice.
  const int calls = rig.network->synth_calls;
  rig.script_work(20s, spoken_answer());
  rig.start_turn();
  rig.run_until(30s);
  EXPECT_EQ(rig.heard().front(), (Heard{"standby", "standby LV-ABC"}));
  EXPECT_EQ(rig.network->synth_calls, calls);
}

// Preparing phrases needs the network voice, so while it is marked down the refresh is skipped
// even though the rig also has a system voice.
TEST(StandbyFallbacks, NothingIsPreparedWhileTheNetworkVoiceIsDown) {
  StandbyRig rig(/*with_system=*/true);
  rig.ctx->pipeline->voice->outage.mark_down(rig.clock.now());
  standby::refresh_fallbacks(rig.ctx);
  rig.run_until(5s);
  EXPECT_EQ(rig.lines("fallback phrase ready"), 0U);
  // The key must not be stored either. If it were, the next refresh for the same call sign and
  // station would be taken as done and the phrases would stay missing.
  EXPECT_EQ(rig.ctx->fallback_key.peek(), "");
}

// No refresh is asked for here: a good answer starts the preparation by itself. The second answer
// finds the same key, so three ready lines are expected and not six.
TEST(StandbyFallbacks, TwoGoodAnswersStartOnePreparation) {
  StandbyRig rig;
  rig.script_work(1s, spoken_answer());
  rig.start_turn();
  rig.run_until(5s);
  rig.start_turn();
  rig.run_until(10s);
  EXPECT_EQ(rig.heard().size(), 2U);
  EXPECT_EQ(rig.lines("fallback phrase ready"), 3U);
}

// ---- following up an answer ---------------------------------------------------------------

// A delivered answer first releases the follow-up of the last instruction;
// when the answer is itself an instruction the aeroplane must carry out
// (hold position, a heading, a hold at a known fix, an orbit), it is
// followed up afresh from the controller's latest sample.
TEST(StandbyFollowUp, AnAnswerThatIsAnInstructionIsFollowedUp) {
  struct Row {
    const char* template_id;
    atc::TextMap readback;
    // None means that the old follow-up is released and no new one takes its place. Where one is
    // expected, the numbers after the kind are the heading, the latitude and the longitude, and
    // those the kind does not use stay zero.
    std::optional<Expectation> want;
  };
  // The expectation is built from the readback values: "090" becomes 90.0, and ROSAR is looked up
  // as -34.5, -58.25. A fix that cannot be found or a heading that is not a number gives nothing
  // to check, so the answer is spoken without a follow-up.
  const std::vector<Row> rows = {
      {"hold-position", {}, Expectation{Expectation::Kind::HoldPosition, 0, 0, 0}},
      {"heading-instruction", {{"heading", "090"}}, Expectation{Expectation::Kind::Heading, 90.0, 0, 0}},
      {"holding-instruction", {{"navaid", "ROSAR"}, {"course", "230"}},
       Expectation{Expectation::Kind::HoldAt, 0, -34.5, -58.25}},
      {"orbit-instruction", {}, Expectation{Expectation::Kind::Orbit, 0, 0, 0}},
      // Said, but nothing to check it against.
      {"holding-instruction", {{"navaid", "NOWHERE"}}, std::nullopt},
      {"heading-instruction", {{"heading", "east"}}, std::nullopt},
      {"taxi-clearance", {{"runway", "23"}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.template_id) + " " + (row.readback.empty() ? "" : row.readback.begin()->second));
    StandbyRig rig;
    // An earlier instruction is left pending on purpose, so that each row can show it being
    // released, whatever the new answer turns out to be.
    rig.ctx->proactive->follow_up.with([](std::optional<PendingFollowUp>& f) {
      f = PendingFollowUp{};
      f->response = testing::standby_call("hold-position");
    });
    TurnAnswer answer = spoken_answer();
    // A reference into the answer, so these edits have to come before script_work is given it.
    auto& a = std::get<turn::Answer>(answer);
    a.template_id = row.template_id;
    a.decision = testing::standby_call(std::string(row.template_id), "LV-ABC", "Tower");
    a.decision->readback = row.readback;
    rig.script_work(1s, answer);
    rig.start_turn();
    rig.run_until(5s);
    EXPECT_EQ(rig.lines("follow-up released"), 1U);
    const auto follow_up = rig.ctx->proactive->follow_up.peek();
    if (row.want) {
      ASSERT_TRUE(follow_up);
      EXPECT_EQ(follow_up->expectation, *row.want);
      EXPECT_EQ(follow_up->response.template_id, row.template_id);
      // The time of the controller's latest sample in seconds, 43,200 being 12 hours. Together
      // with the zero reminders it shows that the follow-up starts anew and inherits nothing from
      // the one released.
      EXPECT_EQ(follow_up->reference_s, 43'200.0);
      EXPECT_EQ(follow_up->reminders, 0U);
    } else {
      EXPECT_FALSE(follow_up);
    }
  }
}

// ---- the outage watch ------------------------------------------------------------------

TEST(StandbyOutage, ProbesEveryFifteenSecondsAndCallsThePilotBack) {
  // Probes fall at 15, 30 and 45 s. The first two fail and the third succeeds, which is why down_s
  // is 45 and the pilot is called between the 44 s and 46 s stops.
  StandbyRig rig;
  rig.network->checks = {false, false, true};
  // A pending follow-up from before the outage. The call back must release it, so that the pilot
  // is not reminded of an old instruction just after being asked for a new request.
  rig.ctx->proactive->follow_up.with([](std::optional<PendingFollowUp>& f) {
    f = PendingFollowUp{};
    f->response = testing::standby_call("hold-position");
    f->reference_s = 10.0;
  });
  standby::start_outage_watch(rig.ctx, Ch::Com1);
  standby::start_outage_watch(rig.ctx, Ch::Com1);  // a second failed turn starts no second watch
  rig.run_until(14s);
  EXPECT_EQ(rig.lines("watching for speech to come back"), 1U);
  EXPECT_EQ(rig.network->check_calls, 0);
  rig.run_until(16s);
  EXPECT_EQ(rig.network->check_calls, 1);
  EXPECT_EQ(rig.lines("speech still unreachable"), 1U);
  rig.run_until(31s);
  EXPECT_EQ(rig.lines("speech still unreachable"), 2U);
  rig.run_until(44s);
  EXPECT_TRUE(rig.heard().empty());
  rig.run_until(46s);
  const auto back = rig.fields_of("speech is reachable again — calling the pilot back");
  ASSERT_EQ(back.size(), 1U);
  EXPECT_EQ(testing::field_of(back[0], "down_s"), "45");
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"standby", "say-request LV-ABC"}}));
  // The flag that bars a second watch has to be cleared when this one ends, or a later outage
  // could not be watched.
  EXPECT_FALSE(rig.ctx->outage_watch.load());
  EXPECT_FALSE(rig.ctx->proactive->follow_up.peek());
  EXPECT_EQ(rig.lines("follow-up released"), 1U);
  // Five more probes would fit before 120 s if the watch went on. The count staying at three shows
  // that it stopped.
  rig.run_until(120s);
  EXPECT_EQ(rig.network->check_calls, 3);
}

TEST(StandbyOutage, ProbesCountFromTheEndOfTheLastProbe) {
  StandbyRig rig;
  rig.network->checks = {false, true};
  // With a probe that hangs, the first one runs from 15 s to 18 s, and the next is due 15 s after
  // that, at 33 s. A fixed 15 s beat would probe at 30 s and already fail the check at 32 s.
  rig.network->check_hangs = true;  // each probe runs to its 3 s limit
  standby::start_outage_watch(rig.ctx, Ch::Com1);
  rig.run_until(15s + 10ms);
  EXPECT_EQ(rig.network->check_calls, 1);
  rig.run_until(32s);  // 15 + 3 + 15 = 33
  EXPECT_EQ(rig.network->check_calls, 1);
  rig.run_until(34s);
  EXPECT_EQ(rig.network->check_calls, 2);
}

// The probe at 15 s fails, then a turn started at 20 s succeeds at about 21 s. That success is
// itself proof that speech is back, so the watch ends and the pilot gets the answer without a
// say-request call.
TEST(StandbyOutage, ASucceedingTurnEndsTheWatchWithoutACallBack) {
  StandbyRig rig;
  rig.network->checks = {false};
  standby::start_outage_watch(rig.ctx, Ch::Com1);
  rig.run_until(20s);
  rig.script_work(1s, spoken_answer());
  rig.start_turn();
  rig.run_until(25s);
  // Already logged by 25 s, before the next probe would be due at 30 s, so the watch is ended by
  // the turn and not noticed at its next wake-up.
  EXPECT_EQ(rig.lines("a turn succeeded — the outage is over"), 1U);
  rig.run_until(200s);
  EXPECT_EQ(rig.network->check_calls, 1);
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"controller", kSaid}}));
  EXPECT_EQ(rig.lines("speech did not come back within ten minutes — no longer watching"), 0U);
}

// Ten minutes at one probe every 15 s makes 600 / 15 = 40, so the probe due at exactly 600 s is
// still made before the watch gives up. The pilot is told nothing when it does.
TEST(StandbyOutage, GivesUpAfterTenMinutes) {
  StandbyRig rig;
  rig.speech_stays_down();
  standby::start_outage_watch(rig.ctx, Ch::Com1);
  rig.run_until(599s);
  EXPECT_TRUE(rig.ctx->outage_watch.load());
  rig.run_until(700s);
  EXPECT_EQ(rig.lines("speech did not come back within ten minutes — no longer watching"), 1U);
  EXPECT_EQ(rig.network->check_calls, 40);
  EXPECT_FALSE(rig.ctx->outage_watch.load());
  EXPECT_TRUE(rig.heard().empty());
}

// The first turn fails at 9 s and the second, started at 12 s, fails at 21 s. Both failures are
// logged, but the watch begun by the first is still running when the second would start one.
TEST(StandbyOutage, SecondFailedLateTurnStartsNoSecondWatch) {
  StandbyRig rig;
  rig.speech_stays_down();
  const TurnAnswer failed = turn::Failed{"interpretation", "the language model could not be reached.", 9000};
  rig.script_work(9s, failed);
  rig.start_turn();
  rig.run_until(12s);
  rig.start_turn();
  rig.run_until(40s);
  EXPECT_EQ(rig.lines("the turn failed — the pilot is not left with silence"), 2U);
  EXPECT_EQ(rig.lines("watching for speech to come back"), 1U);
}

// ---- the waiting instruction -------------------------------------------------------------

TEST(StandbyWait, FirstCandidateThatPassesTheChecksIsSaidAndFollowedUp) {
  namespace ins = atc::instruction;
  struct Row {
    const char* name;
    // Either the candidates in order of preference, or the reason why no waiting instruction fits.
    // That reason must reach the log unchanged.
    std::expected<std::vector<Instruction>, std::string> candidates;
    // Candidates are matched by their debug text in these three lists. They separate the ways a
    // check can end: refused by the rules, not possible at this place, or ended by an exception.
    // Each has its own log line, and the search moves on to the next candidate.
    std::vector<std::string> refused;
    std::vector<std::string> impossible;
    std::vector<std::string> throwing;
    bool voice_fails;
    std::vector<Heard> heard;
    std::optional<Expectation> follow_up;
    std::size_t refusal_lines;
  };
  const Instruction hold_position = ins::HoldPosition{};
  const Instruction heading = ins::Heading{270, std::nullopt};
  // One object is used to build both holds. Each is copied out before the name is changed, so hold
  // keeps ROSAR while unknown_hold gets NOWHERE.
  ins::Holding rosar;
  rosar.navaid = "ROSAR";
  const Instruction hold = rosar;
  rosar.navaid = "NOWHERE";
  const Instruction unknown_hold = rosar;
  const Instruction orbit = ins::Circuit{ins::CircuitActionKind::Orbit, std::nullopt, ins::TurnSide::Left};
  const Instruction extend = ins::Circuit{ins::CircuitActionKind::ExtendDownwind, std::nullopt, std::nullopt};
  const auto reason = [](atc::operations::StandbyRefusal r) {
    return std::string(atc::operations::standby_refusal_text(r));
  };
  // The first candidate to pass is the only one said. In the row with three, the orbit is not
  // possible, the heading check throws and the hold is spoken. The rig voices the extended
  // downwind under the template name orbit, so that is the text expected. An instruction that ends
  // in the unable tone is not followed up, since the pilot was never given it.
  const std::vector<Row> rows = {
      {"rolling", std::unexpected(reason(atc::operations::StandbyRefusal::Rolling)), {}, {}, {}, false, {}, {}, 0},
      {"on final", std::unexpected(reason(atc::operations::StandbyRefusal::OnFinal)), {}, {}, {}, false, {}, {}, 0},
      {"stopped on the ground", std::vector{hold_position}, {}, {}, {}, false,
       {{"standby", "hold-position LV-ABC"}}, Expectation{Expectation::Kind::HoldPosition, 0, 0, 0}, 0},
      {"first refused, second taken", std::vector{hold_position, heading}, {"HoldPosition"}, {}, {}, false,
       {{"standby", "keep-heading LV-ABC"}}, Expectation{Expectation::Kind::Heading, 270.0, 0, 0}, 1},
      {"not possible here, then thrown, then a hold", std::vector{orbit, heading, hold},
       {}, {"Circuit { action: Orbit }"}, {"Heading { degrees: 270 }"}, false,
       {{"standby", "hold-at LV-ABC"}}, Expectation{Expectation::Kind::HoldAt, 0, -34.5, -58.25}, 0},
      {"a hold at an unknown fix is said, not followed", std::vector{unknown_hold}, {}, {}, {}, false,
       {{"standby", "hold-at LV-ABC"}}, {}, 0},
      {"extend downwind is said, not followed", std::vector{extend}, {}, {}, {}, false,
       {{"standby", "orbit LV-ABC"}}, {}, 0},
      {"every candidate refused", std::vector{hold_position}, {"HoldPosition"}, {}, {}, false, {}, {}, 1},
      {"cannot be voiced", std::vector{hold_position}, {}, {}, {}, true, {{"unable", ""}}, {}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StandbyRig rig;
    rig.waiting->candidates = row.candidates;
    rig.waiting->refused = row.refused;
    rig.waiting->impossible = row.impossible;
    rig.waiting->throwing = row.throwing;
    if (row.voice_fails) {
      testing::Answer refused;
      refused.error = tts::SynthesisError{tts::SynthesisError::Kind::NoCredential, 0, 0, ""};
      rig.network->script = {refused};
    }
    rig.speech_stays_down();
    {
      // The guard lives only in this block. It has to be released before wait_safely asks for the
      // same lock on this thread, or the request would be refused and the leg would be missing.
      auto guard = rig.ctx->proactive->core.lock();
      (*guard)->circuit_leg = CircuitLeg::Downwind;
    }
    rig.run(standby::wait_safely(rig.ctx, Ch::Com1));
    rig.run_until(rig.clock.now() - rig.epoch + 1s);
    // The outer optional says whether the situation was asked for at all, the inner one which leg
    // was passed along.
    EXPECT_EQ(rig.waiting->leg_seen, std::optional<std::optional<CircuitLeg>>(CircuitLeg::Downwind));
    EXPECT_EQ(rig.heard(), row.heard);
    const auto follow_up = rig.ctx->proactive->follow_up.peek();
    if (row.follow_up) {
      ASSERT_TRUE(follow_up);
      EXPECT_EQ(follow_up->expectation, *row.follow_up);
      EXPECT_EQ(follow_up->reference_s, 43'200.0);
      // The heard text is the template name followed by the call sign, so cutting it at the first
      // space gives the template that the follow-up must carry.
      EXPECT_EQ(follow_up->response.template_id, row.heard.front().text.substr(0, row.heard.front().text.find(' ')));
      EXPECT_EQ(rig.lines("following the instruction up until it is complied with"), 1U);
    } else {
      EXPECT_FALSE(follow_up);
    }
    if (!row.candidates) {
      const auto none = rig.fields_of("no instruction to wait with");
      ASSERT_EQ(none.size(), 1U);
      EXPECT_EQ(testing::field_of(none[0], "reason"), row.candidates.error());
    }
    EXPECT_EQ(rig.lines("candidate refused by the same checks an instructor's request meets"), row.refusal_lines);
    EXPECT_EQ(rig.lines("candidate not possible here"), row.impossible.size());
    EXPECT_EQ(rig.lines("candidate could not be checked"), row.throwing.size());
    // A candidate that was chosen but could not be voiced still counts: the unable tone is in
    // heard, and the log line about waiting is expected for it too.
    const bool chosen = !row.heard.empty();
    EXPECT_EQ(rig.lines("making the aeroplane wait safely while the controller cannot answer"), chosen ? 1U : 0U);
    // Whatever was found, the outage watch starts.
    EXPECT_TRUE(rig.ctx->outage_watch.load());
    EXPECT_EQ(rig.lines("watching for speech to come back"), 1U);
  }
}

// Having no situation is different from having no fitting instruction. The search stops earlier,
// so no reason is logged, but speech is still down and the watch must start.
TEST(StandbyWait, NoSituationStillStartsTheWatch) {
  StandbyRig rig;
  rig.waiting->situation.reset();
  rig.run(standby::wait_safely(rig.ctx, Ch::Com1));
  EXPECT_TRUE(rig.heard().empty());
  EXPECT_EQ(rig.lines("no instruction to wait with"), 0U);
  EXPECT_TRUE(rig.ctx->outage_watch.load());
}

TEST(StandbyWait, RefusedProactiveLockCountsAsNoCircuitLeg) {
  StandbyRig rig;
  // Held for the whole test, so the request inside wait_safely is refused and logged as an error
  // instead of blocking the thread on itself.
  auto held = rig.ctx->proactive->core.lock();  // this thread runs the turn: the lock is asked for again
  ASSERT_TRUE(held);
  (*held)->circuit_leg = CircuitLeg::Base;
  rig.run(standby::wait_safely(rig.ctx, Ch::Com1));
  ASSERT_TRUE(rig.waiting->leg_seen);
  // The situation was asked for, but with no leg: Base, set above, must not get through, because
  // it could not be read under the lock.
  EXPECT_EQ(*rig.waiting->leg_seen, std::nullopt);
  EXPECT_EQ(rig.log.count(logging::Level::error, "a thread asked for a lock it is already holding"), 1U);
  EXPECT_TRUE(rig.ctx->outage_watch.load());
}

// The standby comes at 6 s and the failure at 12 s. The failed late turn then speaks a second
// time, now with an instruction instead of an answer, and starts the watch.
TEST(StandbyWait, FailedLateTurnMakesTheAeroplaneWaitAfterTheStandby) {
  StandbyRig rig;
  rig.waiting->candidates = std::vector<Instruction>{atc::instruction::HoldPosition{}};
  rig.speech_stays_down();
  rig.script_work(12s, TurnAnswer{turn::Failed{"synthesis", "every voice failed.", 12'000}});
  rig.start_turn();
  rig.run_until(12s);
  rig.run_until_heard(2, 10s);
  EXPECT_EQ(rig.heard(), (std::vector<Heard>{{"standby", "standby LV-ABC"}, {"standby", "hold-position LV-ABC"}}));
  EXPECT_TRUE(rig.ctx->outage_watch.load());
}

// Instruction checks whose context check goes on only when the test opens
// its gate, and says when it has begun and ended.
struct SlowContextCheck final : WaitInstructions {
  // Guards begun and ended, which the pool's thread writes and the test's thread reads.
  std::mutex mutex;
  std::condition_variable changed;
  bool begun = false;
  bool ended = false;
  avrel::core::test::Gate gate;

  std::optional<StandbySituation> standby_situation(std::optional<CircuitLeg>) override { return StandbySituation{}; }
  std::expected<std::vector<Instruction>, std::string> standby_instructions(const StandbySituation&) override {
    return std::vector<Instruction>{atc::instruction::HoldPosition{}};
  }
  std::expected<ControllerContext, std::string> controller_context(const Instruction&) override {
    {
      std::lock_guard lock(mutex);
      begun = true;
    }
    // Wakes the test, which must not start the shutdown before the check is really running.
    changed.notify_all();
    // Waits for the gate without holding the mutex. Holding it would keep the test from seeing
    // begun, and since the test opens the gate only later, both would wait for each other.
    gate.pass();
    {
      std::lock_guard lock(mutex);
      ended = true;
    }
    // Ending in an error leaves nothing to say, so the outcome after the gate opens needs no voice
    // or radio.
    return std::unexpected(std::string("there is no tower here."));
  }
  responder::FlightSnapshot flight_snapshot() override { return {}; }
  std::expected<atc::ControllerResponse, InstructionRefusal> check_and_render(const Instruction&,
                                                                              const ControllerContext&,
                                                                              const responder::FlightSnapshot&) override {
    return std::unexpected(InstructionRefusal{"the aeroplane is airborne", atc::instruction::RefusalCode::Airborne});
  }
  std::optional<PlaceDistance> distance_to_place(std::string_view) override { return std::nullopt; }
};

// The core shut down while a waiting instruction's check runs: the check
// runs on the runtime's own pool, whose shutdown waits for it, and the
// runtime destroyed afterwards is not touched by its answer.
TEST(StandbyWait, TheRuntimeEndsOnlyAfterACheckInFlight) {
  auto rt = runtime::Runtime::build(2);
  ASSERT_TRUE(rt) << rt.error();
  audio::ManualClock clock;
  asio::thread_pool disk{1};
  auto waiting = std::make_shared<SlowContextCheck>();
  {
    // Built in its own block and moved into the coroutine, so the test keeps no owner of the
    // context. It does keep waiting, in order to read the flags once the turn is gone.
    auto ctx = std::make_shared<TurnContext>();
    auto turn = std::make_shared<TurnPipeline>(7);
    turn->voice =
        std::make_shared<Pipeline>(std::make_shared<testing::ScriptedVoice>("openai", clock), clock, disk.get_executor());
    ctx->pipeline = turn;
    ctx->waiting = waiting;
    ctx->executor = (*rt)->executor();
    // A plain pointer into the runtime, so the context does not keep the pool alive. This is why
    // the runtime must wait for the check before it is destroyed.
    ctx->blocking = &(*rt)->blocking();
    runtime::spawn((*rt)->executor(), standby::wait_safely(std::move(ctx), Ch::Com1));
  }
  {
    std::unique_lock lock(waiting->mutex);
    // Without this wait the shutdown could run before the check had begun, and there would be no
    // job in flight to wait for.
    ASSERT_TRUE(waiting->changed.wait_for(lock, 30s, [&] { return waiting->begun; }));
  }
  // The check ends only once the shutdown waits for the pool's jobs.
  bool ended_at_return = false;
  {
    // The callback notes whether the check had ended by the time the shutdown returned. Reading
    // the flag later would prove nothing, since the check could have finished in between.
    avrel::core::test::ShutdownInFlight shutdown(**rt, 30s, [&] {
      std::lock_guard lock(waiting->mutex);
      ended_at_return = waiting->ended;
    });
    // The order matters: the shutdown must be seen waiting while the gate is still closed, because
    // only then does opening it show that the shutdown was held up by the check.
    EXPECT_TRUE(shutdown.waiting_for_jobs());
    waiting->gate.open();
    EXPECT_TRUE(shutdown.settled());
  }
  EXPECT_TRUE(ended_at_return) << "the shutdown did not wait for the check";
  rt->reset();
  disk.join();
}

// The real controller at San Fernando (runway 05/23, tower 120.300): a
// failed late turn makes the aeroplane wait by the circuit leg it is on.
class StandbySadfSettings final : public responder::ResponderSettings {
 public:
  // Answers each lookup with an empty value, so the test sets no preferences of its own.
  std::string get_value(std::string_view) const override { return {}; }
};

TEST(StandbyWait, TheRealControllerMakesTheAeroplaneWaitByItsLeg) {
  auto loaded = responder::load_navigation_data(AVREL_SADF_ROOT, false, responder::StationMemories{},
                                                std::make_shared<StandbySadfSettings>());
  ASSERT_TRUE(loaded) << loaded.error();
  // One controller serves both rows while each row gets a new rig. The aeroplane's state stays the
  // same, and only the circuit leg differs.
  std::shared_ptr<responder::AtcResponder> controller = std::move(*loaded);
  responder::FlightSnapshot s;
  s.position = responder::SnapshotPosition{-34.43, -58.62};
  s.magnetic_variation_deg = -8.0;
  s.altitude_ft = 1100.0;
  s.height_agl_ft = 1000.0;
  s.heading_deg = 50.0;
  s.groundspeed_kt = 90.0;
  s.callsign = "LV-ABC";
  s.com1_khz = 120'300;
  s.zulu_time_s = 43'200.0;
  s.on_ground = false;
  // The sample has to be taken in before the station is asked for: COM1 at 120,300 kHz is what
  // selects the tower, and the check below stops the test early if the data does not resolve it.
  responder::follow_sim_state(*controller, s);
  ASSERT_EQ(responder::station_on_com1(*controller), "San Fernando Tower");

  struct Row {
    const char* name;
    CircuitLeg leg;
    std::string said;  // the template said, or none
  };
  // The same failure on two legs: downwind can be extended, so a second call follows the standby,
  // while on final nothing more is said and the reason is logged.
  for (const Row& row : {Row{"downwind", CircuitLeg::Downwind, "extend-downwind"}, Row{"final", CircuitLeg::Final, ""}}) {
    SCOPED_TRACE(row.name);
    StandbyRig rig;
    // The rig's scripted replies and checks are replaced by those of the real controller. The
    // voice and the clock remain the rig's.
    rig.ctx->calls = responder_calls(controller);
    rig.ctx->waiting = wait_instructions(controller);
    {
      auto guard = rig.ctx->proactive->core.lock();
      (*guard)->circuit_leg = row.leg;
    }
    rig.speech_stays_down();
    rig.script_work(12s, TurnAnswer{turn::Failed{"synthesis", "every voice failed.", 12'000}});
    rig.start_turn();
    rig.run_until(12s);
    // Runs until the expected number of calls is heard, within 10 s. The extra second after it
    // gives an unwanted further call the chance to appear.
    rig.run_until_heard(row.said.empty() ? 1 : 2, 10s);
    rig.run_until(rig.clock.now() - rig.epoch + 1s);
    const auto heard = rig.heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard.front().text.substr(0, heard.front().text.find(' ')), "standby");
    if (row.said.empty()) {
      EXPECT_EQ(heard.size(), 1U);
      const auto none = rig.fields_of("no instruction to wait with");
      ASSERT_EQ(none.size(), 1U);
      EXPECT_EQ(testing::field_of(none[0], "reason"), "on final — the approach is left alone");
    } else {
      ASSERT_EQ(heard.size(), 2U);
      EXPECT_EQ(heard[1].speaker, "standby");
      EXPECT_EQ(heard[1].text.substr(0, heard[1].text.find(' ')), row.said);
      const auto chosen = rig.fields_of("making the aeroplane wait safely while the controller cannot answer");
      ASSERT_EQ(chosen.size(), 1U);
      EXPECT_EQ(testing::field_of(chosen[0], "instruction"), "Circuit { action: ExtendDownwind }");
      EXPECT_FALSE(rig.ctx->proactive->follow_up.peek());  // extending downwind is not followed up
    }
    EXPECT_TRUE(rig.ctx->outage_watch.load());
  }
}

// These exact strings appear in the log, and the waiting tests match their candidates by them, so
// a change of format shows up there too.
TEST(StandbyDebugText, NamesTheKindAndItsFields) {
  namespace ins = atc::instruction;
  ins::Holding rosar;
  rosar.navaid = "ROSAR";
  // Fields that are not set are left out altogether, and a kind without fields is just its name,
  // as with HoldPosition.
  EXPECT_EQ(debug_text(rosar), "Holding { navaid: \"ROSAR\" }");
  EXPECT_EQ(debug_text(ins::Heading{95, std::nullopt}), "Heading { degrees: 95 }");
  EXPECT_EQ(debug_text(ins::Circuit{ins::CircuitActionKind::ExtendDownwind, std::nullopt, std::nullopt}),
            "Circuit { action: ExtendDownwind }");
  EXPECT_EQ(debug_text(ins::HoldPosition{}), "HoldPosition");
  // Expectation values are printed with at least one decimal, -34.0 and 270.0, whereas the degrees
  // of a Heading instruction are printed whole, as 95.
  EXPECT_EQ(debug_text(Expectation{Expectation::Kind::HoldAt, 0, -34.0, -58.25}),
            "HoldAt { fix: Position { latitude_deg: -34.0, longitude_deg: -58.25 } }");
  EXPECT_EQ(debug_text(Expectation{Expectation::Kind::Heading, 270, 0, 0}), "Heading { heading_mag_deg: 270.0 }");
}

}  // namespace
}  // namespace avrel::core
