// The guidance words of the intercom: every table is written folded (lower
// case, plain vowels), as the transcript is folded before matching.

#include <avrel/copilot/guidance_words.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include <unicode/utf8.h>

#include <avrel/common/text.hpp>
#include <avrel/copilot/spoken.hpp>

namespace avrel::copilot::instructor {
namespace {

using GuidancePhrases = std::span<const std::string_view>;


// Puts exactly one space between words, which the padded search and the whole-text comparisons
// both rely on.
std::string guidance_joined(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// The words guidance_joined and padded, so a phrase padded alike matches whole words only.
bool guidance_has_run(const std::string& padded, GuidancePhrases phrases) {
  // The spaces on both sides stop a phrase from matching inside a longer word: "calla" is not
  // found in "callate". They also let a phrase match at the very start or end of the padded text.
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) {
    std::string needle;
    needle.reserve(p.size() + 2);
    needle += ' ';
    needle += p;
    needle += ' ';
    return padded.find(needle) != std::string::npos;
  });
}

// Compares the whole text, so extra words before or after make it fail.
bool guidance_is_one_of(std::string_view text, GuidancePhrases phrases) {
  return std::find(phrases.begin(), phrases.end(), text) != phrases.end();
}

// Looks at one word at a time, so the lists given to it must hold single words; an entry with a
// space would never match.
bool guidance_has_word(const std::vector<std::string>& words, GuidancePhrases list) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return guidance_is_one_of(w, list); });
}

// Checked against the first word only. "why did you pause" is left alone as a question, although
// it contains a pause word.
constexpr std::string_view QUESTION_WORDS[] = {"que",  "how",  "why",    "como",   "cual",    "when",
                                               "what", "which", "cuando", "porque", "cuanto", "cuantos"};
// Tested before the silence and stop tables because these sentences contain their phrases: "don t
// be quiet" contains "be quiet", and "don t stop the guidance" contains "stop the guidance".
// Apostrophes are written as spaces here and in the tables below.
constexpr std::string_view NEGATIONS[] = {"no te calles", "no pares",     "no dejes de",  "segui hablando", "don t stop",
                                          "dont stop",    "do not stop",  "keep talking", "don t be quiet"};
// Found anywhere in the sentence, and ends the guidance with the quiet flag set.
constexpr std::string_view SILENCE[] = {"callate",      "calla",          "callarte",      "callado",     "silencio",
                                        "shh",          "shhh",           "no me hables",  "para de hablar", "deja de hablar",
                                        "no hables mas", "no hables",     "quiet",         "be quiet",    "quiet please",
                                        "silence",      "shut up",        "stop talking",  "no more talking", "hush"};
// Flying terms that contain a stop word. One of them anywhere switches off both stop tables for
// the sentence, so "terminemos con parada completa" is not a request to end the guidance.
constexpr std::string_view NOT_A_STOP[] = {"full stop", "stop and go", "parada y despegue", "parada completa"};
// Matched anywhere in the sentence. All entries lead to the same result, so their order does not
// matter and a short entry also covers its longer forms.
constexpr std::string_view STOP_RUNS[] = {
    "ya basta", "basta de", "basta por hoy", "es suficiente", "con eso es suficiente", "con eso alcanza",
    "deja de asistirme", "deja de ayudarme", "deja de guiarme", "deja de corregirme", "no me asistas mas",
    "no me ayudes mas", "no me guies mas", "no me corrijas mas", "no me asistas", "no me ayudes", "no me corrijas",
    "no me guies", "basta de ayuda", "basta de asistencia", "basta de correcciones", "no quiero mas ayuda",
    "no quiero mas asistencia", "no quiero ayuda", "no quiero asistencia", "no necesito mas ayuda",
    "no necesito ayuda", "no necesito asistencia", "sin asistencia", "termina la asistencia",
    "termina con la asistencia", "terminemos", "dejemos la espera", "dejar la espera", "deja la espera",
    "salgamos de la espera", "salir de la espera", "leave the hold", "exit the hold", "end the hold",
    "cancel the hold", "terminamos aca", "terminamos con", "cancela la asistencia", "cancela la ayuda",
    "corta la asistencia", "fin de la asistencia", "dejame volar solo", "lo hago solo", "lo vuelo solo",
    "lo sigo solo", "sigo solo", "yo sigo solo", "stop the guidance", "stop guidance", "stop coaching",
    "stop the coaching", "stop helping", "stop helping me", "stop assisting", "stop assisting me",
    "stop correcting me", "no more assistance", "no more corrections", "stop the drill", "end the drill",
    "that s enough", "thats enough", "that is enough", "cancel guidance", "cancel the guidance", "end guidance",
    "end the guidance", "no more help", "no more guidance", "no more coaching", "i don t need help",
    "i don t need any help", "i don t need any more help", "don t need help", "we re done", "we are done",
    "got it from here", "take it from here", "fly it myself", "leave me alone"};
// Too common to match inside a sentence, so they count only as the entire utterance: "stop" ends
// the guidance, "stop at the threshold" does not.
constexpr std::string_view STOP_WHOLE[] = {"stop", "done",   "basta", "ya esta", "termina",   "basta ya",
                                           "terminamos", "enough", "cancel", "fin", "suficiente"};
// Asks for less talk without ending the guidance.
constexpr std::string_view DEVIATIONS[] = {
    "solo desvios", "solo los desvios", "nada mas los desvios", "nomas los desvios", "solo correcciones",
    "solo las correcciones", "solo si me desvio", "solo cuando me desvie", "solo cuando me desvio", "menos charla",
    "habla menos", "hablame menos", "only deviations", "only the deviations", "just the deviations",
    "deviations only", "only corrections", "only the corrections", "less talk", "talk less", "less chatter",
    "only when i deviate", "only when i m off"};
// Must be tested after the stop phrases: "no quiero mas ayuda" contains "mas ayuda" and "no more
// help" contains "more help", and both mean the opposite of this table.
constexpr std::string_view EVERYTHING[] = {"decime todo",  "guiame en todo", "todas las indicaciones",
                                           "volve a decirme todo", "habla mas", "mas ayuda",
                                           "talk me through everything", "talk me through it", "full guidance",
                                           "all the prompts", "tell me everything", "more help"};
constexpr std::string_view PAUSE_RUNS[] = {"pausa",           "pausar",           "pausemos",          "pausa la asistencia",
                                           "en pausa",        "espera un momento", "espera un segundo", "aguarda un momento",
                                           "pause",           "pause the guidance", "wait a moment",    "give me a moment",
                                           "give me a minute", "one moment"};
// Like the one-word stops, these count only alone; with further words the sentence goes on to the
// later tests.
constexpr std::string_view PAUSE_WHOLE[] = {"wait", "hold on", "hang on", "un momento"};
constexpr std::string_view ENTRY_WORDS[] = {"entry", "entrada", "ingreso"};
// A kind alone is not enough: "direct" needs an entry word somewhere in the same sentence. The two
// may come in either order, as in "teardrop entry" and "entrada directa".
constexpr std::string_view ENTRY_KINDS[] = {"gota",    "tear",     "direct",   "lagrima",
                                            "directa", "paralela", "teardrop", "parallel"};
// Tested last, because its short phrases often introduce a more exact request. "keep going only
// corrections" is taken as deviations only.
constexpr std::string_view RESUME[] = {
    "segui", "segui asistiendome", "segui guiandome", "seguimos", "sigamos", "continua", "retoma", "retomemos",
    "volve a asistirme", "volve a guiarme", "volve a ayudarme", "volve a corregirme", "asistime de nuevo",
    "asistime otra vez", "resume coaching", "start coaching again", "coach me again", "resume", "resume guidance",
    "carry on", "keep going", "go on", "you can continue", "continue guidance"};



}  // namespace

// The first test that matches decides, so the order of the tests is part of the meaning and a new
// table has to be placed with care. An empty result means that the text is no guidance request and
// can be handled elsewhere.
std::optional<GuidanceWords> classify_guidance_words(std::string_view text) {
  const auto words = split_words(text);
  // Also protects the call to front() below, which needs at least one word.
  if (words.empty()) return std::nullopt;
  if (guidance_is_one_of(words.front(), QUESTION_WORDS)) return std::nullopt;
  const std::string whole = guidance_joined(words);
  // Phrase searches use the padded text and whole-utterance tables the unpadded one; swapping them
  // would break the matches.
  const std::string padded = " " + whole + " ";
  if (guidance_has_run(padded, NEGATIONS)) return std::nullopt;
  // Comes before the stop tables and ignores the flying terms, so a request for silence wins even
  // when the sentence also holds a stop phrase.
  if (guidance_has_run(padded, SILENCE)) return GuidanceStop{true};
  if (!guidance_has_run(padded, NOT_A_STOP)) {
    if (guidance_has_run(padded, STOP_RUNS) || guidance_is_one_of(whole, STOP_WHOLE)) return GuidanceStop{false};
  }
  if (guidance_has_run(padded, DEVIATIONS)) return GuidanceDeviationsOnly{};
  if (guidance_has_run(padded, EVERYTHING)) return GuidanceEverything{};
  if (guidance_has_run(padded, PAUSE_RUNS) || guidance_is_one_of(whole, PAUSE_WHOLE)) return GuidancePause{};
  // Placed before the hold numbers, so a sentence naming an entry is not read as a change to the
  // hold.
  if (guidance_has_word(words, ENTRY_WORDS) && guidance_has_word(words, ENTRY_KINDS)) return GuidanceEntryRequest{};
  // A request for another drill names its side ("a steep turn to the right")
  // but changes no hold: it goes on to the drill request.
  const auto asked = drill_request(text);
  const bool other_drill = asked && asked->kind != coach::DrillKind::holding;
  if (!other_drill) {
    // Comes before the resume phrases, so "carry on" together with new hold values changes the
    // hold instead of merely resuming.
    if (auto hold = parse_drill_numbers(words)) return GuidanceHold{*hold};
  }
  if (guidance_has_run(padded, RESUME)) return GuidanceResume{};
  return std::nullopt;
}

// The views point to string literals, so they stay valid after the argument is gone.
std::string_view guidance_words_name(const GuidanceWords& words) noexcept {
  // One overload per kind of request and no catch-all: adding a kind to the variant without a name
  // here fails to compile.
  struct Namer {
    std::string_view operator()(const GuidanceHold&) const noexcept { return "hold-change"; }
    std::string_view operator()(const GuidancePause&) const noexcept { return "pause"; }
    std::string_view operator()(const GuidanceResume&) const noexcept { return "resume"; }
    std::string_view operator()(const GuidanceDeviationsOnly&) const noexcept { return "deviations-only"; }
    std::string_view operator()(const GuidanceEverything&) const noexcept { return "everything"; }
    // The only name that depends on a value: a request for silence is told apart from a plain
    // stop.
    std::string_view operator()(const GuidanceStop& s) const noexcept { return s.quiet ? "stop-quiet" : "stop"; }
    std::string_view operator()(const GuidanceEntryRequest&) const noexcept { return "entry-request"; }
  };
  return std::visit(Namer{}, words);
}

}  // namespace avrel::copilot::instructor
