#pragma once
// The signs by which the fast path tells that a transmission's words also
// carry another kind's signal. Where one of them stands beside the words a rule
// keys on, that rule declines rather than guess: the language model decides.
// A decline costs a round trip; a wrong kind makes the controller answer
// something the pilot did not ask.
//
// The word lists hold the accented forms beside the plain ones: the recogniser
// writes Spanish with its accents and the normaliser keeps them.

#include <avrel/llm/tokens_transmission.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace avrel::llm::rules {

// "approved", "aprobado", "cleared", "autorizado" ...: the pilot repeats what
// the controller granted.
bool says_approved(const TokenList& tokens) noexcept;

// A promise to call again later ("will call for start up", "vuelvo a llamar",
// "notificaré listo"), with no request word other than a ready word.
bool promises_later_call(const TokenList& tokens) noexcept;

// A squawk code after a transponder word, or a QNH value: the figures of a
// clearance being read back, which no position or holding report carries.
bool carries_readback_values(const TokenList& tokens) noexcept;

// A QNH figure anywhere in the call, with or without the word beside it
// ("confirm QNH is 1013").
bool names_qnh_figure(const TokenList& tokens) noexcept;

// A frequency figure: a VHF decimal (118.1), or digits as the normaliser leaves
// a spoken frequency ("118 1", "1216", "118100"), or a unit named to contact.
bool names_frequency_figure(const TokenList& tokens) noexcept;

// A readability answer to a radio check: "loud and clear", "five by five",
// "fuerte y claro", or a figure 1 to 5 right after "read you" / "lo copio".
bool answers_readability(const TokenList& tokens) noexcept;

// "thanks", "gracias", "bye", "chau": the end of an exchange, not a call-up.
bool says_farewell(const TokenList& tokens) noexcept;

// "and", "y", "e": two things asked in one call.
bool joins_requests(const TokenList& tokens) noexcept;

// A transponder or code word: the second request of "taxi and a squawk code".
bool names_squawk(const TokenList& tokens) noexcept;

// A taxi route or a hold short in the words ("por alfa", "via B", "mantener
// fuera"): a taxi clearance being read back.
bool names_taxi_route(const TokenList& tokens) noexcept;

// The aerodrome, field or runway named: what "in sight" / "a la vista" must
// refer to before it means the pilot asks to land.
bool names_field(const TokenList& tokens) noexcept;

// A clearance word ("clearance", "autorización", "permiso") without a take-off
// word: a departure clearance, not a take-off request.
bool asks_departure_clearance(const TokenList& tokens) noexcept;

// A clearance the general clearance kind does not cover: a zone or class of
// airspace, a further clearance at a limit, or a destination named (which the
// general kind would drop).
bool asks_specific_clearance(const TokenList& tokens) noexcept;

// The place a general clearance is asked to ("request clearance to Rosario",
// "solicito autorización de ruta a San Fernando"), in the words heard; none when
// no place follows the clearance or more than a place and the callsign does.
std::optional<std::string> clearance_destination(const TokenList& tokens, std::string_view callsign);

// The pilot reports leaving the runway ("vacated", "clear of", "libre").
bool reports_vacating(const TokenList& tokens) noexcept;

// "special" / "especial": a special VFR asked for in words the special VFR
// rule did not read ("special V F R").
bool names_special(const TokenList& tokens) noexcept;

// "until", "hasta": a condition of a clearance ("until established").
bool names_condition(const TokenList& tokens) noexcept;

// "complete", "terminado", "finalizado" ... or a ready word: a job reported
// done, not asked for.
bool reports_done(const TokenList& tokens) noexcept;

}  // namespace avrel::llm::rules
