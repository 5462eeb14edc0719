#pragma once
// Turning a controller's decision into the sentence that is spoken: language
// and region, the catalog lookup, the spoken callsign, elision of optional
// items the station already gave, the greeting, the Argentine wording of
// numbers, the seeded pick of a wording variant under the conditions of the
// exchange, and the follow-on clause joined after the main text.
//
// Every rendering takes one draw from the session's variant counter, so a
// fixed seed gives the same wording in the same order of renderings.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <avrel/atc/common.hpp>
#include <avrel/atc/response.hpp>
#include <avrel/core/voice/voice_settings.hpp>

namespace avrel::phraseology {
class Catalog;
}

namespace avrel::core {

// What the responder knows about the exchange with the tuned station.
struct Ambience {
  atc::TextMap station_memory;       // what the station last advised: item -> value
  std::uint8_t part_of_day = 1;      // 0 dawn, 1 morning, 2 afternoon, 3 evening, 4 night
  std::uint8_t traffic_bucket = 1;   // 0 quiet, 1 normal, 2 busy
  bool first_contact = false;
  bool greet = false;                // no contact with the station in the last 1200 s
  bool position_known = false;
};

// One past exchange with the station: the pilot's words and the answer's text.
struct Exchange {
  std::string pilot;
  std::string answer;
};

// The session's variant draws: a seed and a counter shared by every rendering.
class VariantDraws {
 public:
  explicit VariantDraws(std::uint64_t seed = 0) noexcept : seed_(seed) {}
  VariantDraws(const VariantDraws&) = delete;
  VariantDraws& operator=(const VariantDraws&) = delete;

  // The next draw in [0, 1); safe from any thread.
  float next() noexcept;
  std::uint64_t seed() const noexcept { return seed_; }
  std::uint64_t taken() const noexcept { return counter_.load(std::memory_order_relaxed); }

 private:
  std::uint64_t seed_;
  std::atomic<std::uint64_t> counter_{0};
};

// Draw number i of a seed: SplitMix64's mix of seed + i * golden step, top 24 bits.
float variant_draw(std::uint64_t seed, std::uint64_t i) noexcept;

// The answer the standby rule last dropped without transmitting it.
using UnheardAnswer = Poisonable<std::optional<std::string>>;

// The error record rendering writes (stage "render" and the message).
using RenderErrorSink = std::function<void(std::string_view stage, std::string_view message)>;

// What rendering uses of the pipeline, the responder and the session record.
// Hooks left empty give nothing (no region, no forms, no exchanges, no record).
struct RenderServices {
  const phraseology::Catalog* catalog = nullptr;
  bool spanish = false;
  std::string default_region = "_base";  // the region setting
  VariantDraws* draws = nullptr;          // null: every draw is 0
  UnheardAnswer* unheard = nullptr;       // null: nothing was dropped
  std::function<std::optional<std::string>()> phraseology_region;
  std::function<Ambience()> ambience;
  std::function<std::optional<atc::common::CallsignForms>(const Ambience&)> callsign_forms;
  std::function<std::vector<Exchange>()> recent_exchanges;
  RenderErrorSink write_error;
};

namespace pipeline {

inline constexpr std::string_view kPhraseStandard = "ICAO";

// "es" or "en" for a Spanish flag.
std::string_view language_code(bool spanish) noexcept;
// The greeting key of a part of day ("dawn" ... "night"; empty beyond 4).
std::string_view part_of_day_key(std::uint8_t part) noexcept;
// The responder's phraseology region, else the default region.
std::string render_region(const RenderServices& services);
// "first-contact" or "established", then "quiet" / "busy" (nothing for bucket
// 1), then "greeting" when a greeting is due.
std::vector<std::string> render_conditions(const Ambience& ambience);
// One draw of the session's counter (0 without a counter).
float take_draw(const RenderServices& services) noexcept;

// The slots to render: in Spanish every value takes the region's number
// wording (changes values only in region "ar"); in English a plain copy.
atc::TextMap slot_map(const RenderServices& services, const atc::TextMap& slots, std::string_view language);

// A "callsign" slot holding the written form takes the spoken form.
void use_callsign_form(const atc::common::CallsignForms& forms, atc::TextMap& slots);
void apply_callsign_forms(atc::ControllerResponse& decision, const atc::common::CallsignForms& forms);

// Only the first character changes: ASCII a-z to A-Z, and from U+00B5 up its
// full Unicode upper-case mapping (which may be several characters).
std::string capitalise_first(std::string_view text);

// Text, one blank, and the clause with a leading "callsign, " cut and its
// first character capitalised.
std::string join_clause(std::string_view text, std::string_view clause, std::optional<std::string_view> callsign);

// The decision's main text with the conditions of the exchange. A missing
// template fails without a record; a template error writes an error record
// with stage "render" and fails with the error's text.
std::expected<std::string, std::string> render_main_text(const RenderServices& services,
                                                         atc::ControllerResponse& decision, const Ambience& ambience);

// The follow-on clause joined after the text; a clause that has no template
// or does not render is left out with a WARN line.
std::string add_follow_on_clause(const RenderServices& services, std::string text,
                                 const atc::ControllerResponse& decision, const Ambience& ambience,
                                 std::string_view language);

// The whole answer of a transmission: main text, follow-on clause, station
// introduction on first contact and the already-advised form, in that order.
std::expected<std::string, std::string> render_turn_text(const RenderServices& services,
                                                         atc::ControllerResponse& decision, const Ambience& ambience);

// A phrase without conditions, greeting or elision. Never logs or records.
std::expected<std::string, std::string> render_phrase(const RenderServices& services, std::string_view template_id,
                                                      const atc::TextMap& slots, bool spanish);
std::expected<std::string, std::string> render_phrase(const RenderServices& services, std::string_view template_id,
                                                      const atc::TextMap& slots);
// A decision in that plain form; a clause that fails fails the whole rendering.
std::expected<std::string, std::string> render_response(const RenderServices& services,
                                                        const atc::ControllerResponse& decision);

// Whether phrase B says every mandatory read-back item of A that has a value.
bool phrase_slots_covered(const RenderServices& services, std::string_view a, std::string_view b,
                          const atc::TextMap& slots);

}  // namespace pipeline
}  // namespace avrel::core
