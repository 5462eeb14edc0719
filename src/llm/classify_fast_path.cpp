#include <avrel/llm/classify_fast_path.hpp>

#include <avrel/llm/classify_guards.hpp>
#include <avrel/llm/classify_operation.hpp>
#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/readback_values.hpp>
#include <avrel/llm/rules_callup.hpp>
#include <avrel/llm/rules_requested.hpp>
#include <avrel/llm/slots_readers.hpp>
#include <avrel/llm/words_tests.hpp>

#include <array>

namespace avrel::llm::rules {

namespace {

constexpr std::string_view CANCEL_WORDS[] = {"cancelo", "cancela",   "cancele",    "cancelar", "cancelen", "cancelamos",
                                             "cancel",  "canceling", "cancelling", "anulo",    "anular",   "anulamos"};
constexpr LabelledPhrase EMERGENCY_WORD_LABELS[] = {
    {"mayday", "emergency"},      {"emergencia", "emergency"}, {"emergency", "emergency"}, {"socorro", "emergency"},
    {"distress", "emergency"},    {"pan", "emergency"},        {"panpan", "emergency"},    {"urgencia", "emergency"},
    {"urgency", "emergency"},     {"prioridad", "emergency"},  {"priority", "emergency"},  {"aproximacion", "approach"},
    {"approach", "approach"},     {"solicitud", "request"},    {"pedido", "request"},      {"request", "request"},
    {"requerimiento", "request"},
};
constexpr Phrase FUEL_EMERGENCY_PHRASES[] = {"combustible de emergencia",
                                             "emergencia de combustible",
                                             "emergency fuel",
                                             "fuel emergency",
                                             "mayday combustible",
                                             "mayday fuel"};
constexpr Phrase REORIENTED_PHRASES[] = {"reorientado",
                                         "reorientada",
                                         "reorientados",
                                         "ya me ubique",
                                         "ya nos ubicamos",
                                         "ya estoy orientado",
                                         "recupere la orientacion",
                                         "reoriented",
                                         "i know my position",
                                         "we know our position",
                                         "position reestablished"};
constexpr Phrase LOST_PHRASES[] = {"desorientado",
                                   "desorientada",
                                   "desorientados",
                                   "estoy perdido",
                                   "estoy perdida",
                                   "estamos perdidos",
                                   "me perdi",
                                   "nos perdimos",
                                   "no se donde estoy",
                                   "no sabemos donde estamos",
                                   "no se mi posicion",
                                   "desconozco mi posicion",
                                   "desconocemos nuestra posicion",
                                   "posicion incierta",
                                   "extraviado",
                                   "extraviada",
                                   "i am lost",
                                   "i m lost",
                                   "we are lost",
                                   "we re lost",
                                   "unsure of position",
                                   "unsure of my position",
                                   "unsure of our position",
                                   "not sure of my position",
                                   "not sure of our position",
                                   "uncertain of position",
                                   "uncertain of my position",
                                   "disoriented",
                                   "disorientated"};
static_assert(std::size(LOST_PHRASES) == 29);
constexpr std::string_view LOST_WORDS[] = {"lost", "perdido", "perdida", "perdidos"};
constexpr std::string_view COMMUNICATION_WORDS[] = {
    "communication", "communications", "comms",        "comm",     "contact",     "radio",    "sight",
    "visual",        "engine",         "power",        "signal",   "transponder", "gps",      "contacto",
    "comunicacion",  "comunicaciones", "vista",        "visual",   "motor",       "potencia", "senal",
    "transpondedor", "radar",          "aproximacion", "frustrada"};
constexpr LabelledPhrase EMERGENCY_NATURE_PHRASES[] = {
    {"falla de motor", "engine_failure"},
    {"fallo de motor", "engine_failure"},
    {"perdida de motor", "engine_failure"},
    {"motor detenido", "engine_failure"},
    {"engine failure", "engine_failure"},
    {"humo", "smoke_fire"},
    {"fuego", "smoke_fire"},
    {"incendio", "smoke_fire"},
    {"smoke", "smoke_fire"},
    {"fire", "smoke_fire"},
    {"medica", "medical"},
    {"medico", "medical"},
    {"medical", "medical"},
    {"indispuesto", "medical"},
    {"indisposicion", "medical"},
    {"combustible", "fuel"},
    {"fuel", "fuel"},
    {"radio", "radio"},
    {"comunicacion", "radio"},
    {"falla parcial", "technical"},
    {"falla de", "technical"},
    {"failure", "technical"},
};
constexpr std::string_view DECLARE_WORDS[] = {"tengo",   "tenemos",  "declaro",   "declara",
                                              "declare", "declared", "declaring", "declaramos"};
constexpr Phrase GO_AROUND_PHRASES[] = {
    "ida al aire",  "pase de largo", "pasando de largo",       "motor y al aire",         "motor al aire", "go around",
    "going around", "goaround",      "aproximacion frustrada", "frustrando aproximacion", "frustramos"};
constexpr LabelledPhrase GO_AROUND_REASON_PHRASES[] = {
    {"cizalladura", "windshear"},
    {"cortante", "windshear"},
    {"windshear", "windshear"},
    {"wind shear", "windshear"},
    {"no estabilizado", "unstable"},
    {"no estabilizada", "unstable"},
    {"unstable", "unstable"},
    {"unstabilised", "unstable"},
    {"unstabilized", "unstable"},
    {"pista ocupada", "runway_occupied"},
    {"runway occupied", "runway_occupied"},
    {"transito", "traffic"},
    {"trafico", "traffic"},
    {"traffic", "traffic"},
};
constexpr Phrase PRIORITY_PHRASES[] = {
    "prioridad de aterrizaje",           "prioridad para aterrizar", "solicitamos prioridad", "solicito prioridad",
    "reiteramos solicitud de prioridad", "request priority",         "requesting priority",   "priority landing"};
constexpr LabelledPhrase PRIORITY_REASON_PHRASES[] = {
    {"medica", "medical"},    {"medical", "medical"},     {"pasajero", "passenger"}, {"passenger", "passenger"},
    {"combustible", "fuel"},  {"fuel", "fuel"},           {"falla", "technical"},    {"indicacion", "technical"},
    {"tecnica", "technical"}, {"technical", "technical"}, {"failure", "technical"},  {"demora", "schedule"},
    {"retraso", "schedule"},  {"horario", "schedule"},    {"delay", "schedule"},     {"late", "schedule"},
};
constexpr Phrase RADIO_CHECK_PHRASES[] = {"radio check", "prueba de radio", "me escucha",  "me escuchan",
                                          "me copia",    "me copian",       "me recibe",   "me recibes",
                                          "me oye",      "how do you read", "do you read", "read you"};
constexpr Phrase STOP_AND_GO_PHRASES[] = {"parada y despegue", "parada y motor", "parar y despegar",
                                          "parada y salida",   "stop and go",    "stop n go"};
constexpr Phrase TOUCH_AND_GO_PHRASES[] = {"toque y motor",    "toque motor",    "togui motor",  "togi motor",
                                           "toque y despegue", "toque y vuelta", "touch and go", "touch n go"};
constexpr Phrase PROCEDURE_PHRASES[] = {"en que radial",
                                        "por que radial",
                                        "cual radial",
                                        "que radial ingreso",
                                        "que radial salgo",
                                        "radial de ingreso",
                                        "radial de salida",
                                        "instrucciones de ingreso",
                                        "instrucciones de salida",
                                        "instrucciones de aproximacion",
                                        "solicito procedimiento",
                                        "which radial",
                                        "what radial",
                                        "arrival instructions",
                                        "departure instructions",
                                        "joining instructions"};
constexpr Phrase DESTINATION_PHRASES[] = {"posterior",     "con destino", "rumbo a",   "en transito",
                                          "proceeding to", "en route to", "enroute to"};
constexpr Phrase LEVEL_CHANGE_PHRASES[] = {
    "solicito ascender", "solicito ascenso",  "solicito descender",  "solicito descenso", "solicito cambio de nivel",
    "solicito nivel",    "autoriza ascender", "autoriza descender",  "quiero ascender",   "quiero descender",
    "request climb",     "request descent",   "request level change"};
constexpr Phrase VACATED_PHRASES[] = {"pista libre",         "libre de pista", "ya aterrizo",    "ya esta aterrizado",
                                      "esta aterrizado",     "en superficie",  "runway vacated", "vacated the runway",
                                      "clear of the runway", "off the runway"};
constexpr Phrase INSTRUCTIONS_PHRASES[] = {"necesita instrucciones", "necesito instrucciones", "solicita instrucciones",
                                           "solicito instrucciones", "request instructions",   "need instructions",
                                           "que hago ahora",         "what do i do now"};
constexpr Phrase FREQUENCY_CHANGE_PHRASES[] = {
    "hasta la vuelta",      "hasta luego",           "hasta la proxima",    "nos vemos",
    "buen dia y gracias",   "libero frecuencia",     "libera frecuencia",   "liberando frecuencia",
    "libero la frecuencia", "dejo frecuencia",       "abandono frecuencia", "cambio de frecuencia",
    "frequency change",     "leaving the frequency", "leaving frequency",   "clearing the frequency",
    "off frequency"};
constexpr Phrase TRAFFIC_INFORMATION_PHRASES[] = {"informacion de transito",
                                                  "informacion de trafico",
                                                  "traffic information",
                                                  "traffic advisory",
                                                  "hay trafico",
                                                  "algun trafico",
                                                  "any traffic"};
constexpr std::string_view CONNECTIVE_WORDS[] = {"then",    "also",    "while",   "luego",    "porque",
                                                 "because", "despues", "tambien", "entonces", "mientras"};
constexpr LabelledPhrase CIRCUIT_LEG_PHRASES[] = {
    {"para basica", "base"},
    {"para base", "base"},
    {"para final", "final"},
    {"en tramo con el viento", "downwind"},
    {"en inicial", "downwind"},
    {"viento a favor", "downwind"},
    {"a favor del viento", "downwind"},
    {"al favor del viento", "downwind"},
    {"en viento en cola", "downwind"},
    {"en tramo basico", "base"},
    {"en basica", "base"},
    {"en base", "base"},
    {"en corta final", "final"},
    {"en final", "final"},
    {"downwind", "downwind"},
    {"base", "base"},
    {"final", "final"},
};

// Words that make a circuit leg a read-back or a promise rather than a report.
constexpr std::string_view CIRCUIT_REPORT_VETOES[] = {"will",         "join",      "numero",    "number",
                                                      "report",       "notifico",  "incorporo", "colaciono",
                                                      "notificare",   "autorizado", "incorporando", "cleared",
                                                      "wilco"};
// The words of a circuit leg, also where the leg table's phrases do not stand
// ("tramo con el viento pista 05").
constexpr std::string_view CIRCUIT_LEG_WORDS[] = {"downwind", "base",   "final",    "basica",  "básica",
                                                  "tramo",    "viento", "inicial", "crosswind", "upwind"};

bool pair_present(const TokenList& tokens, std::string_view first, std::string_view second) noexcept {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == first && tokens[i + 1] == second) {
      return true;
    }
  }
  return false;
}

// The tables keep the sizes they are defined with.
static_assert(std::size(CANCEL_WORDS) == 12);
static_assert(std::size(EMERGENCY_WORD_LABELS) == 17);
static_assert(std::size(FUEL_EMERGENCY_PHRASES) == 6);
static_assert(std::size(REORIENTED_PHRASES) == 11);
static_assert(std::size(LOST_PHRASES) == 29);
static_assert(std::size(COMMUNICATION_WORDS) == 25);
static_assert(std::size(EMERGENCY_NATURE_PHRASES) == 22);
static_assert(std::size(DECLARE_WORDS) == 8);
static_assert(std::size(GO_AROUND_PHRASES) == 11);
static_assert(std::size(GO_AROUND_REASON_PHRASES) == 14);
static_assert(std::size(PRIORITY_PHRASES) == 8);
static_assert(std::size(PRIORITY_REASON_PHRASES) == 16);
static_assert(std::size(RADIO_CHECK_PHRASES) == 12);
static_assert(std::size(STOP_AND_GO_PHRASES) == 6);
static_assert(std::size(TOUCH_AND_GO_PHRASES) == 8);
static_assert(std::size(PROCEDURE_PHRASES) == 16);
static_assert(std::size(DESTINATION_PHRASES) == 7);
static_assert(std::size(LEVEL_CHANGE_PHRASES) == 13);
static_assert(std::size(VACATED_PHRASES) == 10);
static_assert(std::size(INSTRUCTIONS_PHRASES) == 8);
static_assert(std::size(FREQUENCY_CHANGE_PHRASES) == 17);
static_assert(std::size(TRAFFIC_INFORMATION_PHRASES) == 7);
static_assert(std::size(CONNECTIVE_WORDS) == 10);
static_assert(std::size(CIRCUIT_LEG_PHRASES) == 17);

// "Level 5000", "nivelado a 3000 pies", "level three thousand": a level reached
// after a level instruction, with its figure; "level off" is the manoeuvre.
bool level_with_figure(const TokenList& tokens) {
  if (altitude_after(tokens, 0)) {
    return true;
  }
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] == "level" && tokens[i + 1] != "off") {
      return true;
    }
  }
  return false;
}

}  // namespace

bool says_not_ready(const TokenList& tokens) noexcept {
  return pair_present(tokens, "sin", "condiciones") || pair_present(tokens, "no", "listo") ||
         phrase_present("no estamos listos", tokens) || pair_present(tokens, "not", "ready") ||
         phrase_present("no en condiciones", tokens);
}

bool asks_landing(const TokenList& tokens) noexcept {
  static constexpr std::string_view kLanded[] = {"cleared", "aterrizo", "autorizado", "autorizada", "aterrizado"};
  static constexpr std::string_view kLanding[] = {"aterrizando", "aterrizamos", "aterriza"};
  if (any_token_in(tokens, kLanded)) {
    return false;
  }
  return any_token_in(tokens, kLanding) || pair_present(tokens, "aterrizaje", "completo") ||
         pair_present(tokens, "parada", "completa") || pair_present(tokens, "full", "stop");
}

std::optional<std::string_view> circuit_position(const TokenList& tokens) noexcept {
  if (any_token_in(tokens, CIRCUIT_REPORT_VETOES)) {
    return std::nullopt;
  }
  return labelled_lookup(CIRCUIT_LEG_PHRASES, tokens);
}

std::optional<Intent> classify_fast_path(std::string_view transcript, bool spanish,
                                         std::optional<std::string_view> callsign) {
  const TokenList tokens = tokenize_transmission(transcript);
  if (tokens.empty()) {
    return std::nullopt;
  }
  const OptText cs = callsign ? OptText(rule_text(*callsign)) : std::nullopt;
  const auto yes_no = [](bool value) { return BoolSlot{value, kRuleConfidence}; };

  // 2. Cancel, unless it is a flight plan being cancelled.
  if ((any_token_in(tokens, CANCEL_WORDS) || pair_present(tokens, "sin", "efecto") ||
       pair_present(tokens, "emergency", "over")) &&
      !phrase_present("plan de vuelo", tokens) && !phrase_present("flight plan", tokens)) {
    return Intent(Cancel{cs, category_by_phrase(tokens, EMERGENCY_WORD_LABELS)});
  }
  // 3. to 8. Emergencies and fuel.
  if (contains_any_phrase(FUEL_EMERGENCY_PHRASES, tokens)) {
    return Intent(Fuel{cs, yes_no(true), std::nullopt});
  }
  if (contains_any_phrase(REORIENTED_PHRASES, tokens)) {
    return Intent(ReportLost{cs, std::nullopt, yes_no(true)});
  }
  const OptText nature = category_by_phrase(tokens, EMERGENCY_NATURE_PHRASES);
  const bool mayday = has_word(tokens, "mayday");
  const bool lost_phrase = contains_any_phrase(LOST_PHRASES, tokens);
  const bool lost = lost_phrase || (any_token_in(tokens, LOST_WORDS) && !any_token_in(tokens, COMMUNICATION_WORDS));
  if (lost && !nature) {
    // "cizalladura en final, perdida de 15 nudos" loses speed, not the way.
    if (!lost_phrase && names_hazard(tokens)) {
      return std::nullopt;
    }
    return Intent(ReportLost{cs, yes_no(mayday), std::nullopt});
  }
  if ((has_word(tokens, "panpan") || pair_present(tokens, "pan", "pan") || has_word(tokens, "urgencia")) && !mayday) {
    return Intent(Urgency{cs, nature});
  }
  if (mayday ||
      (any_token_in(tokens, DECLARE_WORDS) && (has_word(tokens, "emergency") || has_word(tokens, "emergencia")))) {
    return Intent(Emergency{cs, nature});
  }
  if (pair_present(tokens, "combustible", "minimo") || pair_present(tokens, "minimum", "fuel") ||
      pair_present(tokens, "min", "fuel")) {
    return Intent(Fuel{cs, yes_no(false), std::nullopt});
  }
  // 9. and 10.
  if (contains_any_phrase(GO_AROUND_PHRASES, tokens)) {
    return Intent(GoAround{cs, category_by_phrase(tokens, GO_AROUND_REASON_PHRASES)});
  }
  if (contains_any_phrase(PRIORITY_PHRASES, tokens)) {
    return Intent(RequestPriority{cs, category_by_phrase(tokens, PRIORITY_REASON_PHRASES)});
  }
  // 11. A manoeuvre report; "established" on a radial is a position call instead.
  if (const auto report = manoeuvre_report(tokens, transcript)) {
    if (!(*report == "established" && radial_slot(tokens))) {
      // Not a manoeuvre: "de-icing complete", an approach clearance read back
      // ("cleared ILS ... until established"), a level with its altitude
      // ("level 5000" answers a level instruction).
      if (names_deicing(tokens) || says_approved(tokens) || names_condition(tokens) ||
          (*report == "level" && level_with_figure(tokens))) {
        return std::nullopt;
      }
      return Intent(ReportManoeuvre{cs, rule_text(*report)});
    }
  }
  // 12. to 18. Decided before any question test.
  if (contains_any_phrase(RADIO_CHECK_PHRASES, tokens)) {
    // "I read you loud and clear" answers a radio check.
    if (answers_readability(tokens)) {
      return std::nullopt;
    }
    return Intent(RadioCheck{cs});
  }
  if (auto contact = initial_contact(tokens, callsign, cs)) {
    // "Torre 118 1, buen día y gracias" takes leave of the station.
    if (says_farewell(tokens) || contains_any_phrase(FREQUENCY_CHANGE_PHRASES, tokens)) {
      return std::nullopt;
    }
    return contact;
  }
  if (asks_squawk(tokens, transcript)) {
    return Intent(RequestSquawk{cs});
  }
  if (!has_word(tokens, "cleared") && !has_word(tokens, "autorizado") && !has_word(tokens, "autorizada")) {
    if (contains_any_phrase(STOP_AND_GO_PHRASES, tokens)) {
      return Intent(RequestTouchAndGo{cs, true});
    }
    if (contains_any_phrase(TOUCH_AND_GO_PHRASES, tokens)) {
      return Intent(RequestTouchAndGo{cs, false});
    }
  }
  if (asks_landing(tokens)) {
    return Intent(RequestLanding{cs, runway_slot(tokens, spanish)});
  }
  if (says_not_ready(tokens)) {
    return Intent(ReportPosition{cs, rule_text("holding_point")});
  }
  if (contains_any_phrase(PROCEDURE_PHRASES, tokens)) {
    return Intent(RequestProcedure{cs});
  }
  // 19. Operation calls.
  if (OperationVerdict operation = judge_operation(tokens, transcript, spanish, cs); operation.declined) {
    return std::nullopt;
  } else if (operation.intent) {
    return std::move(operation.intent);
  }
  // 20. to 26.
  if (const PhraseEnd arrival = find_phrase_end(ARRIVAL_INTENTION_PHRASES, tokens);
      arrival.found && !contains_any_phrase(DESTINATION_PHRASES, tokens)) {
    return Intent(RequestLanding{cs, runway_after_phrase(runway_slot(tokens, spanish), tokens, arrival.end, spanish)});
  }
  if (const PhraseEnd level = find_phrase_end(LEVEL_CHANGE_PHRASES, tokens); level.found) {
    return Intent(RequestLevelChange{cs, altitude_after(tokens, level.end)});
  }
  if (contains_any_phrase(VACATED_PHRASES, tokens)) {
    return Intent(ReportVacated{cs});
  }
  if (contains_any_phrase(INSTRUCTIONS_PHRASES, tokens)) {
    return Intent(RequestInstructions{cs});
  }
  if (contains_any_phrase(FREQUENCY_CHANGE_PHRASES, tokens)) {
    // "Contacto torre 118.1, hasta luego" reads a new frequency back.
    if (names_frequency_figure(tokens)) {
      return std::nullopt;
    }
    return Intent(FrequencyChange{cs, std::nullopt});
  }
  if (is_acknowledgement(tokens, callsign)) {
    return Intent(Acknowledge{cs});
  }
  if (contains_any_phrase(TRAFFIC_INFORMATION_PHRASES, tokens)) {
    return Intent(RequestTraffic{cs});
  }
  // 27. to 31. Questions, frequencies and long or compound requests go to the model.
  if (is_question(transcript, tokens) || mentions_frequency(tokens)) {
    return std::nullopt;
  }
  const bool promise = promises_ready_call(tokens);
  const bool asks = has_request_word(tokens, promise) || (says_ready_for_departure(tokens) && !promise);
  if (asks && (tokens.size() > 24 || any_token_in(tokens, CONNECTIVE_WORDS))) {
    return std::nullopt;
  }
  const RequestedKinds kinds = requested_kinds(tokens, asks);
  static constexpr std::string_view kAnd[] = {"y", "e", "and"};
  if (kinds.size() > 1 && any_token_in(tokens, kAnd)) {
    return std::nullopt;
  }
  // The kinds listed do not say all the call asks, or say it of other words.
  if (!kinds.empty() &&
      (promises_later_call(tokens)  // "vuelvo a llamar para puesta en marcha"
       || names_special(tokens)     // "special V F R departure"
       || (joins_requests(tokens) && (names_squawk(tokens) || has_word(tokens, "push")))  // "taxi and a code"
       || (kinds.contains(IntentKind::request_taxi) && !asks &&
           (names_taxi_route(tokens)            // "rodaje pista 23 por alfa", read back
            || runway_slot(tokens, spanish)))   // "rodaje a pista 13", read back
       )) {
    return std::nullopt;
  }
  if (kinds.contains(IntentKind::say_again)) {
    return Intent(SayAgain{cs});
  }
  if (kinds.contains(IntentKind::request_landing)) {
    // "Traffic is in sight": in sight is a landing request only of the field.
    if ((phrase_present("a la vista", tokens) || phrase_present("in sight", tokens)) && !names_field(tokens)) {
      return std::nullopt;
    }
    return Intent(RequestLanding{cs, runway_slot(tokens, spanish)});
  }
  if (kinds.contains(IntentKind::request_takeoff)) {
    // "Request departure clearance": a clearance, not the take-off.
    if (asks_departure_clearance(tokens) && !says_ready_for_departure(tokens)) {
      return std::nullopt;
    }
    return Intent(RequestTakeoff{cs, runway_slot(tokens, spanish)});
  }
  if (kinds.contains(IntentKind::request_join)) {
    return Intent(RequestJoin{cs, runway_slot(tokens, spanish), category_by_phrase(tokens, CIRCUIT_ENTRY_PHRASES)});
  }
  if (kinds.contains(IntentKind::request_taxi)) {
    return Intent(RequestTaxi{cs, runway_slot(tokens, spanish)});
  }
  if (kinds.contains(IntentKind::request_startup)) {
    return Intent(RequestStartup{cs});
  }
  if (kinds.contains(IntentKind::request_clearance)) {
    // A place asked for is the clearance's destination.
    if (auto destination = clearance_destination(tokens, callsign.value_or(std::string_view()))) {
      return Intent(RequestClearance{cs, rule_text(*destination)});
    }
    // A zone or class transit, a further clearance, or words about the
    // destination the general kind would drop.
    if (asks_specific_clearance(tokens)) {
      return std::nullopt;
    }
    return Intent(RequestClearance{cs, std::nullopt});
  }
  if (kinds.size() == 1 && kinds[0] == IntentKind::request_atis) {
    return Intent(RequestAtis{cs});
  }
  if (asks) {
    return std::nullopt;
  }
  // 32. and 33.
  if (const auto leg = circuit_position(tokens)) {
    return Intent(ReportPosition{cs, rule_text(*leg)});
  }
  // A runway exit or a circuit leg the leg table does not hold is reported
  // with its runway: no read-back.
  if (reports_vacating(tokens) ||
      (any_token_in(tokens, CIRCUIT_LEG_WORDS) && !any_token_in(tokens, CIRCUIT_REPORT_VETOES))) {
    return std::nullopt;
  }
  if (auto elements = readback_elements(tokens, spanish, callsign.value_or(std::string_view()))) {
    return Intent(Readback{cs, std::move(*elements)});
  }
  return std::nullopt;
}

}  // namespace avrel::llm::rules
