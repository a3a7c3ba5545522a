#pragma once
// Each benchmark is repeated, and its fastest repetition counts: other work on the machine only
// ever makes a run slower.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace pelmora::bench {

inline double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

inline void Repeated(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->DisplayAggregatesOnly()->ComputeStatistics("min", Fastest);
}

}  // namespace pelmora::bench
