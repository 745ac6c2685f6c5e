// A benchmark reporter that also prints our figures beside their peers.
#ifndef VEXO_BENCH_SUPPORT_H
#define VEXO_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vexo::bench {

struct Comparison {
  const char* ours;
  const char* peer;
  const char* target; // the goal in words, e.g. "<= 3x"
  double limit;       // ratio ours/peer that meets the goal (0: report only)
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      double items = run.counters.count("items") ? double(run.counters.at("items")) : 1.0;
      nanos_[run.benchmark_name()] = run.GetAdjustedRealTime() / items;
    }
  }
  void printTable(const std::vector<Comparison>& rows) const {
    std::printf("\n%-40s %10s  %-34s %10s %8s  %s\n", "ours", "ns", "peer", "ns", "ratio", "target");
    for (const Comparison& row : rows) {
      auto a = nanos_.find(row.ours), b = nanos_.find(row.peer);
      if (a == nanos_.end() || b == nanos_.end()) continue;
      double ratio = a->second / b->second;
      const char* verdict = row.limit == 0 ? "" : (ratio <= row.limit ? "met" : "MISSED");
      std::printf("%-40s %10.2f  %-34s %10.2f %8.2f  %s %s\n", row.ours, a->second, row.peer,
                  b->second, ratio, row.target, verdict);
    }
  }

 private:
  std::map<std::string, double> nanos_;
};

// Runs every registered benchmark, then prints the comparison table.
inline int runWithTable(int argc, char** argv, const std::vector<Comparison>& rows) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printTable(rows);
  benchmark::Shutdown();
  return 0;
}

} // namespace vexo::bench

#endif
