// Benchmarks of the history store, of both kinds (the SQLite file; a PostgreSQL server on this
// machine): a search over 100,000 lookups for the screenful the history window shows first, as
// the user types, and the known answer looked up as a number is completed and again as Ring Upp
// is pressed. Held to absolute limits, printed at the end.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/history_store.h"
#include "history_fixture.h"
#include "platform/ini_profile.h"
#include "repeated.h"
#include "server_history.h"
#include "session/known_answer.h"
#include "settings/history_settings.h"

namespace pelmora::bench {
namespace {

constexpr int kScreenful = 100;  // the window reads as many at a time
constexpr double kSearchLimitMs = 20;
constexpr double kKnownAnswerLimitMs = 5;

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

// The store of each kind, by the name its benchmarks carry.
HistoryStore& Store(const std::string& kind) {
  return kind == "sqlite" ? BenchHistory() : BenchServerHistory();
}

void BM_HistorySearch(benchmark::State& state, const std::string& kind, const std::string& words) {
  HistoryStore& store = Store(kind);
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

// The number's last lookup, as the main window asks once the sixth character is typed.
void BM_KnownAnswer(benchmark::State& state, const std::string& kind,
                    const std::string& registration) {
  HistoryStore& store = Store(kind);
  bool found = false;
  for (auto _ : state) {
    found = store.LastLookup(registration).has_value();
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found ? 1 : 0;
}

// All that Ring Upp adds before it dials: the setting read from the file, the last lookup, the
// rule.
void BM_KnownAnswerRingUppCheck(benchmark::State& state) {
  HistoryStore& store = BenchHistory();
  const std::string ini = std::filesystem::temp_directory_path() / "pelmora-bench-known.ini";
  WriteProfileString(kHistorySection, kKeyAskBeforeCallingAgainDays, "30", ini);
  const std::string registration = store.List(0, 1).front().registration;
  for (auto _ : state) {
    const std::int32_t limit = ReadAskBeforeCallingAgainDays(ini);
    const std::optional<HistoryLookup> last = store.LastLookup(registration);
    benchmark::DoNotOptimize(last && AskBeforeCallingAgain(*last, 1'800'000'000, limit));
  }
  std::filesystem::remove(ini);
}
BENCHMARK(BM_KnownAnswerRingUppCheck)->Apply(Repeated);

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
      double limit = 0;
      if (name.starts_with("BM_HistorySearch")) limit = kSearchLimitMs;
      if (name.starts_with("BM_KnownAnswer")) limit = kKnownAnswerLimitMs;
      if (limit > 0) {
        std::printf("  %-44s %8.3f ms  (limit %.0f ms: %s)\n", name.c_str(), ms, limit,
                    ms <= limit ? "met" : "NOT met");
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
  for (const std::string kind : {"sqlite", "postgresql"}) {
    for (const auto& [name, words] : pelmora::bench::Searches()) {
      benchmark::RegisterBenchmark(("BM_HistorySearch/" + kind + "/" + name).c_str(),
                                   pelmora::bench::BM_HistorySearch, kind, words)
          ->Apply(pelmora::bench::Repeated);
    }
    // Once, at the oldest end; never; and the newest lookup's number.
    for (const auto& [name, registration] :
         {std::pair<std::string, std::string>("rare", pelmora::bench::kRareRegistration),
          std::pair<std::string, std::string>("unknown", "QQQ000"),
          std::pair<std::string, std::string>(
              "newest", pelmora::bench::Store(kind).List(0, 1).front().registration)}) {
      benchmark::RegisterBenchmark(("BM_KnownAnswer/" + kind + "/" + name).c_str(),
                                   pelmora::bench::BM_KnownAnswer, kind, registration)
          ->Apply(pelmora::bench::Repeated);
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pelmora::bench::LimitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintLimits();
  benchmark::Shutdown();
  return 0;
}
