#include <avrel/llm/rules_requested.hpp>

#include <avrel/llm/rules_callup.hpp>
#include <avrel/llm/slots_readers.hpp>
#include <avrel/llm/words_tests.hpp>

namespace avrel::llm::rules {

namespace {

constexpr std::string_view kTaxiWords[] = {"rodaje", "rodar", "taxi"};
constexpr Phrase kTransitClearance[] = {"permiso de transito", "autorizacion de transito", "pedido de transito"};
constexpr std::string_view kTakeoffWords[] = {"takeoff", "despegue", "despegar"};
constexpr std::string_view kDepartureWords[] = {"salir", "depart", "salida", "departure"};
constexpr std::string_view kCopyWords[] = {"copiamos", "copiar", "copio", "copia"};
constexpr std::string_view RECEIPT_TOKENS[] = {"have",    "copio",    "tengo",    "copiado", "copiada",
                                              "tenemos", "copiamos", "recibido", "recibida"};
constexpr Phrase kTaxiPhrases[] = {"para rodar",
                                   "rodar a",
                                   "rodar al",
                                   "rodar hasta",
                                   "condiciones de rodar",
                                   "rodaje a plataforma",
                                   "rodaje a la plataforma",
                                   "rodaje al hangar"};
constexpr Phrase kTaxiToRunwayPhrases[] = {"rodaje para pista", "rodaje a pista", "rodaje pista"};
constexpr std::string_view kStartupWords[] = {"start", "arranque", "startup"};
constexpr std::string_view kJoinWords[] = {"circuit",  "pattern",      "trafico",
                                           "circuito", "incorporarme", "incorporacion"};
constexpr std::string_view kLandingWords[] = {"land", "landing", "aterrizar", "aterrizaje"};
// With the accent too, as recognition writes it.
constexpr Phrase kClearancePhrases[] = {"vuelo ifr",         "plan ifr",           "ifr flight",
                                        "ifr clearance",     "autorizacion ifr",   "autorizacion de ruta",
                                        "autorización ifr",  "autorización de ruta", "listo para copiar",
                                        "listos para copiar"};
constexpr std::string_view kAtisWords[] = {"atis", "meteo", "tiempo", "weather"};

// The tables keep the sizes they are defined with.
static_assert(std::size(RECEIPT_TOKENS) == 9);

}  // namespace

RequestedKinds requested_kinds(const TokenList& call, bool asks) noexcept {
  RequestedKinds kinds;
  if (call.empty()) {
    return kinds;
  }
  // The station named at the head asks for nothing: "Rodaje, LV-ABC,
  // solicito puesta en marcha" is no taxi request, "Paine Clearance, N172SP,
  // request squawk" no clearance request.
  TokenList after_station;
  const std::size_t lead = station_lead_end(call);
  for (std::size_t i = lead; lead > 0 && i < call.size(); ++i) {
    after_station.push_back(call[i]);
  }
  const TokenList& tokens = lead > 0 ? after_station : call;
  const bool taxi_word = any_token_in(tokens, kTaxiWords);
  const bool promise = promises_ready_call(tokens);
  const bool ready = says_ready_for_departure(tokens);
  const bool transit = contains_any_phrase(kTransitClearance, tokens);
  const bool takeoff_word = any_token_in(tokens, kTakeoffWords) || phrase_present("take off", tokens);
  const bool departure_word = any_token_in(tokens, kDepartureWords);
  const bool copy_word = any_token_in(tokens, kCopyWords);
  const bool receipt = any_token_in(tokens, RECEIPT_TOKENS);

  if (asks_repeat_words(tokens)) {
    kinds.add(IntentKind::say_again);
  }

  if (taxi_word && asks) {
    kinds.add(IntentKind::request_taxi);
  } else {
    if (!promise && contains_any_phrase(kTaxiPhrases, tokens)) {
      kinds.add(IntentKind::request_taxi);
    }
    if (!kinds.contains(IntentKind::request_taxi) && contains_any_phrase(kTaxiToRunwayPhrases, tokens)) {
      kinds.add(IntentKind::request_taxi);
    }
  }

  if (asks && (any_token_in(tokens, kStartupWords) || phrase_present("puesta en marcha", tokens))) {
    kinds.add(IntentKind::request_startup);
  } else if (phrase_present("para puesta en marcha", tokens) && !promise) {
    kinds.add(IntentKind::request_startup);
  }

  if (asks && takeoff_word) {
    if (!transit) {
      kinds.add(IntentKind::request_takeoff);
    }
  } else if (asks && departure_word) {
    if (!transit && !(taxi_word && !ready)) {
      kinds.add(IntentKind::request_takeoff);
    }
  } else if (ready && !transit) {
    kinds.add(IntentKind::request_takeoff);
  }

  if (any_token_in(tokens, kJoinWords) && !taxi_word) {
    kinds.add(IntentKind::request_join);
  }

  if (asks && (any_token_in(tokens, kLandingWords) || phrase_present("full stop", tokens))) {
    kinds.add(IntentKind::request_landing);
  } else if (phrase_present("a la vista", tokens) || phrase_present("in sight", tokens)) {
    kinds.add(IntentKind::request_landing);
  }

  const bool clearance_trigger =
      has_word(tokens, "clearance") || transit || contains_any_phrase(kClearancePhrases, tokens);
  const bool clearance_condition = copy_word || asks || transit || ready;
  if ((clearance_trigger || phrase_present("ready to copy", tokens)) && clearance_condition) {
    kinds.add(IntentKind::request_clearance);
  }

  const bool atis_word = any_token_in(tokens, kAtisWords) || phrase_present("condiciones actuales", tokens) ||
                         phrase_present("current conditions", tokens);
  if (atis_word) {
    if (asks && !receipt) {
      kinds.add(IntentKind::request_atis);
    }
  } else if (names_atis_information(tokens)) {
    if (asks && !receipt && !phrase_present("informacion de transito", tokens)) {
      kinds.add(IntentKind::request_atis);
    }
  }
  if (!kinds.contains(IntentKind::request_atis) && tokens.size() == 1 &&
      (tokens[0] == "atis" || tokens[0] == "informacion")) {
    kinds.add(IntentKind::request_atis);
  }
  return kinds;
}

}  // namespace avrel::llm::rules
