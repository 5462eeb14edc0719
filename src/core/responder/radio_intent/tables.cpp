// The phrase tables of the intercom words. Their order matters where a test
// returns the first phrase found, and for the topic steps.

#include "tables.hpp"

namespace avrel::core::responder::radio_intent::table {
namespace {

// Holds the phrases the word readers look for, as private arrays that the spans at the end open to
// the other sources. Most are compared with normalised text, so an entry must be lower-case,
// without accents (ñ excepted) or apostrophes, and in the form that word_variants produces, or it
// cannot match. Matching is by whole words without stemming, which is why inflected forms are
// listed one by one. Where a table only answers yes or no, the order of its phrases has no effect;
// the order of the tests in topic_of does.
constexpr std::string_view tbl_relay[] = {
    "hace la llamada", "hace vos la llamada", "hace el llamado", "hace vos el llamado", "hacela vos", "hacelo vos",
    "hace la comunicacion", "make the call", "you make the call", "you call them", "pedi", "pedile", "pediles",
    "pedila", "pedilo", "pedinos", "pedime", "pedis", "pedirle", "pedirles", "pidas", "le pidas", "me pidas",
    "nos pidas", "pidan", "solicita", "solicitale", "solicitas", "solicites", "deci", "decile", "deciles", "decirle",
    "decirles", "le digas", "les digas", "le decis", "avisa", "avisale", "avisales", "avisas", "le avisas", "avises",
    "avisarle", "llama", "llamala", "llamalo", "llamale", "llamalos", "llamas", "llames", "habla con", "hablale",
    "hablales", "hables con", "hablas con", "comunica", "comunicate", "comunicale", "comunicalo", "comunicar",
    "comunicas", "comuniques", "contacta", "contactala", "contactalo", "contactes", "contale", "contales",
    "preguntale", "preguntales", "le preguntas", "preguntes", "consultale", "informale", "informales", "reporta",
    "reportale", "reportales", "notifica", "notificale", "pasale", "pasales", "confirmale", "contestale",
    "contestales", "respondele", "respondeles", "colaciona", "colacionale", "transmiti", "transmitile", "declara",
    "declarale", "que repita", "que lo repita", "que nos repita", "hace una prueba", "hace la prueba",
    "hace un radio check", "por radio", "podes pedir", "podes pedirle", "podes avisar", "podes avisarle",
    "podes llamar", "podrias pedir", "ask the tower", "ask tower", "ask ground", "ask them", "ask for", "ask to",
    "tell the tower", "tell tower", "tell ground", "tell them", "call the tower", "call tower", "call ground",
    "call them", "let them know", "let the tower know", "let tower know", "let ground know", "get us",
    "on the radio", "radio the tower", "do a radio check", "talk to", "contact", "answer them", "reply to them",
    "read it back", "read back the", "can you ask", "can you get", "can you call", "can you tell", "can you request",
    "could you ask", "could you request", "could you call", "with them", "with the tower"};
// Too weak to count as a relay by themselves. recognise wants a facility or addressee beside them,
// or a topic: "report downwind" gives transmit 2 because Downwind is found.
constexpr std::string_view tbl_request_verbs[] = {"request", "report", "ask", "call", "tell"};
// "tower" and "ground" are facilities as well, so what this table adds to the relay test is
// "them", as in "report to them".
constexpr std::string_view tbl_addressees[] = {"them", "tower", "ground"};
// Names a station for facility_named and completes a relay begun by a request verb. "radar",
// "control" and "aproximacion" have no station number of their own, so with one of these alone
// station stays 2 while facility_named is true.
constexpr std::string_view tbl_facilities[] = {"torre",      "tower",       "twr",      "superficie",
                                               "ground",     "control terrestre", "plataforma", "aproximacion",
                                               "approach",   "control",     "radar"};
// Tested before the ground words, so a text naming both gets station 0. The misspellings "tore"
// and "torr" need no entry, as word_variants has already made them "torre".
constexpr std::string_view tbl_tower_words[] = {"torre", "tower", "twr"};
// Each entry also stands in tbl_facilities. Keep it so: recognise takes only the station number
// from this table, and a word listed here alone would give station 1 with facility_named false.
constexpr std::string_view tbl_ground_words[] = {"superficie", "ground", "control terrestre", "plataforma"};
// "enseñame" beside "ensename": the fold keeps ñ, so a transcript written
// with the tilde would otherwise never read as a question.
constexpr std::string_view tbl_questions[] = {
    "como pido", "como le pido", "como se pide", "como hago", "como digo", "como le digo", "como se dice",
    "como se llama", "como tengo que", "como deberia", "como seria", "que digo", "que le digo",
    "que tengo que decir", "que le tengo que decir", "que deberia decir", "que significa", "que decis",
    "que opinas", "que te parece", "que te dijo", "que nos dijo", "que dijo", "how do", "how should", "how would",
    "what do i say", "what should i say", "what does", "what s", "what is", "what did", "should i", "should we",
    "do we", "do i", "did you", "can i", "can we", "explain", "explicame", "ensename", "ense\xc3\xb1" "ame",
    "tell me", "ask me", "decime", "contame", "nos llama", "nos esta llamando", "me llama", "nos dijo", "nos dio",
    "nos pidio", "torre llama", "torre avisa", "torre dice", "torre informa", "torre reporta", "torre pide",
    "superficie llama", "superficie avisa", "superficie dice", "is calling us", "called us", "cuando", "apenas",
    "en cuanto", "despues de", "when", "once we", "as soon as", "after we"};
// Consulted only when no relay phrase was found. "tenemos que rodar" therefore counts as a
// question and gives transmit 0, while "tenemos que pedirle rodaje a la torre" holds "pedirle" and
// gives 2.
constexpr std::string_view tbl_obligations[] = {"hay que", "tenemos que", "tengo que", "puedo",
                                                "podemos", "deberia",    "debo"};
// Matters only for words that end in a question mark, where it keeps a request from being taken
// for a question. "le pedis rodaje a la torre?" holds "pedis", so is_question stays false and
// transmit is 2.
constexpr std::string_view tbl_polite[] = {"pedis",       "le pedis",   "me pedis",  "avisas",    "le avisas",
                                           "llamas",      "comunicas",  "solicitas", "le preguntas", "le decis",
                                           "podes",       "podrias",    "me haces",  "nos haces", "can you",
                                           "could you",   "would you",  "will you"};
// Weak evidence, giving transmit 1 when nothing stronger was found. "report" alone has no topic
// and ends here, although it is a request verb too.
constexpr std::string_view tbl_transmit_words[] = {"decis",    "pedir",    "call",    "ask",      "tell",
                                                   "report",   "request",  "informa", "confirma", "contesta",
                                                   "responde", "answer",   "reply",   "radio"};
// Sets the in_sight flag whatever the topic turns out to be. "pista a la vista" gives topic
// Inbound with the flag set, because tbl_inbound_topic lists "a la vista" as well.
constexpr std::string_view tbl_in_sight[] = {"a la vista",         "in sight",         "vemos la pista",
                                             "vemos el aerodromo", "vemos el campo",   "we see the field",
                                             "we see the runway"};
// Feeds the startup_words flag, not the topic. Bare "start" appears here and not in
// tbl_startup_topic, so "push and start" is a Pushback with startup_words set, and "start" alone
// gives no topic.
constexpr std::string_view tbl_startup[] = {"puesta en marcha", "poner en marcha", "arranque",
                                            "arrancar",         "start up",        "start"};
// Only sets again_words beside whatever topic was found: "deshielo de nuevo" gives Deicing with
// the flag set.
constexpr std::string_view tbl_again[] = {"de nuevo",  "otra vez", "nuevamente", "reingreso",
                                          "holdover",  "vencio",   "again"};
// Here "rodaje" is the station and not the request. In "llama a rodaje y pedi viento" the match
// gives station 1, and recognise then cuts " a rodaje " out, so the topic is Wind; left in, it
// would have been Taxi.
constexpr std::string_view tbl_rodaje_station[] = {"a rodaje", "con rodaje", "llama rodaje"};
// Says that something is cancelled but not what. The object comes from the three tables below,
// which recognise tries in the order emergency, approach, request to fill cancel_target.
constexpr std::string_view tbl_cancel_verbs[] = {"cancela",   "cancelar", "cancelamos", "cancelo",   "cancele",
                                                 "cancelalo", "cancelala", "anula",     "anulamos",  "cancel"};
// Wider than tbl_emergency_topic, since it is used only together with a cancel verb. "urgencia" or
// "prioridad" alone does not raise the Emergency topic, yet "cancela la prioridad" gives
// RequestCancel.
constexpr std::string_view tbl_emergency_or_priority[] = {"emergencia", "mayday",   "pan pan", "urgencia",
                                                          "socorro",    "prioridad", "emergency", "distress",
                                                          "urgency",    "priority"};
constexpr std::string_view tbl_approach_words[] = {"aproximacion", "approach"};
// "request" is a request verb too, so "cancel the request" reaches transmit 2 without naming a
// facility: the verb is there and the topic is RequestCancel.
constexpr std::string_view tbl_request_words[] = {"solicitud", "pedido", "request"};
// Compared with one lower-cased word at a time, so phrases have no place here. Words outside two
// or three letters need no entry, because navaid_after_radial passes them over by length.
constexpr std::string_view tbl_radial_fillers[] = {"de",  "el",  "la",  "of",  "al",  "del",
                                                   "the", "vor", "ndb", "dme", "por", "and"};

// The left form is replaced by the right one before the tables are searched, so phrases elsewhere
// must use the right form: "pidale" becomes "pedile", which tbl_relay lists. Hyphenated words need
// their own row because cleaning keeps hyphens; "push-back" becomes "push back". Before adding a
// row, check that no table still relies on its left form.
constexpr WordPair tbl_word_variants[] = {
    {"pidele", "pedile"},       {"pideles", "pediles"},     {"pidale", "pedile"},        {"pidales", "pediles"},
    {"pide", "pedi"},           {"pida", "pedi"},           {"pidela", "pedila"},        {"pidelo", "pedilo"},
    {"pideselo", "pedilo"},     {"pediselo", "pedilo"},     {"dile", "decile"},          {"diles", "deciles"},
    {"digale", "decile"},       {"digales", "deciles"},     {"diselo", "decile"},        {"deciselo", "decile"},
    {"avisele", "avisale"},     {"aviseles", "avisales"},   {"avise", "avisa"},          {"llame", "llama"},
    {"llamela", "llamala"},     {"hable", "habla"},         {"cuentale", "contale"},     {"cuentales", "contales"},
    {"preguntele", "preguntale"}, {"informele", "informale"}, {"solicite", "solicita"},  {"solicitele", "solicitale"},
    {"comuniquese", "comunicate"}, {"comunicate", "comunicate"}, {"reportele", "reportale"},
    {"notifiquele", "notificale"}, {"contestele", "contestale"}, {"respondale", "respondele"},
    {"pasele", "pasale"},       {"rodage", "rodaje"},       {"carreteo", "rodaje"},      {"taxear", "rodar"},
    {"despeje", "despegue"},    {"tore", "torre"},          {"torr", "torre"},           {"superficies", "superficie"},
    {"aterrisar", "aterrizar"}, {"aterrisaje", "aterrizaje"}, {"startup", "start up"},   {"start-up", "start up"},
    {"push-back", "push back"}, {"de-icing", "de icing"},   {"de-ice", "de ice"},        {"deice", "de ice"},
    {"r-nav", "rnav"},          {"take-off", "takeoff"},    {"touch-and-go", "touch and go"}};
// These join words that were written apart. The blank at the end of the first three confines them
// to the whole word "le", so "pedi lectura" is not touched.
constexpr WordPair tbl_joined_repairs[] = {
    {"pedi le ", "pedile "}, {"deci le ", "decile "}, {"avisa le ", "avisale "}, {"super ficie", "superficie"}};

// Gives NoTopic, but does not stop recognise from setting in_sight, which is tested separately on
// "a la vista" and "in sight".
constexpr std::string_view tbl_traffic_in_sight[] = {"transito a la vista", "trafico a la vista", "traffic in sight"};
// Kept to outright emergency words. The topic has no DelegatedKind, so choice_reply cannot turn it
// into one of the offered calls.
constexpr std::string_view tbl_emergency_topic[] = {"emergencia", "mayday", "pan pan", "emergency", "socorro"};
// "colaciona" is a relay phrase as well, so alone it gives both the Readback topic and transmit 2.
// The noun "colacion" gives just the topic and needs a relay phrase beside it.
constexpr std::string_view tbl_readback_topic[] = {"colaciona", "colacionale", "colacion",        "read back",
                                                   "read it back", "readback", "leele de vuelta"};
// The "que repita" forms also stand in tbl_relay, so they ask for the transmission and name its
// topic at once.
constexpr std::string_view tbl_say_again_topic[] = {"que repita", "que lo repita", "que nos repita", "que repitan",
                                                    "say again",  "to repeat",     "repeat that"};
constexpr std::string_view tbl_radio_check_topic[] = {
    "prueba de radio",  "control de radio", "chequeo de radio", "radio check",      "si nos escuchan",
    "si nos escucha",   "como nos reciben", "como nos recibe",  "como nos copian",  "como nos copia",
    "how do you read",  "how they read",    "how they hear",    "comm check"};
// "roger" and "wilco" lead to Acknowledge, not to the kinds of those names. Acknowledge has no
// kind, so in choice_reply "afirmativo" passes the topic step and is then accepted as a yes.
constexpr std::string_view tbl_acknowledge_topic[] = {"que si",     "copiamos",    "recibido",   "entendido",
                                                      "afirmativo", "roger",       "wilco",      "we copy",
                                                      "copy that",  "acknowledge", "cumpliremos", "comprendido"};
// Bare "frecuencia" is left out on purpose of the match: mentioning a frequency is not enough, the
// words must speak of changing or leaving it.
constexpr std::string_view tbl_frequency_change_topic[] = {
    "cambio de frecuencia",  "cambiar de frecuencia",       "cambiar frecuencia",
    "liberar la frecuencia", "liberar frecuencia",          "dejar la frecuencia",
    "que liberamos la frecuencia", "que dejamos la frecuencia", "frequency change",
    "change frequency",      "leave the frequency",         "leaving the frequency"};
// The "cancela el plan" forms get this far because "plan" is not among the objects that
// cancels_something knows. The topic they give also keeps is_cancel_request from taking them as a
// cancel of the delegated call.
constexpr std::string_view tbl_close_plan_topic[] = {
    "cerrar el plan",   "cerra el plan",    "cierre el plan",        "cierre del plan",
    "cerrar plan",      "cerramos el plan", "cancelar el plan",      "cancela el plan",
    "close the flight plan", "close our flight plan", "close the plan", "close our plan"};
// "encender el motor" and "prender el motor" give the topic but are missing from tbl_startup, so
// they leave startup_words false.
constexpr std::string_view tbl_startup_topic[] = {"puesta en marcha", "poner en marcha", "arranque",
                                                  "arrancar",         "start up",        "engine start",
                                                  "encender el motor", "prender el motor"};
// Must be tested before tbl_ready_topic, since "toque y despegue" holds "despegue" and would
// otherwise become ReadyForDeparture.
constexpr std::string_view tbl_touch_and_go_topic[] = {"toque y motor", "toque y despegue", "toque y salida",
                                                       "toque y siga",  "touch and go"};
// These hold "pista" or "runway" too, which is why the bare runway mention is tested last.
constexpr std::string_view tbl_runway_crossing_topic[] = {"cruzar la pista", "cruzar pista", "cruce de pista",
                                                          "cruce la pista",  "cross runway", "cross the runway"};
// "transito por la zona" holds "transito", so this test has to stay ahead of the traffic topic.
constexpr std::string_view tbl_zone_transit_topic[] = {
    "cruzar la zona",  "atravesar la zona", "transitar la zona", "transito por la zona",
    "cruzar el ctr",   "cruzar la ctr",     "atravesar el ctr",  "cruzar el atz",
    "transit the zone", "zone transit",     "cross the zone",    "cross the ctr"};
// Counts only with a radial. Without one, "ingreso", "ingresar", "ingresamos" and "entramos" are
// caught again by tbl_inbound_topic, whereas "entrar" or "entry" alone gives no topic.
constexpr std::string_view tbl_entry_words[] = {"ingresar", "ingreso", "ingresamos", "entrar",
                                                "entrada",  "entramos", "enter",     "entry"};
// Must be tested before tbl_wind_topic: "con el viento" holds "viento" and would otherwise ask for
// the wind.
constexpr std::string_view tbl_downwind_topic[] = {"tramo con el viento", "con el viento", "a favor del viento",
                                                   "tramo a favor",       "downwind"};
// Bare "final" already covers the longer Spanish and English forms, so removing one of those
// changes nothing.
constexpr std::string_view tbl_final_topic[] = {"final", "corta final", "short final", "larga final"};
constexpr std::string_view tbl_vacated_topic[] = {
    "pista libre",     "libres de pista",   "liberamos la pista", "liberamos pista",
    "librando pista",  "librando la pista", "pista liberada",     "fuera de pista",
    "dejamos la pista", "runway vacated",   "vacated",            "clear of the runway"};
// Tested before the inbound topic, so "estamos a diez millas para aterrizar" is a PositionReport
// even though "aterrizar" means an arrival.
constexpr std::string_view tbl_position_topic[] = {"millas",   "miles",       "posicion",
                                                   "donde estamos", "position", "where we are"};
// Too common to decide alone: topic_of also wants an altitude in the text and no level-change
// word. "we re at" is "we're at" after the apostrophe has become a blank.
constexpr std::string_view tbl_position_at_topic[] = {"estamos a", "we re at", "estamos en"};
// Enough without an altitude, so "pedi subir" is a LevelChange. It also outranks
// tbl_position_at_topic when both are present.
constexpr std::string_view tbl_level_change_words[] = {"subir",    "ascender", "ascenso", "bajar",
                                                       "descender", "descenso", "climb",  "descend",
                                                       "higher",   "lower",    "cambio de nivel", "cambiar de nivel"};
// Weaker than the table above: these words give LevelChange only when altitude_in_words reads an
// altitude from the same text.
constexpr std::string_view tbl_level_words[] = {"mil", "thousand", "nivel", "level"};
// A broad table, tested late so that approach, position and level phrases are taken first. Its "a
// la vista" and "in sight" depend on the traffic-in-sight test at the top of topic_of.
constexpr std::string_view tbl_inbound_topic[] = {
    "arribo",      "arribar",          "aterrizar",       "aterrizaje",   "aterrizamos", "ingreso",
    "ingresar",    "ingresamos",       "entramos",        "entrar al circuito", "incorporarnos", "incorporamos",
    "integrarnos", "regresando",       "regresamos",      "volvemos",     "estamos llegando", "a la vista",
    "inbound",     "landing",          "to land",         "joining",      "join",        "in sight",
    "coming back", "returning"};
// "carreteo" and "taxear" need no entry, because word_variants turns them into "rodaje" and
// "rodar".
constexpr std::string_view tbl_taxi_topic[] = {"rodaje", "rodar", "taxi", "carretear"};
// Bare "clearance" is accepted, but "autorizacion" only with its purpose. "approach clearance"
// does not get here, as tbl_approach_without_kind takes it first.
constexpr std::string_view tbl_clearance_topic[] = {"autorizacion de ruta", "autorizacion de transito",
                                                    "autorizacion para ir", "clearance"};
// Keeps take-off clearances out of Clearance. "takeoff clearance" is refused there and goes on to
// tbl_ready_topic, where "takeoff" gives ReadyForDeparture.
constexpr std::string_view tbl_clearance_not_takeoff[] = {"despegue", "despegar", "takeoff"};
// Both "takeoff" and "take off" are needed: word_variants rewrites the hyphenated form to
// "takeoff" but leaves the one with a blank as it is.
constexpr std::string_view tbl_ready_topic[] = {"listo",     "listos",   "en condiciones", "para despegar",
                                                "despegue",  "despegar", "salir",          "punto de espera",
                                                "ready",     "departure", "takeoff",       "take off",
                                                "holding short"};
// Whole-word matching keeps the plural "traficos" out of this topic; tbl_local_flight lists that
// word with another meaning.
constexpr std::string_view tbl_traffic_topic[] = {"informacion de transito", "transito",  "trafico", "hay alguien",
                                                  "otros aviones",           "otro avion", "traffic"};
constexpr std::string_view tbl_qnh_topic[] = {"qnh", "presion", "altimetro", "reglaje", "altimetrico", "altimeter"};
constexpr std::string_view tbl_wind_topic[] = {"viento", "wind"};
// Every lead here is also in tbl_destination_leads, but not the reverse. "ir a" or "go to" is
// therefore a destination lead that does not raise the Destination topic. The topic also requires
// destination_words to return a place.
constexpr std::string_view tbl_destination_topic_leads[] = {
    "vamos para", "vamos a",  "salimos para", "volamos a",  "volamos para", "con destino",
    "rumbo a",    "going to", "heading to",   "flying to",  "bound for"};
// The last test in topic_of, so it means that nothing more exact was heard. choice_reply resolves
// it by where the aircraft is: ReadyForDeparture on the ground, Inbound in the air.
constexpr std::string_view tbl_runway_mention[] = {"pista", "runway"};

constexpr std::string_view tbl_squawk_not[] = {"codigo oaci", "codigo icao", "icao code"};
// Several spellings of the same spoken word are listed because each is matched letter for letter;
// a new mishearing needs its own entry.
constexpr std::string_view tbl_squawk_words[] = {"squawk",        "squak",      "squack",      "escuac",
                                                 "escuak",        "escuack",    "transponder", "transpondedor",
                                                 "transponedor",  "transpondor", "respondedor", "xpdr"};
// Bare "codigo" and "code" are missing, so a code counts only with an article or another word that
// points to a transponder code.
constexpr std::string_view tbl_squawk_code_words[] = {
    "un codigo",    "el codigo",    "nuevo codigo",           "codigo nuevo",
    "otro codigo",  "codigo de transponder", "codigo de transpondedor", "que codigo",
    "cual codigo",  "codigo asignado",       "a code",        "the code",
    "transponder code", "squawk code"};
// Each of these holds a phrase that tbl_pushback_words would accept. The fused and the separated
// spelling are both listed, since only the hyphenated "push-back" is rewritten.
constexpr std::string_view tbl_pushback_not[] = {"sin pushback", "sin push back", "sin remolque",   "no pushback",
                                                 "no push back", "without pushback", "without a pushback"};
constexpr std::string_view tbl_pushback_words[] = {"pushback",   "push back", "push and start", "remolque",
                                                   "remolcar",   "remolquen", "nos empujen",    "empujen",
                                                   "el empuje",  "retroceso", "power back",     "powerback"};
// Speaks of the aircraft's own equipment and vetoes Deicing, as "prende el deshielo" holds
// "deshielo". "anti-ice" stands beside "anti ice" because cleaning keeps the hyphen and
// word_variants has no row for it.
constexpr std::string_view tbl_own_ice_protection[] = {
    "antihielo",              "anti ice",             "anti-ice",            "activar el deshielo",
    "activamos el deshielo",  "prende el deshielo",   "prendimos el deshielo", "encende el deshielo",
    "sistema de deshielo",    "deshielo de la helice", "deshielo de las alas", "deshielo del parabrisas",
    "boots"};
// "de-ice" and "deice" both arrive as "de ice", and "de-icing" as "de icing". Fused "deicing" is
// not rewritten and needs its own entry.
constexpr std::string_view tbl_deicing_words[] = {"deshielo",        "deshielar",        "deshiele",
                                                  "descongelacion",  "descongelamiento", "descongelar",
                                                  "de icing",        "deicing",          "de ice"};

// One hit makes approach_kind_in return nothing, even beside a strong kind such as "ils".
// "aproximacion final" is refused in this way and then becomes Final further down topic_of.
constexpr std::string_view tbl_approach_under_way[] = {
    "aproximacion final", "final approach", "frustrada",    "missed approach",
    "continuamos",        "continuo",       "mantenemos la aproximacion", "continue the approach",
    "establecidos",       "established",    "frecuencia",   "frequency",
    "sintonizado",        "sintonizamos",   "tuned",        "minimos",
    "minimums",           "identificado",   "autorizo",     "cleared us"};
constexpr std::string_view tbl_approach_word[] = {"aproximacion", "aproximaciones", "approach"};
// Joined with a kind word by one blank, which lets a weak kind count: "pedi la visual" is an
// approach, "vamos en visual" is not.
constexpr std::string_view tbl_approach_articles[] = {"la", "una", "the", "a"};
// Bare "aproximacion" is not listed because it also names a facility: "llama a aproximacion" must
// not become a request for an approach.
constexpr std::string_view tbl_approach_without_kind[] = {
    "la aproximacion",          "una aproximacion", "aproximacion por instrumentos", "autorizacion de aproximacion",
    "the approach",             "an approach",      "approach clearance",            "instrument approach"};
// Each row holds the word heard, the kind reported and whether the word suffices alone. The first
// row that qualifies wins, so "ils" beats "visual" when both are said. "i l s" is how "I.L.S."
// looks after cleaning. "vor" is weak because it also names a navaid: "radial 090 del vor" is no
// approach. The kind must be one of the values listed for RadioIntent::approach_kind.
constexpr KindWord tbl_approach_kind_words[] = {
    {"ils", "ils", true},       {"i l s", "ils", true},     {"localizador", "loc", true}, {"localizer", "loc", true},
    {"rnav", "rnav", true},     {"r nav", "rnav", true},    {"rnp", "rnav", false},       {"gps", "rnav", false},
    {"gnss", "rnav", false},    {"ndb", "ndb", true},       {"vor", "vor", false},        {"visual", "visual", false}};

constexpr std::string_view tbl_destination_leads[] = {
    "vamos para", "vamos a",      "vamos hacia",   "salimos para", "salimos a",  "salimos hacia",
    "volamos a",  "volamos para", "volamos hacia", "para ir a",    "ir a",       "ir hasta",
    "con destino a", "con destino", "destino",     "rumbo a",      "going to",   "heading to",
    "flying to",  "bound for",    "go to"};
constexpr std::string_view tbl_destination_stops[] = {
    "que",  "y",      "por",   "con",       "desde", "via",   "en",    "and",   "please", "porfa",
    "a",    "al",     "para",  "the",       "la",    "el",    "de",    "aterrizar", "hacer", "volver",
    "despegar", "rodar", "salir", "now",    "ahora", "ya",    "it",    "then",  "luego"};
constexpr std::string_view tbl_runway_keywords[] = {"la", "por", "pista", "runway"};

// Counts only when topic_of finds nothing, so "cancela la prueba de radio" is not a cancel of the
// call. "don t do it" is written with a blank where the apostrophe was.
constexpr std::string_view tbl_cancel_phrases[] = {
    "cancela eso",  "cancelalo",     "cancelala",   "cancela todo",    "cancelar eso", "cancelemos",
    "cancela",      "olvidate",      "olvidalo",    "olvidate de eso", "no lo hagas",  "no hagas eso",
    "no lo pidas",  "no llames",     "deja nomas",  "dejalo",          "anulalo",      "anula eso",
    "aborta",       "cancel that",   "cancel it",   "cancel",          "forget it",    "forget that",
    "never mind",   "don t do it",   "don t do that", "do not do that", "scrap that",  "abort"};
// Unlike the other tables, this one keeps apostrophes: says_cannot_use_radio searches cleaned
// words in which it has rebuilt "can't". word_variants has not been applied to that text. The
// phrase found is returned as a view into this array, which lives as long as the program, and the
// first match in this order is the one reported.
constexpr std::string_view tbl_cannot_use_radio[] = {
    "no puedo comunicarme",         "no puedo comunicar",           "no puedo hablar con la torre",
    "no puedo hablar con superficie", "no puedo hablar con el control", "no puedo hablar por radio",
    "no puedo hacer llamadas",      "no puedo hacer la llamada",    "no puedo hacer el llamado",
    "no puedo transmitir",          "no puedo llamar a la torre",   "no puedo contactar",
    "no puedo pedir",               "no puedo solicitar",           "no tengo acceso a la radio",
    "no tengo radio",               "no puedo usar la radio",       "no puedo operar la radio",
    "i can't talk to",              "i cannot talk to",             "i can't contact",
    "i cannot contact",             "i can't make radio calls",     "i cannot make radio calls",
    "i can't make the call",        "i cannot make the call",       "i can't call the tower",
    "i cannot call the tower",      "i can't transmit",             "i cannot transmit",
    "i can't request",              "i cannot request",             "i don't have access to the radio",
    "i do not have access to the radio", "unable to contact"};
// Tested before everything else in choice_reply, so "no, la segunda" is Declined. "no se" is
// exempted there because it holds "no" without being a refusal.
constexpr std::string_view tbl_none_words[] = {"no",     "nada",       "deja",    "olvidalo", "cancela",
                                               "never mind", "nothing", "forget it", "cancel"};
// Tested before the yes words, so "si, la segunda" picks index 1. With fewer than two requests
// offered it is ignored.
constexpr std::string_view tbl_second_words[] = {"la segunda", "el segundo", "lo segundo", "lo otro",
                                                 "la otra",    "second",     "the other"};
// A plain yes and "the first" mean the same here: index 0, provided that something was offered.
// "si" also covers "sí", whose accent is folded.
constexpr std::string_view tbl_yes_words[] = {"si",          "dale",     "eso",   "la primera", "el primero",
                                              "lo primero",  "afirmativo", "correcto", "ok",      "okay",
                                              "yes",         "yeah",     "first", "go ahead",   "do it",
                                              "please"};

// Carries both "traficos" and its accented form, for text that is lower-cased without folding
// accents. The accented literal is split in two because a hex escape takes in every hex digit that
// follows, and the "f" would be one.
constexpr std::string_view tbl_local_flight[] = {"vuelo local", "local flight", "para local",
                                                 "circuitos",   "traficos",     "tr\xc3\xa1" "ficos"};

}  // namespace

// The spans own nothing; they view the arrays above, which have static storage. They are
// initialised with constants, so they can be used during the start-up of other sources. A
// namespace-scope const is private to its source unless declared extern beforehand, so a new span
// needs such a declaration in the header.
const PhraseTable relay{tbl_relay};
const PhraseTable request_verbs{tbl_request_verbs};
const PhraseTable addressees{tbl_addressees};
const PhraseTable facilities{tbl_facilities};
const PhraseTable tower_words{tbl_tower_words};
const PhraseTable ground_words{tbl_ground_words};
// Outranks the relay phrases, so any match gives transmit 0. Words of time such as "cuando" or "as
// soon as" are included: "when ready, ask for taxi" is not transmitted now.
const PhraseTable questions{tbl_questions};
const PhraseTable obligations{tbl_obligations};
const PhraseTable polite_requests{tbl_polite};
const PhraseTable transmit_words{tbl_transmit_words};
const PhraseTable in_sight{tbl_in_sight};
const PhraseTable startup{tbl_startup};
const PhraseTable again{tbl_again};
const PhraseTable rodaje_station{tbl_rodaje_station};
const PhraseTable cancel_verbs{tbl_cancel_verbs};
const PhraseTable emergency_or_priority{tbl_emergency_or_priority};
const PhraseTable approach_words{tbl_approach_words};
const PhraseTable request_words{tbl_request_words};
const PhraseTable radial_fillers{tbl_radial_fillers};

const std::span<const WordPair> word_variants{tbl_word_variants};
const std::span<const WordPair> joined_repairs{tbl_joined_repairs};

// The order of these definitions has no effect on recognition; precedence among topics is set by
// the sequence of tests in topic_of.
const PhraseTable traffic_in_sight{tbl_traffic_in_sight};
const PhraseTable emergency_topic{tbl_emergency_topic};
const PhraseTable readback_topic{tbl_readback_topic};
const PhraseTable say_again_topic{tbl_say_again_topic};
const PhraseTable radio_check_topic{tbl_radio_check_topic};
const PhraseTable acknowledge_topic{tbl_acknowledge_topic};
const PhraseTable frequency_change_topic{tbl_frequency_change_topic};
const PhraseTable close_plan_topic{tbl_close_plan_topic};
const PhraseTable startup_topic{tbl_startup_topic};
const PhraseTable touch_and_go_topic{tbl_touch_and_go_topic};
const PhraseTable runway_crossing_topic{tbl_runway_crossing_topic};
const PhraseTable zone_transit_topic{tbl_zone_transit_topic};
const PhraseTable entry_words{tbl_entry_words};
const PhraseTable downwind_topic{tbl_downwind_topic};
const PhraseTable final_topic{tbl_final_topic};
const PhraseTable vacated_topic{tbl_vacated_topic};
const PhraseTable position_topic{tbl_position_topic};
const PhraseTable position_at_topic{tbl_position_at_topic};
const PhraseTable level_change_words{tbl_level_change_words};
const PhraseTable level_words{tbl_level_words};
const PhraseTable inbound_topic{tbl_inbound_topic};
const PhraseTable taxi_topic{tbl_taxi_topic};
const PhraseTable clearance_topic{tbl_clearance_topic};
const PhraseTable clearance_not_takeoff{tbl_clearance_not_takeoff};
const PhraseTable ready_topic{tbl_ready_topic};
const PhraseTable traffic_topic{tbl_traffic_topic};
const PhraseTable qnh_topic{tbl_qnh_topic};
const PhraseTable wind_topic{tbl_wind_topic};
const PhraseTable destination_topic_leads{tbl_destination_topic_leads};
const PhraseTable runway_mention{tbl_runway_mention};

const PhraseTable squawk_not{tbl_squawk_not};
const PhraseTable squawk_words{tbl_squawk_words};
const PhraseTable squawk_code_words{tbl_squawk_code_words};
const PhraseTable pushback_not{tbl_pushback_not};
const PhraseTable pushback_words{tbl_pushback_words};
const PhraseTable own_ice_protection{tbl_own_ice_protection};
const PhraseTable deicing_words{tbl_deicing_words};

const PhraseTable approach_under_way{tbl_approach_under_way};
const PhraseTable approach_word{tbl_approach_word};
const PhraseTable approach_articles{tbl_approach_articles};
const PhraseTable approach_without_kind{tbl_approach_without_kind};
const std::span<const KindWord> approach_kind_words{tbl_approach_kind_words};

const PhraseTable destination_leads{tbl_destination_leads};
const PhraseTable destination_stops{tbl_destination_stops};
const PhraseTable runway_keywords{tbl_runway_keywords};

const PhraseTable cancel_phrases{tbl_cancel_phrases};
const PhraseTable cannot_use_radio{tbl_cannot_use_radio};
const PhraseTable none_words{tbl_none_words};
const PhraseTable second_words{tbl_second_words};
const PhraseTable yes_words{tbl_yes_words};

const PhraseTable local_flight{tbl_local_flight};

}  // namespace avrel::core::responder::radio_intent::table
