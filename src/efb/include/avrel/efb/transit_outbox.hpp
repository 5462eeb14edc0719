#pragma once
// Ended transit runs waiting to be sent to the Orvane EFB, one file per run in
// efb-transit/, so that a run survives a missing network or a restart. At
// most 30 are kept; the run that ended first goes first.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "avrel/efb/transit_run.hpp"

namespace avrel::efb::transit_outbox {

inline constexpr std::size_t outbox_cap = 30;
inline constexpr std::string_view not_kept_text = "only an ended run with a valid id is kept";

struct TransitOutbox {
  explicit TransitOutbox(std::filesystem::path folder) : dir(std::move(folder)) {}
  TransitOutbox(const TransitOutbox&) = delete;
  TransitOutbox& operator=(const TransitOutbox&) = delete;

  std::filesystem::path dir;
  std::atomic<std::uint64_t> tmp_counter{0};
};

// Fails with not_kept_text for a run in progress or a bad id, otherwise with
// the file-system failure (a sentence naming the file).
std::expected<void, std::string> keep_ended_run(TransitOutbox& outbox, const transit_run::TransitRun& run);
bool has_run(const TransitOutbox& outbox, std::string_view id);
void remove_run(const TransitOutbox& outbox, std::string_view id);
// The kept runs that read, runs without an end first, then by end time.
std::vector<transit_run::TransitRun> list_runs(const TransitOutbox& outbox);

}  // namespace avrel::efb::transit_outbox
