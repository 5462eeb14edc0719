// The plan reader must never crash, must give the same answer twice, and a
// refusal must stay within its 200 characters.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_plan.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = avrel::common::json::parse(text);
  if (!value) return 0;
  namespace tp = avrel::efb::transit_plan;
  const auto first = tp::parse_plan(*value);
  if (first != tp::parse_plan(*value)) std::abort();
  if (!first) {
    std::size_t chars = 0;
    for (char c : first.error().reason) chars += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U;
    if (chars > 200 || first.error().reason.empty()) std::abort();
  } else if (first->steps.size() > 60 || first->name.empty()) {
    std::abort();
  }
  return 0;
}
