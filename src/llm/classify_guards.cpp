#include <avrel/llm/classify_guards.hpp>

#include <avrel/llm/classify_operation.hpp>
#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/readback_values.hpp>
#include <avrel/llm/rules_callup.hpp>
#include <avrel/llm/slots_readers.hpp>

#include <algorithm>

namespace avrel::llm::rules {

namespace {

constexpr std::string_view kGuardApprovalWords[] = {"approved",   "aprobado",   "aprobada",   "aprobados",  "aprobadas",
                                               "cleared",    "autorizado", "autorizada", "autorizados",
                                               "autorizadas"};
constexpr std::string_view kGuardLaterCallWords[] = {
    "will",        "ll",          "later",      "llamo",      "llamare",    "llamaré",       "llamamos",
    "llamaremos",  "vuelvo",      "vuelve",     "volvemos",   "volveremos", "notificare",    "notificaré",
    "notificaremos", "avisare",   "avisaré",    "avisaremos"};
constexpr std::string_view kGuardCodeWords[] = {"code", "codigo", "código"};
constexpr std::string_view kGuardContactWords[] = {"contact", "contacto", "contacte", "monitor"};
constexpr Phrase kGuardReadabilityPhrases[] = {"loud and clear", "fuerte y claro", "five by five",
                                          "5 by 5",         "cinco por cinco", "5 por 5"};
constexpr std::string_view kGuardReadabilityWords[] = {"readability", "legibilidad"};
// The words after which a readability figure stands: "read you 5", "lo copio 5".
constexpr std::string_view kGuardHeardWords[] = {"you",   "lo",     "le",  "te",       "copio",
                                            "escucho", "recibo", "leo", "copiamos", "escuchamos"};
constexpr std::string_view kGuardReadabilityFigures[] = {"1",   "2",     "3",    "4",   "5",    "one",    "two",
                                                    "three", "four", "five", "uno", "dos", "tres", "cuatro",
                                                    "cinco"};
constexpr std::string_view kGuardFarewellWords[] = {"gracias", "thanks", "thank", "bye", "chau", "chao"};
constexpr std::string_view kGuardConjunctions[] = {"and", "y", "e"};
constexpr std::string_view kGuardRouteWords[] = {"via", "vía", "calle", "taxiway", "mantener", "mantenga"};
constexpr std::string_view kGuardFieldWords[] = {"aerodromo", "aeródromo", "aerodrome", "field", "airfield",
                                            "airport",   "aeropuerto", "pista",    "runway", "campo"};
constexpr std::string_view kGuardClearanceWords[] = {"clearance", "autorizacion", "autorización", "permiso"};
constexpr std::string_view kGuardTakeoffWords[] = {"takeoff", "despegue", "despegar"};
constexpr std::string_view kGuardAirspaceWords[] = {"class",    "clase",    "airspace", "espacio", "zone",
                                               "zona",     "ctr",      "cta",      "atz",     "transit",
                                               "transito", "tránsito", "cross",    "cruzar",  "cruce",
                                               "crossing"};
constexpr std::string_view kGuardFurtherWords[] = {"further",    "onward",    "limit",     "limite",
                                              "límite",     "posterior", "adicional", "adicionales"};
// Words after which a clearance request names where it goes.
constexpr std::string_view kGuardToWords[] = {"to", "a", "hacia", "hasta", "destino", "destination", "para"};
constexpr std::string_view kGuardCopyWords[] = {"copy", "copiar"};
// Words after a clearance that name no place: courtesies, what kind of
// clearance it is, and the callsign (letters, spelt or run together with
// digits, or the words of `own`).
constexpr std::string_view kGuardAfterClearance[] = {"please", "por",   "favor",  "ifr",   "vfr",   "de",
                                                     "ruta",   "route", "for",    "the",   "plan",  "vuelo",
                                                     "flight", "copy",  "copiar", "ready", "listo", "now"};
bool names_nothing_after_clearance(std::string_view t, WordList own) noexcept {
  const bool callsign_like = t.size() == 1 || token_in(PHONETIC_ALPHABET_WORDS, t) || token_in(own, t) ||
                             std::any_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  return callsign_like || token_in(kGuardAfterClearance, t) || digit_of_word(t) != std::nullopt;
}
constexpr std::string_view kGuardVacatingWords[] = {"vacated",   "vacating",  "clear",    "libre",   "libres",
                                               "liberada",  "liberado",  "liberamos", "liberando"};
constexpr std::string_view kGuardSpecialWords[] = {"special", "especial"};
constexpr std::string_view kGuardConditionWords[] = {"until", "hasta"};
constexpr std::string_view kGuardDoneWords[] = {"complete",   "completed",  "finished",  "done",       "terminado",
                                           "terminada",  "terminamos", "finalizado", "finalizada", "completado",
                                           "completada", "completo",   "completa"};

bool guard_all_digits(std::string_view t) noexcept {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool says_approved(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardApprovalWords); }

bool promises_later_call(const TokenList& tokens) noexcept {
  return any_token_in(tokens, kGuardLaterCallWords) && !has_request_word(tokens, true);
}

bool carries_readback_values(const TokenList& tokens) noexcept {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if ((token_in(SQUAWK_WORDS, tokens[i]) || token_in(kGuardCodeWords, tokens[i])) && read_squawk_code(tokens, i + 1)) {
      return true;
    }
  }
  return has_qnh_value(tokens);
}

bool names_qnh_figure(const TokenList& tokens) noexcept {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (read_qnh_value(tokens, i)) {
      return true;
    }
  }
  return false;
}

bool names_frequency_figure(const TokenList& tokens) noexcept {
  if (any_token_in(tokens, kGuardContactWords) ||
      std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) { return is_vhf_decimal(t); })) {
    return true;
  }
  // The first three digits of a spoken frequency, as digits (118, 1181,
  // 121650) or as digit words ("uno dos uno seis").
  const auto vhf = [](int mhz) { return mhz >= 108 && mhz <= 137; };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string_view t = tokens[i];
    if (guard_all_digits(t) && t.size() >= 3 && t.size() <= 6 &&
        vhf((t[0] - '0') * 100 + (t[1] - '0') * 10 + (t[2] - '0'))) {
      return true;
    }
    int mhz = 0;
    std::size_t words = 0;
    for (; words < 3 && i + words < tokens.size(); ++words) {
      const std::optional<char> digit = digit_of_word(tokens[i + words]);
      if (!digit) {
        break;
      }
      mhz = mhz * 10 + (*digit - '0');
    }
    if (words == 3 && vhf(mhz)) {
      return true;
    }
  }
  return false;
}

bool answers_readability(const TokenList& tokens) noexcept {
  if (contains_any_phrase(kGuardReadabilityPhrases, tokens) || any_token_in(tokens, kGuardReadabilityWords)) {
    return true;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (token_in(kGuardHeardWords, tokens[i]) && token_in(kGuardReadabilityFigures, tokens[i + 1])) {
      return true;
    }
  }
  return false;
}

bool says_farewell(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardFarewellWords); }

bool joins_requests(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardConjunctions); }

bool names_squawk(const TokenList& tokens) noexcept {
  return any_token_in(tokens, SQUAWK_WORDS) || any_token_in(tokens, kGuardCodeWords);
}

bool names_taxi_route(const TokenList& tokens) noexcept {
  if (any_token_in(tokens, kGuardRouteWords)) {
    return true;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string_view next = tokens[i + 1];
    if (tokens[i] == "por" && (next.size() == 1 || next == "calle" ||
                               std::find(PHONETIC_ALPHABET_WORDS.begin(), PHONETIC_ALPHABET_WORDS.end(), next) !=
                                   PHONETIC_ALPHABET_WORDS.end())) {
      return true;
    }
  }
  return false;
}

bool names_field(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardFieldWords); }

bool asks_departure_clearance(const TokenList& tokens) noexcept {
  return any_token_in(tokens, kGuardClearanceWords) && !any_token_in(tokens, kGuardTakeoffWords) &&
         !phrase_present("take off", tokens);
}

bool asks_specific_clearance(const TokenList& tokens) noexcept {
  if (any_token_in(tokens, kGuardAirspaceWords) || any_token_in(tokens, kGuardFurtherWords)) {
    return true;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    // A single letter after "a" is the callsign spelt out ("L V A B C"), no place.
    if (token_in(kGuardToWords, tokens[i]) && tokens[i + 1].size() > 1 && !token_in(kGuardCopyWords, tokens[i + 1])) {
      return true;
    }
  }
  // "Request IFR clearance San Fernando": a word after the clearance that is
  // neither a courtesy nor the callsign names where it goes.
  // "Paine Clearance, N172SP, request IFR clearance": the station's own
  // "clearance" names nothing asked.
  for (std::size_t i = station_lead_end(tokens); i + 1 < tokens.size(); ++i) {
    if (!token_in(kGuardClearanceWords, tokens[i])) {
      continue;
    }
    for (std::size_t k = i + 1; k < tokens.size(); ++k) {
      if (!names_nothing_after_clearance(tokens[k], {})) {
        return true;
      }
    }
  }
  return false;
}

std::optional<std::string> clearance_destination(const TokenList& tokens, std::string_view callsign) {
  if (any_token_in(tokens, kGuardAirspaceWords) || any_token_in(tokens, kGuardFurtherWords)) {
    return std::nullopt;
  }
  const TokenList own = tokenize_transmission(callsign);
  std::size_t k = station_lead_end(tokens);
  while (k < tokens.size() && !token_in(kGuardClearanceWords, tokens[k])) {
    ++k;
  }
  // "clearance to", "autorización de ruta a": only words that qualify the
  // clearance stand between it and the word that leads to the place.
  ++k;
  while (k < tokens.size() && !token_in(kGuardToWords, tokens[k]) && token_in(kGuardAfterClearance, tokens[k])) {
    ++k;
  }
  if (k >= tokens.size() || !token_in(kGuardToWords, tokens[k])) {
    return std::nullopt;
  }
  // "clearance to hold", "autorización para orbitar": something to do, no place.
  static constexpr std::string_view kDoing[] = {"hold",     "orbit",    "proceed",   "continue", "leave",  "climb",
                                                "descend",  "depart",   "cross",     "enter",    "join",   "operate",
                                                "orbitar",  "proceder", "continuar", "salir",    "cruzar", "ingresar",
                                                "ascender", "descender", "mantener", "operar",   "abandonar"};
  if (k + 1 < tokens.size() && token_in(kDoing, tokens[k + 1])) {
    return std::nullopt;
  }
  constexpr std::size_t kMostPlaceWords = 4;
  std::string place;
  std::size_t words = 0;
  // A route or a second place ends it ("to Rosario via Delta").
  static constexpr std::string_view kPlaceEnd[] = {"via", "vía", "and", "y", "then", "luego", "at", "en"};
  for (++k; k < tokens.size() && !names_nothing_after_clearance(tokens[k], own.words()) &&
            !token_in(kGuardToWords, tokens[k]) && !token_in(kPlaceEnd, tokens[k]);
       ++k) {
    if (++words > kMostPlaceWords) {
      return std::nullopt;
    }
    if (!place.empty()) {
      place += ' ';
    }
    place += tokens[k];
  }
  // Anything but the callsign or a courtesy after the place ("to Rosario via
  // Delta") is more than the general clearance carries: the model reads it.
  for (; k < tokens.size(); ++k) {
    if (!names_nothing_after_clearance(tokens[k], own.words())) {
      return std::nullopt;
    }
  }
  if (place.empty()) {
    return std::nullopt;
  }
  return place;
}

bool reports_vacating(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardVacatingWords); }

bool names_special(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardSpecialWords); }

bool names_condition(const TokenList& tokens) noexcept { return any_token_in(tokens, kGuardConditionWords); }

bool reports_done(const TokenList& tokens) noexcept {
  return any_token_in(tokens, kGuardDoneWords) ||
         std::any_of(tokens.begin(), tokens.end(), [](std::string_view t) { return is_ready_word(t); });
}

}  // namespace avrel::llm::rules
