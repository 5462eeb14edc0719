// The radar approach task in virtual time: a precision approach to
// Aeroparque's runway 13 (threshold from the real apt.dat) flown down from
// 10 NM, the simulator state fed to the live state twice a second, and the
// calls read where the radio took them.

#include <gtest/gtest.h>

#include <cmath>
#include <expected>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../voice/standby_rig.hpp"
#include "avrel/core/efb_live/live_link.hpp"
#include "avrel/navdata/geodesy.hpp"

namespace avrel::core {
namespace {

namespace efb_live = avrel::core::efb_live;
namespace ins = ::avrel::atc::instruction;
namespace nav = ::avrel::navdata;
using namespace std::chrono_literals;

// Runway 13 of SABE from the real apt.dat: its threshold and the true
// course to the far end.
std::optional<ins::RadarApproachPlan> sabe_13() {
  const std::filesystem::path apt = std::filesystem::path(AVREL_REALDATA_DIR) /
                                    "xplane/Resources/default scenery/default apt dat/Earth nav data/apt.dat";
  std::ifstream in(apt);
  std::string line;
  bool at_sabe = false;
  while (std::getline(in, line)) {
    if (line.starts_with("1 ")) at_sabe = line.find(" SABE ") != std::string::npos;
    if (!at_sabe || !line.starts_with("100 ")) continue;
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() < 20 || f[8] != "13") continue;
    ins::RadarApproachPlan plan;
    plan.runway = "13";
    plan.callsign_words = "Lima Victor Alfa Bravo Charlie";
    plan.station = "Aeroparque Approach";
    plan.threshold_lat = std::stod(f[9]);
    plan.threshold_lon = std::stod(f[10]);
    plan.course_deg = nav::initial_bearing_deg(plan.threshold_lat, plan.threshold_lon, std::stod(f[18]), std::stod(f[19]));
    plan.elevation_ft = 17.0;
    plan.terminate_nm = 0.5;
    plan.glide_path = true;
    return plan;
  }
  return std::nullopt;
}

// The calls as the radio takes them: template, distance, track word, gear.
std::expected<std::string, std::string> render_call(const ::avrel::atc::ControllerResponse& r) {
  auto slot = [&](const char* name) {
    const auto it = r.slots.find(name);
    return it == r.slots.end() ? std::string() : " " + std::string(name) + "=" + it->second;
  };
  return r.template_id + slot("distance") + slot("track_word") + slot("gear");
}

struct Approach {
  testing::StandbyRig rig;
  std::shared_ptr<efb::EfbLink> link = std::make_shared<efb::EfbLink>();
  ins::RadarApproachPlan plan;

  explicit Approach(ins::RadarApproachPlan p) : plan(std::move(p)) {
    rig.ctx->render = render_call;
    link->live = efb_live::new_live_state(&rig.clock);
  }
  // The aircraft `along` NM out on the extended centre line, `off_deg`
  // degrees around the threshold from it, on the 3° glide path.
  void fly_at(double along, double off_deg = 0.0) {
    const auto p = nav::destination_point(plan.threshold_lat, plan.threshold_lon, plan.course_deg + 180.0 + off_deg,
                                          along);
    ::avrel::ipc::SimState s;
    s.position.latitude_deg = p->lat;
    s.position.longitude_deg = p->lon;
    s.position.elevation_m = (plan.elevation_ft + 50.0 + along * 6076.115 * std::tan(3.0 * M_PI / 180.0)) * 0.3048;
    s.aircraft.on_ground = false;
    efb_live::record_state(*link->live, s);
  }
  void start() {
    efb_live::LiveParts parts;
    parts.link = link;
    parts.context = rig.ctx;
    parts.executor = rig.io.get_executor();
    efb_live::start_radar_approach(parts, plan);
  }
  // 120 kt from `from` to `to` NM, the state renewed every 500 ms.
  void fly(double from, double to, double off_deg = 0.0) {
    const double step = 120.0 / 3600.0 * 0.5;
    for (double along = from; along > to; along -= step) {
      fly_at(along, off_deg);
      rig.clock.run_for(rig.io, 500ms);
    }
  }
  std::vector<std::string> calls() const {
    std::vector<std::string> out;
    for (const auto& h : rig.heard()) {
      if (h.speaker == "efb") out.push_back(h.text);
    }
    return out;
  }
};

TEST(RadarApproach, APrecisionApproachIsTalkedDownToTheRunway) {
  auto plan = sabe_13();
  if (!plan) GTEST_SKIP() << "no real apt.dat with SABE";
  Approach a(*plan);
  a.fly_at(10.0);
  a.start();
  a.fly(10.0, 5.3);
  a.fly(5.3, 4.7, 1.0);  // a degree off the centre line as the 5 NM gate is called
  a.fly(4.7, 0.2);
  a.fly(0.2, -1.0);  // over and past the threshold: nothing more
  const std::vector<std::string> words = {"eight", "seven", "six", "five", "four", "three", "two", "one"};
  const auto calls = a.calls();
  ASSERT_EQ(calls.size(), words.size() + 1) << ::testing::PrintToString(calls);
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_NE(calls[i].find("distance=" + words[i] + " mile"), std::string::npos) << calls[i];
    EXPECT_EQ(calls[i].find("gear=") != std::string::npos, words[i] == "four") << calls[i];
    const bool off = words[i] == "five";
    EXPECT_EQ(calls[i].find("track_word=on track") != std::string::npos, !off) << calls[i];
    if (off) {
      EXPECT_NE(calls[i].find("of track"), std::string::npos) << calls[i];
    }
  }
  EXPECT_EQ(calls.back(), "radar-approach-completed");
  EXPECT_EQ(a.rig.lines("radar approach ended"), 0U);
}

// A newer instruction moves the generation: the approach ends at its next
// look without a word; an aircraft already down ends it with the line.
TEST(RadarApproach, ANewerInstructionEndsItSilentlyALandedAircraftWithTheLine) {
  auto plan = sabe_13();
  if (!plan) GTEST_SKIP() << "no real apt.dat with SABE";
  {
    Approach a(*plan);
    a.fly_at(8.5);
    a.start();
    a.fly(8.5, 7.5);
    ASSERT_EQ(a.calls().size(), 1U);
    a.link->live->radar_generation.fetch_add(1);
    a.fly(7.5, 0.0);
    EXPECT_EQ(a.calls().size(), 1U) << ::testing::PrintToString(a.calls());
    EXPECT_EQ(a.rig.lines("radar approach ended"), 0U);
  }
  {
    Approach a(*plan);
    ::avrel::ipc::SimState parked;
    parked.position.latitude_deg = plan->threshold_lat;
    parked.position.longitude_deg = plan->threshold_lon;
    parked.aircraft.on_ground = true;
    efb_live::record_state(*a.link->live, parked);
    a.start();
    a.rig.clock.run_for(a.rig.io, 2s);
    EXPECT_TRUE(a.calls().empty());
    EXPECT_EQ(a.rig.lines("radar approach ended"), 1U);
  }
}

}  // namespace
}  // namespace avrel::core
