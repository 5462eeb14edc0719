#pragma once
// The connection's secret is handed to the core in a file only the pilot's own
// account may read. The file is made afresh, never through a link, with
// owner-only permissions; when that cannot be done nothing is written.

#include <expected>
#include <string>
#include <string_view>

namespace avrel::plugin {

std::expected<void, std::string> write_token_file(const std::string& path, std::string_view token);

}  // namespace avrel::plugin
