// Compiles arbitrary bytes as a phrase template. A template that compiles is
// rendered twice: with every slot and condition it names given a value (the
// input's own first bytes, so values carry odd text too), and with none. The
// first byte also picks which names are left out, to reach mixed states.

#include <avrel/phraseology/template.hpp>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::phraseology;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto compiled = template_::parse(text);
  if (!compiled) {
    if (describe(compiled.error()).empty()) std::abort();
    return 0;
  }
  if (compiled->source != text) std::abort();
  const auto names = template_::slot_names(*compiled);
  const unsigned mask = size > 0 ? data[0] : 0xFFU;
  SlotMap all;
  SlotMap some;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string value(text.substr(0, std::min<std::size_t>(text.size(), 16)));
    all.emplace(names[i], value.empty() ? "x" : value);
    if ((mask >> (i % 8)) & 1U) some.emplace(names[i], "value. ¿next");
  }
  SlotMap none;
  for (const SlotMap* slots : {&all, &some, &none}) {
    auto out = template_::render(*compiled, *slots);
    if (out) {
      // A rendered sentence is never empty and never starts or ends with white space.
      if (out->empty() || out->front() == ' ' || out->back() == ' ') std::abort();
    } else if (describe(out.error()).empty()) {
      std::abort();
    }
  }
  return 0;
}
