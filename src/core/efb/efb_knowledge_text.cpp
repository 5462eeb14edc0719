/*
 * Turns loosely formatted aerodrome text into short, uniform values: cleaned strings, frequency
 * lists, identifier candidates, and one AerodromeFacts value that gathers what is known about an
 * aerodrome. The character helpers feed the text functions, and those feed the facts builder,
 * which cleans text before cutting it to a length. Character tests cover ASCII only, while cutting
 * counts UTF-8 characters so that none is split. The functions keep no state between calls, and
 * input that is absent or does not parse gives an empty optional or is left out of the result.
 */
#include <algorithm>
#include <array>
#include <tuple>

#include <fmt/format.h>

#include "avrel/core/efb/efb_knowledge.hpp"
#include "avrel/efb/aerodrome_model.hpp"

namespace avrel::core {

namespace {

// Plain comparisons instead of std::isspace: the outcome does not depend on the locale, and bytes
// from 0x80 up, which may be negative as char, are simply not spaces.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
// Bytes outside a to z pass unchanged, so multi-byte characters survive and an accented letter
// keeps its case.
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Byte offsets of each character's start (a broken byte counts as one).
std::vector<std::size_t> char_starts(std::string_view s) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size();) {
    starts.push_back(i);
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xC2 >> 5 is 6, so two bytes, and 0xE2 >> 4 is 0xE, so
    // three. A stray continuation byte such as 0x80 fits no pattern and counts as one.
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
    // A sequence cut off by the end of the text would make the check below read past it, so its
    // lead byte stands alone.
    if (i + n > s.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
        n = 1;
        break;
      }
    }
    i += n;
  }
  return starts;
}

// The common form for comparing words and identifiers. Spaces inside the text stay, and text made
// of spaces alone becomes empty.
std::string trimmed_upper(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ascii_upper);
  return out;
}

}  // namespace

namespace text {

// The first pass rejoins the words with single spaces, which also removes leading and trailing
// ones. The second turns « and » into plain quotes, so the pair that aerodrome_facts later puts
// around the fuel notes is the only one there.
std::string clean_text(std::string_view in) {
  std::string joined;
  std::size_t i = 0;
  while (i < in.size()) {
    while (i < in.size() && ascii_space(in[i])) ++i;
    const std::size_t start = i;
    while (i < in.size() && !ascii_space(in[i])) ++i;
    if (i > start) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(in.substr(start, i - start));
    }
  }
  std::string out;
  out.reserve(joined.size());
  for (std::size_t k = 0; k < joined.size(); ++k) {
    // In UTF-8 « is C2 AB and » is C2 BB. Both bytes are consumed, hence the extra step of k, and
    // the bound check covers a C2 in last place.
    if (k + 1 < joined.size() && joined[k] == '\xC2' && (joined[k + 1] == '\xAB' || joined[k + 1] == '\xBB')) {
      out.push_back('"');
      ++k;
    } else {
      out.push_back(joined[k]);
    }
  }
  return out;
}

// max counts characters, not bytes, and the ellipsis uses one of them. With max 10, "runway
// closed" has 13 characters, so 9 are kept, "runway cl"; the space at index 6 lies past 5, and the
// result is "runway…".
std::string truncate_with_ellipsis(std::string_view in, std::size_t max) {
  const auto starts = char_starts(in);
  if (starts.size() <= max) return std::string(in);
  // max - 1 would wrap for 0. In that case nothing of the text is kept, and non-empty input
  // becomes a lone ellipsis.
  const std::size_t keep = max == 0 ? 0 : max - 1;
  std::string_view prefix = in.substr(0, keep < starts.size() ? starts[keep] : in.size());
  // The last space in the prefix, as a character index.
  for (std::size_t c = keep; c-- > 0;) {
    if (in[starts[c]] == ' ') {
      // A space in the first half is not used, as cutting there would lose too much text: with max
      // 10, "a bcdefghijkl" is cut inside the word to "a bcdefgh…".
      if (c > max / 2) prefix = in.substr(0, starts[c]);
      break;
    }
  }
  return std::string(prefix) + "\u2026";
}

// Checks the shape only, digits with dashes at positions 4 and 7, and ignores whatever follows,
// such as a time of day. The calendar is not consulted, so a month of 99 passes.
std::optional<std::string> iso_date_prefix(std::string_view in) {
  if (in.size() < 10) return std::nullopt;
  for (std::size_t i = 0; i < 10; ++i) {
    const bool ok = (i == 4 || i == 7) ? in[i] == '-' : ascii_digit(in[i]);
    if (!ok) return std::nullopt;
  }
  return std::string(in.substr(0, 10));
}

}  // namespace text

namespace efb_knowledge {

// Matches the whole word after trimming and upper-casing: " twr " is tower, while "TWR 1" equals
// no row and gives nothing.
std::optional<FrequencyKind> frequency_kind_of(std::string_view in) {
  struct Row {
    std::string_view word;
    FrequencyKind kind;
  };
  // A row added without raising the count does not compile. A count set too high leaves rows with
  // an empty word, which the empty check below keeps from matching.
  static constexpr std::array<Row, 31> ROWS{{
      {"ATIS", FrequencyKind::atis},         {"A/G", FrequencyKind::unicom},      {"AFS", FrequencyKind::unicom},
      {"CTAF", FrequencyKind::unicom},       {"UNIC", FrequencyKind::unicom},     {"AFIS", FrequencyKind::unicom},
      {"INFO", FrequencyKind::unicom},       {"UNICOM", FrequencyKind::unicom},   {"MULTICOM", FrequencyKind::unicom},
      {"DEL", FrequencyKind::delivery},      {"CLD", FrequencyKind::delivery},    {"CLR", FrequencyKind::delivery},
      {"CLNC", FrequencyKind::delivery},     {"DELIVERY", FrequencyKind::delivery}, {"GND", FrequencyKind::ground},
      {"SMC", FrequencyKind::ground},        {"GROUND", FrequencyKind::ground},   {"RODAJE", FrequencyKind::ground},
      {"SUPERFICIE", FrequencyKind::ground}, {"TWR", FrequencyKind::tower},       {"TOWER", FrequencyKind::tower},
      {"TORRE", FrequencyKind::tower},       {"AR", FrequencyKind::approach},     {"APP", FrequencyKind::approach},
      {"ARR", FrequencyKind::approach},      {"TMA", FrequencyKind::approach},    {"CTR", FrequencyKind::approach},
      {"RADAR", FrequencyKind::approach},    {"APPROACH", FrequencyKind::approach}, {"DEP", FrequencyKind::departure},
      {"DEPARTURE", FrequencyKind::departure},
  }};
  const std::string word = trimmed_upper(in);
  if (word.empty()) return std::nullopt;
  for (const auto& r : ROWS) {
    if (r.word == word) return r.kind;
  }
  return std::nullopt;
}

void push_unique(std::vector<std::string>& list, std::string_view item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.emplace_back(item);
}

// Splits the question at everything but ASCII letters and digits, then collects possible codes in
// order of appearance, without repeats. Ordinary words of three or four letters qualify too, "the"
// becoming "THE", so the results are candidates that still have to be looked up.
std::vector<std::string> codes_in_text(std::string_view question) {
  std::vector<std::string> words;
  std::string current;
  for (char c : question) {
    if (ascii_letter(c) || ascii_digit(c)) {
      current.push_back(ascii_upper(c));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before the next word starts.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if ((w.size() == 3 || w.size() == 4) && std::all_of(w.begin(), w.end(), ascii_letter)) push_unique(out, w);
    if (w.size() == 1 && ascii_letter(w[0])) {
      const auto single = [&](std::size_t k) { return k < words.size() && words[k].size() == 1; };
      // Catches codes spelled out letter by letter, the longer form first: "S A B E" yields SABE
      // and SAB at the first letter, then ABE at the second. Only the first character must be a
      // letter; the ones after it may be digits.
      if (single(i + 1) && single(i + 2) && single(i + 3)) push_unique(out, w + words[i + 1] + words[i + 2] + words[i + 3]);
      if (single(i + 1) && single(i + 2)) push_unique(out, w + words[i + 1] + words[i + 2]);
    }
  }
  return out;
}

// Ignores case and surrounding spaces on both sides. The ICAO code is consulted only when it is
// set and ident did not match.
bool ident_matches(std::string_view wanted, std::string_view ident, const std::optional<std::string>& icao) {
  const std::string w = trimmed_upper(wanted);
  if (w == trimmed_upper(ident)) return true;
  return icao && w == trimmed_upper(*icao);
}


std::string identifier_form(std::string_view text) { return trimmed_upper(text); }

// Expects text that is already trimmed, since a leading space counts towards the length. Lower
// case passes, and so do digits, unlike for the whole words in codes_in_text.
bool is_aerodrome_identifier(std::string_view ident) noexcept {
  if (ident.size() != 3 && ident.size() != 4) return false;
  return std::all_of(ident.begin(), ident.end(), [](char c) { return ascii_letter(c) || ascii_digit(c); });
}

// Either pointer may be null. The card is read first, so when both sources give the same kind and
// kHz, the card's entry stays and the reference's is dropped. One frequency under two kinds makes
// two entries. Text that does not parse as a frequency, or a type that frequency_kind_of does not
// know, is skipped.
std::vector<EfbFrequency> frequency_list(const avrel::efb::Aerodrome* card, const avrel::efb::ReferenceBlock* reference) {
  namespace model = avrel::efb::model;
  std::vector<EfbFrequency> out;
  const auto add = [&out](std::uint32_t khz, FrequencyKind kind, bool from_reference) {
    const bool held = std::any_of(out.begin(), out.end(),
                                  [&](const EfbFrequency& f) { return f.kind == kind && f.khz == khz; });
    if (!held) out.push_back(EfbFrequency{khz, kind, from_reference});
  };
  if (card != nullptr) {
    const std::pair<const std::optional<std::string>*, FrequencyKind> fields[] = {
        {&card->frequencies.twr, FrequencyKind::tower},
        {&card->frequencies.gnd, FrequencyKind::ground},
        {&card->frequencies.atis, FrequencyKind::atis}};
    for (const auto& [text, kind] : fields) {
      if (!*text) continue;
      if (auto khz = model::frequency_text_to_khz(**text)) add(*khz, kind, false);
    }
  }
  if (reference != nullptr) {
    for (const auto& f : reference->frequencies) {
      const auto kind = frequency_kind_of(f.type);
      if (!kind) continue;
      if (auto khz = model::frequency_text_to_khz(f.mhz)) add(*khz, *kind, true);
    }
  }
  return out;
}

namespace {

// Cleaning comes first so that runs of spaces do not use up the length, and because the cut looks
// for plain spaces only, not tabs or line breaks.
std::string facts_shorten(std::string_view text, std::size_t max) {
  return text::truncate_with_ellipsis(text::clean_text(text), max);
}

std::optional<std::string> facts_date(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return text::iso_date_prefix(*text);
}

// There is no default label, so a compiler can warn when an enumerator is missing here; a value
// without a case still ends up as other.
FactStatus facts_status(std::string_view status) {
  switch (avrel::efb::model::knowledge_status_kind(status)) {
    case avrel::efb::model::KnowledgeStatus::present: return FactStatus::present;
    case avrel::efb::model::KnowledgeStatus::none: return FactStatus::none;
    case avrel::efb::model::KnowledgeStatus::unknown: return FactStatus::unknown;
    case avrel::efb::model::KnowledgeStatus::other: break;
  }
  return FactStatus::other;
}

// Joins the parts that are not empty.
std::string facts_join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out.append(separator);
    out.append(p);
  }
  return out;
}

// Unlike facts_join this keeps empty entries: "a", "" and "b" give "a; ; b".
std::string facts_join_list(const std::vector<std::string>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.append("; ");
    out.append(list[i]);
  }
  return out;
}

std::pair<FactSource, std::optional<std::string>> facts_source(const avrel::efb::model::ClassificationSource& source) {
  namespace model = avrel::efb::model;
  if (const auto* c = std::get_if<model::FromCard>(&source)) return {FactSource::card, facts_date(c->updated_at)};
  if (const auto* m = std::get_if<model::FromMadhel>(&source)) return {FactSource::madhel, facts_date(m->fetched_at)};
  // std::get throws std::bad_variant_access for another alternative, so a source kind added to the
  // variant needs its own branch above.
  const auto& r = std::get<model::FromReference>(source);
  return {FactSource::reference, facts_date(r.classification_as_of)};
}

// The fraction is padded to three digits: 118050 gives "118.050", where unpadded it would read
// "118.50".
std::string facts_mhz(std::uint32_t khz) { return fmt::format("{}.{:03}", khz / 1000, khz % 1000); }

}  // namespace

// Fills the facts in order: MADHEL, NOTAMs, use and control, the card, and last the comparison
// with the simulator. That comparison reads the taxiways gathered from the card, so it has to stay
// at the end. view may be null, and it is not looked at when there is no card.
AerodromeFacts aerodrome_facts(const avrel::efb::AerodromeKnowledge& k, const SimAerodromeView* view) {
  namespace model = avrel::efb::model;
  AerodromeFacts f;
  f.ident = facts_shorten(k.ident, 12);
  if (k.name) f.name = facts_shorten(*k.name, 80);

  f.madhel_kind = facts_status(k.madhel.status);
  f.madhel_fetched = facts_date(k.madhel.fetched_at);
  if (const auto& rec = k.madhel.record) {
    f.madhel_revised = facts_date(rec->updated_at);
    const std::vector<std::string> parts{
        text::clean_text(facts_join_list(rec->runways)),     text::clean_text(facts_join_list(rec->taxiways)),
        text::clean_text(facts_join_list(rec->ats)),         text::clean_text(facts_join_list(rec->radio_aids)),
        text::clean_text(rec->fuel.value_or("")),            text::clean_text(rec->service_schedule.value_or("")),
        text::clean_text(rec->particular_norms.content.value_or(""))};
    f.madhel_text = text::truncate_with_ellipsis(facts_join(parts, " | "), 700);
  }
  // Taken before the next line can change the kind, so the record's own status is still read
  // further down even if its text was empty.
  const bool madhel_present = f.madhel_kind == FactStatus::present;
  if (madhel_present && f.madhel_text.empty()) f.madhel_kind = FactStatus::unknown;

  f.notams_kind = facts_status(k.notams.status);
  f.notams_fetched = facts_date(k.notams.fetched_at);
  f.notams_total = k.notams.total;
  std::vector<std::string> items;
  for (std::size_t i = 0; i < k.notams.items.size() && i < 5; ++i) {
    const auto& n = k.notams.items[i];
    items.push_back(text::truncate_with_ellipsis(text::clean_text(n.id) + " " + text::clean_text(n.text), 160));
  }
  std::string joined_items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined_items.append(" | ");
    joined_items.append(items[i]);
  }
  f.notams_items = std::move(joined_items);
  const auto shown = static_cast<std::uint32_t>(items.size());
  // Set only when the list is partial: 8 in total with 5 listed gives 5, while 3 of 3 leaves it
  // unset. A total without any listed item leaves it unset too.
  if (shown != 0 && shown < f.notams_total) f.notams_shown = shown;

  const auto classes = model::aerodrome_use_and_control(k);
  if (classes.use) {
    // Indexed by the enumerator's numeric value, so the names must follow the order of the enum,
    // and a new enumerator needs a name here.
    static constexpr std::string_view USE_NAMES[] = {"public", "private", "military"};
    auto [source, as_of] = facts_source(classes.use->second);
    f.use = UseFact{std::string(USE_NAMES[static_cast<std::size_t>(classes.use->first)]), source, std::move(as_of)};
  }
  if (classes.controlled) {
    auto [source, as_of] = facts_source(classes.controlled->second);
    f.controlled = ControlFact{classes.controlled->first, source, std::move(as_of)};
  }

  if (madhel_present && k.madhel.record && k.madhel.record->status) {
    std::string status = facts_shorten(*k.madhel.record->status, 12);
    // OK in whatever case is the normal state and is left out, so only a deviation reaches the
    // facts.
    if (!status.empty() && trimmed_upper(status) != "OK") f.madhel_status = std::move(status);
  }

  // Everything below reads the card's record; without a card the facts end with what the other
  // sources gave.
  if (!k.card) return f;
  f.has_card = true;
  f.card_date = facts_date(k.card->updated_at);
  const avrel::efb::Aerodrome& rec = k.card->record;

  if (rec.fuel && !model::fuel_is_blank(*rec.fuel)) {
    const auto& fuel = *rec.fuel;
    std::vector<std::string> grades;
    for (const auto& g : fuel.grades) grades.push_back(text::clean_text(g));
    if (fuel.other_grades) grades.push_back(text::clean_text(*fuel.other_grades));
    // Grades are joined with commas, the parts with semicolons: 100LL and JET A1 with hours HJ
    // give "100LL, JET A1; hours HJ". With no grades the first part is empty, and facts_join drops
    // it.
    std::vector<std::string> parts{facts_join(grades, ", ")};
    const std::string hours = text::clean_text(fuel.hours.value_or(""));
    if (!hours.empty()) parts.push_back("hours " + hours);
    std::vector<std::string> phones;
    for (const auto& p : fuel.phones) phones.push_back(facts_shorten(p, 24));
    const std::string tel = facts_join(phones, ", ");
    if (!tel.empty()) parts.push_back("tel " + tel);
    const std::string notes = text::clean_text(fuel.notes.value_or(""));
    if (!notes.empty()) parts.push_back("\u00AB" + notes + "\u00BB");
    const std::string joined = facts_join(parts, "; ");
    if (!joined.empty()) f.fuel = text::truncate_with_ellipsis(joined, 400);
    f.fuel_checked = facts_date(fuel.checked_on);
  }

  const std::pair<std::string_view, const std::optional<std::string>*> labelled[] = {
      {"GND", &rec.frequencies.gnd},
      {"TWR", &rec.frequencies.twr},
      {"AUX", &rec.frequencies.aux},
      {"ATIS", &rec.frequencies.atis},
      {"EMERGENCY", &rec.frequencies.emergency}};
  for (const auto& [label, field] : labelled) {
    if (!*field) continue;
    const std::string value = facts_shorten(**field, 16);
    if (!value.empty()) f.frequencies.push_back(std::string(label) + " " + value);
  }
  for (const auto& tma : model::tma_frequencies(rec.frequencies)) {
    const std::string value = facts_shorten(tma.frequency, 16);
    if (value.empty()) continue;
    std::string name = facts_shorten(tma.name, 80);
    // Keeps a nameless entry from showing up as a bare number.
    if (name.empty()) name = "TMA";
    f.frequencies.push_back(name + " " + value);
  }

  for (const std::string& designator : avrel::efb::model::taxiway_designators(rec)) {
    std::string shortened = facts_shorten(designator, 16);
    if (!shortened.empty()) f.taxiways.push_back(std::move(shortened));
  }

  std::vector<std::string> notes;
  for (std::string part : {text::clean_text(rec.notes.value_or("")), text::clean_text("NOTAM " + rec.notam.value_or("")),
                           text::clean_text("MADHEL " + rec.madhel.value_or(""))}) {
    // The label is added before cleaning, so a missing or blank field shrinks to the bare word
    // once the trailing space is gone. Testing for that word drops it.
    if (part == "NOTAM" || part == "MADHEL") continue;
    notes.push_back(std::move(part));
  }
  const std::string note = facts_join(notes, " | ");
  if (!note.empty()) f.note = text::truncate_with_ellipsis(note, 400);

  if (view != nullptr) {
    const std::tuple<std::string_view, const std::optional<std::string>*, const std::optional<std::uint32_t>*> pairs[] =
        {{"TWR", &rec.frequencies.twr, &view->tower_khz},
         {"GND", &rec.frequencies.gnd, &view->ground_khz},
         {"ATIS", &rec.frequencies.atis, &view->atis_khz}};
    for (const auto& [service, text, sim] : pairs) {
      if (!*text || !*sim) continue;
      const auto efb_khz = model::frequency_text_to_khz(**text);
      if (!efb_khz) continue;
      // The values are unsigned, so the smaller is taken from the larger; the other way round
      // would wrap to a huge difference.
      const std::uint32_t diff = *efb_khz > **sim ? *efb_khz - **sim : **sim - *efb_khz;
      // Up to 5 kHz apart counts as agreement: 118300 against 118305 passes, against 118325 it is
      // reported.
      if (diff > 5) f.disagreements.emplace_back(FrequencyDisagreement{std::string(service), facts_mhz(*efb_khz), facts_mhz(**sim)});
    }
    // An empty set is treated as no information. Otherwise each taxiway on the card would be
    // reported as missing.
    if (!view->taxiway_names.empty()) {
      TaxiwayDisagreement missing;
      for (const auto& t : f.taxiways) {
        if (!view->taxiway_names.contains(t)) missing.designators.push_back(t);
      }
      if (!missing.designators.empty()) f.disagreements.emplace_back(std::move(missing));
    }
  }
  return f;
}
}  // namespace efb_knowledge
}  // namespace avrel::core
