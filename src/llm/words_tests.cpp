/*
 * Sorts radio transcripts by meaning, looking for fixed Spanish and English words and phrases
 * among their tokens. The tests that take a transcript tokenise it themselves, while those that
 * take a TokenList let a caller tokenise once and share the result. Most of the work is in the
 * refusals: a matching word counts only when no question, promise, request or wider subject in the
 * same transmission gives it another sense. Nothing is kept between calls; the tests read only
 * their arguments and constant tables, so a change to a shared table such as NOTIFY_WORDS alters
 * more than one answer.
 */
#include <avrel/llm/words_tests.hpp>

#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/slots_readers.hpp>

#include <algorithm>
#include <array>

namespace avrel::llm::rules {

namespace {

constexpr std::string_view MANOEUVRE_WORDS[] = {"maniobra", "ejercicio", "manoeuvre", "maneuver", "exercise"};

// Several of these are everyday words, such as "dejo" or "stop", so says_abandon_manoeuvre counts
// them only with a MANOEUVRE_WORDS entry close behind.
constexpr std::string_view ABANDON_WORDS[] = {
    "cancelo",    "cancelamos", "abandono", "abandonamos", "suspendo", "suspendemos", "dejo", "dejamos", "cancel",
    "cancelling", "canceling",  "abort",    "aborting",    "abandon",  "abandoning",  "stop", "stopping"};

// Words of a promise to report later.
constexpr std::string_view NOTIFY_WORDS[] = {"notifico",    "notificare",   "notificamos", "notificaremos", "notificar",
                                             "notificando", "notificara",   "notifique",   "notifica",      "reporto",
                                             "reportare",   "reportaremos", "reportar",    "aviso",         "avisare",
                                             "avisamos",    "report",       "will",        "wilco"};

constexpr Phrase NEXT_MANOEUVRE_PHRASES[] = {
    "proxima maniobra",        "siguiente maniobra",       "listo para la proxima", "listos para la proxima",
    "listo para la siguiente", "listos para la siguiente", "next manoeuvre",        "next maneuver",
    "next exercise",           "ready for the next",       "ready for next"};

// The name is what manoeuvre_report hands back, and the span only refers to its phrases, so both
// must point at storage that lasts as long as the program.
struct ManoeuvreReport {
  std::string_view name;
  std::span<const Phrase> phrases;
};

constexpr Phrase kHoldEntered[] = {
    "en la espera", "ingresando a la espera", "entrando a la espera", "ingresamos a la espera",
    "in the hold",  "entering the hold",      "entering holding",     "established in the hold"};
constexpr Phrase kLapsComplete[] = {"vuelta completada", "vueltas completadas", "vuelta completa", "vueltas completas",
                                    "lap complete",      "laps complete",       "lap completed",   "laps completed"};
constexpr Phrase kComplete[] = {"viraje completado",    "viraje completo",
                                "complete el viraje",   "completamos el viraje",
                                "termine el viraje",    "maniobra completada",
                                "maniobra completa",    "maniobra terminada",
                                "complete la maniobra", "completamos la maniobra",
                                "termine la maniobra",  "terminamos la maniobra",
                                "ejercicio completado", "ejercicio terminado",
                                "turn complete",        "turn completed",
                                "completed the turn",   "manoeuvre complete",
                                "manoeuvre completed",  "maneuver complete",
                                "maneuver completed",   "exercise complete",
                                "exercise completed",   "complete",
                                "maniobra finalizada",  "viraje terminado",
                                "recuperado",           "recuperados",
                                "recuperamos",          "recovered",
                                "recovery complete"};
constexpr Phrase kEstablished[] = {"establecido", "establecidos", "established"};
constexpr Phrase kLevel[] = {"nivelado", "nivelados", "levelled off", "leveled off", "level off"};

// Order decides the answer, since the first row with a match wins. "lap complete" also holds
// "complete", and "established in the hold" also holds "established", so the narrower rows must
// stay above the wider ones.
constexpr std::array<ManoeuvreReport, 5> MANOEUVRE_REPORT_PHRASES = {{
    {"holdEntered", kHoldEntered},
    {"lapsComplete", kLapsComplete},
    {"complete", kComplete},
    {"established", kEstablished},
    {"level", kLevel},
}};

// The size is in bytes, so an accented letter, two bytes in UTF-8, is not a single letter here.
bool one_ascii_letter(std::string_view t) noexcept {
  return t.size() == 1 && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
}

// The tables keep the sizes they are defined with.
static_assert(std::size(MANOEUVRE_WORDS) == 5);
// 8 + 8 + 31 + 3 + 5 = 55; adding or removing a phrase in one of the five tables stops the build
// until this sum is changed too.
static_assert(std::size(kHoldEntered) + std::size(kLapsComplete) + std::size(kComplete) + std::size(kEstablished) +
                  std::size(kLevel) ==
              55);
static_assert(std::size(ABANDON_WORDS) == 17);
static_assert(std::size(NOTIFY_WORDS) == 19);
static_assert(std::size(NEXT_MANOEUVRE_PHRASES) == 11);

}  // namespace

bool asks_repeat_words(const TokenList& tokens) noexcept {
  static constexpr std::string_view kRepeat[] = {"repetir", "repita", "repite"};
  static constexpr Phrase kNotCopied[] = {"no copie", "no copio", "no copiado", "no copiamos"};
  return phrase_present("say again", tokens) || any_token_in(tokens, kRepeat) ||
         contains_any_phrase(kNotCopied, tokens);
}

bool asks_say_again(std::string_view transcript) { return asks_repeat_words(tokenize_transmission(transcript)); }

// True when the information word stands without an identifying letter. "information bravo" only
// tells which one is held and does not count, while "information" at the end, or before an
// ordinary word, does.
bool names_atis_information(const TokenList& tokens) noexcept {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != "information" && tokens[i] != "informacion") {
      continue;
    }
    if (i + 1 == tokens.size()) {
      return true;
    }
    const std::string_view next = tokens[i + 1];
    // A letter or a phonetic word here settles only this occurrence; the loop goes on, as a later
    // one may still stand alone.
    if (!one_ascii_letter(next) && !token_in(PHONETIC_ALPHABET_WORDS, next)) {
      return true;
    }
  }
  return false;
}

bool asks_qnh_only(std::string_view transcript) {
  const TokenList tokens = tokenize_transmission(transcript);
  static constexpr std::string_view kQnhWords[] = {"qnh", "altimetro", "altimeter"};
  static constexpr std::string_view kWiderWords[] = {"atis", "meteo", "tiempo", "viento", "weather", "wind"};
  static constexpr std::string_view kSettingWords[] = {"set",      "ajusto",   "setting",   "ajustado",
                                                       "estandar", "standard", "ajustamos", "ajustando"};
  // The altimeter setting must be named before the refusals below matter; the two-word Spanish
  // form needs a phrase test because neither of its words is in kQnhWords.
  if (!any_token_in(tokens, kQnhWords) && !phrase_present("ajuste altimetrico", tokens)) {
    return false;
  }
  if (any_token_in(tokens, kWiderWords) || names_atis_information(tokens)) {
    return false;
  }
  if (phrase_present("condiciones actuales", tokens) || phrase_present("current conditions", tokens)) {
    return false;
  }
  // Words of setting the altimeter mark a readback or a statement: "qnh 1013 set" gives false, a
  // bare "qnh" gives true.
  return !any_token_in(tokens, kSettingWords);
}

bool says_plain_ready(std::string_view transcript) {
  const TokenList tokens = tokenize_transmission(transcript);
  static constexpr std::string_view kReadyFor[] = {"to",   "de",    "for",    "para",    "copy",
                                                   "taxi", "rodar", "copiar", "despegue"};
  if (std::none_of(tokens.begin(), tokens.end(), is_ready_word)) {
    return false;
  }
  // Ready for something in particular is not plain: "ready for departure" falls on "for". A
  // promise to call when ready is refused as well.
  if (any_token_in(tokens, kReadyFor) || any_token_in(tokens, NOTIFY_WORDS) || promises_ready_call(tokens)) {
    return false;
  }
  return !has_question_mark(transcript) && !any_token_in(tokens, QUESTION_WORDS);
}

// The tokens must come from the same transcript, since the question mark is sought in the raw text
// and the words in the tokens. The refusals run before any table is read, so "will report
// established" gives nothing although "established" is a listed phrase.
std::optional<std::string_view> manoeuvre_report(const TokenList& tokens, std::string_view transcript) noexcept {
  if (any_token_in(tokens, NOTIFY_WORDS) || has_question_mark(transcript)) {
    return std::nullopt;
  }
  if (any_token_in(tokens, QUESTION_WORDS) || any_token_in(tokens, REQUEST_WORDS)) {
    return std::nullopt;
  }
  // These name a place on the ground, not a hold being flown, so they are refused before the hold
  // phrases are tried.
  if (phrase_present("punto de espera", tokens) || phrase_present("holding point", tokens)) {
    return std::nullopt;
  }
  for (const ManoeuvreReport& report : MANOEUVRE_REPORT_PHRASES) {
    if (contains_any_phrase(report.phrases, tokens)) {
      return report.name;
    }
  }
  // Tried only after the tables, so "level off" has already answered by now; these words guard the
  // bare "level" below, keeping "flight level 90" or "maintaining level" from passing as a report.
  static constexpr std::string_view kLevelVetoes[] = {"climb",    "cross",    "flight",     "descend",
                                                      "climbing", "maintain", "descending", "maintaining"};
  if (any_token_in(tokens, kLevelVetoes)) {
    return std::nullopt;
  }
  static constexpr std::string_view kLevelNumbers[] = {"one",   "two",  "three", "four", "five",   "six",   "seven",
                                                       "eight", "nine", "niner", "ten",  "eleven", "twelve"};
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] != "level") {
      continue;
    }
    // A bare "level" counts at the end or before "at", digits or a listed number: "level 3000" is
    // a report, "level turn" is not. The literal must match the name of the table's last row, so
    // that callers see one name for both ways.
    if (i + 1 == tokens.size()) {
      return "level";
    }
    const std::string_view next = tokens[i + 1];
    const bool digits = std::all_of(next.begin(), next.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (next == "at" || digits || token_in(kLevelNumbers, next)) {
      return "level";
    }
  }
  return std::nullopt;
}

// The token list dies with this call, but the returned name points at a string literal and stays
// valid.
std::optional<std::string_view> manoeuvre_report_in(std::string_view transcript) {
  return manoeuvre_report(tokenize_transmission(transcript), transcript);
}

bool says_abandon_manoeuvre(std::string_view transcript) {
  const TokenList tokens = tokenize_transmission(transcript);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!token_in(ABANDON_WORDS, tokens[i])) {
      continue;
    }
    // Looks at most three tokens ahead and never back: "abandono la maniobra" matches at the
    // second token ahead, while in "cancel the steep turn exercise" the manoeuvre word is fourth
    // and too far.
    for (std::size_t k = i + 1; k <= i + 3 && k < tokens.size(); ++k) {
      if (token_in(MANOEUVRE_WORDS, tokens[k])) {
        return true;
      }
    }
  }
  return false;
}

bool asks_next_manoeuvre(std::string_view transcript) {
  return contains_any_phrase(NEXT_MANOEUVRE_PHRASES, tokenize_transmission(transcript));
}

}  // namespace avrel::llm::rules
