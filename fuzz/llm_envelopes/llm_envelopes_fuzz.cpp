// Any bytes as a 200 of chat completions and of messages: an answer text that
// is not blank, or a Shape error with a text; the usage is one request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include <avrel/llm/llm_clients.hpp>

namespace llm = avrel::llm;

namespace {

void check(const std::expected<std::string, llm::LanguageModelError>& answer) {
  if (answer) {
    if (llm::trim_text(*answer).empty()) std::abort();
  } else if (answer.error().kind != llm::LanguageModelError::Kind::Shape || answer.error().text.empty()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  check(llm::chat_answer_content(body));
  check(llm::messages_answer_content(body));
  if (llm::chat_usage(body).requests != 1 || llm::messages_usage(body).requests != 1) std::abort();
  return 0;
}
