// A transit run read from text and from the parsed value of the same text
// must agree; a run that reads must write, read back equal, and write the
// same again; the capped text never changes the run.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "avrel/common/json/reader.hpp"
#include "avrel/efb/transit_run.hpp"

namespace tr = avrel::efb::transit_run;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto by_text = tr::read_run(text);
  // A tree keeps no lexical form, so "-0" and "-0.0" look alike there: the
  // two readers are compared only where that cannot matter.
  if (auto value = avrel::common::json::parse(text); value && text.find("-0") == std::string_view::npos) {
    auto by_value = tr::run_from_value(*value);
    if (by_text.has_value() != by_value.has_value()) std::abort();
    if (by_text && !(*by_text == *by_value)) std::abort();
  }
  if (!by_text) {
    if (by_text.error().message.empty()) std::abort();
    return 0;
  }
  std::string out;
  tr::write_run(*by_text, out);
  auto again = tr::read_run(out);
  if (!again || !(*again == *by_text)) std::abort();
  std::string out2;
  tr::write_run(*again, out2);
  if (out2 != out) std::abort();
  const tr::TransitRun before = *by_text;
  const std::string capped = tr::encode_capped(*by_text, out.size() / 2);
  if (!(*by_text == before) || capped.empty()) std::abort();
  return 0;
}
