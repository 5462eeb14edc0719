// The EFB client against the local EFB stand-in: what goes on the wire, every
// answer mapping, caps, paging, connection reuse, the upload and its limits,
// the cache fallback and the base-address override.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "../support/scoped_env.hpp"
#include "avrel/common/log.hpp"
#include "avrel/efb/answers.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/credentials_answer.hpp"
#include "avrel/efb/efb_cache.hpp"
#include "avrel/efb/messages_speech.hpp"
#include "efb_standin_fixture.hpp"

namespace efb = avrel::efb;
namespace client = avrel::efb::client;
namespace logging = avrel::common::logging;
using efb::EfbError;
using efb::EfbErrorKind;
using nlohmann::json;

namespace {

using avrel::test::run_coroutine;
using avrel::test::ScopedEnv;
using avrel::test::efb_standin;

class EfbOnStandIn : public avrel::test::EfbStandInTest {};

TEST_F(EfbOnStandIn, RequestCarriesKeyAgentAndThePathAsBuilt) {
  auto me = run_coroutine(client::get_whole_body(c(), "/v1/me"));
  ASSERT_TRUE(me) << efb::describe_error(me.error());
  EXPECT_NE(me->find("Stand-in Pilot"), std::string::npos);
  auto plan = run_coroutine(client::get_json(c(), "/v1/transit-plans/abc/./../x"));
  ASSERT_TRUE(plan) << efb::describe_error(plan.error());
  const json log = requests();
  // Has to stop the test on failure, because the entries are indexed below.
  ASSERT_EQ(log.size(), 2U);
  const std::string head = log[0]["head"];
  EXPECT_EQ(log[0]["target"], "/v1/me");
  EXPECT_NE(head.find("\r\nAuthorization: Bearer efb-test-key"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nUser-Agent: AvrelATC/2.41.0-beta (+avrelatc.app)"), std::string::npos) << head;
  // A GET has no body, so it must not announce a content type; the upload test looks for the
  // opposite.
  EXPECT_EQ(head.find("Content-Type"), std::string::npos) << head;
  // "." and ".." segments reach the service unfolded.
  EXPECT_EQ(log[1]["target"], "/v1/transit-plans/abc/./../x");
}

// Runs the mapping that client_rules_test.cpp checks on error_for_answer through a real exchange,
// so that status, headers and body must all survive the way through the HTTP layer. A 413 to a GET
// has sizes of 0 because no snapshot was sent.
TEST_F(EfbOnStandIn, EveryErrorAnswerMapsToItsKind) {
  struct Row {
    std::string answer;
    EfbError expected;
  };
  auto with_status = [](EfbError e, std::uint16_t s) {
    e.http_status = s;
    return e;
  };
  const std::vector<Row> rows = {
      {R"({"status":400,"body":""})", with_status(EfbError::request_refused("400 Bad Request"), 400)},
      {R"({"status":400,"json":{"error":{"code":"bad","message":"limit too big"}}})",
       with_status(EfbError::request_refused("limit too big"), 400)},
      {R"({"status":401,"json":{"error":"rotated"}})", with_status(EfbError::key_rejected(), 401)},
      {R"({"status":403,"json":{"error":{"code":"suspended","message":"Suspended"}}})",
       with_status(EfbError::account_refused("suspended"), 403)},
      {R"({"status":403,"body":"<html>no</html>"})", with_status(EfbError::account_refused("403 Forbidden"), 403)},
      {R"({"status":404,"json":{"error":"none"}})", with_status(EfbError::not_found(), 404)},
      {R"({"status":410,"body":""})", with_status(EfbError::gone(), 410)},
      {R"({"status":413,"body":""})", with_status(EfbError::too_large(0, 0), 413)},
      {R"({"status":415,"body":""})", with_status(EfbError::unsupported_media_type(), 415)},
      {R"({"status":429,"headers":{"Retry-After":"  120  "},"body":""})",
       with_status(EfbError::rate_limited(120), 429)},
      {R"({"status":429,"headers":{"Retry-After":"Wed, 21 Oct 2026 07:28:00 GMT"},"body":""})",
       with_status(EfbError::rate_limited(60), 429)},
      {R"({"status":429,"headers":{"Retry-After":"+5"},"body":""})", with_status(EfbError::rate_limited(5), 429)},
      {R"({"status":429,"body":""})", with_status(EfbError::rate_limited(60), 429)},
      {R"({"status":500,"json":{"error":"down"}})", EfbError::http(500)},
      {R"({"status":503,"body":""})", EfbError::http(503)},
  };
  for (const auto& row : rows) {
    // Each row scripts exactly one answer and the request below uses it up, so no row affects the
    // next.
    efb_standin().script("GET /v1/me", "[" + row.answer + "]");
    auto got = run_coroutine(client::get_whole_body(c(), "/v1/me"));
    ASSERT_FALSE(got) << row.answer;
    EXPECT_EQ(got.error(), row.expected) << row.answer << " gave " << efb::describe_error(got.error());
  }
}

TEST_F(EfbOnStandIn, RedirectIsNotFollowed) {
  efb_standin().script("GET /v1/me", R"([{"status":301,"headers":{"Location":"/v1/aircraft"},"body":""}])");
  auto got = run_coroutine(client::get_whole_body(c(), "/v1/me"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), EfbError::http(301));
  // One request in the log proves that the Location header was not acted on; following it would
  // have added a second.
  EXPECT_EQ(requests().size(), 1U);
}

TEST_F(EfbOnStandIn, JsonAnswerIsCappedAtAMillionBytesAsItArrives) {
  // json_size is the size of the whole body. Fifteen chunks of 65536 bytes make 983040, so the
  // second answer passes the cap only with its last chunk, and the count has to carry over from
  // chunk to chunk.
  efb_standin().script("GET /v1/transit-runs",
                       R"([{"json_size":1000000,"chunk_bytes":65536},{"json_size":1000001,"chunk_bytes":65536}])");
  auto exact = run_coroutine(client::get_json(c(), "/v1/transit-runs/run-1"));
  ASSERT_TRUE(exact) << efb::describe_error(exact.error());
  // The envelope {"data":""} takes 11 of the 1000000 bytes, which leaves a string of 999989.
  EXPECT_EQ(exact->as_string().size(), 1000000U - 11U);
  auto over = run_coroutine(client::get_json(c(), "/v1/transit-runs/run-1"));
  ASSERT_FALSE(over);
  EXPECT_EQ(efb::describe_error(over.error()),
            "the Orvane EFB answered something this client could not read: the answer is larger than 1000000 bytes");
}

// The body of 300000 bytes would need five chunks but breaks off early. That counts as a failed
// connection, not as an unreadable answer, even though a status had already arrived.
TEST_F(EfbOnStandIn, JsonAnswerCutOffMidBodyIsUnreachable) {
  efb_standin().script("GET /v1/transit-runs", R"([{"json_size":300000,"chunk_bytes":65536,"break_after":2}])");
  auto got = run_coroutine(client::get_json(c(), "/v1/transit-runs/run-1"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, EfbErrorKind::Unreachable) << efb::describe_error(got.error());
}

// A null data field and a missing one are the same failure with the same text. The second answer
// holds a valid envelope followed by a stray "x", which fails in parsing instead, so its text is
// not pinned here.
TEST_F(EfbOnStandIn, JsonAnswerNeedsAReadableEnvelopeWithData) {
  efb_standin().script("GET /v1/transit-plans", R"([{"json":{"data":null}},{"body":"{\"data\":1} x"},{"json":{}}])");
  for (int i = 0; i < 3; ++i) {
    auto got = run_coroutine(client::get_json(c(), "/v1/transit-plans/plan-1"));
    ASSERT_FALSE(got) << i;
    EXPECT_EQ(got.error().kind, EfbErrorKind::UnreadableAnswer) << i;
    if (i != 1) {
      EXPECT_EQ(got.error().text, "the response carried no data") << i;
    }
  }
}

TEST_F(EfbOnStandIn, FleetWithOneBadElementKeepsTheGoodOnesAndWarnsOnce) {
  efb_standin().list("/v1/aircraft", R"({"count":2500,"bad":[1234],"page_size":250})");
  logging::Capture capture;
  auto fleet = run_coroutine(client::list_all<efb::Aircraft>(c(), "/v1/aircraft", efb::aircraft_from_value));
  ASSERT_TRUE(fleet) << efb::describe_error(fleet.error());
  ASSERT_EQ(fleet->size(), 2499U);
  EXPECT_EQ(fleet->front().id, "ac-0");
  EXPECT_EQ((*fleet)[1233].id, "ac-1233");
  // The list closes up over the skipped record, so from here on positions and ids differ by one.
  EXPECT_EQ((*fleet)[1234].id, "ac-1235");
  std::vector<logging::CapturedEvent> warnings;
  for (const auto& e : capture.events()) {
    if (e.level == logging::Level::warn) warnings.push_back(e);
  }
  // Also shows that reaching the end on exactly the tenth page does not bring the warning about
  // unfinished paging.
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0].message, "skipped one record of an Orvane EFB list that could not be read");
  EXPECT_NE(warnings[0].fields.find("path=/v1/aircraft"), std::string::npos) << warnings[0].fields;
  // The index counts within the page: record 1234 is on the fifth page, which starts at 1000,
  // hence 234.
  EXPECT_NE(warnings[0].fields.find("index=234"), std::string::npos) << warnings[0].fields;
  const json log = requests();
  ASSERT_EQ(log.size(), 10U);
  EXPECT_EQ(log[0]["target"], "/v1/aircraft?limit=200");
  EXPECT_EQ(log[1]["target"], "/v1/aircraft?limit=200&cursor=250");
}

// Ten pages of 200 give 2000 of the 2500 records. Stopping there is a success with a warning, so a
// caller that needs the full list cannot tell from the result alone.
TEST_F(EfbOnStandIn, ListingTakesTenPagesAtMost) {
  efb_standin().list("/v1/aircraft", R"({"count":2500})");
  logging::Capture capture;
  auto fleet = run_coroutine(client::list_all<efb::Aircraft>(c(), "/v1/aircraft", efb::aircraft_from_value));
  ASSERT_TRUE(fleet);
  EXPECT_EQ(fleet->size(), 2000U);
  EXPECT_EQ(capture.count(logging::Level::warn, "the Orvane EFB is still paging; taking what has arrived"), 1U);
  EXPECT_EQ(requests().size(), 10U);
}

TEST_F(EfbOnStandIn, ListingEndsOnAnEmptyCursorAndFailsWhole) {
  // An empty nextCursor ends the listing like an absent one; taking it for a real cursor would ask
  // for another page.
  efb_standin().script("GET /v1/flight-plans", R"([{"json":{"data":[{"id":"fp-9"}],"page":{"nextCursor":""}}}])");
  auto plans = run_coroutine(client::list_all<efb::FlightPlan>(c(), "/v1/flight-plans", efb::flight_plan_from_value));
  ASSERT_TRUE(plans);
  ASSERT_EQ(plans->size(), 1U);
  EXPECT_EQ(plans->front().id, "fp-9");

  efb_standin().reset();
  efb_standin().list("/v1/aircraft", R"({"count":1000})");
  // The two empty entries let the ordinary list pages through, and the third request gets the 502.
  // The 400 records read by then are dropped: the caller gets the error, not a shortened list.
  efb_standin().script("GET /v1/aircraft", R"([{},{},{"status":502,"body":""}])");
  auto fleet = run_coroutine(client::list_all<efb::Aircraft>(c(), "/v1/aircraft", efb::aircraft_from_value));
  ASSERT_FALSE(fleet);
  EXPECT_EQ(fleet.error(), EfbError::http(502));

  // The envelope is readable but data is an object, not an array. Unlike one bad element, this
  // fails the listing.
  efb_standin().script("GET /v1/aircraft", R"([{"json":{"data":{"id":"x"}}}])");
  auto not_a_list = run_coroutine(client::list_all<efb::Aircraft>(c(), "/v1/aircraft", efb::aircraft_from_value));
  ASSERT_FALSE(not_a_list);
  EXPECT_EQ(not_a_list.error().kind, EfbErrorKind::UnreadableAnswer);
}

// Each call goes through run_coroutine separately, so the open connection has to outlast the
// single call and be picked up by the next.
TEST_F(EfbOnStandIn, FiftyCallsShareOneConnection) {
  for (int i = 0; i < 50; ++i) {
    auto me = run_coroutine(client::get_whole_body(c(), "/v1/me"));
    ASSERT_TRUE(me) << i << ": " << efb::describe_error(me.error());
  }
  EXPECT_EQ(efb_standin().connections(), 1);
}

TEST_F(EfbOnStandIn, AnswerCounterCountsAnswersNotFailures) {
  // The counter belongs to no single client and other tests may have raised it, so only the
  // difference from here is compared.
  const std::uint64_t before = client::answer_count();
  efb_standin().script("GET /v1/me", R"([{"status":500,"body":""}])");
  EXPECT_FALSE(run_coroutine(client::get_whole_body(c(), "/v1/me")));
  EXPECT_TRUE(run_coroutine(client::get_whole_body(c(), "/v1/me")));
  // The 500 counts as well as the success: an answer is anything that came back with a status.
  EXPECT_EQ(client::answer_count(), before + 2);
  // Nothing listens on port 9 of the loopback here.
  auto nowhere = build("http://127.0.0.1:9");
  auto got = run_coroutine(client::get_whole_body(*nowhere, "/v1/me"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, EfbErrorKind::Unreachable);
  // No answer means no status, which lets a caller tell this apart from an error the service
  // itself reported.
  EXPECT_EQ(got.error().http_status, std::nullopt);
  EXPECT_EQ(client::answer_count(), before + 2);
}

// Fills in just enough for an upload. The id is taken unchecked, so a test can pass a bad one on
// to upload_session.
efb::session::SessionSnapshot snapshot_of(std::string id) {
  efb::session::SessionSnapshot s;
  s.session_id = std::move(id);
  s.started_at = "2026-01-01T00:00:00.000Z";
  s.plugin_version = "2.41.0-beta";
  return s;
}

// The id becomes part of the request path, so one like "../etc" has to be stopped before the path
// is used.
TEST_F(EfbOnStandIn, UploadRefusesBadIdsAndOversizedSnapshotsBeforeSending) {
  auto bad = run_coroutine(client::upload_session(c(), snapshot_of("../etc")));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), EfbError::bad_session_id("../etc"));
  auto big = snapshot_of("session-1");
  // This one field already fills the cap, and the JSON around it pushes the body over. That is why
  // the reported size is compared with "greater than" and not with an exact number.
  big.plugin_version = std::string(client::SESSION_BODY_CAP, 'v');
  auto over = run_coroutine(client::upload_session(c(), big));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, EfbErrorKind::TooLarge);
  EXPECT_GT(over.error().size, client::SESSION_BODY_CAP);
  EXPECT_EQ(over.error().limit, client::SESSION_BODY_CAP);
  EXPECT_EQ(requests().size(), 0U);
}

// The session id is the last part of the PUT path, and success takes both a good status and a
// receipt in the data field.
TEST_F(EfbOnStandIn, UploadSendsThePutAndReadsTheReceipt) {
  logging::Capture capture;
  auto stored = run_coroutine(client::upload_session(c(), snapshot_of("session-1")));
  ASSERT_TRUE(stored) << efb::describe_error(stored.error());
  EXPECT_EQ(stored->status, "stored");
  const json log = requests();
  ASSERT_EQ(log.size(), 1U);
  EXPECT_EQ(log[0]["method"], "PUT");
  EXPECT_EQ(log[0]["target"], "/v1/plugin/sessions/session-1");
  EXPECT_NE(log[0]["head"].get<std::string>().find("\r\nContent-Type: application/json"), std::string::npos);
  EXPECT_EQ(capture.count(logging::Level::info, "session snapshot stored in the Orvane EFB"), 1U);

  // Two answers for the two uploads below: a refusal by status, then a success status with nothing
  // in it.
  efb_standin().script("PUT /v1/plugin/sessions", R"([{"status":413,"body":""},{"json":{"data":null}}])");
  auto too_large = run_coroutine(client::upload_session(c(), snapshot_of("session-1")));
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().kind, EfbErrorKind::TooLarge);
  // Where a 413 to a GET reports zeros, the upload fills in the size it sent and the limit it
  // keeps to.
  EXPECT_EQ(too_large.error().limit, 512000U);
  EXPECT_GT(too_large.error().size, 0U);
  auto no_data = run_coroutine(client::upload_session(c(), snapshot_of("session-1")));
  ASSERT_FALSE(no_data);
  EXPECT_EQ(no_data.error(), EfbError::unreadable("the response carried no data"));
}

TEST_F(EfbOnStandIn, UploadGivesUpAfterFiveSeconds) {
  // Seven seconds would pass the client's ordinary ten; the upload has five.
  efb_standin().script("PUT /v1/plugin/sessions", R"([{"delay_ms":7000}])");
  auto got = run_coroutine(client::upload_session(c(), snapshot_of("session-1")));
  ASSERT_FALSE(got);
  // Running out of time has no kind of its own; it is reported like a connection that could not be
  // made.
  EXPECT_EQ(got.error().kind, EfbErrorKind::Unreachable);
}

// Goes through one cache entry's life in order: no entry, a stored one, one served in place of a
// failure, one left alone by definite answers, and a broken one. Each step relies on the file the
// step before left behind.
TEST_F(EfbOnStandIn, TransientFailuresAreCoveredByTheCacheOthersAreNot) {
  using efb::FlightPlanListRule;
  // Every call sends a new request and takes the next scripted answer. As it is passed as an
  // argument, the request is over before with_cache_fallback looks at the cache.
  auto fetch = [&] { return run_coroutine(client::list_all<efb::FlightPlan>(c(), "/v1/flight-plans", efb::flight_plan_from_value)); };
  // The time is passed in as a number, so the entry's age is exact and the test need not wait.
  const std::uint64_t t0 = 1'800'000'000;
  // No entry yet: the failure reaches the caller.
  efb_standin().script("GET /v1/flight-plans", R"([{"status":429,"body":""}])");
  auto none = efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, EfbErrorKind::RateLimited);

  // The script is spent, so this request succeeds, and the value is written to the cache with t0
  // as its time.
  auto fresh = efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0);
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(fresh->from_cache);
  ASSERT_EQ(fresh->value.size(), 1U);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "efb-cache" / "flight-plans.json"));

  logging::Capture capture;
  efb_standin().script("GET /v1/flight-plans", R"([{"status":429,"headers":{"Retry-After":"30"},"body":""}])");
  auto served = efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0 + 3600);
  ASSERT_TRUE(served) << efb::describe_error(served.error());
  EXPECT_TRUE(served->from_cache);
  // The time is that of the original read, not of the serving, so a caller can show how old the
  // data is; t0 + 3600 against t0 gives the age_s=3600 logged below.
  EXPECT_EQ(served->fetched_at, t0);
  EXPECT_EQ(served->value, fresh->value);
  const auto events = capture.events();
  ASSERT_EQ(events.size(), 1U);
  EXPECT_EQ(events[0].message, "the Orvane EFB is unreachable; serving what was read last");
  EXPECT_EQ(events[0].target, "avrel_efb::client");
  EXPECT_NE(events[0].fields.find("age_s=3600"), std::string::npos) << events[0].fields;
  // The log masks every field named "key"; the field is there all the same.
  EXPECT_NE(events[0].fields.find("key="), std::string::npos) << events[0].fields;

  // A definite answer is never covered up, and a served entry is not rewritten.
  efb_standin().script("GET /v1/flight-plans", R"([{"status":404,"body":""},{"status":401,"body":""}])");
  auto not_found = efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0 + 7200);
  ASSERT_FALSE(not_found);
  EXPECT_EQ(not_found.error().kind, EfbErrorKind::NotFound);
  auto rejected = efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0 + 7200);
  ASSERT_FALSE(rejected);
  EXPECT_EQ(rejected.error().kind, EfbErrorKind::KeyRejected);
  // Still t0 after a serving at t0 + 3600 and two failures at t0 + 7200. Writing the entry again
  // on serving would make old data look fresh.
  EXPECT_EQ(efb::efb_cache::read_flight_plans(c().cache(), "flight-plans")->at_unix_s, t0);

  // A broken entry shows whether the cache is read at all: not for a 404,
  // but for a 429 (where it counts as no entry).
  {
    std::ofstream broken(dir_ / "efb-cache" / "flight-plans.json", std::ios::trunc);
    broken << "{broken";
  }
  // Drops the events of the earlier steps, so that the counts below belong to the broken file
  // alone.
  capture.clear();
  efb_standin().script("GET /v1/flight-plans", R"([{"status":404,"body":""},{"status":429,"body":""}])");
  EXPECT_FALSE(efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0));
  // The parse message is the sign that the file was opened; its absence shows that a 404 returns
  // without touching the cache.
  EXPECT_EQ(capture.count(logging::Level::debug, "EFB cache file did not parse"), 0U);
  auto limited = efb::with_cache_fallback<FlightPlanListRule>(c().cache(), "flight-plans", fetch(), t0);
  ASSERT_FALSE(limited);
  // The caller gets the service's error, not one about the cache file.
  EXPECT_EQ(limited.error().kind, EfbErrorKind::RateLimited);
  EXPECT_EQ(capture.count(logging::Level::debug, "EFB cache file did not parse"), 1U);
}

// Takes a knowledge card through the same fallback, first with nothing to store and then with a
// file that cannot be read.
TEST_F(EfbOnStandIn, KnowledgeCardWithoutDataIsNotCachedAndABrokenFileIsAMiss) {
  efb_standin().script("GET /v1/aerodrome-knowledge", R"([{"json":{"data":null}}])");
  auto card = run_coroutine(efb::get_record<efb::KnowledgeRule>(c(), "/v1/aerodrome-knowledge/SADF"));
  ASSERT_FALSE(card);
  EXPECT_EQ(efb::describe_error(card.error()),
            "the Orvane EFB answered something this client could not read: the response carried no data");
  const std::string key = efb::cache::knowledge_key("SADF");
  // The failed result is moved in, so the checks below look at served and not at card.
  auto served = efb::with_cache_fallback<efb::KnowledgeRule>(c().cache(), key, std::move(card), 100);
  ASSERT_FALSE(served);
  EXPECT_FALSE(std::filesystem::exists(efb::cache::entry_path(c().cache(), key)));

  auto good = run_coroutine(efb::get_record<efb::KnowledgeRule>(c(), "/v1/aerodrome-knowledge/SADF"));
  ASSERT_TRUE(good) << efb::describe_error(good.error());
  EXPECT_EQ(good->ident, "SADF");
  // Storing happens inside with_cache_fallback; get_record above only fetches, which is why the
  // card is read back from the cache after this call.
  ASSERT_TRUE(efb::with_cache_fallback<efb::KnowledgeRule>(c().cache(), key, std::move(good), 100));
  EXPECT_EQ(efb::efb_cache::read_aerodromes(c().cache(), key)->value.ident, "SADF");
  {
    std::ofstream broken(efb::cache::entry_path(c().cache(), key), std::ios::trunc);
    broken << "{not json";
  }
  // The failure is made by hand, so no request is needed. An unreadable file gives no value to
  // serve, and the original error comes back unchanged.
  auto after = efb::with_cache_fallback<efb::KnowledgeRule>(c().cache(), key,
                                                            std::unexpected(EfbError::unreachable("down")), 200);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error().kind, EfbErrorKind::Unreachable);
}

// get_whole_body returns the answer as text and leaves the parsing to each reader, so this checks
// that the bodies and their readers fit together.
TEST_F(EfbOnStandIn, WholeBodyAnswersReachTheirReaders) {
  auto body = run_coroutine(client::get_whole_body(c(), "/v1/plugin/credentials"));
  ASSERT_TRUE(body);
  auto keys = client::parse_credentials(*body);
  ASSERT_TRUE(keys) << efb::describe_error(keys.error());
  ASSERT_EQ(keys->keys.size(), 1U);
  EXPECT_EQ(keys->keys.at("openai").view(), "sk-standin-openai");

  auto listed = run_coroutine(client::get_whole_body(c(), "/v1/plugin/messages", {{"limit", "10"}}));
  ASSERT_TRUE(listed);
  auto inbox = efb::messages::read_messages_answer(*listed);
  ASSERT_TRUE(inbox);
  ASSERT_EQ(inbox->messages.size(), 1U);
  // The path is built from the id in the listing just read, so the POST target checked below shows
  // that the id went the whole way round.
  auto path = efb::messages::mark_read_path(inbox->messages[0].id);
  ASSERT_TRUE(path);
  EXPECT_TRUE(run_coroutine(client::post_empty(c(), *path)));
  const json log = requests();
  EXPECT_EQ(log[1]["target"], "/v1/plugin/messages?limit=10");
  EXPECT_EQ(log[2]["method"], "POST");
  EXPECT_EQ(log[2]["target"], "/v1/plugin/messages/m-1/read");
}

TEST_F(EfbOnStandIn, NewClientTakesTheLocalOverrideAndSaysSo) {
  // Points the cache folder into the test's own directory, so the user's real one is not used.
  ScopedEnv data("APPDATA", dir_.string());
  {
    // The blank and the slash on both sides of the address test the cleaning; base_url() must
    // equal the bare address again.
    ScopedEnv url("AVREL_EFB_API_URL", " " + efb_standin().base() + "/ ");
    logging::Capture capture;
    auto built = client::new_client(client::SecretString("efb-test-key"));
    ASSERT_TRUE(built) << efb::describe_error(built.error());
    EXPECT_EQ((*built)->base_url(), efb_standin().base());
    EXPECT_EQ((*built)->cache().root(), dir_ / "AvrelATC" / "efb-cache");
    const auto events = capture.events();
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(events[0].level, logging::Level::warn);
    EXPECT_EQ(events[0].message,
              "AVREL_EFB_API_URL points the Orvane EFB client at a local server; nothing will reach the pilot's real "
              "account");
    EXPECT_NE(events[0].fields.find("url=" + efb_standin().base()), std::string::npos) << events[0].fields;
    EXPECT_TRUE(run_coroutine(client::get_whole_body(**built, "/v1/me")));
  }
  {
    // A refused override does not fail the build: the client falls back to its built-in address
    // and warns. Its base is then the real host, so neither this block nor the next sends a
    // request.
    ScopedEnv url("AVREL_EFB_API_URL", "http://[::1]:" + std::to_string(efb_standin().port()));
    logging::Capture capture;
    auto built = client::new_client(client::SecretString("efb-test-key"));
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)->base_url(), client::BUILT_IN_BASE_URL);
    EXPECT_EQ(capture.count(logging::Level::warn,
                            "AVREL_EFB_API_URL names [, which is not the Orvane EFB; using the Orvane EFB's own host "
                            "instead"),
              1U);
  }
  {
    // Unsets the variable for this block, so a value from the developer's own environment cannot
    // change the result. Using the built-in address by default logs nothing.
    ScopedEnv url("AVREL_EFB_API_URL", std::nullopt);
    logging::Capture capture;
    auto built = client::new_client(client::SecretString("efb-test-key"));
    ASSERT_TRUE(built);
    EXPECT_EQ((*built)->base_url(), client::BUILT_IN_BASE_URL);
    EXPECT_TRUE(capture.events().empty());
  }
}

// Line breaks, a zero byte and a delete character cannot stand in a header value, and a blank or
// empty key identifies nobody. All are refused while building, before a request could carry them.
TEST_F(EfbOnStandIn, KeyAHeaderCannotCarryBuildsNoClient) {
  // The length of 7 is given for the key with the zero byte, as the string would otherwise end
  // after "abc".
  for (const std::string& key :
       std::vector<std::string>{"abc\r\nX-Evil: 1", std::string("abc\0def", 7), "abc\x7f", "  ", ""}) {
    auto built = client::build_http_client(client::SecretString(key), efb_standin().base(), dir_);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().kind, EfbErrorKind::ClientNotBuilt);
    // The error text must not repeat the key, since such texts get shown and logged. An empty
    // string is found in any text, so the empty key is replaced by a character the message does
    // not contain.
    EXPECT_EQ(efb::describe_error(built.error()).find(key.empty() ? "\x01" : key), std::string::npos);
  }
  EXPECT_EQ(requests().size(), 0U);
}

}  // namespace
