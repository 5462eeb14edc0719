#pragma once
// The connection's secret is handed to the core in a file only the pilot's own
// account may read. Linux: made afresh, never through a link, mode 0600.
// Windows: a security descriptor granting the file's owner alone full access.

#include <expected>
#include <string>
#include <string_view>

namespace avrel::plugin::platform {

std::expected<void, std::string> write_token_file(const std::string& path, std::string_view token);

}  // namespace avrel::plugin::platform
