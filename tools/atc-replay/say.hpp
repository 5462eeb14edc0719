#pragma once
// One pilot call of a replay script, end to end in text: the normaliser, the
// keyword rules, the responder, the phrase catalog in the responder's region,
// then the exchange noted. Prints "template | slots | read-back | text".

#include <avrel/core/responder/interface.hpp>
#include <avrel/core/responder/responder.hpp>
#include <avrel/phraseology/catalog.hpp>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace avrel::tools::replay {

struct SayOutcome {
  std::string normalised;  // what the rules and the responder were given
  std::string kind;        // the intent kind the rules gave ("unclassified" without one)
  std::string line;        // "template | slots | read-back | text", or "none | silence: ..."
};

// One phrase of the catalog with the pipeline's variant conditions; a text
// in brackets says why it could not be rendered.
std::string render_phrase(const phraseology::Catalog& catalog, std::string_view id, atc::TextMap slots,
                          std::string_view language, std::string_view region,
                          const core::responder::Ambience& ambience, phraseology::Language lang);

// A response in the responder's language and region, as the replay renders
// every answer; the error text when the template is missing or fails.
std::expected<std::string, std::string> render_response(core::responder::AtcResponder& responder,
                                                        const phraseology::Catalog& catalog,
                                                        const atc::ControllerResponse& response, bool spanish);

// The controller's answer rendered and noted as the exchange, as "template |
// slots | read-back | text", or "none | silence: <reason>".
std::string answer_line(core::responder::AtcResponder& responder, const phraseology::Catalog& catalog,
                        const std::optional<atc::ControllerResponse>& answer, std::string_view heard, bool spanish);

SayOutcome answer_say(core::responder::AtcResponder& responder, const phraseology::Catalog& catalog,
                      std::string_view transcript, bool spanish);

}  // namespace avrel::tools::replay
