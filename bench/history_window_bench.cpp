// Benchmark of the history window: opening it on 100,000 lookups, from its construction to its
// first screenful painted. Held to an absolute limit, printed at the end. The window is the thing
// measured, so this program alone among the benchmarks is built with the windows; the others
// stay with the core.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmap>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "history/history_store.h"
#include "history_fixture.h"
#include "repeated.h"
#include "ui/application.h"
#include "ui/history_window.h"

namespace pelmora::bench {
namespace {

constexpr double kOpenLimitMs = 200;

void BM_OpenHistoryWindow(benchmark::State& state) {
  HistoryStore& store = BenchHistory();
  int rows = 0;
  for (auto _ : state) {
    auto window = std::make_unique<ui::TfrmHistory>(nullptr, store);
    window->show();
    QApplication::processEvents();
    // Painted whole, as it first appears.
    benchmark::DoNotOptimize(window->grab());
    state.PauseTiming();
    rows = window->findChild<QTableView*>("grdLookups")->model()->rowCount();
    window.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows_read"] = rows;
}
BENCHMARK(BM_OpenHistoryWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(Repeated);

class LimitReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "min") {
        fastest_ms_ =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1000;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintLimits() const {
    if (fastest_ms_ < 0) return;
    std::printf(
        "\nFastest repetition (real time) against its limit, %d lookups:\n"
        "  %-44s %8.3f ms  (limit %.0f ms: %s)\n",
        kHistoryLookups, "BM_OpenHistoryWindow", fastest_ms_, kOpenLimitMs,
        fastest_ms_ <= kOpenLimitMs ? "met" : "NOT met");
  }

 private:
  double fastest_ms_ = -1;
};

}  // namespace
}  // namespace pelmora::bench

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform says at every window shown that it has no size hints to pass on.
  static const QtMessageHandler qt_handler = qInstallMessageHandler(nullptr);
  qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (!text.contains(QStringLiteral("propagateSizeHints"))) qt_handler(type, context, text);
      });
  QApplication app(argc, argv);
  pelmora::ui::Application::Initialize(app);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  pelmora::bench::LimitReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintLimits();
  benchmark::Shutdown();
  return 0;
}
