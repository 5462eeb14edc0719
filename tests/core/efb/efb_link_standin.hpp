#pragma once
// One EFB stand-in for every suite of the link's test program (the link,
// its plans, the account task, the knowledge and the fleet read), started on
// first use; each test resets it.

#include "efb_standin_process.hpp"

namespace avrel::test {

inline EfbStandIn& shared_efb_standin() {
  static EfbStandIn standin;
  return standin;
}

}  // namespace avrel::test
