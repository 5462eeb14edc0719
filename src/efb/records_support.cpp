/*
 * Writes the warning for a list element that could not be read, with the error's text as a field.
 */
#include "records_support.hpp"

#include "avrel/common/log.hpp"

namespace avrel::efb::detail {

void log_skipped(const json::Error& e) noexcept {
  const std::string text = e.text();
  common::logging::warn(log_target, "skipped one record of an Orvane EFB list that could not be read",
                        {{"error", text}});
}

}  // namespace avrel::efb::detail
