#include <avrel/core/responder/directory.hpp>

#include <avrel/common/clock.hpp>

namespace avrel::core::responder::directory {

DirectoryCache::DirectoryCache() noexcept : clock_(common::system_clock()) {}

SharedDirectory DirectoryCache::rebuild(const DirectoryWorld& world, navdata::LatLon aircraft) {
  {
    std::lock_guard lock(mutex_);
    if (directory_) {
      const auto now = clock_.now();
      // A clock reading earlier than the build cannot give an age: reuse.
      const bool young = now < built_at_ || now - built_at_ < REUSE_AGE;
      const bool close_by =
          navdata::distance_nm(built_for_.lat, built_for_.lon, aircraft.lat, aircraft.lon) < REUSE_DISTANCE_NM;
      if (young && close_by) {
        return directory_;
      }
    }
  }
  // Built without the lock: another caller may build at the same time, and
  // the later store wins.
  SharedDirectory fresh = build_directory(world, aircraft);
  std::lock_guard lock(mutex_);
  built_for_ = aircraft;
  directory_ = fresh;
  built_at_ = clock_.now();
  return fresh;
}

std::optional<SharedDirectory> DirectoryCache::last() const {
  std::lock_guard lock(mutex_);
  if (!directory_) {
    return std::nullopt;
  }
  return directory_;
}

}  // namespace avrel::core::responder::directory
