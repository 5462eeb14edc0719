#pragma once
// A path as UTF-8 text and back, for what is shown, printed or written: the
// one pair of conversions every program uses (common/path_text), named here
// for the setup program's own code.

#include <avrel/common/path_text.hpp>

namespace avrel::setup {

using common::text::path_of_text;
using common::text::path_text;

}  // namespace avrel::setup
