/*
 * Maps fixed keys to the English or Spanish words used in radio phrases. Most functions hand a
 * small table to find or find_or_empty, which compare the key exactly and pick the column for the
 * language. What an unknown key gives differs by function: an empty string, the key itself or a
 * general word, so callers need to know which. station_name and circuit_leg_phrase also take a
 * region and choose local Spanish or English forms before falling back to a default.
 */
#include "avrel/phraseology/vocabulary.hpp"

#include <initializer_list>
#include <optional>

#include "avrel/phraseology/number.hpp"

namespace avrel::phraseology {
namespace {

// One table row. Both language columns must be filled in; an empty column is returned as an empty
// string, just like an unknown key in find_or_empty.
struct Words {
  std::string_view key;
  std::string_view english;
  std::string_view spanish;
};

bool spanish(Language language) { return language == Language::Spanish; }

// Returns the first row whose key matches, as a new string. No value means an unknown key, which
// lets each caller choose its own fallback.
std::optional<std::string> find(std::initializer_list<Words> table, std::string_view key, Language language) {
  for (const Words& w : table) {
    if (w.key == key) return std::string(spanish(language) ? w.spanish : w.english);
  }
  return std::nullopt;
}

// Merges "unknown key" and "no wording" into one empty result, which callers can test with
// empty().
std::string find_or_empty(std::initializer_list<Words> table, std::string_view key, Language language) {
  return find(table, key, language).value_or(std::string());
}

// A regional form applies only for a two-character region key.
bool in(std::string_view region, std::initializer_list<std::string_view> regions) {
  // An empty or longer region, such as "es-ar", matches nothing and so gets the default form. Keys
  // are compared as written, so "AR" does not match "ar".
  if (region.size() != 2) return false;
  for (const std::string_view r : regions) {
    if (r == region) return true;
  }
  return false;
}

}  // namespace

// Tests the facility first, then the language, then the region. Each Spanish facility has its own
// groups of regions, so a region listed for one may use the default for another: "uy" is named
// under delivery but gets "Control Terrestre" for ground. An unknown facility gives an empty
// string.
std::string station_name(std::string_view facility, std::string_view region, Language language) {
  const bool es = spanish(language);
  if (facility == "tower") return es ? "Torre" : "Tower";
  if (facility == "ground") {
    if (!es) return "Ground";
    if (in(region, {"ar", "py"})) return "Rodaje";
    if (in(region, {"pe", "co", "ve"})) return "Superficie";
    if (in(region, {"ec", "mx"})) return "Terrestre";
    return "Control Terrestre";
  }
  if (facility == "delivery") {
    // FAA names clearance delivery "… Clearance".
    if (!es) return in(region, {"us"}) ? "Clearance" : "Delivery";
    if (in(region, {"pe", "mx"})) return "Autorización";
    if (in(region, {"ar", "cl", "co", "uy", "es"})) return "Autorizaciones";
    return "Entrega";
  }
  if (facility == "approach") {
    if (!es) return "Approach";
    return in(region, {"pe"}) ? "Radar" : "Aproximación";
  }
  if (facility == "departure") {
    if (!es) return "Departure";
    // Spanish has a departure name for "ar" alone. Other regions get an empty string, the same
    // result as for an unknown facility, so the caller has to handle it.
    return in(region, {"ar"}) ? "Salida" : "";
  }
  if (facility == "control") {
    // "Center" needs both English and the region "us"; each other combination gives "Control".
    if (!es && in(region, {"us"})) return "Center";
    return "Control";
  }
  if (facility == "information") return es ? "Información" : "Information";
  return {};
}

// Takes no region and uses one fixed Spanish form per key, for instance "Rodaje" for ground. It
// knows "atis", "unicom" and "centre", for which station_name has no name. An unknown key comes
// back as it was passed, so the result is empty just for an empty key.
std::string facility_word(std::string_view key, Language language) {
  return find({{"atis", "ATIS", "ATIS"},
               {"unicom", "UNICOM", "UNICOM"},
               {"tower", "Tower", "Torre"},
               {"ground", "Ground", "Rodaje"},
               {"approach", "Approach", "Aproximación"},
               {"departure", "Departure", "Salida"},
               {"delivery", "Delivery", "Autorizaciones"},
               {"control", "Control", "Control"},
               {"centre", "Control", "Control"}},
              key, language)
      .value_or(std::string(key));
}

// Keys are the full English names of the eight points; a short form such as "ne" gives an empty
// string.
std::string compass_point_word(std::string_view key, Language language) {
  return find_or_empty({{"north", "north", "norte"},
                        {"northeast", "northeast", "noreste"},
                        {"east", "east", "este"},
                        {"southeast", "southeast", "sudeste"},
                        {"south", "south", "sur"},
                        {"southwest", "southwest", "sudoeste"},
                        {"west", "west", "oeste"},
                        {"northwest", "northwest", "noroeste"}},
                       key, language);
}

// Stand and apron share one Spanish word, so the key cannot be recovered from the text. The
// English apron entry carries its own article, and the holding point phrases end in the word for
// runway, so a runway name can follow directly.
std::string ground_location_word(std::string_view key, Language language) {
  return find_or_empty({{"stand", "stand", "plataforma"},
                        {"apron", "the apron", "plataforma"},
                        {"runway", "runway", "pista"},
                        {"taxiway", "taxiway", "calle de rodaje"},
                        {"holding_point", "holding point runway", "punto de espera de pista"}},
                       key, language);
}

// An unknown key still gives a usable phrase, the general word for activity, rather than an empty
// string.
std::string activity_word(std::string_view key, Language language) {
  return find({{"gliders", "glider activity", "actividad de planeadores"},
               {"military", "military traffic", "tránsito militar"},
               {"parachute", "parachute activity", "actividad paracaidista"},
               {"restricted", "restricted area activity", "actividad en zonas restringidas"}},
              key, language)
      .value_or(spanish(language) ? "actividad" : "activity");
}

// Night shares the evening greeting in both languages, and dawn shares the morning one.
std::string greeting_for_part_of_day(std::string_view key, Language language) {
  return find_or_empty({{"dawn", "good morning", "buen día"},
                        {"morning", "good morning", "buen día"},
                        {"afternoon", "good afternoon", "buenas tardes"},
                        {"evening", "good evening", "buenas noches"},
                        {"night", "good evening", "buenas noches"}},
                       key, language);
}

// Spanish keeps the greeting for the part of day. English replaces each known one with "good day",
// so "dawn" goes from "good morning" to "good day". The lookup still matters in English: an
// unknown key stays empty and is not turned into a greeting.
std::string controller_greeting(std::string_view key, Language language) {
  std::string greeting = greeting_for_part_of_day(key, language);
  if (spanish(language) || greeting.empty()) return greeting;
  return "good day";
}

// Complete phrases for something already cancelled; cancel_target_phrase gives just the thing to
// be cancelled.
std::string cancellation_phrase(std::string_view key, Language language) {
  return find_or_empty({{"emergency", "emergency cancelled", "emergencia cancelada"},
                        {"urgency", "urgency cancelled", "urgencia cancelada"},
                        {"priority", "priority cancelled", "prioridad cancelada"},
                        {"request", "request cancelled", "solicitud cancelada"},
                        {"approach", "approach cancelled", "aproximación cancelada"}},
                       key, language);
}

// Covers fewer keys than cancellation_phrase: "urgency" and "priority" give an empty string here.
// The English word for "emergency" is "distress", and the other English entries include "my" or
// "the".
std::string cancel_target_phrase(std::string_view key, Language language) {
  return find_or_empty({{"emergency", "distress", "emergencia"},
                        {"request", "my request", "la solicitud"},
                        {"approach", "the approach", "la aproximación"}},
                       key, language);
}

// The Spanish words are in the feminine form, so a phrase built around them needs a feminine noun.
std::string hold_entry_word(std::string_view key, Language language) {
  return find_or_empty(
      {{"direct", "direct", "directa"}, {"parallel", "parallel", "paralela"}, {"offset", "offset", "desplazada"}},
      key, language);
}

// The sign becomes a word and the number is spoken without it: -300 gives the words for 300, then
// "feet below". Zero counts as above.
std::string feet_above_below(std::int32_t feet, Language language) {
  // The magnitude in unsigned arithmetic, so the most negative value has one too.
  const auto raw = static_cast<std::uint32_t>(feet);
  // Unsigned subtraction wraps around, so -300, held as 4294966996, gives 300. The lowest value,
  // -2147483648, gives 2147483648, which a signed negation could not hold.
  const std::uint32_t magnitude = feet < 0 ? 0U - raw : raw;
  const bool es = spanish(language);
  const std::string_view where = feet < 0 ? (es ? "por debajo" : "below") : (es ? "por encima" : "above");
  std::string out = number::grouped_words(magnitude, language);
  out += es ? " pies " : " feet ";
  out += where;
  return out;
}

// Five keys from well above to well below. The phrase is complete in itself, and an unknown key
// gives an empty string.
std::string glide_path_phrase(std::string_view key, Language language) {
  return find_or_empty(
      {{"on", "on glide path", "en la senda de planeo"},
       {"slightly_above", "slightly above glide path", "ligeramente por encima de la senda de planeo"},
       {"slightly_below", "slightly below glide path", "ligeramente por debajo de la senda de planeo"},
       {"well_above", "well above glide path", "muy por encima de la senda de planeo"},
       {"well_below", "well below glide path", "muy por debajo de la senda de planeo"}},
      key, language);
}

// Built on the same scale as glide_path_phrase, with left and right in place of above and below.
std::string track_phrase(std::string_view key, Language language) {
  return find_or_empty({{"on", "on track", "en el rumbo"},
                        {"slightly_left", "slightly left of track", "ligeramente a la izquierda del rumbo"},
                        {"slightly_right", "slightly right of track", "ligeramente a la derecha del rumbo"},
                        {"well_left", "well left of track", "muy a la izquierda del rumbo"},
                        {"well_right", "well right of track", "muy a la derecha del rumbo"}},
                       key, language);
}

// Keys are case-sensitive, including the mixed forms "locBc" and "rnpAr". Abbreviations stay in
// capitals here and are not yet spelled for speech. An unknown type is returned as its key, so a
// new type shows up in the text even before it has a row.
std::string approach_type_phrase(std::string_view key, Language language) {
  return find({{"ils", "ILS", "ILS"},
               {"gls", "GLS", "GLS"},
               {"loc", "localizer", "localizador"},
               {"locBc", "localizer back course", "localizador curso posterior"},
               {"vor", "VOR", "VOR"},
               {"ndb", "NDB", "NDB"},
               {"tacan", "TACAN", "TACAN"},
               {"rnav", "RNAV", "RNAV"},
               {"rnpAr", "RNP", "RNP"},
               {"par", "precision radar", "radar de precisión"},
               {"sra", "surveillance radar", "radar de vigilancia"},
               {"visual", "visual", "visual"},
               {"contact", "contact", "de contacto"}},
              key, language)
      .value_or(std::string(key));
}

// Both columns hold the same text, so the language passed makes no difference and callers need not
// supply one.
std::string approach_minima_word(std::string_view key) {
  return find_or_empty({{"lpv", "LPV", "LPV"}, {"lnavVnav", "LNAV VNAV", "LNAV VNAV"}, {"lnav", "LNAV", "LNAV"}}, key,
                       Language::English);
}

// Just categories two and three have words; for any other key the result is empty and the phrase
// can go without a category.
std::string ils_category_phrase(std::string_view key, Language language) {
  return find_or_empty({{"catII", "category two", "categoría dos"}, {"catIII", "category three", "categoría tres"}},
                       key, language);
}

std::string side_word(std::string_view key, Language language) {
  return find_or_empty({{"left", "left", "izquierda"}, {"right", "right", "derecha"}}, key, language);
}

std::string surface_word(Language language) { return spanish(language) ? "superficie" : "surface"; }

// In Spanish, downwind and base depend on the region and are settled before the table is searched.
// For example, "downwind" gives "viento en cola" for "es" and "tramo a favor del viento" for a
// region without its own form. The region has no effect in English or on the other legs.
std::string circuit_leg_phrase(std::string_view key, std::string_view region, Language language) {
  if (spanish(language)) {
    if (key == "downwind") {
      if (in(region, {"pe"})) return "tramo con el viento";
      if (in(region, {"es"})) return "viento en cola";
      if (in(region, {"mx"})) return "a favor del viento";
      return "tramo a favor del viento";
    }
    if (key == "base") return in(region, {"pe", "es"}) ? "base" : "básico";
  }
  // The empty Spanish entries for downwind and base are not reached, because the branch above has
  // returned by then. These two rows serve English.
  return find_or_empty({{"upwind", "upwind", "ascenso inicial"},
                        {"crosswind", "crosswind", "viento cruzado"},
                        {"downwind", "downwind", ""},
                        {"base", "base", ""},
                        {"final", "final", "final"}},
                       key, language);
}

// "ar" has no form of its own in circuit_leg_phrase, so this gives the same wording as an unlisted
// region: "tramo a favor del viento" for downwind and "básico" for base.
std::string circuit_leg_phrase_default(std::string_view key, Language language) {
  return circuit_leg_phrase(key, "ar", language);
}

// Each phrase includes the word for traffic, so a caller should not put it in front again.
std::string traffic_position_phrase(std::string_view key, Language language) {
  return find_or_empty({{"on_final", "traffic on final", "tránsito en final"},
                        {"on_runway", "traffic on the runway", "tránsito en pista"},
                        {"departing", "traffic departing", "tránsito saliendo"}},
                       key, language);
}

// Each phrase carries its own preposition and can be added to an instruction as it is. An unknown
// reason gives an empty string, so the caller should leave out the joining space as well.
std::string reason_phrase(std::string_view key, Language language) {
  return find_or_empty({{"airway", "to join the route", "para incorporación a la ruta"},
                        {"sequencing", "for sequencing", "por secuencia de tránsito"},
                        {"weather", "due to weather", "por meteorología"},
                        {"traffic", "due to traffic", "por tránsito"}},
                       key, language);
}

// The Spanish adjectives are feminine to agree with "pista". Snow and ice together have a key of
// their own, "snow_ice", so the two single phrases need not be joined.
std::string runway_condition_phrase(std::string_view key, Language language) {
  return find_or_empty({{"dry", "dry", "seca"},
                        {"wet", "wet", "mojada"},
                        {"water", "with standing water", "con agua acumulada"},
                        {"snow", "snow covered", "con nieve"},
                        {"ice", "icy", "con hielo"},
                        {"snow_ice", "with snow and ice", "con nieve y hielo"}},
                       key, language);
}

}  // namespace avrel::phraseology
