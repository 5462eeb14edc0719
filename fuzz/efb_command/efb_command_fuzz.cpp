// Reads a command from any JSON value. A read command must agree with its
// `kind`: a listed kind gives its own variant, any other text `Unknown`; a
// failure must carry a text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/command_request.hpp"

namespace json = avrel::common::json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;
  auto command = avrel::efb::command_request_from_content(*value);
  if (!command) {
    if (command.error().message.empty()) std::abort();
    return 0;
  }
  const json::Value* kind = nullptr;
  if (value->is_object()) {
    kind = value->find("kind");
  } else if (value->is_array() && !value->as_array().empty()) {
    kind = &value->as_array().front();
  }
  if (kind == nullptr || !kind->is_string()) std::abort();
  const bool unknown = std::holds_alternative<avrel::efb::command::Unknown>(*command);
  const std::string_view listed = avrel::efb::command_kind_text(*command);
  if (unknown ? !listed.empty() : listed != kind->as_string()) std::abort();
  return 0;
}
