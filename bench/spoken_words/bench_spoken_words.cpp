// What the instructor does with every intercom transcript before it thinks of
// a language model: tokens, the normalised text and the matching fold. The
// peer is the recognition side's transcript normaliser on the same texts,
// which runs on every radio transcript; the goal is to stay within twice its
// time. The figures are printed after the runs.

#include <avrel/copilot/spoken.hpp>
#include <avrel/stt/normalise.hpp>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include "../support/verdict.hpp"

namespace {

using namespace avrel;

struct Transcript {
  std::string_view text;
  // Picks the language for the peer only; the three spoken functions are given nothing but the
  // text.
  bool spanish;
};

// 50 to 300 characters, as pilots say them on the intercom.
constexpr Transcript kTranscripts[] = {
    {"How did I do on that last landing? Was the flare okay?", false},
    {"Climb to two thousand five hundred feet, then turn left heading two seven zero and report established.", false},
    {"Okay, my takeoff briefing: runway 27L, rotate at 55 knots, climb at 75, engine failure before rotation we "
     "stop straight ahead, after takeoff we land ahead within thirty degrees.",
     false},
    {"What's the QNH at San Fernando, and which runway are they using with the wind from two four zero at twelve?", false},
    {"Can you give me a steep turn to the left, forty-five degrees of bank, and tell me when I lose more than one "
     "hundred feet? Then do it to the right as well please, twice.",
     false},
    {"¿Cómo volé? Decime qué tal estuvo el aterrizaje en la pista dos tres.", true},
    {"Dame el briefing de despegue IFR, por favor, con la velocidad de rotación y el procedimiento de falla de "
     "motor.",
     true},
    {"Mi briefing: pista veintitrés, rotamos a cincuenta y cinco nudos, ascenso a setenta y cinco, falla antes de "
     "rotar abortamos, después aterrizamos adelante dentro de treinta grados, QNH mil trece.",
     true},
    {"Subí a dos mil quinientos pies y virá por izquierda rumbo doscientos setenta; avisame si me paso de la "
     "altura.",
     true},
    {"¿Cuál es el viento en San Fernando? ¿Y qué pista están usando? Sí, dale, gracias.", true},
};

// Keyed by benchmark function name, filled by the reporter and read by main. A new entry starts at
// 0.0, which the reporter takes as "no figure yet".
std::map<std::string, double>& ns_per_transcript() {
  static std::map<std::string, double> figures;
  return figures;
}

// One iteration works through all ten transcripts, so the library's time per iteration covers ten
// texts until the reporter divides it.
template <class Work>
void run(benchmark::State& st, Work work) {
  for (auto _ : st) {
    for (const Transcript& t : kTranscripts) work(t);
  }
  const auto items = st.iterations() * static_cast<std::int64_t>(std::size(kTranscripts));
  // Makes the items-per-second column count transcripts: 1,000 iterations are 10,000 items.
  st.SetItemsProcessed(items);
}

void spoken_tokens(benchmark::State& st) {
  run(st, [](const Transcript& t) {
    auto tokens = copilot::spoken::tokens(t.text);
    // Keeps the compiler from dropping a result that nothing else reads.
    benchmark::DoNotOptimize(tokens);
  });
}

void spoken_normalise(benchmark::State& st) {
  run(st, [](const Transcript& t) {
    auto text = copilot::spoken::normalise(t.text);
    benchmark::DoNotOptimize(text);
  });
}

void fold_for_matching(benchmark::State& st) {
  run(st, [](const Transcript& t) {
    auto text = copilot::coach::fold_for_matching(t.text);
    benchmark::DoNotOptimize(text);
  });
}

void stt_normalise_transcript(benchmark::State& st) {
  // Built once before the timed loop, so the peer's figure holds the normalising alone and not the
  // making of its vocabulary.
  stt::Vocabulary vocabulary;
  vocabulary.callsign = "LV-ABC";
  vocabulary.runways = {"05", "23", "09L", "27L"};
  vocabulary.taxiways = {"A", "B", "C"};
  run(st, [&](const Transcript& t) {
    auto out = stt::normalise::normalise_transcript(
        t.text, t.spanish ? stt::Language::Spanish : stt::Language::English, vocabulary);
    benchmark::DoNotOptimize(out);
  });
}

// Prints as the console reporter does, then keeps one figure per benchmark for the summary in
// main.
class Figures : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // Aggregates such as a mean or a standard deviation carry the same function name as the
      // single runs and would otherwise be taken for timings.
      if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
      // The adjusted time is in the benchmark's own unit, nanoseconds here because no registration
      // sets another; a Unit() on one would falsify its figure. 25,000 ns an iteration become
      // 2,500 ns per transcript.
      const double ns = r.GetAdjustedRealTime() / static_cast<double>(std::size(kTranscripts));
      auto& figure = ns_per_transcript()[r.run_name.function_name];
      // With repetitions the fastest run stands: 2,600 and then 2,400 leaves 2,400.
      figure = figure == 0.0 ? ns : std::min(figure, ns);
    }
  }
};

}  // namespace

// The name written in the macro becomes the key of the figure, and main looks the peer up by that
// text, so renaming the peer means changing the strings there too.
BENCHMARK(spoken_tokens);
BENCHMARK(spoken_normalise);
BENCHMARK(fold_for_matching);
BENCHMARK(stt_normalise_transcript);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Figures reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto& figures = ns_per_transcript();
  // 0.0 when a filter left the peer out; the others are then printed with a ratio of 0.00 and no
  // verdict.
  const double peer = figures.contains("stt_normalise_transcript") ? figures.at("stt_normalise_transcript") : 0.0;
  std::puts("");
  fmt::print("{} transcripts of 50 to 300 characters; goal: within 2 x the transcript normaliser\n",
             std::size(kTranscripts));
  avrel::bench::Verdicts verdicts;
  // The map runs in name order, so the peer's row comes last, at 1.00 x and without a verdict.
  for (const auto& [name, ns] : figures) {
    const bool judged = name != "stt_normalise_transcript" && peer > 0.0;
    // judge is called only for rows that have a verdict. The limit itself passes: with the peer at
    // 3,000 ns, 6,000 ns still meets the goal.
    fmt::print("{:<26} {:8.0f} ns per transcript, {:4.2f} x the transcript normaliser{}{}\n", name, ns,
               peer > 0.0 ? ns / peer : 0.0, judged ? " — " : "", judged ? verdicts.judge(ns <= 2.0 * peer) : "");
  }
  return verdicts.exit_code();
}
