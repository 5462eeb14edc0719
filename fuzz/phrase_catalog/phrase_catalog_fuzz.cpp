// Reads arbitrary bytes as one template file named x.toml: TOML syntax, the
// record schema, the id check, condition words and template compiling. Every
// refusal must describe itself; an accepted entry must hold what it names.

#include <avrel/phraseology/catalog.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::phraseology;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entry = parse_entry(text, "corpus/x.toml");
  if (!entry) {
    if (entry.error().describe().empty()) std::abort();
    return 0;
  }
  if (entry->id != "x" || entry->compiled.source.size() > size) std::abort();
  for (const Template& t : entry->collect_templates()) {
    (void)template_::slot_names(t);
  }
  (void)entry->pick_variant(0.5F, {"first-contact", "busy"});
  return 0;
}
