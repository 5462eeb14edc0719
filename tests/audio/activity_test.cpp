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

}  // namespace
}  // namespace avrel::audio
