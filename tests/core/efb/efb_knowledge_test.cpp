// The aerodrome knowledge: the text rules and the fact summary as tables;
// the store's fetches, blocks and nearby refresh against the EFB stand-in in
// virtual time; the readers on a store filled by hand.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "avrel/common/clock.hpp"
#include "avrel/common/log.hpp"
#include "avrel/core/efb/efb_knowledge_store.hpp"
#include "efb_link_standin.hpp"

#include "avrel/core/efb/efb_knowledge.hpp"
#include "avrel/efb/knowledge.hpp"

namespace {

namespace text = avrel::core::text;
namespace ek = avrel::core::efb_knowledge;
using ek::FrequencyKind;

// Runs of spaces, tabs and newlines shrink to one space, the ends are trimmed, and guillemets turn
// into plain double quotes. Blank text comes out empty.
TEST(KnowledgeText, CleanText) {
  struct Row {
    const char* in;
    const char* out;
  };
  // The guillemets are written as UTF-8 bytes in separate literals: a hex escape takes in every
  // hex digit that follows, so the c of cita would otherwise become part of it.
  const Row rows[] = {{"  a \t b\n\nc  ", "a b c"}, {"\xC2\xAB" "cita" "\xC2\xBB", "\"cita\""}, {"", ""}, {"   ", ""},
                      {"ñandú  sur", "ñandú sur"}};
  for (const auto& r : rows) EXPECT_EQ(text::clean_text(r.in), r.out) << r.in;
}

// The limit counts characters and includes the ellipsis, so 24 leaves 23 characters of text. The
// cut moves back to a space when that space lies past half the limit; otherwise the word is split.
// A limit of 0 still gives the ellipsis, one character more than asked.
TEST(KnowledgeText, TruncateWithEllipsis) {
  struct Row {
    std::string in;
    std::size_t max;
    std::string out;
  };
  const std::vector<Row> rows = {
      {"short", 10, "short"},
      {"exactly", 7, "exactly"},
      {"abcdefghij", 0, "…"},
      {"abcdefghijklmnopqrstuvwxyz0123", 24, "abcdefghijklmnopqrstuvw…"},  // 30 characters, no space
      {"abcdefghijklm opqrstuvwxyz0123", 24, "abcdefghijklm…"},             // the space at index 13, above 12
      {"abcdefghijkl nopqrstuvwxyz0123", 24, "abcdefghijkl nopqrstuvw…"},   // the space at index 12: not above 12
      {"ñññññññññññññññññññññññññññññ", 5, "ññññ…"},                       // characters, not bytes
  };
  for (const auto& r : rows) EXPECT_EQ(text::truncate_with_ellipsis(r.in, r.max), r.out) << r.in << " " << r.max;
}

// The first ten characters must be digits and dashes in the date's places; whatever follows, such
// as a time, is dropped. A year and month alone give no value.
TEST(KnowledgeText, IsoDatePrefix) {
  struct Row {
    const char* in;
    std::optional<std::string> out;
  };
  const Row rows[] = {{"2024-03-01T10:00:00Z", "2024-03-01"}, {"2024-03-01", "2024-03-01"}, {"2024-03", std::nullopt},
                      {"2024/03/01", std::nullopt},           {"20a4-03-01", std::nullopt}, {"", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(text::iso_date_prefix(r.in), r.out) << r.in;
}

// Single characters spelled out with spaces are joined: "s a e z" gives SAEZ and then its
// three-character runs SAE and AEZ. Ordinary words of four letters count too, so WHAT and OPEN are
// codes here, while "is", "or" and "about" are not. A repeat is listed once.
TEST(KnowledgeText, CodesInText) {
  struct Row {
    const char* in;
    std::vector<std::string> out;
  };
  const std::vector<Row> rows = {
      {"is s a e z open", {"SAEZ", "SAE", "AEZ", "OPEN"}},
      {"what about SA12", {"WHAT"}},
      {"sa12", {}},
      {"saez or saez?", {"SAEZ"}},
      {"s a 1 z", {"SA1Z", "SA1", "A1Z"}},
      {"1 a b", {}},
      {"", {}},
  };
  for (const auto& r : rows) EXPECT_EQ(ek::codes_in_text(r.in), r.out) << r.in;
}

// The label is trimmed and compared as a whole, without regard to case: "Tower 1" names no kind
// although it starts with a known word.
TEST(KnowledgeText, FrequencyKindAndIdentMatch) {
  struct Row {
    const char* in;
    std::optional<FrequencyKind> kind;
  };
  const Row rows[] = {{"Ground", FrequencyKind::ground}, {" gnd ", FrequencyKind::ground}, {"Tower 1", std::nullopt},
                      {"torre", FrequencyKind::tower},   {"A/G", FrequencyKind::unicom},  {"ctr", FrequencyKind::approach},
                      {"atis", FrequencyKind::atis},     {"clnc", FrequencyKind::delivery}, {"Departure", FrequencyKind::departure},
                      {"", std::nullopt}};
  for (const auto& r : rows) EXPECT_EQ(ek::frequency_kind_of(r.in), r.kind) << r.in;
  EXPECT_TRUE(ek::ident_matches(" saez", "SAEZ", std::nullopt));
  EXPECT_TRUE(ek::ident_matches("SAEZ", "EZE", std::string("saez")));
  EXPECT_FALSE(ek::ident_matches("SABE", "SAEZ", std::string("SAEZ")));
}

// ---- the fact summary ------------------------------------------------------

avrel::efb::AerodromeKnowledge facts_card() {
  avrel::efb::AerodromeKnowledge k;
  k.ident = "SAEZ";
  k.name = "  Ministro   Pistarini ";
  k.madhel.status = "record";
  k.madhel.fetched_at = "2026-02-01T09:00:00Z";
  k.notams.status = "notams";
  avrel::efb::CardBlock card;
  card.updated_at = "2026-01-15T12:00:00Z";
  card.record.frequencies.twr = "118.30";
  card.record.frequencies.gnd = "121,9";
  card.record.frequencies.atis = "127.6";
  card.record.frequencies.tma2 = "119.9";
  card.record.taxiways = {{"t1", " a ", {}, {}, {}, {}}, {"t2", "b1", {}, {}, {}, {}}, {"t3", "  ", {}, {}, {}, {}}};
  card.record.notes = "Busy  at noon";
  card.record.notam = "";
  card.record.madhel = "see page";
  card.record.use = "public";
  card.record.controlled = true;
  k.card = card;
  return k;
}

TEST(KnowledgeFacts, CardFieldsFrequenciesAndNotes) {
  auto k = facts_card();
  avrel::efb::AirfieldFuel fuel;
  fuel.grades = {"100LL", " "};
  fuel.other_grades = "JET A1";
  fuel.phones = {"+54 11 5480 0000"};
  fuel.notes = "ask  the tower";
  fuel.checked_on = "2026-01-02";
  k.card->record.fuel = fuel;
  const auto f = ek::aerodrome_facts(k, nullptr);
  EXPECT_EQ(f.ident, "SAEZ");
  EXPECT_EQ(f.name, "Ministro Pistarini");
  EXPECT_TRUE(f.has_card);
  EXPECT_EQ(f.card_date, "2026-01-15");
  EXPECT_EQ(f.frequencies,
            (std::vector<std::string>{"GND 121,9", "TWR 118.30", "ATIS 127.6", "Baires TMA 2 119.9"}));
  EXPECT_EQ(f.taxiways, (std::vector<std::string>{"A", "B1"}));
  EXPECT_EQ(f.note, "Busy at noon | MADHEL see page");  // an empty NOTAM part is dropped
  // The blank second grade is dropped and the other grades join the list after a comma; phones and
  // notes follow, parted by semicolons, with the note in guillemets and its double space closed.
  EXPECT_EQ(f.fuel, "100LL, JET A1; tel +54 11 5480 0000; \u00ABask the tower\u00BB");
  EXPECT_EQ(f.fuel_checked, "2026-01-02");
  ASSERT_TRUE(f.use);
  EXPECT_EQ(f.use->name, "public");
  EXPECT_EQ(f.use->source, ek::FactSource::card);
  EXPECT_EQ(f.use->as_of, "2026-01-15");
  ASSERT_TRUE(f.controlled);
  EXPECT_TRUE(f.controlled->controlled);
  // MADHEL says "record" but holds none: nothing to show, so unknown.
  EXPECT_EQ(f.madhel_kind, ek::FactStatus::unknown);
  EXPECT_EQ(f.madhel_fetched, "2026-02-01");
  EXPECT_TRUE(f.disagreements.empty());

  k.card.reset();
  const auto bare = ek::aerodrome_facts(k, nullptr);
  EXPECT_FALSE(bare.has_card);
  EXPECT_TRUE(bare.frequencies.empty());
  EXPECT_FALSE(bare.note);
  EXPECT_FALSE(bare.use);
}

TEST(KnowledgeFacts, MadhelAndNotamTable) {
  struct Row {
    std::uint32_t total;
    std::size_t items;
    std::optional<std::uint32_t> shown;
    std::size_t rendered;
  };
  // At most five NOTAMs are rendered. The shown count is set when fewer are rendered than the
  // total says: 7 with seven held gives 5, and 9 with two held gives 2. With 3 of 3 nothing is
  // left out, so there is no count.
  const Row rows[] = {{7, 7, 5, 5}, {3, 3, std::nullopt, 3}, {0, 0, std::nullopt, 0}, {9, 2, 2, 2}};
  for (const auto& r : rows) {
    auto k = facts_card();
    k.notams.total = r.total;
    for (std::size_t i = 0; i < r.items; ++i) k.notams.items.push_back({"A" + std::to_string(i), " closed  rwy ", {}, {}, false});
    const auto f = ek::aerodrome_facts(k, nullptr);
    EXPECT_EQ(f.notams_shown, r.shown) << r.total << "/" << r.items;
    // The items are joined by bars and the item texts hold none, so n rendered items leave n - 1
    // bars. No bars could mean none or one, so zero is handled apart.
    const std::size_t bars = static_cast<std::size_t>(std::count(f.notams_items.begin(), f.notams_items.end(), '|'));
    EXPECT_EQ(r.rendered == 0 ? 0 : bars + 1, r.rendered);
  }
  auto k = facts_card();
  avrel::efb::MadhelRecord m;
  m.runways = {"11/29 3300x60", "17/35"};
  m.fuel = "JET";
  m.status = "Ok";
  m.updated_at = "2025-12-01";
  m.control = "NON-CONTROLLED";
  k.madhel.record = m;
  k.card->record.controlled.reset();
  auto f = ek::aerodrome_facts(k, nullptr);
  EXPECT_EQ(f.madhel_kind, ek::FactStatus::present);
  EXPECT_EQ(f.madhel_text, "11/29 3300x60; 17/35 | JET");
  EXPECT_EQ(f.madhel_revised, "2025-12-01");
  EXPECT_FALSE(f.madhel_status);  // "ok" is not shown
  ASSERT_TRUE(f.controlled);
  EXPECT_EQ(f.controlled->source, ek::FactSource::madhel);
  // The date is the day MADHEL was fetched, 2026-02-01, and not the record's own revision date of
  // 2025-12-01, which is reported on its own.
  EXPECT_EQ(f.controlled->as_of, "2026-02-01");
  k.madhel.record->status = "CLOSED";
  EXPECT_EQ(ek::aerodrome_facts(k, nullptr).madhel_status, "CLOSED");
}

// The tower frequency may differ by up to 5 kHz: 118305 against 118.30 is 5 away and agrees,
// 118306 is 6 away and does not. A card text that is no frequency cannot be compared and raises
// nothing.
TEST(KnowledgeFacts, DisagreementsWithTheSimulator) {
  struct Row {
    const char* twr;
    std::uint32_t sim_khz;
    bool disagrees;
  };
  const Row rows[] = {{"118,30", 118300, false}, {"118.30", 118100, true}, {"118.30", 118305, false},
                      {"118.30", 118306, true},  {"not a frequency", 118100, false}};
  for (const auto& r : rows) {
    auto k = facts_card();
    k.card->record.frequencies.twr = r.twr;
    ek::SimAerodromeView view;
    view.tower_khz = r.sim_khz;
    const auto f = ek::aerodrome_facts(k, &view);
    ASSERT_EQ(f.disagreements.size(), r.disagrees ? 1U : 0U) << r.twr << " " << r.sim_khz;
    if (r.disagrees && r.sim_khz == 118100) {
      EXPECT_EQ(f.disagreements[0], ek::Disagreement(ek::FrequencyDisagreement{"TWR", "118.300", "118.100"}));
    }
  }
  auto k = facts_card();
  ek::SimAerodromeView view;
  // The comparison runs one way: B1 is on the card and unknown to the simulator, so it is
  // reported, while the simulator's C, missing from the card, is not.
  view.taxiway_names = {"A", "C"};
  const auto f = ek::aerodrome_facts(k, &view);
  ASSERT_EQ(f.disagreements.size(), 1U);
  EXPECT_EQ(f.disagreements[0], ek::Disagreement(ek::TaxiwayDisagreement{{"B1"}}));
}

// Card entries come first, then the reference adds what is new. Its TWR 118.30 equals the card's
// 118.3 once both are 118300 kHz, so it is dropped.
TEST(KnowledgeFacts, FrequencyListKeepsOneEntryPerKindAndKhz) {
  avrel::efb::Aerodrome card;
  card.frequencies.twr = "118.3";
  card.frequencies.gnd = "nonsense";
  card.frequencies.atis = "127,6";
  card.frequencies.aux = "119.9";  // not part of the list
  avrel::efb::ReferenceBlock ref;
  // Ground is the one entry that survives: the first repeats the card, "Tower 1" has no kind, and
  // 200.0 is not taken over as a frequency.
  ref.frequencies = {{"TWR", "", "118.30"}, {"Ground", "", "121.9"}, {"Tower 1", "", "120.1"}, {"APP", "", "200.0"}};
  const auto list = ek::frequency_list(&card, &ref);
  const std::vector<ek::EfbFrequency> want{{118300, FrequencyKind::tower, false},
                                           {127600, FrequencyKind::atis, false},
                                           {121900, FrequencyKind::ground, true}};
  EXPECT_EQ(list, want);
  EXPECT_TRUE(ek::frequency_list(nullptr, nullptr).empty());
}

// ---- the store ---------------------------------------------------------------

namespace fs = std::filesystem;
namespace logging = avrel::common::logging;
using avrel::core::settings::SettingKey;
using avrel::core::settings::SettingsStore;
using namespace std::chrono_literals;

class KnowledgeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    avrel::test::shared_efb_standin().reset();
    // mkdtemp writes the final name over the X's, so the template has to be a writable array.
    char tmpl[] = "/tmp/link32-knowledge-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    std::string key_text = "efb-test-key";
    settings = std::make_shared<SettingsStore>(root / "settings.conf", std::map<SettingKey, std::string>{});
    auto client = avrel::efb::client::build_http_client(avrel::common::secret::SecretString::take(key_text),
                                                        avrel::test::shared_efb_standin().base(), root / "efb-cache");
    ASSERT_TRUE(client);
    store = ek::new_store(std::move(*client), settings, io.get_executor(), &clock);
  }
  void TearDown() override {
    io.stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // Requests to the knowledge routes, as their targets.
  std::vector<std::string> knowledge_requests() {
    std::vector<std::string> out;
    for (const auto& r : nlohmann::json::parse(avrel::test::shared_efb_standin().requests())) {
      const auto target = r["target"].get<std::string>();
      if (target.starts_with("/v1/aerodrome-knowledge")) out.push_back(target);
    }
    return out;
  }
  // A nearby refresh can start card fetches, so the store is at rest when both the set of
  // identifiers in flight and the nearby flag are clear. The set is read under its mutex.
  bool idle() {
    std::lock_guard lock(store->in_flight_mutex);
    return store->in_flight.empty() && !store->nearby_in_flight.load();
  }
  template <class F>
  bool until(F done) {
    for (int i = 0; i < 2500; ++i) {
      // A poll that runs out of work leaves the io_context stopped, and later polls would return
      // at once without this restart.
      io.restart();
      io.poll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
  }
  // Ensures and waits for whatever it started; the requests it sent.
  std::size_t ensure_and_settle(std::string_view text) {
    const std::size_t before = knowledge_requests().size();
    ek::ensure_knowledge(store, text);
    EXPECT_TRUE(until([&] { return idle(); }));
    return knowledge_requests().size() - before;
  }
  bool has_card(const std::string& ident) {
    std::lock_guard lock(store->cards_mutex);
    return store->cards.contains(ident);
  }
  void script_card(const std::string& answer) {
    avrel::test::shared_efb_standin().script("GET /v1/aerodrome-knowledge", "[" + answer + "]");
  }

  fs::path root;
  std::shared_ptr<SettingsStore> settings;
  // The clock's pending waits hold timers of `io`: it goes first, `io` after it.
  asio::io_context io;
  avrel::common::ManualClock clock;
  ek::SharedStore store;
};

TEST_F(KnowledgeStoreTest, EnsureTakesIdentifiersOnlyAndStartsOneFetchAtATime) {
  struct Row {
    const char* text;
    const char* target;  // none: no request
  };
  const Row rows[] = {{" saez ", "/v1/aerodrome-knowledge/SAEZ"}, {"SA", nullptr}, {"SAEZX", nullptr},
                      {"SA-Z", nullptr}, {"sa1z", "/v1/aerodrome-knowledge/SA1Z"}};
  for (const auto& r : rows) {
    avrel::test::shared_efb_standin().reset();
    EXPECT_EQ(ensure_and_settle(r.text), r.target ? 1U : 0U) << r.text;
    if (r.target) {
      EXPECT_EQ(knowledge_requests().back(), r.target);
    }
  }
  // Two ensures in quick succession: one request; the stored card is fresh
  // for 30 minutes.
  avrel::test::shared_efb_standin().reset();
  // io is not polled between the two calls, so the first fetch is still in flight when the second
  // comes; "sabe" is the same identifier once capitalised.
  ek::ensure_knowledge(store, "SABE");
  ek::ensure_knowledge(store, "sabe");
  ASSERT_TRUE(until([&] { return idle(); }));
  EXPECT_EQ(knowledge_requests().size(), 1U);
  EXPECT_TRUE(has_card("SABE"));
  // One second short of 30 minutes the card still counts as fresh; at exactly 1800 s it is fetched
  // again.
  clock.advance(1799s);
  EXPECT_EQ(ensure_and_settle("SABE"), 0U);
  clock.advance(1s);
  EXPECT_EQ(ensure_and_settle("SABE"), 1U);

  // Off the runtime nothing starts.
  auto detached = ek::new_store(store->client, settings, std::nullopt, &clock);
  // This store has no executor to run a coroutine on, so the call has to return without marking
  // anything as in flight.
  ek::ensure_knowledge(detached, "SADF");
  EXPECT_TRUE(detached->in_flight.empty());
}

// A 404 and a body with known false both mean an unknown aerodrome and block the identifier for
// 21600 s, six hours, with a debug message. A server error blocks it for 120 s and is logged at
// info.
TEST_F(KnowledgeStoreTest, FailuresBlockForTheirWindow) {
  struct Row {
    const char* ident;  // one per row: a good read fills the disk cache
    const char* answer;
    std::uint64_t window_s;
    logging::Level level;
    const char* log;
  };
  const Row rows[] = {
      {"SAZA", R"({"status":404})", 21600, logging::Level::debug, "the EFB knows nothing about it"},
      {"SAZB", R"({"data":{"ident":"SAZB","known":false}})", 21600, logging::Level::debug,
       "the EFB knows nothing about it"},
      {"SAZC", R"({"status":500})", 120, logging::Level::info, "no aerodrome knowledge from the Orvane EFB"},
  };
  for (const auto& r : rows) {
    logging::Capture capture;
    script_card(r.answer);
    EXPECT_EQ(ensure_and_settle(r.ident), 1U) << r.answer;
    EXPECT_FALSE(has_card(r.ident));
    EXPECT_EQ(capture.count(r.level, r.log), 1U) << r.answer;
    clock.advance(std::chrono::seconds(r.window_s - 1));
    EXPECT_EQ(ensure_and_settle(r.ident), 0U) << r.answer;
    clock.advance(1s);
    EXPECT_EQ(ensure_and_settle(r.ident), 1U) << r.answer;
    EXPECT_TRUE(has_card(r.ident));
  }
}

TEST_F(KnowledgeStoreTest, UnreachableServiceServesTheCachedCardWithItsOldTime) {
  const std::uint64_t first = store->now_s();
  EXPECT_EQ(ensure_and_settle("SAEZ"), 1U);
  clock.advance(1800s);
  script_card(R"({"status":503})");
  logging::Capture capture;
  EXPECT_EQ(ensure_and_settle("SAEZ"), 1U);
  {
    std::lock_guard lock(store->cards_mutex);
    // The card read from the disk cache keeps the time of its first fetch. Stamped with the
    // current time it would pass as fresh for another 30 minutes.
    EXPECT_EQ(store->cards.at("SAEZ").fetched_at, first);
  }
  EXPECT_EQ(capture.count(logging::Level::info, "aerodrome knowledge read from the Orvane EFB"), 1U);
  // Serving the cached card still counts as a failure. Without the 120 s block, every ensure would
  // go out again, since the card stays stale.
  EXPECT_TRUE(ek::within_window(store->recent_failures, "SAEZ", store->now_s(), 120));
  clock.advance(119s);
  EXPECT_EQ(ensure_and_settle("SAEZ"), 0U);
  clock.advance(1s);
  EXPECT_EQ(ensure_and_settle("SAEZ"), 1U);
}

TEST_F(KnowledgeStoreTest, NearbyAnswerStartsAtMostFiveCardFetchesInOrder) {
  nlohmann::json aerodromes = nlohmann::json::array();
  const char* idents[] = {"SAAA", "SAAB", "SAAC", "SAAD", "SAAE", "SAAF", "SAAG", "SAAH"};
  for (int i = 0; i < 8; ++i) {
    nlohmann::json a = {{"ident", idents[i]}};
    // SAAB and SAAE come without a card, which leaves six candidates for five fetches; SAAH, the
    // last, goes without.
    if (i != 1 && i != 4) a["card"] = {{"record", {{"id", "x"}, {"code", idents[i]}}}};
    aerodromes.push_back(a);
  }
  const nlohmann::json nearby = {{"data", {{"aerodromes", aerodromes}, {"areaFrequencies", nlohmann::json::array()}}}};
  script_card(nearby.dump());
  ek::mark_unknown(*store, "SAAC", store->now_s());  // a card in the answer clears the block
  logging::Capture capture;
  ek::refresh_on_tick(store, std::nullopt, ek::Position{-34.8213, -58.5358});
  // Idle alone is not enough to wait for: the count of six, one nearby query and five cards, shows
  // that the follow-up fetches were sent.
  ASSERT_TRUE(until([&] { return idle() && knowledge_requests().size() == 6; }));
  const auto requests = knowledge_requests();
  // The position is rounded to two decimals in the query: -34.8213 becomes -34.82 and -58.5358
  // becomes -58.54.
  EXPECT_EQ(requests[0], "/v1/aerodrome-knowledge?lat=-34.82&lon=-58.54&radiusNm=25&limit=10");
  std::vector<std::string> cards(requests.begin() + 1, requests.end());
  // Sorting takes the order of arrival out of the comparison; what counts is which five were asked
  // for.
  std::sort(cards.begin(), cards.end());
  EXPECT_EQ(cards, (std::vector<std::string>{"/v1/aerodrome-knowledge/SAAA", "/v1/aerodrome-knowledge/SAAC",
                                             "/v1/aerodrome-knowledge/SAAD", "/v1/aerodrome-knowledge/SAAF",
                                             "/v1/aerodrome-knowledge/SAAG"}));
  EXPECT_EQ(capture.count(logging::Level::info, "what the Orvane EFB knows around the aeroplane"), 1U);
  ASSERT_TRUE(store->nearby);
  EXPECT_EQ(store->nearby->knowledge.aerodromes.size(), 8U);
}

TEST_F(KnowledgeStoreTest, NearbyRefreshFollowsDistanceAgeAndTheMinuteBetweenAttempts) {
  // One minute of latitude is one nautical mile, so adding 10.5 / 60 degrees moves the position
  // 10.5 NM, far enough to call for a refresh.
  const ek::Position here{-34.0, -58.0};
  // 10.5 NM north.
  const ek::Position moved{-34.0 + 10.5 / 60.0, -58.0};
  const auto nearby_requests = [&] {
    std::size_t n = 0;
    for (const auto& t : knowledge_requests()) n += t.starts_with("/v1/aerodrome-knowledge?");
    return n;
  };
  const auto tick = [&](ek::Position p) {
    ek::refresh_on_tick(store, std::nullopt, p);
    EXPECT_TRUE(until([&] { return idle(); }));
    return nearby_requests();
  };
  EXPECT_EQ(tick(here), 1U);
  EXPECT_EQ(tick(here), 1U);     // held, near and fresh
  EXPECT_EQ(tick(moved), 1U);    // moved, but within a minute of the attempt
  clock.advance(60s);
  EXPECT_EQ(tick(moved), 2U);
  // The age has to exceed 900 s, so the refresh comes one second after the round value.
  clock.advance(900s);
  EXPECT_EQ(tick(moved), 2U);    // 900 s old
  clock.advance(1s);
  EXPECT_EQ(tick(moved), 3U);    // 901 s old
  // With the simulator as data source nothing is requested, although the snapshot is over 900 s
  // old and the aeroplane has moved.
  settings->set_value(SettingKey::data_source, "sim");
  clock.advance(1000s);
  EXPECT_EQ(tick(here), 3U);

  struct Bad {
    double lat;
    double lon;
  };
  // A latitude over 90, a longitude that is not a number and one below -180. NaN compares false
  // with every bound, so a range check has to be written to refuse it.
  for (const Bad b : {Bad{91.0, 0.0}, Bad{0.0, std::nan("")}, Bad{0.0, -180.5}}) {
    logging::Capture capture;
    bool done = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
      auto fetch = ek::fetch_nearby_knowledge(store, b.lat, b.lon, 0);
      co_await std::move(fetch);
      done = true;
    }, asio::detached);
    // The coroutine refers to locals of this loop, so the loop must not go on before it is done.
    ASSERT_TRUE(until([&] { return done; }));
    std::size_t refused = 0;
    for (const auto& e : capture.events()) {
      refused += e.message == "nothing from the Orvane EFB around the aeroplane" &&
                 e.fields.find("a position or radius out of range") != std::string::npos;
    }
    EXPECT_EQ(refused, 1U) << b.lat << " " << b.lon;
  }
  EXPECT_EQ(nearby_requests(), 3U);
}

// ---- the readers, on a store filled by hand ----------------------------------

avrel::efb::Served<avrel::efb::AerodromeKnowledge> reader_card(std::string ident, std::optional<bool> card_controlled,
                                                             std::optional<avrel::efb::ReferenceBlock> reference) {
  avrel::efb::AerodromeKnowledge k;
  k.ident = std::move(ident);
  k.icao = k.ident;
  k.known = true;
  // Without a card classification there is no card block at all, so the frequencies below are
  // missing too and the readers have just the reference.
  if (card_controlled) {
    avrel::efb::CardBlock card;
    card.record.controlled = card_controlled;
    card.record.frequencies.twr = "118.3";
    card.record.frequencies.atis = "127.6";
    k.card = card;
  }
  k.reference = std::move(reference);
  return {std::move(k), 0, false};
}

// The card's own word comes first: true there means no uncontrolled source, even when the
// reference says false. From the reference, the wording names its source if there is one and adds
// the date if there is one.
TEST(KnowledgeReaders, UncontrolledSourceTable) {
  avrel::efb::ReferenceBlock undated;
  undated.controlled = false;
  avrel::efb::ReferenceBlock dated = undated;
  dated.classification_as_of = "2024-03";
  avrel::efb::ReferenceBlock named = undated;
  named.classification_source = "OurAirports";
  struct Row {
    std::optional<bool> card;
    std::optional<avrel::efb::ReferenceBlock> reference;
    std::optional<std::string> wording;
  };
  const std::vector<Row> rows = {
      {false, std::nullopt, "the pilot's own Orvane EFB card"},
      {true, undated, std::nullopt},            // the card says controlled
      {std::nullopt, std::nullopt, std::nullopt},  // no classification
      {std::nullopt, dated, "the reference classification as held by the pilot's Orvane EFB (as of 2024-03)"},
      {std::nullopt, named, "OurAirports as held by the pilot's Orvane EFB"},
  };
  for (const auto& r : rows) {
    auto store = ek::new_store(nullptr, nullptr, std::nullopt);
    ek::apply_fetch_result(*store, "SADF", reader_card("SADF", r.card, r.reference), 0);
    EXPECT_EQ(ek::uncontrolled_source(store, {"", " sadf"}), r.wording);
    EXPECT_FALSE(ek::uncontrolled_source(store, {"SAEZ"}));
  }
}

TEST(KnowledgeReaders, FrequenciesForCardsNearbyAndSimDataSource) {
  avrel::efb::ReferenceBlock ref;
  ref.frequencies = {{"ATIS", "", "127.60"}, {" atis ", "", "126.0"}, {"TWR", "", "119.1"}};
  auto settings = std::make_shared<SettingsStore>("/nonexistent/settings.conf", std::map<SettingKey, std::string>{});
  auto store = ek::new_store(nullptr, settings, std::nullopt);
  ek::apply_fetch_result(*store, "SADF", reader_card("SADF", true, ref), 0);
  avrel::efb::NearbyKnowledge nearby;
  avrel::efb::NearbyAerodrome near;
  near.ident = "SADM";
  near.reference = ref;
  nearby.aerodromes.push_back(near);
  // SADM is in the nearby snapshot and not among the cards, so its frequencies can come from the
  // snapshot alone.
  store->nearby = ek::NearbySnapshot{nearby, 0.0, 0.0, 0};

  // The two lists are kept apart, so 127600 shows up in both of them.
  const auto atis = ek::atis_frequencies(store, "sadf");
  EXPECT_EQ(atis.from_cards, std::vector<std::uint32_t>{127600});
  EXPECT_EQ(atis.from_reference, (std::vector<std::uint32_t>{127600, 126000}));
  // Card TWR and ATIS, then the reference's other ATIS and its TWR (its
  // first ATIS repeats the card's).
  EXPECT_EQ(ek::frequencies_for(store, {"SADF"}).size(), 4U);
  const auto near_list = ek::frequencies_for(store, {"x", " sadm "});
  ASSERT_EQ(near_list.size(), 3U);
  EXPECT_TRUE(near_list[0].from_reference);
  EXPECT_TRUE(ek::frequencies_for(store, {"SAEZ"}).empty());

  // The store still holds SADF and SADM, but with the simulator as data source the frequency
  // readers return nothing from it.
  settings->set_value(SettingKey::data_source, "sim");
  EXPECT_TRUE(ek::frequencies_for(store, {"SADF"}).empty());
  EXPECT_TRUE(ek::atis_frequencies(store, "SADF").from_cards.empty());
  EXPECT_FALSE(ek::uncontrolled_source(store, {"SADF"}));
}

}  // namespace
