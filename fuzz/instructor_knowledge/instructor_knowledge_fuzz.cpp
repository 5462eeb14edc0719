// Reads arbitrary bytes as a callout file and as a manoeuvre file. Every
// refusal must describe itself; accepted tables must render or refuse each of
// their entries, and a manoeuvre list must answer a question about itself.

#include <avrel/copilot/knowledge.hpp>
#include <avrel/copilot/spoken.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace avrel::copilot::coach;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tables = parse_callouts(text, Language::Spanish);
  if (!tables) {
    if (tables.error().describe().empty()) std::abort();
  } else {
    const SlotMap slots = {{"bank", "45"}, {"name", "x"}};
    for (const auto& [id, compiled] : tables->callouts) {
      auto line = render_entry(tables->callouts, id, slots);
      if (!line && line.error().kind != KnowledgeError::Kind::Entry) std::abort();
    }
    if (render_entry(tables->facts, "\xFF", slots)) std::abort();
  }
  auto raw = read_manoeuvre_toml(text);
  if (!raw) {
    if (raw.error().empty()) std::abort();
    return 0;
  }
  ManoeuvreKnowledge knowledge;
  for (Manoeuvre& m : raw->manoeuvre) {
    for (std::string& word : m.match) word = fold_for_matching(word);
    (void)manoeuvre_fact_line(m, Language::English);
    knowledge.manoeuvres.push_back(std::move(m));
  }
  if (manoeuvres_in_question(knowledge, text).size() > knowledge.manoeuvres.size()) std::abort();
  return 0;
}
