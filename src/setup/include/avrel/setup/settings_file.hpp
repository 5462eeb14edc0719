#pragma once
// The setup program edits settings.conf with the shared document, so it and
// the core follow one set of line rules and one lock.

#include <avrel/common/settings_file.hpp>

namespace avrel::setup {
namespace settings_file = common::settings_file;
}  // namespace avrel::setup
