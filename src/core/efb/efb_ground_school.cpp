/*
 * Keeps an in-memory copy of the pilot's ground school course and refreshes it from the EFB in the
 * background. start_if_due launches at most one fetch at a time, guarded by the schedule and an
 * atomic flag, and the fetch replaces the course and its titles and then sets the next attempt.
 * Readers receive shared pointers to immutable data, so a refresh does not disturb what they hold.
 * The progress and schedule mutexes are taken one after the other, never together, and neither is
 * held across a suspension.
 */
#include "avrel/core/efb/efb_ground_school.hpp"

#include <utility>

#include "avrel/common/log.hpp"
#include "avrel/copilot/spoken.hpp"
#include "avrel/core/efb/efb_link.hpp"
#include "avrel/core/link/runtime.hpp"

namespace avrel::core::efb_ground_school {

namespace logging = avrel::common::logging;
namespace gs = avrel::efb::ground_school;
using avrel::efb::EfbError;

namespace {

// Without a settings store the data counts as enabled.
bool ground_data_enabled(const GroundSchoolState& state) {
  return !state.settings || efb::efb_data_enabled(*state.settings);
}

// A missing client is reported as an ordinary error, so it takes the same logging and rescheduling
// path as a failed request.
asio::awaitable<std::expected<gs::GroundSchoolProgress, EfbError>> read_course(const GroundSchoolState& state) {
  if (!state.client) co_return std::unexpected(EfbError::client_not_built("no EFB client"));
  auto get = avrel::efb::client::get_whole_body(*state.client, "/v1/ground-school");
  auto body = co_await std::move(get);
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return avrel::efb::client::parse_ground_school(*body);
}

// Clears the in-flight flag on every way out of the fetch.
struct InFlightRelease {
  std::atomic<bool>& flag;
  ~InFlightRelease() { flag.store(false); }
};

}  // namespace

SharedState new_state(avrel::efb::client::SharedClient client, std::shared_ptr<settings::SettingsStore> settings,
                      std::uint64_t started_at_s) {
  auto state = std::make_shared<GroundSchoolState>();
  state->client = std::move(client);
  state->settings = std::move(settings);
  state->schedule.next_attempt = started_at_s;
  return state;
}

// Returns null when the data is switched off or nothing has been read yet. The setting is checked
// on each call, so switching it off hides a course that is already in memory.
SharedProgress current_progress(const SharedState& state) {
  if (!state || !ground_data_enabled(*state)) return nullptr;
  std::lock_guard lock(state->progress_mutex);
  return state->progress;
}

std::shared_ptr<const gs::KnownTitles> current_titles(const SharedState& state) {
  if (!state || !ground_data_enabled(*state)) return nullptr;
  std::lock_guard lock(state->progress_mutex);
  return state->titles;
}

// Cheap to call repeatedly; it returns early unless a fetch is due.
void start_if_due(const SharedState& state, std::uint64_t now, const std::optional<asio::any_io_executor>& executor) {
  if (!state || !ground_data_enabled(*state)) return;
  {
    std::lock_guard lock(state->schedule_mutex);
    if (!gs::fetch_due(state->schedule, now)) return;
  }
  // Must precede the exchange: setting the flag without spawning a fetch would leave nobody to
  // clear it, blocking later fetches.
  if (!executor) return;
  if (state->in_flight.exchange(true)) return;
  runtime::spawn(*executor, fetch_ground_school(state, now));
}

// Changes the schedule only; the fetch itself still waits for a later start_if_due.
void refresh_soon(const SharedState& state, std::uint64_t now) {
  if (!state) return;
  std::lock_guard lock(state->schedule_mutex);
  gs::bring_fetch_forward(state->schedule, now);
}

// Holds the state by value so it survives the suspension. A failed read keeps the previous course
// and titles.
asio::awaitable<void> fetch_ground_school(SharedState state, std::uint64_t now) {
  // Declared first so that it is destroyed last: the flag clears after the new schedule is in
  // place, and a concurrent start_if_due cannot act on the old one.
  InFlightRelease release{state->in_flight};
  auto read = read_course(*state);
  auto course = co_await std::move(read);
  if (course) {
    std::uint64_t with_content = 0;
    for (const auto& l : course->lessons) with_content += l.has_content ? 1 : 0;
    logging::info(LOG_TARGET, "ground school read from the Orvane EFB",
                  {{"channel", "net"},
                   {"lessons", static_cast<std::uint64_t>(course->lessons.size())},
                   {"with_content", with_content},
                   {"completed", static_cast<std::uint64_t>(course->summary.completed)},
                   {"findings", static_cast<std::uint64_t>(course->findings.size())}});
    // Titles are derived before the next line moves the course out.
    auto titles = std::make_shared<const gs::KnownTitles>(gs::known_titles(gs::course_titles(*course)));
    auto shared = std::make_shared<const gs::GroundSchoolProgress>(std::move(*course));
    std::lock_guard lock(state->progress_mutex);
    state->progress = std::move(shared);
    state->titles = std::move(titles);
  } else {
    logging::info(LOG_TARGET, "no ground school from the Orvane EFB",
                  {{"channel", "net"}, {"error", avrel::efb::describe_error(course.error())}});
  }
  std::lock_guard lock(state->schedule_mutex);
  // Moving the course out does not turn the result into an error, so this test still tells success
  // from failure.
  gs::schedule_after_fetch(state->schedule, now, course ? nullptr : &course.error());
}

LessonCheck remove_unknown_lessons(std::string_view answer,
                                   const std::vector<std::pair<std::string, std::string>>& titles) {
  return gs::remove_unknown_lessons(answer, titles, &copilot::coach::fold_for_matching);
}

LessonCheck remove_unknown_lessons(std::string_view answer, const gs::KnownTitles& titles) {
  return gs::remove_unknown_lessons(answer, titles, &copilot::coach::fold_for_matching);
}

}  // namespace avrel::core::efb_ground_school
