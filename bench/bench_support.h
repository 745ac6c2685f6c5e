// A benchmark reporter that also prints our figures beside their peers.
#ifndef VEXO_BENCH_SUPPORT_H
#define VEXO_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <vexo/host.h>
#include <vexo/kernel.h>

namespace vexo::bench {

// Every benchmark repeats its operation kBatch times per iteration and
// reports the time of one operation.
constexpr long kBatch = 1000;
inline void setItems(benchmark::State& state) { state.counters["items"] = kBatch; }

// The kernel started for one benchmark.
struct Kernel {
  Kernel() { vxInitialize(); }
  ~Kernel() { vxTerminate(); }
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;
};

struct Comparison {
  const char* name;  // of the measure in the `ratio NAME VALUE` lines
  const char* ours;
  const char* peer;
  const char* target;  // the goal in words, e.g. "<= 3x"
  double limit;        // ratio ours/peer that meets the goal (0: report only)
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the benchmark: this machine's
    // speed varies from run to run.
    for (const Run& run : runs) {
      bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      if (!median && !single) continue;
      double items = run.counters.count("items") ? double(run.counters.at("items")) : 1.0;
      nanos_[run.run_name.str()] = run.GetAdjustedRealTime() / items;
    }
  }
  void printTable(const std::vector<Comparison>& rows) const {
    std::printf("\n%-40s %10s  %-34s %10s %8s  %s\n", "ours", "ns", "peer", "ns", "ratio",
                "target");
    for (const Comparison& row : rows) {
      auto a = nanos_.find(row.ours), b = nanos_.find(row.peer);
      if (a == nanos_.end() || b == nanos_.end()) continue;
      double ratio = a->second / b->second;
      const char* verdict = row.limit == 0 ? "" : (ratio <= row.limit ? "met" : "MISSED");
      std::printf("%-40s %10.2f  %-34s %10.2f %8.2f  %s %s\n", row.ours, a->second, row.peer,
                  b->second, ratio, row.target, verdict);
    }
    // One line per measure, peer time over ours (above 1: faster than the
    // peer), for comparing runs.
    std::printf("\n");
    for (const Comparison& row : rows) {
      auto a = nanos_.find(row.ours), b = nanos_.find(row.peer);
      if (a != nanos_.end() && b != nanos_.end())
        std::printf("ratio %s %.3f\n", row.name, b->second / a->second);
    }
  }

 private:
  std::map<std::string, double> nanos_;
};

// Runs every registered benchmark, then prints the comparison table.
// Message boxes are answered quietly, so the tables stay readable.
inline int runWithTable(int argc, char** argv, const std::vector<Comparison>& rows) {
  vxHostSetMessageBoxHandler([](void*, void*, const char*, const char*,
                                unsigned style) -> int { return vxHostDefaultAnswer(style); },
                             nullptr);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable(rows);
  benchmark::Shutdown();
  return 0;
}

}  // namespace vexo::bench

#endif
