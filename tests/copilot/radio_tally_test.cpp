// The radio tally counts the same over the record file the instructor reads
// back and over the records the EFB link mirrors.

#include <avrel/copilot/debrief.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <avrel/session/record.hpp>
#include <avrel/session/record_log.hpp>

#include "../support/temp_dir.hpp"

namespace avrel::copilot::coach {
namespace {

session::Turn turn(const char* template_id) {
  session::Turn t;
  t.station = "Tower";
  t.template_id = template_id;
  t.said = "Roger.";
  return t;
}

TEST(RadioTally, CountsTurnTemplatesAlikeInTheFileAndTheMirror) {
  const std::vector<session::Record> records = {
      session::SessionStart{"s", 1, "1.0", "en", 0},
      turn("readback-correct"),
      turn("readback-correct"),
      turn("readback-incorrect"),
      turn("say-again"),
      turn("position-incorrect"),
      turn("taxi-clearance"),
      // Another kind with one of the templates is not counted.
      session::Unprompted{3, "tower", "readback-incorrect", "Negative."},
      session::SessionEnd{4, 6},
  };
  const RadioTally expected{6, 2, 1, 1, 1};
  EXPECT_EQ(radio_tally(records), expected);

  const test::TempDir scratch("avrel-radio-tally");
  const auto file = scratch.path() / "tally.jsonl";
  {
    session::Recorder recorder(file);
    for (const auto& record : records) {
      session::record::write_record(recorder, record);
    }
  }
  const session::RecordLog log = session::read_record_log(file);
  EXPECT_EQ(log.records().size(), records.size());
  EXPECT_EQ(radio_tally(log), expected);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace avrel::copilot::coach
