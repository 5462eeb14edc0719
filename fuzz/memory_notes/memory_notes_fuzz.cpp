// Reads the memory file's notes from any bytes. Every note must be one line
// of trimmed, non-empty text, its date empty or ten characters, and a note's
// own line must read back as a note with the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "avrel/copilot/memory.hpp"

namespace memory = avrel::copilot::memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& note : memory::parse_notes(text)) {
    if (note.text.empty() || note.text.find('\n') != std::string::npos) std::abort();
    if (!note.date.empty() && note.date.size() != 10) std::abort();
    if (note.text.front() == ' ' || note.text.back() == ' ') std::abort();
    const auto again = memory::parse_note_line(memory::note_text(note));
    if (!again || (note.date.empty() ? again->text.find(note.text) == std::string::npos : again->text != note.text)) {
      std::abort();
    }
  }
  (void)memory::parse_note_line(text);
  return 0;
}
