// The transit calls against the local EFB stand-in: the plan and run fetches
// with their id checks, what a run read back is judged to be, and the PUT of
// a run with its size cap, its own time limit and the service's refusals.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/efb/client.hpp"
#include "avrel/efb/transit_endpoints.hpp"
#include "avrel/efb/transit_plan.hpp"
#include "efb_standin_fixture.hpp"

namespace efb = avrel::efb;
namespace client = avrel::efb::client;
namespace tr = avrel::efb::transit_run;
using efb::EfbError;
using efb::EfbErrorKind;
using Verdict = tr::RemoteRunVerdict;

namespace {

using avrel::test::run_coroutine;
using avrel::test::efb_standin;

// Builds a fresh run from fixed facts and a fixed start time, so two runs with the same ids
// compare equal. The id is not checked here, which lets a test hand a bad one to the sending call.
tr::TransitRun transit_sample_run(const std::string& id, const std::string& plan_id) {
  tr::PlanFacts facts;
  facts.plan_id = plan_id;
  facts.plan_name = "LEMD → LEBL";
  facts.registration = "EC-ABC";
  facts.step_ids = {"st-1", "st-2"};
  return tr::new_run(id, facts, "2026-03-01T10:00:00.000Z");
}

std::string transit_run_json(const tr::TransitRun& run) {
  std::string text;
  tr::write_run(run, text);
  return text;
}

class TransitOnStandIn : public avrel::test::EfbStandInTest {};

// The script is keyed by the path without the id, and its outer array lists the answers to give.
// The fetch returns what stood under "data", ready for parse_plan. The plan sent has no name of
// its own; parse_plan makes "LEMD → LEBL" from departure and destination.
TEST_F(TransitOnStandIn, PlanFetchReturnsTheDataForThePlanReader) {
  efb_standin().script(
      "GET /v1/transit-plans",
      R"([{"data":{"id":"plan-1","departure":"LEMD","destination":"LEBL","steps":[{"id":"st-1","action":{"kind":"phase","phase":"taxiAndTakeoff"}}]}}])");
  auto data = run_coroutine(client::fetch_transit_plan(c(), "plan-1"));
  ASSERT_TRUE(data) << efb::describe_error(data.error());
  auto plan = efb::transit_plan::parse_plan(*data);
  ASSERT_TRUE(plan) << plan.error().reason;
  EXPECT_EQ(plan->id, "plan-1");
  EXPECT_EQ(plan->name, "LEMD → LEBL");
  ASSERT_EQ(plan->steps.size(), 1U);
  const auto log = requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0]["method"], "GET");
  EXPECT_EQ(log[0]["target"], "/v1/transit-plans/plan-1");
}

// An id becomes part of the request path, so a slash, blank or question mark in it could change
// the target. All three calls check it before sending, which the empty request log at the end
// confirms. "ab" and "-plan" show that allowed characters alone are not enough.
TEST_F(TransitOnStandIn, IdsThatAreNotRecordIdsAreRefusedWithoutARequest) {
  for (const std::string id : {"../etc", "ab", "", "-plan", "plan/1", "plan 1", "plan?x=1"}) {
    auto plan = run_coroutine(client::fetch_transit_plan(c(), id));
    ASSERT_FALSE(plan) << id;
    EXPECT_EQ(plan.error(), EfbError::request_refused(id + " is not a record id")) << id;
    auto run = run_coroutine(client::fetch_transit_run(c(), id));
    ASSERT_FALSE(run) << id;
    EXPECT_EQ(run.error(), EfbError::request_refused(id + " is not a record id")) << id;
    auto sent = run_coroutine(client::send_transit_run(c(), transit_sample_run(id, "plan-1")));
    ASSERT_FALSE(sent) << id;
    EXPECT_EQ(sent.error(), EfbError::request_refused(id + " is not a record id")) << id;
  }
  EXPECT_EQ(requests().size(), 0U);
}

// A record that parses is still refused if its schema is not 1 or if it carries another id than
// the one asked for: run-2 in answer to run-1 must not be taken for it.
TEST_F(TransitOnStandIn, RunFetchReadsTheRecordAndRefusesWhatItCannotUse) {
  const tr::TransitRun good = transit_sample_run("run-1", "plan-1");
  // The bad records are made by editing a good one, so each has a single fault and the refusal can
  // come from nothing else.
  auto with_schema_2 = nlohmann::json::parse(transit_run_json(good));
  with_schema_2["schema"] = 2;
  auto without_plan = nlohmann::json::parse(transit_run_json(good));
  without_plan.erase("planId");
  struct Row {
    std::string data;
    std::optional<std::string> refusal;  // the UnreadableAnswer text; none: read
  };
  const std::vector<Row> rows = {
      {transit_run_json(good), std::nullopt},
      {with_schema_2.dump(), "run schema 2 is not 1"},
      {transit_run_json(transit_sample_run("run-2", "plan-1")), "run id run-2 is not run-1"},
  };
  for (const auto& row : rows) {
    // One answer is scripted per row and used by the one fetch that follows.
    efb_standin().script("GET /v1/transit-runs", R"([{"data":)" + row.data + "}]");
    auto got = run_coroutine(client::fetch_transit_run(c(), "run-1"));
    if (row.refusal) {
      ASSERT_FALSE(got) << row.data;
      EXPECT_EQ(got.error(), EfbError::unreadable(*row.refusal));
    } else {
      ASSERT_TRUE(got) << efb::describe_error(got.error());
      EXPECT_EQ(*got, good);
    }
  }
  // A record without its plan gives the reader's missing-field message.
  efb_standin().script("GET /v1/transit-runs", R"([{"data":)" + without_plan.dump() + "}]");
  auto missing = run_coroutine(client::fetch_transit_run(c(), "run-1"));
  ASSERT_FALSE(missing);
  // Here the kind and the field's name are checked and not the full sentence, so the reader's
  // wording may change.
  EXPECT_EQ(missing.error().kind, EfbErrorKind::UnreadableAnswer);
  EXPECT_NE(missing.error().text.find("planId"), std::string::npos) << missing.error().text;
  EXPECT_EQ(requests().back()["target"], "/v1/transit-runs/run-1");
}

// A run is resumed if it was read, is in progress and belongs to the expected plan; the verdict
// then carries the run. A run that is over, missing or another plan's gives Ended with a reason. A
// rejected key or refused account gives Stop. The remaining errors give Retry, so one bad answer
// does not end a run that may still be good. A new error kind needs a row here.
TEST(TransitRunVerdict, EveryOutcomeHasItsVerdict) {
  tr::TransitRun mine = transit_sample_run("run-1", "plan-1");
  tr::TransitRun completed = mine;
  completed.status = efb::RunStatus::completed;
  tr::TransitRun aborted = mine;
  aborted.status = efb::RunStatus::aborted;
  tr::TransitRun other = transit_sample_run("run-1", "plan-2");  // in progress, but not this plan's
  const Verdict ended_other{Verdict::Kind::Ended, std::nullopt, "another plan"};
  const Verdict ended_efb{Verdict::Kind::Ended, std::nullopt, "ended on the EFB"};
  const Verdict no_run{Verdict::Kind::Ended, std::nullopt, "no such run"};
  const Verdict stop{Verdict::Kind::Stop, std::nullopt, ""};
  const Verdict retry{Verdict::Kind::Retry, std::nullopt, ""};
  struct Row {
    std::expected<tr::TransitRun, EfbError> fetched;
    Verdict expected;
  };
  const std::vector<Row> rows = {
      {mine, {Verdict::Kind::Resume, mine, ""}},
      {other, ended_other},
      {completed, ended_efb},
      {aborted, ended_efb},
      {std::unexpected(EfbError::key_rejected()), stop},
      {std::unexpected(EfbError::account_refused("suspended")), stop},
      {std::unexpected(EfbError::not_found()), no_run},
      {std::unexpected(EfbError::gone()), no_run},
      {std::unexpected(EfbError::unreachable("refused")), retry},
      {std::unexpected(EfbError::request_refused("bad")), retry},
      {std::unexpected(EfbError::too_large(1, 0)), retry},
      {std::unexpected(EfbError::unsupported_media_type()), retry},
      {std::unexpected(EfbError::rate_limited(60)), retry},
      {std::unexpected(EfbError::http(500)), retry},
      {std::unexpected(EfbError::unreadable("run schema 2 is not 1")), retry},
      {std::unexpected(EfbError::bad_session_id("x")), retry},
      {std::unexpected(EfbError::client_not_built("no key")), retry},
      {std::unexpected(EfbError::queue_not_written("full")), retry},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The row number is printed because the rows have no text of their own to tell them apart.
    EXPECT_EQ(tr::judge_remote_run(rows[i].fetched, "plan-1"), rows[i].expected) << "row " << i;
  }
}

// Joins the two halves the other tests take apart: the status on the wire becomes an error kind,
// and that becomes a verdict. For example 404 with a JSON body and 410 with an empty one both end
// as "no such run".
TEST_F(TransitOnStandIn, AnswersOverTheWireAreJudgedAsTheTransitTaskNeeds) {
  struct Row {
    std::string answer;
    Verdict::Kind kind;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {R"({"status":404,"json":{"error":"none"}})", Verdict::Kind::Ended, "no such run"},
      {R"({"status":410,"body":""})", Verdict::Kind::Ended, "no such run"},
      {R"({"status":401,"body":""})", Verdict::Kind::Stop, ""},
      {R"({"status":403,"body":""})", Verdict::Kind::Stop, ""},
      {R"({"status":500,"body":""})", Verdict::Kind::Retry, ""},
      // An answer whose run cannot be read is asked for again, not resumed.
      {R"({"data":{"id":"run-1"}})", Verdict::Kind::Retry, ""},
      {R"({"json":{"data":null}})", Verdict::Kind::Retry, ""},
  };
  for (const auto& row : rows) {
    efb_standin().script("GET /v1/transit-runs", "[" + row.answer + "]");
    auto fetched = run_coroutine(client::fetch_transit_run(c(), "run-1"));
    const Verdict v = tr::judge_remote_run(fetched, "plan-1");
    EXPECT_EQ(v.kind, row.kind) << row.answer;
    EXPECT_EQ(v.reason, row.reason) << row.answer;
  }
  // No service at all: a closed port.
  auto nowhere = client::build_http_client(client::SecretString("efb-test-key"), "http://127.0.0.1:1",
                                           dir_ / "efb-cache-2");
  // Building the client succeeds although nothing listens there, so the failure shows up at the
  // first request.
  ASSERT_TRUE(nowhere);
  // The first star opens the expected, the second the shared pointer inside it.
  auto unreachable = run_coroutine(client::fetch_transit_run(**nowhere, "run-1"));
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, EfbErrorKind::Unreachable);
  EXPECT_EQ(tr::judge_remote_run(unreachable, "plan-1").kind, Verdict::Kind::Retry);
}

TEST_F(TransitOnStandIn, RunIsSentAsJsonUnderItsId) {
  tr::TransitRun run = transit_sample_run("run-1", "plan-1");
  tr::push_line(run, {"2026-03-01T10:00:05.000Z", efb::LineSpeaker::pilot, std::nullopt, "ready to copy", "st-1"});
  // 204 (the default), and a 200 whose body is left unread: the connection
  // still serves the next request.
  efb_standin().script("PUT /v1/plugin/transit-runs", R"([{"status":204},{"json":{"data":{"ok":true}}}])");
  // The script has two answers, so the third send gets the default one. It is also the send that
  // follows the unread body, and would fail if that body were left in the way.
  for (int i = 0; i < 3; ++i) {
    auto sent = run_coroutine(client::send_transit_run(c(), run));
    ASSERT_TRUE(sent) << i << ": " << efb::describe_error(sent.error());
  }
  const auto log = requests();
  ASSERT_EQ(log.size(), 3U);
  EXPECT_EQ(log[0]["method"], "PUT");
  EXPECT_EQ(log[0]["target"], "/v1/plugin/transit-runs/run-1");
  // The line break in front ties each match to the start of a header line, so the same words
  // inside another header's value do not count.
  const std::string head = log[0]["head"];
  EXPECT_NE(head.find("\r\nContent-Type: application/json"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nAuthorization: Bearer efb-test-key"), std::string::npos) << head;
  // The request log holds bodies in base64. The JSON is then compared as parsed values, so key
  // order and spacing do not matter.
  const std::string body = avrel::test::base64_decode(log[0]["body"].get<std::string>());
  EXPECT_EQ(nlohmann::json::parse(body), nlohmann::json::parse(transit_run_json(run)));
}

// 600 lines of 300 two-byte characters make 360000 bytes of speech alone, which has to be over the
// limit for the cut to happen; the ASSERT_GT guards that if the limit is raised.
TEST_F(TransitOnStandIn, LargeRunIsCutOnACopyAndRefusalsKeepTheirSizes) {
  tr::TransitRun run = transit_sample_run("run-1", "plan-1");
  std::string spoken;
  for (int k = 0; k < 300; ++k) spoken += "ñ";  // two bytes a character
  for (int i = 0; i < 600; ++i) {
    tr::push_line(run, {"2026-03-01T10:00:05.000Z", efb::LineSpeaker::atc, "Madrid Approach", spoken, "st-1"});
  }
  ASSERT_GT(transit_run_json(run).size(), tr::sent_run_limit);
  const tr::TransitRun before = run;
  efb_standin().script("PUT /v1/plugin/transit-runs", R"([{"status":204},{"status":413,"body":""}])");
  auto sent = run_coroutine(client::send_transit_run(c(), run));
  ASSERT_TRUE(sent) << efb::describe_error(sent.error());
  EXPECT_EQ(run, before);  // the run kept in memory keeps its whole transcript
  const auto log = requests();
  ASSERT_EQ(log.size(), 1U);
  const std::string body = avrel::test::base64_decode(log[0]["body"].get<std::string>());
  EXPECT_LE(body.size(), tr::sent_run_limit);
  const auto sent_json = nlohmann::json::parse(body);
  EXPECT_LT(sent_json["transcript"].size(), 600U);
  // Lines cut from the copy are counted in transcriptDropped, so the count and the lines still
  // sent add up to the 600 pushed.
  EXPECT_EQ(sent_json["transcriptDropped"].get<std::size_t>() + sent_json["transcript"].size(), 600U);

  auto refused = run_coroutine(client::send_transit_run(c(), run));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, EfbErrorKind::TooLarge);
  // The run has not changed since the first send, so it is cut to the same length again and the
  // first body's size can stand for the refused one. The error reports what was sent, not the size
  // of the full run.
  EXPECT_EQ(refused.error().size, body.size());
  EXPECT_EQ(refused.error().limit, tr::sent_run_limit);
}

TEST_F(TransitOnStandIn, RunSendGivesUpAfterFiveSeconds) {
  // Seven seconds would pass the client's ordinary ten; a run has five.
  efb_standin().script("PUT /v1/plugin/transit-runs", R"([{"delay_ms":7000}])");
  // The answer would arrive after seven seconds, so if the run lost its own limit and fell back to
  // ten, this send would succeed and the test would fail.
  auto sent = run_coroutine(client::send_transit_run(c(), transit_sample_run("run-1", "plan-1")));
  ASSERT_FALSE(sent);
  // A timeout has the same kind as a closed port.
  EXPECT_EQ(sent.error().kind, EfbErrorKind::Unreachable);
}

}  // namespace
