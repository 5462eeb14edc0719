// Any bytes: the walk always advances and re-encodes to what it read where the
// text is well-formed; replacement always gives well-formed text, unchanged
// when the input already was.
#include <avrel/common/text.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace text = avrel::common::text;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const bool valid = text::is_valid_utf8(in);
  std::string again;
  for (std::size_t i = 0; i < in.size();) {
    const std::size_t before = i;
    const char32_t cp = text::next_code_point(in, i);
    if (i <= before || i > in.size()) std::abort();
    text::append_utf8(again, cp);
  }
  if (valid && again != in) std::abort();
  const std::string replaced = text::replace_invalid(in);
  if (!text::is_valid_utf8(replaced)) std::abort();
  if (valid != (replaced == in)) std::abort();
  return 0;
}
