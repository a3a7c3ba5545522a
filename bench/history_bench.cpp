// Benchmarks of the history store: a search over 100,000 lookups for the screenful the history
// window shows first, as the user types. Held to an absolute limit, printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history_fixture.h"
#include "repeated.h"

namespace pelmora::bench {
namespace {

constexpr int kScreenful = 100;  // the window reads as many at a time
constexpr double kSearchLimitMs = 20;

// What a user types, keystroke by keystroke or whole.
const std::map<std::string, std::string>& Searches() {
  static const std::map<std::string, std::string> searches = {
      {"first_letter", "v"},
      {"common_word", "volvo"},
      {"two_words",
       "r\xF6"
       "d saab"},
      {"name_begun", "lindq"},
      {"registration", kRareRegistration},
      {"no_match", "Lamborghini"},
  };
  return searches;
}

void BM_HistorySearch(benchmark::State& state, const std::string& words) {
  HistoryStore& store = BenchHistory();
  std::size_t found = 0;
  for (auto _ : state) {
    found = store.Search(words, 0, kScreenful).size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = static_cast<double>(found);
}

void BM_HistoryList(benchmark::State& state) {
  HistoryStore& store = BenchHistory();
  for (auto _ : state) benchmark::DoNotOptimize(store.List(0, kScreenful));
}
BENCHMARK(BM_HistoryList)->Apply(Repeated);

class LimitReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "min") continue;
      std::string name = run.run_name.str();
      if (const auto at = name.find("/repeats:"); at != std::string::npos) {
        name.erase(at, name.find('/', at + 1) - at);
      }
      fastest_ms_[name] =
          run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1000;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintLimits() const {
    std::printf("\nFastest repetitions (real time) against their limits, %d lookups:\n",
                kHistoryLookups);
    for (const auto& [name, ms] : fastest_ms_) {
      const bool search = name.starts_with("BM_HistorySearch");
      if (search) {
        std::printf("  %-44s %8.3f ms  (limit %.0f ms: %s)\n", name.c_str(), ms, kSearchLimitMs,
                    ms <= kSearchLimitMs ? "met" : "NOT met");
      } else {
        std::printf("  %-44s %8.3f ms\n", name.c_str(), ms);
      }
    }
  }

 private:
  std::map<std::string, double> fastest_ms_;
};

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) {
  for (const auto& [name, words] : pelmora::bench::Searches()) {
    benchmark::RegisterBenchmark(("BM_HistorySearch/" + name).c_str(),
                                 pelmora::bench::BM_HistorySearch, words)
        ->Apply(pelmora::bench::Repeated);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pelmora::bench::LimitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintLimits();
  benchmark::Shutdown();
  return 0;
}
