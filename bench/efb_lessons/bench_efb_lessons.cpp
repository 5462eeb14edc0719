// The check of an instructor's answer against the pilot's course: an answer
// of about 4,000 characters whose sentences quote 20 lesson titles, against a
// course of 1,000 lessons (the most the course reader keeps), beside
// normalise_title of the same sentences, the floor any check pays. Goal: the
// check within 2x of the normalising alone.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "avrel/copilot/spoken.hpp"
#include "avrel/efb/ground_school.hpp"
#include "../support/collect_times.hpp"

namespace gs = avrel::efb::ground_school;

namespace {

const std::vector<std::pair<std::string, std::string>>& course() {
  static const auto titles = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < 1000; ++i) out.emplace_back(fmt::format("Lesson topic {}", i), fmt::format("Tema {}", i));
    return out;
  }();
  return titles;
}

const std::string& answer() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < 20; ++i) {
      // Every other title is one the course lacks.
      out += fmt::format("For the next flight, review the lesson «Lesson topic {}» before you go out again. ",
                         i % 2 == 0 ? i * 37 : 5000 + i);
      out += "Keep the circuit tight, watch your speed on final and call the tower early. ";
    }
    return out;
  }();
  return text;
}

void BM_RemoveUnknownLessons(benchmark::State& state) {
  // Normalised once per course, as the course state keeps them.
  const gs::KnownTitles known = gs::known_titles(course());
  for (auto _ : state) {
    auto checked = gs::remove_unknown_lessons(answer(), known, nullptr);
    benchmark::DoNotOptimize(checked.text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer().size()));
}

// As the running core checks: the lesson words sought in the folded sentence.
void BM_RemoveUnknownLessonsFolded(benchmark::State& state) {
  const gs::KnownTitles known = gs::known_titles(course());
  for (auto _ : state) {
    auto checked = gs::remove_unknown_lessons(answer(), known, &avrel::copilot::coach::fold_for_matching);
    benchmark::DoNotOptimize(checked.text.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer().size()));
}

void BM_NormaliseSentences(benchmark::State& state) {
  const auto sentences = gs::answer_sentences(answer());
  for (auto _ : state) {
    for (const auto& s : sentences) {
      auto n = gs::normalise_title(s);
      benchmark::DoNotOptimize(n.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(answer().size()));
}

BENCHMARK(BM_RemoveUnknownLessons)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveUnknownLessonsFolded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NormaliseSentences)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  avrel::bench::CollectTimes reporter;
  if (!avrel::bench::run_benchmarks(argc, argv, reporter)) return 1;
  const double check = reporter.cpu["BM_RemoveUnknownLessons"];
  const double floor = reporter.cpu["BM_NormaliseSentences"];
  bool met = check > 0 && floor > 0 && check / floor <= 2.0;
  if (check > 0 && floor > 0) {
    std::printf("\nthe answer checked against 1,000 lessons %.0f us beside normalising its sentences %.0f us: %.2fx "
                "(goal: within 2x) — %s\n",
                check, floor, check / floor, check / floor <= 2.0 ? "met" : "missed");
  }
  const double folded = reporter.cpu["BM_RemoveUnknownLessonsFolded"];
  if (folded > 0 && floor > 0) {
    std::printf("with the instructor's folding, as the core checks: %.0f us, %.2fx — %s\n", folded, folded / floor,
                folded / floor <= 2.0 ? "met" : "missed");
  }
  met = met && folded > 0 && folded / floor <= 2.0;
  // A missed goal (or no figure to judge) fails the run, as every benchmark's does.
  return met ? 0 : 1;
}
