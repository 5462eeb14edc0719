// The simulator's own METAR downloads: the greatest name is the newest, the
// folder is looked at no more than every 30 seconds, a file is read once.

#include <avrel/world/simulator.hpp>

#include <chrono>
#include <string>

#include <avrel/common/clock.hpp>
#include <avrel/common/log.hpp>
#include <gtest/gtest.h>

#include "world_test_support.hpp"

namespace avrel::world {
namespace {

namespace test = avrel::test;
namespace logging = common::logging;
using namespace std::chrono_literals;

class SimulatorDownloads : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& content) {
    test::write_file(dir_.path() / "Output" / "real weather" / name, content);
  }
  std::optional<std::string> raw(std::string_view station) {
    auto got = weather_.load_simulator_reports(station);
    return got ? std::optional<std::string>(got->raw) : std::nullopt;
  }

  test::TempDir dir_;
  common::ManualClock clock_;
  SimulatorWeather weather_{dir_.path(), clock_};
};

TEST_F(SimulatorDownloads, TheGreatestNameIsReadAndTheFolderLeftAloneFor30Seconds) {
  write("metar-2024-05-01-11.00.txt", "SABE 011100Z 27007KT 9999 FEW030 18/M04 Q1018\n");
  write("metar-2024-05-01-12.00.txt",
        "SABE 011200Z 28008KT 9999 FEW030 17/M04 Q1019\r\nnot a report\nSAEZ 011200Z 13006KT 9999 SCT038 12/08 Q1024\n");
  // Not the name of a later write: Windows would take that for the same file.
  write("metar-2024-05-01-14.00.TXT", "SABE 011300Z 29009KT 9999 FEW030 17/M04 Q1019\n");
  write("weather-2099.txt", "SABE 011400Z 29009KT 9999 FEW030 17/M04 Q1019\n");
  logging::Capture capture;
  EXPECT_EQ(raw("SABE"), "SABE 011200Z 28008KT 9999 FEW030 17/M04 Q1019");
  EXPECT_EQ(raw("SAEZ"), "SAEZ 011200Z 13006KT 9999 SCT038 12/08 Q1024");
  EXPECT_EQ(raw("sabe"), std::nullopt);  // callers pass upper-case idents
  EXPECT_EQ(raw("SADF"), std::nullopt);
  ASSERT_EQ(capture.count(logging::Level::info, "real weather report loaded from the simulator's own download"), 1U);
  // The log quotes the path, its backslashes (Windows' separators) escaped.
  std::string quoted;
  for (const char c : (dir_.path() / "Output" / "real weather" / "metar-2024-05-01-12.00.txt").string()) {
    if (c == '\\') quoted += '\\';
    quoted += c;
  }
  EXPECT_EQ(capture.events()[0].fields, "file=\"" + quoted + "\" stations=2");

  // A newer file 10 s after the scan is seen only 30 s after that scan.
  clock_.advance(10s);
  write("metar-2024-05-01-13.00.txt", "SAEZ 011300Z 14006KT 9999 SCT038 12/08 Q1024\n");
  clock_.advance(19s);
  EXPECT_EQ(raw("SABE"), "SABE 011200Z 28008KT 9999 FEW030 17/M04 Q1019");
  clock_.advance(1s);
  EXPECT_EQ(raw("SABE"), std::nullopt);  // missing from the newest, though an older file had it
  EXPECT_EQ(raw("SAEZ"), "SAEZ 011300Z 14006KT 9999 SCT038 12/08 Q1024");
  EXPECT_EQ(capture.count(logging::Level::info, "real weather report loaded"), 2U);

  // Rewritten under the same name: not read again.
  clock_.advance(60s);
  write("metar-2024-05-01-13.00.txt", "SAEZ 011330Z 15006KT 9999 SCT038 12/08 Q1024\n");
  EXPECT_EQ(raw("SAEZ"), "SAEZ 011300Z 14006KT 9999 SCT038 12/08 Q1024");
  EXPECT_EQ(capture.count(logging::Level::info, "real weather report loaded"), 2U);
}

TEST_F(SimulatorDownloads, NoFolderOrNoFileGivesNoneAndLogsNothing) {
  logging::Capture capture;
  EXPECT_EQ(raw("SABE"), std::nullopt);
  write("readme.txt", "x");
  clock_.advance(31s);
  EXPECT_EQ(raw("SABE"), std::nullopt);
  // The scan that found nothing is kept for 30 s.
  write("metar-1.txt", "SABE 011100Z 27007KT 9999 FEW030 18/M04 Q1018\n");
  clock_.advance(29s);
  EXPECT_EQ(raw("SABE"), std::nullopt);
  clock_.advance(1s);
  EXPECT_EQ(raw("SABE"), "SABE 011100Z 27007KT 9999 FEW030 18/M04 Q1018");
  EXPECT_EQ(capture.count(logging::Level::debug, ""), 1U);  // only the load itself
}

// Unreadable two ways: a folder where the file should be (which stops root too),
// and a file without read rights (which root reads anyway, so that way only
// counts for other users). Either way nothing is loaded, and the same name is
// read at once when it becomes readable.
TEST_F(SimulatorDownloads, AnUnreadableNewestFileIsTriedAgainAtOnce) {
  const std::string report = "SABE 011100Z 27007KT 9999 FEW030 18/M04 Q1018";
  const auto folder_file = dir_.path() / "Output" / "real weather" / "metar-2.txt";
  std::filesystem::create_directories(folder_file / "inside");
  EXPECT_EQ(raw("SABE"), std::nullopt);
  std::filesystem::remove_all(folder_file);
  write("metar-2.txt", report + "\n");
  EXPECT_EQ(raw("SABE"), report);

  write("metar-3.txt", report + "\n");
  const auto file = dir_.path() / "Output" / "real weather" / "metar-3.txt";
  std::filesystem::permissions(file, std::filesystem::perms::none);
  if (std::ifstream(file).good()) return;  // root reads any file: the folder above stands for it
  clock_.advance(30s);
  EXPECT_EQ(raw("SABE"), std::nullopt);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  EXPECT_EQ(raw("SABE"), report);
}

}  // namespace
}  // namespace avrel::world
