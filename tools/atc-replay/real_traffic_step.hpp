#pragma once
// The replay's real-traffic picture: an answer file in the ADS-B aggregator's
// shape, read once, stands for the aggregator. It is taken in again every
// 20 s of the replay's clock, as a fetch that keeps succeeding would be, so
// the chatter hears the same real aircraft for the whole script.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <avrel/common/clock.hpp>
#include <avrel/core/ambient/real_traffic.hpp>

namespace avrel::tools::replay {

class RealTrafficStep {
 public:
  // The file's aircraft, or why it cannot be read.
  static std::expected<RealTrafficStep, std::string> load(const std::string& path, const common::Clock& clock);

  const std::shared_ptr<core::ambient::real_traffic::RealTraffic>& picture() const noexcept { return picture_; }
  // Before each sample's tick: a fresh snapshot when the last one is 20 s old.
  void sample();

 private:
  std::shared_ptr<core::ambient::real_traffic::RealTraffic> picture_;
  std::vector<core::ambient::real_traffic::RealAircraft> aircraft_;
  const common::Clock* clock_ = nullptr;
};

}  // namespace avrel::tools::replay
