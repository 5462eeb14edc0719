#pragma once
// One EFB stand-in for the knowledge and fleet suites of the link's test
// program, started on first use; each test resets it.

#include "efb_standin_process.hpp"

namespace avrel::test {

inline EfbStandIn& shared_efb_standin() {
  static EfbStandIn standin;
  return standin;
}

}  // namespace avrel::test
