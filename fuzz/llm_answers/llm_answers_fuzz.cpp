// Feeds one provider answer body to every reader that sees outside text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <avrel/llm/llm_clients.hpp>
#include <avrel/llm/provider_trace.hpp>

// Nearly all results are dropped, so an input fails only through a crash, an uncaught exception or
// a sanitizer report.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::llm;
  // The view borrows the fuzzer's bytes and carries their length. There is no closing zero to rely
  // on.
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  (void)ollama_answer_content(body);
  (void)ollama_model_names(body);
  (void)ollama_usage(body);
  (void)ollama_status_error(404, body, "llama3.1");
  // These two results are kept because relax_shape and next_thinking_form take them below as a
  // provider's refusal text.
  const std::string chat = chat_error_message(body);
  const std::string messages = messages_error_message(body);
  (void)relax_shape(default_shape(kOpenAi, "gpt-6-luna"), chat);
  (void)next_thinking_form(ThinkingForm::Disabled, messages);
  (void)model_gone(404, body, "gpt-6-luna");
  (void)model_gone(400, body, body.substr(0, size / 2));
  (void)trim_text(body);
  (void)trace::category_in(body, "llm");
  (void)trace::flatten_lines(body);
  (void)choose_model(kOpenRouter, body);
  return 0;
}
