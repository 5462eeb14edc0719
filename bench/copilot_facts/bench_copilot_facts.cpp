// The FACTS block is built for every question the pilot asks the instructor.
// The peer is the template engine rendering the very templates and slot maps
// the builder renders, so the figure is what choosing lines, writing numbers
// and joining adds to the rendering itself. Goal: within 1.5 times the peer.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <avrel/copilot/facts.hpp>
#include <avrel/navdata/metar.hpp>
#include <avrel/phraseology/template.hpp>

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

// The keys and slot maps the builder renders, read back from templates that
// write them out with separators no value holds.
std::vector<std::pair<std::string, phraseology::SlotMap>> rendered_calls() {
  std::ostringstream toml;
  toml << "[callouts]\n[facts]\n";
  std::vector<std::string> names;
  for (const auto& [key, compiled] : shipped().facts) {
    for (auto& n : phraseology::template_::slot_names(compiled)) names.push_back(n);
  }
  for (const auto& [key, compiled] : shipped().facts) {
    toml << '"' << key << "\" = \"" << key;
    for (const auto& n : names) toml << "{~ if " << n << " }\\u001f" << n << "\\u001e{" << n << "}{~ endif }";
    toml << "\"\n";
  }
  toml << "[phrases]\n";
  const auto echo = *coach::parse_callouts(toml.str(), coach::Language::English);
  // Items are rendered inside list lines; only the whole lines are compared here.
  std::vector<std::pair<std::string, phraseology::SlotMap>> calls;
  const std::string block = facts::build_facts(sample(), full_context(), echo, picked());
  std::istringstream in(block);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("MANOEUVRE")) continue;
    std::pair<std::string, phraseology::SlotMap> call;
    std::size_t at = line.find('\x1f');
    call.first = line.substr(0, at);
    while (at != std::string::npos) {
      const std::size_t next = line.find('\x1f', at + 1);
      const std::string part = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
      const std::size_t eq = part.find('\x1e');
      call.second.insert_or_assign(part.substr(0, eq), part.substr(eq + 1));
      at = next;
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

void build_facts_full(benchmark::State& state) {
  const auto context = full_context();
  const auto s = sample();
  const auto list = picked();
  for (auto _ : state) benchmark::DoNotOptimize(facts::build_facts(s, context, shipped(), list));
}

void render_same_templates(benchmark::State& state) {
  const auto calls = rendered_calls();
  for (auto _ : state) {
    std::string block;
    for (const auto& [key, slots] : calls) {
      if (auto line = phraseology::template_::render(shipped().facts.find(key)->second, slots)) {
        block += *line;
        block += '\n';
      }
    }
    benchmark::DoNotOptimize(block);
  }
}

BENCHMARK(build_facts_full);
BENCHMARK(render_same_templates);

}  // namespace

BENCHMARK_MAIN();
