#pragma once

// Points of a list filed by position once, so that a search around a position
// looks only at those that can be within its radius instead of at every one:
// bands of a quarter degree of latitude, each sorted by longitude. A search
// gives a superset of the points within the radius (each once); the caller
// applies its own exact rule and order, so answers are those of a walk over
// the whole list.

#include <avrel/navdata/geodesy.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace avrel::navdata {

class PositionGrid {
 public:
  PositionGrid() = default;

  // `position_of(i)` for i in [0, count) gives the point's position, or none
  // for a point no search finds. `list` is where the points are held (their
  // first element), so that a search of a list that has since moved or
  // changed size is told the grid no longer fits it.
  template <class PositionOf>
  static PositionGrid make(const void* list, std::size_t count, PositionOf&& position_of) {
    std::vector<std::optional<LatLon>> positions;
    positions.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      positions.push_back(position_of(i));
    }
    return of_positions(list, positions);
  }
  // make() over positions already gathered, `positions[i]` point i's.
  static PositionGrid of_positions(const void* list, const std::vector<std::optional<LatLon>>& positions) {
    PositionGrid grid(positions);
    grid.list_ = list;
    return grid;
  }

  // Whether it was made for the points held at `list`, `count` of them.
  bool fits(const void* list, std::size_t count) const noexcept {
    return list_ != nullptr && list_ == list && count_ == count;
  }

  // Calls `visit(i)` once for every point that may be within `radius_m` of
  // the position, in no particular order. False, with nothing visited, when
  // the position or radius cannot be bounded (not finite, off the sphere's
  // coordinates): the caller then walks the whole list.
  template <class Visit>
  bool visit_candidates(double lat, double lon, double radius_m, Visit&& visit) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    if (!candidate_spans(lat, lon, radius_m, spans)) {
      return false;
    }
    for (const auto& [first, last] : spans) {
      for (std::uint32_t k = first; k < last; ++k) {
        visit(static_cast<std::size_t>(items_[k]));
      }
    }
    for (const std::uint32_t i : off_grid_) {
      visit(static_cast<std::size_t>(i));
    }
    return true;
  }

 private:
  explicit PositionGrid(const std::vector<std::optional<LatLon>>& positions);
  bool candidate_spans(double lat, double lon, double radius_m,
                       std::vector<std::pair<std::uint32_t, std::uint32_t>>& spans) const;

  const void* list_ = nullptr;
  std::size_t count_ = 0;
  std::vector<std::uint32_t> band_start_;  // one offset per band into items_, and the end
  std::vector<std::uint32_t> items_;       // point numbers, band by band, by longitude
  std::vector<double> longitudes_;         // beside items_
  std::vector<std::uint32_t> off_grid_;    // positions outside ±90 / ±180 or not finite: always candidates
};

// The entries of a list that a count-limited nearest search can answer with
// anywhere within `reach_nm` of where they were gathered: the searches that
// run every second from a moving aircraft gather them once and search them
// alone until it has moved farther, the radius or the limit changed, or the
// list is another or has changed size.
class KeptCandidates {
 public:
  KeptCandidates() = default;
  explicit KeptCandidates(double reach_nm) : reach_nm_(reach_nm) {}
  double reach_nm() const noexcept { return reach_nm_; }
  // The kept indices when they serve this search at this position; none otherwise.
  const std::vector<std::size_t>* serving(const void* list, std::size_t count, double lat, double lon,
                                          double radius_nm, std::size_t limit) const noexcept;
  // Keeps `indices` for this search, gathered at this position (a position
  // that is not a number keeps nothing).
  void keep(const void* list, std::size_t count, double lat, double lon, double radius_nm, std::size_t limit,
            std::vector<std::size_t> indices);
  // Keeps nothing: every search is served afresh until the next `keep`.
  void drop() noexcept { valid_ = false; }
  // How many times indices were kept (for the tests).
  std::size_t made() const noexcept { return made_; }

 private:
  double reach_nm_ = 1.0;
  bool valid_ = false;
  const void* list_ = nullptr;
  std::size_t count_ = 0;
  double radius_nm_ = 0.0;
  std::size_t limit_ = 0;
  LatLon anchor_;
  std::vector<std::size_t> kept_;
  std::size_t made_ = 0;
};

}  // namespace avrel::navdata
