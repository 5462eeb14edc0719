// Arbitrary bytes as an intent's JSON text, as a parsed value and as a model's
// answer. An intent that reads, either way, must write and read back.

#include <avrel/common/json.hpp>
#include <avrel/llm/enum_texts.hpp>
#include <avrel/llm/intent_json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace json = avrel::common::json;
namespace intent = avrel::llm::intent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto from_text = intent::from_json_text(text);
  if (from_text) {
    auto back = intent::from_json_text(intent::to_json(*from_text));
    if (!back) std::abort();
    // Writing again is stable (an ATIS letter is upper-cased once, then kept).
    if (intent::to_json(*back) != intent::to_json(*from_text)) std::abort();
    (void)avrel::llm::log_text(*from_text);
  } else if (from_text.error().message.empty()) {
    std::abort();
  }
  if (auto tree = json::parse(text)) {
    if (auto from_value = intent::intent_from_buffered_content(*tree)) {
      auto back = intent::from_json_text(intent::to_json(*from_value));
      if (!back) std::abort();
    }
  }
  auto answer = intent::parse_model_answer(text);
  if (!answer && text.find('{') != std::string_view::npos && text.rfind('}') != std::string_view::npos &&
      text.rfind('}') > text.find('{')) {
    std::abort();  // an answer holding an object always gives an intent
  }
  return 0;
}
