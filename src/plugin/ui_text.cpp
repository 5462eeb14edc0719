/*
 * Holds the panel's and the notices' texts in English and Spanish and returns one of them by
 * number and language. The rows sit in two constant tables with a gap of free numbers between
 * them, and label() picks the table from the index. A row has no name, only its position, so the
 * order of the rows is a contract with the callers. Static checks tie each table's length to the
 * constants that label() uses as bounds, so a row added or dropped alone stops the build.
 */
#include <avrel/plugin/ui_text.hpp>

#include <array>

namespace avrel::plugin::ui {
namespace {

// One text in both languages. The pointers refer to string literals, which live as long as the
// program, so label() hands them out without copying and nobody frees them. Where a text holds a
// format mark (%s, %d or %u), both languages must hold the same marks in the same order, because
// the same arguments have to fit whichever one is chosen. The Spanish column is written without
// accents; new rows should keep to that.
struct LabelRow {
  const char* english;
  const char* spanish;
};

// The panel's labels, 0 to 81; 82 to 92 are free; the notices' rows are 93 to 98.
constexpr LabelRow PANEL[] = {
    {"About",
     "Acerca de"},  // 0
    {"Settings",
     "Configuracion"},  // 1
    {"Instructor",
     "Instructor"},  // 2
    {"Diagnostics",
     "Diagnostico"},  // 3
    {"AI air traffic control for X-Plane 12",
     "Control aereo con IA para X-Plane 12"},  // 4
    {"Talk to the controller by voice, in English or Spanish. Every clearance is routed over your own airport data and spoken from a template a human wrote - the language model reads what you said, it never writes what the controller says.",
     "Hablale al controlador por voz, en ingles o en espanol. Cada autorizacion se calcula sobre los datos de tu propio aeropuerto y se dice desde una plantilla escrita por una persona: el modelo lee lo que dijiste, nunca escribe lo que dice el controlador."},  // 5
    {"Hold push-to-talk, speak, release. Releasing is what ends the transmission.",
     "Manten push-to-talk, habla, solta. Soltar es lo que termina la transmision."},  // 6
    {"Bind push-to-talk in Settings > Keyboard - search for avrelatc",
     "Asigna push-to-talk en Configuracion > Teclado - busca avrelatc"},  // 7
    {"For simulation and practice. Not an approved training device, and no substitute for certified flight instruction.",
     "Para simulacion y practica. No es un dispositivo de entrenamiento aprobado ni reemplaza la instruccion de vuelo certificada."},  // 8
    {"Language",
     "Idioma"},  // 9
    {"Region",
     "Region"},  // 10
    {"Voice",
     "Voz"},  // 11
    {"Speech rate",
     "Velocidad"},  // 12
    {"Radio effect",
     "Efecto de radio"},  // 13
    {"ATIS weather",
     "Clima del ATIS"},  // 14
    {"Real weather online",
     "Clima real en linea"},  // 15
    {"Traffic on frequency",
     "Trafico en frecuencia"},  // 16
    {"Language model",
     "Modelo de lenguaje"},  // 17
    {"Ollama model",
     "Modelo de Ollama"},  // 18
    {"Controller model",
     "Modelo del controlador"},  // 19
    {"Visual debug overlay",
     "Debug visual en vuelo"},  // 20
    {"Working tone",
     "Tono de espera"},  // 21
    {"Data source",
     "Fuente de datos"},  // 22
    {"Session report to EFB",
     "Informe de sesion al EFB"},  // 23
    {"Live link to EFB",
     "Enlace en vivo al EFB"},  // 24
    {"Real-world traffic",
     "Trafico real"},  // 25
    {"Type of flight",
     "Tipo de vuelo"},  // 26
    {"In use",
     "En uso"},  // 27
    {"OpenAI key (from Orvane EFB)",
     "Clave de OpenAI (desde Orvane EFB)"},  // 28
    {"received",
     "recibida"},  // 29
    {"MISSING - add it in Orvane EFB, Settings",
     "FALTA - agregala en Orvane EFB, Ajustes"},  // 30
    {"Language and region apply on restart. Everything else applies to the next transmission.",
     "Idioma y region se aplican al reiniciar. El resto rige desde la proxima transmision."},  // 31
    {"click a value to change it",
     "clic en un valor para cambiarlo"},  // 32
    {"Instructor voice",
     "Voz del instructor"},  // 33
    {"Instructor model",
     "Modelo del instructor"},  // 34
    {"Your name",
     "Tu nombre"},  // 35
    {"Radio calls for you",
     "Comunica por vos"},  // 36
    {"Reads EFB messages",
     "Lee mensajes del EFB"},  // 37
    {"Repeated guidance",
     "Indicaciones repetidas"},  // 38
    {"(from your EFB account)",
     "(de tu cuenta EFB)"},  // 39
    {"none - click to type one",
     "ninguno - clic para escribirlo"},  // 40
    {"type, Enter to save, Esc to cancel",
     "escribi, Enter guarda, Esc cancela"},  // 41
    {"use account name",
     "usar el de la cuenta"},  // 42
    {"Now",
     "Ahora"},  // 43
    {"listening on the intercom",
     "escuchando en el intercomunicador"},  // 44
    {"stop",
     "terminar"},  // 45
    {"Start a drill - click one:",
     "Empezar una maniobra - clic en una:"},  // 46
    {"The instructor briefs the manoeuvre, watches the instruments while you fly it and debriefs you at the end. Hold the interphone key to talk to it.",
     "El instructor explica la maniobra, mira los instrumentos mientras la volas y te hace el debriefing al final. Manten la tecla de interfono para hablarle."},  // 47
    {"Steep turn, left (45 degrees)",
     "Viraje escarpado a la izquierda (45 grados)"},  // 48
    {"Steep turn, right (45 degrees)",
     "Viraje escarpado a la derecha (45 grados)"},  // 49
    {"Level 360 (30 degrees)",
     "Giro de 360 nivelado (30 grados)"},  // 50
    {"Slow flight",
     "Vuelo lento"},  // 51
    {"Straight and level, 2 minutes",
     "Vuelo recto y nivelado, 2 minutos"},  // 52
    {"Turns around a point",
     "Virajes alrededor de un punto"},  // 53
    {"Course reversal",
     "Inversion de rumbo"},  // 54
    {"Holding pattern",
     "Patron de espera"},  // 55
    {"Sidecar",
     "Proceso lateral"},  // 56
    {"Airport",
     "Aeropuerto"},  // 57
    {"Weather",
     "Clima"},  // 58
    {"Radio",
     "Radio"},  // 59
    {"Frame time",
     "Tiempo de cuadro"},  // 60
    {"Last turn",
     "Ultimo turno"},  // 61
    {"not yet",
     "todavia no"},  // 62
    {"Full detail, in colour, is in logs/session.log",
     "El detalle completo, en color, esta en logs/session.log"},  // 63
    {"on",
     "activado"},  // 64
    {"off",
     "desactivado"},  // 65
    {"simulator",
     "simulador"},  // 66
    {"real METAR",
     "METAR real"},  // 67
    {"proactive",
     "proactivo"},  // 68
    {"quiet",
     "silencioso"},  // 69
    {"automatic",
     "automatico"},  // 70
    {"general aviation",
     "aviacion general"},  // 71
    {"airline",
     "aerolinea"},  // 72
    {"military",
     "militar"},  // 73
    {"subtle",
     "sutil"},  // 74
    {"full",
     "completa"},  // 75
    {"first time only",
     "solo la primera vez"},  // 76
    {"disconnected",
     "desconectado"},  // 77
    {"Open AvrelATC Setup...",
     "Abrir AvrelATC Setup..."},  // 78
    {"Orvane EFB sync",
     "Sincronizacion con Orvane EFB"},  // 79
    {"%u session waiting to sync with the EFB",
     "%u sesion pendiente de sincronizar con el EFB"},  // 80
    {"%u sessions waiting to sync with the EFB",
     "%u sesiones pendientes de sincronizar con el EFB"},  // 81
};
// This compares the number of rows, not their content: two swapped rows would still compile, and
// callers would get the wrong text. It also guarantees that an index below PANEL_LABELS stays
// inside the array.
static_assert(std::size(PANEL) == PANEL_LABELS);

// The numbers beside these rows are label numbers, not array positions: label 93 is NOTICES[0] and
// label 96 is NOTICES[3]. With a table of their own, the notices keep their numbers when the panel
// grows into the free ones.
constexpr LabelRow NOTICES[] = {
    {"AvrelATC %s is available",
     "AvrelATC %s esta disponible"},  // 93
    {"Update",
     "Actualizar"},  // 94
    {"Later",
     "Mas tarde"},  // 95
    {"The voice engine stopped unexpectedly. Restarting it - the controller will be back in a few seconds.",
     "El motor de voz se detuvo de forma inesperada. Lo estamos reiniciando: el controlador vuelve en unos segundos."},  // 96
    {"The voice engine stopped again after %d restarts and was left off. To try again, disable and enable AvrelATC in Plugins > Plugin Admin, or restart X-Plane.",
     "El motor de voz se volvio a detener despues de %d reinicios y quedo apagado. Para intentar de nuevo, desactiva y activa AvrelATC en Plugins > Plugin Admin, o reinicia X-Plane."},  // 97
    {"Close",
     "Cerrar"},  // 98
};
// Six rows from 93 to 98 put LABEL_ROWS at 99, one past the last notice. A new notice goes at the
// end and raises LABEL_ROWS by one; put in earlier, it would renumber the notices after it.
static_assert(std::size(NOTICES) == LABEL_ROWS - FIRST_NOTICE_LABEL);

}  // namespace

// The result is never null and needs no release. Texts with format marks come back unfilled, so
// the caller formats them: label(false, 93) still contains its %s. Singular and plural are
// separate rows, 80 and 81, and choosing between them is also left to the caller.
const char* label(bool spanish, int index) {
  // The test for a negative index comes first because index is signed and would otherwise read
  // before the array. 81 is the last number taken here; 82 falls through to the notices' test and
  // fails that too.
  if (index >= 0 && index < PANEL_LABELS) {
    const LabelRow& r = PANEL[index];
    return spanish ? r.spanish : r.english;
  }
  if (index >= FIRST_NOTICE_LABEL && index < LABEL_ROWS) {
    // The subtraction turns the label number into a table position: 97 - 93 = 4, the text with %d.
    const LabelRow& r = NOTICES[index - FIRST_NOTICE_LABEL];
    return spanish ? r.spanish : r.english;
  }
  // Reached for negative numbers, the free numbers 82 to 92, and 99 upwards. A visible mark
  // instead of null lets a caller draw the result without checking it.
  return "?";
}

}  // namespace avrel::plugin::ui
