// Linked into every test program (avrel_test): a program run by hand from its
// tree, without ctest, still has AVREL_SOURCE_DIR, the source tree's root that
// ctest gives every entry: from the tree's test-paths.txt when the variable is
// not set. A set variable wins (a test pointing at another copy).
#include <cstdlib>
#include <string>

#include "scoped_env.hpp"
#include "test_paths.hpp"

namespace {

const bool source_dir_known = [] {
  if (const char* set = std::getenv("AVREL_SOURCE_DIR"); set != nullptr && *set != '\0') return true;
  const char* found = avrel::test::tree_path("AVREL_SOURCE_DIR");
  if (found == nullptr || *found == '\0') return false;
  avrel::test::put_variable("AVREL_SOURCE_DIR", std::string(found));
  return true;
}();

}  // namespace
