// Feeds arbitrary bytes to the record reader as the instructor does (the
// whole text as a file's lines) and each decoded record back through the
// writer: what decodes must come out of its own line unchanged.

#include <avrel/session/record.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace record = avrel::session::record;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = record::records_from_text(text);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1U : 0U;
  if (records.size() > lines + 1) std::abort();
  for (const auto& r : records) {
    const std::string line = record::encode_record(r);
    if (!line.starts_with("{\"v\":1,\"kind\":\"") || line.back() != '\n') std::abort();
    auto again = record::decode_record(std::string_view(line).substr(0, line.size() - 1));
    if (!again || *again != r) std::abort();
  }
  (void)record::decode_record(text);
  return 0;
}
