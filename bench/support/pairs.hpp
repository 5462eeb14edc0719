#pragma once
// A ratio between our side and its peer taken on back-to-back pairs. On a
// loaded machine the two measuring cores speed up and slow down within
// seconds, so two benchmarks timed one after the other meet different
// machines. Here the sides take turns instead: A then B, B then A, A then B...
// (the order swapped every pair, so neither always meets the other's half of a
// swing), each side one short fixed batch of calls, a ratio per pair, and the
// verdict on the median of the pairs' ratios. The spread of the pairs' ratios
// is printed beside it.
//
// For per-sample tails (p99 against p99) the same rule in another form: both
// sides timed on the very same samples in turn over a whole flight, the flight
// flown afresh a few times, a p99 ratio per flight and the median of those
// (judge_pairs over the flights' p99s); a burst of load lands in one flight and
// moves one ratio, not the verdict.

#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace avrel::bench {

struct PairOptions {
  int pairs = 21;
  // Each side's batch holds as many calls as that side needs for about this
  // long, found before the first pair.
  double batch_ms = 10.0;
};

struct Paired {
  double a_ns = 0;  // medians over the pairs of each side's time per call (judge_pairs: of its times, in their unit)
  double b_ns = 0;
  double ratio = 0;  // median of the pairs' ratios a/b
  double lowest = 0;  // spread of the pairs' ratios
  double highest = 0;
  int pairs = 0;
  std::size_t batch = 0;  // calls per batch of side A, and of side B
  std::size_t b_batch = 0;
};

// The median of a set of figures (the mean of the middle two of an even
// count), none for none.
inline double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

// The 99th percentile of single-sample times, none for none.
inline double p99(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

namespace pairs_detail {

// The measuring thread's processor time: the sides run on it alone, and
// waiting for a processor is no part of either.
inline double now_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

}  // namespace pairs_detail

// The pairs' figures from each pair's two times (any unit, the same for
// both): the ratio per pair, their median and spread.
inline Paired judge_pairs(std::span<const double> a, std::span<const double> b) {
  Paired out;
  std::vector<double> ratios;
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (b[i] > 0) ratios.push_back(a[i] / b[i]);
  }
  if (ratios.empty()) return out;
  out.a_ns = median({a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n)});
  out.b_ns = median({b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)});
  out.ratio = median(ratios);
  out.lowest = *std::min_element(ratios.begin(), ratios.end());
  out.highest = *std::max_element(ratios.begin(), ratios.end());
  out.pairs = static_cast<int>(ratios.size());
  return out;
}

// Nothing to tidy between batches.
struct Untidied {
  void operator()(bool /*side_a*/) const noexcept {}
};

// `a` and `b` each run `n` calls of their side when called with `n`; they
// keep whatever state their side carries from one batch to the next. Each
// side's batch is sized on its own to take about `batch_ms`, and one untimed
// call settles it before every batch: a cheap side's short batch would
// otherwise pay most for the caches and the allocator the other side left.
// `tidy(side_a)` runs untimed after every call or batch (a queue emptied, a
// result checked).
template <class A, class B, class Tidy = Untidied>
Paired paired(A&& a, B&& b, PairOptions options = {}, Tidy&& tidy = {}) {
  const auto timed = [&](auto& side, bool side_a, std::size_t n) {
    side(1);
    tidy(side_a);
    const double start = pairs_detail::now_ns();
    side(n);
    const double took = pairs_detail::now_ns() - start;
    tidy(side_a);
    return took;
  };
  const auto sized = [&](auto& side, bool side_a) {
    std::size_t batch = 1;
    while (batch < (std::size_t{1} << 30) && timed(side, side_a, batch) < options.batch_ms * 1e6) batch *= 2;
    return batch;
  };
  const std::size_t a_batch = sized(a, true);
  const std::size_t b_batch = sized(b, false);
  std::vector<double> as, bs;  // per call
  for (int pair = 0; pair < options.pairs; ++pair) {
    if (pair % 2 == 0) {
      as.push_back(timed(a, true, a_batch) / static_cast<double>(a_batch));
      bs.push_back(timed(b, false, b_batch) / static_cast<double>(b_batch));
    } else {
      bs.push_back(timed(b, false, b_batch) / static_cast<double>(b_batch));
      as.push_back(timed(a, true, a_batch) / static_cast<double>(a_batch));
    }
  }
  Paired out = judge_pairs(as, bs);
  out.batch = a_batch;
  out.b_batch = b_batch;
  return out;
}

// "median of 21 back-to-back pairs, 1.02 to 1.31x": what a verdict line
// says of its pairs.
inline std::string pairs_note(const Paired& p, const char* what = "back-to-back pairs") {
  char text[160];
  std::snprintf(text, sizeof text, "median of %d %s, %.2f to %.2fx", p.pairs, what, p.lowest, p.highest);
  return text;
}

}  // namespace avrel::bench
