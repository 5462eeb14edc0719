/*
 * Turns the tokens of one radio call, in Spanish or English, into an intent by running a fixed
 * cascade of phrase and word rules over the tables below. judge_operation tries the rules from top
 * to bottom and the first that matches returns, so their order decides between calls that share
 * words. Its verdict is an intent, an empty result where no rule settles the call, or a decline
 * where the words belong to a rule that must not answer them. The slot helpers pick directions,
 * clock positions and QNH figures out of the same tokens, and no state is kept between calls.
 */
#include <avrel/llm/classify_operation.hpp>

#include <avrel/llm/classify_guards.hpp>

#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/readback_values.hpp>
#include <avrel/llm/slots_readers.hpp>
#include <avrel/llm/words_tests.hpp>

#include <algorithm>
#include <array>

namespace avrel::llm::rules {

namespace {

// Tested before the in-sight table, because "no tengo el transito" contains that table's row
// "tengo el transito": in the other order a pilot without contact would be recorded as having the
// traffic in sight.
constexpr Phrase TRAFFIC_NOT_IN_SIGHT_PHRASES[] = {
    "negativo contacto",    "negativo transito",      "negativo trafico",    "no tengo transito",
    "no tengo el transito", "no tengo trafico",       "no tengo el trafico", "buscando transito",
    "buscando trafico",     "buscando el transito",   "negative contact",    "traffic not in sight",
    "looking for traffic",  "looking for the traffic"};
constexpr Phrase TRAFFIC_IN_SIGHT_PHRASES[] = {
    "transito a la vista", "trafico a la vista", "transito militar a la vista", "tengo el transito", "tengo el trafico",
    "traffic in sight",    "have the traffic",   "contact with traffic"};
constexpr Phrase LEAVING_ZONE_PHRASES[] = {
    "abandonando su zona", "abandonando la zona",      "abandonando zona",           "abandonando su atz",
    "abandonando el ctr",  "saliendo de su zona",      "saliendo de la zona",        "leaving your zone",
    "leaving the zone",    "leaving the control zone", "leaving controlled airspace"};
// Short rows such as "a 180" or "mismo curso" can also occur in a plain statement. They count only
// behind the permission gate in judge_operation, so a call that neither asks nor names a
// permission does not become a reversal through them.
constexpr Phrase COURSE_REVERSAL_PHRASES[] = {"inversion de curso",
                                              "inversion por",
                                              "maniobra de inversion",
                                              "invertir curso",
                                              "invertir el curso",
                                              "curso inverso",
                                              "mismo curso",
                                              "virar 180",
                                              "realizar 180",
                                              "hacer 180",
                                              "un 180",
                                              "virar ciento ochenta",
                                              "realizar ciento ochenta",
                                              "course reversal",
                                              "reverse course",
                                              "reversing course",
                                              "a 180",
                                              "one eighty"};
constexpr Phrase PUSHBACK_PHRASES[] = {"pushback", "push back", "empuje", "remolque", "powerback", "power back"};
constexpr Phrase DEICING_PHRASES[] = {"deshielo", "antihielo", "deicing", "de icing", "descongelamiento"};
constexpr Phrase AGAIN_PHRASES[] = {"nuevamente", "reingreso", "otra vez", "holdover", "vencimiento", "again"};
constexpr Phrase HOLDING_SHORT_PHRASES[] = {
    "mantenemos fuera",          "mantengo fuera",          "manteniendo fuera",
    "mantenemos posicion corta", "mantengo posicion corta", "manteniendo posicion corta",
    "mantenemos corto",          "manteniendo corto",       "holding short"};
constexpr Phrase FLIGHT_PLAN_PHRASES[] = {"plan de vuelo", "flight plan"};

// Maps heard words of either language to an action label. judge_operation compares "amend" by its
// text and returns no intent for it, so a renamed label must be changed there too.
constexpr LabelledPhrase FLIGHT_PLAN_ACTION_PHRASES[] = {
    {"cerrar", "close"},
    {"cierre", "close"},
    {"cerramos", "close"},
    {"cierro", "close"},
    {"close", "close"},
    {"closing", "close"},
    {"modificar", "amend"},
    {"modificacion", "amend"},
    {"cambio de alternativa", "amend"},
    {"cambio de destino", "amend"},
    {"amend", "amend"},
    {"change", "amend"},
    {"confirmo", "confirm"},
    {"confirmamos", "confirm"},
    {"presentado", "confirm"},
    {"filed", "confirm"},
    {"confirm", "confirm"},
    {"presentar", "file"},
    {"file", "file"},
    {"copiar", "file"},
};
constexpr LabelledPhrase APPROACH_TYPE_PHRASES[] = {
    {"ils", "ils"},   {"i l s", "ils"}, {"localizador", "loc"}, {"localizer", "loc"},
    {"rnav", "rnav"}, {"rnp", "rnav"},  {"gps", "rnav"},        {"gnss", "rnav"},
    {"vor", "vor"},   {"ndb", "ndb"},   {"visual", "visual"},
};
// judge_operation compares the labels "metar" and "qnh" by text: "metar", which volmet shares,
// ends with no intent, and "qnh" brings in the tests on figures and settings.
constexpr LabelledPhrase WEATHER_ITEM_PHRASES[] = {
    {"volmet", "metar"},
    {"metar", "metar"},
    {"estado de pista", "runway_condition"},
    {"estado de la pista", "runway_condition"},
    {"runway condition", "runway_condition"},
    {"accion de frenado", "runway_condition"},
    {"braking action", "runway_condition"},
    {"viento actual", "wind"},
    {"viento en superficie", "wind"},
    {"current wind", "wind"},
    {"surface wind", "wind"},
    {"qnh", "qnh"},
    {"ajuste altimetrico", "qnh"},
    {"altimeter setting", "qnh"},
    {"altimeter", "qnh"},
    {"altimetro", "qnh"},
};
constexpr LabelledPhrase ACTIVITY_PHRASES[] = {
    {"paracaidista", "parachute"},
    {"paracaidistas", "parachute"},
    {"paracaidismo", "parachute"},
    {"parachute", "parachute"},
    {"zona restringida", "restricted"},
    {"area restringida", "restricted"},
    {"zona peligrosa", "restricted"},
    {"zona prohibida", "restricted"},
    {"restricted area", "restricted"},
    {"danger area", "restricted"},
    {"transito militar", "military"},
    {"actividad militar", "military"},
    {"military", "military"},
    {"planeadores", "gliders"},
    {"vuelo a vela", "gliders"},
    {"gliders", "gliders"},
    {"gliding", "gliders"},
};
constexpr LabelledPhrase HAZARD_PHRASES[] = {
    {"turbulencia", "turbulence"},
    {"turbulence", "turbulence"},
    {"cizalladura", "windshear"},
    {"cortante de viento", "windshear"},
    {"windshear", "windshear"},
    {"wind shear", "windshear"},
    {"aves", "birds"},
    {"pajaros", "birds"},
    {"fauna", "birds"},
    {"birds", "birds"},
    {"bird", "birds"},
    {"engelamiento", "icing"},
    {"icing", "icing"},
};
// Rows are searched from the top and the first one found wins, so "turbulencia leve a moderada" is
// recorded as light. Each phrase must be a single word, because has_word looks for it among single
// tokens.
constexpr LabelledPhrase SEVERITY_WORDS[] = {
    {"leve", "light"},        {"ligera", "light"},  {"light", "light"},   {"moderada", "moderate"},
    {"moderate", "moderate"}, {"severa", "severe"}, {"fuerte", "severe"}, {"severe", "severe"},
};

constexpr std::string_view RADIAL_POSITION_WORDS[] = {
    "alejando",     "alejandonos", "alejandome",  "alejamiento",  "acercando", "acercandonos",
    "acercamiento", "aproximando", "establecido", "establecidos", "outbound",  "inbound",
    "established",  "afuera",      "millas",      "dme",          "miles"};
constexpr std::string_view PERMISSION_WORDS[] = {"permiso",   "approve",   "autoriza",   "requiere",   "approval",
                                                 "autorizan", "clearance", "autorizado", "requerimos", "autorizacion"};
constexpr std::string_view PROMISE_WORDS[] = {"will",       "wilco",       "continuo",     "notifico",
                                              "notificare", "continuamos", "notificaremos"};
constexpr std::string_view ENTRY_WORDS[] = {"enter",   "entry",    "entrar",   "ingreso",
                                            "entrada", "ingresar", "entramos", "ingresamos"};
constexpr std::string_view CROSSING_WORDS[] = {"cruce",     "cross",     "cruzar",     "transit",   "crossing",
                                               "atravesar", "transitar", "sobrevolar", "sobrevuelo"};
constexpr std::string_view ZONE_WORDS[] = {"atz", "ctr", "cta", "zona", "zone"};
constexpr std::string_view PLAN_DETAIL_WORDS[] = {"pob",       "bordo",       "souls",      "abordo",
                                                  "destino",   "estimada",    "autonomia",  "alternate",
                                                  "endurance", "alternativa", "destination"};
constexpr std::string_view CONFIRM_WORDS[] = {"confirm", "confirmo", "verifico", "confirmamos"};
constexpr std::string_view SETTING_WORDS[] = {"set",      "ajusto",   "setting",   "ajustado",
                                              "estandar", "standard", "ajustamos", "ajustando"};
constexpr std::string_view RECEIPT_WORDS[] = {"have",    "copio",    "tengo",    "copiado", "copiada",
                                              "tenemos", "copiamos", "recibido", "recibida"};
constexpr std::string_view NEED_WORDS[] = {
    "necesito", "necesitamos", "need",   "say",      "da",      "das",      "dan",       "dame",    "deme",
    "danos",    "denos",       "pasame", "paseme",   "pasanos", "indique",  "indiqueme", "informe", "provee",
    "provea",   "proveame",    "repita", "repitame", "repetir", "confirme", "confirm"};
constexpr std::string_view REPORTING_WORDS[] = {
    "reportamos",  "reporto",      "informamos", "informo", "presencia", "encontramos", "reporting", "report",
    "encountered", "experiencing", "moderada",   "severa",  "leve",      "moderate",    "severe",    "light"};
constexpr std::string_view DEVIATION_WORDS[] = {"desvio", "desviar", "deviate", "deviation", "desviacion"};
constexpr std::string_view LEVEL_REPORT_WORDS[] = {"reached",    "reaching",    "alcanzado",  "alcanzamos",
                                                   "alcanzando", "manteniendo", "maintaining"};
constexpr std::string_view kAltitudeUnitWords[] = {"ft", "nivel", "level", "pies", "feet"};
constexpr std::string_view kRunwayWords[] = {"rwy", "pista", "runway"};
constexpr std::string_view kRouteTaxiWords[] = {"taxi", "rodaje", "rodar", "rodando"};

// Returns the position of the first token found in words, or tokens.size() when there is none. The
// zone and QNH lookups in judge_operation compare the result with the size before they go on.
std::size_t first_index_of(const TokenList& tokens, WordList words) noexcept {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (token_in(words, tokens[i])) {
      return i;
    }
  }
  return tokens.size();
}


// The tables keep the sizes they are defined with.
static_assert(std::size(TRAFFIC_NOT_IN_SIGHT_PHRASES) == 14);
static_assert(std::size(TRAFFIC_IN_SIGHT_PHRASES) == 8);
static_assert(std::size(LEAVING_ZONE_PHRASES) == 11);
static_assert(std::size(COURSE_REVERSAL_PHRASES) == 18);
static_assert(std::size(PUSHBACK_PHRASES) == 6);
static_assert(std::size(DEICING_PHRASES) == 5);
static_assert(std::size(AGAIN_PHRASES) == 6);
static_assert(std::size(HOLDING_SHORT_PHRASES) == 9);
static_assert(std::size(FLIGHT_PLAN_PHRASES) == 2);
static_assert(std::size(FLIGHT_PLAN_ACTION_PHRASES) == 20);
static_assert(std::size(APPROACH_TYPE_PHRASES) == 11);
static_assert(std::size(WEATHER_ITEM_PHRASES) == 16);
static_assert(std::size(ACTIVITY_PHRASES) == 17);
static_assert(std::size(HAZARD_PHRASES) == 13);
static_assert(std::size(SEVERITY_WORDS) == 8);
static_assert(std::size(RADIAL_POSITION_WORDS) == 17);
static_assert(std::size(NEED_WORDS) == 25);
static_assert(std::size(REPORTING_WORDS) == 16);
static_assert(std::size(PERMISSION_WORDS) == 10);
static_assert(std::size(PROMISE_WORDS) == 7);
static_assert(std::size(ENTRY_WORDS) == 8);
static_assert(std::size(CROSSING_WORDS) == 9);
static_assert(std::size(ZONE_WORDS) == 5);
static_assert(std::size(PLAN_DETAIL_WORDS) == 11);
static_assert(std::size(CONFIRM_WORDS) == 4);
static_assert(std::size(SETTING_WORDS) == 8);
static_assert(std::size(RECEIPT_WORDS) == 9);
static_assert(std::size(DEVIATION_WORDS) == 5);
static_assert(std::size(LEVEL_REPORT_WORDS) == 7);

}  // namespace

// Right is looked for first, so a call that names both sides yields right. A call that names
// neither leaves the slot empty.
OptText direction_slot(const TokenList& tokens) {
  if (has_word(tokens, "right") || has_word(tokens, "derecha")) {
    return rule_text("right");
  }
  if (has_word(tokens, "left") || has_word(tokens, "izquierda")) {
    return rule_text("left");
  }
  return std::nullopt;
}

// Finds a position such as "at 10" or "a las 10": the word "at" or "las" must stand directly
// before a token of one or two digits worth 1 to 12. A pair that does not fit is passed over and
// the search goes on, so "at 15 at 2" gives 2. The bound is written i + 1 < size because the next
// token is read, and it also holds for an empty list.
OptU8 clock_position_slot(const TokenList& tokens) {
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i] != "at" && tokens[i] != "las") {
      continue;
    }
    const std::string_view next = tokens[i + 1];
    if (next.empty() || next.size() > 2 ||
        !std::all_of(next.begin(), next.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const int value = next.size() == 1 ? next[0] - '0' : (next[0] - '0') * 10 + (next[1] - '0');
    if (value >= 1 && value <= 12) {
      return U8Slot{static_cast<std::uint8_t>(value), kRuleConfidence};
    }
  }
  return std::nullopt;
}

// A figure may stand on either side of the word: at "qnh" the reader starts from the next token,
// at any other token it tries for a value that leads up to the word. One readable figure is
// enough.
bool has_qnh_value(const TokenList& tokens) noexcept {
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i] == "qnh" ? read_qnh_value(tokens, i + 1).has_value() : read_value_before_qnh(tokens, i).has_value()) {
      return true;
    }
  }
  return false;
}

TextSlot flight_plan_action_or_file(OptText action) {
  if (action) {
    return std::move(*action);
  }
  return rule_text("file");
}

// Unlike the hazard rule, which also needs a reporting word, this is true on the bare mention;
// judge_operation uses it to decline the hazard calls that rule let pass.
bool names_hazard(const TokenList& tokens) noexcept {
  // The recogniser writes the accent that the table's word lacks.
  return labelled_lookup(HAZARD_PHRASES, tokens).has_value() || has_word(tokens, "pájaros");
}

bool names_deicing(const TokenList& tokens) noexcept { return contains_any_phrase(DEICING_PHRASES, tokens); }

// Passes on the intent alone and drops the rest of the verdict, so a caller that must tell a
// decline from a call no rule matched has to use judge_operation.
std::optional<Intent> classify_operation(const TokenList& tokens, std::string_view transcript, bool spanish,
                                         const OptText& callsign_slot) {
  return judge_operation(tokens, transcript, spanish, callsign_slot).intent;
}

// The transcript serves just the question test, while the rules themselves read the tokens;
// spanish is handed to the runway and read-back readers. A rule that does not return falls through
// to the next, so moving one changes which calls reach those after it.
OperationVerdict judge_operation(const TokenList& tokens, std::string_view transcript, bool spanish,
                                 const OptText& callsign_slot) {
  const OperationVerdict none;
  if (tokens.empty()) {
    return none;
  }
  const bool question = is_question(transcript, tokens);
  const bool asking = has_request_word(tokens, false) || question;

  if (contains_any_phrase(TRAFFIC_NOT_IN_SIGHT_PHRASES, tokens)) {
    return Intent(ReportTraffic{callsign_slot, BoolSlot{false, kRuleConfidence}});
  }
  if (contains_any_phrase(TRAFFIC_IN_SIGHT_PHRASES, tokens)) {
    return Intent(ReportTraffic{callsign_slot, BoolSlot{true, kRuleConfidence}});
  }
  if (contains_any_phrase(LEAVING_ZONE_PHRASES, tokens)) {
    return Intent(ReportLeavingZone{callsign_slot});
  }
  if (phrase_present("vfr especial", tokens) || phrase_present("special vfr", tokens) || has_word(tokens, "svfr")) {
    return Intent(RequestSpecialVfr{callsign_slot});
  }

  // The gate: which of rules 6 and 7 (course reversal, zone entry) may run.
  bool permission_rules = asking;
  // A call that does not ask is sorted by its words: a permission word opens the gate, a promise
  // or arrival phrase leaves it shut, and failing both, a radial beside a word such as "inbound"
  // or "dme" is a position report.
  if (!asking) {
    if (any_token_in(tokens, PERMISSION_WORDS)) {
      permission_rules = true;
    } else if (any_token_in(tokens, PROMISE_WORDS) || contains_any_phrase(ARRIVAL_INTENTION_PHRASES, tokens)) {
      // The branch matters because it ends the chain: without it, "continuo inbound radial 090"
      // would go on to the radial test and could be returned as a position report.
      permission_rules = false;
    } else if (any_token_in(tokens, RADIAL_POSITION_WORDS) && radial_slot(tokens)) {
      return Intent(ReportPosition{callsign_slot, rule_text("radial")});
    }
  }

  if (permission_rules) {
    if (contains_any_phrase(COURSE_REVERSAL_PHRASES, tokens)) {
      RequestDeviation deviation;
      deviation.callsign = callsign_slot;
      deviation.reason = rule_text("course_reversal");
      deviation.direction = direction_slot(tokens);
      return Intent(std::move(deviation));
    }
    if (any_token_in(tokens, ENTRY_WORDS)) {
      // A call to enter must name a radial to be settled here; one without it falls through to the
      // rules below.
      if (OptU16 radial = radial_slot(tokens)) {
        RequestZoneTransit transit;
        transit.callsign = callsign_slot;
        transit.entry = BoolSlot{true, kRuleConfidence};
        transit.radial = radial;
        if (any_token_in(tokens, kAltitudeUnitWords)) {
          // The search starts two tokens past "radial", beyond the word and the figure after it.
          // In "entrar por radial 090 a 2500 pies" the word is token 2, so the search begins at
          // token 4 and 090 is not read as the altitude.
          transit.altitude_ft =
              altitude_after(tokens, first_index_of(tokens, std::array<std::string_view, 1>{"radial"}) + 2);
        }
        return Intent(std::move(transit));
      }
    }
  }

  // The phrase "sin intencion" opens this rule even without a request. A zone is preferred to a
  // runway: a crossing that names both becomes a zone transit, and one that names neither goes on
  // to the rules below. The altitude is sought from the zone word on.
  if (any_token_in(tokens, CROSSING_WORDS) && (asking || phrase_present("sin intencion", tokens))) {
    const std::size_t zone = first_index_of(tokens, ZONE_WORDS);
    if (zone < tokens.size()) {
      RequestZoneTransit transit;
      transit.callsign = callsign_slot;
      transit.altitude_ft = altitude_after(tokens, zone);
      transit.radial = radial_slot(tokens);
      return Intent(std::move(transit));
    }
    if (any_token_in(tokens, kRunwayWords)) {
      return Intent(RequestRunwayCrossing{callsign_slot, runway_slot(tokens, spanish)});
    }
  }
  // Reached when the crossing rule did not return, for instance because no crossing word was
  // spoken. The phrase alone is enough, request or not, and with no anchor word the altitude is
  // sought from the first token.
  if (phrase_present("sin intencion de aterrizar", tokens) || phrase_present("sin intenciones de aterrizar", tokens)) {
    RequestZoneTransit transit;
    transit.callsign = callsign_slot;
    transit.altitude_ft = altitude_after(tokens, 0);
    transit.radial = radial_slot(tokens);
    return Intent(std::move(transit));
  }
  if (contains_any_phrase(PUSHBACK_PHRASES, tokens)) {
    // "push back approved, facing south" is read back; "will call for push back" promises a later call.
    if (says_approved(tokens) || promises_later_call(tokens)) {
      return OperationVerdict::decline();
    }
    static constexpr std::string_view kStartup[] = {"arranque", "startup", "start"};
    const bool power = has_word(tokens, "power") || has_word(tokens, "powerback");
    const bool startup = phrase_present("puesta en marcha", tokens) || any_token_in(tokens, kStartup);
    return Intent(RequestPushback{callsign_slot, BoolSlot{power, kRuleConfidence}, BoolSlot{startup, kRuleConfidence}});
  }
  if (contains_any_phrase(DEICING_PHRASES, tokens)) {
    // "de-icing complete, ready for departure" reports it done and asks for something else.
    if (reports_done(tokens) || promises_later_call(tokens)) {
      return OperationVerdict::decline();
    }
    return Intent(RequestDeicing{callsign_slot, BoolSlot{contains_any_phrase(AGAIN_PHRASES, tokens), kRuleConfidence}});
  }
  if (!asking && contains_any_phrase(HOLDING_SHORT_PHRASES, tokens)) {
    // With a code, a QNH or a taxi route beside it, the hold short is part of a
    // taxi clearance read back: taken as a report, a wrong hold short would be
    // acknowledged instead of corrected. The read-back comes first; when its
    // reader cannot tell the hold-short runway apart, the model decides.
    // A runway named beside the one held short of ("pista 05, mantenemos fuera
    // de pista 23") is a clearance read back as well.
    const std::string_view callsign = callsign_slot ? std::string_view(callsign_slot->value) : std::string_view();
    // Read before the tests below because a Runway element is one of the signs of a clearance.
    // Without a callsign the reader gets an empty view; otherwise the view points into
    // callsign_slot, which stays alive for the whole function.
    const auto read = readback_elements(tokens, spanish, callsign);
    const bool names_runway = read && std::any_of(read->begin(), read->end(), [](const ReadbackElement& e) {
      return e.get_if<element::Runway>() != nullptr;
    });
    if (carries_readback_values(tokens) || names_taxi_route(tokens) || any_token_in(tokens, kRouteTaxiWords) ||
        names_runway) {
      // The list is read into a variable that can be moved from, since read is const. A list with
      // a HoldShort element is answered as a read-back; a list without one, or no list at all, is
      // declined.
      if (auto elements = readback_elements(tokens, spanish, callsign)) {
        const bool hold_short = std::any_of(elements->begin(), elements->end(), [](const ReadbackElement& e) {
          return e.get_if<element::HoldShort>() != nullptr;
        });
        if (hold_short) {
          return Intent(Readback{callsign_slot, std::move(*elements)});
        }
      }
      return OperationVerdict::decline();
    }
    return Intent(ReportHoldingShort{callsign_slot});
  }
  if (contains_any_phrase(FLIGHT_PLAN_PHRASES, tokens)) {
    if (any_token_in(tokens, PLAN_DETAIL_WORDS)) {
      return none;  // a dictated plan: the model reads its details
    }
    OptText action = category_by_phrase(tokens, FLIGHT_PLAN_ACTION_PHRASES);
    if (action && action->value == "amend") {
      return none;
    }
    OptText flight_rules;
    if (has_word(tokens, "ifr")) {
      flight_rules = rule_text("ifr");
    } else if (has_word(tokens, "vfr")) {
      flight_rules = rule_text("vfr");
    }
    // With neither an action nor a request, the mention of a flight plan decides nothing and the
    // call goes on to the later rules. "cerrar plan de vuelo" gives the action close, while a
    // request with no action word gives file.
    if (action || asking) {
      FlightPlan plan;
      plan.callsign = callsign_slot;
      plan.action = flight_plan_action_or_file(std::move(action));
      plan.rules = std::move(flight_rules);
      return Intent(std::move(plan));
    }
  }
  if (has_word(tokens, "approach") || has_word(tokens, "aproximacion")) {
    OptText approach = category_by_phrase(tokens, APPROACH_TYPE_PHRASES);
    // The approach type alone may be a mere statement, so the rule also wants a request or a
    // sighting phrase: "visual approach, field in sight" passes, while "ILS approach" by itself
    // goes on to the rules below.
    if (approach && (phrase_present("a la vista", tokens) || phrase_present("in sight", tokens) || asking)) {
      return Intent(RequestApproach{callsign_slot, std::move(approach), runway_slot(tokens, spanish)});
    }
  }

  if (OptText what = category_by_phrase(tokens, WEATHER_ITEM_PHRASES)) {
    const bool qnh = what->value == "qnh";
    // "Tengo QNH 1013": the pilot states the setting he has, to be confirmed
    // or corrected, not a read-back of one just given.
    static constexpr std::string_view kHaveWords[] = {"tengo", "tenemos", "have"};
    const bool confirming =
        any_token_in(tokens, CONFIRM_WORDS) || (qnh && any_token_in(tokens, kHaveWords) && has_qnh_value(tokens));
    const bool need = any_token_in(tokens, NEED_WORDS);
    const bool real_request = has_request_word(tokens, true) || question;
    // An ATIS named without a word of receipt takes a QNH call out of this rule. In "copiado ATIS,
    // confirme QNH" the receipt word keeps the call here, and a call with "informacion de
    // transito" does not count as an ATIS request.
    const bool atis_request = (has_word(tokens, "atis") || names_atis_information(tokens)) &&
                              !phrase_present("informacion de transito", tokens) &&
                              !any_token_in(tokens, RECEIPT_WORDS);
    // A word such as "ajustado" states the pilot's own setting and asks nothing. "altimeter
    // setting" is excepted because "setting" there belongs to the name of the item, and a question
    // is never taken as such a statement.
    const bool setting_report =
        any_token_in(tokens, SETTING_WORDS) && !phrase_present("altimeter setting", tokens) && !question;
    if (!(qnh && (atis_request || setting_report))) {
      if (what->value == "metar") {
        return none;
      }
      bool answer = false;
      // There are three strengths of asking. With a real request the item is answered; with a
      // weaker one, a QNH that already carries its figure must also have a need or confirm word;
      // with none, it takes a confirmation, or a need word beside QNH. So "dame QNH" is answered
      // even where asking is false.
      if (real_request) {
        answer = true;
      } else if (asking) {
        answer = !qnh || !has_qnh_value(tokens) || need || confirming;
      } else {
        answer = confirming || (qnh && need);
      }
      if (answer) {
        RequestWeather weather;
        weather.callsign = callsign_slot;
        weather.what = std::move(what);
        if (confirming) {
          // The figure is looked for after the first "qnh". "Tengo QNH 1013" gives at = 1, so the
          // reader starts at token 2 and finds 1013. A call without that word, such as one that
          // says "altimetro", leaves the slot empty for the test that follows.
          const std::size_t at = first_index_of(tokens, std::array<std::string_view, 1>{"qnh"});
          if (at < tokens.size()) {
            if (const auto value = read_qnh_value(tokens, at + 1)) {
              weather.qnh_hpa = U16Slot{value->value, kRuleConfidence};
            }
          }
        }
        // A QNH confirmed or reported keeps its figure; where the rule cannot
        // place it ("confirm QNH is 1013", "confirme QNH 1013"), it declines.
        if (qnh && !weather.qnh_hpa && names_qnh_figure(tokens)) {
          return OperationVerdict::decline();
        }
        return Intent(std::move(weather));
      }
    }
  }

  if (OptText activity = category_by_phrase(tokens, ACTIVITY_PHRASES)) {
    static constexpr std::string_view kAskAbout[] = {"hay", "any", "activa", "active", "informacion", "information"};
    if (asking || any_token_in(tokens, kAskAbout)) {
      return Intent(RequestActivityInfo{callsign_slot, std::move(activity), std::nullopt});
    }
  }
  if (OptText hazard = category_by_phrase(tokens, HAZARD_PHRASES)) {
    // REQUEST_WORDS is tested here instead of asking, so being a question does not by itself stop
    // a hazard report, while a call with a request word passes on to the deviation rule.
    if (!any_token_in(tokens, REQUEST_WORDS) && any_token_in(tokens, REPORTING_WORDS)) {
      OptText severity;
      for (const LabelledPhrase& row : SEVERITY_WORDS) {
        if (has_word(tokens, row.phrase.text)) {
          severity = rule_text(row.label);
          break;
        }
      }
      return Intent(ReportHazard{callsign_slot, std::move(hazard), std::move(severity)});
    }
  }
  // Comes before the hazard decline, so that a request to deviate around turbulence keeps its
  // deviation instead of being declined for the hazard it names.
  if (any_token_in(tokens, DEVIATION_WORDS)) {
    if (asking) {
      RequestDeviation deviation;
      deviation.callsign = callsign_slot;
      deviation.direction = direction_slot(tokens);
      deviation.oclock = clock_position_slot(tokens);
      return Intent(std::move(deviation));
    }
  }
  // A hazard named without the words of a report ("birds on short final",
  // "cizalladura en final, pérdida de 15 nudos") is still no position or level
  // report: the later rules would take its place words for one.
  if (names_hazard(tokens)) {
    return OperationVerdict::decline();
  }
  if (asking && !any_token_in(tokens, DEVIATION_WORDS)) {
    return none;
  }
  // A level report takes a statement, a word such as "maintaining", a unit word and an altitude
  // that can be read; "manteniendo 3000 pies" has them all. If one is absent the verdict stays
  // empty.
  if (!asking && any_token_in(tokens, LEVEL_REPORT_WORDS) && any_token_in(tokens, kAltitudeUnitWords)) {
    if (OptI32 altitude = altitude_after(tokens, 0)) {
      return Intent(ReportLevel{callsign_slot, std::move(altitude)});
    }
  }
  return none;
}

}  // namespace avrel::llm::rules
