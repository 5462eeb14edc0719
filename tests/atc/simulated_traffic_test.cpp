// The simulated traffic on the frequency: the state built for San Fernando,
// the schedule (across midnight UTC too), the rotation and special exchanges,
// the real aircraft it borrows callsigns from, and a seeded three-hour run
// rendered through the phrase corpus and kept as a golden file.
#include <avrel/atc/simulated_traffic.hpp>
#include <avrel/atc/watcher.hpp>
#include <avrel/phraseology/alphabet.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/number.hpp>

#include <gtest/gtest.h>

#include <tuple>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <deque>
#include <optional>
#include <fmt/format.h>
#include <fstream>
#include <set>
#include <sstream>

#include "sadf.hpp"

namespace avrel::atc::testing {
namespace {

using traffic::HeardAircraft;
using traffic::SimulatedTraffic;
using traffic::SpecialKind;
using traffic::TrafficTransmission;
using traffic_info::RunwayOccupancy;

// Each call reads the aerodrome again and builds a fresh state, so tests share nothing and may
// change what they get. With the default seed of 7, two calls for the same language give equal
// states, which lets a test compare runs draw by draw.
SimulatedTraffic sadf_traffic(Language language, std::uint64_t seed = 7) {
  return traffic::new_traffic_state(seed, sadf_aerodrome(), language, "23", "ar");
}

// Reduces an exchange to its template ids in speaking order, so one comparison checks which lines
// are said, how many there are and who follows whom.
std::vector<std::string> ids_of(const std::vector<TrafficTransmission>& exchange) {
  std::vector<std::string> out;
  for (const auto& t : exchange) out.push_back(t.template_id);
  return out;
}

// Language decides the mix of callsigns: the English state has six local registrations, the
// Spanish one has four local and then two foreign. The flags and the registrations are parallel
// lists, so index 4 in one belongs to index 4 in the other.
TEST(SimulatedTraffic, StateForSanFernando) {
  const SimulatedTraffic en = sadf_traffic(Language::English);
  const SimulatedTraffic es = sadf_traffic(Language::Spanish);
  ASSERT_EQ(en.registrations.size(), 6U);
  for (const std::string& r : en.registrations) EXPECT_EQ(r.substr(0, 3), "LV-") << r;
  EXPECT_EQ(es.registration_is_foreign, (std::vector<bool>{false, false, false, false, true, true}));
  for (std::size_t i = 4; i < 6; ++i) EXPECT_NE(es.registrations[i].substr(0, 3), "LV-") << es.registrations[i];
  // Compared as sets, because neither the order of the taxiways nor a repeated name matters here.
  EXPECT_EQ(std::set<std::string>(en.taxiways.begin(), en.taxiways.end()), (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(en.tower_name_english, "San Fernando Tower");
  EXPECT_EQ(es.tower_name_local, "San Fernando Torre");
  // Frequencies are whole kilohertz, so 121.650 MHz is 121650.
  EXPECT_EQ(en.ground_frequency, 121650U);
  EXPECT_EQ(en.local_prefixes, (std::vector<std::string>{"LV", "LQ"}));
  EXPECT_EQ(en.circuit_altitude_ft, 1100U);
  EXPECT_FALSE(en.long_runway);
  // The same seed builds the same state.
  EXPECT_EQ(sadf_traffic(Language::English).registrations, en.registrations);
}

// The prefix comes from the region where that names a country and otherwise from the aerodrome's
// ident. So SCEL under "ar" still gives LV-, while under "_base" the ident decides: kbfi, in lower
// case, gives N and five more characters, EGLL gives its own first two letters, and an ident too
// short for that gives XX-.
TEST(SimulatedTraffic, RegistrationsFollowTheAerodromesCountry) {
  SplitMix64 rng(11);
  EXPECT_EQ(traffic::local_registration(rng, "kbfi", "_base").substr(0, 1), "N");
  EXPECT_EQ(traffic::local_registration(rng, "kbfi", "_base").size(), 6U);
  EXPECT_EQ(traffic::local_registration(rng, "EGLL", "_base").substr(0, 3), "EG-");
  EXPECT_EQ(traffic::local_registration(rng, "9", "_base").substr(0, 3), "XX-");
  EXPECT_EQ(traffic::local_registration(rng, "SCEL", "ar").substr(0, 3), "LV-");
}

// A state with no due time answers its first call with nothing and only sets one. At chatter level
// 3 that first wait lies between 45 and 63 s, so a call at 1000 is due from 1045 to 1063. Later
// waits may be as short as 27 s.
TEST(SimulatedTraffic, FirstCallOnlySchedulesAndLaterIntervalsHaveNoFloor) {
  SimulatedTraffic s = sadf_traffic(Language::English);
  s.chatter_level = 3;
  EXPECT_FALSE(traffic::next_exchange(s, 1000.0));
  ASSERT_TRUE(s.next_due);
  EXPECT_GE(*s.next_due, 1045.0);
  EXPECT_LE(*s.next_due, 1063.0);
  double now = *s.next_due;
  for (int i = 0; i < 50; ++i) {
    // The clock jumps straight to the due time, so each pass makes a due call and the new due time
    // can be measured from that same moment.
    now = *s.next_due;
    (void)traffic::next_exchange(s, now);
    if (s.pending_final) s.runway_occupancy = RunwayOccupancy::Clear;
    EXPECT_GE(*s.next_due - now, 27.0);
    EXPECT_LE(*s.next_due - now, 63.0);
  }
}

// Situation 3 and the hold flag must each be enough to put an exchange off, so each is tried
// without the other. The delay is 15 s from the time of asking and not from the old due time: due
// at 500 and asked at 600 gives 615.
TEST(SimulatedTraffic, BusyPilotPostponesWithoutDrawing) {
  for (const bool hold : {false, true}) {
    SimulatedTraffic s = sadf_traffic(Language::English);
    s.next_due = 500.0;
    s.conditions.situation = hold ? 1 : 3;
    s.conditions.hold = hold;
    // The generator's state must be untouched after a postponement. One extra draw here would
    // shift every later choice of the run, and the golden file with it.
    const std::uint64_t before = s.rng.state();
    EXPECT_FALSE(traffic::next_exchange(s, 600.0));
    EXPECT_EQ(s.next_due, 615.0);
    EXPECT_EQ(s.rng.state(), before);
  }
  // An owner keeping the frequency quiet puts a due exchange off the same
  // way, and leaves one not yet due as it is.
  SimulatedTraffic s = sadf_traffic(Language::English);
  s.next_due = 500.0;
  traffic::hold_due_exchange(s, 499.0);
  EXPECT_EQ(s.next_due, 500.0);
  // At 500.5 the exchange due at 500 has come due, so it moves to 500.5 + 15 = 515.5, and the call
  // at 510 below still finds nothing to say. At 499 it was not due and stayed where it was.
  traffic::hold_due_exchange(s, 500.5);
  EXPECT_EQ(s.next_due, 515.5);
  EXPECT_FALSE(traffic::next_exchange(s, 510.0));
}

// The time of asking wraps to zero at midnight while a due time may run past 86400, so a plain
// comparison of the two would fail. A due time of 86410 means 00:00:10 on the next day: 86399 and
// 9 are both too early, and 10 is the first second that meets it.
TEST(SimulatedTraffic, DueTimeIsReachedAcrossMidnight) {
  struct Case {
    const char* name;
    double due;
    double now;
    bool due_now;
  };
  const Case cases[] = {
      {"23:59:55 asked at 23:59:50", 86395.0, 86390.0, false},
      {"23:59:55 asked at 00:00:05", 86395.0, 5.0, true},
      {"past the day's end, asked at 23:59:59", 86410.0, 86399.0, false},
      {"past the day's end, asked at 00:00:09", 86410.0, 9.0, false},
      {"past the day's end, asked at 00:00:10", 86410.0, 10.0, true},
  };
  for (const Case& c : cases) {
    SimulatedTraffic s = sadf_traffic(Language::English);
    s.next_due = c.due;
    const auto exchange = traffic::next_exchange(s, c.now);
    EXPECT_EQ(exchange.has_value(), c.due_now) << c.name;
    // An exchange that is spoken must also move the due time, and one that is not due must leave
    // it exactly as it was. Both directions are checked with one comparison.
    EXPECT_EQ(*s.next_due != c.due, c.due_now) << c.name;
  }
}

// An aircraft told to continue on final is owed an answer, and that answer is kept in
// pending_final, apart from the normal schedule. A clear runway brings a landing clearance; a
// runway still occupied 75 s after the call brings a go-around.
TEST(SimulatedTraffic, PendingFinalGoesAroundAfter75SecondsAcrossMidnight) {
  SimulatedTraffic s = sadf_traffic(Language::English);
  s.runway_occupancy = RunwayOccupancy::OnRunway;
  // 86335 is 23:58:55, which leaves 65 s to midnight. Ten seconds into the new day the wait is 65
  // + 10 = 75 s and the limit is reached.
  s.pending_final = traffic::PendingFinalCall{"Lima Victor Alfa Bravo Charlie", 86335.0, Language::English, 2};
  s.next_due = 5000.0;  // far off: the follow-up does not wait for it
  EXPECT_FALSE(traffic::next_exchange(s, 9.0));  // 00:00:09 is 74 s after 23:58:55
  const auto go_around = traffic::next_exchange(s, 10.0);
  ASSERT_TRUE(go_around);
  EXPECT_EQ(ids_of(*go_around), (std::vector<std::string>{"go-around-instruction", "pilot-readback-go-around"}));
  EXPECT_EQ(go_around->at(0).slots.at("altitude"), "one thousand one hundred feet");
  // The readback comes in the voice stored with the pending call, so the pilot who called final is
  // the one who answers.
  EXPECT_EQ(go_around->at(1).voice, 2);
  // The follow-up uses up the pending call, or the same aircraft would be sent around again on the
  // next sample. The regular due time stays at 5000, because the follow-up is no turn of the
  // schedule.
  EXPECT_FALSE(s.pending_final);
  EXPECT_EQ(s.next_due, 5000.0);

  // With the runway clear the answer comes one second after the call, although no due time has
  // been set for this state. Language and station follow the language stored with the pending
  // call.
  SimulatedTraffic es = sadf_traffic(Language::Spanish);
  es.pending_final = traffic::PendingFinalCall{"Lima Victor Alfa Bravo Charlie", 100.0, Language::Spanish, 1};
  const auto landing = traffic::next_exchange(es, 101.0);
  ASSERT_TRUE(landing);
  EXPECT_EQ(ids_of(*landing), (std::vector<std::string>{"landing-clearance", "pilot-readback-landing"}));
  EXPECT_EQ(landing->at(0).language, Language::Spanish);
  EXPECT_EQ(landing->at(0).station, "San Fernando Torre");
}

// A state whose next due call is a rotation exchange.
SimulatedTraffic rotation_only(Language language) {
  SimulatedTraffic s = sadf_traffic(language);
  // With no chance of a special exchange, the rotation count alone decides what is said, and a
  // test can pick the call by writing that count.
  s.special_probability = 0.0;
  // Having a due time at all matters here: without one the first call would only schedule and
  // return nothing.
  s.next_due = 0.0;
  return s;
}

// Each exchange lends the callsign of the first heard aircraft of its kind
// never used, else of the one used longest ago, however the owner changes
// the list in between (replaced, grown, cleared, with one aircraft twice),
// whether or not it has the order worked out before, and through copies of
// the state.
TEST(SimulatedTraffic, RealAircraftLendTheirCallsignsByTheirLastUseThroughListChanges) {
  // Of the twelve aircraft every third has no flight and so lends its registration, and those at
  // 1, 5 and 9 are on the ground. Both ways of making a callsign and both lists of candidates are
  // therefore exercised, the one on the ground being much the shorter.
  std::vector<HeardAircraft> pool;
  for (int i = 0; i < 12; ++i) {
    const std::string flight = fmt::format("ARG{}", 1200 + i);
    const std::string registration = fmt::format("LV-K{:02}", i);
    const auto flight_of = i % 3 == 0 ? std::nullopt : std::optional<std::string_view>(flight);
    pool.push_back(*traffic::heard_aircraft(fmt::format("k{:02}", i), flight_of, registration, i % 4 != 1));
  }
  std::uint64_t seed = 99;
  // The test draws its changes from a small generator of its own, so they do not disturb the draws
  // of the state under test, and the fixed seed makes each run the same. The upper bits are used
  // because the low bits of such a generator repeat after short periods.
  const auto draw = [&seed](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % n;
  };
  SimulatedTraffic s = rotation_only(Language::Spanish);
  std::size_t lent = 0;
  for (int step = 0; step < 4000; ++step) {
    // Numbers 5 to 29 leave the list alone, so most steps reuse the order worked out before, and
    // the changes fall in between at irregular distances.
    switch (draw(30)) {
      case 0: {
        std::vector<HeardAircraft> list;
        for (const HeardAircraft& a : pool) {
          // Each aircraft stays with a chance of two in three, so a new list drops some that were
          // used and brings back others whose last use must still count.
          if (draw(3) != 0) list.push_back(a);
        }
        // Taking the remainder by size + 1 keeps the division valid for an empty list and allows a
        // shift by the full size, which leaves the order as it was.
        std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(draw(list.size() + 1) % (list.size() + 1)),
                    list.end());
        s.heard = std::move(list);
        break;
      }
      case 1: s.heard.push_back(pool[draw(pool.size())]); break;  // may repeat one already heard
      case 2:
        // Cleared in about one step of 120, so that the list is seldom empty and most steps still
        // have a callsign to lend.
        if (draw(4) == 0) s.heard.clear();
        break;
      case 3: {
        SimulatedTraffic copy = s;  // the copy goes on in its place
        s = copy;
        break;
      }
      case 4: traffic::order_heard_aircraft(s); break;  // as the owner does after a new list
      default: break;
    }
    const bool airborne = draw(2) == 0;
    // The plain rule, over the list and the uses as they stand.
    std::optional<std::string> expected;
    std::uint64_t best_used = 0;
    // The expected choice is worked out by a plain scan, independent of any order the state keeps.
    // With last uses of 5, none and 2 the second aircraft wins; with 5, 7 and 2 the third does.
    // The strict comparison lets the earlier entry win a tie, and the scan stops at the first one
    // never used, since nothing can beat it.
    for (const HeardAircraft& a : s.heard) {
      if (a.airborne != airborne) continue;
      const std::uint64_t* last = s.last_used.find(a.key);
      // Zero can stand for "never used" because the exchange count recorded for a use starts at 1.
      const std::uint64_t used = last == nullptr ? 0 : *last;
      if (!expected || used < best_used) {
        expected = a.key;
        best_used = used;
        if (used == 0) break;
      }
    }
    s.rotation = airborne ? 0 : 3;  // a downwind call, or a start-up request from the ground
    // Due time and time of asking are the same number, so each step is due at once. The 4000 steps
    // stay within one day and no midnight comes into it.
    s.next_due = static_cast<double>(step);
    const auto plan = traffic::decide_exchange(s, static_cast<double>(step));
    ASSERT_TRUE(plan) << step;
    if (!expected) {
      EXPECT_TRUE(plan->registration.has_value()) << step;  // an invented registration
      continue;
    }
    ++lent;
    const std::uint64_t* use = s.last_used.find(*expected);
    ASSERT_NE(use, nullptr) << step;
    // Deciding alone must record the use, before any words are made, and under the number of this
    // very exchange. The next step's scan reads these records, so a late or wrong entry would show
    // up there too.
    EXPECT_EQ(*use, s.exchange_count) << step;
    const auto chosen =
        std::find_if(s.heard.begin(), s.heard.end(), [&](const HeardAircraft& a) { return a.key == *expected; });
    EXPECT_EQ(plan->callsign_text, chosen->callsign_text) << step;
  }
  // Without this count the test could pass while nearly every step took the branch for an empty
  // list and compared nothing.
  EXPECT_GT(lent, 3000U);
}

// The last uses through the table's rebuilds, from empty and from room
// reserved: every key set keeps its latest count (the empty key and keys one
// byte apart among them), and one never set has none.
TEST(SimulatedTraffic, LastUsesKeepEveryKeyThroughTheTablesGrowth) {
  // The 506 keys are far more than the 64 reserved, so the table has to grow in both passes, once
  // from nothing and once from existing room.
  for (const std::size_t reserved : {std::size_t{0}, std::size_t{64}}) {
    traffic::LastUse uses;
    uses.reserve(reserved);
    std::vector<std::string> keys{"", "a", "b", "ab", "ba", "a long key beyond the short string's room"};
    for (int i = 0; i < 500; ++i) keys.push_back(fmt::format("a{:05x}", i));
    // The second round writes over the first: key i holds 1000 + i and then 2000 + i. The size
    // must stay at 506, since setting a known key replaces its count and adds no entry.
    for (std::uint64_t round = 1; round <= 2; ++round) {
      for (std::size_t i = 0; i < keys.size(); ++i) uses.set(keys[i], round * 1000 + i);
    }
    ASSERT_EQ(uses.size(), keys.size()) << reserved;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::uint64_t* used = uses.find(keys[i]);
      ASSERT_NE(used, nullptr) << keys[i];
      EXPECT_EQ(*used, 2000 + i) << keys[i];
    }
    // Near misses of stored keys: the numbered ones end at a001f4 (499), so a00200 is past the
    // end, A00001 differs only in case, and a0000 is one character short of several of them.
    for (const std::string_view never : {"c", "a00200", "A00001", "a0000"}) EXPECT_EQ(uses.find(never), nullptr) << never;
  }
}

// A turn that cannot be spoken is passed over within the same call, and the rotation count moves
// past it. Starting at 2 without taxiways, turn 2 is skipped, turn 3 is the start-up request and
// the count ends at 4.
TEST(SimulatedTraffic, RotationSkipsWhatCannotBeHeard) {
  SimulatedTraffic s = rotation_only(Language::English);
  s.taxiways.clear();
  s.rotation = 2;
  const auto startup = traffic::next_exchange(s, 10.0);
  ASSERT_TRUE(startup);
  EXPECT_EQ(startup->front().template_id, "pilot-startup-request");
  EXPECT_EQ(s.rotation, 4U);
  // The due time is written by hand because the call before has moved it on. From count 4 the next
  // turn is skipped as well, turn 5 is the downwind call and the count ends at 6.
  s.next_due = 20.0;
  const auto downwind = traffic::next_exchange(s, 20.0);
  ASSERT_TRUE(downwind);
  EXPECT_EQ(ids_of(*downwind),
            (std::vector<std::string>{"pilot-downwind-call", "circuit-sequence", "pilot-readback-sequence"}));
  EXPECT_EQ(s.rotation, 6U);

  // A final call with the runway occupied leaves a pending final; the rotation then calls downwind instead.
  SimulatedTraffic f = rotation_only(Language::English);
  f.rotation = 1;
  f.runway_occupancy = RunwayOccupancy::Departing;
  const auto final_call = traffic::next_exchange(f, 10.0);
  ASSERT_TRUE(final_call);
  EXPECT_EQ(final_call->at(1).template_id, "continue-approach");
  // The slot tells the pilot why the runway is not free, so it has to agree with the Departing
  // state set above.
  EXPECT_TRUE(final_call->at(1).slots.contains("departing"));
  ASSERT_TRUE(f.pending_final);
  EXPECT_EQ(f.pending_final->called_at, 10.0);
  // Ten seconds after the final call the runway is still occupied and the 75 s are not over, so
  // the pending aircraft gets no answer yet. A second final cannot be started while one is
  // pending, and the turn goes to a downwind call.
  f.rotation = 6;
  f.next_due = 20.0;
  EXPECT_EQ(traffic::next_exchange(f, 20.0)->front().template_id, "pilot-downwind-call");
}

// A downwind call is the one plan sequenced in the circuit; behind the
// pilot's own aircraft it is number two, in both languages.
TEST(SimulatedTraffic, ADownwindCallBehindTheOwnAircraftIsNumberTwo) {
  for (const auto& [language, one, two] : {std::tuple{Language::English, "one", "two"},
                                           std::tuple{Language::Spanish, "uno", "dos"}}) {
    for (const bool behind : {false, true}) {
      SimulatedTraffic s = rotation_only(language);
      s.rotation = 0;
      // Deciding and wording are two steps: decide_exchange changes the state and returns a plan,
      // and exchange_words turns that plan into lines.
      auto plan = traffic::decide_exchange(s, 10.0);
      ASSERT_TRUE(plan);
      ASSERT_TRUE(traffic::sequences_in_circuit(*plan));
      // This flag is for the owner to set between the two steps. It has to be written before the
      // words are made, since they take the sequence number from it.
      plan->behind_own_aircraft = behind;
      const auto lines = traffic::exchange_words(*plan, s.words);
      ASSERT_EQ(lines.size(), 3U);
      EXPECT_EQ(lines[1].template_id, "circuit-sequence");
      EXPECT_EQ(lines[1].slots.at("sequence"), behind ? two : one);
      // The pilot's readback must carry the same number as the tower's line before it.
      EXPECT_EQ(lines[2].slots.at("sequence"), behind ? two : one);
    }
  }
  SimulatedTraffic s = rotation_only(Language::English);
  s.rotation = 1;
  const auto final_call = traffic::decide_exchange(s, 10.0);
  ASSERT_TRUE(final_call);
  EXPECT_FALSE(traffic::sequences_in_circuit(*final_call));
}

// Covers the three kinds of callsign together with the language each one speaks. The uses are
// numbered in the order of the list, 1 to 3, because none of the three had been used before.
TEST(SimulatedTraffic, RealAircraftLendTheirCallsignsInTurn) {
  SimulatedTraffic s = rotation_only(Language::Spanish);
  s.heard = {*traffic::heard_aircraft("AB12", std::nullopt, "LV-KQZ", true),
             *traffic::heard_aircraft("cd34", "ARG1234", std::nullopt, true),
             *traffic::heard_aircraft("ef56", std::nullopt, "PR-XYZ", true)};
  std::vector<std::pair<std::string, Language>> heard;
  for (int i = 0; i < 3; ++i) {
    // Writing the rotation back to 0 makes each exchange a downwind call, which needs an airborne
    // aircraft, and all three are airborne.
    s.rotation = 0;
    s.next_due = 100.0 * i;
    const auto exchange = traffic::next_exchange(s, 100.0 * i);
    ASSERT_TRUE(exchange);
    heard.emplace_back(exchange->front().slots.at("callsign"), exchange->front().language);
  }
  EXPECT_EQ(heard[0].second, Language::Spanish);  // a local registration speaks the session's language
  EXPECT_EQ(heard[1].first, "Argentina uno dos tres cuatro");
  EXPECT_EQ(heard[1].second, Language::Spanish);  // no registration: local too
  EXPECT_EQ(heard[2].second, Language::English);  // registered abroad
  // The first key was given as AB12 and is found as ab12: keys are kept in lower case, so a lookup
  // has to use that form.
  ASSERT_TRUE(s.last_used.find("ab12") && s.last_used.find("ef56"));
  EXPECT_EQ(*s.last_used.find("ab12"), 1U);
  EXPECT_EQ(*s.last_used.find("ef56"), 3U);
}

TEST(SimulatedTraffic, HeardAircraftFromTheTrafficFeed) {
  // The first field of the expected aircraft is true when the callsign is the registration and
  // false when it is the airline flight.
  struct Case {
    const char* name;
    std::string_view key;
    std::optional<std::string_view> flight;
    std::optional<std::string_view> registration;
    std::optional<HeardAircraft> heard;
  };
  // Input is trimmed, the key goes to lower case and the callsign to upper case. A flight of
  // airline shape with no known telephony gives nothing, even with a good registration beside it;
  // any other flight, or a blank one, falls back on the registration. In the non-ASCII case the
  // literal is split because A and B are hex digits and would otherwise join the escape before
  // them.
  const Case cases[] = {
      {"airline flight", " E80123 ", " arg1234 ", "LV-FNA", HeardAircraft{false, "ARG1234", "e80123", "LV-FNA", true}},
      {"airline shape without telephony", "k", "QQQ123", "LV-FNA", std::nullopt},
      {"not an airline shape, registration", "k", "12345", "lv-abc", HeardAircraft{true, "LV-ABC", "k", "LV-ABC", true}},
      {"not an airline shape, no registration", "k", "12345", std::nullopt, std::nullopt},
      {"no flight, lower-case registration", "k", std::nullopt, " n123ab ", HeardAircraft{true, "N123AB", "k", "N123AB", true}},
      {"blank flight", "k", "   ", "LV-ABC", HeardAircraft{true, "LV-ABC", "k", "LV-ABC", true}},
      {"registration not ASCII", "k", std::nullopt, "LV-\xc3\x91" "AB", std::nullopt},
      {"nothing", "", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(traffic::heard_aircraft(c.key, c.flight, c.registration, true), c.heard) << c.name;
  }
}

// --- Special exchanges -----------------------------------------------------------

std::set<std::uint8_t> eligible_kinds(const SimulatedTraffic& s) {
  // Asks about each kind number in turn without drawing, so the result depends only on the state
  // and not on chance.
  std::set<std::uint8_t> out;
  for (std::uint8_t k = 0; k < traffic::SPECIAL_KIND_COUNT; ++k) {
    if (traffic::special_kind_eligible(s, static_cast<SpecialKind>(k))) out.insert(k);
  }
  return out;
}

// Everything known and favourable: every kind may be heard.
SimulatedTraffic everything_known(Language language) {
  SimulatedTraffic s = sadf_traffic(language);
  // A reference and not a copy, so the lines below write into the state that is returned.
  auto& c = s.conditions;
  c.cloud_layers = std::vector<traffic::TrafficCloudLayer>{{true, 6000, 4500, 0.7F}};
  c.visibility_sm = 10.0F;
  c.temperature_c = 5.0F;
  c.wind_kt = 12;
  c.gust_kt = 29;
  c.qnh_hpa = 1012;
  c.time_hhmm = 1435;
  c.daytime = true;
  c.situation = 1;
  s.chatter_level = 2;
  s.wind_direction_deg = 230;
  s.wind_speed_kt = 12;
  return s;
}

// Conditions left unset count as unknown, and a kind that needs them is not eligible. With no
// weather, no ground frequency and an occupied runway five kinds are left; the favourable state
// below must allow all of them.
TEST(SpecialExchanges, WhatMayBeHeardFollowsTheConditions) {
  SimulatedTraffic quiet = sadf_traffic(Language::English);
  quiet.ground_frequency.reset();
  quiet.runway_occupancy = RunwayOccupancy::OnRunway;
  quiet.conditions.situation = 1;
  EXPECT_EQ(eligible_kinds(quiet), (std::set<std::uint8_t>{0, 10, 16, 17, 22}));
  std::set<std::uint8_t> all;
  for (std::uint8_t k = 0; k < traffic::SPECIAL_KIND_COUNT; ++k) all.insert(k);
  EXPECT_EQ(eligible_kinds(everything_known(Language::English)), all);
}

// A recent kind is kept out by itself, but a recent rare one, here 22, keeps out the whole group
// from 21 to 23. Kind 15 is out only while a transit is armed.
TEST(SpecialExchanges, RecentAndArmedKindsStayOutOfTheDraw) {
  SimulatedTraffic s = everything_known(Language::English);
  std::set<std::uint8_t> drawn;
  for (int i = 0; i < 400; ++i) {
    // Written again before each draw, so that all 400 start from the same two recent kinds
    // whatever the draw before did.
    s.recent_special = {22, 3};
    // Alternating the flag gives 200 draws without it, in which kind 15 still has to turn up for
    // the count of 20 below.
    s.conditions.transit_armed = i % 2 == 0;
    const auto kind = traffic::choose_special_kind(s);
    ASSERT_TRUE(kind);
    const auto k = static_cast<std::uint8_t>(*kind);
    EXPECT_TRUE(k <= 20 && k != 3) << int{k};
    if (s.conditions.transit_armed) {
      EXPECT_NE(k, 15);
    }
    drawn.insert(k);
  }
  EXPECT_EQ(drawn.size(), 20U);  // 0 to 20 but 3
  // With nothing eligible there is no choice and no draw.
  s.recent_special = {0, 10, 16, 17, 22};
  s.runway_occupancy = RunwayOccupancy::OnRunway;
  s.conditions = {};
  s.ground_frequency.reset();
  s.chatter_level = 0;
  const std::uint64_t before = s.rng.state();
  EXPECT_FALSE(traffic::choose_special_kind(s));
  EXPECT_EQ(s.rng.state(), before);
}

// The owner may leave any number in the recent kinds: one past the last kind
// keeps none out of the draw by itself, and counts as rare like 21 to 23.
TEST(SpecialExchanges, RecentNumbersPastTheLastKindCountAsRare) {
  struct Case {
    std::deque<std::uint8_t> recent;
    std::set<std::uint8_t> left_out;  // of 0 to 20
  };
  // With 200, 0 and 7 as recent, kinds 0 and 7 drop out, 200 matches no kind but still closes the
  // rare group, and 19 kinds remain. The comparison is for equality, so a large number must not
  // knock out some lower kind either.
  for (const Case& c : std::vector<Case>{{{24}, {}}, {{31, 5}, {5}}, {{32}, {}}, {{200, 0, 7}, {0, 7}}}) {
    SimulatedTraffic s = everything_known(Language::English);
    std::set<std::uint8_t> drawn;
    // Equality also needs each remaining kind to be drawn at least once. The fixed seed makes that
    // outcome the same on each run.
    for (int i = 0; i < 400; ++i) {
      s.recent_special = c.recent;
      const auto kind = traffic::choose_special_kind(s);
      ASSERT_TRUE(kind);
      drawn.insert(static_cast<std::uint8_t>(*kind));
    }
    std::set<std::uint8_t> expected;
    for (std::uint8_t k = 0; k <= 20; ++k) {
      if (!c.left_out.contains(k)) expected.insert(k);
    }
    EXPECT_EQ(drawn, expected) << int{c.recent.front()};
  }
}

TEST(SpecialExchanges, KindsThatSuitThePilotsStateWeighDouble) {
  // Only InboundWithType (base 3, suits the air) and RadioCheck (base 3, suits the ground) left to draw.
  SimulatedTraffic s = everything_known(Language::English);
  // Situation 1 favours the ground and 2 favours the air, so the doubled weight moves from one
  // kind to the other.
  for (const std::uint8_t situation : {1, 2}) {
    s.conditions.situation = situation;
    int radio_checks = 0;
    constexpr int kDraws = 9000;
    for (int i = 0; i < kDraws; ++i) {
      s.recent_special.clear();
      // Every kind except 0 and 17 is marked as recent, which leaves just the two under
      // comparison.
      for (std::uint8_t k = 1; k < traffic::SPECIAL_KIND_COUNT; ++k) {
        if (k != 17) s.recent_special.push_back(k);
      }
      const auto kind = traffic::choose_special_kind(s);
      ASSERT_TRUE(kind == SpecialKind::InboundWithType || kind == SpecialKind::RadioCheck);
      radio_checks += kind == SpecialKind::RadioCheck ? 1 : 0;
    }
    const double share = static_cast<double>(radio_checks) / kDraws;
    // On the ground the weights are 6 for the radio check against 3, a share of 2/3; in the air
    // they are 3 against 6, a share of 1/3. Over 9000 draws the standard deviation of the share is
    // about 0.005, so a margin of 0.03 is wide for chance yet far too narrow for equal weights.
    EXPECT_NEAR(share, situation == 1 ? 2.0 / 3.0 : 1.0 / 3.0, 0.03) << int{situation};
  }
}

// A wind of 12 kt gusting to 29 gives light turbulence and a loss of 15 kt. Raising only the gust
// to 35 moves both results to the next step, moderate and 20 kt, so both have to follow the gust.
TEST(SpecialExchanges, GustyWindGivesLightTurbulenceAndWindshearLoss) {
  SimulatedTraffic s = everything_known(Language::English);
  const auto turbulence = traffic::render_exchange(s, SpecialKind::TurbulenceReport);
  EXPECT_EQ(turbulence.at(0).slots.at("intensity"), "light");
  EXPECT_EQ(turbulence.at(0).slots.at("altitude"), "three thousand feet");  // (10 + 3250) down to 500
  const auto windshear = traffic::render_exchange(s, SpecialKind::WindshearReport);
  EXPECT_EQ(windshear.at(0).slots.at("loss"), "one five");
  s.conditions.gust_kt = 35;
  EXPECT_EQ(traffic::render_exchange(s, SpecialKind::TurbulenceReport).at(0).slots.at("intensity"), "moderate");
  EXPECT_EQ(traffic::render_exchange(s, SpecialKind::WindshearReport).at(0).slots.at("loss"), "two zero");
}

// The last argument marks a foreign registration, and those draw on the heavier types. The type
// must depend on the registration and not on a fresh draw, or one aircraft would change its type
// between two calls.
TEST(SpecialExchanges, AircraftTypeIsFixedByRegistration) {
  SimulatedTraffic s = sadf_traffic(Language::English);
  const std::set<std::string> heavier = {"Piper Seneca", "Beech Baron", "Bonanza", "King Air", "Pilatus", "Citation"};
  for (const char* r : {"PR-ABC", "CC-XYZ", "N123AB", "ZP-QRS"}) {
    EXPECT_TRUE(heavier.contains(traffic::aircraft_type_phrase(s, r, true))) << r;
  }
  EXPECT_EQ(traffic::aircraft_type_phrase(s, "LV-ABC", false), traffic::aircraft_type_phrase(s, "LV-ABC", false));
  s.phrase_language = Language::Spanish;
  std::set<std::string> light;
  for (const char* r : {"LV-AAA", "LV-AAB", "LV-AAC", "LV-AAD", "LV-AAE", "LV-AAF", "LV-AAG", "LV-AAH", "LV-AAI"}) {
    light.insert(traffic::aircraft_type_phrase(s, r, false));
  }
  // At least one of the nine light types must have its number read in Spanish as a whole number,
  // with the word for hundred in it, so the phrase has to follow phrase_language.
  EXPECT_TRUE(std::any_of(light.begin(), light.end(), [](const std::string& t) { return t.find("ciento") != t.npos; }));
}

TEST(SpecialExchanges, WrongQnhReadbackIsCorrected) {
  SimulatedTraffic s = everything_known(Language::English);
  const auto exchange = traffic::render_exchange(s, SpecialKind::QnhWrongReadback);
  EXPECT_EQ(ids_of(exchange), (std::vector<std::string>{"pilot-qnh-request", "qnh-report", "pilot-readback-qnh",
                                                        "readback-incorrect", "pilot-readback-qnh"}));
  EXPECT_EQ(exchange[2].slots.at("qnh"), "QNH one zero one three");
  EXPECT_EQ(exchange[3].slots.at("correction"), "QNH one zero one two");
  EXPECT_EQ(exchange[4].slots.at("qnh"), "QNH one zero one two");
  const auto blocked = traffic::render_exchange(s, SpecialKind::BlockedTransmission);
  EXPECT_TRUE(blocked.at(0).slots.empty());
  EXPECT_EQ(blocked.size(), 4U);
  // Both sides of this exchange are on the ground frequency, so the pilot's call and the tower's
  // answer carry the ground station's name.
  const auto standby = traffic::render_exchange(s, SpecialKind::TaxiStandby);
  EXPECT_EQ(standby.at(0).station, "San Fernando Ground");
  EXPECT_EQ(standby.at(1).station, "San Fernando Ground");
}

// --- Rendering ---------------------------------------------------------------

struct Corpus {
  phraseology::Catalog catalog;
  // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
  // is recorded as a failure and the object still exists. Later lookups then report their missing
  // wordings as well.
  Corpus() {
    const auto loaded = catalog.load_dir(AVREL_PHRASE_SEED);
    EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().describe());
  }
  // Every wording of the id, each rendered; the entry's own wording first.
  std::vector<std::string> render(std::string_view id, Language language, std::string_view region,
                                  const TextMap& slots) const {
    const auto* entry = catalog.lookup(id, phraseology::language_code(language), "ICAO", region);
    // The failure is recorded here and an empty list returned, so callers need no check of their
    // own. Whoever takes the first text has to allow for the empty list.
    if (entry == nullptr) {
      ADD_FAILURE() << id << " has no wording in " << phraseology::language_code(language);
      return {};
    }
    std::vector<std::string> out;
    for (const phraseology::Template& wording : entry->collect_templates()) {
      const auto text = phraseology::template_::render(wording, phraseology::SlotMap(slots.begin(), slots.end()));
      if (!text) {
        ADD_FAILURE() << id << ": " << phraseology::describe(text.error());
        // A wording that fails to render is reported and left out, and the others are still tried,
        // so one run shows all the broken wordings of an entry.
        continue;
      }
      out.push_back(*text);
    }
    return out;
  }
};

TEST(SimulatedTraffic, EveryExchangeAndTowerCallRendersInBothLanguages) {
  const Corpus corpus;
  std::set<std::string> seen;
  for (const Language language : {Language::English, Language::Spanish}) {
    // The rendered texts are dropped on purpose: render itself records a failure for a missing
    // entry or a wording that cannot be filled from these slots. Both regions are tried, since
    // each may have wordings of its own.
    auto check = [&](const std::string& id, Language spoken, const TextMap& slots) {
      seen.insert(id);
      for (const std::string_view region : {"_base", "ar"}) corpus.render(id, spoken, region, slots);
    };
    for (std::uint8_t k = 0; k < traffic::SPECIAL_KIND_COUNT; ++k) {
      for (std::uint64_t seed = 0; seed < 6; ++seed) {  // local and foreign callsigns
        SimulatedTraffic s = everything_known(language);
        s.rng = SplitMix64(seed);
        // The kind is rendered directly, without the draw or its weights, so even the rare kinds
        // are certain to be covered.
        for (const auto& t : traffic::render_exchange(s, static_cast<SpecialKind>(k))) check(t.template_id, t.language, t.slots);
      }
    }
    // The clear runway leads to the landing wordings and the occupied one to continue-approach.
    // The calls are 100 s apart, more than the 75 s a final may wait, so the occupied pass reaches
    // the go-around too.
    for (const RunwayOccupancy runway : {RunwayOccupancy::Clear, RunwayOccupancy::OnRunway}) {
      SimulatedTraffic s = rotation_only(language);
      s.runway_occupancy = runway;
      for (int i = 0; i < 10; ++i) {
        s.next_due = 100.0 * i;
        if (const auto exchange = traffic::next_exchange(s, 100.0 * i)) {
          for (const auto& t : *exchange) check(t.template_id, t.language, t.slots);
        }
      }
    }
    // The tower's own calls, each wording branch once.
    const navdata::AptAirport aerodrome = sadf_aerodrome();
    clearance::ClearanceWatcher w = clearance::new_watcher(aerodrome, language, "23");
    w.region = "ar";
    std::vector<ControllerResponse> calls;
    // The assertion inside returns from this lambda only, so a missing response is recorded and
    // skipped while the calls after it still run.
    auto keep = [&](std::optional<ControllerResponse> r) {
      ASSERT_TRUE(r);
      calls.push_back(std::move(*r));
    };
    keep(clearance::circuit_sequence_call(w, CircuitLeg::Downwind, "LV-ABC", 0.0, 1));
    w.runway_status = RunwayOccupancy::Departing;
    keep(clearance::circuit_sequence_call(w, CircuitLeg::Final, "LV-ABC", 100.0, 0));
    w.runway_status = RunwayOccupancy::Clear;
    keep(clearance::landing_clearance_call(w, "LV-ABC", 101.0, true));
    clearance::set_day_period(w, "morning");
    keep(clearance::vacate_contact_ground(w, navdata::position::LeftRunway{"23"}, "LV-ABC", "landing", 200.0));
    // The changes to the watcher add up, so their order picks the branches: first with a ground
    // frequency, then without one, then with neither frequency nor stands. Moving a reset upwards
    // would lose a wording.
    w.ground_khz.reset();
    keep(clearance::vacate_contact_ground(w, navdata::position::LeftRunway{"23"}, "LV-ABC", "landing", 300.0));
    w.has_stands = false;
    keep(clearance::vacate_contact_ground(w, navdata::position::LeftRunway{"23"}, "LV-ABC", "landing", 400.0));
    keep(clearance::vacate_contact_ground(w, navdata::position::EnteredRunway{"05"}, "LV-ABC", "taxi", 500.0));
    keep(clearance::airspace_and_transition(w, clearance::trigger::EnteredControlled{"SAN FERNANDO CTR", "CTR"},
                                            "LV-ABC", 600.0));
    keep(clearance::airspace_and_transition(w, clearance::trigger::CrossedTransitionAltitude{3000}, "LV-ABC", 700.0));
    namespace ev = traffic_info::squawk_event;
    for (const traffic_info::SquawkEvent& e :
         {traffic_info::SquawkEvent{ev::WrongCode{4321, 1200}}, traffic_info::SquawkEvent{ev::TransponderOff{}},
          traffic_info::SquawkEvent{ev::Ident{}},
          traffic_info::SquawkEvent{ev::EmergencyCode{traffic_info::EmergencySquawk::General}},
          traffic_info::SquawkEvent{ev::EmergencyCode{traffic_info::EmergencySquawk::RadioFailure}}}) {
      keep(clearance::transponder_calls(w, e, "LV-ABC"));
    }
    // The watcher and the catalog each say what must be read back. Any item the watcher expects
    // has to be mandatory in the phrase entry too, or the pilot would be held to something the
    // phrase does not ask for.
    for (const auto& r : calls) {
      check(r.template_id, language, r.slots);
      const auto* entry = corpus.catalog.lookup(r.template_id, phraseology::language_code(language), "ICAO", "ar");
      ASSERT_NE(entry, nullptr);
      for (const auto& [item, value] : r.readback) {
        EXPECT_NE(std::find(entry->readback.mandatory.begin(), entry->readback.mandatory.end(), item),
                  entry->readback.mandatory.end())
            << r.template_id << " reads back " << item;
      }
    }
  }
  // A lower limit on the distinct ids, so that a loop which fell silent would not leave the test
  // passing with little checked.
  EXPECT_GE(seen.size(), 70U);
}

// --- The seeded three-hour run -----------------------------------------------

std::string clock_text(double t) {
  // Folds the time into one day and drops the fraction: 5425 becomes 01:30:25.
  const auto s = static_cast<long>(std::fmod(t, 86400.0));
  return fmt::format("{:02}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60);
}

// The owner's writes before a sample, changing every few minutes so that the
// run meets every kind of condition.
void set_conditions(SimulatedTraffic& s, double since_start, double zulu) {
  // The script runs on the time since the start, which does not wrap; the time of day would jump
  // back at midnight and begin other phases. Only time_hhmm is taken from the clock.
  const auto minute = static_cast<int>(since_start / 60.0);
  auto& c = s.conditions;
  s.chatter_level = minute < 60 ? 2 : minute < 120 ? 3 : 1;
  constexpr RunwayOccupancy kCycle[] = {RunwayOccupancy::Clear, RunwayOccupancy::OnRunway, RunwayOccupancy::Clear,
                                        RunwayOccupancy::Departing, RunwayOccupancy::AboutToUse};
  // Each state lasts seven minutes and the five repeat every 35: minute 45 gives 45 / 7 = 6, then
  // 6 % 5 = 1, the runway occupied. A phase is much longer than 75 s, so a final can wait through
  // to its go-around.
  s.runway_occupancy = kCycle[(minute / 7) % 5];
  // Minutes 80 to 84 have the pilot busy in situation 3, which puts due exchanges off and brings
  // the postponement into the run.
  c.situation = minute < 40 ? 1 : minute < 80 ? 2 : minute < 85 ? 3 : 1;
  c.daytime = minute < 90;
  c.transit_armed = minute >= 100 && minute < 110;
  c.wind_kt = minute < 60 ? 12 : 22;
  c.gust_kt = minute < 60 ? std::optional<std::uint16_t>(29) : std::nullopt;
  // The wind turns round at minute 150, the same minute in which the runway in use changes from 23
  // to 05 below, so the two stay in agreement.
  s.wind_direction_deg = minute < 150 ? 230 : 50;
  s.wind_speed_kt = *c.wind_kt;
  // For the last hour the QNH is unknown, so the run also covers the state in which exchanges that
  // need it must stay away.
  c.qnh_hpa = minute < 120 ? std::optional<std::uint16_t>(1012) : std::nullopt;
  c.temperature_c = 2.0F;
  c.visibility_sm = 10.0F;
  c.cloud_layers = std::vector<traffic::TrafficCloudLayer>{{true, 6000, 2500, minute < 30 ? 0.3F : 0.7F}};
  const auto day = static_cast<long>(std::fmod(zulu, 86400.0));
  // Hours times 100 plus minutes: 22:30:00 is 81000 s, which gives 22 * 100 + 30 = 2230.
  c.time_hhmm = static_cast<std::uint16_t>(day / 3600 * 100 + day / 60 % 60);
  s.runway_in_use = minute < 150 ? "23" : "05";
}

// Any change in the order or number of draws, in the script of conditions or in a wording changes
// this text. The seed and the one-second step are part of the expected result.
std::string three_hour_run() {
  const Corpus corpus;
  SimulatedTraffic s = traffic::new_traffic_state(0x5eedULL, sadf_aerodrome(), Language::Spanish, "23", "ar");
  s.heard = {*traffic::heard_aircraft("e80123", "ARG1234", std::nullopt, true),
             *traffic::heard_aircraft("a1b2c3", std::nullopt, "LV-KQZ", false),
             *traffic::heard_aircraft("0c4d5e", std::nullopt, "PR-XYZ", true)};
  std::ostringstream out;
  const double start = 22.5 * 3600.0;  // 22:30Z, so the run crosses midnight
  for (double t = 0.0; t < 3 * 3600.0; t += 1.0) {
    const double zulu = std::fmod(start + t, 86400.0);
    // The conditions are written before the generator is asked, as it decides on the state it
    // finds. Elapsed time and time of day go in separately because the second wraps at midnight,
    // 5400 samples into the run.
    set_conditions(s, t, zulu);
    const auto exchange = traffic::next_exchange(s, zulu);
    if (!exchange) continue;
    out << clock_text(zulu) << "\n";
    for (const TrafficTransmission& m : *exchange) {
      const auto texts = corpus.render(m.template_id, m.language, "ar", m.slots);
      // One indented line for each transmission: the speaker, ATC or the pilot's voice number,
      // then language, template id, station and the first wording. A question mark stands for a
      // text that could not be rendered.
      out << fmt::format("  {} {} {} {}: {}\n", m.from_controller ? "ATC" : fmt::format("v{}", m.voice),
                         phraseology::language_code(m.language), m.template_id, m.station,
                         texts.empty() ? std::string("?") : texts.front());
    }
  }
  return out.str();
}

// The owner may write the runway's occupancy only on the samples on which
// the generator says it may read it: the three hours sound the same.
TEST(SimulatedTraffic, OccupancyWrittenOnlyWhenAnExchangeMayComeChangesNothing) {
  static constexpr std::array kOccupancies = {RunwayOccupancy::OnRunway, RunwayOccupancy::Clear, RunwayOccupancy::Departing,
                                              RunwayOccupancy::Clear, RunwayOccupancy::AboutToUse};
  // Runs the same three hours twice from one seed, the second time with the occupancy written only
  // on some samples. Times and full transmissions are kept, so a difference in either shows.
  auto run = [](bool only_when_it_may_come) {
    SimulatedTraffic s = traffic::new_traffic_state(0x5eedULL, sadf_aerodrome(), Language::Spanish, "23", "ar");
    std::vector<std::pair<double, std::vector<TrafficTransmission>>> said;
    const double start = 22.5 * 3600.0;
    for (double t = 0.0; t < 3 * 3600.0; t += 1.0) {
      const double zulu = std::fmod(start + t, 86400.0);
      // Taken before set_conditions, which writes the occupancy as well; read after it, the old
      // value would be lost.
      const RunwayOccupancy before = s.runway_occupancy;
      set_conditions(s, t, zulu);
      // The runway changes every 20 s, so that an aircraft waiting on final meets each state.
      s.runway_occupancy = kOccupancies[static_cast<std::size_t>(t / 20.0) % kOccupancies.size()];
      // On a sample where no exchange may come the old occupancy is put back, possibly one from
      // many samples earlier. That changes nothing only if next_exchange does not depend on the
      // occupancy on those samples, which is the promise of exchange_may_come under test.
      if (only_when_it_may_come && !traffic::exchange_may_come(s, zulu)) s.runway_occupancy = before;
      if (auto exchange = traffic::next_exchange(s, zulu)) said.emplace_back(zulu, std::move(*exchange));
    }
    return said;
  };
  const auto every_sample = run(false);
  // Two silent runs would be equal as well, so the first must have had plenty to say.
  EXPECT_GT(every_sample.size(), 100U);
  EXPECT_EQ(run(true), every_sample);
}

// An owner that decides under its lock and makes the words after it: what
// it writes into the state in between (the next sample's picture, or a new
// aerodrome) changes none of the words, and the state moves on as it does
// when the words are made at once.
TEST(SimulatedTraffic, WordsMadeAfterTheDecisionReadNothingOfTheStateAgain) {
  auto start_state = [] {
    SimulatedTraffic s = traffic::new_traffic_state(0x5eedULL, sadf_aerodrome(), Language::Spanish, "23", "ar");
    s.heard = {*traffic::heard_aircraft("e80123", "ARG1234", std::nullopt, true),
               *traffic::heard_aircraft("a1b2c3", std::nullopt, "LV-KQZ", false),
               *traffic::heard_aircraft("0c4d5e", std::nullopt, "PR-XYZ", true)};
    return s;
  };
  SimulatedTraffic at_once = start_state();
  SimulatedTraffic decided = start_state();
  // The words are made with a cache outside the state, as the state's own is replaced together
  // with it below.
  traffic::TrafficWordCache owners_words;
  const double start = 22.5 * 3600.0;
  std::size_t exchanges = 0;
  for (double t = 0.0; t < 3 * 3600.0; t += 1.0) {
    const double zulu = std::fmod(start + t, 86400.0);
    set_conditions(at_once, t, zulu);
    set_conditions(decided, t, zulu);
    const auto expected = traffic::next_exchange(at_once, zulu);
    const auto plan = traffic::decide_exchange(decided, zulu);
    ASSERT_EQ(plan.has_value(), expected.has_value()) << clock_text(zulu);
    // Drawing from both generators compares them and moves each on by one, so they stay in step
    // for the next second.
    EXPECT_EQ(decided.rng.next(), at_once.rng.next()) << clock_text(zulu);  // the same draws so far
    EXPECT_EQ(decided.pending_final.has_value(), at_once.pending_final.has_value()) << clock_text(zulu);
    if (!plan) continue;
    ++exchanges;
    // The state is put aside before everything in it is replaced: names, language, runway, wind
    // and seed. If the words still read any of it, they would differ from the expected ones.
    const SimulatedTraffic kept = decided;
    decided = traffic::new_traffic_state(99, sadf_aerodrome(), Language::English, "05", "_base");
    decided.wind_direction_deg = 90;
    decided.wind_speed_kt = 40;
    decided.runway_occupancy = RunwayOccupancy::OnRunway;
    decided.conditions.qnh_hpa = 990;
    EXPECT_EQ(traffic::exchange_words(*plan, owners_words), *expected) << clock_text(zulu);
    // Without putting the real state back, the two runs would part at the next second and the
    // comparisons after it would mean nothing.
    decided = kept;
  }
  EXPECT_GT(exchanges, 100U);
}

// The names a plan shares with the plans before it follow every change the
// owner makes to the state's between calls: each exchange speaks with the
// stations, the runway and the taxiways as they are when it is decided.
TEST(SimulatedTraffic, PlansSpeakWithTheNamesAsTheyAreNow) {
  for (const Language language : {Language::English, Language::Spanish}) {
    SimulatedTraffic s = sadf_traffic(language);
    std::size_t stations = 0;
    std::size_t taxiways = 0;
    for (double t = 0.0; t < 3 * 3600.0; t += 1.0) {
      // Written every call, as the owner writes them; each name changes on a
      // turn of its own, so that no change hides another's.
      const int round = static_cast<int>(t / 120.0);
      // Each name changes every four rounds of 120 s, and the four take turns: name 3 changes at
      // round 1, name 2 at round 2, name 1 at round 3 and name 0 at round 4. One that was not
      // refreshed therefore shows up while the others are unchanged.
      const auto turn = [round](int name) { return (round + name) / 4; };
      s.tower_name_english = fmt::format("Tower {}", turn(0));
      s.tower_name_local = fmt::format("Torre {}", turn(0));
      s.ground_name_english = fmt::format("Ground of a name too long to stay short {}", turn(1));
      s.ground_name_local = fmt::format("Superficie {}", turn(1));
      s.runway_in_use = turn(2) % 2 == 0 ? "23" : "05";
      s.taxiways =
          turn(3) % 2 == 0 ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{fmt::format("K{}", turn(3))};
      s.conditions.situation = 1;
      const auto exchange = traffic::next_exchange(s, t);
      if (!exchange) continue;
      for (const TrafficTransmission& m : *exchange) {
        // The language of the transmission, and not that of the session, picks the expected names:
        // a foreign aircraft speaks English in the Spanish session too.
        const bool local = m.language == Language::Spanish;
        const std::string& tower = local ? s.tower_name_local : s.tower_name_english;
        const std::string& ground = local ? s.ground_name_local : s.ground_name_english;
        EXPECT_TRUE(m.station == tower || m.station == ground) << m.template_id << ": " << m.station << " at " << t;
        ++stations;
        if (const auto it = m.slots.find("runway"); it != m.slots.end()) {
          EXPECT_EQ(it->second, phraseology::number::runway_designator(s.runway_in_use, m.language)) << t;
        }
        // Builds the expected list from the names as they are now, spelled and joined with commas.
        // The taxiways slot must equal the whole of it, while the taxiway slot names a single one
        // and need only occur in it.
        std::string spelled;
        for (const std::string& name : s.taxiways) {
          spelled += (spelled.empty() ? "" : ", ") + phraseology::alphabet::spell(name, m.language);
        }
        if (const auto it = m.slots.find("taxiways"); it != m.slots.end()) {
          EXPECT_EQ(it->second, spelled) << t;
          ++taxiways;
        }
        if (const auto it = m.slots.find("taxiway"); it != m.slots.end()) {
          EXPECT_NE(spelled.find(it->second), std::string::npos) << it->second << " at " << t;
          ++taxiways;
        }
      }
    }
    EXPECT_GT(stations, 100U);
    // The taxiway checks run only when a line has such a slot, so the count shows that enough of
    // them took place.
    EXPECT_GT(taxiways, 10U);
  }
}

TEST(SimulatedTraffic, SeededThreeHourRunMatchesTheGoldenFile) {
  const std::string run = three_hour_run();
  const std::string path = std::string(AVREL_ATC_GOLDEN) + "/traffic_three_hours.txt";
  // With the variable set the file is rewritten first and then read back, so the comparison holds
  // by itself. The new text has to be judged from the difference in the file, not from the test
  // result.
  if (std::getenv("AVREL_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << run;
  }
  // Both writing and reading are binary, so line ends are not translated and the comparison is
  // byte for byte. A file that cannot be opened leaves an empty text, and the comparison fails.
  std::ifstream in(path, std::ios::binary);
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(run, golden.str()) << "rerun with AVREL_UPDATE_GOLDEN=1 to rewrite " << path;
  // The run keeps talking after midnight.
  EXPECT_NE(run.find("\n00:"), std::string::npos);
  // Only the clock lines start at the margin, as the transmissions are indented, so a match after
  // a line break is an exchange spoken in that hour.
  EXPECT_NE(run.find("\n01:"), std::string::npos);
}

}  // namespace
}  // namespace avrel::atc::testing
