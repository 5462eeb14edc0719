#include <avrel/llm/rules_callup.hpp>

#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/readback_values.hpp>
#include <avrel/llm/rules_requested.hpp>
#include <avrel/llm/slots_readers.hpp>

#include <algorithm>

namespace avrel::llm::rules {

namespace {

// Word beginnings: a token that starts with one says more than a call-up.
constexpr std::string_view STEM_WORDS[] = {
    "pist",   "rod",     "rued",    "aterr",  "despeg", "final",   "basic",   "base",    "tramo",   "viento",  "punto",
    "espera", "condic",  "list",    "plataf", "posic",  "qnh",     "transp",  "codig",   "atis",    "solic",   "requi",
    "pid",    "quier",   "autoriz", "permis", "emerg",  "mayday",  "pan",     "combust", "circuit", "ingres",  "entrad",
    "salid",  "vertic",  "milla",   "pies",   "nivel",  "radial",  "frecuen", "cambi",   "libr",    "toque",   "motor",
    "escuch", "copi",    "repit",   "marcha", "hangar", "cabecer", "notif",   "report",  "request", "taxi",    "runway",
    "ready",  "holding", "land",    "take",   "clear",  "inbound", "mile",    "feet",    "level",   "squawk",  "check",
    "read",   "say",     "inicial", "trans",  "plan",   "vuelo",   "despe",   "abandon", "contact", "monitor", "prueba",
    "senal",  "lectura", "leo",     "copia"};

constexpr std::string_view STATION_WORDS[] = {"torre",      "radio",        "tower",    "rodaje",   "ground", "control",
                                              "superficie", "aproximacion", "approach", "delivery", "unicom"};
// The names the controller itself gives its ground and delivery stations
// beyond the call-up words above ("Córdoba Terrestre", "Ezeiza
// Autorizaciones", "Paine Clearance"). Some are request words as well, so
// they name the station only at the head of the call, before the callsign.
constexpr std::string_view LEAD_STATION_WORDS[] = {"terrestre",    "entrega",      "autorizaciones",
                                                   "autorizacion", "autorización", "clearance"};
// What follows "rodaje" when it names where to taxi rather than the station.
constexpr std::string_view TAXI_OBJECT_WORDS[] = {"a",   "al",  "para", "pista", "hasta", "por",
                                                  "via", "vía", "hacia", "de",   "rwy"};
constexpr std::string_view GREETING_WORDS[] = {
    "buenas", "buenos", "buen",     "dia",  "dias",    "tardes",    "noches",  "muy", "hola", "saludos",
    "senor",  "senora", "senorita", "good", "morning", "afternoon", "evening", "day", "hello"};
constexpr std::string_view ACKNOWLEDGE_WORDS[] = {
    "roger",    "wilco",   "copy",     "copied", "acknowledged", "thanks",   "thank",     "you",
    "copiado",  "copiada", "copiamos", "copio",  "recibido",     "recibida", "entendido", "entendida",
    "conforme", "gracias", "muchas",   "ok",     "okay",         "vale",     "dale",      "bueno"};
constexpr std::string_view ASK_FOR_WORDS[] = {
    "pedime",   "pedinos",  "pidame",      "pidanos",  "pasame",   "pasanos", "dame",
    "danos",    "deme",     "denos",       "say",      "assign",   "asigne",  "asignenos",
    "asigneme", "asignar",  "asignacion",  "confirme", "confirma", "confirm", "verifique",
    "verify",   "necesito", "necesitamos", "need",     "nuevo",    "new",     "otro"};

bool starts_with_stem(std::string_view token) noexcept {
  return std::any_of(std::begin(STEM_WORDS), std::end(STEM_WORDS),
                     [token](std::string_view stem) { return token.starts_with(stem); });
}

bool is_single_ascii_letter(std::string_view t) noexcept {
  return t.size() == 1 && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
}

bool digits_only(std::string_view t) noexcept {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool has_ascii_digit(std::string_view t) noexcept {
  return std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_own_callsign_token(const TokenList& own, std::string_view token) noexcept {
  return std::any_of(own.begin(), own.end(), [token](std::string_view t) { return t == token; });
}

char32_t upper_ascii(char c) noexcept { return static_cast<char32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

// The tables keep the sizes they are defined with.
static_assert(std::size(STEM_WORDS) == 81);
static_assert(std::size(STATION_WORDS) == 11);
static_assert(std::size(LEAD_STATION_WORDS) == 6);
static_assert(std::size(GREETING_WORDS) == 19);
static_assert(std::size(ACKNOWLEDGE_WORDS) == 24);
static_assert(std::size(ASK_FOR_WORDS) == 28);

}  // namespace

std::optional<Intent> initial_contact(const TokenList& tokens, std::optional<std::string_view> callsign,
                                      const OptText& callsign_slot) {
  if (tokens.empty() || mentions_frequency(tokens)) {
    return std::nullopt;
  }
  const TokenList own = callsign ? tokenize_transmission(*callsign) : TokenList();
  bool station = false;
  bool greeting = false;
  bool callsign_part = false;
  std::optional<char32_t> letter;
  int stray = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    if (!callsign_part && token_in(LEAD_STATION_WORDS, t)) {
      station = true;
    } else if (starts_with_stem(t)) {
      if (!token_in(STATION_WORDS, t)) {
        return std::nullopt;
      }
      station = true;
    } else if (token_in(STATION_WORDS, t)) {
      station = true;
    } else if (token_in(GREETING_WORDS, t)) {
      greeting = true;
    } else if (t == "informacion" || t == "information") {
      const std::string_view next = tokens.at_or_empty(i + 1);
      if (!is_single_ascii_letter(next) && !token_in(PHONETIC_ALPHABET_WORDS, next)) {
        return std::nullopt;
      }
      letter = upper_ascii(next[0]);
    } else if (is_own_callsign_token(own, t) || token_in(PHONETIC_ALPHABET_WORDS, t) || digit_of_word(t) ||
               has_ascii_digit(t)) {
      callsign_part = true;
    } else if (t == "del" || t == "con" || t == "el" || t == "la" || t == "de") {
      // articles and prepositions say nothing
    } else if (is_single_ascii_letter(t)) {
      callsign_part = true;
    } else if (++stray >= 4) {
      return std::nullopt;
    }
  }
  if (!callsign_part || !(station || greeting)) {
    return std::nullopt;
  }
  InitialContact contact;
  contact.callsign = callsign_slot;
  if (letter) {
    contact.atis_letter = CharSlot{*letter, kRuleConfidence};
  }
  return Intent(std::move(contact));
}

std::size_t station_lead_end(const TokenList& tokens) noexcept {
  std::size_t end = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    if (token_in(REQUEST_WORDS, t)) {
      return end;
    }
    // "rodaje a pista 23" and "calle de rodaje" say where to taxi.
    const bool taxiway = i > 0 && tokens[i - 1] == "de";
    if ((token_in(STATION_WORDS, t) || token_in(LEAD_STATION_WORDS, t)) && !taxiway &&
        !token_in(TAXI_OBJECT_WORDS, tokens.at_or_empty(i + 1))) {
      end = i + 1;
    }
  }
  return 0;
}

bool is_acknowledgement(const TokenList& tokens, std::optional<std::string_view> callsign) {
  if (tokens.empty()) {
    return false;
  }
  if (tokens.size() == 1) {
    const std::string_view t = tokens[0];
    return t == "roger" || t == "wilco" || t == "copiado" || t == "recibido";
  }
  const TokenList own = callsign ? tokenize_transmission(*callsign) : TokenList();
  bool acknowledged = false;
  for (std::string_view t : tokens) {
    if (token_in(ACKNOWLEDGE_WORDS, t)) {
      acknowledged = true;
    } else if (!is_own_callsign_token(own, t) && !token_in(PHONETIC_ALPHABET_WORDS, t) && !digits_only(t) &&
               !is_single_ascii_letter(t)) {
      return false;
    }
  }
  return acknowledged;
}

bool asks_squawk(const TokenList& tokens, std::string_view transcript) noexcept {
  if (tokens.empty()) {
    return false;
  }
  const auto is_code_word = [](std::string_view t) { return t == "code" || t == "codigo"; };
  const bool squawk = any_token_in(tokens, SQUAWK_WORDS);
  const bool code = std::any_of(tokens.begin(), tokens.end(), is_code_word);
  if (!squawk && !code) {
    return false;
  }
  static constexpr std::string_view kConfirmWords[] = {"verify", "confirm", "confirme", "confirma", "verifique"};
  const bool question = is_question(transcript, tokens);
  const bool request = any_token_in(tokens, REQUEST_WORDS);
  bool allowed = true;
  if (!question) {
    if (!request && !any_token_in(tokens, ASK_FOR_WORDS)) {
      return false;
    }
    allowed = any_token_in(tokens, kConfirmWords);
  }
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!token_in(SQUAWK_WORDS, tokens[i]) && !is_code_word(tokens[i])) {
      continue;
    }
    if (read_squawk_code(tokens, i + 1)) {
      if (!allowed) {
        return false;  // a code stated without asking or confirming is a read-back
      }
      break;
    }
  }
  if (!squawk) {
    static constexpr std::string_view kQnhWords[] = {"altimetro", "altimeter", "qnh"};
    if (any_token_in(tokens, kQnhWords)) {
      return false;
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      if (!is_code_word(tokens[i])) {
        continue;
      }
      const std::string_view next = tokens.at_or_empty(i + 1);
      if ((next == "de" || next == "of") && !token_in(SQUAWK_WORDS, tokens.at_or_empty(i + 2))) {
        return false;
      }
    }
  }
  const RequestedKinds kinds = requested_kinds(tokens, true);
  for (IntentKind k : {IntentKind::request_taxi, IntentKind::request_startup, IntentKind::request_takeoff,
                       IntentKind::request_landing, IntentKind::request_join, IntentKind::request_clearance}) {
    if (kinds.contains(k)) {
      return false;
    }
  }
  return true;
}

}  // namespace avrel::llm::rules
