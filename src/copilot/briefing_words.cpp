/*
 * Decides what an utterance is about by looking up fixed Spanish and English phrases in its
 * normalised text. One table ties each briefing item to its key and its phrases, and both the
 * mention test and the sentence reader draw on it. classify_briefing_utterance combines the number
 * of items mentioned with request, question and check phrases to tell a pilot's own briefing from
 * a request for one. Two smaller tests recognise a request for a debrief and a plain yes.
 */
#include <avrel/copilot/briefing_words.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

#include <avrel/copilot/spoken.hpp>

namespace avrel::copilot::briefing {
namespace {

using Words = std::span<const std::string_view>;

// The phrases are in lower case and without accents because they are looked up in normalised text;
// a new entry in another form might not be found.
constexpr std::string_view RUNWAY[] = {"pista", "runway", "cabecera"};
constexpr std::string_view TAXI[] = {"rodaje", "rodamos", "ruedo",  "rodar",
                                     "taxi",   "taxiing", "taxeo", "carreteo"};
constexpr std::string_view TOWER[] = {"torre", "tower"};
constexpr std::string_view LINEUP[] = {"alinear",   "alineamos",         "alineo",           "alinearse",
                                       "line up",   "lining up",         "posicion y espera", "ingresar a pista",
                                       "ingresamos a pista"};
constexpr std::string_view ROLL[] = {"parametros",       "instrumentos en verde", "motor en verde",  "en verde",
                                     "velocimetro vivo", "anemometro vivo",       "velocidad viva",  "anemometro activo",
                                     "airspeed alive",   "the green",             "engine parameters", "gauges green",
                                     "full power",       "potencia maxima",       "plena potencia",  "toda la potencia"};
constexpr std::string_view VR[] = {"vr",     "v r",    "rotamos",  "rotar",   "roto",
                                   "rotacion", "rotate", "rotation", "rotating"};
constexpr std::string_view VX[] = {"vx", "v x", "mejor angulo", "best angle"};
constexpr std::string_view VY[] = {"vy", "v y", "mejor regimen", "mejor tasa", "best rate"};
constexpr std::string_view V1[] = {"v1", "v 1", "v uno", "v one", "ve uno"};
// The sentence reader also uses this list, through item_words, to find the flap retraction height,
// so a phrase added here changes which numbers are read as that height.
constexpr std::string_view CLEANUP[] = {
    "flaps arriba",     "flap arriba",       "subo flaps",         "subimos flaps",     "subo los flaps",
    "subimos los flaps", "retraigo flaps",   "retraemos flaps",    "retraer flaps",     "retraigo los flaps",
    "flaps up",         "flap up",           "retract flaps",      "retract the flaps", "flaps retracted",
    "limpio el avion",  "limpiamos el avion", "limpiar el avion",  "avion limpio",      "clean up",
    "clean the aircraft", "aircraft clean"};
constexpr std::string_view CLIMB[] = {"ascenso", "ascendemos", "ascender", "trepada",
                                      "trepamos", "climb",     "climbing", "subimos a"};
// "rumbo" and "heading" are enough to mark the departure as mentioned, while the figure after them
// is kept from counting as another item by without_heading_figures.
constexpr std::string_view DEPARTURE[] = {"rumbo",      "heading",      "viraje",         "viramos",   "viro",
                                          "virar",      "turn left",    "turn right",     "left turn", "right turn",
                                          "salida recta", "straight out", "rumbo de pista", "runway heading"};
constexpr std::string_view IFR[] = {"sid",    "autorizacion", "clearance",        "transponder",
                                    "squawk", "codigo",       "salida instrumental"};
constexpr std::string_view ABORT[] = {"abortar",         "abortamos",        "aborto",           "abort",
                                      "rechazar el despegue", "despegue abortado", "reject",       "rejected takeoff",
                                      "potencia afuera", "potencia a ralenti", "power idle",      "throttle idle",
                                      "cortamos potencia", "corto potencia"};
constexpr std::string_view LAND_AHEAD[] = {
    "pista remanente",    "pista restante",      "pista por delante",   "queda pista",        "con pista",
    "remaining runway",   "runway remaining",    "runway ahead",        "aterrizo adelante",  "aterrizamos adelante",
    "aterrizo al frente", "aterrizamos al frente", "aterrizar al frente", "aterrizar adelante", "land ahead",
    "land straight ahead", "straight ahead"};
// The bare figure stands for the item, so a heading of 45 would count as a mention if it were not
// removed first. The same goes for 180 in the next list.
constexpr std::string_view BELOW_TURNBACK[] = {"45", "cuarenta y cinco", "forty five", "45 grados"};
constexpr std::string_view TURNBACK[] = {"180",          "ciento ochenta",     "one eighty",
                                         "vuelta a la pista", "volver a la pista", "volvemos a la pista",
                                         "volvemos a pista", "regreso a la pista", "regresamos a la pista",
                                         "turn back",    "back to the runway", "turnback",
                                         "impossible turn", "viraje imposible"};

// The views point at the constant arrays above, so nothing is copied or owned.
struct ItemWords {
  std::string_view key;
  Words words;
};
// The position in this table is the item's number: item_key, item_words and mentions all cast a
// BriefingItem to an index. The rows must therefore keep the order of that enum, or keys and
// phrases end up on the wrong item.
constexpr std::array<ItemWords, BRIEFING_ITEMS> ITEMS = {{
    {"item-runway", RUNWAY},
    {"item-taxi", TAXI},
    {"item-tower", TOWER},
    {"item-lineup", LINEUP},
    {"item-roll", ROLL},
    {"item-vr", VR},
    {"item-vx", VX},
    {"item-vy", VY},
    {"item-v1", V1},
    {"item-cleanup", CLEANUP},
    {"item-climb", CLIMB},
    {"item-departure", DEPARTURE},
    {"item-ifr", IFR},
    {"item-abort", ABORT},
    {"item-land-ahead", LAND_AHEAD},
    {"item-below-turnback", BELOW_TURNBACK},
    {"item-turnback", TURNBACK},
}};

constexpr std::string_view BRIEFING_WORDS[] = {"briefing",   "brifing",     "brifin",
                                               "brief",      "briefeame",   "briefeemos",
                                               "brifeame",   "exposicion de despegue", "repaso de despegue",
                                               "repaso del despegue", "repasemos el despegue"};
// Phrases with which a pilot offers a briefing to be judged. They lower the number of items needed
// in classify_briefing_utterance, but at least one item is still required.
constexpr std::string_view CHECK_ME[] = {"evalua",    "evaluame",  "evaluar",     "corregime",     "corregi",
                                         "chequea",   "chequeame", "controla",    "escucha mi",    "te digo",
                                         "mi briefing", "este es mi", "check my", "check this",    "evaluate",
                                         "my briefing", "here is my", "here s my", "listen to my", "correct me"};
constexpr std::string_view QUESTION_WORDS[] = {"cual", "cuales", "cuanto", "cuanta", "what",
                                               "which", "how",   "decime", "tell me"};
// Any of these rules out the path for a briefing given without announcement, since a long request
// can name several items too.
constexpr std::string_view REQUESTS[] = {"dame",     "dale",     "decime",   "deci",    "hace",     "hace el",
                                         "haceme",   "hacemos",  "hagamos",  "necesito", "quiero",  "leeme",
                                         "pasame",   "podes",    "me das",   "me haces", "give me", "give",
                                         "brief me", "do the",   "let s do", "lets do", "run the",  "can you",
                                         "could you", "i want",  "i need",   "read me"};
// Consulted only once a briefing word has been found, to turn away requests for another phase of
// flight.
constexpr std::string_view OTHER_BRIEFINGS[] = {"aproximacion", "approach", "arribo",  "aterrizaje",
                                                "landing",      "arrival",  "debriefing", "debrief"};
constexpr std::string_view IFR_WORDS[] = {"ifr", "instrumental", "instrumentos"};
constexpr std::string_view VFR_WORDS[] = {"vfr", "visual"};

// Expects text that is already normalised. Heading figures are removed first, so "rumbo 180" marks
// the departure but not the turn back.
MentionedItems mentioned_in(std::string_view said) {
  const std::string normalised = without_heading_figures(said);
  MentionedItems items;
  for (std::size_t i = 0; i < ITEMS.size(); ++i) {
    items[i] = spoken::contains_phrase(normalised, ITEMS[i].words);
  }
  return items;
}

// Counts the places where a word begins, so leading, trailing and repeated spaces make no
// difference.
std::size_t word_count(std::string_view text) {
  std::size_t count = 0;
  bool in_word = false;
  for (const char c : text) {
    // The cast is needed because isspace is undefined for negative char values, which bytes
    // outside ASCII can have.
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    count += !space && !in_word;
    in_word = !space;
  }
  return count;
}

}  // namespace

// A value outside the table gives an empty key, not a read past its end; item_words answers with
// an empty list in the same way.
std::string_view item_key(BriefingItem item) noexcept {
  const auto index = static_cast<std::size_t>(item);
  return index < ITEMS.size() ? ITEMS[index].key : std::string_view{};
}

std::span<const std::string_view> item_words(BriefingItem item) noexcept {
  const auto index = static_cast<std::size_t>(item);
  return index < ITEMS.size() ? ITEMS[index].words : Words{};
}

// Drops 45 and 180 where they follow a heading word, directly or with one joining word between: "
// rumbo a 180 " becomes " rumbo a ". Other figures stay, as only these two also stand for briefing
// items. The result keeps the padding spaces that the phrase search works with.
std::string without_heading_figures(std::string_view normalised) {
  constexpr std::string_view kHeadingWords[] = {"rumbo", "heading", "proa"};
  constexpr std::string_view kBetween[] = {"de", "a", "al", "the", "of", "to"};
  constexpr std::string_view kFigures[] = {"45", "180"};
  const auto one_of = [](std::string_view word, std::span<const std::string_view> list) {
    return std::find(list.begin(), list.end(), word) != list.end();
  };
  // The words are views into the argument, which has to stay alive until the output has been
  // built.
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < normalised.size()) {
    const std::size_t start = normalised.find_first_not_of(' ', at);
    if (start == std::string_view::npos) break;
    // The last word may have no space after it; find then gives npos, and the minimum turns that
    // into the end of the text.
    const std::size_t end = std::min(normalised.find(' ', start), normalised.size());
    words.push_back(normalised.substr(start, end - start));
    at = end;
  }
  std::string out(1, ' ');
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Looks back at the input words and not at the output, so a figure already dropped does not
    // change what counts as the word before. The index tests come first because i - 1 and i - 2
    // would wrap around at the start.
    const bool after_heading = (i >= 1 && one_of(words[i - 1], kHeadingWords)) ||
                               (i >= 2 && one_of(words[i - 1], kBetween) && one_of(words[i - 2], kHeadingWords));
    if (after_heading && one_of(words[i], kFigures)) continue;
    out += words[i];
    out.push_back(' ');
  }
  // With no words left the text is still two spaces, so code that strips one character from each
  // end can rely on the length.
  if (out.size() == 1) out.push_back(' ');
  return out;
}

MentionedItems mentioned_items(std::string_view utterance) { return mentioned_in(spoken::normalise(utterance)); }

bool mentions(const MentionedItems& items, BriefingItem item) noexcept {
  const auto index = static_cast<std::size_t>(item);
  // The range test has to come first, as the index operator does not check it.
  return index < items.size() && items[index];
}

// The order of the tests decides the result. A pilot's own briefing is looked for first, because
// it may well contain words such as "landing" that would turn a request away. What is left counts
// as a request only if it has a briefing word, and the rules are then read from it. OwnBriefing
// carries the utterance as spoken, not the normalised text.
BriefingUtterance classify_briefing_utterance(std::string_view utterance) {
  const std::string text = spoken::normalise(utterance);
  const bool briefing_word = spoken::contains_phrase(text, BRIEFING_WORDS);
  const bool check_me = spoken::contains_phrase(text, CHECK_ME);
  const std::size_t items = mentioned_in(text).count();

  // Looks in the raw utterance, where the punctuation is still as given.
  const bool question = utterance.find('?') != std::string_view::npos;
  // Without a phrase asking for a check, it takes at least 12 words and 4 items to be heard as a
  // briefing. A question mark, a question word or a request phrase rules it out.
  const bool free_briefing = word_count(text) >= 12 && !spoken::contains_phrase(text, QUESTION_WORDS) &&
                             items >= 4 && !spoken::contains_phrase(text, REQUESTS);
  // With a check phrase three items are enough, even in a question and without the word
  // "briefing".
  if ((check_me && items > 2) || (!question && free_briefing)) {
    return OwnBriefing{std::string(utterance)};
  }
  if (!briefing_word) {
    return NotBriefing{};
  }
  // Here the briefing word has been found as well, so one item is enough: "check my briefing
  // runway 27 rotate at 55" names two and is accepted at this point.
  if (check_me && items >= 1) {
    return OwnBriefing{std::string(utterance)};
  }
  if (spoken::contains_phrase(text, OTHER_BRIEFINGS)) {
    return NotBriefing{};
  }
  // IFR is tested before VFR, so an utterance with words for both is taken as IFR.
  if (spoken::contains_phrase(text, IFR_WORDS)) {
    return BriefingRequest{BriefingRules::Ifr};
  }
  if (spoken::contains_phrase(text, VFR_WORDS)) {
    return BriefingRequest{BriefingRules::Vfr};
  }
  return BriefingRequest{BriefingRules::Unstated};
}

}  // namespace avrel::copilot::briefing

namespace avrel::copilot::coach {
namespace {

constexpr std::string_view DEBRIEF_PHRASES[] = {
    "debriefing",         "debrifing",       "debrief",          "debriefeame",      "como vole",
    "como volamos",       "como me fue",     "como estuvo el vuelo", "analisis del vuelo", "analiza el vuelo",
    "analizame el vuelo", "repaso del vuelo", "repasemos el vuelo", "how did i fly",   "how did i do",
    "how was my flight",  "how was the flight", "review the flight", "review my flight", "flight review"};
constexpr std::string_view YES_PHRASES[] = {"si",    "si dale", "dale",   "dale si",  "si por favor",
                                            "por favor", "bueno", "si claro", "claro", "ok",
                                            "okay",  "de una",  "yes",    "yes please", "yeah",
                                            "sure",  "go ahead", "please", "ok go ahead"};

}  // namespace

// The phrase may stand anywhere in the utterance, unlike in is_affirmative, which compares the
// whole of it.
bool asks_for_debrief(std::string_view utterance) {
  return spoken::contains_phrase(spoken::normalise(utterance), DEBRIEF_PHRASES);
}

// The whole utterance must equal one of the phrases, so "si claro" is a yes but "si pero no" is
// not. A match on part of the text would let a longer sentence that happens to contain "si" pass
// as consent.
bool is_affirmative(std::string_view utterance) {
  const std::string text = spoken::normalise(utterance);
  const auto first = text.find_first_not_of(' ');
  // Text with nothing but spaces is no answer. Leaving here also means that the search for the
  // last character below finds one.
  if (first == std::string::npos) {
    return false;
  }
  // Strips the spaces around the text, since the listed phrases have none and are compared
  // exactly.
  const std::string_view whole = std::string_view(text).substr(first, text.find_last_not_of(' ') - first + 1);
  return std::ranges::find(YES_PHRASES, whole) != std::end(YES_PHRASES);
}

}  // namespace avrel::copilot::coach
