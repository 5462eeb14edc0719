#pragma once
// Test support: tools/service-standin/service_standin.py on a free port of
// 127.0.0.1 for the life of the object, and a runner for one coroutine.

#include <string>
#include <utility>
#include <vector>

#include "run_coroutine.hpp"
#include "standin_base.hpp"

namespace avrel::test {

class StandIn : public PythonStandIn {
 public:
  explicit StandIn(std::vector<std::string> extra_args = {})
      : PythonStandIn("tools/service-standin/service_standin.py", std::move(extra_args), "the stand-in") {}
};

// One stand-in for a whole test program (starting Python is the slow part);
// each test resets it first.
inline StandIn& shared_standin() {
  static StandIn standin;
  standin.reset();
  return standin;
}

}  // namespace avrel::test
