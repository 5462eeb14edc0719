// The FACTS block is built for every question the pilot asks the instructor.
// The peer is the template engine rendering the very templates and slot maps
// the builder renders, so the figure is what choosing lines, writing numbers
// and joining adds to the rendering itself (the items inside the list lines
// are rendered by the peer too). Goal: within 1.5 times the peer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/phraseology/template.hpp>

#include "../support/collect_times.hpp"
#include "../support/pairs.hpp"

namespace {

using namespace avrel;
using namespace avrel::copilot;

const coach::CalloutTables& shipped() {
  static const coach::CalloutTables tables = *coach::load_callouts(AVREL_INSTRUCTOR_ASSETS, coach::Language::English);
  return tables;
}

facts::CoachContext full_context() {
  facts::CoachContext c;
  c.aerodrome = facts::CoachAerodrome{"SAEZ", "Ministro Pistarini", 66, 12.4, 90, 110.0, std::string("11"), 118600,
                                      121750, 127800, 3000, {"11", "29", "17", "35"}, 3300};
  c.squawk = 7000;
  c.transponder_mode = 3;
  c.vfr_squawk = 7000;
  c.metar = navdata::decode_metar("SAEZ 231100Z 13006KT 9999 SCT038 12/08 Q1024 NOSIG RMK PP000");
  c.metar_age = 20;
  c.sim_wind_layers = {{3000, 270, 15}, {6000, 280, 20}, {9000, 290, 25}};
  for (int i = 0; i < 12; ++i) {
    c.nearby.push_back({"SA" + std::to_string(10 + i), "Aerodrome " + std::to_string(i), 3.0 + i * 4.1, {"05", "23"},
                        std::uint32_t(118000 + i * 25), std::nullopt, std::nullopt});
  }
  for (int i = 0; i < 8; ++i) {
    c.navaids.push_back({"N" + std::to_string(i), "Navaid", i % 2 ? "NDB" : "VOR-DME",
                         i % 2 ? std::uint32_t(237 + i) : std::uint32_t(112000 + i * 100), 4.2 + i * 7, 30.0 * i,
                         180.0 + 30.0 * i, i % 2 == 0});
    c.real_traffic.push_back({"LV-" + std::to_string(100 + i), std::string("C152"), 2.0 + i, 45.0 * i,
                              std::uint8_t(1 + i), false, true, 2000 + i * 500, i * 100 - 300});
  }
  c.real_traffic_on = true;
  c.airspaces = {{"C", "TMA Baires", 1000, 10000}, {"D", "CTR Ezeiza", 0, 3000}};
  facts::EfbAerodromeFact e;
  e.ident = "SAEZ";
  e.has_card = true;
  e.card_frequencies = {"118.600", "121.750"};
  e.controlled = true;
  e.fuel = "JET A-1, 100LL";
  e.madhel_state = facts::KnowledgeState::present;
  e.madhel_text = "AD público, controlado";
  e.notams_state = facts::KnowledgeState::present;
  e.notams_text = "RWY 17/35 CLSD";
  e.notams_total = 3;
  c.efb_aerodromes = {e, e};
  c.area_frequencies = {{"APP", "119.900", "approach", std::nullopt, std::nullopt}};
  c.efb_profile = facts::EfbProfileFact{"LV-ABC", facts::Quantity{385, "m"}, std::nullopt, std::nullopt,
                                        std::nullopt, std::nullopt, 110.0};
  c.ground_school = facts::GroundSchoolFact{2, 10, std::string("Winds"), {"A", "B"}, {"C"}, {"D"}};
  c.aircraft_type = "C172";
  c.tier = facts::TypeKnowledgeTier::deep;
  return c;
}

coach::CoachSample sample() {
  coach::CoachSample s;
  s.altitude_ft = 3500;
  s.indicated_airspeed_kt = 95;
  s.groundspeed_kt = 100;
  s.fuel_kg = 100;
  s.fuel_flow_kg_h = 30;
  s.qnh_hpa = 1024;
  s.altimeter_hpa = 1024;
  return s;
}

const std::vector<coach::Manoeuvre>& manoeuvres() {
  static const std::vector<coach::Manoeuvre> list = {
      {"steep-turns", {"steep turn"}, "A 45 degree turn.", "Roll in, add power.", std::nullopt, std::nullopt, "FAA"},
      {"holding-entry", {"hold"}, "Entering a hold.", "Pick the entry.", std::nullopt, std::nullopt, "AIM"}};
  return list;
}

std::vector<std::reference_wrapper<const coach::Manoeuvre>> picked() {
  return {std::cref(manoeuvres()[0]), std::cref(manoeuvres()[1])};
}

// The item templates, rendered inside the list lines.
bool is_item_key(std::string_view key) {
  for (std::string_view k : {"nearby-item", "airspace-item", "navaid-item", "real-traffic-item", "overheard-item",
                             "winds-aloft-sim-layer", "winds-aloft-real-layer"}) {
    if (key == k) return true;
  }
  return false;
}

// One echoed call "key<S>name<E>value<S>..." read back.
std::pair<std::string, phraseology::SlotMap> read_call(std::string_view text, char slot, char equals) {
  std::pair<std::string, phraseology::SlotMap> call;
  std::size_t at = text.find(slot);
  call.first = std::string(text.substr(0, at));
  while (at != std::string_view::npos) {
    const std::size_t next = text.find(slot, at + 1);
    const std::string_view part = text.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1);
    const std::size_t eq = part.find(equals);
    call.second.insert_or_assign(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
    at = next;
  }
  return call;
}

// The keys and slot maps the builder renders, read back from templates that
// write them out with separators no value holds; items echo with their own
// separators, so the items inside a list line are read back too.
std::vector<std::pair<std::string, phraseology::SlotMap>> rendered_calls() {
  std::ostringstream toml;
  toml << "[callouts]\n[facts]\n";
  std::vector<std::string> names;
  for (const auto& [key, compiled] : shipped().facts) {
    for (auto& n : phraseology::template_::slot_names(compiled)) names.push_back(n);
  }
  for (const auto& [key, compiled] : shipped().facts) {
    const bool item = is_item_key(key);
    toml << '"' << key << "\" = \"" << (item ? "\\u001d" : "") << key;
    for (const auto& n : names) {
      toml << "{~ if " << n << " }" << (item ? "\\u001c" : "\\u001f") << n << (item ? "\\u001b" : "\\u001e") << "{" << n
           << "}{~ endif }";
    }
    toml << (item ? "\\u001d" : "") << "\"\n";
  }
  // The shipped words, so the builder picks the same ones in both passes.
  toml << "[phrases]\n";
  for (const auto& [key, word] : shipped().phrases) {
    toml << '"' << key << "\" = \"";
    for (const char ch : word) {
      if (ch == '"' || ch == '\\') toml << '\\';
      toml << ch;
    }
    toml << "\"\n";
  }
  const auto echo = *coach::parse_callouts(toml.str(), coach::Language::English);
  std::vector<std::pair<std::string, phraseology::SlotMap>> calls;
  const std::string block = facts::build_facts(sample(), full_context(), echo, picked());
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("MANOEUVRE")) continue;
    auto call = read_call(line, '\x1f', '\x1e');
    // Items first, as the builder renders them before their line; the slot
    // that holds them gets their shipped texts, as the builder gives it.
    for (auto& [name, value] : call.second) {
      std::string shipped_value;
      std::size_t from = 0;
      for (std::size_t open = value.find('\x1d'); open != std::string::npos; open = value.find('\x1d', from)) {
        const std::size_t close = value.find('\x1d', open + 1);
        shipped_value += value.substr(from, open - from);
        auto item = read_call(std::string_view(value).substr(open + 1, close - open - 1), '\x1c', '\x1b');
        if (auto text = phraseology::template_::render(shipped().facts.find(item.first)->second, item.second)) {
          shipped_value += *text;
        }
        calls.push_back(std::move(item));
        from = close + 1;
      }
      if (from > 0) value = shipped_value + value.substr(from);
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

// The peer's block: every call rendered in turn.
std::string render_block(const std::vector<std::pair<std::string, phraseology::SlotMap>>& calls) {
  std::string block;
  for (const auto& [key, slots] : calls) {
    if (auto line = phraseology::template_::render(shipped().facts.find(key)->second, slots)) {
      block += *line;
      if (!is_item_key(key)) block += '\n';
    }
  }
  return block;
}

void build_facts_full(benchmark::State& state) {
  const auto context = full_context();
  const auto s = sample();
  const auto list = picked();
  for (auto _ : state) benchmark::DoNotOptimize(facts::build_facts(s, context, shipped(), list));
}

// The peer: every template the builder renders, items included, with its slots.
void render_calls(benchmark::State& state, bool with_items) {
  auto calls = rendered_calls();
  if (with_items) {
    // The peer writes the builder's very block, its manoeuvre lines aside.
    std::string peer;
    for (const auto& [key, slots] : calls) {
      if (is_item_key(key)) continue;
      if (auto line = phraseology::template_::render(shipped().facts.find(key)->second, slots)) peer += *line + '\n';
    }
    std::string built;
    std::istringstream in(facts::build_facts(sample(), full_context(), shipped(), picked()));
    for (std::string line; std::getline(in, line);) {
      if (!line.starts_with("MANOEUVRE")) built += line + '\n';
    }
    if (peer != built) {
      std::fprintf(stderr, "peer:\n%s\nbuilder:\n%s\n", peer.c_str(), built.c_str());
      state.SkipWithError("the peer does not write the builder's block");
    }
  }
  if (!with_items) std::erase_if(calls, [](const auto& call) { return is_item_key(call.first); });
  for (auto _ : state) benchmark::DoNotOptimize(render_block(calls));
}

void render_same_templates(benchmark::State& state) { render_calls(state, true); }
// The whole lines alone, the items left out: a lower bound, not the goal's peer.
void render_lines_alone(benchmark::State& state) { render_calls(state, false); }

BENCHMARK(build_facts_full);
BENCHMARK(render_same_templates);
BENCHMARK(render_lines_alone);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double built = reporter.cpu["build_facts_full"];
  const double peer = reporter.cpu["render_same_templates"];
  if (!(built > 0 && peer > 0)) {
    std::printf("\nno figure for the FACTS block beside its peer — missed\n");
    return 1;
  }
  // Judged on back-to-back pairs of the two: run one after the other, they
  // meet different loads.
  const auto context = full_context();
  const auto s = sample();
  const auto list = picked();
  const auto calls = rendered_calls();
  const auto p = avrel::bench::paired(
      [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(facts::build_facts(s, context, shipped(), list));
      },
      [&](std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) benchmark::DoNotOptimize(render_block(calls));
      });
  const bool met = p.ratio <= 1.5;
  std::printf("\nthe FACTS block %.2f us beside rendering the same templates %.2f us: %.2fx (%s; the benchmarks alone "
              "%.2fx; goal: within 1.5x) — %s\n",
              p.a_ns / 1000.0, p.b_ns / 1000.0, p.ratio, avrel::bench::pairs_note(p).c_str(), built / peer,
              met ? "met" : "missed");
  return met ? 0 : 1;
}
