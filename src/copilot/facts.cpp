/*
 * Builds the FACTS text, in which almost every line is worded by the tables from a key and a set
 * of named slots. build_facts runs one Builder through its sections in a fixed order, and that
 * call order is the order of the text. Each section turns numbers into text with the shared forms,
 * fills the slots it has values for and appends the rendered line to one growing list. Lists such
 * as navaids are rendered item by item and joined into a single slot of an outer line. A line that
 * fails to render is logged and dropped, so one bad template costs its line and not the block.
 */
#include "avrel/copilot/facts.hpp"

#include <array>
#include <cmath>
#include <span>
#include <numbers>
#include <utility>

#include <fmt/format.h>

#include <avrel/common/log.hpp>
#include <avrel/common/saturating_cast.hpp>
#include <avrel/common/text.hpp>

#include "fact_forms.hpp"
#include "fact_slots.hpp"

namespace avrel::copilot::facts {

// Passes views into the entries' own strings, so nothing is copied for the usual line; the views
// live only as long as this call. The span stops at size_ because entries beyond it may still hold
// text from an earlier list item.
std::expected<std::string, coach::KnowledgeError> Slots::render(const CalloutTables& tables,
                                                                std::string_view key) const {
  // Something is in the spill only once all 16 array entries are taken, so from the 17th name on
  // the whole line takes the slower way through a map.
  if (!spill_.empty()) return tables.fact(key, to_map());
  std::array<phraseology::SlotView, kMost> views;
  for (std::size_t i = 0; i < size_; ++i) views[i] = {entries_[i].name, entries_[i].value};
  return tables.fact_views(key, std::span(views.data(), size_));
}

// A name is held in the array or in the spill but not in both, since the lookup searches the array
// first and spills only when it is full. The merge therefore overwrites nothing.
SlotMap Slots::to_map() const {
  SlotMap all = spill_;
  for (std::size_t i = 0; i < size_; ++i) all.insert_or_assign(entries_[i].name, entries_[i].value);
  return all;
}

namespace {

namespace f = forms;

constexpr std::string_view kFactsTarget = "avrel_copilot::facts";
// The text of a slot that matters by being there: the slot's name carries the meaning, its value
// does not.
constexpr std::string_view FLAG = "1";
// Room for a full block's lines from the start.
constexpr std::size_t kLinesUsual = 96;

// Adds up the final length first so that the text is allocated once: "a" and "b" with ", " reserve
// 4. The empty check keeps size() - 1 from wrapping round to a huge count.
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::size_t size = items.empty() ? 0 : separator.size() * (items.size() - 1);
  for (const auto& item : items) size += item.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// An absent value and an empty one are treated alike: the slot stays unset, so the line can leave
// that part out.
template <typename Map>
void put_optional_text(Map& slots, std::string_view name, const std::optional<std::string>& value) {
  if (value && !value->empty()) slots.insert_or_assign(std::string(name), *value);
}
// An empty list leaves the slot unset instead of setting it to an empty text.
template <typename Map>
void put_list(Map& slots, std::string_view name, const std::vector<std::string>& values,
              std::string_view separator = ", ") {
  if (!values.empty()) slots.insert_or_assign(std::string(name), joined(values, separator));
}
template <typename Map>
void put_frequency(Map& slots, std::string_view name, const std::optional<std::uint32_t>& khz) {
  if (khz) slots.insert_or_assign(std::string(name), f::frequency(*khz));
}
// Map may be Slots or a SlotMap; the name is passed as a std::string because the map's keys are
// strings, while Slots takes it as a view.
template <typename Map>
void put_flag(Map& slots, std::string_view name) {
  slots.insert_or_assign(std::string(name), std::string(FLAG));
}

// The rendered line appended; a line that does not render is logged and left out.
void append_line(std::vector<std::string>& lines, std::string_view key,
                 std::expected<std::string, coach::KnowledgeError> text) {
  if (!text) {
    common::logging::warn(kFactsTarget, "fact line skipped", {{"id", key}, {"error", text.error().describe()}});
    return;
  }
  lines.push_back(std::move(*text));
}

void push_slots(std::vector<std::string>& lines, const CalloutTables& tables, std::string_view key,
                const Slots& slots) {
  append_line(lines, key, slots.render(tables, key));
}

// Unlike push_slots this logs nothing when the render fails; the caller only sees nullopt and
// decides what to do without the item.
std::optional<std::string> item(const CalloutTables& tables, std::string_view key, const Slots& slots) {
  auto text = slots.render(tables, key);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// The words of the phrases table the builder reads.
struct Words {
  // Stands in for an empty flight phase or aircraft type.
  std::string unknown;
  // Set by the Builder's constructor before any lookup; the methods below dereference it without a
  // check.
  const CalloutTables* tables = nullptr;

  // The three lookups differ only in what a missing phrase gives: here an empty text, in keyed the
  // key itself, in worded the value handed in.
  std::string compass(std::string_view key) const {
    const auto word = tables->phrase(key);
    return word ? std::string(*word) : std::string();
  }
  std::string keyed(std::string_view key) const {
    const auto word = tables->phrase(key);
    return std::string(word ? *word : key);
  }
  // The language's word for a value the simulator names in English ("parked",
  // "altitude, mode C"); the value itself when the tables have none.
  std::string worded(std::string_view key, std::string_view value) const {
    const auto word = tables->phrase(key);
    return std::string(word ? *word : value);
  }
};

// The surface the aircraft is on, as slots a language's line words itself:
// the runway, stand or taxiway named, or the apron; anything else as given.
Slots surface_slots(std::string_view surface) {
  // The whole surface text is kept beside the named slot, so "on runway 18" gives surface "on
  // runway 18" and runway "18".
  Slots slots{{"surface", std::string(surface)}};
  constexpr std::pair<std::string_view, std::string_view> kNamed[] = {
      {"on runway ", "runway"}, {"at stand ", "stand"}, {"on taxiway ", "taxiway"}};
  for (const auto& [lead, slot] : kNamed) {
    // A lead with no name after it does not count as a match and ends up flagged "other" below.
    if (surface.starts_with(lead) && surface.size() > lead.size()) {
      slots.insert_or_assign(std::string(slot), std::string(surface.substr(lead.size())));
      return slots;
    }
  }
  put_flag(slots, surface == "on the apron" ? "apron" : "other");
  return slots;
}

// Clockwise from north in steps of 45 degrees; flight() indexes this by sector number, so the
// order must stay.
constexpr std::string_view COMPASS_KEYS[8] = {"compass-n", "compass-ne", "compass-e", "compass-se",
                                              "compass-s", "compass-sw", "compass-w", "compass-nw"};

// The mode number is the index. A number above 7 gives an empty text, which flight() passes on as
// an empty mode slot rather than looking up a phrase.
std::string_view transponder_mode_text(std::uint32_t mode) {
  constexpr std::string_view texts[8] = {"off",  "standby",        "on, mode A", "altitude, mode C",
                                         "test", "ground, mode S", "TA only",    "TA/RA"};
  return mode < 8 ? texts[mode] : std::string_view();
}

// Keeps the code within four digits for code4, which pads but does not cut: -5 becomes 0000 and
// 9999 becomes 7777.
std::int64_t clamp_code(std::int64_t code) { return std::clamp<std::int64_t>(code, 0, 7777); }

// The list items written over a room kept from the list's previous item.
std::optional<std::string> nearby_item_text(const CalloutTables& tables, const NearbyAerodromeFact& n, Slots& room);
// Declared ahead because Builder calls these, while their definitions further down need Builder's
// put_navaid_frequency in turn.
std::optional<std::string> navaid_item_text(const CalloutTables& tables, const NavaidFact& n, Slots& room);
std::optional<std::string> real_traffic_item_text(const CalloutTables& tables, const RealTrafficFact& r, Slots& room);

// Gathers the lines of one block. Each section method appends to lines_ and none removes anything,
// so a method called twice would write its lines twice.
class Builder {
 public:
  Builder(const CoachSample& sample, const CoachContext& context, const CalloutTables& tables)
      : s_(sample), c_(context), t_(tables) {
    // The tables' own word for unknown, with the English one as a last resort so that the text is
    // there even without the phrase.
    const auto unknown = tables.phrase("unknown");
    words_.unknown = unknown ? std::string(*unknown) : std::string("unknown");
    words_.tables = &tables;
    lines_.reserve(kLinesUsual);
  }

  void push(std::string_view key, const Slots& slots) { push_slots(lines_, t_, key, slots); }

  void flight() {
    if (const auto& a = c_.aerodrome) {
      // The stored bearing leads to the field, while the position line says where the aircraft
      // lies from it, hence the half turn.
      const double from_aerodrome = coach::into_full_circle(a->bearing_deg + 180.0);
      // Each compass point owns 45 degrees centred on itself, so half a sector is added before
      // dividing. A bearing of 090 puts the aircraft at 270, and 292.5 / 45 floors to 6, west. For
      // 350 the result is 8, which the remainder brings back to 0, north.
      const auto point = static_cast<std::size_t>(static_cast<int>(std::floor((from_aerodrome + 22.5) / 45.0)) % 8);
      push_fact_with(lines_, t_, "position",
                     {{"compass", words_.compass(COMPASS_KEYS[point])},
                      {"distance_nm", f::distance(a->distance_nm)},
                      {"icao", a->icao},
                      {"name", a->name},
                      {"bearing", f::angle3(a->bearing_deg)}});
    } else {
      // Says outright that the position is not known instead of dropping the subject from the
      // block.
      push("position-unknown", {});
    }
    if (!c_.surface.empty()) push("surface", surface_slots(c_.surface));
    // A squawk of 0 writes no transponder line at all.
    if (c_.squawk != 0) {
      const std::string_view mode = transponder_mode_text(c_.transponder_mode);
      Slots slots{
          {"code", f::code4(clamp_code(c_.squawk))},
          {"mode",
           mode.empty() ? std::string() : words_.worded(fmt::format("transponder-mode-{}", c_.transponder_mode), mode)},
          {"vfr", f::code4(clamp_code(c_.vfr_squawk))}};
      // Set even without an assigned code, as an empty text, so both transponder lines get the
      // same set of slot names.
      slots["assigned"] = c_.assigned_squawk ? f::code4(clamp_code(*c_.assigned_squawk)) : std::string();
      push(c_.assigned_squawk ? "transponder" : "transponder-unassigned", slots);
    }
    push_fact_with(lines_, t_, "altitude",
                   {{"altitude", f::whole(s_.altitude_ft)}, {"agl", f::whole(s_.height_above_ground_ft)}});
    push_fact_with(lines_, t_, "airspeed",
                   {{"ias", f::whole(s_.indicated_airspeed_kt)}, {"gs", f::whole(s_.groundspeed_kt)}});
    push_fact_with(lines_, t_, "heading", {{"heading", f::angle3(s_.heading_mag_deg)}});
    // The sign is written for climbs too, and level flight reads "+0".
    push_fact_with(lines_, t_, "vertical-speed", {{"vs", f::signed_whole(s_.vertical_speed_fpm)}});
    // The phase name is part of the phrase key; a phase the tables do not word is shown by its raw
    // name.
    push_fact_with(lines_, t_, "phase",
                   {{"phase", s_.phase.empty() ? words_.unknown : words_.worded("phase-" + s_.phase, s_.phase)}});
  }

  void weather() {
    // The direction is rounded before it is wrapped, so a wind from 359.6 reads 000 and not 360.
    push_fact_with(lines_, t_, "wind", {{"direction", f::angle3(s_.wind_from_deg)}, {"speed", f::whole(s_.wind_kt)}});
    runway_wind();
    Slots pressure{{"qnh", f::whole(s_.qnh_hpa)}, {"altimeter", f::whole(s_.altimeter_hpa)}};
    // The limit is tested on the unrounded values, so the slot can differ from what the two
    // printed pressures suggest: 1013.4 and 1015.5 print as 1013 and 1016, yet the mismatch is 2.1
    // and prints as 2.
    if (const double mismatch = std::fabs(s_.qnh_hpa - s_.altimeter_hpa); mismatch >= 2.0) {
      pressure["mismatch"] = f::whole(mismatch);
    }
    push("pressure", pressure);
    push_fact_with(lines_, t_, "visibility", {{"visibility", f::one_decimal(s_.visibility_sm)}});
    if (const auto& m = c_.metar) {
      Slots slots{{"raw", m->raw}};
      if (c_.metar_age) slots["age"] = f::integer(*c_.metar_age);
      // A report without a ceiling gets a flag of its own, so the line can state that instead of
      // staying silent.
      if (const auto ceiling = m->ceiling_ft()) {
        slots["ceiling"] = f::integer(*ceiling);
      } else {
        put_flag(slots, "no_ceiling");
      }
      push("metar", slots);
    } else {
      push("metar-unknown", {});
    }
    if (c_.taf) push_fact_with(lines_, t_, "taf", {{"taf", *c_.taf}});
    winds_aloft();
  }

  // The places come in two parts because the efb facts stand between them in the text: the airport
  // and its neighbours before, airspace, navaids and traffic after.
  void places_before_efb() {
    if (const auto& a = c_.aerodrome) {
      Slots slots{{"icao", a->icao}, {"name", a->name}, {"elevation", f::whole(a->elevation_ft)}};
      // From here on only known values become slots; identity and elevation above are written in
      // any case.
      put_optional_text(slots, "runway", a->runway);
      put_frequency(slots, "tower", a->tower_khz);
      put_frequency(slots, "ground", a->ground_khz);
      put_frequency(slots, "atis", a->atis_khz);
      if (a->transition_ft) slots["transition"] = f::integer(*a->transition_ft);
      put_list(slots, "runways", a->runways);
      if (a->longest) slots["longest"] = f::integer(*a->longest);
      push("airport", slots);
    } else {
      push("airport-unknown", {});
    }
    // One set of slots serves every item. That works because nearby_item_text clears it first and
    // returns a finished string that no longer refers to it.
    Slots room;
    list_line("nearby", "nearby-none", c_.nearby, ", ",
              [&](const NearbyAerodromeFact& n) { return nearby_item_text(t_, n, room); });
    // One line for each aerodrome and, unlike the nearby list, no line that says there are none.
    for (const auto& r : c_.reference_aerodromes) {
      Slots slots{{"icao", r.icao}, {"name", r.name}};
      if (!r.iata.empty()) slots["iata"] = r.iata;
      if (!r.municipality.empty()) slots["municipality"] = r.municipality;
      if (!r.country.empty()) slots["country"] = r.country;
      if (r.elevation_ft) slots["elevation"] = f::integer(*r.elevation_ft);
      put_list(slots, "runways", r.runways);
      put_list(slots, "frequencies", r.frequencies);
      if (r.distance_nm) slots["distance_nm"] = f::distance(*r.distance_nm);
      push("reference-aerodrome", slots);
    }
  }

  void efb() {
    efb_aerodrome_facts(lines_, t_, c_);
    if (const auto& p = c_.efb_profile) {
      Slots slots{{"registration", p->registration}};
      // Writes value and unit into one slot, and nothing when the quantity is not known.
      const auto quantity = [&](std::string_view name, const std::optional<Quantity>& q) {
        if (q) slots.insert_or_assign(std::string(name), profile_value(q->value) + " " + q->unit);
      };
      quantity("takeoff", p->takeoff);
      quantity("takeoff_weight", p->takeoff_weight);
      quantity("landing", p->landing);
      quantity("landing_weight", p->landing_weight);
      put_optional_text(slots, "fuel_grade", p->fuel_grade);
      if (p->tas) slots["tas"] = profile_value(*p->tas);
      // The registration is set from the start, so a size of 1 means the profile holds nothing
      // else worth a line.
      if (slots.size() > 1) push("efb-profile", slots);
    }
    // A course with no lessons counted in total is left out.
    if (const auto& g = c_.ground_school; g && g->total > 0) {
      Slots slots{{"completed", fmt::format("{}", g->completed)}, {"total", fmt::format("{}", g->total)}};
      if (g->next) slots["next"] = guillemets(*g->next);
      lessons(slots, "done", g->done);
      lessons(slots, "started", g->started);
      lessons(slots, "todo", g->todo);
      push("ground-school", slots);
    }
    if (const auto& r = c_.transit) {
      Slots slots{{"plan", guillemets(r->plan)},
                    {"done", fmt::format("{}", r->done)},
                    {"total", fmt::format("{}", r->total)}};
      put_optional_text(slots, "active", r->active);
      put_optional_text(slots, "said", r->said);
      put_optional_text(slots, "awaited", r->awaited);
      put_optional_text(slots, "next", r->next);
      put_optional_text(slots, "emergency", r->emergency);
      // Just one of the two slots is set, so a line can choose its wording by which one is there.
      slots[r->novice ? "novice" : "expert"] = "yes";
      push("transit", slots);
    }
  }

  void places_after_efb() {
    list_line("airspace", "airspace-none", c_.airspaces, "; ",
              [&](const AirspaceFact& a) { return airspace_item_text(t_, a); });
    Slots navaid_room;
    list_line("navaids", "navaids-none", c_.navaids, "; ",
              [&](const NavaidFact& n) { return navaid_item_text(t_, n, navaid_room); });
    if (const auto& p = c_.procedure) {
      Slots slots;
      // The kind itself becomes the slot's name, which lets the line pick its words by it. An
      // empty kind is passed over, as it would make a slot without a name.
      if (!p->kind.empty()) put_flag(slots, p->kind);
      slots["navaid"] = p->navaid;
      // The remainder turns a radial of 360 into 000 and 365 into 005.
      slots["radial"] = f::integer3(p->radial_deg % 360U);
      put_navaid_frequency(slots, p->frequency_khz);
      if (p->arc) slots["arc"] = f::integer(*p->arc);
      if (p->dme) slots["dme"] = f::integer(*p->dme);
      push("procedure", slots);
    }
    // With real traffic switched off nothing is written, not even the line for no traffic; that
    // one is kept for traffic switched on and an empty list.
    if (c_.real_traffic_on) {
      Slots room;
      list_line("real-traffic", "real-traffic-none", c_.real_traffic, "; ",
                [&](const RealTrafficFact& r) { return real_traffic_item_text(t_, r, room); });
    }
    if (!c_.overheard.empty()) {
      const auto items = collect_items(c_.overheard, [&](const OverheardFact& o) { return overheard_item_text(t_, o); });
      push_fact_with(lines_, t_, "overheard", {{"list", joined(items, " | ")}});
    }
  }

  void aircraft(const std::vector<std::reference_wrapper<const Manoeuvre>>& manoeuvres) {
    descent();
    fuel();
    density_altitude();
    push_fact_with(lines_, t_, "aircraft",
                   {{"type", c_.aircraft_type.empty() ? words_.unknown : c_.aircraft_type},
                    {"tier", words_.keyed(tier_phrase_key(c_.tier))}});
    speeds();
    for (const Manoeuvre& m : manoeuvres) {
      // This text comes finished from the coach and is not rendered here by key, so no failure is
      // checked or logged for it.
      lines_.push_back(coach::manoeuvre_fact_line(m, t_.language));
      // Each line is rendered inside the callback, since the slots handed over are written again
      // for the next navaid line and must not be kept.
      coach::each_manoeuvre_number(m.id, s_, c_, [&](std::string_view key, const Slots& slots) { push(key, slots); });
    }
  }

  std::string block() const { return joined(lines_, "\n"); }
  // The winds-aloft lines alone.
  std::vector<std::string> winds_aloft_only() {
    // Returns everything gathered so far, which is the winds alone only on a Builder that has run
    // no other section.
    winds_aloft();
    return lines_;
  }

 private:
  // An empty list gets the line under none_key, so the block says that there is nothing; otherwise
  // the items are rendered first and joined into the single slot "list".
  template <typename Record, typename ItemText>
  void list_line(std::string_view key, std::string_view none_key, const std::vector<Record>& records,
                 std::string_view separator, ItemText item_text) {
    if (records.empty()) {
      push(none_key, {});
      return;
    }
    push_fact_with(lines_, t_, key, {{"list", joined(collect_items(records, item_text), separator)}});
  }

  void runway_wind() {
    const auto& a = c_.aerodrome;
    // The wind can be split only with a named runway whose heading is known.
    if (!a || !a->runway || !a->runway_heading_deg) {
      push("runway-wind-unknown", {});
      return;
    }
    // Brings the angle into -180 up to but not including 180, negative when the wind comes from
    // the left of the runway. Wind 350 on heading 010 gives 340, then -20; at 10 kt that is a
    // headwind of 9 and a crosswind of 3 from the left.
    double angle = coach::into_full_circle(s_.wind_from_deg - *a->runway_heading_deg);
    if (angle >= 180.0) angle -= 360.0;
    const double radians = angle * std::numbers::pi / 180.0;
    // A negative speed counts as calm; otherwise it would turn headwind into tailwind below.
    const double speed = std::max(s_.wind_kt, 0.0);
    const double head = speed * std::cos(radians);
    const double cross = speed * std::sin(radians);
    Slots slots{{"runway", *a->runway}, {"crosswind", f::whole(std::fabs(cross))}};
    if (head >= 0.0) {
      slots["headwind"] = f::whole(head);
    } else {
      // Negated, so that the tailwind is given as a positive number.
      slots["tailwind"] = f::whole(-head);
    }
    // The side is read from the angle and not from the crosswind, so it is set even in calm air. A
    // wind straight down the runway has a sine of 0 and counts as right, with a crosswind of 0.
    put_flag(slots, std::sin(radians) < 0.0 ? "left" : "right");
    push("runway-wind", slots);
  }

  // Unix time counts from a midnight in UTC, so the remainder of a day's 86400 seconds gives the
  // UTC hour.
  static std::string hour_z(std::uint64_t unix_s) { return fmt::format("{:02}Z", unix_s % 86400 / 3600); }
  // For 138600 the rest of the day is 52200 s, hour 14, and the rest of the hour is 1800 s, minute
  // 30, which gives 1430Z.
  static std::string hour_minute_z(std::uint64_t unix_s) {
    return fmt::format("{:02}{:02}Z", unix_s % 86400 / 3600, unix_s % 3600 / 60);
  }

  void winds_aloft() {
    // Layers above this height are left out to keep the line short; the wind at the aircraft
    // itself is not filtered by it.
    constexpr std::uint32_t cap_ft = 25000;
    if (!c_.sim_wind_layers.empty()) {
      std::vector<SimWindLayer> low;
      for (const auto& l : c_.sim_wind_layers) {
        if (static_cast<std::uint32_t>(l.altitude_ft) <= cap_ft) low.push_back(l);
      }
      const auto items = collect_items(low, [&](const SimWindLayer& l) { return sim_wind_layer_text(t_, l); });
      std::optional<std::string> here;
      // Stays empty when there is no such layer and also when its text does not render; both read
      // "unknown" in the line.
      if (c_.sim_wind_here) here = sim_wind_layer_text(t_, *c_.sim_wind_here);
      push_fact_with(lines_, t_, "winds-aloft-sim", {{"layers", joined(items, "; ")}, {"here", here.value_or("unknown")}});
    }
    if (const auto& r = c_.real_winds) {
      std::int64_t cap = cap_ft;
      // A high aircraft still sees the levels up to 10000 ft above it: at 31000 ft the cap rises
      // to 41000, at 12000 it stays at 25000. The sum is made in 64 bits so that it cannot
      // overflow.
      if (r->here) cap = std::max<std::int64_t>(cap, std::int64_t{r->here->altitude_ft} + 10000);
      std::vector<RealWindLayer> low;
      for (const auto& l : r->levels) {
        if (l.altitude_ft <= cap) low.push_back(l);
      }
      const auto items = collect_items(low, [&](const RealWindLayer& l) { return real_wind_layer_text(t_, l); });
      std::optional<std::string> here;
      if (r->here) here = real_wind_layer_text(t_, *r->here);
      push_fact_with(lines_, t_, "winds-aloft-real",
                     {{"source", r->source},
                      {"run", hour_z(r->run_time)},
                      {"valid", hour_minute_z(r->valid_time)},
                      {"levels", joined(items, "; ")},
                      {"here", here.value_or("unknown")},
                      {"distance", f::integer(r->distance)}});
      // A pair of the distance and the level there. Without a rendered level the distance would
      // say nothing, so the whole line is dropped.
      if (r->ahead) {
        if (auto level = real_wind_layer_text(t_, r->ahead->second)) {
          push_fact_with(lines_, t_, "winds-aloft-real-ahead",
                         {{"distance", f::integer(r->ahead->first)}, {"level", *level}});
        }
      }
    }
    // The simulator's layers, the real winds and the point forecast each write their own line and
    // can all appear together. The unknown line, with its reason, is written only when none of the
    // three is there.
    if (const auto& p = c_.point_forecast) {
      push_fact_with(lines_, t_, "winds-aloft",
                     {{"altitude", f::integer(p->altitude_ft)},
                      {"speed", f::integer(p->speed_kt)},
                      {"temperature", f::integer(p->temperature_c)},
                      {"direction", f::integer3(p->direction_deg)},
                      {"model", p->model}});
    } else if (c_.sim_wind_layers.empty() && !c_.real_winds) {
      push_fact_with(lines_, t_, "winds-aloft-unknown", {{"reason", c_.winds_unknown_reason.value_or("unknown")}});
    }
  }

  void descent() {
    const auto& a = c_.aerodrome;
    // Overhead the field or in its circuit the descent is flown, not planned:
    // "about 4 NM for it, 0.1 NM to go" would send the pilot away to lose it.
    constexpr double kCircuitNm = 3.0;
    // The distance test is written as a negation so that a NaN distance also ends here.
    if (!a || s_.on_ground || !(a->distance_nm > kCircuitNm)) return;
    // The descent is planned to 1000 ft above the field, not to the field itself.
    const double target = a->elevation_ft + 1000.0;
    const double lose = s_.altitude_ft - target;
    // Less than 500 ft to lose needs no plan. As above, the negated form also stops on NaN.
    if (!(lose >= 500.0)) return;
    // Three miles for each 1000 ft, at a rate of five times the groundspeed. From 6500 ft to a
    // field at 500 ft the target is 1500, so 5000 ft take 15 NM, and 120 kt ask for 600 ft a
    // minute.
    push_fact_with(lines_, t_, "descent",
                   {{"altitude", f::whole(s_.altitude_ft)},
                    {"target", f::whole(target)},
                    {"airport", a->icao},
                    {"lose", f::whole(lose)},
                    {"distance", f::integer(common::saturating_cast<std::int64_t>(std::nearbyint(std::max(lose, 0.0) / 1000.0 * 3.0)))},
                    {"rate", f::whole(5.0 * std::max(s_.groundspeed_kt, 0.0))},
                    {"togo", f::one_decimal(a->distance_nm)}});
  }

  void fuel() {
    Slots slots{{"fuel_kg", f::whole(s_.fuel_kg)}, {"flow", f::one_decimal(s_.fuel_flow_kg_h)}};
    const double flow = s_.fuel_flow_kg_h;
    const double fuel = s_.fuel_kg;
    // Endurance is given only for finite numbers and a flow above zero, which also rules out the
    // division by zero with the engine stopped. Empty tanks pass and give 0 minutes.
    if (std::isfinite(flow) && flow > 0.0 && std::isfinite(fuel) && fuel >= 0.0) {
      const std::int64_t minutes = f::rounded(fuel / flow * 60.0);
      slots["endurance"] = f::integer(minutes);
      const std::int64_t m = std::max<std::int64_t>(minutes, 0);
      // From an hour up the time is split: 100 kg at 30 kg an hour are 200 minutes, written "3 h
      // 20 min". Below that only minutes are written.
      slots["endurance_hm"] = m >= 60 ? fmt::format("{} h {} min", m / 60, m % 60) : fmt::format("{} min", m);
    }
    push("fuel", slots);
  }

  void density_altitude() {
    const auto& a = c_.aerodrome;
    const auto& m = c_.metar;
    // The temperature must come from the METAR; the pressure may fall back on the simulator's QNH,
    // provided that is above zero.
    if (a && m && m->temperature_c && (m->qnh_hpa || s_.qnh_hpa > 0.0)) {
      const double qnh = m->qnh_hpa ? *m->qnh_hpa : s_.qnh_hpa;
      // Adds 27 ft to the elevation for each hPa below the standard 1013.25.
      const double pressure_altitude = (1013.25 - qnh) * 27.0 + a->elevation_ft;
      // Standard air has 15 degrees at sea level and loses 2 for each 1000 ft; each degree above
      // that adds 120 ft. A field at 1000 ft with QNH 1003.25 and 30 degrees has a pressure
      // altitude of 1270, is 17.54 degrees too warm and comes out at 3375 ft.
      const double value = (2.0 * pressure_altitude / 1000.0 - 15.0 + *m->temperature_c) * 120.0 + pressure_altitude;
      push_fact_with(lines_, t_, "density-altitude", {{"value", f::whole(value)}, {"icao", a->icao}});
    } else {
      push("density-altitude-unknown", {});
    }
  }

  void speeds() {
    GenericSpeeds speeds{s_.vne_kt, s_.vno_kt, s_.vfe_kt, s_.vso_kt};
    std::string_view source = "speeds-from-aircraft";
    // One speed above zero from the aircraft is enough to use its set, with the other speeds left
    // out. The generic set for the type replaces it whole, so the two sources are not mixed under
    // one source word.
    if (!(speeds.vne_kt > 0 || speeds.vno_kt > 0 || speeds.vfe_kt > 0 || speeds.vso_kt > 0)) {
      const auto generic = builtin_type_notes(c_.aircraft_type).generic_speeds;
      if (!generic) {
        push("speeds-unknown", {});
        return;
      }
      speeds = *generic;
      source = "speeds-generic";
    }
    Slots slots{{"source", words_.keyed(source)}};
    const auto put = [&](std::string_view name, double v) {
      // A speed of zero means not known here and gets no slot.
      if (v > 0.0) slots.insert_or_assign(std::string(name), f::whole(v));
    };
    put("vne", speeds.vne_kt);
    put("vno", speeds.vno_kt);
    put("vfe", speeds.vfe_kt);
    put("vso", speeds.vso_kt);
    push("speeds", slots);
  }

  // A value within 0.05 of a whole number drops its decimal: 2.04 reads "2" and 7.5 reads "7.5".
  static std::string profile_value(double v) {
    return std::fabs(v - std::round(v)) <= 0.05 ? f::whole(v) : f::one_decimal(v);
  }
  static std::string guillemets(std::string_view title) { return fmt::format("\u00AB{}\u00BB", title); }
  static void lessons(Slots& slots, std::string_view name, const std::vector<std::string>& titles) {
    // Titles are quoted one by one before joining, so each stays recognisable even if it contains
    // the separator.
    std::vector<std::string> quoted;
    for (const auto& t : titles) quoted.push_back(guillemets(t));
    put_list(slots, name, quoted, " \u00B7 ");
  }

 public:
  // Public and static because fill_navaid_slots calls it from outside the class, with Slots as
  // well as with a SlotMap.
  template <typename Map>
  static void put_navaid_frequency(Map& slots, std::uint32_t khz) {
    // Beacons below the VOR band, which starts at 108 MHz, are read in kHz: 350 gives "350" and
    // the khz flag, while 113900 gives "113.90" without it.
    if (khz < 108000) {
      slots["frequency"] = f::integer(khz);
      put_flag(slots, "khz");
    } else {
      slots["frequency"] = f::two_decimals(khz / 1000.0);
    }
  }

 private:
  const CoachSample& s_;
  const CoachContext& c_;
  const CalloutTables& t_;
  Words words_;
  std::vector<std::string> lines_;
};

// These words end up inside slot names such as use_by_card, so changing one renames the slot that
// a table line looks for.
std::string_view source_word(ClassificationSource source) {
  switch (source) {
    case ClassificationSource::card:
      return "card";
    case ClassificationSource::madhel:
      return "madhel";
    case ClassificationSource::reference:
    case ClassificationSource::other:
      // Both remaining sources share the word after the switch, which also covers a value outside
      // the enum.
      break;
  }
  return "reference";
}

}  // namespace

// For callers that already hold a map; it ends in append_line like the others, so a failed render
// is logged the same way.
void push_fact(std::vector<std::string>& lines, const CalloutTables& tables, std::string_view key,
               const SlotMap& slots) {
  append_line(lines, key, tables.fact(key, slots));
}

void push_fact_with(std::vector<std::string>& lines, const CalloutTables& tables, std::string_view key,
                    std::initializer_list<std::pair<std::string_view, std::string>> slots) {
  // The slots are read where the list holds them.
  std::vector<phraseology::SlotView> many;  // for a list longer than the array
  // Up to 16 slots need no allocation. The views refer to strings owned by the caller's list,
  // which lasts until the call returns.
  std::array<phraseology::SlotView, 16> views;
  std::span<phraseology::SlotView> held(views.data(), 0);
  if (slots.size() <= views.size()) {
    held = std::span(views.data(), slots.size());
  } else {
    many.resize(slots.size());
    held = many;
  }
  std::size_t i = 0;
  // Views go in as listed, so a name given twice is passed on twice; Slots would keep only the
  // last value.
  for (const auto& [name, value] : slots) held[i++] = {name, value};
  append_line(lines, key, tables.fact_views(key, held));
}

namespace {

// Assigns into the string already in the slot, so a room used for many items can keep its memory
// instead of taking a fresh copy each time.
void put_text(Slots& slots, std::string_view name, const std::string& value) { slots[name] = value; }

// The one place that names the navaid slots, so the reused room and the map of navaid_slots cannot
// drift apart.
template <typename Map>
void fill_navaid_slots(Map& slots, const NavaidFact& n) {
  slots.insert_or_assign("ident", n.ident);
  slots.insert_or_assign("name", n.name);
  slots.insert_or_assign("kind", n.kind);
  slots.insert_or_assign("distance", f::one_decimal(n.distance_nm));
  // Rounded without wrapping, so a radial of 359.7 reads 360 and not 000.
  slots.insert_or_assign("radial", f::padded_whole(n.radial_deg));
  slots.insert_or_assign("inbound", f::padded_whole(n.inbound_deg));
  Builder::put_navaid_frequency(slots, n.frequency_khz);
  put_flag(slots, n.has_dme ? "has_dme" : "no_dme");
}

std::optional<std::string> nearby_item_text(const CalloutTables& tables, const NearbyAerodromeFact& n, Slots& room) {
  // The room still holds the previous aerodrome; without this its tower or runways would show up
  // for one that has none.
  room.clear();
  put_text(room, "icao", n.icao);
  put_text(room, "name", n.name);
  room.insert_or_assign("distance_nm", f::distance(n.distance_nm));
  put_list(room, "runways", n.runways);
  put_frequency(room, "tower", n.tower_khz);
  put_frequency(room, "ground", n.ground_khz);
  put_frequency(room, "atis", n.atis_khz);
  return item(tables, "nearby-item", room);
}

std::optional<std::string> navaid_item_text(const CalloutTables& tables, const NavaidFact& n, Slots& room) {
  write_navaid_slots(room, n);
  return item(tables, "navaid-item", room);
}

std::optional<std::string> real_traffic_item_text(const CalloutTables& tables, const RealTrafficFact& r, Slots& room) {
  room.clear();
  put_text(room, "ident", r.ident);
  room.insert_or_assign("distance", f::distance(r.distance_nm));
  room.insert_or_assign("oclock", f::integer(r.oclock));
  room.insert_or_assign("bearing", f::angle3(r.bearing_deg));
  put_optional_text(room, "type", r.type);
  if (r.on_ground) put_flag(room, "on_ground");
  // Altitude and relative height are separate optionals, so either can be missing without the
  // other.
  if (r.altitude_ft) room.insert_or_assign("altitude", f::integer(*r.altitude_ft));
  // The sign is forced, so 500 above reads "+500" and is told apart from 500 below.
  if (r.relative_ft) room.insert_or_assign("relative", fmt::format("{:+}", *r.relative_ft));
  if (r.in_simulator) put_flag(room, "in_simulator");
  return item(tables, "real-traffic-item", room);
}

}  // namespace

// Clears before filling, so the caller may pass the same room again and again.
void write_navaid_slots(Slots& room, const NavaidFact& n) {
  room.clear();
  fill_navaid_slots(room, n);
}

SlotMap navaid_slots(const NavaidFact& n) {
  SlotMap slots;
  fill_navaid_slots(slots, n);
  return slots;
}

// The public form for a single item brings its own room; the lists call the overload above with a
// shared one.
std::optional<std::string> nearby_item_text(const CalloutTables& tables, const NearbyAerodromeFact& n) {
  Slots room;
  return nearby_item_text(tables, n, room);
}

std::optional<std::string> airspace_item_text(const CalloutTables& tables, const AirspaceFact& a) {
  Slots slots;
  slots.insert_or_assign("class", a.airspace_class);
  slots.insert_or_assign("name", a.name);
  // A missing floor or ceiling stays unset rather than reading as 0.
  if (a.floor) slots["floor"] = f::integer(*a.floor);
  if (a.ceiling) slots["ceiling"] = f::integer(*a.ceiling);
  return item(tables, "airspace-item", slots);
}

std::optional<std::string> navaid_item_text(const CalloutTables& tables, const NavaidFact& n) {
  Slots room;
  return navaid_item_text(tables, n, room);
}

std::optional<std::string> real_traffic_item_text(const CalloutTables& tables, const RealTrafficFact& r) {
  Slots room;
  return real_traffic_item_text(tables, r, room);
}

std::optional<std::string> overheard_item_text(const CalloutTables& tables, const OverheardFact& o) {
  return item(tables, "overheard-item", Slots{{"ago", fmt::format("{}", o.ago)}, {"kind", o.kind}, {"text", o.text}});
}

std::optional<std::string> sim_wind_layer_text(const CalloutTables& tables, const SimWindLayer& l) {
  Slots slots;
  slots.insert_or_assign("altitude", f::integer(l.altitude_ft));
  // Padded but not wrapped: 5 reads 005, and 360 stays 360.
  slots.insert_or_assign("direction", f::integer3(l.direction_deg));
  slots.insert_or_assign("speed", f::integer(l.speed_kt));
  return item(tables, "winds-aloft-sim-layer", slots);
}

std::optional<std::string> real_wind_layer_text(const CalloutTables& tables, const RealWindLayer& l) {
  Slots slots;
  slots.insert_or_assign("altitude", f::integer(l.altitude_ft));
  slots.insert_or_assign("pressure", f::integer(l.pressure_hpa));
  slots.insert_or_assign("direction", f::integer3(l.direction_deg));
  slots.insert_or_assign("speed", f::integer(l.speed_kt));
  slots.insert_or_assign("temperature", f::integer(l.temperature_c));
  return item(tables, "winds-aloft-real-layer", slots);
}

// Writes for each aerodrome a card line and then only those lines there is something to say about,
// all carrying its ident. The area frequencies of all aerodromes follow at the end in one line.
void efb_aerodrome_facts(std::vector<std::string>& lines, const CalloutTables& tables, const CoachContext& context) {
  for (const auto& a : context.efb_aerodromes) {
    // Takes the slots by value because it adds the ident to them, so no call below has to remember
    // it.
    const auto push = [&](std::string_view key, Slots slots) {
      slots["ident"] = a.ident;
      push_slots(lines, tables, key, slots);
    };
    Slots card;
    // The name is kept outside the card check, as it can be known without a card.
    if (!a.name.empty()) card["name"] = a.name;
    if (a.has_card) {
      put_optional_text(card, "card_date", a.card_date);
      put_list(card, "frequencies", a.card_frequencies);
      put_list(card, "taxiways", a.card_taxiways);
      put_optional_text(card, "notes", a.card_notes);
    } else {
      put_flag(card, "no_card");
    }
    push("efb-aerodrome", std::move(card));
    // Use and control are known independently; either one is enough for the line, and each brings
    // its own source flag and date.
    if (a.use || a.controlled) {
      Slots slots;
      if (a.use) {
        // The use text itself is the slot's name, and an empty one is skipped, while its source is
        // still flagged.
        if (!a.use->empty()) put_flag(slots, *a.use);
        put_flag(slots, fmt::format("use_by_{}", source_word(a.use_source)));
        put_optional_text(slots, "use_date", a.use_date);
      }
      if (a.controlled) {
        // Three cases: controlled, uncontrolled, and not known, which sets neither flag.
        put_flag(slots, *a.controlled ? "controlled" : "uncontrolled");
        put_flag(slots, fmt::format("control_by_{}", source_word(a.control_source)));
        put_optional_text(slots, "control_date", a.control_date);
      }
      push("efb-classification", std::move(slots));
    }
    if (a.fuel) {
      Slots slots{{"fuel", *a.fuel}};
      put_optional_text(slots, "checked", a.fuel_checked);
      push("efb-fuel", std::move(slots));
    }
    if (a.madhel_status) push("efb-madhel-status", {{"status", *a.madhel_status}});
    // A missing time becomes an empty text, so the slot is there for both lines that use it.
    const std::string madhel_fetched = a.madhel_fetched.value_or("");
    // A state of present with an empty text matches none of the branches and writes no line.
    if (a.madhel_state == KnowledgeState::present && !a.madhel_text.empty()) {
      Slots slots{{"fetched", madhel_fetched}, {"text", a.madhel_text}};
      put_optional_text(slots, "revised", a.madhel_revised);
      push("efb-madhel", std::move(slots));
    } else if (a.madhel_state == KnowledgeState::none) {
      push("efb-madhel-none", {{"fetched", madhel_fetched}});
    } else if (a.madhel_state == KnowledgeState::unavailable) {
      push("efb-madhel-unavailable", {});
    }
    const std::string notams_fetched = a.notams_fetched.value_or("");
    if (a.notams_state == KnowledgeState::present && !a.notams_text.empty()) {
      Slots slots{{"fetched", notams_fetched}, {"total", f::integer(a.notams_total)}, {"items", a.notams_text}};
      // The total is stated in any case; the number shown is added only when it is given.
      if (a.notams_shown) slots["shown"] = f::integer(*a.notams_shown);
      push("efb-notams", std::move(slots));
    } else if (a.notams_state == KnowledgeState::none) {
      push("efb-notams-none", {{"fetched", notams_fetched}});
    } else if (a.notams_state == KnowledgeState::unavailable) {
      push("efb-notams-unavailable", {});
    }
    for (const auto& d : a.disagreements) {
      // The entry is a variant. A frequency disagreement gets its own line with both readings, a
      // taxiway one is written only if it names a taxiway.
      if (const auto* fd = std::get_if<FrequencyDisagreement>(&d)) {
        push("efb-disagree-frequency", {{"service", fd->service}, {"efb", fd->efb}, {"sim", fd->sim}});
      } else if (const auto* td = std::get_if<TaxiwayDisagreement>(&d); td && !td->taxiways.empty()) {
        push("efb-disagree-taxiways", {{"taxiways", joined(td->taxiways, ", ")}});
      }
    }
  }
  if (!context.area_frequencies.empty()) {
    std::vector<std::string> items;
    for (const auto& a : context.area_frequencies) {
      // The trimmed label only decides whether there is one: a label of mere white space gives way
      // to the name, any other is printed as it was given.
      const std::string_view label = a.label ? common::text::trim_white_space(*a.label) : std::string_view();
      std::string text = fmt::format("{} {} ({})", label.empty() ? std::string_view(a.name) : *a.label, a.frequency, a.kind);
      if (a.remark) text += ", " + *a.remark;
      items.push_back(std::move(text));
    }
    push_fact_with(lines, tables, "efb-area-frequencies", {{"items", joined(items, "; ")}});
  }
}

// The calls run in the order in which the reader meets the sections, so moving one moves its lines
// in the block.
std::string build_facts(const CoachSample& sample, const CoachContext& context, const CalloutTables& tables,
                        const std::vector<std::reference_wrapper<const Manoeuvre>>& manoeuvres) {
  Builder b(sample, context, tables);
  b.flight();
  b.weather();
  b.places_before_efb();
  b.efb();
  b.places_after_efb();
  b.aircraft(manoeuvres);
  return b.block();
}

// Gives the same lines that end the weather section, for a caller that wants no other facts.
std::vector<std::string> winds_aloft_lines(const CoachContext& context, const CalloutTables& tables) {
  Builder b(CoachSample{}, context, tables);
  return b.winds_aloft_only();
}

// Flags are set only when true and the hold's slots only when there is a hold, so a line can test
// for each by its presence.
SlotMap guidance_slots(const DrillGuidanceFact& d) {
  SlotMap slots{{"drill", std::string(coach::drill_label(d.kind, d.left))}};
  if (d.paused) put_flag(slots, "paused");
  if (d.deviations_only) put_flag(slots, "deviations_only");
  if (d.hold) {
    put_flag(slots, "hold");
    // The leg is given in whole seconds, while the elapsed time below is turned into minutes.
    slots["leg"] = f::whole(d.hold->leg_s);
    put_flag(slots, d.hold->left ? "left" : "right");
    slots["laps"] = f::integer(d.hold->laps);
    slots["laps_done"] = f::integer(d.laps_done);
  }
  // Rounded to the nearest minute with halves upward, so 90 seconds read as 2.
  slots["minutes"] = f::whole(d.elapsed_s / 60.0);
  return slots;
}

}  // namespace avrel::copilot::facts
