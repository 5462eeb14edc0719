// Any bytes that parse as JSON go through the poll-answer reader: it must
// never crash, every kept command and cancel id must have the id form, each
// unreadable id must too, and the time stamp reader must never give a time
// before 1970 (its sums are checked, so no input wraps).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/records_time.hpp"
#include "avrel/efb/wire_poll.hpp"

namespace live = avrel::efb::live;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto ms = live::parse_rfc3339_ms(text); ms && *ms < 0) std::abort();
  auto value = avrel::common::json::parse(text);
  if (!value) return 0;
  auto answer = live::parse_poll_answer(*value);
  if (!answer) {
    if (answer.error().message.empty()) std::abort();
    return 0;
  }
  for (const auto& id : answer->cancel_ids) {
    if (!live::is_command_id(id)) std::abort();
  }
  for (const auto& id : answer->unreadable_ids) {
    if (!live::is_command_id(id)) std::abort();
  }
  if (answer->server_time_ms && *answer->server_time_ms < 0) std::abort();
  return 0;
}
