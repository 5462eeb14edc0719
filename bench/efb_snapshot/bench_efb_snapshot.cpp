// Building the session snapshot (counting, keys, the newest 200 events, the
// byte cap) from a 20,000-line session record, printed beside reading the
// same record back from its text, which every build is preceded by.
// Goal: the build under 20 ms.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "avrel/efb/session_build.hpp"
#include "avrel/session/record.hpp"
#include "../support/verdict.hpp"
#include "../support/collect_times.hpp"

namespace rec = avrel::session;
namespace session = avrel::efb::session;

namespace {

// Writes a synthetic session as record text, parses it once into a shared vector, and times
// building a snapshot from that vector beside parsing the text again. Text and vector are static,
// and main's first print creates both before the benchmarks start. Only the build is judged; the
// parsing time is printed as a yardstick and has no goal.
constexpr std::uint64_t t0 = 1738332309250ULL;
// Indexed with i % 6 below, so the modulus must follow the number of entries.
const char* const stations[] = {"Ezeiza Tower", "Ezeiza Ground", "Baires Approach", "Aeroparque Tower",
                                "San Fernando Tower", "Córdoba Control"};
// Seven entries against six stations, so intents shift against stations and a combination returns
// only after 42 records. Some entries carry details in braces and others are bare names, which
// puts both forms in the record.
const char* const intents[] = {"RequestTaxi { runway: 11 }", "ReadbackClearance", "Decision { template_id: \"taxi-clearance\" }",
                               "RequestTakeoff", "ReportPosition", "CheckIn", "RequestFrequencyChange"};
// Uses the same i % 6 as the stations, so a station keeps its template. Record 14 has index 2 in
// both, Baires Approach with say-again, and index 0 in the intents.
const char* const templates[] = {"taxi-clearance", "readback-correct", "say-again", "takeoff-clearance",
                                 "position-incorrect", "frequency-change"};

const std::string& record_text() {
  static const std::string text = [] {
    std::string out;
    rec::record::append_encoded(out, rec::SessionStart{"s", t0, "2.41.0", "es", 1});
    // Records 1 to 19,998 lie between one start and one end, 20,000 in total. Of every ten, seven
    // are turns and one each is unprompted, silence and instructor.
    for (std::uint64_t i = 1; i < 19999; ++i) {
      const std::uint64_t at = t0 + i * 1500;
      switch (i % 10) {
        case 7: rec::record::append_encoded(out, rec::Unprompted{at, "Traffic", "traffic-call", "traffic, two o'clock, five miles, opposite direction"}); break;
        case 8: rec::record::append_encoded(out, rec::Silence{at, "no speech heard"}); break;
        case 9: rec::record::append_encoded(out, rec::Instructor{at, "answer", "how do I trim", "Trim for the attitude you hold."}); break;
        default: {
          rec::Turn t;
          t.at_ms = at;
          t.station = stations[i % 6];
          t.heard_raw = "ezeiza tower lv abc ready for departure runway one one";
          t.heard = "Ezeiza Tower, LV-ABC, ready for departure, runway 11";
          t.intent = intents[i % 7];
          t.template_id = templates[i % 6];
          t.said = "LV-ABC, wind 110 degrees 8 knots, runway 11, cleared for takeoff";
          // False when i is a multiple of 3, so both values occur among the turns.
          t.fast_path = i % 3 != 0;
          t.perceived_ms = static_cast<std::uint32_t>(400 + i % 900);
          rec::record::append_encoded(out, t);
        }
      }
    }
    // The last record in the loop is at t0 + 29,997,000 ms, so the end follows it by 3 s and the
    // times stay in order.
    rec::record::append_encoded(out, rec::SessionEnd{t0 + 30000000, 14000});
    return out;
  }();
  return text;
}

// Parsed from the text instead of being kept from the loop above, so the build works on records as
// reading returns them.
const std::vector<rec::Record>& records() {
  static const std::vector<rec::Record> r = rec::record::records_from_text(record_text());
  return r;
}

session::SnapshotContext context() {
  session::SnapshotContext c;
  c.language = "es";
  c.region = "ar";
  c.data_source = "both";
  c.efb_sync_full = true;
  c.plugin_version = "2.41.0-beta";
  c.registration = "LV-ABC";
  c.icao_type = "C172";
  // SAEZ is listed twice on purpose of the input: four entries name three aerodromes, so the build
  // is given a repeat.
  c.aerodromes = {"SAEZ", "SABE", "SADF", "SAEZ"};
  c.usage = {{"openai", "gpt-4o-mini", "llm", 300, 90000, 12000, 0, 0, 0},
             {"deepgram", "nova-2", "stt", 400, 0, 0, 0, 1800500, 0}};
  c.takeoffs = 1;
  c.landings = 1;
  c.status = session::SnapshotStatus::completed;
  return c;
}

void BM_BuildSnapshot(benchmark::State& state) {
  // Records and context are made before the loop and passed unchanged to each build, so the
  // iterations all do the same work.
  const auto& r = records();
  const auto ctx = context();
  for (auto _ : state) {
    auto s = session::build_snapshot("1738332309250-abcdef01", r, ctx, t0);
    benchmark::DoNotOptimize(s->events.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(r.size()));
}

void BM_ReadRecordBack(benchmark::State& state) {
  const std::string& text = record_text();
  for (auto _ : state) {
    // The vector goes out of scope within the iteration, so freeing the records is part of the
    // measured time.
    auto r = rec::record::records_from_text(text);
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records().size()));
}

BENCHMARK(BM_BuildSnapshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecordBack)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Evaluating these arguments creates the text and the records, which keeps that cost out of the
  // benchmarks.
  std::printf("goal: the snapshot from %zu records under 20 ms; beside it, reading the same record back (%zu bytes)\n",
              records().size(), record_text().size());
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  avrel::bench::Verdicts verdicts;
  // A filter may leave the build out, and then there is no verdict. If only the reading is left
  // out, its time prints as 0.00 and the build is still judged.
  if (reporter.cpu.contains("BM_BuildSnapshot")) {
    const double snapshot = reporter.cpu["BM_BuildSnapshot"];
    std::printf("\nthe snapshot %.2f ms beside reading the record back %.2f ms (goal: under 20 ms) — %s\n", snapshot,
                reporter.cpu.contains("BM_ReadRecordBack") ? reporter.cpu["BM_ReadRecordBack"] : 0.0,
                verdicts.judge(snapshot < 20.0));
  }
  return verdicts.exit_code();
}
