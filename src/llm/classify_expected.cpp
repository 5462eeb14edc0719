#include <avrel/llm/classify_fast_path.hpp>

#include <avrel/llm/phrases_tables.hpp>
#include <avrel/llm/slots_readers.hpp>

#include <algorithm>
#include <array>
#include <cstddef>

namespace avrel::llm::rules {

namespace {

struct ExpectedKindWords {
  std::string_view kind;
  std::span<const std::string_view> words;
};

constexpr std::string_view kStartup[] = {"marcha", "arranque", "arrancar", "startup", "start", "encendido"};
constexpr std::string_view kTaxi[] = {"rodaje", "rodar", "rodage", "ruede", "taxi", "taxear", "carreteo"};
constexpr std::string_view kTakeoff[] = {"despegue",    "despegar", "despeje", "takeoff", "departure",
                                         "condiciones", "listo",    "listos",  "ready"};
constexpr std::string_view kLanding[] = {"aterrizaje", "aterrizar", "aterrisaje", "arribo", "landing", "land"};
constexpr std::string_view kJoin[] = {"circuito", "circuit", "pattern", "incorporarme", "ingresar", "join"};
constexpr std::string_view kClearance[] = {"autorizacion", "clearance", "permiso"};
constexpr std::string_view kRadioCheck[] = {"escucha", "escuchan", "copia", "read", "check", "prueba"};
constexpr std::string_view kVacated[] = {"libre", "liberada", "liberamos", "vacated"};
constexpr std::string_view kTouchAndGo[] = {"toque", "touch", "parada", "stop"};
constexpr std::string_view kWeather[] = {"qnh", "viento", "wind", "altimetro"};
constexpr std::string_view kTraffic[] = {"transito", "trafico", "traffic"};

constexpr std::array<ExpectedKindWords, 11> EXPECTED_KIND_WORDS = {{
    {"request_startup", kStartup},
    {"request_taxi", kTaxi},
    {"request_takeoff", kTakeoff},
    {"request_landing", kLanding},
    {"request_join", kJoin},
    {"request_clearance", kClearance},
    {"radio_check", kRadioCheck},
    {"report_vacated", kVacated},
    {"request_touch_and_go", kTouchAndGo},
    {"request_weather", kWeather},
    {"request_traffic", kTraffic},
}};

struct Candidate {
  std::string_view kind;
  std::size_t score;
};

}  // namespace

std::optional<Intent> classify_from_expected(std::string_view transcript, bool spanish,
                                             std::optional<std::string_view> callsign,
                                             std::span<const std::string_view> expected_kinds) {
  if (expected_kinds.empty()) {
    return std::nullopt;
  }
  const TokenList tokens = tokenize_transmission(transcript);
  if (tokens.empty()) {
    return std::nullopt;
  }
  const OptText cs = callsign ? OptText(TextSlot{std::string(*callsign), kExpectedCallsignConfidence}) : std::nullopt;

  std::array<Candidate, EXPECTED_KIND_WORDS.size() + 1> candidates{};
  std::size_t count = 0;
  const auto expected = [&](std::string_view kind) {
    return std::find(expected_kinds.begin(), expected_kinds.end(), kind) != expected_kinds.end();
  };
  const auto add = [&](std::string_view kind, std::size_t score) {
    if (score > 0 && expected(kind)) {
      candidates[count++] = Candidate{kind, score};
    }
  };

  const std::size_t squawk_score =
      static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(), [](std::string_view t) {
        return token_in(SQUAWK_WORDS, t) || t == "code" || t == "codigo";
      }));
  add("request_squawk", squawk_score);

  const bool full_stop =
      tokens.size() >= 2 && (phrase_present("parada completa", tokens) || phrase_present("full stop", tokens));
  for (const ExpectedKindWords& row : EXPECTED_KIND_WORDS) {
    const bool touch_and_go = row.kind == "request_touch_and_go";
    std::size_t score = 0;
    for (std::string_view t : tokens) {
      if (!token_in(row.words, t)) {
        continue;
      }
      if (touch_and_go && full_stop && (t == "stop" || t == "parada")) {
        continue;
      }
      ++score;
    }
    add(row.kind, score);
  }
  if (count == 0) {
    return std::nullopt;
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < count; ++i) {
    if (candidates[i].score > candidates[best].score) {
      best = i;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i != best && candidates[i].score == candidates[best].score) {
      return std::nullopt;  // a tie never picks a kind
    }
  }

  const std::string_view winner = candidates[best].kind;
  if (winner == "radio_check") {
    return Intent(RadioCheck{cs});
  }
  if (winner == "request_squawk") {
    return Intent(RequestSquawk{cs});
  }
  if (winner == "report_vacated") {
    return Intent(ReportVacated{cs});
  }
  if (winner == "request_startup") {
    return Intent(RequestStartup{cs});
  }
  if (winner == "request_traffic") {
    return Intent(RequestTraffic{cs});
  }
  if (winner == "request_clearance") {
    return Intent(RequestClearance{cs, std::nullopt});
  }
  if (winner == "request_taxi") {
    return Intent(RequestTaxi{cs, runway_slot(tokens, spanish)});
  }
  if (winner == "request_takeoff") {
    return Intent(RequestTakeoff{cs, runway_slot(tokens, spanish)});
  }
  if (winner == "request_landing") {
    return Intent(RequestLanding{cs, runway_slot(tokens, spanish)});
  }
  if (winner == "request_join") {
    return Intent(RequestJoin{cs, runway_slot(tokens, spanish), category_by_phrase(tokens, CIRCUIT_ENTRY_PHRASES)});
  }
  if (winner == "request_touch_and_go") {
    const bool stop =
        !full_stop && (has_word(tokens, "stop") || has_word(tokens, "parar") || has_word(tokens, "parada"));
    return Intent(RequestTouchAndGo{cs, stop});
  }
  // request_weather, the last row.
  const bool wind = has_word(tokens, "wind") || has_word(tokens, "viento");
  RequestWeather weather;
  weather.callsign = cs;
  weather.what = rule_text(wind ? "wind" : "qnh");
  return Intent(std::move(weather));
}

}  // namespace avrel::llm::rules
