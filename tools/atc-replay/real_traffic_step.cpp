/*
 * Feeds the replay a fixed list of aircraft: load parses an answer file once and keeps the clock,
 * and sample puts that list back into the shared picture with a new fetch time whenever the stored
 * one has aged out.
 */
#include "real_traffic_step.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include <avrel/common/json/reader.hpp>
#include <avrel/world/realtraffic.hpp>

namespace avrel::tools::replay {

namespace rt = core::ambient::real_traffic;

std::expected<RealTrafficStep, std::string> RealTrafficStep::load(const std::string& path,
                                                                   const common::Clock& clock) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("could not open the real-traffic answer " + path + ".");
  std::stringstream text;
  text << in.rdbuf();
  auto answer = common::json::parse(text.str());
  if (!answer) return std::unexpected("the real-traffic answer " + path + " is not JSON.");
  RealTrafficStep step;
  step.aircraft_ = world::realtraffic::parse_answer(*answer);
  // Only the address is kept, so the clock must outlive the step.
  step.clock_ = &clock;
  step.picture_ = std::make_shared<rt::RealTraffic>(nullptr, rt::FetchContext{{}, &clock, nullptr});
  return step;
}

void RealTrafficStep::sample() {
  const common::Instant now = clock_->now();
  // Held from the age check to the store, since snapshot is a reference into the guarded value.
  std::lock_guard hold(picture_->snapshot()->lock);
  const rt::TrafficSnapshot& snapshot = picture_->snapshot()->value();
  if (snapshot.aircraft && now - snapshot.fetched_at < world::realtraffic::retry_after(0)) return;
  picture_->snapshot()->store(rt::TrafficSnapshot{now, aircraft_});
}

}  // namespace avrel::tools::replay
