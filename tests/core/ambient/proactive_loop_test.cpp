// The proactive loop: the follow-up of instructions, the quiet rule (with a
// press never cutting an emergency's quiet short, and the loop's own
// emergency acknowledgement keeping the chatter quiet), the running clock
// across midnight, the terrain cell in feet, and the tick over the San
// Fernando fixture with a recording voice: what is said, what is dropped.

#include <avrel/core/ambient/ambient.hpp>

#include <cmath>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <avrel/atc/common.hpp>
#include <avrel/atc/proactive.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/link/samples.hpp>
#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/core/voice/voice_wiring.hpp>
#include <avrel/ipc/simstate.hpp>
#include <avrel/navdata/airspace.hpp>

namespace avrel::core::ambient {
namespace {

namespace logging = common::logging;

// ---- follow-ups -----------------------------------------------------------------------

struct FollowSample {
  // Seconds on the same clock as issued_at in FollowCase. A sample earlier than issued_at reads as
  // time gone back, as the case starting at 990 shows.
  double t;
  double heading_mag;
  double ground_speed_kt;
  bool on_ground;
  // What check_follow_up must have done once this sample is in. A case stops at its first 'o',
  // since an emptied slot has nothing left to check.
  char want;  // 'w' wait, 'r' said again, 'o' over (the slot is empty)
};

// One instruction and the samples that follow it. Samples run in order against one state, so an
// expected letter depends on the samples before it as well as on its own values.
struct FollowCase {
  std::string what;
  Expectation expectation;
  double issued_at;
  std::vector<FollowSample> samples;
};

// A controller's call: only its template and station matter here.
atc::ControllerResponse instruction(std::string template_id, std::string station) {
  // Everything else stays at its default, so a test that needs the speaker or a readback must fill
  // it in afterwards.
  atc::ControllerResponse r;
  r.template_id = std::move(template_id);
  r.station = std::move(station);
  return r;
}

// Turns a table row into what the loop would observe. Speed goes in as m/s, so 5 kt becomes about
// 2.57. The position stays fixed even for a moving aircraft, so a case can turn on time, heading,
// speed and on_ground but not on distance covered. The true heading is not wrapped: a magnetic 0
// gives -8.
atc::FollowUpSample follow_observation(const FollowSample& s) {
  // A true heading 8 degrees off the magnetic one, as near Buenos Aires.
  return atc::proactive::follow_up_observation(s.heading_mag - 8.0, s.heading_mag, -34.45, -58.59, s.t,
                                               s.ground_speed_kt / 1.943844, s.on_ground);
}

// The waits run from the issue at 1000. An unflown heading is repeated at 1030 (30 s), again at
// 1075 (45 s later), and at 1120 the slot is emptied instead of a third repeat. Hold position has
// a shorter wait of 10 s. In the orbit case the slot empties at 1030, 20 s after 1010, the first
// sample that shows 60 degrees of turn.
TEST(ProactiveFollowUp, ComplianceRepeatsAndEndsAsTheTableSays) {
  const Expectation heading{Expectation::Kind::Heading, 90.0, 0.0, 0.0};
  const Expectation stop{Expectation::Kind::HoldPosition, 0.0, 0.0, 0.0};
  const Expectation orbit{Expectation::Kind::Orbit, 0.0, 0.0, 0.0};
  const std::vector<FollowCase> cases{
      {"heading kept within 20 degrees for 20 s", heading, 1000,
       {{1000, 100, 90, false, 'w'}, {1019, 100, 90, false, 'w'}, {1020, 100, 90, false, 'o'}}},
      {"heading never flown: two repeats 45 s apart, then over", heading, 1000,
       {{1000, 180, 90, false, 'w'},
        {1029, 180, 90, false, 'w'},
        {1030, 180, 90, false, 'r'},
        {1074, 180, 90, false, 'w'},
        {1075, 180, 90, false, 'r'},
        {1120, 180, 90, false, 'o'}}},
      {"hold position while rolling at 5 kt", stop, 1000,
       {{1000, 50, 5, true, 'w'}, {1009, 50, 5, true, 'w'}, {1010, 50, 5, true, 'r'}}},
      {"the aircraft takes off during a follow-up", stop, 1000,
       {{1000, 50, 5, true, 'w'}, {1001, 50, 60, false, 'o'}}},
      {"the simulator clock set back", heading, 1000, {{990, 180, 90, false, 'o'}}},
      {"an orbit turning 60 degrees within each 60 s", orbit, 1000,
       {{1000, 0, 90, false, 'w'}, {1010, 60, 90, false, 'w'}, {1020, 120, 90, false, 'w'},
        {1030, 180, 90, false, 'o'}}},
  };
  for (const auto& c : cases) {
    // A fresh state for each case, so that no pending instruction, repeat count or quiet period
    // carries over from the row before.
    ProactiveState state;
    // The same template id serves the heading, hold and orbit cases: what counts as compliance
    // here comes from the expectation, not from the id.
    follow_up_instruction(state, instruction("heading-instruction", "Tower"), c.expectation,
                          c.issued_at);
    for (const auto& s : c.samples) {
      const auto again = check_follow_up(state, follow_observation(s));
      // Read after the check, because it is the check that empties the slot. Without this look,
      // "wait" and "over" would be the same, as neither returns a repeat.
      const bool empty = !state.follow_up.peek().has_value();
      const char got = again ? 'r' : empty ? 'o' : 'w';
      EXPECT_EQ(got, s.want) << c.what << " at " << s.t;
    }
  }
}

// The return value and the log line must agree: releasing an empty slot gives false and no line,
// releasing a pending instruction gives true and exactly one. The capture is made first so that it
// sees both calls.
TEST(ProactiveFollowUp, ReleasingLogsOnlyWhenItTookOne) {
  logging::Capture capture;
  ProactiveState state;
  EXPECT_FALSE(release_follow_up(state));
  EXPECT_EQ(capture.count(logging::Level::info, "follow-up released"), 0U);
  follow_up_instruction(state, instruction("hold-position", "Ground"), {}, 10.0);
  EXPECT_TRUE(release_follow_up(state));
  EXPECT_EQ(capture.count(logging::Level::info, "follow-up released"), 1U);
  EXPECT_FALSE(state.follow_up.peek());
}

TEST(ProactiveFollowUp, AnInstructionJustBeforeMidnightIsStillFollowedAfterIt) {
  // Built with neither responder nor voice. The follow-up needs just the state and the clock, and
  // no tick runs here.
  Ambient ambient(AmbientParts{});
  ambient.clock().advance(86'390.0);
  {
    // The core gets the same running clock as the ambient, so that the issue time and the later
    // observation are measured on one scale. The block ends the nonreentrant guard before the
    // calls below are handed the same state.
    auto guard = audio::nonreentrant::lock(ambient.state().core);
    ASSERT_TRUE(guard);
    (*guard)->clock = ambient.clock();
  }
  const Expectation heading{Expectation::Kind::Heading, 90.0, 0.0, 0.0};
  follow_up_instruction(ambient.state(), instruction("heading-instruction", "Tower"),
                        heading, 86'390.0);
  // 30 s later the clock reads 20: the grace is over, not time gone back.
  const double now = ambient.clock().advance(20.0);
  // The observation carries the value advance returned, not the raw 20. From 86,390 to 20 is 30 s
  // over midnight, just the wait for a heading. Taken as a plain 20, the time would lie before the
  // issue and the follow-up would end, as in the table's case of a clock set back.
  const auto again = check_follow_up(ambient.state(), follow_observation({now, 180, 90, false, 'r'}));
  EXPECT_TRUE(again);
  // A repeat leaves the instruction pending, as a second one may still be due.
  EXPECT_TRUE(ambient.state().follow_up.peek());
}

// ---- the quiet rule -------------------------------------------------------------------

double quiet_until(ProactiveState& state) {
  // Reads the value under the core's lock. If the lock is not obtained the result is -1, which no
  // case expects, so the failure shows up in the comparison.
  auto guard = audio::nonreentrant::lock(state.core);
  return guard ? (*guard)->quiet_until : -1.0;
}
// Sets the time from which note_controller_transmission counts, since that call is given no time
// of its own. If the lock is not obtained nothing is written, and a case expecting 1900 then
// fails.
void set_last_now(ProactiveState& state, double now) {
  auto guard = audio::nonreentrant::lock(state.core);
  if (guard) (*guard)->last_now = now;
}

// An acknowledgement heard at 1000 keeps the loop quiet for 900 s, to 1900, and a cancellation
// puts the end back to 0. The ids must match in full: "emergency-acknowledged" shares its
// beginning with a listed id and still starts no quiet.
TEST(ProactiveQuiet, EmergencyTransmissionsStartAndEndTheQuietPeriod) {
  struct Case {
    std::vector<std::string> heard;
    double want;
  };
  const std::vector<Case> cases{
      {{"emergency-acknowledge"}, 1900.0},
      {{"emergency-acknowledge", "emergency-cancelled"}, 0.0},
      {{"emergency-acknowledged"}, 0.0},  // only begins with a listed id
      {{"taxi-clearance"}, 0.0},
  };
  for (const auto& c : cases) {
    ProactiveState state;
    std::vector<std::string> watcher;
    // The hook copies the id into a string, because the string_view need not outlive the call. It
    // holds watcher by reference, so both must live in the same pass of the loop.
    state.note_watcher = [&](ProactiveCore&, std::string_view id, const atc::TextMap&) { watcher.emplace_back(id); };
    set_last_now(state, 1000.0);
    for (const auto& id : c.heard) note_controller_transmission(state, id);
    EXPECT_DOUBLE_EQ(quiet_until(state), c.want) << c.heard.front();
    EXPECT_EQ(watcher, c.heard);  // every transmission is told to the watcher
  }
}

// A press at 1000 asks for 20 s of quiet, to 1020. The later of the two ends wins: against a
// running emergency quiet to 1900 the press changes nothing, while on a calm state it sets 1020.
TEST(ProactiveQuiet, APressNeverShortensAnEmergencysQuietAndPutsTheRepeatOff) {
  ProactiveState state;
  set_last_now(state, 1000.0);
  note_controller_transmission(state, "emergency-acknowledge");
  quiet_after_pilot(state, 1000.0);
  EXPECT_DOUBLE_EQ(quiet_until(state), 1900.0);

  ProactiveState calm;
  // Issued at 900 with a wait of 10 s, so the repeat has been due since 910. What still holds it
  // back at 1019 can therefore only be the press.
  follow_up_instruction(calm, instruction("hold-position", "Ground"), {}, 900.0);
  quiet_after_pilot(calm, 1000.0);
  EXPECT_DOUBLE_EQ(quiet_until(calm), 1020.0);
  // Rolling since 900: the grace is long over, but the press holds the repeat to 1020.
  EXPECT_FALSE(check_follow_up(calm, follow_observation({1019, 50, 5, true, 'w'})));
  // The end of the quiet is not part of it: at exactly 1020 the repeat is given.
  EXPECT_TRUE(check_follow_up(calm, follow_observation({1020, 50, 5, true, 'r'})));
}

// Calls the loop makes itself start the quiet only if the predicate says the pilot heard them. The
// acknowledgement is second in the list, so the search must not stop at the first call. Heard at
// 5000, it gives 5000 + 900 = 5900.
TEST(ProactiveQuiet, TheLoopsOwnEmergencyAcknowledgementKeepsTheChatterQuiet) {
  ProactiveCore core;
  core.last_now = 5000.0;
  std::vector<atc::ControllerResponse> calls{instruction("squawk-identified", "Tower"),
                                             instruction("emergency-acknowledge", "Tower")};
  // With nothing heard, quiet_until must be left alone, so the second call starts from an
  // untouched core.
  quiet_for_own_calls(core, calls, [](const atc::ControllerResponse&) { return false; });
  EXPECT_DOUBLE_EQ(core.quiet_until, 0.0) << "not heard: no quiet";
  quiet_for_own_calls(core, calls, [](const atc::ControllerResponse& call) { return call.station == "Tower"; });
  EXPECT_DOUBLE_EQ(core.quiet_until, 5900.0);
}

TEST(ProactiveTerrain, TheCellIsReadInFeetAsTheTaskWroteIt) {
  // An empty cell must read as "no value" and not as a height of 0 ft. Once set, the number comes
  // back unconverted: a change to metres would turn 1234.5 into about 376. The value is exact in
  // binary, so plain equality is enough.
  world::terrain::TerrainCell cell;
  EXPECT_FALSE(read_terrain_cell(cell));
  cell.set(1234.5);
  EXPECT_EQ(read_terrain_cell(cell), std::optional<double>(1234.5));
}

// ---- the tick at San Fernando ------------------------------------------------------------

constexpr double kP1Lat = -34.45148;
constexpr double kP1Lon = -58.59135;
// In whole hertz, as SimState holds the COM1 frequency. The tests pick one of these two to decide
// which station the pilot can hear, so both must match the fixture's stations.
constexpr std::int32_t kGroundHz = 121'700'000;
constexpr std::int32_t kTowerHz = 120'300'000;

// Stands in for the real voice and keeps what it is handed in the order it arrives. Exchanges
// between other aircraft go to a list of their own, so background chatter never counts as a call
// to the pilot.
class RecordingVoice final : public UnpromptedVoice {
 public:
  void speak_proactive(atc::ControllerResponse response) override { said.push_back(std::move(response)); }
  void speak_exchange(std::vector<PhantomLine> lines) override { exchanges.push_back(std::move(lines)); }
  // The template ids in the order said, so that one vector comparison checks which calls came, how
  // often and in what sequence.
  std::vector<std::string> templates() const {
    std::vector<std::string> out;
    for (const auto& r : said) out.push_back(r.template_id);
    return out;
  }
  std::vector<atc::ControllerResponse> said;
  std::vector<std::vector<PhantomLine>> exchanges;
};

// Gives the same empty answer for any key, so no setting from the machine running the tests
// reaches the responder.
class NoSettings final : public responder::ResponderSettings {
 public:
  std::string get_value(std::string_view) const override { return {}; }
};

// The whole loop over the fixture's data, with the responder and the voice shared with the ambient
// so that a test can look at both after a tick. When loading fails, ambient stays null, and settle
// and sample would dereference null pointers: check ambient before using either.
struct SadfLoop {
  std::shared_ptr<responder::AtcResponder> responder;
  std::shared_ptr<RecordingVoice> voice = std::make_shared<RecordingVoice>();
  std::unique_ptr<Ambient> ambient;

  SadfLoop() {
    auto loaded = responder::load_navigation_data(AVREL_SADF_ROOT, false, responder::StationMemories{"loop", 7, {}},
                                                  std::make_shared<NoSettings>());
    // A constructor cannot use GoogleTest's fatal assertions, so a failed load just leaves ambient
    // null for the test to find.
    if (!loaded) return;
    responder = std::move(*loaded);
    AmbientParts parts;
    parts.responder = responder;
    parts.voice = voice;
    ambient = std::make_unique<Ambient>(std::move(parts));
  }

  // The base state that the airborne and rolling samples in these tests start from and then
  // change. The magnetic heading is 8 degrees above the true one, as in the other builders. QNH is
  // given in hPa and stored in Pa, so 1013 becomes 101,300. Whole seconds of a day fit a float
  // exactly, so the cast does not disturb the timing.
  static ipc::SimState parked(double zulu, float qnh_hpa, std::int32_t com1_hz) {
    ipc::SimState s;
    s.zulu_time_sec = static_cast<float>(zulu);
    s.position.latitude_deg = kP1Lat;
    s.position.longitude_deg = kP1Lon;
    s.position.elevation_m = 3.0;
    s.position.heading_true_deg = 222.0F;
    s.position.heading_mag_deg = 230.0F;
    s.aircraft.tail_number = "LV-ABC";
    s.aircraft.icao_type = "C172";
    s.aircraft.on_ground = true;
    s.phase = ipc::FlightPhase::parked;
    s.radios.com1_hz = com1_hz;
    s.weather.qnh_pa = qnh_hpa * 100.0F;
    s.weather.wind_direction_deg = 230.0F;
    s.weather.wind_speed_kt = 8.0F;
    s.weather.visibility_sm = 10.0F;
    return s;
  }

  // The aerodrome loaded and its first QNH known (the first samples at a
  // new aerodrome take the QNH as given).
  void settle(double zulu, std::int32_t com1_hz = kGroundHz) {
    // The two samples lie 1 s apart, so a test's own samples should start no earlier than zulu +
    // 1. The second time is wrapped in case the first is the last second of the day.
    sample(parked(zulu, 1013.0F, com1_hz));
    sample(parked(std::fmod(zulu + 1.0, 86'400.0), 1013.0F, com1_hz));
  }

  // The sample worker's order: the responder takes the sample, then the loop.
  void sample(const ipc::SimState& s) {
    // The other way round, any responder state the tick reads would be one sample old, for
    // instance the station on COM1 just after a change of frequency.
    responder::follow_sim_state(*responder, voice::flight_snapshot_of(samples::flight_picture(s)));
    tick(*ambient, s);
  }
};

// The 30 s run from the first sample with the new QNH. In the midnight case that is 86,387, so the
// clock reads 16 when 29 s have passed and 17 when the announcement is due. A plain subtraction
// would give a large negative number there, and the call would not come.
TEST(ProactiveTick, AQnhChangeIsAnnouncedOnceItHasHeld30SecondsAcrossMidnightToo) {
  struct Case {
    std::string what;
    double start;
  };
  for (const Case& c : {Case{"in the afternoon", 50'000.0}, Case{"across midnight", 86'385.0}}) {
    SadfLoop loop;
    ASSERT_TRUE(loop.ambient) << "the San Fernando fixture did not load";
    const auto at = [&](double dt) { return std::fmod(c.start + dt, 86'400.0); };
    loop.settle(at(0));
    loop.sample(SadfLoop::parked(at(2), 1009.0F, kGroundHz));  // the change is seen
    loop.sample(SadfLoop::parked(at(31), 1009.0F, kGroundHz));  // 29 s: not yet
    EXPECT_TRUE(loop.voice->said.empty()) << c.what;
    loop.sample(SadfLoop::parked(at(32), 1009.0F, kGroundHz));
    // An ASSERT, because the next line reads said[0], which must exist.
    ASSERT_EQ(loop.voice->templates(), std::vector<std::string>{"qnh-update"}) << c.what;
    EXPECT_EQ(loop.voice->said[0].readback.count("qnh") ? loop.voice->said[0].readback.at("qnh") : "", "1009")
        << c.what;
    // The 1009 just announced has become the known QNH, so the same value a second later is no
    // change.
    loop.sample(SadfLoop::parked(at(33), 1009.0F, kGroundHz));
    EXPECT_EQ(loop.voice->said.size(), 1U) << c.what << ": announced once";
  }
}

// The change is first seen at 50,001 and is due at 50,031. The loop then decides on the call,
// finds COM1 on another station and drops it. The decision counts as made, so tuning to Ground a
// second later does not bring the call back.
TEST(ProactiveTick, ACallForAStationNotOnCom1IsDroppedWithItsDebugLine) {
  logging::Capture capture;
  SadfLoop loop;
  ASSERT_TRUE(loop.ambient);
  loop.settle(50'000, kTowerHz);
  loop.sample(SadfLoop::parked(50'001, 1009.0F, kTowerHz));
  loop.sample(SadfLoop::parked(50'031, 1009.0F, kTowerHz));  // on the ground: Ground's call, COM1 on Tower
  EXPECT_TRUE(loop.voice->said.empty());
  EXPECT_EQ(capture.count(logging::Level::debug, "not said: the pilot is not on that station's frequency"), 1U);
  loop.sample(SadfLoop::parked(50'032, 1009.0F, kGroundHz));
  EXPECT_TRUE(loop.voice->said.empty()) << "a dropped call is never said later";
  // Logged once for the loop, not once for each of the five samples.
  EXPECT_EQ(capture.count(logging::Level::info, "proactive tower ready"), 1U);
}

// The first, ordinary sample brings the loop up and sets last_now to 50,000. The second must
// change nothing in the core, so last_now still showing 50,000 proves that the tick ended early.
TEST(ProactiveTick, ALatitudeOutOfRangeEndsTheTickBeforeTheWatch) {
  logging::Capture capture;
  SadfLoop loop;
  ASSERT_TRUE(loop.ambient);
  loop.sample(SadfLoop::parked(50'000, 1013.0F, kGroundHz));
  ipc::SimState wild = SadfLoop::parked(50'001, 1013.0F, kGroundHz);
  wild.position.latitude_deg = 91.0;
  // Goes straight to tick instead of through sample, so the responder is not given the latitude of
  // 91 and the range check tested is the loop's own.
  tick(*loop.ambient, wild);
  EXPECT_EQ(capture.count(logging::Level::info, "proactive tower ready"), 1U);
  auto guard = audio::nonreentrant::lock(loop.ambient->state().core);
  ASSERT_TRUE(guard);
  EXPECT_DOUBLE_EQ((*guard)->last_now, 50'000.0);  // step 7 was not reached
}

TEST(ProactiveTick, AFollowUpIsSaidAgainOnItsStationAndCountedWhenCom1IsElsewhere) {
  logging::Capture capture;
  SadfLoop loop;
  ASSERT_TRUE(loop.ambient);
  loop.settle(50'000);
  atc::ControllerResponse hold = instruction("hold-position", "");
  {
    // The names come from the responder's state, which settle has put on the ground frequency.
    // They must be the names the loop will compare with COM1 later, or the repeat would be
    // dropped. The guard ends with the block, before the next sample needs that state again.
    auto g = audio::nonreentrant::lock_responder_state(loop.responder->state);
    ASSERT_TRUE(g);
    hold.station = responder::station_name_on_com1(**g);
    hold.speaker = responder::station_identity_on_com1(**g);
  }
  // The wait counts from this time, 50,002, and not from the first rolling sample at 50,003. The
  // repeat is therefore due at 50,012.
  follow_up_instruction(loop.ambient->state(), hold, {}, 50'002.0);
  const auto rolling = [](double zulu, std::int32_t com1) {
    ipc::SimState s = SadfLoop::parked(zulu, 1013.0F, com1);
    s.position.groundspeed_ms = static_cast<float>(5.0 / 1.943844);
    return s;
  };
  // Samples up to 50,011, which is 9 s after the issue: still too early for a repeat.
  for (double t = 50'003; t < 50'012; t += 1) loop.sample(rolling(t, kGroundHz));
  EXPECT_TRUE(loop.voice->said.empty());
  loop.sample(rolling(50'012, kGroundHz));  // 10 s rolling after "hold position"
  EXPECT_EQ(loop.voice->templates(), std::vector<std::string>{"hold-position"});
  EXPECT_EQ(capture.count(logging::Level::warn, "not complied with — saying the instruction again"), 1U);
  // COM1 elsewhere 45 s later: the repeat is lost, but it counts.
  loop.sample(rolling(50'057, kTowerHz));
  // Due at 50,012 + 45 = 50,057. Nothing is said with COM1 on Tower, yet reminders goes to 2. If
  // lost repeats did not count, the instruction could stay pending for as long as the pilot was on
  // another frequency.
  EXPECT_EQ(loop.voice->said.size(), 1U);
  const auto pending = loop.ambient->state().follow_up.peek();
  ASSERT_TRUE(pending);
  EXPECT_EQ(pending->reminders, 2U);
  // Another 45 s on, at 50,102, with both repeats used up: the slot is emptied although the
  // aircraft is still rolling and could hear the call.
  loop.sample(rolling(50'102, kGroundHz));  // no third repeat: over
  EXPECT_EQ(loop.voice->said.size(), 1U);
  EXPECT_FALSE(loop.ambient->state().follow_up.peek());
}

// A point of runway 23's left-hand circuit at 1000 ft where the geometry
// reads the leg, flown on the given true track.
std::optional<std::pair<double, double>> circuit_point(const atc::RunwayGeometry& g, atc::CircuitLeg want,
                                                       double track) {
  // Tries a grid of 0.1 NM steps, 3 NM to each side of the threshold, starting in the south-west,
  // and returns the first point that fits. That point may lie at the very edge of the leg, so
  // callers keep the aircraft still on it instead of moving it along.
  for (double north = -3.0; north <= 3.0; north += 0.1) {
    for (double east = -3.0; east <= 3.0; east += 0.1) {
      const double lat = g.threshold_lat + north / 60.0;
      // A minute of latitude is one nautical mile, hence the division by 60. Minutes of longitude
      // shrink with the cosine of the latitude: near 34.45 degrees south, 1 NM east takes about
      // 1.21 minutes.
      const double lon = g.threshold_lon + east / (60.0 * std::cos(lat * 3.14159265358979 / 180.0));
      // The track is part of the test, since the leg is judged by direction as well as place. A
      // sample flown from this point has to use the same track and the same 1000 ft, or it may
      // read as a different leg.
      if (atc::common::circuit_leg(g, lat, lon, track, 1000.0, false, 0.0, false) == want) return std::pair{lat, lon};
    }
  }
  return std::nullopt;
}

// Samples on runway 23's left-hand downwind at 1000 ft (or above the circuit).
struct DownwindLeg {
  // Latitude first, then longitude, in degrees, as circuit_point returns them.
  std::pair<double, double> at;
  double track = 0.0;

  // The loop settled at San Fernando at 50,000 s; none when the fixture lacks the circuit.
  static std::optional<DownwindLeg> at_sadf(SadfLoop& loop) {
    // Settles the loop itself, on the ground frequency, so a test using it must not settle again
    // and should begin its samples after 50,001.
    if (!loop.ambient) return std::nullopt;
    loop.settle(50'000);
    const auto aerodrome = responder::aerodrome_by_ident(*loop.responder, "SADF");
    if (!aerodrome) return std::nullopt;
    const auto geometry = atc::common::runway_geometry(*aerodrome, "23");
    if (!geometry) return std::nullopt;
    // Downwind is flown opposite to the landing direction. The fmod keeps the result below 360: a
    // heading of 222 gives 402, which becomes 42.
    const double track = std::fmod(geometry->heading_true + 180.0, 360.0);
    const auto point = circuit_point(*geometry, atc::CircuitLeg::Downwind, track);
    if (!point) return std::nullopt;
    return DownwindLeg{*point, track};
  }

  ipc::SimState sample(double zulu, bool in_circuit) const {
    ipc::SimState s = SadfLoop::parked(zulu, 1013.0F, kTowerHz);
    s.aircraft.on_ground = false;
    s.phase = ipc::FlightPhase::cruise;
    s.position.latitude_deg = at.first;
    s.position.longitude_deg = at.second;
    s.position.elevation_m = 1003.0 / FEET_PER_METRE;
    s.position.agl_m = static_cast<float>(1000.0 / FEET_PER_METRE);
    s.position.heading_true_deg = static_cast<float>(track);
    s.position.heading_mag_deg = static_cast<float>(std::fmod(track + 8.0, 360.0));
    s.position.groundspeed_ms = 45.0F;
    // Just the height above ground changes, while position, track and elevation stay the same. The
    // leg is thus lost through height alone.
    if (!in_circuit) s.position.agl_m = static_cast<float>(3000.0 / FEET_PER_METRE);  // above the circuit
    return s;
  }
};

// Counts events whose message is exactly "circuit", whatever their level or fields.
std::size_t circuit_lines(const logging::Capture& capture) {
  std::size_t n = 0;
  for (const auto& e : capture.events()) n += e.message == "circuit" ? 1U : 0U;
  return n;
}

// First seen at 50,010, the leg is lost at 50,012 and starts again at 50,013, so 50,015 is 2 s and
// 50,016 is 3 s. If the sample outside the circuit did not restart the count, 50,013 would already
// be 3 s after 50,010 and the leg would be accepted too early.
TEST(ProactiveTick, ACircuitLegIsAcceptedAfter3SecondsAndAFlickerNever) {
  logging::Capture capture;
  SadfLoop loop;
  const auto downwind = DownwindLeg::at_sadf(loop);
  ASSERT_TRUE(downwind);
  const auto airborne = [&](double zulu, bool in_circuit) { return downwind->sample(zulu, in_circuit); };
  // Downwind for 2 s, out of the circuit for a sample, downwind again for 2 s: never accepted.
  for (const auto& [t, in] : std::vector<std::pair<double, bool>>{
           {50'010, true}, {50'011, true}, {50'012, false}, {50'013, true}, {50'015, true}}) {
    loop.sample(airborne(t, in));
  }
  EXPECT_EQ(circuit_lines(capture), 0U);
  loop.sample(airborne(50'016, true));  // 3 s on the same new leg: accepted once
  loop.sample(airborne(50'017, true));
  loop.sample(airborne(50'020, true));
  std::vector<std::string> events;
  for (const auto& e : capture.events()) {
    if (e.message == "circuit") events.push_back(e.fields);
  }
  // The samples at 50,017 and 50,020 show the same leg, and a leg already accepted is not logged
  // again.
  ASSERT_EQ(events.size(), 1U);
  EXPECT_NE(events[0].find("event=Downwind"), std::string::npos) << events[0];
  auto guard = audio::nonreentrant::lock(loop.ambient->state().core);
  ASSERT_TRUE(guard);
  EXPECT_EQ((*guard)->circuit_leg, std::optional<CircuitLeg>(CircuitLeg::Downwind));  // the waiting instruction's leg
}

// A leg first seen just before the pilot sets the simulator's clock still
// needs its 3 s of time flown: a clock set back does not hold it off for
// hours, and one set on does not accept it at once.
TEST(ProactiveTick, ACircuitLegNeedsItsThreeSecondsFlownThroughAClockSet) {
  // Comparing clock readings would fail both ways: the first shifted sample lies 10,798 s before
  // or 10,802 s after 50,010. Time flown is added up instead: 1 s by 50,011, nothing for the jump,
  // 2 s at the next sample and 3 s at the one after. Each pass has its own capture and loop, so
  // the counts start from zero.
  for (const double set_by : {-10'800.0, 10'800.0}) {
    SCOPED_TRACE(set_by);
    logging::Capture capture;
    SadfLoop loop;
    const auto downwind = DownwindLeg::at_sadf(loop);
    ASSERT_TRUE(downwind);
    loop.sample(downwind->sample(50'010, true));  // first seen
    loop.sample(downwind->sample(50'011, true));  // 1 s flown
    // The sample that shows the clock set adds no time flown.
    for (const double t : {50'012.0, 50'013.0}) loop.sample(downwind->sample(t + set_by, true));
    EXPECT_EQ(circuit_lines(capture), 0U) << "2 s flown";
    loop.sample(downwind->sample(50'014 + set_by, true));
    EXPECT_EQ(circuit_lines(capture), 1U) << "3 s flown";
  }
}


// ---- the tower's own calls from the watcher ----------------------------------------------

// A point `along` metres down runway 23 from its threshold and `aside` metres to its right.
std::pair<double, double> runway_point(const atc::RunwayGeometry& g, double along, double aside) {
  // Turns runway axes into north and east. With heading h, "along" points to (cos h, sin h) and
  // "aside" to (-sin h, cos h). On a heading of 90 degrees, along is due east and a positive aside
  // is south, to the right. 111,320 is the metres in a degree of latitude, so 400 m north is about
  // 0.0036 degrees, close enough over a runway's length.
  const double rad = 3.14159265358979 / 180.0;
  const double h = g.heading_true * rad;
  const double north = along * std::cos(h) - aside * std::sin(h);
  const double east = along * std::sin(h) + aside * std::cos(h);
  return {g.threshold_lat + north / 111'320.0, g.threshold_lon + east / (111'320.0 * std::cos(g.threshold_lat * rad))};
}

// A loop together with the places a circuit needs. The geometry and both points are empty until
// ready() has returned true, so call it before fly() or rolling(). Unlike DownwindLeg::at_sadf,
// ready() does not settle the loop; fly() does, and other tests do it themselves.
struct CircuitFlight {
  SadfLoop loop;
  atc::RunwayGeometry geometry;
  std::pair<double, double> downwind;
  std::pair<double, double> final;
  double downwind_track = 0.0;

  // Whether the fixture gave what the flight needs.
  bool ready() {
    if (!loop.ambient) return false;
    const auto aerodrome = responder::aerodrome_by_ident(*loop.responder, "SADF");
    if (!aerodrome) return false;
    const auto g = atc::common::runway_geometry(*aerodrome, "23");
    if (!g) return false;
    geometry = *g;
    downwind_track = std::fmod(geometry.heading_true + 180.0, 360.0);
    const auto d = circuit_point(geometry, atc::CircuitLeg::Downwind, downwind_track);
    const auto f = circuit_point(geometry, atc::CircuitLeg::Final, geometry.heading_true);
    // Nothing is stored unless both legs were found, as a flight lacking one would fail later with
    // a less telling message.
    if (!d || !f) return false;
    downwind = *d;
    final = *f;
    return true;
  }

  // Used for downwind and final alike, and both at 1000 ft, because circuit_point chose its points
  // at that height. Static, so a test can change the state, for example by adding traffic, before
  // handing it to the loop.
  static ipc::SimState flying(double zulu, std::pair<double, double> at, double track, std::int32_t com1) {
    ipc::SimState s = SadfLoop::parked(zulu, 1013.0F, com1);
    s.aircraft.on_ground = false;
    s.phase = ipc::FlightPhase::approach;
    s.position.latitude_deg = at.first;
    s.position.longitude_deg = at.second;
    s.position.elevation_m = 1003.0 / FEET_PER_METRE;
    s.position.agl_m = static_cast<float>(1000.0 / FEET_PER_METRE);
    s.position.heading_true_deg = static_cast<float>(track);
    s.position.heading_mag_deg = static_cast<float>(std::fmod(track + 8.0, 360.0));
    s.position.groundspeed_ms = 45.0F;
    return s;
  }

  // Stays on the ground as parked() set it. The heading is the runway's even for the sample beside
  // the runway, so it is the position and the phase that show the aircraft has left it.
  ipc::SimState rolling(double zulu, std::pair<double, double> at, ipc::FlightPhase phase, std::int32_t com1) const {
    ipc::SimState s = SadfLoop::parked(zulu, 1013.0F, com1);
    s.phase = phase;
    s.position.latitude_deg = at.first;
    s.position.longitude_deg = at.second;
    s.position.heading_true_deg = static_cast<float>(geometry.heading_true);
    s.position.heading_mag_deg = static_cast<float>(std::fmod(geometry.heading_true + 8.0, 360.0));
    s.position.groundspeed_ms = 15.0F;
    return s;
  }

  // Downwind from 23:59:50, final from 00:00:10, down on the runway at
  // 00:00:16, off it at 00:00:20: midnight UTC in the middle of it all.
  void fly(std::int32_t com1) {
    // The aircraft jumps from one point to the next without flying a base leg. Each leg is held
    // longer than the 3 s a leg needs to be accepted: 86,390 to 86,399 on downwind and 10 to 15 on
    // final. The last sample lies 150 m to the right of the centreline, clear of the runway.
    loop.settle(86'380, com1);
    for (double t = 86'390; t < 86'400; t += 1) loop.sample(flying(t, downwind, downwind_track, com1));
    for (double t = 10; t <= 15; t += 1) loop.sample(flying(t, final, geometry.heading_true, com1));
    loop.sample(rolling(16, runway_point(geometry, 400, 0), ipc::FlightPhase::landing, com1));
    loop.sample(rolling(18, runway_point(geometry, 600, 0), ipc::FlightPhase::landing, com1));
    loop.sample(rolling(20, runway_point(geometry, 700, 150), ipc::FlightPhase::taxi, com1));
  }
};

// Keeps these four templates in the order said, so other calls the loop may make, such as a QNH
// update, do not upset the comparison.
std::vector<std::string> watcher_calls(const RecordingVoice& voice) {
  std::vector<std::string> out;
  for (const auto& t : voice.templates()) {
    if (t == "circuit-sequence" || t == "landing-clearance" || t == "vacate-contact-ground" ||
        t == "continue-approach") {
      out.push_back(t);
    }
  }
  return out;
}

TEST(ProactiveWatcher, ALeftCircuitAcrossMidnightGetsSequenceLandingClearanceAndVacate) {
  CircuitFlight flight;
  ASSERT_TRUE(flight.ready()) << "the San Fernando fixture has no runway 23 circuit";
  flight.fly(kTowerHz);
  const auto& said = flight.loop.voice->said;
  // The exact list also shows that each call came once and that a free runway brings no
  // "continue-approach".
  ASSERT_EQ(watcher_calls(*flight.loop.voice),
            (std::vector<std::string>{"circuit-sequence", "landing-clearance", "vacate-contact-ground"}));
  for (const auto& call : said) {
    if (call.template_id == "circuit-sequence") {
      EXPECT_EQ(call.readback.count("sequence") ? call.readback.at("sequence") : "", "1") << "no traffic ahead";
    }
    if (call.template_id == "landing-clearance") {
      EXPECT_EQ(call.readback.count("runway") ? call.readback.at("runway") : "", "23");
    }
  }
}

// A simulator aircraft standing on the runway as the pilot turns final holds
// the landing clearance back (continue approach); once it has gone, the
// clearance follows on final.
TEST(ProactiveWatcher, TrafficOnTheRunwayHoldsTheLandingClearanceUntilItHasGone) {
  // The traffic stands 800 m down the runway and appears with the first final sample, so it plays
  // no part in the sequence given on downwind. It is there from 10 to 15 and gone from 16. The
  // pilot is kept on the same final point until 20, so the clearance has time to follow while the
  // leg is still final.
  CircuitFlight flight;
  ASSERT_TRUE(flight.ready());
  const auto [lat, lon] = runway_point(flight.geometry, 800, 0);
  const ipc::Traffic standing{static_cast<float>(lat), static_cast<float>(lon), 3.0F, 0.0F};
  flight.loop.settle(86'380, kTowerHz);
  for (double t = 86'390; t < 86'400; t += 1) {
    flight.loop.sample(CircuitFlight::flying(t, flight.downwind, flight.downwind_track, kTowerHz));
  }
  for (double t = 10; t <= 20; t += 1) {
    ipc::SimState s = CircuitFlight::flying(t, flight.final, flight.geometry.heading_true, kTowerHz);
    if (t < 16) s.traffic.push_back(standing);
    flight.loop.sample(s);
  }
  EXPECT_EQ(watcher_calls(*flight.loop.voice),
            (std::vector<std::string>{"circuit-sequence", "continue-approach", "landing-clearance"}));
}

// The watcher decides in the same way whatever COM1 is on, and the frequency is checked
// afterwards. The flight is the one that gets its calls on the tower frequency, so the missing
// calls cannot be put down to the flying.
TEST(ProactiveWatcher, TheWatchersCallsAreSaidOnlyWithTheTowerOnCom1) {
  logging::Capture capture;
  CircuitFlight flight;
  ASSERT_TRUE(flight.ready());
  flight.fly(kGroundHz);
  EXPECT_TRUE(watcher_calls(*flight.loop.voice).empty());
  std::size_t dropped = 0;
  for (const auto& e : capture.events()) {
    dropped += e.message == "not said: the pilot is not on that station's frequency" &&
                       (e.fields.find("template=circuit-sequence") != std::string::npos ||
                        e.fields.find("template=landing-clearance") != std::string::npos)
                   ? 1U
                   : 0U;
  }
  // Two in total although the flight goes on for several samples after each decision: a dropped
  // call is not tried again at the next one.
  EXPECT_EQ(dropped, 2U) << "decided, then dropped for COM1";
}

// With COM1 on the ground frequency the acknowledgement is never said, and
// an emergency the pilot did not hear acknowledged starts no quiet.
TEST(ProactiveWatcher, ASquawk7700GetsOneEmergencyAcknowledgementAndItsQuiet) {
  // The sample with 7000 comes first, so 7700 arrives as a change at 50,011. It is then held for
  // 19 samples, which must give one acknowledgement and not nineteen. The quiet runs from that
  // first sample, to 50,911, and the later ones do not extend it. The height of 3000 ft keeps
  // circuit calls out of the picture.
  for (const auto& [com1_hz, heard] : {std::pair{kTowerHz, true}, std::pair{kGroundHz, false}}) {
    SCOPED_TRACE(com1_hz);
    CircuitFlight flight;
    ASSERT_TRUE(flight.ready());
    flight.loop.settle(50'000, com1_hz);
    const auto squawking = [&](double t, std::int32_t code) {
      ipc::SimState s = CircuitFlight::flying(t, flight.downwind, flight.downwind_track, com1_hz);
      s.position.agl_m = static_cast<float>(3000.0 / FEET_PER_METRE);  // above the circuit
      s.position.elevation_m = 3003.0 / FEET_PER_METRE;
      s.radios.transponder_code = code;
      s.radios.transponder_mode = 3;
      return s;
    };
    flight.loop.sample(squawking(50'010, 7000));
    for (double t = 50'011; t < 50'030; t += 1) flight.loop.sample(squawking(t, 7700));
    std::size_t acknowledged = 0;
    for (const auto& t : flight.loop.voice->templates()) acknowledged += t == "emergency-acknowledge" ? 1U : 0U;
    EXPECT_EQ(acknowledged, heard ? 1U : 0U);
    auto guard = audio::nonreentrant::lock(flight.loop.ambient->state().core);
    ASSERT_TRUE(guard);
    EXPECT_DOUBLE_EQ((*guard)->quiet_until, heard ? 50'011.0 + 900.0 : 0.0);
  }
}

// ---- controlled airspace ------------------------------------------------------------------

// A square volume two minutes of arc on each side of San Fernando's stand P1.
navdata::airspace::AirspaceVolume square_volume(std::string name, char letter, std::int32_t floor_ft,
                                                std::int32_t ceiling_ft) {
  using navdata::airspace::VerticalLimit;
  // Two minutes of arc are 2/60, about 0.033 degrees. The corners run south-west, south-east,
  // north-east, north-west, without repeating the first one at the end. The outline is centred on
  // the stand, so an aircraft climbing straight up from there is inside it and height alone
  // decides which volume it is in.
  const double d = 2.0 / 60.0;
  return navdata::airspace::AirspaceVolume::make(
      std::move(name), {navdata::airspace::AirspaceClass::Kind::Class, letter, {}},
      {{kP1Lat - d, kP1Lon - d}, {kP1Lat - d, kP1Lon + d}, {kP1Lat + d, kP1Lon + d}, {kP1Lat + d, kP1Lon - d}},
      {VerticalLimit::Kind::Msl, floor_ft, 0}, {VerticalLimit::Kind::Msl, ceiling_ft, 0});
}

TEST(ProactiveAirspace, ClimbingIntoAClassCVolumeGivesOneAirspaceEnteringCallAndTheGroundNone) {
  logging::Capture capture;
  SadfLoop loop;
  ASSERT_TRUE(loop.ambient);
  {
    // Replaces the fixture's airspaces under the exclusive lock, before the first sample, so no
    // tick sees the old list. The block gives the lock back before settle runs the loop.
    std::unique_lock lock(loop.responder->airspaces_lock);
    loop.responder->airspaces = {square_volume("BAIRES TMA", 'C', 2500, 9500), square_volume("LOW G", 'G', 0, 2000)};
  }
  loop.settle(40'000, kTowerHz);
  const auto climbing = [&](double t, double altitude_ft, bool on_ground) {
    ipc::SimState s = SadfLoop::parked(t, 1013.0F, kTowerHz);
    s.aircraft.on_ground = on_ground;
    s.phase = on_ground ? ipc::FlightPhase::parked : ipc::FlightPhase::climb;
    s.position.elevation_m = altitude_ft / FEET_PER_METRE;
    s.position.agl_m = static_cast<float>((altitude_ft - 10.0) / FEET_PER_METRE);
    return s;
  };
  // On the ground inside the volume's outline (as if the floor were lower): nothing.
  loop.sample(climbing(40'010, 3000, true));
  // Climbs 250 ft a second over the stand: 1500 ft at 40,011, 2500 at 40,015 where the class C
  // floor is met, 3500 at 40,019. The climb starts inside the class G volume and leaves it above
  // 2000 ft, which must bring no call.
  for (double t = 40'011, alt = 1500; alt <= 3500; t += 1, alt += 250) loop.sample(climbing(t, alt, false));
  std::vector<atc::ControllerResponse> entering;
  for (const auto& r : loop.voice->said) {
    if (r.template_id == "airspace-entering") entering.push_back(r);
  }
  // The samples from 2500 ft up to 3500 ft are all inside the volume, so a single call shows that
  // entering is what triggers it, not being there.
  ASSERT_EQ(entering.size(), 1U);
  EXPECT_EQ(entering[0].slots.count("airspace") ? entering[0].slots.at("airspace") : "", "BAIRES TMA");
  std::size_t vertical = 0;
  for (const auto& e : capture.events()) {
    if (e.message == "vertical") {
      ++vertical;
      EXPECT_NE(e.fields.find("EnteredControlled { name: BAIRES TMA, class: C }"), std::string::npos) << e.fields;
    }
  }
  // One event for the whole flight: neither the class G volume nor the sample on the ground at
  // 3000 ft may add another.
  EXPECT_EQ(vertical, 1U);
}

}  // namespace
}  // namespace avrel::core::ambient
