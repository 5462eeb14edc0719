// A thread's name as the system reads it back after set_thread_name.

#include <avrel/platform/thread.hpp>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace avrel::platform::thread {
namespace {

TEST(SetThreadName, TheSystemReadsTheNameBack) {
  struct Case {
    std::string given;
    std::string linux_name;  // Linux keeps 15 bytes; a longer name must not leave the old one
    std::string windows_name;
  };
  const Case cases[] = {
      {"avrel-capture", "avrel-capture", "avrel-capture"},
      {"avrel-blocking-pool-7", "avrel-blocking-", "avrel-blocking-pool-7"},
      {"avrel-\xC3\xBC" "ber", "avrel-\xC3\xBC" "ber", "avrel-\xC3\xBC" "ber"},  // UTF-8 both ways
      {"", "unnamed", "unnamed"},
  };
  for (const Case& c : cases) {
    std::string seen;
    std::thread([&] {
      set_thread_name(c.given);
      seen = thread_name();
    }).join();
#ifdef _WIN32
    EXPECT_EQ(seen, c.windows_name);
#else
    EXPECT_EQ(seen, c.linux_name);
#endif
  }
}

#ifdef _WIN32
// Windows gives a new thread no name of its own (Linux hands on the program's).
TEST(SetThreadName, AThreadThatNeverNamedItselfIsUnnamed) {
  std::string seen;
  std::thread([&] { seen = thread_name(); }).join();
  EXPECT_EQ(seen, "unnamed");
}
#endif

}  // namespace
}  // namespace avrel::platform::thread
