// A knowledge card from arbitrary bytes through the fact summary and the
// frequency list; the same bytes as a question and as a text to cut. Cut
// texts must be a prefix of the cleaned text, ending with the ellipsis.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "avrel/core/efb/efb_knowledge.hpp"
#include "avrel/efb/knowledge.hpp"

namespace ek = avrel::core::efb_knowledge;
namespace text = avrel::core::text;

namespace {

void facts_fuzz_check(bool ok) {
  if (!ok) std::abort();
}

void facts_fuzz_cut(std::string_view input, std::size_t max) {
  const std::string cleaned = text::clean_text(input);
  const std::string cut = text::truncate_with_ellipsis(cleaned, max);
  if (cut == cleaned) return;
  constexpr std::string_view ELLIPSIS = "\u2026";
  facts_fuzz_check(cut.ends_with(ELLIPSIS));
  facts_fuzz_check(cleaned.starts_with(std::string_view(cut).substr(0, cut.size() - ELLIPSIS.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  avrel::common::json::Reader reader(bytes);
  if (auto card = avrel::efb::read_aerodrome_knowledge(reader)) {
    ek::SimAerodromeView view;
    view.tower_khz = 118300;
    view.ground_khz = 121900;
    view.taxiway_names = {"A"};
    const auto facts = ek::aerodrome_facts(*card, &view);
    facts_fuzz_check(!facts.note || facts.note->size() <= 400 * 4);
    facts_fuzz_check(facts.madhel_text.size() <= 700 * 4);
    if (card->card) {
      const auto list = ek::frequency_list(&card->card->record, card->reference ? &*card->reference : nullptr);
      for (std::size_t i = 0; i < list.size(); ++i) {
        for (std::size_t j = i + 1; j < list.size(); ++j) {
          facts_fuzz_check(!(list[i].kind == list[j].kind && list[i].khz == list[j].khz));
        }
      }
    }
  }
  const auto codes = ek::codes_in_text(bytes);
  for (const auto& c : codes) facts_fuzz_check(c.size() == 3 || c.size() == 4);
  for (std::size_t max : {0U, 1U, 2U, 12U, 24U}) facts_fuzz_cut(bytes, max);
  (void)text::iso_date_prefix(bytes);
  (void)ek::frequency_kind_of(bytes);
  return 0;
}
