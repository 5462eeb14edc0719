// The instructor's picture beside the navigation data: what the controller
// cleared and assigned, what the pilot's EFB knows of the aerodromes around,
// and the ground-school course. The owners' records are copied as they are.

#include <avrel/core/instructor/picture.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>
#include <utility>

#include <avrel/common/text.hpp>
#include <avrel/core/efb/efb_ground_school.hpp>
#include <avrel/core/efb/efb_knowledge_store.hpp>
#include <avrel/core/efb/efb_link.hpp>
#include <avrel/core/responder/interface.hpp>

namespace avrel::core::instructor {

namespace facts = copilot::facts;

namespace {

// The ground school tells at most this many lessons, the EFB this many aerodromes.
constexpr std::size_t kLessonsTold = 16;
// Counts the aerodromes that have a usable card, not the identifiers tried.
constexpr std::size_t kEfbAerodromesTold = 3;

// Reads a slot's text as one whole number, decimals allowed. "5000" and " 5000 " give 5000;
// "5,000", "5000 ft" and empty text give none.
std::optional<double> picture_number(std::string_view text) {
  text = common::text::trim_white_space(text);
  double value = 0.0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The parse must reach the end of the text, or "5000 ft" would pass as 5000. The finite check is
  // needed because from_chars also accepts "inf" and "nan".
  if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

facts::ClassificationSource picture_source(efb_knowledge::FactSource source) {
  switch (source) {
    case efb_knowledge::FactSource::card: return facts::ClassificationSource::card;
    case efb_knowledge::FactSource::madhel: return facts::ClassificationSource::madhel;
    case efb_knowledge::FactSource::reference: return facts::ClassificationSource::reference;
  }
  // Reached by a source outside the three cases, which is told as other instead of being dropped.
  return facts::ClassificationSource::other;
}

// An answer the service marked neither present, none nor unknown is one it
// could not give; no answer at all is not known.
facts::KnowledgeState picture_state(efb_knowledge::FactStatus status, bool answered) {
  switch (status) {
    case efb_knowledge::FactStatus::present: return facts::KnowledgeState::present;
    case efb_knowledge::FactStatus::none: return facts::KnowledgeState::none;
    case efb_knowledge::FactStatus::unknown: return facts::KnowledgeState::not_known;
    case efb_knowledge::FactStatus::other: break;
  }
  return answered ? facts::KnowledgeState::unavailable : facts::KnowledgeState::not_known;
}

// The held card of one identifier, or none.
efb_knowledge::SharedCard picture_card(const efb_knowledge::KnowledgeStore& store, std::string_view ident) {
  // Keys are held in the identifier's normal form, so the text is brought to that form before the
  // search.
  const std::string key = efb_knowledge::identifier_form(ident);
  // The lock covers the search and the copying of the card's handle. The caller reads the card
  // after the lock is released.
  std::lock_guard lock(store.cards_mutex);
  const auto it = store.cards.find(key);
  return it == store.cards.end() ? nullptr : it->second.card;
}

}  // namespace

// Takes over the values the slots hold and leaves the others alone: a clearance with an altitude
// but no "sid" changes the altitude and keeps the earlier departure.
void cleared_values(ClearancePart& clearance, const atc::TextMap& slots) {
  if (const auto it = slots.find("altitude"); it != slots.end()) {
    // Text that is no number, zero or a negative value leaves the earlier altitude in place.
    if (const auto feet = picture_number(it->second); feet && *feet > 0.0) clearance.altitude_ft = *feet;
  }
  if (const auto it = slots.find("sid"); it != slots.end()) {
    const std::string_view sid = common::text::trim_white_space(it->second);
    if (!sid.empty()) clearance.sid = std::string(sid);
  }
}

facts::ProcedureFact procedure_fact(const responder::AssignedProcedure& p) {
  facts::ProcedureFact out;
  out.kind = p.kind;
  out.navaid = p.navaid;
  // Brings any whole number into 0 to 359 before the narrowing cast. The added 360 is for
  // negatives, whose remainder is negative in C++: -10 gives -10, then 350, and stays 350. 360
  // becomes 0 and 725 becomes 5.
  out.radial_deg = static_cast<std::uint16_t>(((p.radial_deg % 360) + 360) % 360);
  // Zero or a negative value becomes 0, since a negative one would wrap to a huge unsigned
  // frequency.
  out.frequency_khz = p.navaid_value > 0 ? static_cast<std::uint32_t>(p.navaid_value) : 0U;
  out.arc = p.arc_nm;
  out.dme = p.report_dme_nm;
  return out;
}

// Turns the knowledge store's facts into the coach's own type. Use and control each travel with
// their source and date, and stay unset when the store has none.
facts::EfbAerodromeFact efb_aerodrome_fact(const efb_knowledge::AerodromeFacts& f) {
  facts::EfbAerodromeFact out;
  out.ident = f.ident;
  out.name = f.name;
  out.has_card = f.has_card;
  out.card_date = f.card_date;
  out.card_frequencies = f.frequencies;
  out.card_taxiways = f.taxiways;
  out.card_notes = f.note;
  if (f.use) {
    out.use = f.use->name;
    out.use_source = picture_source(f.use->source);
    out.use_date = f.use->as_of;
  }
  if (f.controlled) {
    out.controlled = f.controlled->controlled;
    out.control_source = picture_source(f.controlled->source);
    out.control_date = f.controlled->as_of;
  }
  out.fuel = f.fuel;
  out.fuel_checked = f.fuel_checked;
  out.madhel_status = f.madhel_status;
  // The fetch time doubles as the sign that an answer came. A status of other with a fetch time is
  // told as unavailable, without one as not known; the NOTAMs below follow the same rule.
  out.madhel_state = picture_state(f.madhel_kind, f.madhel_fetched.has_value());
  out.madhel_text = f.madhel_text;
  out.madhel_fetched = f.madhel_fetched;
  out.madhel_revised = f.madhel_revised;
  out.notams_state = picture_state(f.notams_kind, f.notams_fetched.has_value());
  out.notams_text = f.notams_items;
  out.notams_fetched = f.notams_fetched;
  // The count is unsigned and the target signed, so it is capped at 2147483647 to keep a larger
  // one from turning negative.
  out.notams_total = static_cast<std::int32_t>(std::min<std::uint32_t>(f.notams_total, 0x7FFF'FFFFU));
  if (f.notams_shown) out.notams_shown = static_cast<std::int32_t>(std::min<std::uint32_t>(*f.notams_shown, 0x7FFF'FFFFU));
  for (const auto& d : f.disagreements) {
    // Each disagreement is rebuilt in the coach's type by its kind. A kind matching neither branch
    // is passed over.
    if (const auto* fd = std::get_if<efb_knowledge::FrequencyDisagreement>(&d)) {
      out.disagreements.emplace_back(facts::FrequencyDisagreement{fd->service, fd->efb, fd->sim});
    } else if (const auto* td = std::get_if<efb_knowledge::TaxiwayDisagreement>(&d)) {
      out.disagreements.emplace_back(facts::TaxiwayDisagreement{td->designators});
    }
  }
  return out;
}

std::optional<facts::GroundSchoolFact> ground_school_fact(const avrel::efb::ground_school::LessonOverview& o) {
  // A course with no lessons is no fact at all, so 0 of 0 completed is never told.
  if (o.total == 0) return std::nullopt;
  facts::GroundSchoolFact out;
  out.completed = o.completed;
  out.total = o.total;
  out.next = o.next;
  out.done = o.done;
  out.started = o.started;
  out.todo = o.todo;
  return out;
}

// Brings the cleared altitude and departure up to date from the controller's open procedures. The
// slots seen at the last call are kept, so that only new or changed ones are read.
void refresh_clearance(InstructorState& state, facts::CoachContext& context, bool landed) {
  // Fetched before the clearance is locked, so the responder is not called under that lock.
  responder::OpenProcedures open =
      state.responder ? responder::open_procedures(*state.responder) : responder::OpenProcedures{};
  (void)state.clearance.with([&](ClearancePart& c) {
    // The reset comes before the reading, so a clearance that is new at this same call survives
    // the landing.
    if (landed) {
      c.altitude_ft.reset();
      c.sid.reset();
    }
    for (const auto& [id, slots] : open) {
      // Without this comparison a landing would not last. A procedure still open with altitude
      // 5000 would set 5000 again right after the reset; as its slots are unchanged, it is
      // skipped.
      const auto before = c.seen.find(id);
      if (before == c.seen.end() || before->second != slots) cleared_values(c, slots);
    }
    // Replaces the whole record, so a closed procedure is forgotten and counts as new if it opens
    // again. The values it gave stay until they are overwritten or a landing clears them.
    c.seen = std::move(open);
    context.cleared_altitude_ft = c.altitude_ft;
  });
}

// Rebuilds the list of aerodromes the EFB knows, the present one first and then those of the plan,
// after giving the store its tick with the current place and position.
void refresh_efb_knowledge(InstructorState& state, facts::CoachContext& context,
                           const copilot::coach::CoachSample& sample) {
  const std::shared_ptr<efb::EfbLink> link = state.efb_session.get();
  const efb_knowledge::SharedStore store = link ? link->knowledge : nullptr;
  // Cleared before the early return, so that with no link or with the EFB data switched off no old
  // aerodromes remain. Absent settings do not count as switched off.
  context.efb_aerodromes.clear();
  if (!store || (state.settings && !efb::efb_data_enabled(*state.settings))) return;
  std::optional<std::string> here;
  if (context.aerodrome) here = context.aerodrome->icao;
  std::optional<efb_knowledge::Position> at;
  if (sample.position_valid) at = efb_knowledge::Position{sample.latitude_deg, sample.longitude_deg};
  efb_knowledge::refresh_on_tick(store, here, at);

  std::vector<std::string> idents;
  if (here) idents.push_back(*here);
  {
    // The plan's identifiers are copied out under their own lock, which is released before the
    // cards' lock is taken below. The present aerodrome is not listed twice when the plan names it
    // too.
    std::lock_guard lock(store->plan_mutex);
    for (const auto& ident : store->plan_aerodromes) {
      if (std::find(idents.begin(), idents.end(), ident) == idents.end()) idents.push_back(ident);
    }
  }
  for (std::size_t i = 0; i < idents.size() && context.efb_aerodromes.size() < kEfbAerodromesTold; ++i) {
    const efb_knowledge::SharedCard card = picture_card(*store, idents[i]);
    // An identifier without a card, or with one marked not known, takes no place in the list. Of
    // five identifiers where the first and third have no card, the second, fourth and fifth are
    // told.
    if (!card || card->known == false) continue;
    // The scenery's frequencies are known for the aerodrome told against.
    efb_knowledge::SimAerodromeView sim;
    // Index 0 is the present aerodrome only if there is one; otherwise it is the plan's first, for
    // which the scenery's frequencies would be the wrong ones.
    const bool own = i == 0 && here.has_value();
    if (own) {
      sim.tower_khz = context.aerodrome->tower_khz;
      sim.ground_khz = context.aerodrome->ground_khz;
      sim.atis_khz = context.aerodrome->atis_khz;
    }
    // For the others a null pointer goes in place of the view, rather than a view with empty
    // frequencies.
    context.efb_aerodromes.push_back(efb_aerodrome_fact(efb_knowledge::aerodrome_facts(*card, own ? &sim : nullptr)));
  }
}

void refresh_ground_school(InstructorState& state, facts::CoachContext& context) {
  const auto course = state.ground_school.get();
  // With no course attached the context keeps what it held. Once there is a course the old fact is
  // cleared first, so missing progress or a missing overview leaves none.
  if (!course) return;
  context.ground_school.reset();
  const efb_ground_school::SharedProgress progress = efb_ground_school::current_progress(course);
  if (!progress) return;
  if (auto overview = avrel::efb::ground_school::lesson_overview(*progress, state.spanish, kLessonsTold)) {
    context.ground_school = ground_school_fact(*overview);
  }
}

}  // namespace avrel::core::instructor
