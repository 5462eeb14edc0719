#pragma once
// A benchmark's goals, each printed with its verdict ("met" or "MISSED"), and
// the program's exit status, which fails when any goal was missed. A goal
// whose figures were not taken because the run was filtered to other
// benchmarks is neither met nor missed.

namespace avrel::bench {

class Verdicts {
 public:
  // The verdict word of one goal; a miss is kept for the exit status.
  const char* judge(bool met) noexcept {
    missed_ = missed_ || !met;
    return met ? "met" : "MISSED";
  }
  bool missed() const noexcept { return missed_; }
  int exit_code() const noexcept { return missed_ ? 1 : 0; }

 private:
  bool missed_ = false;
};

}  // namespace avrel::bench
