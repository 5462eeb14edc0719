#include <avrel/audio/activity.hpp>

#include <gtest/gtest.h>

#include "harness.hpp"

namespace avrel::audio {
namespace {

using testing::FakeLink;

TEST(ActivityTest, LinesReachOnlyTheCurrentSessionWhenEnabled) {
  FakeLink first, second;
  activity::set_enabled(false);
  activity::attach_session(first.sender());
  activity::post("atc", "stand by: the answer is late");
  EXPECT_TRUE(first.received.empty()) << "visual_debug off";
  activity::set_enabled(true);
  activity::post("atc", "stand by: the answer is late");
  ASSERT_EQ(first.all<ipc::Activity>().size(), 1U);
  EXPECT_EQ(first.all<ipc::Activity>()[0].text, "stand by: the answer is late");
  activity::detach_session();
  activity::post("pilot", "between sessions");
  activity::attach_session(second.sender());
  activity::post_owned("pilot", std::string("heard: radio check"));
  EXPECT_EQ(first.received.size(), 1U);
  ASSERT_EQ(second.all<ipc::Activity>().size(), 1U);
  EXPECT_EQ(second.all<ipc::Activity>()[0].kind, "pilot");
  // A full queue drops the line silently.
  second.room = 0;
  activity::post("audio", "dropped");
  EXPECT_EQ(second.received.size(), 1U);
  activity::detach_session();
  activity::set_enabled(false);
}

TEST(ActivityTest, RunsEndedBetweenSessionsAreAnnouncedFirst) {
  FakeLink first, second;
  sim_writes::attach_plugin(first.sender());
  sim_writes::run_ended("run-1");
  ASSERT_EQ(first.all<ipc::TransitEnded>().size(), 1U);
  sim_writes::detach_plugin();
  EXPECT_FALSE(sim_writes::send(ipc::SimRestore{}));
  sim_writes::run_ended("run-2");
  sim_writes::attach_plugin(second.sender());
  EXPECT_TRUE(sim_writes::send(ipc::SimRestore{}));
  ASSERT_EQ(second.received.size(), 2U);
  EXPECT_EQ(std::get<ipc::TransitEnded>(second.received[0]).run_id, "run-2");
  EXPECT_TRUE(std::holds_alternative<ipc::SimRestore>(second.received[1]));
  sim_writes::detach_plugin();
}

}  // namespace
}  // namespace avrel::audio
