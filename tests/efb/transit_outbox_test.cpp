// The transit outbox on a real temporary folder: what is kept, what is
// refused, the cap of 30 and what the listing passes over.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "avrel/common/log.hpp"
#include "avrel/efb/transit_outbox.hpp"
#include "../support/private_files.hpp"
#include "../support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ob = avrel::efb::transit_outbox;
namespace tr = avrel::efb::transit_run;
namespace logging = avrel::common::logging;
using avrel::efb::RunStatus;

tr::TransitRun run(std::string id, RunStatus status, std::optional<std::string> ended_at) {
  tr::TransitRun r;
  r.id = std::move(id);
  r.source = "efb";
  r.plan_id = "plan-1";
  r.status = status;
  r.started_at = "2026-03-01T10:00:00.000Z";
  r.ended_at = std::move(ended_at);
  return r;
}

class OutboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(scratch.path().empty());
    root = scratch.path();
    outbox = std::make_unique<ob::TransitOutbox>(root / "efb-transit");
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> ids;
    for (const auto& r : ob::list_runs(*outbox)) ids.push_back(r.id);
    return ids;
  }
  avrel::test::TempDir scratch{"link32-outbox"};
  fs::path root;
  std::unique_ptr<ob::TransitOutbox> outbox;
};

TEST_F(OutboxTest, OnlyEndedRunsWithValidIdsAreKept) {
  struct Row {
    tr::TransitRun r;
    bool kept;
  };
  const Row rows[] = {{run("run-1", RunStatus::in_progress, std::nullopt), false},
                      {run("run 1", RunStatus::completed, "2026"), false},
                      {run("r", RunStatus::completed, "2026"), false},
                      {run("run-2", RunStatus::completed, "2026"), true},
                      {run("run-3", RunStatus::aborted, std::nullopt), true}};
  for (const auto& row : rows) {
    const auto kept = ob::keep_ended_run(*outbox, row.r);
    EXPECT_EQ(kept.has_value(), row.kept) << row.r.id;
    if (!kept) {
      EXPECT_EQ(kept.error(), "only an ended run with a valid id is kept");
      EXPECT_FALSE(ob::has_run(*outbox, row.r.id));
    } else {
      EXPECT_TRUE(ob::has_run(*outbox, row.r.id));
    }
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{"run-3", "run-2"}));  // no end first
  if (avrel::test::FILE_MODES) {
    EXPECT_EQ(avrel::test::not_private(outbox->dir), "");
  }
  // Keeping the same id again replaces its one file.
  auto again = run("run-2", RunStatus::completed, "2027");
  ASSERT_TRUE(ob::keep_ended_run(*outbox, again));
  const auto runs = ob::list_runs(*outbox);
  ASSERT_EQ(runs.size(), 2U);
  EXPECT_EQ(runs[1].ended_at, "2027");
  ob::remove_run(*outbox, "run-2");
  ob::remove_run(*outbox, "bad id");
  EXPECT_EQ(listed(), std::vector<std::string>{"run-3"});
}

TEST_F(OutboxTest, ThirtyFirstRunDropsTheOldestEnd) {
  ASSERT_TRUE(ob::keep_ended_run(*outbox, run("no-end", RunStatus::aborted, std::nullopt)));
  for (int i = 0; i < 29; ++i) {
    ASSERT_TRUE(ob::keep_ended_run(
        *outbox, run(fmt::format("run-{:02}", i), RunStatus::completed, fmt::format("2026-03-{:02}", i + 1))));
  }
  logging::Capture capture;
  ASSERT_TRUE(ob::keep_ended_run(*outbox, run("run-last", RunStatus::completed, "2026-01-01")));
  EXPECT_EQ(capture.count(logging::Level::warn, "transit: the outbox is full — the oldest ended run is dropped"), 1U);
  EXPECT_FALSE(ob::has_run(*outbox, "no-end"));  // no end goes before any end
  EXPECT_EQ(listed().size(), 30U);
  ASSERT_TRUE(ob::keep_ended_run(*outbox, run("run-more", RunStatus::completed, "2026-12-01")));
  EXPECT_FALSE(ob::has_run(*outbox, "run-last"));  // the earliest end
  EXPECT_EQ(listed().size(), 30U);
}

// A file whose name differs from the id inside it (copied in by hand, or renamed) is the one
// dropped when it is the oldest: the cap never removes the file of another run in its place.
TEST_F(OutboxTest, TheCapRemovesTheFileItListed) {
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(ob::keep_ended_run(
        *outbox, run(fmt::format("run-{:02}", i), RunStatus::completed, fmt::format("2026-03-{:02}", i + 1))));
  }
  // The oldest run's file now says it is run-29, the newest.
  const fs::path oldest = outbox->dir / "run-00.json";
  std::string bytes;
  tr::write_run(run("run-29", RunStatus::completed, "2026-01-01"), bytes);
  std::ofstream(oldest, std::ios::trunc) << bytes;
  ASSERT_TRUE(ob::keep_ended_run(*outbox, run("run-new", RunStatus::completed, "2026-04-01")));
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_TRUE(ob::has_run(*outbox, "run-29"));
  EXPECT_TRUE(ob::has_run(*outbox, "run-new"));
  EXPECT_EQ(listed().size(), 30U);
}

TEST_F(OutboxTest, ListingPassesOverWhatIsNotAKeptRun) {
  ASSERT_TRUE(ob::keep_ended_run(*outbox, run("run-1", RunStatus::completed, "2026")));
  const fs::path dir = outbox->dir;
  std::ofstream(dir / "broken-1.json") << "{";
  std::ofstream(dir / "bad id.json") << "{}";
  std::ofstream(dir / ".run-2.0.tmp") << "{}";
  fs::create_directories(dir / "folder-1.json");
  EXPECT_EQ(listed(), std::vector<std::string>{"run-1"});
  EXPECT_TRUE(fs::exists(dir / "broken-1.json"));  // stays in the folder
  EXPECT_FALSE(ob::has_run(*outbox, "folder-1"));
  EXPECT_FALSE(ob::has_run(*outbox, "bad id"));
  // A failed write leaves its temporary file and no run.
  fs::create_directories(dir / "run-9.json" / "inside");
  EXPECT_FALSE(ob::keep_ended_run(*outbox, run("run-9", RunStatus::completed, "2026")));
  EXPECT_EQ(listed(), std::vector<std::string>{"run-1"});
}

}  // namespace
