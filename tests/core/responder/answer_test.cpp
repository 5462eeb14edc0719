// The answer ladder, the responder interface and the station memory, over the
// fixture aerodrome San Fernando (SADF: runway 05/23, ground 121.700, tower
// 120.300, stand P1 with taxiways B and A to runway 23) and Moron 13 NM
// south-west of it. Plus the catalog check of every template the ladder gives.

#include <avrel/atc/ground.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/responder/instructor.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/controller_context.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "responder_fixture.hpp"

namespace avrel::core::responder {
namespace {

namespace logging = common::logging;
using atc::ControllerResponse;

// Position of stand P1. It has to lie close enough to the stand for the responder to name it,
// since the prompt test expects "at stand P1" from these two numbers alone.
constexpr double P1_LAT = -34.45148;
constexpr double P1_LON = -58.59135;
// Whole kilohertz, the unit of com1_khz, so 121.700 MHz is written 121700.
constexpr std::int32_t GROUND_KHZ = 121700;
constexpr std::int32_t TOWER_KHZ = 120300;

// Wraps words as a heard slot with one fixed confidence of 0.9, so no test here depends on how the
// ladder treats doubtful hearing.
llm::TextSlot said(std::string text) { return llm::TextSlot{std::move(text), 0.9F}; }

// Loading the navigation data is done once for the suite, and every test works on that one
// responder. SetUp gives each test a clean start by flying the aircraft away and back, so tests
// must not count on what an earlier one left in the aerodrome's memory.
class Ladder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto loaded = load_navigation_data(AVREL_SADF_ROOT, false, StationMemories{"answer", 7, {}},
                                       std::make_shared<test::MapSettings>());
    // A failed load returns from here with shared_ still null. The suite set-up cannot stop the
    // tests by itself, so SetUp checks the pointer again before r() dereferences it.
    ASSERT_TRUE(loaded.has_value()) << (loaded ? std::string() : loaded.error());
    shared_ = std::move(*loaded);
  }
  static void TearDownTestSuite() { shared_.reset(); }

  void SetUp() override {
    ASSERT_NE(shared_, nullptr);
    // A fresh aerodrome per test: loading Moron drops San Fernando's memories,
    // parking at P1 loads San Fernando anew.
    follow_sim_state(r(), test::sample_at(-34.676, -58.643, 100.0));
    // The second half of the reset: coming back from Moron reloads San Fernando with COM1 on
    // Ground, the state each test starts from.
    park(GROUND_KHZ);
  }

  static AtcResponder& r() { return *shared_; }

  // An aircraft at P1 facing 230 degrees with 8 knots of wind from 230. That wind is what makes 23
  // the runway in use in the clearances and in the prompt. Only the COM1 frequency varies.
  static FlightSnapshot parked(std::int32_t com1) {
    FlightSnapshot s = test::sample_at(P1_LAT, P1_LON, 50400.0, SnapshotWind{230.0, 8.0});
    s.callsign = "LV-ABC";
    s.com1_khz = com1;
    s.heading_deg = 230.0;
    return s;
  }
  // Feeds one sample through the same path the simulator's samples take, so retuning in a test is
  // a new sample and not a direct write to the state.
  static void park(std::int32_t com1) { follow_sim_state(r(), parked(com1)); }

  static std::optional<ControllerResponse> call(const llm::Intent& intent, std::string_view transcript) {
    return answer_call(r(), intent, transcript);
  }

  // Runs f with the state locked, and unlocks when it returns. Keep calls such as call() or
  // ambience() out of f, since they need the responder's state themselves. The plain auto return
  // type drops references, so a test gets a copy and not a reference into the state after the lock
  // is gone.
  template <class F>
  static auto with_state(F f) {
    auto guard = r().state.lock();
    return f(**guard);
  }

  // Built anew with the fixture object for each test, before SetUp runs. Counts add up over the
  // whole test unless it clears them, which is why some tests expect a count to stay at 1 after
  // further calls.
  logging::Capture capture;

 private:
  // Static so that it outlives the fixture object, which googletest creates again for each test.
  // TearDownTestSuite releases it.
  static inline std::unique_ptr<AtcResponder> shared_;
};

// The comparison ignores case and punctuation and asks how much of the simulator's callsign was
// heard. LV-ABC has five characters that count: "ABC" shares three and the simulator's callsign
// stays, "AB" shares two and the heard one wins. When the heard one wins, it comes back trimmed
// but otherwise as it was said.
TEST(CallsignForReply, KeepsTheSimulatorsCallsignUnlessTheSaidOneIsAnother) {
  struct Case {
    std::string sim;
    std::optional<std::string> heard;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"LV-ABC", std::nullopt, "LV-ABC"},
      {"LV-ABC", "   ", "LV-ABC"},
      {"  ", " N123AB ", "N123AB"},
      {"LV-ABC", "lvabc", "LV-ABC"},     // same letters, other spelling
      {"LV-ABC", "ABC", "LV-ABC"},       // three of five: enough
      {"LV-ABC", "AB", "AB"},            // two of five: another aircraft
      {"LV-ABC", " N7 ", "N7"},          // nothing in common
      {"LV-ABC", "---", "LV-ABC"},       // no letters heard at all
      {"LV-ÑAB", "lvñab", "LV-ÑAB"},     // non-ASCII letters count as they are
      {"LV-ÑAB", "lvnzz", "lvnzz"},
  };
  for (const auto& c : cases) {
    // The view points into c, which lives through the call. A missing callsign stays nullopt, so
    // it is tested apart from a blank one.
    const auto heard = c.heard ? std::optional<std::string_view>(*c.heard) : std::nullopt;
    EXPECT_EQ(callsign_for_reply(c.sim, heard), c.expected) << c.sim << " / " << c.heard.value_or("(none)");
  }
}

// Seven exchanges go into a memory that holds six, so the first falls out and "pilot 2" becomes
// the oldest, while last_words follows the newest.
TEST(StationMemoryRecord, KeepsSixExchangesAndMergesSlots) {
  StationMemory m;
  for (int i = 1; i <= 7; ++i) {
    record_exchange(m, "pilot " + std::to_string(i), "controller " + std::to_string(i), "t");
  }
  ASSERT_EQ(m.exchanges.size(), 6U);
  EXPECT_EQ(m.exchanges.front().pilot, "pilot 2");
  EXPECT_EQ(m.last_words, std::optional<std::string>("controller 7"));

  merge_slots(m, {{"runway", "09"}, {"qnh", "1013"}});
  // An empty merge must leave last_slots alone; otherwise a transmission without slots would wipe
  // what the previous one said.
  merge_slots(m, {});
  EXPECT_EQ(m.last_slots, (atc::TextMap{{"runway", "09"}, {"qnh", "1013"}}));
  // Here the two maps part: slots gathers over time, so the QNH 1013 stays beside the new runway
  // 27, while last_slots holds just the newest non-empty set.
  merge_slots(m, {{"runway", "27"}});
  EXPECT_EQ(m.slots, (atc::TextMap{{"runway", "27"}, {"qnh", "1013"}}));
  EXPECT_EQ(m.last_slots, (atc::TextMap{{"runway", "27"}}));
}

// No sample is fed in here, so there is no aircraft, aerodrome or tuned station. Each method of
// the interface must still return something its caller can use.
TEST(ResponderInterface, GivesNeutralAnswersBeforeTheFirstSample) {
  auto loaded = load_navigation_data(AVREL_SADF_ROOT, false, StationMemories{}, std::make_shared<test::MapSettings>());
  ASSERT_TRUE(loaded.has_value());
  // The test keeps its own share beside the one given to the interface, so it can look into the
  // state at the end.
  auto shared = std::shared_ptr<AtcResponder>(std::move(*loaded));
  const auto iface = make_responder_interface(shared);
  EXPECT_FALSE(iface->vocabulary());
  EXPECT_FALSE(iface->recent_exchanges());
  EXPECT_FALSE(iface->say_request());
  EXPECT_FALSE(iface->phraseology_region());
  EXPECT_FALSE(iface->silence_reason());
  EXPECT_EQ(iface->situation_prompt(), "");
  EXPECT_TRUE(iface->likely_intents().empty());
  // Unlike the calls above, this one has to give a complete response even now, so the station and
  // the callsign fall back to general words.
  const auto again = iface->say_again("", {});
  EXPECT_EQ(again.template_id, "say-again");
  EXPECT_EQ(again.station, "Ground");
  EXPECT_EQ(again.slots.at("callsign"), "Station calling");
  const Ambience a = iface->ambience();
  EXPECT_TRUE(a.first_contact);
  EXPECT_TRUE(a.greet);
  // answer() returns a callable, and the second pair of parentheses runs it. Only then is it known
  // that there is no response.
  EXPECT_FALSE(iface->answer(llm::RadioCheck{}, "radio check")());
  // Nothing is remembered without an aerodrome.
  iface->note_exchange("radio check", "LV-ABC, read you five", "radio-check", {{"callsign", "x"}});
  note_controller_transmission(*shared, "squawk 4321", "squawk-assigned", {{"squawk", "4321"}});
  EXPECT_TRUE(shared->state.lock().value()->memory.stations.empty());
}

// Each period includes its first minute: 4:59 is still night and 5:00 is dawn, 21:59 is evening
// and 22:00 night. The test writes straight into the stored sample, so the values hold until
// another sample is fed in.
TEST_F(Ladder, AmbienceFollowsTheLocalHourTrafficAndTheLastContact) {
  struct Case {
    double local_s;
    DayPeriod period;
  };
  const std::vector<Case> hours = {{4 * 3600 + 59 * 60, DayPeriod::Night},  {5 * 3600, DayPeriod::Dawn},
                                   {7 * 3600 + 59 * 60, DayPeriod::Dawn},   {8 * 3600, DayPeriod::Morning},
                                   {12 * 3600, DayPeriod::Afternoon},       {19 * 3600, DayPeriod::Evening},
                                   {21 * 3600 + 59 * 60, DayPeriod::Evening}, {22 * 3600, DayPeriod::Night}};
  for (const auto& h : hours) {
    with_state([&](ControllerState& s) { s.sim->local_time_s = h.local_s; });
    EXPECT_EQ(ambience(r()).day_period, h.period) << h.local_s;
  }
  // Without a local time: zulu 10:00 at 58.5 W is 06:06, dawn.
  with_state([](ControllerState& s) {
    // Zero stands for "no local time given", and the hour is then worked out from zulu and
    // longitude at 15 degrees an hour: 58.5 / 15 = 3.9 hours, so 10:00 less 3:54 gives 6:06.
    s.sim->local_time_s = 0;
    s.sim->zulu_time_s = 36000;
    s.sim->position->longitude_deg = -58.5;
  });
  EXPECT_EQ(ambience(r()).day_period, DayPeriod::Dawn);
  // The limits on both sides of normal traffic: 2 is quiet, 3 to 7 normal, 8 and above busy.
  for (const auto& [count, level] : std::vector<std::pair<std::uint64_t, TrafficLevel>>{
           {2, TrafficLevel::Quiet}, {3, TrafficLevel::Normal}, {7, TrafficLevel::Normal}, {8, TrafficLevel::Busy}}) {
    with_state([&](ControllerState& s) { s.sim->traffic_count = count; });
    EXPECT_EQ(ambience(r()).traffic_level, level) << count;
  }
  // A station never worked gets an empty memory: no exchanges rather than none.
  EXPECT_EQ(recent_exchanges(r()), std::optional<std::vector<Exchange>>(std::vector<Exchange>{}));
  // Noted while the stored zulu time is 36000, which is the moment the intervals below are counted
  // from.
  note_exchange(r(), "radio check", "LV-ABC, read you five", "radio-check", {});
  // A greeting is due again after 1200 seconds, twenty minutes, with the limit included. At -5 the
  // simulator's clock has gone back behind the last contact, and that too counts as a new meeting.
  // first_contact stays false throughout, because the exchange is still remembered.
  for (const auto& [ago, greet] : std::vector<std::pair<double, bool>>{{1199, false}, {1200, true}, {-5, true}}) {
    with_state([&](ControllerState& s) { s.sim->zulu_time_s = 36000 + ago; });
    const Ambience a = ambience(r());
    EXPECT_EQ(a.greet, greet) << ago;
    EXPECT_FALSE(a.first_contact);
  }
}

TEST_F(Ladder, TaxiRequestAsksForThePositionThenAnswersAndJudgesTheReadback) {
  // The aircraft does stand at P1, but the pilot has not said so. The controller asks for the
  // position and keeps the request pending instead of using what the simulator knows.
  const auto first = call(llm::RequestTaxi{.callsign = said("LV-ABC")}, "Ground, LV-ABC, request taxi");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->template_id, "report-position");
  EXPECT_TRUE(with_state([](ControllerState& s) { return s.pending_request.has_value(); }));

  // This intent asks for nothing. The clearance comes from the pending request, which the stand
  // named in the words completes.
  const auto clearance = call(llm::InitialContact{.callsign = said("LV-ABC")}, "LV-ABC at stand P1");
  ASSERT_TRUE(clearance);
  EXPECT_EQ(clearance->template_id, "taxi-clearance");
  EXPECT_EQ(clearance->readback.at("runway"), "23");
  EXPECT_EQ(clearance->readback.at("hold_short"), "23");
  ASSERT_TRUE(clearance->readback.contains("squawk"));
  EXPECT_EQ(capture.count(logging::Level::info, "the position was asked for and given"), 1U);
  // Giving the clearance uses up the pending request and marks the position as known at this
  // station, so a later report does not set off a second clearance.
  with_state([](ControllerState& s) {
    EXPECT_FALSE(s.pending_request.has_value());
    EXPECT_TRUE(s.memory.stations.at(StationKey{"SADF", 1}).position_known);
  });
  // A second position report does not answer the taxi request again.
  const auto again = call(llm::ReportPosition{.callsign = said("LV-ABC")}, "LV-ABC at stand P1");
  // No answer at all is fine here, as is any other template; just a repeated clearance would be
  // wrong.
  EXPECT_TRUE(!again || again->template_id != "taxi-clearance");

  // A wrong read-back is corrected and the clearance stays due.
  const auto wrong = call(llm::Readback{.callsign = said("LV-ABC"), .elements = {llm::element::Runway{"05"}}},
                          "hold short runway 05, LV-ABC");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->template_id, "readback-incorrect");
  // The read-back repeats "hold short runway 23" at the stand: judged, not taken for a position report.
  // Its QNH and code too: a read-back holds the pressure setting and the code.
  const std::string squawk = clearance->readback.at("squawk");
  // The clearance may come without a QNH item; the words then leave it out.
  const auto qnh = clearance->readback.find("qnh");
  const std::string qnh_words = qnh == clearance->readback.end() ? "" : ", QNH " + qnh->second;
  // The QNH is passed only in the words, while runway, holding point and code are elements as
  // well. The code's digits are read as a decimal number, so "4321" becomes 4321, and even 7777
  // fits in 16 bits.
  const auto readback = call(llm::Readback{.callsign = said("LV-ABC"),
                                           .elements = {llm::element::Runway{"23"}, llm::element::HoldShort{"23"},
                                                        llm::element::Squawk{static_cast<std::uint16_t>(std::stoi(squawk))}}},
                             "taxi via bravo alfa, hold short runway 23" + qnh_words + ", squawk " + squawk + ", LV-ABC");
  ASSERT_TRUE(readback);
  EXPECT_EQ(readback->template_id, "readback-correct");
  // Read back correctly, the items stay for a second read-back: a later wrong runway is still corrected.
  const auto late = call(llm::Readback{.callsign = said("LV-ABC"), .elements = {llm::element::Runway{"05"}}},
                         "runway 05, LV-ABC");
  ASSERT_TRUE(late);
  EXPECT_EQ(late->template_id, "readback-incorrect");
}

// The tower's own call ("vacate, contact Ground") leaves read-back items that
// belong to the tower's frequency: on Ground the pilot is not corrected
// against them, on the tower still.
TEST_F(Ladder, TheTowersOwnItemsLapseOffItsFrequency) {
  // The same wrong read-back is given on both frequencies. Each pass notes the tower's call anew,
  // so the second does not depend on what the first left behind.
  for (const auto& [tuned, corrected] : {std::pair{GROUND_KHZ, false}, std::pair{TOWER_KHZ, true}}) {
    park(TOWER_KHZ);
    // The call is noted while COM1 is on the tower, which ties its read-back items to that
    // station. Retuning before this line would tie them to the other one.
    note_controller_transmission(r(), "LV-ABC, vacate left, contact Ground", "vacate-contact-ground", {},
                                 {{"runway", "23"}});
    park(tuned);
    const auto answer = call(llm::Readback{.callsign = said("LV-ABC"), .elements = {llm::element::Runway{"05"}}},
                             "runway 05, LV-ABC");
    // Silence and any other template both count as not corrected, so the test does not fix what
    // Ground says instead.
    EXPECT_EQ(answer && answer->template_id == "readback-incorrect", corrected) << tuned;
  }
}

TEST_F(Ladder, WrongStationAndTowerMattersOnGround) {
  // The words name the Tower while COM1 is on Ground. This is settled before the request itself,
  // as Ground could otherwise have handled a taxi request.
  const auto wrong = call(llm::RequestTaxi{.callsign = said("LV-ABC")}, "San Fernando Tower, LV-ABC, request taxi");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->template_id, "wrong-frequency");
  EXPECT_EQ(capture.count(logging::Level::info, "the pilot called a station they are not tuned to"), 1U);

  // No station is named, so the wrong-station step has nothing to object to. It is the kind of
  // request that belongs to the tower, and the pilot is sent there.
  const auto takeoff = call(llm::RequestTakeoff{.callsign = said("LV-ABC")}, "LV-ABC ready for departure");
  ASSERT_TRUE(takeoff);
  EXPECT_EQ(takeoff->template_id, "contact-instruction");
  EXPECT_EQ(capture.count(logging::Level::info, "a tower request made to Ground"), 1U);

  // COM1 on a frequency nobody uses: no answer, and the reason in a sentence.
  park(122100);
  EXPECT_FALSE(call(llm::RadioCheck{.callsign = said("LV-ABC")}, "San Fernando Ground, LV-ABC, radio check"));
  const auto why = silence_reason(r());
  ASSERT_TRUE(why);
  EXPECT_FALSE(why->empty());
}

// Marks one aerodrome as not controlled, as the pilot's EFB knowledge would.
struct EfbMarksUncontrolled final : EfbLinkShare {
  // The one aerodrome this share speaks about. For others the method returns nullopt, which means
  // the EFB has no remark and the scenery's own frequencies count.
  std::string ident;
  explicit EfbMarksUncontrolled(std::string i) : ident(std::move(i)) {}
  std::optional<std::string> uncontrolled_source(std::string_view id) const override {
    return id == ident ? std::optional<std::string>("the pilot's EFB") : std::nullopt;
  }
};

// San Fernando lists a tower and a ground in the scenery. When the pilot's
// EFB marks it as not controlled, nobody answers on its frequencies, the
// reason names the EFB, and the EFB's instructions are refused there: one
// answer for the one aerodrome. Marking another aerodrome changes nothing.
TEST(LadderEfbUncontrolled, NobodyAnswersWhereTheEfbSaysNobodyControls) {
  struct Case {
    std::string marked;
    bool controlled;
  };
  // The second pass is the control: a remark about SAEZ must leave San Fernando answering, which
  // shows that the ident is compared and not just the presence of a share.
  for (const Case& c : {Case{"SADF", false}, Case{"SAEZ", true}}) {
    SCOPED_TRACE(c.marked);
    // One capture per pass, so the single log line expected at the end belongs to this pass alone.
    logging::Capture capture;
    auto loaded = load_navigation_data(AVREL_SADF_ROOT, false, StationMemories{"efb", 7, {}},
                                       std::make_shared<test::MapSettings>());
    ASSERT_TRUE(loaded.has_value()) << (loaded ? std::string() : loaded.error());
    AtcResponder& r = **loaded;
    // Set before the first sample, because the remark is looked up as soon as a sample puts the
    // aircraft at the aerodrome.
    r.set_efb_link_share(std::make_shared<EfbMarksUncontrolled>(c.marked));
    FlightSnapshot at_p1 = test::sample_at(P1_LAT, P1_LON, 50400.0, SnapshotWind{230.0, 8.0});
    at_p1.callsign = "LV-ABC";
    at_p1.com1_khz = GROUND_KHZ;
    follow_sim_state(r, at_p1);
    const auto answer =
        answer_call(r, llm::RadioCheck{.callsign = said("LV-ABC")}, "San Fernando Ground, LV-ABC, radio check");
    EXPECT_EQ(answer.has_value(), c.controlled);
    EXPECT_EQ(efb_remark_known(r), !c.controlled);
    // An instruction from the EFB takes another way in than the pilot's call, and both must agree
    // on whether anyone controls here.
    const auto context = controller_context(r, atc::instruction::Qnh{});
    EXPECT_EQ(context.has_value(), c.controlled);
    // The checks below are for the uncontrolled case; with a controller there is neither a reason
    // for silence nor an error to read.
    if (c.controlled) continue;
    const auto why = silence_reason(r);
    ASSERT_TRUE(why);
    EXPECT_NE(why->find("according to the pilot's EFB"), std::string::npos) << *why;
    EXPECT_EQ(context.error(),
              "SADF is not a controlled aerodrome according to the pilot's EFB, so no controller can give an "
              "instruction there");
    EXPECT_EQ(capture.count(logging::Level::info, "nobody answers on the tuned frequency"), 1U);
  }
}

// The EFB's card comes back some time after it is first asked for, as the
// knowledge store's fetch does: the first ask finds nothing, a later one the card.
struct EfbCardArrivesLater final : EfbLinkShare {
  // Mutable because the lookup is const but has to count how often it was asked.
  mutable int asked = 0;
  std::optional<std::string> uncontrolled_source(std::string_view id) const override {
    // The count goes up just for SADF, since && stops at another ident. The first ask compares 0 >
    // 0 and finds nothing, the second 1 > 0 and gets the card.
    return id == "SADF" && asked++ > 0 ? std::optional<std::string>("the pilot's EFB") : std::nullopt;
  }
};

// The card is asked for once the aircraft is at the aerodrome, not at the
// pilot's first call, so the first call already meets an aerodrome nobody
// controls rather than one clearance and then silence.
TEST(LadderEfbUncontrolled, TheCardIsAskedForBeforeTheFirstCall) {
  auto loaded = load_navigation_data(AVREL_SADF_ROOT, false, StationMemories{"efb", 7, {}},
                                     std::make_shared<test::MapSettings>());
  ASSERT_TRUE(loaded.has_value()) << (loaded ? std::string() : loaded.error());
  AtcResponder& r = **loaded;
  const auto share = std::make_shared<EfbCardArrivesLater>();
  r.set_efb_link_share(share);
  FlightSnapshot at_p1 = test::sample_at(P1_LAT, P1_LON, 50400.0, SnapshotWind{230.0, 8.0});
  at_p1.callsign = "LV-ABC";
  at_p1.com1_khz = GROUND_KHZ;
  follow_sim_state(r, at_p1);
  // The sample alone must have used up the empty first ask, so the pilot's first call below is met
  // by the card.
  EXPECT_GT(share->asked, 0);
  // Both calls have to stay unanswered. Were the card first asked for during a call, the first
  // would get an answer and the second silence.
  for (int call = 0; call < 2; ++call) {
    EXPECT_FALSE(answer_call(r, llm::RequestTaxi{.callsign = said("LV-ABC")}, "San Fernando Ground, LV-ABC, request taxi"))
        << call;
  }
}

TEST(LadderSharedFrequency, CallingTheTowerOnASharedFrequencyIsNoWrongStation) {
  test::FakeRoot root;
  // A small aerodrome with one runway, 09/27, and the aircraft placed at its middle. Ground and
  // tower share 11810, which is in units of 10 kHz and so matches the 118100 tuned below.
  root.write_standard(
      "I\n1100 Version\n\n1 66 0 0 SATA Test Alfa\n"
      "100 45.00 1 0 0.25 0 2 1 09 -34.0000 -58.0117 0 0 3 0 0 0 27 -34.0000 -57.9883 0 0 3 0 0 0\n"
      "53 11810 GND\n54 11810 TWR\n\n99\n");
  auto r = test::load(root);
  ASSERT_NE(r, nullptr);
  FlightSnapshot s = test::sample_at(-34.0, -58.0, 1000.0);
  s.com1_khz = 118100;
  follow_sim_state(*r, s);
  logging::Capture capture;
  // On separate frequencies this call would meet two objections: the Tower is named on Ground's
  // frequency, and a take-off is asked of Ground. With one frequency for both, neither may be
  // raised.
  const auto answer = answer_call(*r, llm::RequestTakeoff{}, "Test Alfa Tower, LVABC, ready for departure");
  EXPECT_EQ(capture.count(logging::Level::info, "the pilot called a station they are not tuned to"), 0U);
  EXPECT_EQ(capture.count(logging::Level::info, "a tower request made to Ground"), 0U);
  EXPECT_TRUE(!answer || answer->template_id != "wrong-frequency");
}

TEST_F(Ladder, AnotherAerodromeNamedOnTheGroundUnlessItIsTheDestination) {
  // The aircraft is parked at San Fernando, so saying it is on the ground at Moron contradicts the
  // sample and is answered as a wrong position.
  const auto here = call(llm::ReportPosition{.callsign = said("LV-ABC")}, "LV-ABC on the ground at Moron");
  ASSERT_TRUE(here);
  EXPECT_EQ(here->template_id, "position-incorrect");
  // Naming one's own aerodrome is no claim at all.
  EXPECT_EQ(capture.count(logging::Level::info, "named another aerodrome"), 1U);
  call(llm::RadioCheck{.callsign = said("LV-ABC")}, "San Fernando Ground, LV-ABC, radio check");
  EXPECT_EQ(capture.count(logging::Level::info, "named another aerodrome"), 1U);

  // Three ways in which Moron is a destination and not a claim to be there: the slot filled by the
  // intent, "to" before the name, and the Spanish "para" before it. In the last two the slot is
  // empty and the words alone must tell.
  for (const auto& [intent, words] : std::vector<std::pair<llm::Intent, std::string>>{
           {llm::RequestClearance{.callsign = said("LV-ABC"), .destination = said("Moron")},
            "LV-ABC request clearance, Moron"},
           {llm::RequestClearance{.callsign = said("LV-ABC")}, "LV-ABC request clearance to Moron"},
           {llm::RequestClearance{.callsign = said("LV-ABC")}, "LV-ABC solicita autorizacion para Moron"}}) {
    const auto clearance = call(intent, words);
    EXPECT_TRUE(!clearance || clearance->template_id != "position-incorrect") << words;
  }
  EXPECT_EQ(capture.count(logging::Level::info, "named another aerodrome"), 1U);
}

TEST_F(Ladder, SayAgainRepeatsTheLastWordsOnThisStation) {
  // Nothing has been said on this station since SetUp reloaded the aerodrome, so there is nothing
  // to repeat.
  EXPECT_FALSE(call(llm::SayAgain{}, "say again"));
  note_exchange(r(), "request taxi", "LV-ABC, taxi to holding point runway 23", "taxi-clearance", {});
  const auto again = call(llm::SayAgain{}, "say again");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->template_id, "already-advised");
  EXPECT_EQ(again->slots.at("callsign"), "LV-ABC");
  // The callsign at the head of the stored words is cut off, because it goes out in its own slot
  // and would otherwise be spoken twice.
  EXPECT_EQ(again->slots.at("previous"), "taxi to holding point runway 23");
  // Another station keeps its own memory.
  park(TOWER_KHZ);
  EXPECT_FALSE(call(llm::SayAgain{}, "say again"));
  park(GROUND_KHZ);
  // Retuning within the aerodrome keeps the memories, so Ground's last words are still there after
  // the visit to the tower.
  EXPECT_TRUE(call(llm::SayAgain{}, "say again"));
}

// With wind from 230, flying downwind on heading 230 means a headwind, and final on heading 50 a
// tailwind, both the reverse of what the leg should have. Base on 140 is square to the wind and
// passes. At 4 knots the wind is too weak to judge by, at 8 it counts.
TEST_F(Ladder, WrongWindOnACircuitLegIsLogged) {
  FlightSnapshot s = parked(TOWER_KHZ);
  // The parked sample is lifted into the air, since the legs reported here are flown and not
  // taxied.
  s.on_ground = false;
  s.altitude_ft = 1000;
  s.height_agl_ft = 990;
  struct Case {
    std::string leg;
    double heading;
    double wind_kt;
    bool logged;
  };
  const std::vector<Case> cases = {{"downwind", 230, 8, true},  {"downwind", 230, 4, false},
                                   {"base", 140, 8, false},     {"final", 50, 8, true},
                                   {"final", 230, 8, false},    {"basica", 230, 8, true},
                                   // Only ASCII letters are lower-cased: an accented capital names no leg.
                                   {"Básica", 230, 8, true},    {"BÁSICA", 230, 8, false}};
  // The instructor hears of each wrong leg by its coaching phrase, with the runway in use.
  struct Coach final : Instructor {
    // Keeps key and slots as copies, since the key arrives as a view that may not outlive the
    // call.
    std::vector<std::pair<std::string, PhraseSlots>> asked;
    void speak_phrase(std::string_view key, const PhraseSlots& slots) override { asked.emplace_back(key, slots); }
  };
  auto coach = std::make_shared<Coach>();
  r().set_instructor(coach);
  for (const auto& c : cases) {
    s.heading_deg = c.heading;
    s.wind = SnapshotWind{230.0, c.wind_kt};
    follow_sim_state(r(), s);
    // Cleared after the sample and before the call, so only what the report itself sets off is
    // counted.
    capture.clear();
    coach->asked.clear();
    call(llm::ReportPosition{.callsign = said("LV-ABC"), .position = said(c.leg)}, "LV-ABC " + c.leg);
    EXPECT_EQ(capture.count(logging::Level::info, "circuit leg flown with the wrong wind"), c.logged ? 1U : 0U)
        << c.leg << " " << c.heading << " " << c.wind_kt;
    // Fatal on purpose: front() below must not be called on an empty list.
    ASSERT_EQ(coach->asked.size(), c.logged ? 1U : 0U) << c.leg;
    if (!c.logged) continue;
    // The Spanish names share the phrase for base. "BÁSICA" does not get this far, as it names no
    // leg and is expected to log nothing.
    const std::string leg = c.leg == "downwind" ? "downwind" : c.leg == "final" ? "final" : "base";
    EXPECT_EQ(coach->asked.front().first, "circuit-wind-" + leg) << c.leg;
    EXPECT_EQ(coach->asked.front().second, (PhraseSlots{{"runway", "23"}})) << c.leg;
  }
}

TEST_F(Ladder, SituationPromptAndVocabularyDescribeTheAerodrome) {
  const std::string prompt = situation_prompt(r());
  // rfind with position 0 can match only at the start, so this is a "begins with" check. The text
  // stops after "aircraft " and leaves what follows open.
  EXPECT_EQ(prompt.rfind("at SADF (San Fernando), calling San Fernando Ground, runway in use 23, wind 230 degrees 8 "
                         "knots, aircraft ",
                         0),
            0U)
      << prompt;
  EXPECT_NE(prompt.find(", on the ground, at stand P1"), std::string::npos) << prompt;
  const auto v = vocabulary(r());
  ASSERT_TRUE(v);
  EXPECT_EQ(v->runways, (std::set<std::string>{"05", "23"}));
  EXPECT_EQ(v->taxiways, (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(v->frequencies_khz, (std::set<std::uint32_t>{121700, 120300}));
  EXPECT_EQ(v->callsign, std::optional<std::string>("LV-ABC"));
  // Only the first entry is checked: for an aircraft parked at its stand, the start-up request is
  // the likeliest.
  EXPECT_EQ(likely_intents(r()).front(), "request_startup");
  EXPECT_EQ(phraseology_region(r()), std::optional<std::string>("ar"));
}

// Every template id the ladder's own steps give, with the ids the
// controller's handlers give through it, renders in both languages.
TEST_F(Ladder, EveryAnswerTheLadderGivesRendersInBothLanguages) {
  std::vector<ControllerResponse> answers;
  // An empty answer is dropped here without failing. It shows up at the end, where its id is
  // missing from the set.
  auto keep = [&](std::optional<ControllerResponse> a) {
    if (a) {
      answers.push_back(std::move(*a));
    }
  };
  keep(call(llm::RequestFrequency{.callsign = said("LV-ABC"), .airport = said("San Fernando"), .service = said("tower")},
            "San Fernando tower frequency"));
  keep(call(llm::RadioCheck{.callsign = said("LV-ABC")}, "San Fernando Ground, LV-ABC, radio check"));
  keep(call(llm::RequestTraffic{.callsign = said("LV-ABC")}, "LV-ABC request traffic"));
  // This and the next call form a pair: the request leaves a pending taxi and gives
  // "report-position", and the stand in the next call turns it into "taxi-clearance". Swapped,
  // they would not give both ids.
  keep(call(llm::RequestTaxi{.callsign = said("LV-ABC")}, "LV-ABC request taxi"));
  keep(call(llm::InitialContact{.callsign = said("LV-ABC")}, "LV-ABC at stand P1"));
  // Gives the next call known last words to repeat on this station.
  note_exchange(r(), "x", "LV-ABC, taxi to holding point runway 23", "taxi-clearance", {});
  keep(call(llm::SayAgain{}, "say again"));
  keep(call(llm::RequestTaxi{.callsign = said("LV-ABC")}, "San Fernando Tower, LV-ABC, request taxi"));
  keep(call(llm::RequestTakeoff{.callsign = said("LV-ABC")}, "LV-ABC ready"));
  keep(call(llm::ReportPosition{.callsign = said("LV-ABC")}, "LV-ABC at Moron"));
  keep(call(llm::RequestAtis{.callsign = said("LV-ABC")}, "LV-ABC request ATIS"));
  keep(call(llm::RequestWeather{.callsign = said("LV-ABC"), .what = said("qnh")}, "LV-ABC request QNH"));

  phraseology::Catalog catalog;
  const auto loaded = catalog.load_dir(AVREL_PHRASE_SEED);
  ASSERT_TRUE(loaded) << loaded.error().describe();
  std::set<std::string> ids;
  for (const auto& a : answers) {
    ids.insert(a.template_id);
    for (const std::string_view language : {"en", "es"}) {
      for (const std::string_view region : {"_base", "ar"}) {
        const auto* entry = catalog.lookup(a.template_id, language, "ICAO", region);
        ASSERT_NE(entry, nullptr) << a.template_id << " " << language;
        // Each wording of an entry is rendered, not just one, with the slots the ladder really
        // gave. A wording that needs more than those slots is found here and not on the air.
        for (const phraseology::Template& wording : entry->collect_templates()) {
          const auto text =
              phraseology::template_::render(wording, phraseology::SlotMap(a.slots.begin(), a.slots.end()));
          EXPECT_TRUE(text) << a.template_id << ": " << (text ? "" : phraseology::describe(text.error()));
        }
      }
    }
  }
  // Eleven calls and eleven ids, so every call must have been answered and no two with the same
  // template. A new kind of answer in the list above needs its id added here.
  EXPECT_EQ(ids, (std::set<std::string>{"frequency-advice", "radio-check", "traffic-none", "report-position",
                                        "taxi-clearance", "already-advised", "wrong-frequency",
                                        "contact-instruction", "position-incorrect", "atis-report", "qnh-report"}));
}

}  // namespace
}  // namespace avrel::core::responder
