// The main of a benchmark whose cases share one long set-up (a simulated phone, a services
// program, a page): the set-up is made once before the cases, a run that did not get ready
// ends the program with its reason, and the cases reach it through BenchRunOf<Run>().
// Run: default-constructible, with bool ready() const.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

template <typename Run>
struct CurrentBenchRun {
  static inline Run* run = nullptr;
};

// The set-up the cases run on; only while RunBenchmarks runs them.
template <typename Run>
Run& BenchRunOf() {
  return *CurrentBenchRun<Run>::run;
}

// Reads the benchmark options, makes the run, runs the cases on it; 1 when the options are
// wrong or the run is not ready (not_ready says why on stderr).
template <typename Run>
int RunBenchmarks(int argc, char** argv, const char* not_ready) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Run run;
  if (!run.ready()) {
    std::fprintf(stderr, "%s\n", not_ready);
    return 1;
  }
  CurrentBenchRun<Run>::run = &run;
  benchmark::RunSpecifiedBenchmarks();
  CurrentBenchRun<Run>::run = nullptr;
  benchmark::Shutdown();
  return 0;
}
