/*
 * Runs one pilot call from words to the controller's printed answer. answer_say normalises the
 * transcript, classifies it by rules or by the answer written in the script, and asks the
 * responder for a reply or a read-back check. answer_line then renders the reply with
 * render_phrase, adds any follow-on phrase and notes the exchange, so each answered call can
 * affect the ones after it. The order matters: the ambience is read before rendering, and the
 * exchange is noted only once the full text exists.
 */
#include "say.hpp"

#include <avrel/core/responder/answer.hpp>
#include <avrel/core/responder/interface.hpp>
#include <avrel/llm/classify_fast_path.hpp>
#include <avrel/llm/intent_json.hpp>
#include <avrel/phraseology/number.hpp>
#include <avrel/phraseology/vocabulary.hpp>
#include <avrel/stt/normalise.hpp>

#include <fmt/format.h>

#include <vector>

namespace avrel::tools::replay {
namespace {

namespace responder = core::responder;

// Pairs appear in the map's own order, and an empty map gives an empty string.
std::string say_slots_text(const atc::TextMap& slots) {
  std::vector<std::string> parts;
  for (const auto& [k, v] : slots) {
    parts.push_back(k + "=" + v);
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

// The lock lasts only for this check and is released on return, before answer_say calls the
// responder again. A failed lock or a missing aerodrome counts as no read-back due.
bool say_readback_expected(responder::AtcResponder& r) {
  auto guard = r.state.lock();
  return guard && (*guard)->aerodrome && !(*guard)->aerodrome->controller.expected_readback.empty();
}

}  // namespace

// The phrase with the pipeline's variant conditions and callsign form.
std::string render_phrase(const phraseology::Catalog& catalog, std::string_view id, atc::TextMap slots,
                       std::string_view language, std::string_view region, const responder::Ambience& ambience,
                       phraseology::Language lang) {
  const auto* entry = catalog.lookup(id, language, "ICAO", region);
  if (entry == nullptr) {
    // The opening bracket marks a failure; render_response relies on it.
    return fmt::format("(no template {} for {} in {})", id, language, region);
  }
  std::vector<std::string> when;
  when.emplace_back(ambience.first_contact ? "first-contact" : "established");
  if (ambience.traffic_level == responder::TrafficLevel::Quiet) {
    when.emplace_back("quiet");
  } else if (ambience.traffic_level == responder::TrafficLevel::Busy) {
    when.emplace_back("busy");
  }
  if (ambience.greet) {
    when.emplace_back("greeting");
    // Added before the loop below, so the greeting passes through the regional forms like the
    // other slots. slots is this function's own copy, so the caller's map stays unchanged.
    slots.insert_or_assign("greeting", phraseology::greeting_for_part_of_day(
                                           responder::day_period_word(ambience.day_period), lang));
  }
  // The region's number forms, as the turn pipeline gives them to every slot.
  for (auto& [name, value] : slots) value = phraseology::number::regional_forms(value, region, lang);
  // The first argument is constant, so this call adds no variation of its own between runs of a
  // script.
  const auto& wording = entry->pick_variant(0.0F, std::span<const std::string>(when));
  auto text = phraseology::template_::render(wording, phraseology::SlotMap(slots.begin(), slots.end()));
  if (!text) {
    return fmt::format("({}: {})", id, phraseology::describe(text.error()));
  }
  return *text;
}

std::expected<std::string, std::string> render_response(responder::AtcResponder& r, const phraseology::Catalog& catalog,
                                                        const atc::ControllerResponse& response, bool spanish) {
  const auto region = responder::phraseology_region(r).value_or("_base");
  const auto plang = spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  const std::string code(phraseology::language_code(plang));
  std::string text = render_phrase(catalog, response.template_id, response.slots, code, region, responder::Ambience{}, plang);
  // render_phrase reports failure inside its text, so the first character is the only sign of it
  // here. A catalog wording must therefore not begin with a bracket.
  if (text.starts_with("(")) return std::unexpected(std::move(text));
  return text;
}

SayOutcome answer_say(responder::AtcResponder& r, const phraseology::Catalog& catalog, std::string_view transcript,
                      bool spanish) {
  SayOutcome out;
  // "words => {json}": the language model's answer for a call the keyword
  // rules leave unclassified (the replay has no model of its own).
  std::optional<std::string_view> model_answer;
  // The first " => " splits the line, and 4 is its length with both spaces. The transcript is cut
  // before normalising, so the JSON never reaches the rules.
  if (const auto arrow = transcript.find(" => "); arrow != std::string_view::npos) {
    model_answer = transcript.substr(arrow + 4);
    transcript = transcript.substr(0, arrow);
  }
  const auto vocabulary = responder::vocabulary(r).value_or(responder::Vocabulary{});
  const auto lang = spanish ? tts::Language::Spanish : tts::Language::English;
  out.normalised = stt::normalise::normalise_transcript(transcript, lang, vocabulary).text;
  const std::optional<std::string_view> callsign =
      vocabulary.callsign ? std::optional<std::string_view>(*vocabulary.callsign) : std::nullopt;
  auto intent = llm::rules::classify_fast_path(out.normalised, spanish, callsign);
  std::string kind = intent ? std::string(llm::intent::kind_name(*intent)) : std::string("unclassified");
  // The scripted answer is used only when the rules find nothing; if they classify the words, it
  // is ignored without being parsed.
  if (!intent && model_answer) {
    auto parsed = llm::intent::parse_model_answer(*model_answer);
    if (!parsed) {
      // Returns before the responder is asked, so an unreadable answer leaves no exchange behind.
      out.kind = "model-answer-unreadable";
      out.line = "none | the model answer in the script could not be read";
      return out;
    }
    intent = std::move(*parsed);
    kind = "model:" + std::string(llm::intent::kind_name(*intent));
  }

  std::optional<atc::ControllerResponse> answer;
  // With no intent and no read-back due, answer stays empty and answer_line prints the reason for
  // the silence.
  if (intent) {
    answer = responder::answer_call(r, *intent, out.normalised);
  } else if (say_readback_expected(r)) {
    // Unclassified words while a read-back is due are judged as one.
    answer = responder::check_readback(r, out.normalised);
    kind = "readback-words";
  }
  out.kind = kind;
  out.line = answer_line(r, catalog, answer, out.normalised, spanish);
  return out;
}

std::string answer_line(responder::AtcResponder& r, const phraseology::Catalog& catalog,
                        const std::optional<atc::ControllerResponse>& answer, std::string_view heard, bool spanish) {
  if (!answer) {
    // A silent controller leaves nothing to note, so this path returns without recording an
    // exchange.
    const auto why = responder::silence_reason(r);
    return fmt::format("none | silence: {}", why.value_or("-"));
  }
  const auto region = responder::phraseology_region(r).value_or("_base");
  const auto plang = spanish ? phraseology::Language::Spanish : phraseology::Language::English;
  const std::string code(phraseology::language_code(plang));
  const auto ambience = responder::ambience(r);
  atc::TextMap slots = answer->slots;
  // The preferred callsign form goes only into the copy used for the wording. The printed and
  // noted slots still come from the answer itself.
  if (const auto forms = responder::callsign_forms(r, ambience); forms && slots.contains("callsign")) {
    slots.insert_or_assign("callsign", forms->preferred);
  }
  std::string text = render_phrase(catalog, answer->template_id, slots, code, region, ambience, plang);
  if (answer->follow_on) {
    atc::TextMap more = answer->follow_on->slots;
    // The follow-on takes the same callsign form as the main phrase, so one transmission does not
    // address the aircraft in two ways.
    if (const auto it = slots.find("callsign"); it != slots.end()) {
      more.insert_or_assign("callsign", it->second);
    }
    text += " " + render_phrase(catalog, answer->follow_on->template_id, more, code, region, ambience, plang);
  }
  // Noted after the follow-on is appended, so the recorded text is the whole transmission, while
  // the template and slots are those of the main phrase.
  responder::note_exchange(r, heard, text, answer->template_id, answer->slots);
  return fmt::format("{} | {} | {} | {}", answer->template_id, say_slots_text(answer->slots),
                     say_slots_text(answer->readback), text);
}

}  // namespace avrel::tools::replay
