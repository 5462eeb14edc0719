#pragma once
// Test support: the files a test program reads from outside itself (fixtures in
// the source tree, the real data beside the clone, programs built in the same
// tree), found at run time rather than compiled in, so a test program compiles
// alike in every clone and a compiler cache filled by one serves another.
//
// A path is the environment variable of its name when that is set, else the
// line `NAME=path` of the build tree's test-paths.txt (written at configure,
// found from the program's own folder upward), so a test program run by hand
// from the tree finds them as well as one run by ctest.

namespace avrel::test {

// The path called `name`, valid for the rest of the process; empty (with one
// line on stderr saying why) when neither the environment nor the tree names it.
const char* tree_path(const char* name);

}  // namespace avrel::test
