// Any bytes as the transcription service's answer: a transcript or a Shape
// error with a text, never a fault; the usage read is always one request.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <avrel/stt/openai.hpp>
#include <avrel/usage/usage.hpp>

namespace stt = avrel::stt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  if (auto text = stt::transcript_of_answer(body); !text) {
    if (text.error().kind != stt::RecognitionError::Kind::Shape || text.error().text.empty()) std::abort();
  }
  if (stt::usage_of_answer(body, size).requests != 1) std::abort();
  return 0;
}
