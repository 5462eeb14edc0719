/*
 * Turns a controller's decision into the words to be spoken. render_turn_text fills the main
 * template, appends the follow-on clause, then passes the text through introduce_station and
 * already_advised; render_phrase and render_response fill templates without greeting or station
 * memory. Each path looks up an entry by template id, language and region, puts the slot values
 * through slot_map and lets one draw help pick the wording. The draw sequence is shared state, so
 * the order and number of renders affect which variants come out.
 */
#include "avrel/core/voice/render_turn.hpp"

#include <array>
#include <set>

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <avrel/atc/hash.hpp>
#include <avrel/common/log.hpp>
#include <avrel/core/voice/introduction.hpp>
#include <avrel/phraseology/catalog.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/session/contact.hpp>

namespace avrel::core {

namespace logging = common::logging;

namespace {

constexpr std::string_view kRenderLogTarget = "AvrelCore::pipeline";

phraseology::Language render_language_of(std::string_view code) noexcept {
  return code == "es" ? phraseology::Language::Spanish : phraseology::Language::English;
}

// A value the template language counts as present: not empty, not only blanks.
bool render_has_value(const atc::TextMap& slots, std::string_view name) {
  const auto it = slots.find(name);
  if (it == slots.end()) return false;
  return it->second.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

// The pointer leads into the map and is good only while that entry stays; null means there is no
// callsign slot.
const std::string* render_callsign_of(const atc::TextMap& slots) {
  const auto it = slots.find("callsign");
  return it == slots.end() ? nullptr : &it->second;
}

}  // namespace

// The same seed and index give the same draw. 24 bits fit a float's precision exactly, so the
// result stays below 1: the largest, 16777215 / 16777216, is not rounded up, and 8388608 gives
// 0.5.
float variant_draw(std::uint64_t seed, std::uint64_t i) noexcept {
  const std::uint64_t z = seed + i * 0x9E3779B97F4A7C15ULL;  // wraps
  // The finaliser's last xor-shift touches only bits below 33, so the top 24
  // bits are those of the two multiply rounds alone.
  const std::uint64_t mixed = atc::SplitMix64::finalise(z);
  return static_cast<float>(mixed >> 40) * 0x1p-24F;
}

// The atomic step gives each caller its own index, even across threads; relaxed order is enough
// because no other data is published through the counter.
float VariantDraws::next() noexcept {
  const std::uint64_t i = counter_.fetch_add(1, std::memory_order_relaxed);
  return variant_draw(seed_, i);
}

namespace pipeline {

std::string_view language_code(bool spanish) noexcept { return spanish ? "es" : "en"; }

// 0 to 4 map to dawn to night; 5 and above give an empty key rather than a read past the array.
std::string_view part_of_day_key(std::uint8_t part) noexcept {
  static constexpr std::array<std::string_view, 5> keys = {"dawn", "morning", "afternoon", "evening", "night"};
  return part < keys.size() ? keys[part] : std::string_view{};
}

// The callback wins when it is set and has an answer. It is asked again on each call, so the
// region is not fixed for a whole turn.
std::string render_region(const RenderServices& services) {
  if (services.phraseology_region) {
    if (auto region = services.phraseology_region()) return std::move(*region);
  }
  return services.default_region;
}

std::vector<std::string> render_conditions(const Ambience& ambience) {
  const avrel::session::Ambience contact{ambience.first_contact, ambience.traffic_bucket, ambience.greet};
  std::vector<std::string> out;
  for (const std::string_view condition : contact.conditions()) out.emplace_back(condition);
  return out;
}

// Each call moves the sequence on by one. Without a source the draw is a constant 0, so chance no
// longer varies the wording.
float take_draw(const RenderServices& services) noexcept {
  return services.draws != nullptr ? services.draws->next() : 0.0F;
}

atc::TextMap slot_map(const RenderServices& services, const atc::TextMap& slots, std::string_view language) {
  const std::string region = render_region(services);
  atc::TextMap out;
  for (const auto& [name, value] : slots) {
    out.emplace(name, phraseology::number::regional_forms(value, region, render_language_of(language)));
  }
  return out;
}

// Only a slot equal to the full form is changed; a callsign written any other way is kept.
void use_callsign_form(const atc::common::CallsignForms& forms, atc::TextMap& slots) {
  const auto it = slots.find("callsign");
  if (it != slots.end() && it->second == forms.full) it->second = forms.spoken;
}

// The main slots and the clause's slots change together, because join_clause later looks for the
// main callsign at the start of the clause; with two different forms it would be said twice.
void apply_callsign_forms(atc::ControllerResponse& decision, const atc::common::CallsignForms& forms) {
  if (forms.full == forms.spoken) return;
  use_callsign_form(forms, decision.slots);
  if (decision.follow_on) use_callsign_form(forms, decision.follow_on->slots);
}

std::string capitalise_first(std::string_view text) {
  if (text.empty()) return {};
  const auto first = static_cast<unsigned char>(text.front());
  if (first >= 'a' && first <= 'z') {
    std::string out(text);
    out.front() = static_cast<char>(first - 'a' + 'A');
    return out;
  }
  if (first < 0x80) return std::string(text);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), 8));
  std::int32_t end = 0;
  UChar32 c = 0;
  // Moves end past the first code point, so that the rest can be appended untouched: for ñ, which
  // takes two bytes, end becomes 2.
  U8_NEXT(bytes, end, length, c);
  if (c < 0xB5) return std::string(text);  // also a malformed first sequence (c < 0)
  std::array<UChar, 2> source{};
  std::int32_t source_length = 0;
  U16_APPEND_UNSAFE(source.data(), source_length, c);  // c is a valid code point: at most two units
  // Upper case can be longer than its source, as when ß becomes SS, hence more room than the two
  // source units.
  std::array<UChar, 8> upper{};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t upper_length =
      u_strToUpper(upper.data(), static_cast<std::int32_t>(upper.size()), source.data(), source_length, "", &status);
  // A conversion that fails or does not fit gives the text back unchanged rather than cut short.
  if (U_FAILURE(status) || upper_length > static_cast<std::int32_t>(upper.size())) return std::string(text);
  std::array<char, 32> utf8{};
  std::int32_t utf8_length = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &utf8_length, upper.data(), upper_length, &status);
  if (U_FAILURE(status) || utf8_length > static_cast<std::int32_t>(utf8.size())) return std::string(text);
  std::string out(utf8.data(), static_cast<std::size_t>(utf8_length));
  out.append(text.substr(static_cast<std::size_t>(end)));
  return out;
}

// Drops a callsign the clause repeats at its start, with the commas and blanks after it, then
// joins the two. For the callsign Alfa One, the text "Alfa One, roger." and the clause "Alfa One,
// contact tower" become "Alfa One, roger. Contact tower". The match is exact, case included.
std::string join_clause(std::string_view text, std::string_view clause, std::optional<std::string_view> callsign) {
  if (callsign && !callsign->empty() && clause.starts_with(*callsign)) {
    clause.remove_prefix(callsign->size());
    while (!clause.empty() && (clause.front() == ',' || clause.front() == ' ')) clause.remove_prefix(1);
  }
  // A clause that was only the callsign adds nothing (and no trailing blank).
  if (clause.empty()) return std::string(text);
  std::string out(text);
  out.push_back(' ');
  out += capitalise_first(clause);
  return out;
}

// Changes decision: the spoken callsign goes in first, because the slots copied below and the
// follow-on clause rendered later both read it from there.
std::expected<std::string, std::string> render_main_text(const RenderServices& services,
                                                         atc::ControllerResponse& decision, const Ambience& ambience) {
  if (services.callsign_forms) {
    if (const auto forms = services.callsign_forms(ambience)) apply_callsign_forms(decision, *forms);
  }
  const std::string_view language = language_code(services.spanish);
  const std::string region = render_region(services);
  const phraseology::Entry* entry =
      services.catalog != nullptr ? services.catalog->lookup(decision.template_id, language, kPhraseStandard, region)
                                  : nullptr;
  if (entry == nullptr) return std::unexpected(fmt::format("no template {} for {}/{}", decision.template_id, language, region));

  // A copy, so that dropped items and the greeting stay out of the caller's decision.
  atc::TextMap slots = decision.slots;
  // An optional item the station already gave with the same value is not said again.
  for (const std::string& name : entry->readback.optional) {
    const auto expected = decision.readback.find(name);
    if (expected == decision.readback.end()) continue;
    const auto stated = ambience.station_memory.find(name);
    // Compares the value to be read back with the one the station gave before: with 1013 in both
    // the slot goes, but if the readback now has 1015 it stays and is spoken.
    if (stated != ambience.station_memory.end() && stated->second == expected->second) slots.erase(name);
  }
  if (ambience.greet) {
    std::string greeting =
        phraseology::greeting_for_part_of_day(pipeline::part_of_day_key(ambience.part_of_day), render_language_of(language));
    if (!greeting.empty()) slots.insert_or_assign("greeting", std::move(greeting));
  }
  // Runs after the slot edits above, so the greeting passes through the regional forms as well.
  const atc::TextMap prepared = slot_map(services, slots, language);
  // Taken only once the template is known, so a failed lookup uses up no draw.
  const float draw = take_draw(services);
  const std::vector<std::string> conditions = render_conditions(ambience);
  const auto& chosen = entry->pick_variant(draw, std::span<const std::string>(conditions));
  auto rendered = phraseology::template_::render(chosen, prepared);
  if (!rendered) {
    // A render error goes to write_error as well as to the caller; a missing template above is
    // only returned.
    std::string message = phraseology::describe(rendered.error());
    if (services.write_error) services.write_error("render", message);
    return std::unexpected(std::move(message));
  }
  return std::move(*rendered);
}

// The clause is optional here: if its template is missing or does not render, a warning is logged
// and the main text goes out alone. The clause takes a draw of its own, so its wording is chosen
// separately from the main phrase.
std::string add_follow_on_clause(const RenderServices& services, std::string text,
                                 const atc::ControllerResponse& decision, const Ambience& ambience,
                                 std::string_view language) {
  if (!decision.follow_on) return text;
  const atc::FollowOnClause& clause = *decision.follow_on;
  const std::string region = render_region(services);
  const phraseology::Entry* entry =
      services.catalog != nullptr ? services.catalog->lookup(clause.template_id, language, kPhraseStandard, region)
                                  : nullptr;
  if (entry == nullptr) {
    logging::warn(kRenderLogTarget, "no template for the follow-on clause — the transmission goes out without it",
                  {{"channel", "atc"}, {"template", clause.template_id}});
    return text;
  }
  const atc::TextMap prepared = slot_map(services, clause.slots, language);
  const float draw = take_draw(services);
  const std::vector<std::string> conditions = render_conditions(ambience);
  const auto& chosen = entry->pick_variant(draw, std::span<const std::string>(conditions));
  const auto rendered = phraseology::template_::render(chosen, prepared);
  if (!rendered) {
    const std::string error = phraseology::describe(rendered.error());
    logging::warn(kRenderLogTarget, "the follow-on clause did not render",
                  {{"channel", "atc"}, {"error", error}, {"template", clause.template_id}});
    return text;
  }
  const std::string* callsign = render_callsign_of(decision.slots);
  return join_clause(text, *rendered,
                     callsign != nullptr ? std::optional<std::string_view>(*callsign) : std::nullopt);
}

// Only the main text can fail the turn. The introduction gets the text with its clause already
// joined, and already_advised comes last, where a result replaces the whole text. The caller's
// decision keeps the spoken callsign afterwards.
std::expected<std::string, std::string> render_turn_text(const RenderServices& services,
                                                         atc::ControllerResponse& decision, const Ambience& ambience) {
  auto main = render_main_text(services, decision, ambience);
  if (!main) return main;
  const std::string_view language = language_code(services.spanish);
  std::string text = add_follow_on_clause(services, std::move(*main), decision, ambience, language);
  text = introduce_station(services, std::move(text), decision, ambience, language);
  if (auto advised = already_advised(services, text, language, decision.template_id)) text = std::move(*advised);
  return text;
}

// Picks the variant by the draw alone, without conditions, and puts the template id in front of a
// render error.
std::expected<std::string, std::string> render_phrase(const RenderServices& services, std::string_view template_id,
                                                      const atc::TextMap& slots, bool spanish) {
  const std::string_view language = language_code(spanish);
  const std::string region = render_region(services);
  const phraseology::Entry* entry =
      services.catalog != nullptr ? services.catalog->lookup(template_id, language, kPhraseStandard, region) : nullptr;
  if (entry == nullptr) return std::unexpected(fmt::format("no template {} for {}/{}", template_id, language, region));
  const atc::TextMap prepared = slot_map(services, slots, language);
  const float draw = take_draw(services);
  auto rendered = phraseology::template_::render(entry->pick_variant(draw), prepared);
  if (!rendered) return std::unexpected(fmt::format("{}: {}", template_id, phraseology::describe(rendered.error())));
  return std::move(*rendered);
}

std::expected<std::string, std::string> render_phrase(const RenderServices& services, std::string_view template_id,
                                                      const atc::TextMap& slots) {
  return render_phrase(services, template_id, slots, services.spanish);
}

// Works on a copy, so the caller's decision keeps its callsign. Unlike in add_follow_on_clause, a
// clause that fails makes the whole call fail, even when the main phrase rendered.
std::expected<std::string, std::string> render_response(const RenderServices& services,
                                                        const atc::ControllerResponse& decision) {
  atc::ControllerResponse copy = decision;
  if (services.callsign_forms) {
    const Ambience ambience = services.ambience ? services.ambience() : Ambience{};
    if (const auto forms = services.callsign_forms(ambience)) apply_callsign_forms(copy, *forms);
  }
  auto text = render_phrase(services, copy.template_id, copy.slots, services.spanish);
  if (!text || !copy.follow_on) return text;
  const auto clause = render_phrase(services, copy.follow_on->template_id, copy.follow_on->slots, services.spanish);
  if (!clause) return std::unexpected(clause.error());
  const std::string* callsign = render_callsign_of(copy.slots);
  return join_clause(*text, *clause, callsign != nullptr ? std::optional<std::string_view>(*callsign) : std::nullopt);
}

// Tells whether phrase b can carry what phrase a wants read back: each mandatory item of a that
// has a value must be a slot name in b. With squawk 4521 and a blank level, b needs only squawk;
// with level 100 filled in as well, b must name both. Swapping a and b can change the answer, and
// a missing catalogue or entry gives false.
bool phrase_slots_covered(const RenderServices& services, std::string_view a, std::string_view b,
                          const atc::TextMap& slots) {
  if (services.catalog == nullptr) return false;
  const std::string_view language = language_code(services.spanish);
  const std::string region = render_region(services);
  const phraseology::Entry* first = services.catalog->lookup(a, language, kPhraseStandard, region);
  const phraseology::Entry* second = services.catalog->lookup(b, language, kPhraseStandard, region);
  if (first == nullptr || second == nullptr) return false;
  std::set<std::string, std::less<>> used;
  // Names are gathered over all the templates of b, so one that appears in a single variant
  // already counts as covered.
  for (const auto& compiled : second->collect_templates()) {
    for (std::string& name : phraseology::template_::slot_names(compiled.get())) used.insert(std::move(name));
  }
  for (const std::string& name : first->readback.mandatory) {
    if (render_has_value(slots, name) && !used.contains(name)) return false;
  }
  return true;
}

}  // namespace pipeline
}  // namespace avrel::core
