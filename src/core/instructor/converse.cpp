// The instructor's exchange with the pilot for a question, and what the
// pilot's EFB adds to it: the aerodrome knowledge that fits the question,
// the flight plans' aerodromes, the ground-school course in the facts, and
// the model's answers checked against the course before they are said.

#include "intercom_detail.hpp"

#include <algorithm>
#include <unordered_set>

#include <avrel/common/log.hpp>
#include <avrel/copilot/instructor_words.hpp>
#include <avrel/copilot/spoken.hpp>
#include <avrel/core/efb/efb_ground_school.hpp>
#include <avrel/core/efb/efb_knowledge.hpp>
#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/instructor/efb_features.hpp>
#include <avrel/core/instructor/picture.hpp>
#include <avrel/efb/aerodrome_model.hpp>
#include <avrel/efb/ground_school.hpp>

namespace avrel::core::instructor {

namespace logging = common::logging;
namespace facts = copilot::facts;
namespace gs = avrel::efb::ground_school;

namespace {

// One limit for all sources together: the aerodrome at hand, those named in the question and those
// of the flight plans.
constexpr std::size_t kEfbMatchesMax = 3;
constexpr std::size_t kOverviewLessons = 16;

// Null without an EFB session, and also when the session carries no store; callers test for it.
std::shared_ptr<efb_knowledge::KnowledgeStore> knowledge_store(InstructorState& state) {
  const auto link = state.efb_session.get();
  return link ? link->knowledge : nullptr;
}

// Without a settings store the data counts as switched on.
bool efb_data_on(const InstructorState& state) { return !state.settings || efb::efb_data_enabled(*state.settings); }

// 3 or 4 ASCII letters or digits between other characters, upper-cased.
std::vector<std::string> code_words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  // Only the whole run's length counts: "gcts?" gives GCTS, while a five-letter word gives nothing
  // rather than its first four. Repeats are kept.
  const auto flush = [&] {
    if (word.size() == 3 || word.size() == 4) out.push_back(word);
    word.clear();
  };
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    // Bytes of a multi-byte UTF-8 letter land here too and split the word, so callers pass folded
    // text.
    if (!digit && !lower && !upper) {
      flush();
      continue;
    }
    word.push_back(lower ? static_cast<char>(c - 'a' + 'A') : c);
  }
  // A word at the very end has no separator behind it to flush it.
  flush();
  return out;
}

// The name folded, one generic suffix and one generic prefix taken off.
std::string core_name(std::string_view name) {
  std::string folded = copilot::coach::fold_for_matching(name);
  // The longest suffix comes first because the first hit ends the loop: with " airport" ahead, "x
  // international airport" would keep "x international". The leading space leaves a name that is
  // only "airport" whole.
  for (const std::string_view suffix : {" international airport", " airport", " aerodrome", " airfield"}) {
    if (folded.ends_with(suffix)) {
      folded.resize(folded.size() - suffix.size());
      break;
    }
  }
  for (const std::string_view prefix : {"aeropuerto ", "aerodromo "}) {
    if (folded.starts_with(prefix)) {
      folded.erase(0, prefix.size());
      break;
    }
  }
  return detail::trimmed(folded);
}

// What the simulator's scenery says of the same aerodrome, when the picture
// holds it (the current aerodrome or a nearby one).
std::optional<efb_knowledge::SimAerodromeView> sim_view_of(const facts::CoachContext& context,
                                                           const avrel::efb::AerodromeKnowledge& card) {
  efb_knowledge::SimAerodromeView view;
  // The current aerodrome wins over the nearby list, and its frequencies are taken as they are,
  // with none filled in from a nearby entry.
  if (context.aerodrome && avrel::efb::model::knowledge_matches_code(card, context.aerodrome->icao)) {
    view.tower_khz = context.aerodrome->tower_khz;
    view.ground_khz = context.aerodrome->ground_khz;
    view.atis_khz = context.aerodrome->atis_khz;
    return view;
  }
  for (const auto& n : context.nearby) {
    if (!avrel::efb::model::knowledge_matches_code(card, n.icao)) continue;
    view.tower_khz = n.tower_khz;
    view.ground_khz = n.ground_khz;
    view.atis_khz = n.atis_khz;
    return view;
  }
  return std::nullopt;
}

facts::EfbAerodromeFact efb_fact_of(const avrel::efb::AerodromeKnowledge& card, const facts::CoachContext& context) {
  const auto sim = sim_view_of(context, card);
  // Null tells aerodrome_facts that the scenery has no view of this aerodrome. The pointer is to a
  // local and holds only for this call.
  return efb_aerodrome_fact(efb_knowledge::aerodrome_facts(card, sim ? &*sim : nullptr));
}

std::string ascii_upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A text that shortens to nothing counts as none, so no empty label reaches the facts.
std::optional<std::string> shortened_or_none(const std::optional<std::string>& text, std::size_t max) {
  if (!text) return std::nullopt;
  std::string out = shorten_text(*text, max);
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<facts::AreaFrequencyFact> area_frequencies(const efb_knowledge::KnowledgeStore& store) {
  std::vector<facts::AreaFrequencyFact> out;
  // Copied under the lock and turned into facts after it, so the store is not held during the text
  // work.
  std::vector<avrel::efb::AreaFrequency> held;
  {
    std::lock_guard lock(store.nearby_mutex);
    if (store.nearby) held = store.nearby->knowledge.area_frequencies;
  }
  for (const auto& a : held) {
    if (!a.name || detail::trimmed(*a.name).empty()) continue;
    // The slot needs something behind the lower-case "tma": "tma1" passes and becomes kind TMA1, a
    // bare "tma" is skipped.
    if (a.slot.size() <= 2 || !a.slot.starts_with("tma")) continue;
    facts::AreaFrequencyFact fact;
    fact.kind = ascii_upper(shorten_text(a.slot, 12));
    fact.name = shorten_text(*a.name, 16);
    fact.frequency = shorten_text(a.mhz, 12);
    fact.label = shortened_or_none(a.card, 80);
    // Only the date at the head of the time stamp is kept; a stamp that does not begin with one
    // leaves the remark empty.
    if (a.card_updated_at) fact.remark = ::avrel::core::text::iso_date_prefix(*a.card_updated_at);
    out.push_back(std::move(fact));
  }
  return out;
}

}  // namespace

std::vector<std::string> efb_watch_list(InstructorState& state) {
  const auto store = knowledge_store(state);
  if (!store) return {};
  std::lock_guard lock(store->plan_mutex);
  // The returned copy is made before the lock is released, so callers can walk it freely.
  return store->plan_aerodromes;
}

std::optional<std::vector<std::string>> transit_run_aerodromes(InstructorState& state) {
  const auto runs = state.transit_reports.get();
  return runs ? runs->run_aerodromes() : std::nullopt;
}

std::optional<facts::TransitFact> transit_step(InstructorState& state) {
  const auto runs = state.transit_reports.get();
  return runs ? runs->current_step() : std::nullopt;
}

// The order of the steps is the order of priority, since add refuses cards once three are held.
// With the current aerodrome and two others named in the question, the flight plans' aerodromes
// get no place. No store gives empty facts.
EfbKnowledgeFacts efb_knowledge_for_question(InstructorState& state, std::string_view question) {
  EfbKnowledgeFacts out;
  const auto store = knowledge_store(state);
  if (!store) return out;
  // Only the two fields needed here are copied out of the view, so the matching below runs outside
  // it. If nothing is copied, there is simply no first aerodrome and no scenery view.
  facts::CoachContext context;
  (void)state.view.with([&](const ViewPart& v) {
    context.aerodrome = v.context.aerodrome;
    context.nearby = v.context.nearby;
  });
  std::optional<std::string> first_code;
  if (context.aerodrome) {
    first_code = context.aerodrome->icao;
  } else if (!context.nearby.empty()) {
    // Away from an aerodrome the first entry of the nearby list stands in for it.
    first_code = context.nearby.front().icao;
  }
  const bool enabled = efb_data_on(state);
  std::vector<efb_knowledge::SharedCard> cards;
  // With EFB data switched off the list stays empty, so no step below can match a card, whatever
  // the question or the plans name.
  if (enabled) {
    std::lock_guard lock(store->cards_mutex);
    for (const auto& [ident, stored] : store->cards) {
      if (stored.card) cards.push_back(stored.card);
    }
  }
  std::vector<efb_knowledge::SharedCard> matches;
  const auto add = [&](const efb_knowledge::SharedCard& card) {
    // A card found by two routes takes one place; one that comes after the limit is dropped
    // silently.
    if (matches.size() < kEfbMatchesMax && std::find(matches.begin(), matches.end(), card) == matches.end()) {
      matches.push_back(card);
    }
  };
  // Takes at most one card for a code, the first in the store's order.
  const auto first_matching = [&](std::string_view code) {
    for (const auto& card : cards) {
      if (avrel::efb::model::knowledge_matches_code(*card, code)) {
        add(card);
        return;
      }
    }
  };
  if (first_code) first_matching(*first_code);
  const std::string folded = copilot::coach::fold_for_matching(question);
  // Folded text goes in and upper-case codes come out, so an identifier is found however the
  // pilot's words were cased.
  const auto codes = code_words(folded);
  for (const auto& card : cards) {
    bool named = std::any_of(codes.begin(), codes.end(),
                             [&](const std::string& c) { return avrel::efb::model::knowledge_matches_code(*card, c); });
    if (!named && card->name) {
      const std::string core = core_name(*card->name);
      // Both sides are folded before the search. Core names under four bytes are left out, as they
      // would turn up inside ordinary words.
      named = core.size() >= 4 && folded.find(core) != std::string::npos;
    }
    if (named) add(card);
  }
  for (const auto& ident : efb_watch_list(state)) first_matching(ident);
  for (const auto& card : matches) out.aerodromes.push_back(efb_fact_of(*card, context));
  if (enabled) out.area_frequencies = area_frequencies(*store);
  return out;
}

// None without a course or when the course yields no overview; at most 16 lessons go into the
// facts.
std::optional<facts::GroundSchoolFact> ground_school_overview(InstructorState& state) {
  const auto course = ground_school_course(state);
  if (!course) return std::nullopt;
  const auto overview = gs::lesson_overview(*course, state.spanish, kOverviewLessons);
  if (!overview) return std::nullopt;
  return ground_school_fact(*overview);
}

// Without loaded titles the answer is checked against an empty set, not passed through unchecked.
std::string without_unknown_lessons(InstructorState& state, std::string answer) {
  std::shared_ptr<const gs::KnownTitles> titles;
  if (const auto course_state = state.ground_school.get()) titles = efb_ground_school::current_titles(course_state);
  const gs::KnownTitles none;
  auto checked = efb_ground_school::remove_unknown_lessons(answer, titles ? *titles : none);
  // With nothing unknown the answer goes back exactly as it came, not as the checker's text.
  if (checked.unknown.empty()) return answer;
  std::string invented;
  for (const auto& title : checked.unknown) {
    if (!invented.empty()) invented += ", ";
    invented += title;
  }
  // Logs the answer as the model gave it, before the removal, with the removed titles joined by
  // commas.
  logging::info(LOG_TARGET, "the instructor named a ground-school lesson the course does not have — removed",
                {{"channel", "llm"}, {"said", answer}, {"invented", invented}});
  return std::move(checked.text);
}

// Lines for named places always come first; the winds are added only when the question asks for
// them.
std::vector<std::string> local_data_lines(InstructorState& state, std::string_view question) {
  std::vector<std::string> lines = named_place_lines(state, question);
  if (!copilot::instructor::asks_winds_aloft(question)) return lines;
  (void)state.view.with([&](const ViewPart& view) {
    (void)state.coach.with([&](const CoachPart& c) {
      for (auto& line : facts::winds_aloft_lines(view.context, c.state.tables)) lines.push_back(std::move(line));
    });
  });
  return lines;
}

void converse(InstructorState& state, const Heard& heard, std::uint32_t recognition_ms) {
  // When no context can be gathered, no answer is attempted here.
  if (auto request = gather_question_context(state, heard)) answer_question(state, heard, recognition_ms, *request);
}

}  // namespace avrel::core::instructor
