#pragma once
// The pilot's ground-school course from the Orvane EFB, kept for the
// instructor: one state per link, read without waiting for the service. The
// instructor's per-sample step starts a fetch when one is due (never more
// than one at a time); the instructor reads the course for its fact sheet and
// debrief, and checks its model's answers against the course's titles.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "avrel/core/link/config.hpp"
#include "avrel/efb/client.hpp"
#include "avrel/efb/ground_school.hpp"

namespace avrel::core::efb_ground_school {

inline constexpr std::string_view LOG_TARGET = "AvrelCore::efb_ground_school";

using avrel::efb::ground_school::FetchSchedule;
using avrel::efb::ground_school::LessonCheck;
using avrel::efb::ground_school::SharedProgress;

struct GroundSchoolState {
  avrel::efb::client::SharedClient client;
  std::shared_ptr<settings::SettingsStore> settings;
  std::mutex progress_mutex;
  SharedProgress progress;  // none until a fetch succeeds
  // The course's titles normalised once, replaced with the course.
  std::shared_ptr<const avrel::efb::ground_school::KnownTitles> titles;
  std::mutex schedule_mutex;
  FetchSchedule schedule;
  std::atomic<bool> in_flight{false};
};

using SharedState = std::shared_ptr<GroundSchoolState>;

// The first fetch is due at `started_at_s`.
SharedState new_state(avrel::efb::client::SharedClient client, std::shared_ptr<settings::SettingsStore> settings,
                      std::uint64_t started_at_s);

// None while the data source is "sim", before a fetch has succeeded.
SharedProgress current_progress(const SharedState& state);

// The held course's titles as answers are checked against them; none when
// current_progress gives none.
std::shared_ptr<const avrel::efb::ground_school::KnownTitles> current_titles(const SharedState& state);

// Starts one fetch on `executor` when due and none is running; nothing while
// the data source is "sim" or without an executor.
void start_if_due(const SharedState& state, std::uint64_t now, const std::optional<asio::any_io_executor>& executor);

// The next fetch no later than now (not sooner than 60 s after the last).
void refresh_soon(const SharedState& state, std::uint64_t now);

// The fetch decided at `now`; its outcome lives in the state.
asio::awaitable<void> fetch_ground_school(SharedState state, std::uint64_t now);

// The answer without the sentences that name a lesson the course lacks,
// the ground-school words sought in the instructor's folded form.
LessonCheck remove_unknown_lessons(std::string_view answer,
                                   const std::vector<std::pair<std::string, std::string>>& titles);
LessonCheck remove_unknown_lessons(std::string_view answer, const avrel::efb::ground_school::KnownTitles& titles);

}  // namespace avrel::core::efb_ground_school
