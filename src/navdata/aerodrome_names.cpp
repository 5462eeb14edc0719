/*
 * Gives Argentine aerodromes their spoken and full names from a table built into the program. A
 * code is trimmed and put in upper case, then searched for by halving the table, and the name
 * functions copy the row's name or, without a row, the caller's fallback. The two functions that
 * take an AptAirport only choose the code and the fallback, then go the same way. The table is
 * constant and shared by all callers, and its code order, checked when the program is built, is
 * what the search relies on.
 */
#include <avrel/navdata/aerodrome_names.hpp>
#include <avrel/navdata/text.hpp>

#include <algorithm>
#include <array>

namespace avrel::navdata {

namespace {

// Short name as a controller says it; full name as the place, an em dash and
// the aerodrome's dedication where it has one.
constexpr std::array<EmbeddedAerodrome, 157> TABLE{{
    {"SAAA", "San Antonio de Areco", "San Antonio de Areco"},
    {"SAAC", "Concordia", "Concordia — Comodoro Pierrestegui"},
    {"SAAG", "Gualeguaychú", "Gualeguaychú"},
    {"SAAI", "Punta Indio", "Punta Indio"},
    {"SAAJ", "Junín", "Junín"},
    {"SAAK", "Martín García", "Martín García"},
    {"SAAM", "Mazaruca", "Mazaruca"},
    {"SAAN", "Pergamino", "Pergamino"},
    {"SAAP", "Paraná", "Paraná — General Justo José de Urquiza"},
    {"SAAR", "Rosario", "Rosario — Islas Malvinas"},
    {"SAAU", "Villaguay", "Villaguay"},
    {"SAAV", "Sauce Viejo", "Santa Fe — Sauce Viejo"},
    {"SABC", "Baradero", "Baradero"},
    {"SABE", "Aeroparque", "Aeroparque — Jorge Newbery"},
    {"SACA", "Área Material", "Córdoba — Área de Material"},
    {"SACC", "La Cumbre", "La Cumbre"},
    {"SACD", "Coronel Olmedo", "Coronel Olmedo"},
    {"SACE", "Escuela de Aviación", "Escuela de Aviación Militar"},
    {"SACM", "Villa General Mitre", "Villa General Mitre"},
    {"SACN", "Ascochinga", "Ascochinga"},
    {"SACO", "Córdoba", "Córdoba — Ingeniero Ambrosio Taravella"},
    {"SACP", "Chepes", "Chepes"},
    {"SACQ", "Monte Quemado", "Monte Quemado"},
    {"SACS", "Villa de Soto", "Villa de Soto"},
    {"SACT", "Chamical", "Chamical — Gobernador Gordillo"},
    {"SACV", "Villa Valeria", "Villa Valeria"},
    {"SADF", "San Fernando", "San Fernando"},
    {"SADJ", "Mariano Moreno", "José C. Paz — Mariano Moreno"},
    {"SADL", "La Plata", "La Plata"},
    {"SADM", "Morón", "Morón"},
    {"SADO", "Campo de Mayo", "Campo de Mayo"},
    {"SADP", "El Palomar", "El Palomar"},
    {"SADQ", "Quilmes", "Quilmes"},
    {"SADR", "Merlo", "Merlo"},
    {"SADS", "San Justo", "San Justo"},
    {"SADZ", "Matanza", "Matanza"},
    {"SAEA", "Aeroclub Argentino", "Aeroclub Argentino"},
    {"SAEL", "Lobos", "Lobos"},
    {"SAET", "El Trébol", "El Trébol"},
    {"SAEZ", "Ezeiza", "Ezeiza — Ministro Pistarini"},
    {"SAFE", "Santa Fe Aeroclub", "Santa Fe Aeroclub"},
    {"SAFR", "Rafaela", "Rafaela"},
    {"SAFS", "Sunchales", "Sunchales"},
    {"SAHC", "Chos Malal", "Chos Malal"},
    {"SAHE", "Caviahue", "Caviahue"},
    {"SAHR", "General Roca", "General Roca — Doctor Arturo Umberto Illia"},
    {"SAHS", "Rincón de los Sauces", "Rincón de los Sauces"},
    {"SAHZ", "Zapala", "Zapala"},
    {"SAMA", "General Alvear", "General Alvear"},
    {"SAME", "Mendoza", "Mendoza — Gobernador Francisco Gabrielli"},
    {"SAMI", "San Martín", "San Martín"},
    {"SAMJ", "Jáchal", "Jáchal"},
    {"SAML", "La Puntilla", "La Puntilla"},
    {"SAMM", "Malargüe", "Malargüe — Comodoro Ricardo Salomón"},
    {"SAMP", "La Paz", "La Paz"},
    {"SAMQ", "Mendoza Airpark", "Ciudad de Mendoza"},
    {"SAMR", "San Rafael", "San Rafael — Suboficial Ayudante Santiago Germanó"},
    {"SAMS", "San Carlos", "San Carlos"},
    {"SAMU", "Uspallata", "Uspallata"},
    {"SANC", "Catamarca", "Catamarca — Coronel Felipe Varela"},
    {"SANE", "Santiago del Estero", "Santiago del Estero — Vicecomodoro Ángel de la Paz Aragonés"},
    {"SANI", "Tinogasta", "Tinogasta"},
    {"SANL", "La Rioja", "La Rioja — Capitán Vicente Almandos Almonacid"},
    {"SANO", "Chilecito", "Chilecito"},
    {"SANR", "Termas de Río Hondo", "Termas de Río Hondo"},
    {"SANT", "Tucumán", "Tucumán — Teniente General Benjamín Matienzo"},
    {"SANU", "San Juan", "San Juan — Domingo Faustino Sarmiento"},
    {"SANW", "Ceres", "Ceres"},
    {"SAOC", "Río Cuarto", "Río Cuarto — Área de Material"},
    {"SAOD", "Villa Dolores", "Villa Dolores"},
    {"SAOE", "Río Tercero", "Río Tercero"},
    {"SAOL", "Laboulaye", "Laboulaye"},
    {"SAOM", "Marcos Juárez", "Marcos Juárez"},
    {"SAOR", "Villa Reynolds", "Villa Reynolds"},
    {"SAOS", "Valle del Conlara", "Valle del Conlara"},
    {"SAOU", "San Luis", "San Luis — Brigadier Mayor César Raúl Ojeda"},
    {"SAOV", "Villa María", "Villa María"},
    {"SARC", "Corrientes", "Corrientes — Doctor Fernando Piragine Niveyro"},
    {"SARE", "Resistencia", "Resistencia"},
    {"SARF", "Formosa", "Formosa — El Pucú"},
    {"SARI", "Iguazú", "Cataratas del Iguazú"},
    {"SARL", "Paso de los Libres", "Paso de los Libres"},
    {"SARM", "Monte Caseros", "Monte Caseros"},
    {"SARO", "Ituzaingó", "Ituzaingó"},
    {"SARP", "Posadas", "Posadas — Libertador General José de San Martín"},
    {"SARR", "Resistencia Aeroclub", "Resistencia Aeroclub"},
    {"SARS", "Sáenz Peña", "Presidencia Roque Sáenz Peña"},
    {"SARV", "Villa Ángela", "Villa Ángela"},
    {"SASA", "Salta", "Salta — Martín Miguel de Güemes"},
    {"SASJ", "Jujuy", "Jujuy — Gobernador Horacio Guzmán"},
    {"SASO", "Orán", "Orán"},
    {"SASQ", "La Quiaca", "La Quiaca"},
    {"SASR", "Rivadavia", "Rivadavia"},
    {"SAST", "Tartagal", "Tartagal — General Enrique Mosconi"},
    {"SATC", "Clorinda", "Clorinda"},
    {"SATD", "Eldorado", "Eldorado"},
    {"SATG", "Goya", "Goya"},
    {"SATI", "Bernardo de Irigoyen", "Bernardo de Irigoyen"},
    {"SATK", "Las Lomitas", "Las Lomitas"},
    {"SATM", "Mercedes", "Mercedes"},
    {"SATO", "Oberá", "Oberá"},
    {"SATR", "Reconquista", "Reconquista — Teniente Daniel Jukic"},
    {"SATU", "Curuzú Cuatiá", "Curuzú Cuatiá"},
    {"SAVB", "El Bolsón", "El Bolsón"},
    {"SAVC", "Comodoro Rivadavia", "Comodoro Rivadavia — General Enrique Mosconi"},
    {"SAVD", "El Maitén", "El Maitén"},
    {"SAVE", "Esquel", "Esquel — Brigadier General Antonio Parodi"},
    {"SAVH", "Las Heras", "Las Heras"},
    {"SAVJ", "Ingeniero Jacobacci", "Ingeniero Jacobacci"},
    {"SAVM", "Lago Musters", "Lago Musters"},
    {"SAVN", "San Antonio Oeste", "San Antonio Oeste — Antoine de Saint-Exupéry"},
    {"SAVQ", "Maquinchao", "Maquinchao"},
    {"SAVR", "Alto Río Senguer", "Alto Río Senguer"},
    {"SAVS", "Sierra Grande", "Sierra Grande"},
    {"SAVT", "Trelew", "Trelew — Almirante Marcos A. Zar"},
    {"SAVV", "Viedma", "Viedma — Gobernador Edgardo Castello"},
    {"SAVY", "Puerto Madryn", "Puerto Madryn — El Tehuelche"},
    {"SAWA", "Lago Argentino", "Lago Argentino"},
    {"SAWC", "El Calafate", "El Calafate — Comandante Armando Tola"},
    {"SAWD", "Puerto Deseado", "Puerto Deseado"},
    {"SAWE", "Río Grande", "Río Grande — Gobernador Ramón Trejo Noel"},
    {"SAWG", "Río Gallegos", "Río Gallegos — Piloto Civil Norberto Fernández"},
    {"SAWH", "Ushuaia", "Ushuaia — Malvinas Argentinas"},
    {"SAWJ", "San Julián", "San Julián — Capitán José Daniel Vázquez"},
    {"SAWL", "Tres Lagos", "Tres Lagos"},
    {"SAWM", "Río Mayo", "Río Mayo"},
    {"SAWO", "Ushuaia Aeroclub", "Ushuaia Aeroclub"},
    {"SAWP", "Perito Moreno", "Perito Moreno"},
    {"SAWR", "Gobernador Gregores", "Gobernador Gregores"},
    {"SAWS", "José de San Martín", "José de San Martín"},
    {"SAWT", "Río Turbio", "Río Turbio — 28 de Noviembre"},
    {"SAWU", "Puerto Santa Cruz", "Puerto Santa Cruz — Comandante Luis Piedrabuena"},
    {"SAZA", "Azul", "Azul"},
    {"SAZB", "Bahía Blanca", "Bahía Blanca — Comandante Espora"},
    {"SAZC", "Coronel Suárez", "Coronel Suárez"},
    {"SAZD", "Dolores", "Dolores"},
    {"SAZE", "Pigüé", "Pigüé"},
    {"SAZF", "Olavarría", "Olavarría"},
    {"SAZG", "General Pico", "General Pico"},
    {"SAZH", "Tres Arroyos", "Tres Arroyos"},
    {"SAZI", "Bolívar", "Bolívar"},
    {"SAZJ", "Benito Juárez", "Benito Juárez"},
    {"SAZK", "Cerro Catedral", "Cerro Catedral"},
    {"SAZL", "Santa Teresita", "Santa Teresita"},
    {"SAZM", "Mar del Plata", "Mar del Plata — Astor Piazzolla"},
    {"SAZN", "Neuquén", "Neuquén — Presidente Perón"},
    {"SAZO", "Necochea", "Necochea"},
    {"SAZP", "Pehuajó", "Pehuajó"},
    {"SAZQ", "Río Colorado", "Río Colorado"},
    {"SAZR", "Santa Rosa", "Santa Rosa"},
    {"SAZS", "Bariloche", "San Carlos de Bariloche"},
    {"SAZT", "Tandil", "Tandil"},
    {"SAZU", "Puelches", "Puelches"},
    {"SAZV", "Villa Gesell", "Villa Gesell"},
    {"SAZW", "Cutral Có", "Cutral Có"},
    {"SAZX", "Nueve de Julio", "Nueve de Julio"},
    {"SAZY", "Chapelco", "San Martín de los Andes — Aviador Carlos Campos"},
}};

// Prefers the airport's ICAO code and falls back on its ident when there is none. Only the
// presence of the code is tested, so one that is present but unknown to the table is not followed
// by a second try with the ident. The view points into the airport, which must outlive it; both
// callers use it within a single expression.
std::string_view airport_code(const AptAirport& a) noexcept {
  return a.icao_code ? std::string_view(*a.icao_code) : std::string_view(a.ident);
}

}  // namespace

// The span covers the table itself, in ascending code order, and stays valid for the life of the
// program; nothing is copied and the caller owns nothing.
std::span<const EmbeddedAerodrome> embedded_aerodromes() noexcept { return TABLE; }

// Looked up on every refresh of the instructor's picture, twice: the rows are
// kept in code order, so the lookup halves the table instead of reading it.
static_assert(std::is_sorted(TABLE.begin(), TABLE.end(),
                             [](const EmbeddedAerodrome& a, const EmbeddedAerodrome& b) { return a.icao < b.icao; }));

// Finds the row for a code, or null when the table has none; callers must test for null before
// they read a name. The pointer leads into the constant table, so it never dangles and must not be
// freed. AirportIndex::find_by_name calls this for each entry whose ident is not itself the query
// and matches against both names of the row, so editing a name here also changes which searches
// find the aerodrome.
const EmbeddedAerodrome* embedded_aerodrome(std::string_view code) {
  // The rows hold upper-case codes and are compared byte by byte, so " saez " must become "SAEZ"
  // first. The string is kept in a local because the search below works on a view of it.
  const std::string prepared = text::to_upper_full(text::trim(code));
  // Gives the first row whose code is not below the one sought, in about eight comparisons for 157
  // rows. The comparison must order codes exactly as the sort check above does, or the halving
  // could step past a row that is there. Declaring the result as a pointer relies on std::array
  // iterators being plain pointers, as they are in libstdc++ and libc++.
  const auto* row = std::lower_bound(TABLE.begin(), TABLE.end(), std::string_view(prepared),
                                     [](const EmbeddedAerodrome& r, std::string_view c) { return r.icao < c; });
  // The search gives a place, not a match: "SAEY" lands on the "SAEZ" row and is turned away by
  // the comparison. A code above "SAZY" lands on the end, which must be ruled out first because it
  // cannot be read.
  return row != TABLE.end() && row->icao == prepared ? row : nullptr;
}

// The result is a copy of its own, so the fallback need not outlive the call. The fallback comes
// back exactly as given, without trimming or a change of case; the code itself is never used as a
// name, so an unknown code with an empty fallback gives an empty string.
std::string aerodrome_short_name(std::string_view code, std::string_view fallback) {
  const EmbeddedAerodrome* row = embedded_aerodrome(code);
  return std::string(row != nullptr ? row->short_name : fallback);
}

// Follows the same lookup and fallback as the short name but reads the other column: "SAAV" gives
// "Santa Fe — Sauce Viejo" here and "Sauce Viejo" there. Where a row repeats one text in both
// columns, the two functions agree.
std::string aerodrome_full_name(std::string_view code, std::string_view fallback) {
  const EmbeddedAerodrome* row = embedded_aerodrome(code);
  return std::string(row != nullptr ? row->full_name : fallback);
}

// The table's name wins over the one the airport carries, which is used only when its code has no
// row. Outside the table's coverage the result is therefore the airport's own name, unchanged.
std::string airport_short_name(const AptAirport& airport) {
  return aerodrome_short_name(airport_code(airport), airport.name);
}

// With no row for the code, this and the short form both return the airport's own name, so a
// caller cannot tell from a full name alone whether the table knew the aerodrome.
std::string airport_full_name(const AptAirport& airport) {
  return aerodrome_full_name(airport_code(airport), airport.name);
}

}  // namespace avrel::navdata
