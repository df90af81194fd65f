// BenchMain: the benchmark executable's entry point. Runs the benchmarks with the console
// reporter, keeps each run's time, then prints the summaries the benchmark files registered.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/BenchSummary.h"

namespace {

std::vector<std::function<void(const BenchTimes&)>>& Summaries() {
    static std::vector<std::function<void(const BenchTimes&)>> summaries;
    return summaries;
}

// The console reporter that also remembers every run's real time in microseconds.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median stands for the benchmark; a single run stands for itself.
        for (const Run& run : runs) {
            if (run.error_occurred) {
                continue;
            }
            const double toUs = 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                m_times[name] = run.GetAdjustedRealTime() * toUs;
                m_median[name] = true;
            } else if (run.run_type == Run::RT_Iteration && !m_median[name]) {
                m_times[name] = run.GetAdjustedRealTime() * toUs;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    const BenchTimes& Times() const { return m_times; }

private:
    BenchTimes m_times;
    std::map<std::string, bool> m_median;
};

}  // namespace

bool RegisterBenchSummary(std::function<void(const BenchTimes&)> summary) {
    Summaries().push_back(std::move(summary));
    return true;
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const auto& summary : Summaries()) {
        summary(reporter.Times());
    }
    return 0;
}
