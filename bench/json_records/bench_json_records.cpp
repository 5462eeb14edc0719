// 10 MB of nested records (a list of flight-plan-like objects with a nested
// speeds record, a route list, numbers, escaped texts and unknown keys) read
// three ways from the same bytes: into records through our tables, which
// checks every field's kind; nlohmann-json's DOM parse; and simdjson's
// on-demand reader pulling the same fields into the same records. The ratios
// (ours / theirs, CPU time, below 1 means ours is faster) follow the runs.

#include <avrel/common/json.hpp>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace json = avrel::common::json;

namespace {

// Optional members keep a speed that was not given apart from a speed of zero.
struct Speeds {
  std::optional<double> vr;
  std::optional<double> vy;
  std::optional<double> vne;
};
// This table and leg_table are template arguments of plan_table, so they must be constant
// expressions and be declared before it.
inline constexpr auto speeds_table = json::record<Speeds>(
    "struct Speeds", json::field<&Speeds::vr, json::OptNumber>("vr"),
    json::field<&Speeds::vy, json::OptNumber>("vy"), json::field<&Speeds::vne, json::OptNumber>("vne"));

struct Leg {
  std::string designator;
  std::optional<std::string> airway;
};
inline constexpr auto leg_table = json::record<Leg>(
    "struct Leg", json::field<&Leg::designator, json::PlainText>("designator"),
    json::field<&Leg::airway, json::OptText>("airway"));

// Filled by two readers, through plan_table and by the key comparisons in BM_simdjson_ondemand. A
// new member has to be added to both, and to the generated document, or the two no longer do the
// same work.
struct Plan {
  std::string id;
  std::optional<std::string> callsign;
  std::optional<std::string> departure;
  std::optional<std::string> destination;
  std::optional<std::uint32_t> persons;
  std::optional<bool> ifr;
  std::optional<double> cruise_ft;
  std::string remarks;
  std::optional<Speeds> speeds;
  std::vector<Leg> route;
};
// Some fields carry two key names. The document uses the first for the departure and the second
// for the callsign and the destination; the simdjson reader accepts both names as well. The
// document's "extra" key has no entry here.
inline constexpr auto plan_table = json::record<Plan>(
    "struct Plan", json::field<&Plan::id, json::PlainText>("id"),
    json::field<&Plan::callsign, json::OptText>("aircraftIdentification", "callsign"),
    json::field<&Plan::departure, json::OptText>("departureAerodrome", "departure"),
    json::field<&Plan::destination, json::OptText>("destinationAerodrome", "destination"),
    json::field<&Plan::persons, json::OptCount>("personsOnBoard"),
    json::field<&Plan::ifr, json::OptBool>("ifr"),
    json::field<&Plan::cruise_ft, json::OptNumber>("cruiseFt"),
    json::field<&Plan::remarks, json::PlainText>("remarks"),
    json::field<&Plan::speeds, json::OptRecord<speeds_table>>("speeds"),
    json::field<&Plan::route, json::ListOf<leg_table>>("route"));

struct PlanList {
  std::vector<Plan> data;
};
inline constexpr auto page_table =
    json::record<PlanList>("struct Page", json::field<&PlanList::data, json::ListOf<plan_table>>("data"));

// Generated once, on the first call. Main makes that call before the benchmarks run, so its cost
// falls in none of them.
const std::string& document() {
  static const std::string doc = [] {
    // A fixed seed, so the same build makes the same document on every run.
    std::mt19937 rng(7);
    std::string s = "{\"data\":[";
    const char* idents[] = {"SAEZ", "SABE", "SACO", "SAAR", "LEMD", "EGLL", "KJFK", "LFPG"};
    int n = 0;
    // The size is tested before a record is added, so the document ends with a whole record and
    // comes out at or slightly above 10,000,000 bytes.
    while (s.size() < 10'000'000) {
      if (n > 0) s += ',';
      s += fmt::format(
          R"({{"id":"fp-{}","callsign":"LV-{}{}","departureAerodrome":"{}","destination":"{}","personsOnBoard":{},)"
          R"("ifr":{},"cruiseFt":{}.5,"remarks":"RMK/\"TCAS\" \u00e9 line\n{}","speeds":{{"vr":55,"vy":74.5,"vne":163}},)"
          R"("route":[{{"designator":"DCT"}},{{"designator":"ROSARIO","airway":"UW{}"}},{{"designator":"TALOS","airway":null}}],)"
          R"("extra":{{"tags":["a","b",{{"c":[1,2,3]}}],"note":null}}}})",
          n, static_cast<char>('A' + rng() % 26), rng() % 1000, idents[rng() % 8], idents[rng() % 8], rng() % 6,
          rng() % 2 ? "true" : "false", 1000 + rng() % 30000, n, rng() % 100);
      ++n;
    }
    s += "]}";
    return s;
  }();
  return doc;
}

// Null is tested first because get_string on a null is an error, which value() throws. The text is
// copied because the view points into the parser's own buffer, which the next document read
// overwrites.
std::optional<std::string> opt_string(simdjson::ondemand::value v) {
  if (v.is_null()) return std::nullopt;
  return std::string(std::string_view(v.get_string().value()));
}

void BM_ours_records(benchmark::State& st) {
  const std::string& doc = document();
  for (auto _ : st) {
    auto page = json::read_record_text(doc, page_table);
    if (!page) st.SkipWithError(page.error().text().c_str());
    benchmark::DoNotOptimize(page);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(doc.size()));
}

// Builds a node for everything, the "extra" object included, and fills no records, so this side
// does a different job from the other two.
void BM_nlohmann_dom(benchmark::State& st) {
  const std::string& doc = document();
  for (auto _ : st) {
    auto tree = nlohmann::json::parse(doc);
    benchmark::DoNotOptimize(tree);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(doc.size()));
}

void BM_simdjson_ondemand(benchmark::State& st) {
  const std::string& doc = document();
  // simdjson reads past the end of the text in blocks and needs padding there. The padded copy is
  // made outside the loop, so it is not timed.
  simdjson::padded_string padded(doc);
  // One parser serves all iterations and keeps its buffers, so they are not allocated again for
  // each pass.
  simdjson::ondemand::parser parser;
  for (auto _ : st) {
    PlanList list;
    auto d = parser.iterate(padded);
    // The on-demand reader moves forward through the text as values are asked for, so each value
    // is read once, at its place, before the loop goes on. A missing key or a wrong kind throws.
    for (auto item : d["data"].get_array()) {
      Plan p;
      for (auto field : item.get_object()) {
        const std::string_view key = field.unescaped_key().value();
        simdjson::ondemand::value v = field.value();
        // A key that matches no branch, such as "extra", is left unread, and the loop's next step
        // skips over its value.
        if (key == "id") p.id = std::string(std::string_view(v.get_string().value()));
        else if (key == "callsign" || key == "aircraftIdentification") p.callsign = opt_string(v);
        else if (key == "departureAerodrome" || key == "departure") p.departure = opt_string(v);
        else if (key == "destinationAerodrome" || key == "destination") p.destination = opt_string(v);
        else if (key == "personsOnBoard") p.persons = static_cast<std::uint32_t>(v.get_uint64().value());
        else if (key == "ifr") p.ifr = v.get_bool().value();
        else if (key == "cruiseFt") p.cruise_ft = v.get_double().value();
        else if (key == "remarks") p.remarks = std::string(std::string_view(v.get_string().value()));
        else if (key == "speeds") {
          Speeds s;
          for (auto sf : v.get_object()) {
            const std::string_view k = sf.unescaped_key().value();
            // Read before the key is compared, so each member of speeds must be a number, as the
            // document writes them; a null would throw here.
            const double x = sf.value().get_double().value();
            if (k == "vr") s.vr = x;
            else if (k == "vy") s.vy = x;
            else if (k == "vne") s.vne = x;
          }
          p.speeds = s;
        } else if (key == "route") {
          // The three legs cover the three cases for airway: DCT has no such key and keeps the
          // empty default, ROSARIO has a text, and TALOS has a null that opt_string turns into
          // empty.
          for (auto leg : v.get_array()) {
            Leg l;
            for (auto lf : leg.get_object()) {
              const std::string_view k = lf.unescaped_key().value();
              if (k == "designator") l.designator = std::string(std::string_view(lf.value().get_string().value()));
              else if (k == "airway") l.airway = opt_string(lf.value());
            }
            p.route.push_back(std::move(l));
          }
        }
      }
      list.data.push_back(std::move(p));
    }
    // The list is destroyed at the end of each iteration, so freeing the records is timed, as it
    // is for our page and the nlohmann tree.
    benchmark::DoNotOptimize(list);
  }
  st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(doc.size()));
}

// Main looks the times up by these names. An argument or a fixed repetition count added here would
// become part of the reported name, and the ratio would no longer be found.
BENCHMARK(BM_ours_records)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_nlohmann_dom)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_simdjson_ondemand)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's CPU time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Aggregates and failed runs are passed over. With repetitions the last run replaces the earlier
  // ones, so the ratios then rest on the final repetition.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        cpu_[run.benchmark_name()] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::optional<double> cpu(const std::string& name) const {
    auto it = cpu_.find(name);
    if (it == cpu_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, double> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // One full read before the runs: it shows that the table accepts the document, ends the program
  // with 1 if not, and gives the record count printed below.
  auto check = json::read_record_text(document(), page_table);
  if (!check) {
    std::fprintf(stderr, "the document does not read: %s\n", check.error().text().c_str());
    return 1;
  }
  fmt::print("document: {} bytes, {} records\n", document().size(), check->data.size());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto ours = reporter.cpu("BM_ours_records");
  fmt::print("\nours / peer (CPU time; below 1 means ours is faster)\n");
  for (const char* peer : {"BM_nlohmann_dom", "BM_simdjson_ondemand"}) {
    const auto theirs = reporter.cpu(peer);
    // A ratio is printed only when both runs left a time, so a filtered or failed benchmark just
    // drops its line. Adding 3 to the pointer skips the "BM_" of the name.
    if (ours && theirs) fmt::print("  {:<22} {:.3f}\n", peer + 3, *ours / *theirs);
  }
  return 0;
}
